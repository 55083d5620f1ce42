// The upper (vector arithmetic) instructions, shared by both units and COP2.
#include <bit>
#include <cmath>

#include "vector/vu_ops.h"

// Decodes an instruction word from vu.code, works on the 32-bit lane patterns of the registers it
// names and writes patterns back. The templates fmac, minMax, ftoi and itof hold the lane loops,
// and most vuOp functions only choose their parameters. fmac and the two outer-product steps pass
// each result through the MAC helpers and then call vuStatusUpdate once; min/max, ABS and the
// conversions touch no flags. VF register 0 is never written: flag-setting instructions send such
// a result to vuScratchVector, the others return at once.
VuVector vuScratchVector;

// The result is never infinite, NaN or denormal, so callers can calculate without special cases.
// 0x7F800000, infinity to the host, becomes 0x7F000000, which is 2^127; the sign and mantissa bits
// are kept.
double vuToDouble(u32 bits) {
    const u32 exponent = (bits >> 23) & 0xFF;
    // Exponent 0 drops the mantissa, so a denormal counts as zero, but its sign survives.
    if (exponent == 0) return (bits & 0x80000000u) ? -0.0 : 0.0;
    if (exponent == 0xFF) bits &= ~0x00800000u;  // read exponent 255 as 254
    return static_cast<double>(std::bit_cast<float>(bits));
}

// Sign-magnitude order on raw patterns.
u32 vuFloatMax(u32 a, u32 b) {
    const bool an = a >> 31, bn = b >> 31;
    if (an != bn) return an ? b : a;
    const u32 am = a & 0x7FFFFFFF, bm = b & 0x7FFFFFFF;
    if (!an) return am > bm ? a : b;
    // With both signs set, the smaller magnitude is the greater number: for 0xBF800000 (-1) and
    // 0xC0000000 (-2) this returns the first. Patterns are compared as they are, with no flushing
    // of denormals.
    return am <= bm ? a : b;
}

// Mirror of vuFloatMax: a negative pattern beats a positive one, so -0 is below +0, and between
// two negatives the larger magnitude wins.
u32 vuFloatMin(u32 a, u32 b) {
    const bool an = a >> 31, bn = b >> 31;
    if (an != bn) return an ? a : b;
    const u32 am = a & 0x7FFFFFFF, bm = b & 0x7FFFFFFF;
    if (!an) return am < bm ? a : b;
    return am >= bm ? a : b;
}

