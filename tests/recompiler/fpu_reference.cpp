#include "fpu_reference.h"

#include <cfenv>
#include <utility>

#include "ee/interpreter.h"
#include "ee/registers.h"
#include "interpreted_calls.h"
#include "recompiler/ee_rec_fpu.h"

namespace {

FpuRule activeRule = FpuRule::interpreter;
u32 referenceCalls = 0;
InterpretedCallLog interpretedCalls;

// The host's rounding toward zero for as long as it lives.
class TowardZero {
public:
    TowardZero() : saved_(std::fegetround()) { std::fesetround(FE_TOWARDZERO); }
    ~TowardZero() { std::fesetround(saved_); }

private:
    int saved_;
};

// The host's x87 at 24-bit precision (precision control 00), rounding to
// nearest (rounding control 00), its exception masks kept.
class X87Single {
public:
    X87Single() {
        __asm__ volatile("fnstcw %0" : "=m"(saved_));
        const u16 single = saved_ & ~(precisionControl | roundingControl);
        __asm__ volatile("fldcw %0" : : "m"(single));
    }
    ~X87Single() { __asm__ volatile("fldcw %0" : : "m"(saved_)); }

private:
    static constexpr u16 precisionControl = 0x0300;
    static constexpr u16 roundingControl = 0x0C00;
    u16 saved_;
};

// Values travel as their bits, in memory: a float passed or returned through
// the i386 calling convention may pass the x87 stack, which quiets a
// signalling NaN.
u32 sseStep(char op, u32 a, u32 b) {
    TowardZero mode;
    u32 r;
    switch (op) {
    case '+': __asm__ volatile("movss %1, %%xmm0\n\taddss %2, %%xmm0\n\tmovss %%xmm0, %0" : "=m"(r) : "m"(a), "m"(b) : "xmm0"); break;
    case '-': __asm__ volatile("movss %1, %%xmm0\n\tsubss %2, %%xmm0\n\tmovss %%xmm0, %0" : "=m"(r) : "m"(a), "m"(b) : "xmm0"); break;
    case '*': __asm__ volatile("movss %1, %%xmm0\n\tmulss %2, %%xmm0\n\tmovss %%xmm0, %0" : "=m"(r) : "m"(a), "m"(b) : "xmm0"); break;
    default: __asm__ volatile("movss %1, %%xmm0\n\tdivss %2, %%xmm0\n\tmovss %%xmm0, %0" : "=m"(r) : "m"(a), "m"(b) : "xmm0"); break;
    }
    return r;
}

// a loaded onto the stack, b the memory operand, as the x87 form has them.
u32 x87Step(char op, u32 a, u32 b) {
    X87Single mode;
    u32 r;
    switch (op) {
    case '+': __asm__ volatile("flds %1\n\tfadds %2\n\tfstps %0" : "=m"(r) : "m"(a), "m"(b)); break;
    case '-': __asm__ volatile("flds %1\n\tfsubs %2\n\tfstps %0" : "=m"(r) : "m"(a), "m"(b)); break;
    case '*': __asm__ volatile("flds %1\n\tfmuls %2\n\tfstps %0" : "=m"(r) : "m"(a), "m"(b)); break;
    default: __asm__ volatile("flds %1\n\tfdivs %2\n\tfstps %0" : "=m"(r) : "m"(a), "m"(b)); break;
    }
    return r;
}

// s * t + acc, the product kept on the x87 stack at 24-bit precision.
u32 x87MultiplyAdd(u32 s, u32 t, u32 acc) {
    X87Single mode;
    u32 r;
    __asm__ volatile("flds %1\n\tfmuls %2\n\tfadds %3\n\tfstps %0" : "=m"(r) : "m"(s), "m"(t), "m"(acc));
    return r;
}

// acc - s * t: FSUBP ST(1), ST(0) written as bytes, since the AT&T mnemonics
// of the reversed forms are swapped.
u32 x87MultiplySubtract(u32 s, u32 t, u32 acc) {
    X87Single mode;
    u32 r;
    __asm__ volatile("flds %3\n\tflds %1\n\tfmuls %2\n\t.byte 0xDE, 0xE9\n\tfstps %0"
                     : "=m"(r)
                     : "m"(s), "m"(t), "m"(acc));
    return r;
}

u32 x87Root(u32 x) {
    X87Single mode;
    u32 r;
    __asm__ volatile("flds %1\n\tfsqrt\n\tfstps %0" : "=m"(r) : "m"(x));
    return r;
}

u32& ft() { return fpuRegisterFile.fpr[EE_RT].UL; }
u32& fs() { return fpuRegisterFile.fpr[EE_RD].UL; }
u32& fd() { return fpuRegisterFile.fpr[EE_SA].UL; }
u32& acc() { return fpuRegisterFile.ACC.UL; }

bool sse() { return activeRule == FpuRule::sseTowardZero; }

u32 step(char op, u32 a, u32 b) { return sse() ? sseStep(op, a, b) : x87Step(op, a, b); }

u32 multiplyAdd() { return sse() ? sseStep('+', sseStep('*', fs(), ft()), acc()) : x87MultiplyAdd(fs(), ft(), acc()); }
u32 multiplySubtract() {
    return sse() ? sseStep('-', acc(), sseStep('*', fs(), ft())) : x87MultiplySubtract(fs(), ft(), acc());
}
u32 accumulateAdd() { return sse() ? sseStep('+', acc(), sseStep('*', fs(), ft())) : x87MultiplyAdd(fs(), ft(), acc()); }

void referenceADDs() { fd() = step('+', fs(), ft()); }
void referenceSUBs() { fd() = step('-', fs(), ft()); }
void referenceMULs() { fd() = step('*', fs(), ft()); }
// Either zero as divisor leaves fd.
void referenceDIVs() {
    if ((ft() & 0x7FFFFFFF) == 0) return;
    fd() = step('/', fs(), ft());
}
// Only a positive ft (denormals and +infinity included) changes fd; the root
// is stored as a single before it divides. Roots are x87 in either form.
void referenceRSQRTs() {
    if (ft() - 1 >= 0x7F800000) return;
    fd() = x87Step('/', fs(), x87Root(ft()));
}
void referenceADDAs() { acc() = step('+', fs(), ft()); }
void referenceSUBAs() { acc() = step('-', fs(), ft()); }
void referenceMULAs() { acc() = step('*', fs(), ft()); }
void referenceMADDs() { fd() = multiplyAdd(); }
void referenceMSUBs() { fd() = multiplySubtract(); }
void referenceMADDAs() { acc() = accumulateAdd(); }
void referenceMSUBAs() { acc() = multiplySubtract(); }

}  // namespace

