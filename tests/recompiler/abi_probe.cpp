#include "abi_probe.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "platform/execmem.h"
#include "recompiler/emitter/x86_emit.h"

// Filled by the assembly below; plain C names so that it can reach them.
extern "C" {
u32 abiRecord[12];  // esp before, esp after, ebx, esi, edi, ebp, mxcsr before, mxcsr after, cw before, cw after
u32 abiHostMxcsr;
u32 abiHostCw;
u32 abiProbeMisaligned;  // the low four bits of ESP at every probed call, ORed
u32 abiProbeMxcsrDiff;   // MXCSR (exception flags aside) XOR the host's, ORed
u32 abiProbeCwDiff;
u32 abiProbeCalls;
u32 abiScratch;
void abiRunBlockRaw(const void* entry);
void abiProbeCommon();
}

// abiRunBlockRaw(entry): cdecl. The block is called with ESP 4 past a multiple
// of 16 at its entry, as a C++ caller would leave it; ESP, MXCSR and the
// control word are put back afterwards, so that a broken block can be shown.
// abiProbeCommon: entered by a thunk's JMP with the real target pushed above
// the block's return address; checks, then returns into the target.
__asm__(R"(
    .intel_syntax noprefix
    .text
    .globl abiRunBlockRaw
abiRunBlockRaw:
    push ebp
    push ebx
    push esi
    push edi
    mov eax, [esp + 20]
    mov ebx, 0xB0B1B2B3
    mov esi, 0x51515151
    mov edi, 0xD1D2D3D4
    mov ebp, 0xEBEBEB00
    mov [abiRecord + 0], esp
    stmxcsr [abiRecord + 24]
    fnstcw [abiRecord + 32]
    sub esp, 12
    call eax
    add esp, 12
    mov [abiRecord + 4], esp
    mov [abiRecord + 8], ebx
    mov [abiRecord + 12], esi
    mov [abiRecord + 16], edi
    mov [abiRecord + 20], ebp
    stmxcsr [abiRecord + 28]
    fnstcw [abiRecord + 36]
    # Whatever the block did, the caller gets its stack and control state back.
    mov esp, [abiRecord + 0]
    ldmxcsr [abiRecord + 24]
    fldcw [abiRecord + 32]
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret

    .globl abiProbeCommon
abiProbeCommon:
    push eax
    mov eax, esp
    add eax, 12
    and eax, 15
    or [abiProbeMisaligned], eax
    stmxcsr [abiScratch]
    mov eax, [abiScratch]
    and eax, 0xFFFFFFC0
    xor eax, [abiHostMxcsr]
    and eax, 0xFFFFFFC0
    or [abiProbeMxcsrDiff], eax
    fnstcw [abiScratch]
    movzx eax, word ptr [abiScratch]
    xor eax, [abiHostCw]
    or [abiProbeCwDiff], eax
    add dword ptr [abiProbeCalls], 1
    pop eax
    ret
    .att_syntax prefix
)");

void realCallFunc(x86Mem function) __asm__("__real__Z11x86CallFunc6x86Mem");
void wrapCallFunc(x86Mem function) __asm__("__wrap__Z11x86CallFunc6x86Mem");

namespace {

bool probing = false;
constexpr std::size_t thunkAreaSize = 0x10000;
u8* thunkArea = nullptr;
u8* thunkNext = nullptr;
std::map<u32, u8*> thunks;

u32 address(const void* p) { return static_cast<u32>(reinterpret_cast<std::uintptr_t>(p)); }

// PUSH target; JMP abiProbeCommon: the probe's RET then lands in the target
// with the block's return address on top, as the direct call would have.
u8* thunkFor(u32 target) {
    auto found = thunks.find(target);
    if (found != thunks.end()) return found->second;
    if (!thunkArea || thunkNext + 16 > thunkArea + thunkAreaSize) return nullptr;
    u8* const saved = x86EmitCursor;
    u8* const thunk = thunkNext;
    x86SetEmitCursor(thunk);
    x86PushImm32(target);
    u8* const jump = x86Jmp32(0);
    const u32 distance = address(reinterpret_cast<const void*>(abiProbeCommon)) - (address(jump) + 4);
    std::memcpy(jump, &distance, sizeof distance);
    thunkNext = x86EmitCursor;
    x86SetEmitCursor(saved);
    thunks[target] = thunk;
    return thunk;
}

}  // namespace

void wrapCallFunc(x86Mem function) {
    u8* const thunk = probing ? thunkFor(function.address) : nullptr;
    realCallFunc(thunk ? x86Mem(thunk) : function);
}

std::string AbiReport::problems() const {
    std::string text;
    char line[96];
    auto check = [&](const char* what, u32 got, u32 wanted) {
        if (got == wanted) return;
        std::snprintf(line, sizeof line, "%s: 0x%08x, expected 0x%08x\n", what, got, wanted);
        text += line;
    };
    check("ESP after the block", espAfter, espBefore);
    check("EBX", ebx, abiSentinelEbx);
    check("ESI", esi, abiSentinelEsi);
    check("EDI", edi, abiSentinelEdi);
    check("EBP", ebp, abiSentinelEbp);
    // The exception flags are sticky status, not control.
    check("MXCSR (control)", mxcsrAfter & ~0x3Fu, mxcsrBefore & ~0x3Fu);
    check("x87 control word", cwAfter, cwBefore);
    return text;
}

AbiReport abiRunBlock(const void* entry) {
    abiRunBlockRaw(entry);
    AbiReport report;
    report.espBefore = abiRecord[0];
    report.espAfter = abiRecord[1];
    report.ebx = abiRecord[2];
    report.esi = abiRecord[3];
    report.edi = abiRecord[4];
    report.ebp = abiRecord[5];
    report.mxcsrBefore = abiRecord[6];
    report.mxcsrAfter = abiRecord[7];
    report.cwBefore = static_cast<u16>(abiRecord[8]);
    report.cwAfter = static_cast<u16>(abiRecord[9]);
    return report;
}

AbiCallProbe::AbiCallProbe() {
    if (!thunkArea) {
        thunkArea = static_cast<u8*>(execMemAlloc(nullptr, thunkAreaSize));
        thunkNext = thunkArea;
    }
    abiProbeMisaligned = abiProbeMxcsrDiff = abiProbeCwDiff = abiProbeCalls = 0;
    // The host's own settings, as the code outside translated blocks runs.
    abiHostMxcsr = __builtin_ia32_stmxcsr();
    u16 cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    abiHostCw = cw;
    probing = true;
}

AbiCallProbe::~AbiCallProbe() { probing = false; }

u32 AbiCallProbe::calls() const { return abiProbeCalls; }

std::string AbiCallProbe::problems() const {
    std::string text;
    char line[96];
    if (abiProbeMisaligned) {
        std::snprintf(line, sizeof line, "a call out had ESP misaligned by %u\n", abiProbeMisaligned);
        text += line;
    }
    if (abiProbeMxcsrDiff) {
        std::snprintf(line, sizeof line, "a call out ran with MXCSR bits 0x%x changed\n", abiProbeMxcsrDiff);
        text += line;
    }
    if (abiProbeCwDiff) {
        std::snprintf(line, sizeof line, "a call out ran with x87 control bits 0x%x changed\n", abiProbeCwDiff);
        text += line;
    }
    return text;
}
