/*
 * Identifies the host processor with CPUID, estimates its clock and prints a report. Reading the
 * raw CPUID words is kept apart from decoding them, and decoding depends only on the words it is
 * given. Detection runs both into one global record, then measures the clock, which needs the
 * flags just decoded. The report only prints that record, so detection has to come first. The MMI
 * translators also choose between SSE2, SSE and MMX code from it, so it must be filled before they
 * run.
 */
#include "recompiler/emitter/cpu_detect.h"

#include <cpuid.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/host.h"
#include "services/log.h"

// Shared by detection, the clock measurement, the report and the translators; x86DetectCpu is what
// fills it here.
X86CpuInfo x86CpuInfo;

namespace {

// CPUID 1 EDX bits: the ones detection reads by name.
constexpr u32 x86FlagTSC = 1u << 4;

// Which EDX word a feature bit is in: that of leaf 1 or that of leaf 0x80000001.
enum class X86FlagSource { basic, extended };

// The pointer to member lets one loop set every feature field, so a new feature needs a row and no
// further code.
struct X86Feature {
    u32 X86CpuInfo::*field;
    X86FlagSource source;
    int bit;
};

// Bit positions are fixed by CPUID, while the order of rows is free. Leaf 1 bits without a row,
// such as 10 and 20, remain readable in x86Flags.
const X86Feature x86Features[] = {
    {&X86CpuInfo::hasFloatingPointUnit, X86FlagSource::basic, 0},
    {&X86CpuInfo::hasVirtual8086ModeEnhancements, X86FlagSource::basic, 1},
    {&X86CpuInfo::hasDebuggingExtensions, X86FlagSource::basic, 2},
    {&X86CpuInfo::hasPageSizeExtensions, X86FlagSource::basic, 3},
    {&X86CpuInfo::hasTimeStampCounter, X86FlagSource::basic, 4},
    {&X86CpuInfo::hasModelSpecificRegisters, X86FlagSource::basic, 5},
    {&X86CpuInfo::hasPhysicalAddressExtension, X86FlagSource::basic, 6},
    {&X86CpuInfo::hasCOMPXCHG8BInstruction, X86FlagSource::basic, 8},
    {&X86CpuInfo::hasAdvancedProgrammableInterruptController, X86FlagSource::basic, 9},
    {&X86CpuInfo::hasSEPFastSystemCall, X86FlagSource::basic, 11},
    {&X86CpuInfo::hasMemoryTypeRangeRegisters, X86FlagSource::basic, 12},
    {&X86CpuInfo::hasPTEGlobalFlag, X86FlagSource::basic, 13},
    {&X86CpuInfo::hasMachineCheckArchitecture, X86FlagSource::basic, 14},
    {&X86CpuInfo::hasConditionalMoveAndCompareInstructions, X86FlagSource::basic, 15},
    {&X86CpuInfo::hasFGPageAttributeTable, X86FlagSource::basic, 16},
    {&X86CpuInfo::has36bitPageSizeExtensions, X86FlagSource::basic, 17},
    {&X86CpuInfo::hasProcessorSerialNumber, X86FlagSource::basic, 18},
    {&X86CpuInfo::hasCFLUSHInstruction, X86FlagSource::basic, 19},
    {&X86CpuInfo::hasDebugStore, X86FlagSource::basic, 21},
    {&X86CpuInfo::hasACPIThermalMonitorAndClockControl, X86FlagSource::basic, 22},
    {&X86CpuInfo::hasMultimediaExtensions, X86FlagSource::basic, 23},
    {&X86CpuInfo::hasFastStreamingSIMDExtensionsSaveRestore, X86FlagSource::basic, 24},
    {&X86CpuInfo::hasStreamingSIMDExtensions, X86FlagSource::basic, 25},
    {&X86CpuInfo::hasStreamingSIMD2Extensions, X86FlagSource::basic, 26},
    {&X86CpuInfo::hasSelfSnoop, X86FlagSource::basic, 27},
    {&X86CpuInfo::hasHyperThreading, X86FlagSource::basic, 28},
    {&X86CpuInfo::hasThermalMonitor, X86FlagSource::basic, 29},
    {&X86CpuInfo::hasIntel64BitArchitecture, X86FlagSource::basic, 30},
    {&X86CpuInfo::hasMultimediaExtensionsExt, X86FlagSource::extended, 22},
    {&X86CpuInfo::hasAMD64BitArchitecture, X86FlagSource::extended, 29},
    {&X86CpuInfo::has3DNOWInstructionExtensionsExt, X86FlagSource::extended, 30},
    {&X86CpuInfo::has3DNOWInstructionExtensions, X86FlagSource::extended, 31},
};

// The clock is measured over this window and scaled to MHz: long enough for
// a reading good to well under 1 MHz, short enough not to slow start-up.
constexpr u32 x86ClockWindowMs = 50;

// The mask keeps the index inside the four names for any input.
const char* x86ProcessorType(u32 type) {
    static const char* const names[4] = {"Standard OEM", "Overdrive", "Dual", "Reserved"};
    return names[type & 3];
}

// Expects the four-bit base family and model; the extended fields of leaf 1 are not added in. It
// also names processors of any vendor that does not start with 'A'.
const char* intelFamilyName(u32 family, u32 model) {
    switch (family) {
    case 4: return "Intel 486";
    case 5: return (model == 4 || model == 8) ? "Intel Pentium (MMX)" : "Intel Pentium";
    case 6:
        switch (model) {
        case 0: case 1: return "Intel Pentium Pro";
        case 2: case 5: case 6: return "Intel Pentium II";
        case 7: case 8: case 10: case 11: return "Intel Pentium III";
        default: return "Intel Pentium Pro (Unknown)";
        }
    case 15:
        switch (model) {
        case 0: case 1: return "Willamette Intel Pentium IV";
        case 2: return "Northwood Intel Pentium IV";
        default: return "Intel Pentium IV (Unknown)";
        }
    default:
        // With a four-bit family this is reached for 0 to 3, which are unknown, and 7 to 14, which
        // get the P6 text.
        return family >= 7 ? "Intel P6 family (Not PIV and Higher then PPro" : "Unknown Intel CPU";
    }
}

// Writes the name to out, cut to size. Only families from 7 up look at the two brand numbers.
void amdFamilyName(u32 family, u32 model, u32 brandIndex, u32 brandId, char* out, std::size_t size) {
    const char* name;
    if (family >= 7) {
        if (brandId == 0 && brandIndex == 0) {
            name = "AMD K7+";
        } else if (brandId != 0 && brandIndex == 0) {
            // Bits 6 to 11 choose the product line and bits 0 to 4 give the model number. A
            // brandId of 0x10A has 4 in the upper field and 10 in the lower, so 10 + 22 prints as
            // 3200+.
            switch ((brandId >> 6) & 0x3F) {
            case 4:
                std::snprintf(out, size, "AMD Athlon(tm) 64 Processor %d00+",
                              static_cast<int>((brandId & 0x1F) + 22));
                // The text is already in out and name is unset on this path, so the shared print
                // at the end must be skipped.
                return;
            case 0xC: name = "AMD Opteron(tm) Processor"; break;
            default: name = "Unknown AMD 64 proccesor"; break;
            }
        } else {
            name = "Unsupported yet AMD64 cpu";
        }
    } else if (family == 4) {
        switch (model) {
        case 3: case 7: case 8: case 9: name = "AMD 486"; break;
        case 14: case 15: name = "AMD 5x86"; break;
        default: name = "AMD Unknown"; break;
        }
    } else if (family == 5) {
        if (model <= 3) name = "AMD K5";
        else if ((model >= 6 && model <= 9) || model == 14) name = "AMD K6";
        else name = "AMD Unknown";
    } else if (family == 6) {
        name = "AMD K7";
    } else {
        name = "Unknown AMD CPU";
    }
    std::snprintf(out, size, "%s", name);
}

}  // namespace