// The interpreter's handlers, wrapped (tests/CMakeLists.txt).
#define KORIM_FPU_REFERENCE(name, mangled)                        \
    void real##name() __asm__("__real_" mangled);                 \
    void wrap##name() __asm__("__wrap_" mangled);                 \
    void wrap##name() {                                           \
        interpretedCalls.record(eeRegisters.pc);                  \
        if (activeRule == FpuRule::interpreter || interpretedCalls.interpretedHere(eeRegisters.pc)) \
            return real##name();                                  \
        ++referenceCalls;                                         \
        reference##name();                                        \
    }
KORIM_FPU_REFERENCE(ADDs, "_Z4ADDsv")
KORIM_FPU_REFERENCE(SUBs, "_Z4SUBsv")
KORIM_FPU_REFERENCE(MULs, "_Z4MULsv")
KORIM_FPU_REFERENCE(DIVs, "_Z4DIVsv")
KORIM_FPU_REFERENCE(RSQRTs, "_Z6RSQRTsv")
KORIM_FPU_REFERENCE(ADDAs, "_Z5ADDAsv")
KORIM_FPU_REFERENCE(SUBAs, "_Z5SUBAsv")
KORIM_FPU_REFERENCE(MULAs, "_Z5MULAsv")
KORIM_FPU_REFERENCE(MADDs, "_Z5MADDsv")
KORIM_FPU_REFERENCE(MSUBs, "_Z5MSUBsv")
KORIM_FPU_REFERENCE(MADDAs, "_Z6MADDAsv")
KORIM_FPU_REFERENCE(MSUBAs, "_Z6MSUBAsv")
#undef KORIM_FPU_REFERENCE

FpuRule fpuRuleInUse() { return eeRecFpuSseForm() ? FpuRule::sseTowardZero : FpuRule::x87Nearest; }

FpuInterpretedCalls::FpuInterpretedCalls() { interpretedCalls.startRecording(); }
FpuInterpretedCalls::~FpuInterpretedCalls() { interpretedCalls.stopRecording(); }
const std::vector<u32>& FpuInterpretedCalls::pcs() const { return interpretedCalls.recorded(); }

FpuReference::FpuReference(FpuRule rule, std::vector<u32> interpreted) {
    activeRule = rule;
    referenceCalls = 0;
    interpretedCalls.startReplay(std::move(interpreted));
}

FpuReference::~FpuReference() {
    activeRule = FpuRule::interpreter;
    interpretedCalls.stopReplay();
}

u32 FpuReference::calls() { return referenceCalls; }

u32 fpuSseStep(char op, u32 a, u32 b) { return sseStep(op, a, b); }
u32 fpuX87Step(char op, u32 a, u32 b) { return x87Step(op, a, b); }
