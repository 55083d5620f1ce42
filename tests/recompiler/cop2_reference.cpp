/*
 * Stands in front of the interpreter's COP2 entry and decides, for each instruction, whether the
 * real routine runs or the result is computed here with single SSE steps on VU0's registers. The
 * word in eeRegisters.code is decoded through slot tables, then goes to the multiply-add code, the
 * divide unit or VU0's own outer-product routines. The active rule, the call count and the log of
 * interpreted calls are shared by the whole file and switched by constructors and destructors, so
 * two Cop2Reference objects must not overlap. A recording run comes first; its pcs are then given
 * to Cop2Reference for the replay.
 */
#include "cop2_reference.h"

#include <bit>
#include <utility>
#include <xmmintrin.h>

#include "ee/registers.h"
#include "interpreted_calls.h"
#include "services/config.h"
#include "vector/vu.h"
#include "vector/vu_ops.h"

namespace {

// The resting state: with no Cop2Reference alive, each instruction ends up in the real COP2.
Cop2Rule activeRule = Cop2Rule::interpreter;
u32 referenceCalls = 0;
InterpretedCallLog interpretedCalls;

// ---- the instructions the rule covers, decoded from the COP2 word ----

enum class Op { add, sub, mul, madd, msub };
// x, y, z and w must stay consecutive and in this order, because broadcast() and fmac() convert
// between them and component numbers by arithmetic.
enum class Operand { vector, i, q, x, y, z, w };
enum class Kind { other, fmac, outerMultiply, outerSubtract, divide, root, reciprocalRoot };

// The default value, with kind other, stands for an instruction the rule does not cover.
struct Decoded {
    Kind kind = Kind::other;
    Op op = Op::add;
    Operand operand = Operand::vector;
    bool toAcc = false;
};

struct Slot {
    u32 index;
    Kind kind;
    Op op;
    Operand operand;
};

// Turns a component number into its operand: 0 gives x and 2 gives z.
constexpr Operand broadcast(u32 field) { return static_cast<Operand>(static_cast<u32>(Operand::x) + field); }

// The four broadcast forms of each family start at these slots.
constexpr std::pair<u32, Op> functBroadcasts[] = {{0x00, Op::add}, {0x04, Op::sub}, {0x08, Op::madd}, {0x0C, Op::msub}, {0x18, Op::mul}};
constexpr std::pair<u32, Op> extBroadcasts[] = {{0, Op::add}, {4, Op::sub}, {8, Op::madd}, {12, Op::msub}, {24, Op::mul}};

constexpr Slot functSlots[] = {
    {0x1C, Kind::fmac, Op::mul, Operand::q},  {0x1E, Kind::fmac, Op::mul, Operand::i},
    {0x20, Kind::fmac, Op::add, Operand::q},  {0x21, Kind::fmac, Op::madd, Operand::q},
    {0x22, Kind::fmac, Op::add, Operand::i},  {0x23, Kind::fmac, Op::madd, Operand::i},
    {0x24, Kind::fmac, Op::sub, Operand::q},  {0x25, Kind::fmac, Op::msub, Operand::q},
    {0x26, Kind::fmac, Op::sub, Operand::i},  {0x27, Kind::fmac, Op::msub, Operand::i},
    {0x28, Kind::fmac, Op::add, Operand::vector}, {0x29, Kind::fmac, Op::madd, Operand::vector},
    {0x2A, Kind::fmac, Op::mul, Operand::vector}, {0x2C, Kind::fmac, Op::sub, Operand::vector},
    {0x2D, Kind::fmac, Op::msub, Operand::vector}, {0x2E, Kind::outerSubtract, Op::add, Operand::vector},
};
// Extended slots: bits 6-10 * 4 + bits 0-1.
constexpr Slot extSlots[] = {
    {28, Kind::fmac, Op::mul, Operand::q},  {30, Kind::fmac, Op::mul, Operand::i},
    {32, Kind::fmac, Op::add, Operand::q},  {33, Kind::fmac, Op::madd, Operand::q},
    {34, Kind::fmac, Op::add, Operand::i},  {35, Kind::fmac, Op::madd, Operand::i},
    {36, Kind::fmac, Op::sub, Operand::q},  {37, Kind::fmac, Op::msub, Operand::q},
    {38, Kind::fmac, Op::sub, Operand::i},  {39, Kind::fmac, Op::msub, Operand::i},
    {40, Kind::fmac, Op::add, Operand::vector}, {41, Kind::fmac, Op::madd, Operand::vector},
    {42, Kind::fmac, Op::mul, Operand::vector}, {44, Kind::fmac, Op::sub, Operand::vector},
    {45, Kind::fmac, Op::msub, Operand::vector}, {46, Kind::outerMultiply, Op::add, Operand::vector},
    {56, Kind::divide, Op::add, Operand::vector}, {57, Kind::root, Op::add, Operand::vector},
    {58, Kind::reciprocalRoot, Op::add, Operand::vector},
};

// Looks in the broadcast ranges, then in the single slots; the two do not overlap, so the order
// does not affect the result. For funct 0x1A the range starting at 0x18 matches and 0x1A - 0x18 =
// 2 gives a multiply by z. An index found in neither, such as 0x10, comes back as kind other.
template <std::size_t n, std::size_t b>
Decoded find(u32 index, const Slot (&slots)[n], const std::pair<u32, Op> (&broadcasts)[b], bool toAcc) {
    for (const auto& [first, op] : broadcasts)
        if (index >= first && index < first + 4) return {Kind::fmac, op, broadcast(index - first), toAcc};
    for (const Slot& s : slots)
        if (s.index == index) return {s.kind, s.op, s.operand, toAcc};
    return {};
}

Decoded decode(u32 code) {
    constexpr u32 coBit = 1u << 25;  // rs 16-31: a VU instruction
    if (!(code & coBit)) return {};
    const u32 funct = code & 0x3F;
    // Functs below 0x30 write a VF register, while the extended forms, 0x3C to 0x3F, write ACC;
    // the last argument carries that difference.
    if (funct < 0x30) return find(funct, functSlots, functBroadcasts, false);
    if (funct < 0x3C) return {};
    // For example, 11 in bits 6-10 with 2 in the low bits gives 11 * 4 + 2 = 46, the outer
    // multiply.
    return find(((code >> 6) & 0x1F) * 4 + (code & 3), extSlots, extBroadcasts, true);
}

// ---- single-precision steps under the rule's rounding ----

constexpr u32 roundingBits = 0x6000;
// Both rounding bits set is the MXCSR encoding of round toward zero, hence the same value as the
// mask.
constexpr u32 towardZeroBits = 0x6000;

// Only the rounding field is replaced; the other host bits, such as the exception masks, stay. The
// nearest rule takes the host's MXCSR as it is, so it rounds to nearest only while the host does.
u32 mxcsrForRule() {
    const u32 host = _mm_getcsr();
    return activeRule == Cop2Rule::towardZero ? (host & ~roundingBits) | towardZeroBits : host;
}

// Operands and result through memory, the rounding loaded only for the step.
#define COP2_REFERENCE_STEP(instruction)                                                      \
    __asm__ volatile("stmxcsr %1\n\tldmxcsr %2\n\tmovss %3, %%xmm0\n\t" instruction         \
                     " %4, %%xmm0\n\tmovss %%xmm0, %0\n\tldmxcsr %1"                          \
                     : "=m"(r), "+m"(saved)                                                  \
                     : "m"(mode), "m"(a), "m"(b)                                             \
                     : "xmm0")

// Works on bit patterns and does the arithmetic in one volatile asm block, so the compiler can
// neither fold it nor move it outside the changed rounding. The saved MXCSR is restored whole,
// which also discards exception flags raised by the step.
u32 step(char op, u32 a, u32 b) {
    const u32 mode = mxcsrForRule();
    u32 saved = 0, r;
    switch (op) {
    case '+': COP2_REFERENCE_STEP("addss"); break;
    case '-': COP2_REFERENCE_STEP("subss"); break;
    case '*': COP2_REFERENCE_STEP("mulss"); break;
    case '/': COP2_REFERENCE_STEP("divss"); break;
    default: COP2_REFERENCE_STEP("sqrtss"); break;  // of b; a is loaded and dropped
    }
    return r;
}
#undef COP2_REFERENCE_STEP

u32 squareRoot(u32 x) { return step('r', 0, x); }

constexpr u32 exponentBits = 0x7F800000;
constexpr u32 magnitudeBits = 0x7FFFFFFF;
constexpr u32 signBit = 0x80000000;

// Returns a reference into VU0, so a write through it changes the register at once; callers must
// read their operands first.
u32& vf(u32 n, int c) { return VU0.VF[n].UL[c]; }

void fmac(const Decoded& d, u32 code) {
    const u32 fd = vuFd(code), fs = vuFs(code), ft = vuFt(code), m = vuDest(code);
    u32 fixed = 0;  // the I, Q or broadcast operand, read before anything is written
    switch (d.operand) {
    case Operand::vector: break;
    case Operand::i: fixed = VU0.VI[vuRegI]; break;
    case Operand::q: fixed = VU0.VI[vuRegQ]; break;
    // Copied once up front: if fd is also ft, writing the x result would otherwise change the
    // operand used for y, z and w.
    default: fixed = vf(ft, static_cast<int>(d.operand) - static_cast<int>(Operand::x)); break;
    }
    for (int c = 0; c < 4; ++c) {
        // The top bit of the four-bit mask is x. With m = 1010 binary, components 0 and 2 are
        // computed and 1 and 3 keep their old values.
        if (!(m & (8u >> c))) continue;
        const u32 s = vf(fs, c), t = d.operand == Operand::vector ? vf(ft, c) : fixed, acc = VU0.ACC.UL[c];
        u32 r = 0;
        switch (d.op) {
        case Op::add: r = step('+', s, t); break;
        case Op::sub: r = step('-', s, t); break;
        case Op::mul: r = step('*', s, t); break;
        // The product is rounded before the sum is, as two separate instructions do; a fused
        // multiply-add would give other low bits.
        case Op::madd: r = step('+', acc, step('*', s, t)); break;
        case Op::msub: r = step('-', acc, step('*', s, t)); break;
        }
        // A result aimed at VF0 is dropped, so that register keeps its value. The test does not
        // apply to ACC.
        if (d.toAcc) VU0.ACC.UL[c] = r;
        else if (fd) vf(fd, c) = r;
    }
}

// Q is held twice, as a float and as raw bits in VI, and both copies must change together; fmac
// reads the VI one.
void setQ(u32 q) {
    VU0.q = std::bit_cast<float>(q);
    VU0.VI[vuRegQ] = q;
}

// A divisor whose exponent is 0 gives the largest magnitude with the quotient's sign.
void divideUnit(Kind kind, u32 code) {
    const u32 n = vf(vuFs(code), vuFsf(code)), d = vf(vuFt(code), vuFtf(code));
    if (kind == Kind::root) {
        // The root ignores the sign and treats a zero exponent as zero: 0xC0800000 (-4.0) becomes
        // 0x40800000, whose root is 0x40000000 (2.0).
        const u32 magnitude = d & magnitudeBits;
        setQ(squareRoot((magnitude & exponentBits) ? magnitude : 0));
        return;
    }
    // Serves both the quotient and the reciprocal root, and 0/0 too. With n = 0xBF800000 and d = 0
    // the signs differ, so Q becomes 0xFFFFFFFF. The sign of d counts here, although the
    // reciprocal root below drops it.
    if (!(d & exponentBits)) {
        setQ(((n ^ d) & signBit) | magnitudeBits);
        return;
    }
    // The reciprocal root rounds twice, once for the root and once for the quotient.
    setQ(step('/', n, kind == Kind::reciprocalRoot ? squareRoot(d & magnitudeBits) : d));
}

void reference(const Decoded& d) {
    const u32 code = eeRegisters.code;
    switch (d.kind) {
    case Kind::fmac: fmac(d, code); break;
    case Kind::outerMultiply:
    case Kind::outerSubtract:
        // VU0's own routine; its flag fields stay unpublished.
        VU0.code = code;
        if (d.kind == Kind::outerMultiply) vuOpOPMULA(VU0);
        else vuOpOPMSUB(VU0);
        break;
    default: divideUnit(d.kind, code); break;
    }
}

}  // namespace

