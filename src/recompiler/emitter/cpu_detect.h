// Host CPU detection: what the translators may use, and the CPU report.
#pragma once

#include <cstddef>

#include "types.h"

struct X86CpuInfo {
    u32 family;    // CPUID 1 EAX bits 8-11
    u32 model;     // bits 4-7
    u32 typeID;    // bits 12-13
    u32 stepping;  // bits 0-3 (the report calls it "FamilyID")
    u32 x86Flags;  // CPUID 1 EDX
    u32 x86EFlags; // CPUID 0x80000001 EDX
    char x86Vendor[16];  // CPUID 0 EBX, EDX, ECX
    char x86PType[20];
    char x86Family[52];
    u32 cpuSpeed;  // MHz
    // One word per feature, 0 or 1, from x86Flags
    u32 hasFloatingPointUnit;
    u32 hasVirtual8086ModeEnhancements;
    u32 hasDebuggingExtensions;
    u32 hasPageSizeExtensions;
    u32 hasTimeStampCounter;
    u32 hasModelSpecificRegisters;
    u32 hasPhysicalAddressExtension;
    u32 hasCOMPXCHG8BInstruction;
    u32 hasAdvancedProgrammableInterruptController;
    u32 hasSEPFastSystemCall;
    u32 hasMemoryTypeRangeRegisters;
    u32 hasPTEGlobalFlag;
    u32 hasMachineCheckArchitecture;
    u32 hasConditionalMoveAndCompareInstructions;
    u32 hasFGPageAttributeTable;
    u32 has36bitPageSizeExtensions;
    u32 hasProcessorSerialNumber;
    u32 hasCFLUSHInstruction;
    u32 hasDebugStore;
    u32 hasACPIThermalMonitorAndClockControl;
    u32 hasMultimediaExtensions;
    u32 hasFastStreamingSIMDExtensionsSaveRestore;
    u32 hasStreamingSIMDExtensions;
    u32 hasStreamingSIMD2Extensions;
    u32 hasSelfSnoop;
    u32 hasHyperThreading;
    u32 hasThermalMonitor;
    u32 hasIntel64BitArchitecture;  // x86Flags bit 30
    // and from x86EFlags
    u32 hasMultimediaExtensionsExt;
    u32 hasAMD64BitArchitecture;
    u32 has3DNOWInstructionExtensionsExt;
    u32 has3DNOWInstructionExtensions;
};
static_assert(offsetof(X86CpuInfo, x86Vendor) == 24);
static_assert(offsetof(X86CpuInfo, cpuSpeed) == 112);
static_assert(sizeof(X86CpuInfo) == 116 + 32 * 4);

extern X86CpuInfo x86CpuInfo;

// What the CPUID leaves said; detection decodes it into x86CpuInfo.
struct X86CpuidLeaves {
    u32 maxBasicLeaf;     // leaf 0 EAX
    u32 vendor[3];        // leaf 0 EBX, EDX, ECX
    u32 leaf1Eax, leaf1Ebx, leaf1Edx;  // valid when maxBasicLeaf >= 1
    u32 maxExtendedLeaf;  // leaf 0x80000000 EAX
    u32 ext1Ebx, ext1Edx; // leaf 0x80000001, valid when maxExtendedLeaf >= 0x80000001
};

// Reads this host's CPUID leaves.
X86CpuidLeaves x86ReadCpuid();
// Fills info from the leaves; the speed is left 0.
void x86DecodeCpu(const X86CpuidLeaves& leaves, X86CpuInfo& info);
// Fills x86CpuInfo, the clock included. The first call does the work; later ones keep the record.
void x86DetectCpu();
// Time-stamp-counter ticks in ms milliseconds; 0 without a time-stamp counter.
u64 x86MeasureClock(u32 ms);
// The host CPU report, one consolePrintf call per line.
void x86PrintCpuReport();