namespace {

enum class Operand { Vector, I, Q, X, Y, Z, W };
enum class Arith { Add, Sub, Mul, Madd, Msub };

// The second operand's pattern for component c; broadcast forms read it up front.
template <Operand form>
u32 operandPattern(const VectorUnitState& vu, u32 ft, int c, u32 broadcast) {
    if constexpr (form == Operand::Vector) return vu.VF[ft].UL[c];
    else if constexpr (form == Operand::I) return vu.VI[vuRegI];
    else if constexpr (form == Operand::Q) return vu.VI[vuRegQ];
    else return broadcast;
}

// fmac and minMax call this once before their loop, because fd may be the same register as ft.
// Read inside the loop, the broadcast lane could already hold a new result when the later lanes
// need it. The 0 for the other forms is ignored by operandPattern.
template <Operand form>
u32 broadcastPattern(const VectorUnitState& vu, u32 ft) {
    if constexpr (form == Operand::X) return vu.VF[ft].UL[vuX];
    else if constexpr (form == Operand::Y) return vu.VF[ft].UL[vuY];
    else if constexpr (form == Operand::Z) return vu.VF[ft].UL[vuZ];
    else if constexpr (form == Operand::W) return vu.VF[ft].UL[vuW];
    else return 0;
}

template <Arith op, bool toAcc, Operand form>
void fmac(VectorUnitState& vu) {
    const u32 code = vu.code;
    const u32 fd = vuFd(code), fs = vuFs(code), ft = vuFt(code), dest = vuDest(code);
    // A destination of register 0 still has to run the whole loop, since the flags depend on the
    // results; only the stored value is thrown away.
    VuVector& d = toAcc ? vu.ACC : (fd ? vu.VF[fd] : vuScratchVector);
    const u32 broadcast = broadcastPattern<form>(vu, ft);
    for (int c = 0; c < 4; ++c) {
        if (!(dest & vuComponentMask(c))) {
            // A lane outside dest keeps its register value, but its MAC state is still cleared.
            vuMacClear(vu, c);
            continue;
        }
        // Sources are read lane by lane just before the same lane is written, so fd may equal fs
        // or ft in the vector form.
        const double s = vuToDouble(vu.VF[fs].UL[c]);
        const double t = vuToDouble(operandPattern<form>(vu, ft, c, broadcast));
        double r;
        if constexpr (op == Arith::Add) r = s + t;
        else if constexpr (op == Arith::Sub) r = s - t;
        else if constexpr (op == Arith::Mul) r = s * t;
        else {
            // The product of two 24-bit significands fits a double exactly, so it reaches the
            // accumulator step without being rounded to single first.
            const double product = s * t;
            // When the result also goes to ACC, this lane of ACC is read before line's end
            // overwrites it, so each lane accumulates on its own old value.
            const double acc = vuToDouble(vu.ACC.UL[c]);
            r = op == Arith::Madd ? acc + product : acc - product;
        }
        // The value stored is the pattern vuMacUpdate returns, not r itself.
        d.UL[c] = vuMacUpdate(vu, c, r);
    }
    vuStatusUpdate(vu);
}

template <bool max, Operand form>
void minMax(VectorUnitState& vu) {
    const u32 code = vu.code;
    const u32 fd = vuFd(code), fs = vuFs(code), ft = vuFt(code), dest = vuDest(code);
    // No flags depend on min/max, so with register 0 as destination there is nothing left to do.
    if (!fd) return;
    const u32 broadcast = broadcastPattern<form>(vu, ft);
    for (int c = 0; c < 4; ++c) {
        if (!(dest & vuComponentMask(c))) continue;
        const u32 a = vu.VF[fs].UL[c], b = operandPattern<form>(vu, ft, c, broadcast);
        vu.VF[fd].UL[c] = max ? vuFloatMax(a, b) : vuFloatMin(a, b);
    }
}

// Converts to fixed point with scaleShift fraction bits, truncating toward zero: with a shift of
// 4, 1.5 becomes 24 and -1.53125 (-24.5 scaled) becomes -24. The destination is ft, not fd.
template <int scaleShift>
void ftoi(VectorUnitState& vu) {
    const u32 code = vu.code;
    const u32 fs = vuFs(code), ft = vuFt(code), dest = vuDest(code);
    if (!ft) return;
    for (int c = 0; c < 4; ++c) {
        if (!(dest & vuComponentMask(c))) continue;
        const double v = std::trunc(vuToDouble(vu.VF[fs].UL[c]) * static_cast<double>(1u << scaleShift));
        // The range test must come before the cast, because converting an out-of-range double to
        // s32 is undefined in C++.
        vu.VF[ft].UL[c] = (v >= 2147483648.0 || v < -2147483648.0) ? 0x80000000u
                                                                    : static_cast<u32>(static_cast<s32>(v));
    }
}

// Inverse of ftoi: with a shift of 4, the integer 24 becomes 1.5.
template <int scaleShift>
void itof(VectorUnitState& vu) {
    const u32 code = vu.code;
    const u32 fs = vuFs(code), ft = vuFt(code), dest = vuDest(code);
    if (!ft) return;
    for (int c = 0; c < 4; ++c) {
        if (!(dest & vuComponentMask(c))) continue;
        // An s32 fits a double exactly and dividing by a power of two adds no error, so the only
        // rounding is the cast to float below.
        const double v = static_cast<double>(static_cast<s32>(vu.VF[fs].UL[c])) / static_cast<double>(1u << scaleShift);
        vu.VF[ft].UL[c] = std::bit_cast<u32>(static_cast<float>(v));
    }
}

}  // namespace