// The interpreter's COP2 entry, wrapped (tests/CMakeLists.txt).
void realCOP2() __asm__("__real__Z4COP2v");
void wrapCOP2() __asm__("__wrap__Z4COP2v");
void wrapCOP2() {
    // Decoding comes first so that uncovered instructions are passed on without touching the log
    // or the count.
    const Decoded d = decode(eeRegisters.code);
    if (d.kind == Kind::other) return realCOP2();
    // Must come before the choice below, because a recording run takes place under the interpreter
    // rule and would otherwise return unrecorded.
    interpretedCalls.record(eeRegisters.pc);
    // The replay log is consulted only under another rule, once per covered instruction; a match
    // sends that execution to the real routine, and it is not counted.
    if (activeRule == Cop2Rule::interpreter || interpretedCalls.interpretedHere(eeRegisters.pc)) return realCOP2();
    ++referenceCalls;
    reference(d);
}

// Never answers towardZero; a caller whose block has FPU arithmetic before the macro instructions
// must choose that itself.
Cop2Rule cop2RuleInUse() { return Config.Vurec ? Cop2Rule::interpreter : Cop2Rule::nearest; }

Cop2InterpretedCalls::Cop2InterpretedCalls() { interpretedCalls.startRecording(); }
Cop2InterpretedCalls::~Cop2InterpretedCalls() { interpretedCalls.stopRecording(); }
const std::vector<u32>& Cop2InterpretedCalls::pcs() const { return interpretedCalls.recorded(); }

Cop2Reference::Cop2Reference(Cop2Rule rule, std::vector<u32> interpreted) {
    activeRule = rule;
    // The count restarts here and not in the destructor, so calls() still gives the total after
    // the object is gone.
    referenceCalls = 0;
    interpretedCalls.startReplay(std::move(interpreted));
}

Cop2Reference::~Cop2Reference() {
    activeRule = Cop2Rule::interpreter;
    interpretedCalls.stopReplay();
}

u32 Cop2Reference::calls() { return referenceCalls; }