X86CpuidLeaves x86ReadCpuid() {
    // Zeroed first, so the words of a leaf the processor lacks stay 0 and decode as features not
    // present.
    X86CpuidLeaves leaves{};
    u32 eax, ebx, ecx, edx;
    __cpuid(0, eax, ebx, ecx, edx);
    leaves.maxBasicLeaf = eax;
    // The vendor text comes back in the order EBX, EDX, ECX; storing it as EBX, ECX, EDX would
    // scramble it.
    leaves.vendor[0] = ebx;
    leaves.vendor[1] = edx;
    leaves.vendor[2] = ecx;
    if (leaves.maxBasicLeaf >= 1) {
        __cpuid(1, eax, ebx, ecx, edx);
        leaves.leaf1Eax = eax;
        leaves.leaf1Ebx = ebx;
        leaves.leaf1Edx = edx;
    }
    // Extended leaves have their own maximum, which has to be checked before 0x80000001 is asked
    // for.
    __cpuid(0x80000000u, eax, ebx, ecx, edx);
    leaves.maxExtendedLeaf = eax;
    if (leaves.maxExtendedLeaf >= 0x80000001u) {
        __cpuid(0x80000001u, eax, ebx, ecx, edx);
        leaves.ext1Ebx = ebx;
        leaves.ext1Edx = edx;
    }
    return leaves;
}

