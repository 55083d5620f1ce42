// The ABI trampoline and probes for translated code of every recompiler.
//
// abiRunBlock calls a translated block with sentinels in EBX, ESI, EDI and
// EBP and records them, ESP, MXCSR and the x87 control word before and after.
// While AbiCallProbe is alive, every call the recompilers emit through
// x86CallFunc goes through a thunk that records, at the moment of the call,
// whether ESP was 16-byte aligned and whether MXCSR and the control word were
// the host's own (those the trampoline found on entry), then jumps on to the
// real target. Both are linker wraps of this test program (tests/CMakeLists.txt).
//
//   AbiCallProbe probe;              // before the block is compiled
//   AbiReport report = abiRunBlock(entry);
//   EXPECT_EQ(report.problems(), "");
//   EXPECT_EQ(probe.problems(), "");
#pragma once

#include <string>

#include "types.h"

struct AbiReport {
    u32 espBefore, espAfter;
    u32 ebx, esi, edi, ebp;  // after the block
    u32 mxcsrBefore, mxcsrAfter;
    u16 cwBefore, cwAfter;
    // Empty when the block gave everything back; else one line per difference.
    std::string problems() const;
};

// The sentinels abiRunBlock loads.
constexpr u32 abiSentinelEbx = 0xB0B1B2B3;
constexpr u32 abiSentinelEsi = 0x51515151;
constexpr u32 abiSentinelEdi = 0xD1D2D3D4;
constexpr u32 abiSentinelEbp = 0xEBEBEB00;

AbiReport abiRunBlock(const void* entry);

class AbiCallProbe {
public:
    AbiCallProbe();
    ~AbiCallProbe();
    AbiCallProbe(const AbiCallProbe&) = delete;
    AbiCallProbe& operator=(const AbiCallProbe&) = delete;

    // Calls made through the thunks since the probe began.
    u32 calls() const;
    // Empty when every call had an aligned stack and the host's control state.
    std::string problems() const;
};