#define VU_FMAC_ROUTINES(name, op, acc)                                                  \
    void vuOp##name(VectorUnitState& vu) { fmac<op, acc, Operand::Vector>(vu); }          \
    void vuOp##name##i(VectorUnitState& vu) { fmac<op, acc, Operand::I>(vu); }            \
    void vuOp##name##q(VectorUnitState& vu) { fmac<op, acc, Operand::Q>(vu); }            \
    void vuOp##name##x(VectorUnitState& vu) { fmac<op, acc, Operand::X>(vu); }            \
    void vuOp##name##y(VectorUnitState& vu) { fmac<op, acc, Operand::Y>(vu); }            \
    void vuOp##name##z(VectorUnitState& vu) { fmac<op, acc, Operand::Z>(vu); }            \
    void vuOp##name##w(VectorUnitState& vu) { fmac<op, acc, Operand::W>(vu); }

VU_FMAC_ROUTINES(ADD, Arith::Add, false)
VU_FMAC_ROUTINES(ADDA, Arith::Add, true)
VU_FMAC_ROUTINES(SUB, Arith::Sub, false)
VU_FMAC_ROUTINES(SUBA, Arith::Sub, true)
VU_FMAC_ROUTINES(MUL, Arith::Mul, false)
VU_FMAC_ROUTINES(MULA, Arith::Mul, true)
VU_FMAC_ROUTINES(MADD, Arith::Madd, false)
VU_FMAC_ROUTINES(MADDA, Arith::Madd, true)
VU_FMAC_ROUTINES(MSUB, Arith::Msub, false)
VU_FMAC_ROUTINES(MSUBA, Arith::Msub, true)
#undef VU_FMAC_ROUTINES

void vuOpOPMULA(VectorUnitState& vu) {
    // First half of a cross product, left in ACC. For s = (1, 2, 3) and t = (4, 5, 6) ACC gets
    // (12, 12, 5). The dest field is not consulted, and W of ACC stays as it was.
    const u32 fs = vuFs(vu.code), ft = vuFt(vu.code);
    const VuVector s = vu.VF[fs], t = vu.VF[ft];
    vu.ACC.UL[vuX] = vuMacUpdateX(vu, vuToDouble(s.UL[vuY]) * vuToDouble(t.UL[vuZ]));
    vu.ACC.UL[vuY] = vuMacUpdateY(vu, vuToDouble(s.UL[vuZ]) * vuToDouble(t.UL[vuX]));
    vu.ACC.UL[vuZ] = vuMacUpdateZ(vu, vuToDouble(s.UL[vuX]) * vuToDouble(t.UL[vuY]));
    vuStatusUpdate(vu);
}

void vuOpOPMSUB(VectorUnitState& vu) {
    const u32 fd = vuFd(vu.code), fs = vuFs(vu.code), ft = vuFt(vu.code);
    // Second half: subtracts the opposite products from ACC. Continuing the example with fs and ft
    // exchanged, (12, 12, 5) minus (15, 6, 8) gives the cross product (-3, 6, -3).
    VuVector& d = fd ? vu.VF[fd] : vuScratchVector;
    const double tx = vuToDouble(vu.VF[ft].UL[vuX]), ty = vuToDouble(vu.VF[ft].UL[vuY]),
                 tz = vuToDouble(vu.VF[ft].UL[vuZ]);
    const double sx = vuToDouble(vu.VF[fs].UL[vuX]), sy = vuToDouble(vu.VF[fs].UL[vuY]),
                 sz = vuToDouble(vu.VF[fs].UL[vuZ]);
    // All source lanes are read and multiplied before the first store, since d may be fs or ft.
    const double px = sy * tz, py = sz * tx, pz = sx * ty;
    d.UL[vuX] = vuMacUpdateX(vu, vuToDouble(vu.ACC.UL[vuX]) - px);
    d.UL[vuY] = vuMacUpdateY(vu, vuToDouble(vu.ACC.UL[vuY]) - py);
    d.UL[vuZ] = vuMacUpdateZ(vu, vuToDouble(vu.ACC.UL[vuZ]) - pz);
    vuStatusUpdate(vu);
}