// Works only on its arguments and leaves cpuSpeed at its reset value; detection sets that
// afterwards.
void x86DecodeCpu(const X86CpuidLeaves& leaves, X86CpuInfo& info) {
    info = X86CpuInfo{};
    // CPUID supplies no terminator, so the zero that ends this string must come from the reset
    // above.
    std::memcpy(info.x86Vendor, leaves.vendor, sizeof leaves.vendor);

    u32 brandIndex = 0;
    if (leaves.maxBasicLeaf >= 1) {
        // For example, 0x0F29 gives stepping 9, model 2, family 15 and type 0, which is named
        // Northwood.
        info.stepping = leaves.leaf1Eax & 0xF;
        info.model = (leaves.leaf1Eax >> 4) & 0xF;
        info.family = (leaves.leaf1Eax >> 8) & 0xF;
        info.typeID = (leaves.leaf1Eax >> 12) & 0x3;
        info.x86Flags = leaves.leaf1Edx;
        brandIndex = leaves.leaf1Ebx & 0xFF;
    }
    // Without the extended leaf both brand numbers are equal, so a nonzero index on family 7 or
    // above ends as the unsupported name.
    u32 brandId = brandIndex;
    if (leaves.maxExtendedLeaf >= 0x80000001u) {
        info.x86EFlags = leaves.ext1Edx;
        brandId = leaves.ext1Ebx & 0xFFF;
    }

    std::snprintf(info.x86PType, sizeof info.x86PType, "%s", x86ProcessorType(info.typeID));
    if (info.x86Vendor[0] == 'A')
        amdFamilyName(info.family, info.model, brandIndex, brandId, info.x86Family, sizeof info.x86Family);
    else
        std::snprintf(info.x86Family, sizeof info.x86Family, "%s", intelFamilyName(info.family, info.model));

    // Each field becomes exactly 0 or 1. Extended features come out 0 when that leaf was not read,
    // as x86EFlags is then 0.
    for (const X86Feature& feature : x86Features) {
        u32 flags = feature.source == X86FlagSource::basic ? info.x86Flags : info.x86EFlags;
        info.*feature.field = (flags >> feature.bit) & 1;
    }
}

// Blocks the calling thread for at least ms milliseconds and returns the ticks that fit in exactly
// ms. It reads the global flags, so those must be decoded first; without a time stamp counter the
// result is 0.
u64 x86MeasureClock(u32 ms) {
    if (!(x86CpuInfo.x86Flags & x86FlagTSC)) return 0;
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    u64 startCount = readTimeStampCounter();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    u64 endCount = readTimeStampCounter();
    // The real elapsed time is used because the sleep overruns: 102,000,000 ticks in 51 ms scale
    // to 100,000,000 for a 50 ms window.
    double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Guards the division below against a zero interval.
    if (elapsed <= 0) return 0;
    // Scaled to exactly ms milliseconds: the sleep itself always runs a little long.
    return static_cast<u64>(static_cast<double>(endCount - startCount) * ms / elapsed);
}

void x86DetectCpu() {
    static bool detected = false;
    if (detected) return;
    // Set before the work, so later calls return at once and do not sleep through the window
    // again.
    detected = true;
    x86DecodeCpu(x86ReadCpuid(), x86CpuInfo);
    // One MHz is 1000 ticks per millisecond, so 100,000,000 ticks over 50 ms divide by 50,000 to
    // give 2000. The fraction is dropped.
    x86CpuInfo.cpuSpeed = static_cast<u32>(x86MeasureClock(x86ClockWindowMs) / (x86ClockWindowMs * 1000ull));
}

void x86PrintCpuReport() {
    const X86CpuInfo& info = x86CpuInfo;
    // Gives the prefix for "Detected", so a zero flag reads "Not Detected".
    auto detected = [](u32 flag) { return flag ? "" : "Not "; };
    consolePrintf("x86Init: \n");
    consolePrintf("\tCPU vender name =  %s\n", info.x86Vendor);
    consolePrintf("\tFamilyID\t=  %x\n", info.stepping);
    consolePrintf("\tx86Family =  %s\n", info.x86Family);
    consolePrintf("\tCPU speed =  %d MHZ\n", static_cast<int>(info.cpuSpeed));
    consolePrintf("\tx86PType  =  %s\n", info.x86PType);
    consolePrintf("\tx86Flags  =  %8.8x\n", info.x86Flags);
    consolePrintf("\tx86EFlags =  %8.8x\n", info.x86EFlags);
    consolePrintf("Features: \n");
    consolePrintf("\t%sDetected MMX\n", detected(info.hasMultimediaExtensions));
    consolePrintf("\t%sDetected SSE\n", detected(info.hasStreamingSIMDExtensions));
    consolePrintf("\t%sDetected SSE2\n", detected(info.hasStreamingSIMD2Extensions));
    // Same first-letter test as in decoding, so the AMD lines appear just when the AMD naming was
    // used.
    if (info.x86Vendor[0] == 'A') {
        consolePrintf(" Extented AMD Features: \n");
        consolePrintf("\t%sDetected MMX2\n", detected(info.hasMultimediaExtensionsExt));
        consolePrintf("\t%sDetected 3DNOW\n", detected(info.has3DNOWInstructionExtensions));
        consolePrintf("\t%sDetected 3DNOW2\n", detected(info.has3DNOWInstructionExtensionsExt));
    }
}