void vuOpMAX(VectorUnitState& vu) { minMax<true, Operand::Vector>(vu); }
void vuOpMAXi(VectorUnitState& vu) { minMax<true, Operand::I>(vu); }
void vuOpMAXx(VectorUnitState& vu) { minMax<true, Operand::X>(vu); }
void vuOpMAXy(VectorUnitState& vu) { minMax<true, Operand::Y>(vu); }
void vuOpMAXz(VectorUnitState& vu) { minMax<true, Operand::Z>(vu); }
void vuOpMAXw(VectorUnitState& vu) { minMax<true, Operand::W>(vu); }
void vuOpMINI(VectorUnitState& vu) { minMax<false, Operand::Vector>(vu); }
void vuOpMINIi(VectorUnitState& vu) { minMax<false, Operand::I>(vu); }
void vuOpMINIx(VectorUnitState& vu) { minMax<false, Operand::X>(vu); }
void vuOpMINIy(VectorUnitState& vu) { minMax<false, Operand::Y>(vu); }
void vuOpMINIz(VectorUnitState& vu) { minMax<false, Operand::Z>(vu); }
void vuOpMINIw(VectorUnitState& vu) { minMax<false, Operand::W>(vu); }

// Goes through vuToDouble rather than just clearing the sign bit, so a denormal gives +0 and
// 0xFF800000 gives 0x7F000000.
void vuOpABS(VectorUnitState& vu) {
    const u32 fs = vuFs(vu.code), ft = vuFt(vu.code), dest = vuDest(vu.code);
    if (!ft) return;
    for (int c = 0; c < 4; ++c)
        if (dest & vuComponentMask(c))
            vu.VF[ft].UL[c] = std::bit_cast<u32>(static_cast<float>(std::fabs(vuToDouble(vu.VF[fs].UL[c]))));
}

// The number in the name is the count of fraction bits.
void vuOpFTOI0(VectorUnitState& vu) { ftoi<0>(vu); }
void vuOpFTOI4(VectorUnitState& vu) { ftoi<4>(vu); }
void vuOpFTOI12(VectorUnitState& vu) { ftoi<12>(vu); }
void vuOpFTOI15(VectorUnitState& vu) { ftoi<15>(vu); }
void vuOpITOF0(VectorUnitState& vu) { itof<0>(vu); }
void vuOpITOF4(VectorUnitState& vu) { itof<4>(vu); }
void vuOpITOF12(VectorUnitState& vu) { itof<12>(vu); }
void vuOpITOF15(VectorUnitState& vu) { itof<15>(vu); }

void vuOpCLIP(VectorUnitState& vu) {
    const u32 fs = vuFs(vu.code), ft = vuFt(vu.code);
    const double w = std::fabs(vuToDouble(vu.VF[ft].UL[vuW]));
    const double x = vuToDouble(vu.VF[fs].UL[vuX]), y = vuToDouble(vu.VF[fs].UL[vuY]),
                 z = vuToDouble(vu.VF[fs].UL[vuZ]);
    // The flag is a history of four six-bit results; shifting makes room for the newest in the low
    // bits, and the mask below drops the oldest.
    u32 clip = vu.clipFlag << 6;
    // Comparisons are strict, so a coordinate equal to the limit sets no bit. With w = -2 the
    // limit is 2, and (3, -5, 2) sets bits 0 and 3, which is 9; after an earlier flag of 1 the new
    // flag is 0x49.
    if (x > w) clip |= 1u << 0;
    if (x < -w) clip |= 1u << 1;
    if (y > w) clip |= 1u << 2;
    if (y < -w) clip |= 1u << 3;
    if (z > w) clip |= 1u << 4;
    if (z < -w) clip |= 1u << 5;
    vu.clipFlag = clip & 0x00FFFFFF;
    // The VI copy must be kept equal to clipFlag.
    vu.VI[vuRegClip] = vu.clipFlag;
}
