// The GTE. Commands mix wrapping 32-bit integer steps with double-precision
// steps (some rounded through single precision); the exact order of those
// conversions defines the results, so each command spells it out.
#include "iop/gte.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "iop/iop.h"
#include "iop/iop_interp.h"
#include "iop/iop_memory.h"
#include "services/log.h"

namespace {

// The registers live in iopRegs: the move and load instructions fill them, and the commands read
// their operands there and option bits from the instruction word. A typical command clears FLAG
// with begin, computes three MAC values, and lets the clamps add saturation bits to FLAG as they
// go. setMacs must run before irClamp, which reads MAC1-MAC3 back from the registers, and finish
// comes last because it derives the summary error bit from the others. Colour commands also push
// onto a three-entry FIFO; the commands for three vectors or colours keep the last one's MAC and
// IR values.
constexpr int gteLogBit = 26;
constexpr u16 gteLogChannel = 3;

// Data registers.
constexpr int dRgb = 6, dOtz = 7, dIr0 = 8, dIr1 = 9, dSxy0 = 12, dSxy1 = 13, dSxy2 = 14;
constexpr int dSz0 = 16, dSz1 = 17, dSz2 = 18, dSz3 = 19, dRgb0 = 20, dRgb1 = 21, dRgb2 = 22;
constexpr int dMac0 = 24, dMac1 = 25;
// Control registers.
constexpr int cR = 0, cTr = 5, cL = 8, cBk = 13, cLc = 16, cFc = 21, cOfx = 24, cOfy = 25, cH = 26;
constexpr int cDqa = 27, cDqb = 28, cZsf3 = 29, cZsf4 = 30;

constexpr u32 irFlag[3] = {gteFlagIr1, gteFlagIr2, gteFlagIr3};
constexpr u32 colourFlag[3] = {gteFlagColourR, gteFlagColourG, gteFlagColourB};
constexpr u32 macNegativeFlag[3] = {gteFlagMac1Negative, gteFlagMac2Negative, gteFlagMac3Negative};
constexpr u32 macPositiveFlag[3] = {gteFlagMac1Positive, gteFlagMac2Positive, gteFlagMac3Positive};

u32& data(int n) { return iopRegs.CP2D[n]; }
u32& ctrl(int n) { return iopRegs.CP2C[n]; }
u32& flag() { return iopRegs.CP2C[gteControlFlag]; }

s32 sdata(int n) { return static_cast<s32>(iopRegs.CP2D[n]); }
s32 sctrl(int n) { return static_cast<s32>(iopRegs.CP2C[n]); }
s32 lo16(u32 word) { return static_cast<s16>(word & 0xFFFF); }
s32 hi16(u32 word) { return static_cast<s16>(word >> 16); }

// Element i (0-8, row-major) of the matrix whose first word is control register base.
s32 element(int base, int i) {
    // Two elements share a word, the even one in the low half: element 5 is the high half of word
    // 2, element 8 the low half of word 4.
    const u32 word = ctrl(base + i / 2);
    return (i & 1) ? hi16(word) : lo16(word);
}
// Component k (0-2) of vector n (0-2).
s32 vec(int n, int k) { return k == 2 ? lo16(data(2 * n + 1)) : (k ? hi16(data(2 * n)) : lo16(data(2 * n))); }
s32 ir(int k) { return sdata(dIr1 + k); }
s32 colour(int k) { return static_cast<s32>((data(dRgb) >> (8 * k)) & 0xFF); }

// Wrapping signed 32-bit arithmetic.
s32 wadd(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) + static_cast<u32>(b)); }
s32 wsub(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) - static_cast<u32>(b)); }
s32 wmul(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) * static_cast<u32>(b)); }
// Row k of a matrix times a vector, wrapping.
s32 rowDot(int base, int k, s32 x, s32 y, s32 z) {
    // The sum can really wrap: three products of -32768 by -32768 add up to 3 x 2^30, which comes
    // out as -1073741824.
    return wadd(wadd(wmul(element(base, 3 * k), x), wmul(element(base, 3 * k + 1), y)),
                wmul(element(base, 3 * k + 2), z));
}

// A signed 32-bit value through single precision and back.
double sgl(s32 x) { return static_cast<double>(static_cast<float>(x)); }

// Toward zero; outside the signed 32-bit range (or not a number) 0x80000000.
s32 truncate(double x) {
    const double t = std::trunc(x);
    // Written as a negated range test so that NaN, which fails both comparisons, also takes this
    // branch. Testing the truncated value lets 2147483647.9 through as 2147483647.
    if (!(t >= -2147483648.0 && t <= 2147483647.0)) return static_cast<s32>(0x80000000u);
    return static_cast<s32>(t);
}

// Saturates and records it. The FLAG bit is added to what is there, so bits from earlier steps of
// the command survive; irTest wants just the bit and ignores the result.
s64 clampInt(s64 x, s64 lo, s64 hi, u32 bit) {
    if (x < lo) {
        flag() |= bit;
        return lo;
    }
    if (x > hi) {
        flag() |= bit;
        return hi;
    }
    return x;
}
double clampReal(double x, double lo, double hi, u32 bit) {
    if (x < lo) {
        flag() |= bit;
        return lo;
    }
    if (x > hi) {
        flag() |= bit;
        return hi;
    }
    return x;
}

// A MAC value computed in floating point: its overflow bits, then the value.
s32 macFromReal(int k, double x) {
    // The tests use the unrounded value, so 2147483647.5 sets the positive bit although it
    // truncates to a valid integer. Far enough outside the range, both directions return
    // 0x80000000.
    if (x < -2147483648.0) flag() |= macNegativeFlag[k];
    if (x > 2147483647.0) flag() |= macPositiveFlag[k];
    return truncate(x);
}

void setMacs(const s32 mac[3]) {
    for (int k = 0; k < 3; ++k) data(dMac1 + k) = static_cast<u32>(mac[k]);
}

// IR1-IR3 = clamp(MAC1-MAC3, lo, 0x7FFF).
void irClamp(s32 lo) {
    for (int k = 0; k < 3; ++k)
        data(dIr1 + k) = static_cast<u32>(clampInt(sdata(dMac1 + k), lo, 0x7FFF, irFlag[k]));
}
// The IR range test of a result that is not stored.
void irTest(const s32 mac[3], s32 lo) {
    for (int k = 0; k < 3; ++k) clampInt(mac[k], lo, 0x7FFF, irFlag[k]);
}

// Shifts the colour FIFO and stores the three byte values, saturated.
void pushColour(s64 r, s64 g, s64 b) {
    // The shift runs from oldest to newest so that no entry is overwritten before it is copied.
    // The new entry takes its top byte from the RGB register.
    data(dRgb0) = data(dRgb1);
    data(dRgb1) = data(dRgb2);
    const s64 v[3] = {r, g, b};
    u32 word = data(dRgb) & 0xFF000000;
    for (int k = 0; k < 3; ++k) word |= static_cast<u32>(clampInt(v[k], 0, 255, colourFlag[k])) << (8 * k);
    data(dRgb2) = word;
}
// Division rounds toward zero where a shift would round down: -15 gives 0 here, while -1 would set
// the colour's saturation bit.
void pushColourFromMacs(const s32 mac[3]) { pushColour(mac[0] / 16, mac[1] / 16, mac[2] / 16); }

void begin() { flag() = 0; }
void finish() {
    if (flag() & gteFlagErrorMask) flag() |= gteFlagError;
}

void traceName(const char* name) { KORIM_TRACE(gteLogBit, 'I', gteLogChannel, "%s\n", name); }
void traceCode(const char* name) {
    KORIM_TRACE(gteLogBit, 'I', gteLogChannel, "%s %lx\n", name, static_cast<unsigned long>(iopRegs.code & 0x1FFFFFF));
}

bool sf() { return (iopRegs.code >> 19) & 1; }
bool lm() { return (iopRegs.code >> 10) & 1; }

// Projection of vector n: MAC1-MAC3, the screen depth and coordinates, and q.
struct Projection {
    s32 mac[3];
    u32 sz;
    u32 sxy;
    double q;
};

Projection project(int n) {
    Projection p;
    const s32 x = vec(n, 0), y = vec(n, 1), z = vec(n, 2);
    // Matrix elements have 12 fractional bits, the translation none: element 4096, x 100 and
    // translation 50 give 409600 >> 12 = 100, then 150.
    for (int k = 0; k < 3; ++k) p.mac[k] = wadd(rowDot(cR, k, x, y, z) >> 12, sctrl(cTr + k));
    p.sz = static_cast<u32>(clampInt(p.mac[2], 0, 65535, gteFlagSz));
    const double h = ctrl(cH) & 0xFFFF;
    // 0 / 0 (H and the depth both 0) counts as q = 0: the point lands on the offset.
    p.q = (p.sz == 0 && h == 0) ? 0.0 : h / p.sz;
    // A depth of 0 with a non-zero H divides to infinity, which this cap also turns into 2, with
    // the divide bit set.
    if (p.q > 2.0) {
        p.q = 2.0;
        flag() |= gteFlagDivide;
    }
    // This clamp and the one for y repeat the IR range test without storing IR, so RTPT gets these
    // bits even for the vectors whose IR values it does not keep.
    const double sx0 = static_cast<double>(clampInt(p.mac[0], -32768, 32767, gteFlagIr1));
    // OFX has 16 fractional bits: 100 x 0.5 plus 0xA00000 (160) lands at 210.
    const double sx = clampReal(sx0 * p.q + sctrl(cOfx) * 0x1p-16, -1024, 1023, gteFlagSx);
    const double sy0 = static_cast<double>(clampInt(p.mac[1], -32768, 32767, gteFlagIr2));
    const double sy = clampReal(sy0 * p.q + sctrl(cOfy) * 0x1p-16, -1024, 1023, gteFlagSy);
    p.sxy = (static_cast<u32>(truncate(sx)) & 0xFFFF) | (static_cast<u32>(truncate(sy)) << 16);
    return p;
}

void depthCue(double q) {
    // DQA has 8 fractional bits and DQB 24. With DQA 0x100, q 0.5 and DQB 0, d is 0.5: MAC0
    // becomes 0x800000 and IR0 2048.
    const double d = lo16(ctrl(cDqa)) * 0x1p-8 * q + sctrl(cDqb) * 0x1p-24;
    data(dMac0) = static_cast<u32>(static_cast<s64>(d * 0x1p24));
    data(dIr0) = static_cast<u32>(truncate(clampReal(d * 4096, 0, 4095, gteFlagIr0)));
}

void finishProjection(const Projection& p) {
    setMacs(p.mac);
    irClamp(-0x8000);
    depthCue(p.q);
}

// Light vector of vector n, form A (NCS, NCT).
void lightA(int n, double t[3]) {
    const s32 x = vec(n, 0), y = vec(n, 1), z = vec(n, 2);
    // A negative light is zeroed without a FLAG bit, unlike form B, where the clamp sets one.
    for (int k = 0; k < 3; ++k) t[k] = std::fmax(0.0, sgl(rowDot(cL, k, x, y, z)) * 0x1p-12);
}
// LC row k against t, the terms in the order the hardware adds them.
double lightColourSum(int k, const double t[3]) {
    return element(cLc, 3 * k + 1) * t[1] + element(cLc, 3 * k) * t[0] + element(cLc, 3 * k + 2) * t[2];
}
// Form B (NCCS, NCCT, NCDS, NCDT): the colour vector cv.
void lightB(int n, double cv[3]) {
    const s32 x = vec(n, 0), y = vec(n, 1), z = vec(n, 2);
    double t[3];
    // The scale is 2^-24 rather than form A's 2^-12, so a normal and a light row that multiply to
    // 2^24 give 1.0 here instead of 4096. This step and the next share the same IR bits.
    for (int k = 0; k < 3; ++k) t[k] = clampReal(sgl(rowDot(cL, k, x, y, z)) * 0x1p-24, 0, 32767, irFlag[k]);
    for (int k = 0; k < 3; ++k)
        cv[k] = clampReal(0x1p-12 * lightColourSum(k, t) + 0x1p-12 * sgl(sctrl(cBk + k)), 0, 32767, irFlag[k]);
}

// NCS for vector n: the MAC values, pushed as colour.
void ncsVector(int n, s32 mac[3]) {
    double t[3];
    lightA(n, t);
    for (int k = 0; k < 3; ++k) mac[k] = truncate(0x1p-12 * lightColourSum(k, t) + sctrl(cBk + k));
    pushColourFromMacs(mac);
}

// NCCS for vector n: the MAC values, pushed as colour; the IR range tested.
void nccsVector(int n, s32 mac[3]) {
    double cv[3];
    lightB(n, cv);
    // The factor 16 gives MAC four fractional bits: colour 128 with cv at 1.0 makes 2048, pushed
    // as 2048 >> 4 = 128.
    for (int k = 0; k < 3; ++k) mac[k] = truncate(colour(k) * cv[k] * 16);
    // NCCT stores just its last vector, so the IR bits of the first two have to be set here.
    irTest(mac, 0);
    pushColour(mac[0] >> 4, mac[1] >> 4, mac[2] >> 4);
}

// NCDS for vector n: MAC and IR values, pushed as colour.
void ncdsVector(int n, s32 mac[3], s32 irs[3]) {
    double cv[3];
    lightB(n, cv);
    const double i0 = sgl(sdata(dIr0)) * 0x1p-12;
    s64 bytes[3];
    for (int k = 0; k < 3; ++k) {
        const double p = colour(k) * cv[k];
        // Interpolates from the lit colour p toward FC, which has four fractional bits: p 100, FC
        // 3200 (200) and IR0 2048 (0.5) give d 100, r 150, MAC 2400 and byte 150.
        const double d = clampReal(sgl(sctrl(cFc + k)) / 16 - p, -32768, 32767, irFlag[k]);
        const double r = i0 * d + p;
        mac[k] = truncate(16 * r);
        irs[k] = truncate(clampReal(16 * r, 0, 32767, irFlag[k]));
        bytes[k] = truncate(r);
    }
    pushColour(bytes[0], bytes[1], bytes[2]);
}

void storeIrs(const s32 irs[3]) {
    for (int k = 0; k < 3; ++k) data(dIr1 + k) = static_cast<u32>(irs[k]);
}

// DPCS for colour word c: the MAC values.
void dpcsValues(u32 c, s32 mac[3]) {
    const s32 ir0 = sdata(dIr0);
    for (int k = 0; k < 3; ++k) {
        const s32 c4 = static_cast<s32>((c >> (8 * k)) & 0xFF) << 4;
        // The subtraction is 64-bit so that it cannot wrap, and this limit sets no FLAG bit. Byte
        // 100 (c4 1600), FC 3200 and IR0 2048 give d 1600 and MAC 1600 + 800 = 2400, pushed as
        // 150.
        const s32 d = static_cast<s32>(std::clamp<s64>(static_cast<s64>(sctrl(cFc + k)) - c4, -32768, 32767));
        mac[k] = wadd(c4, wmul(d, ir0) >> 12);
    }
}

}  // namespace

void gteWriteData(u32 value, u32 reg) {
    reg &= 31;
    switch (reg) {
        case 8:
        case 9:
        case 10:
        case 11:
            data(reg) = static_cast<u32>(lo16(value));
            break;
        case gteDataSxyp:
            // A write to this register pushes onto the screen-coordinate FIFO, moving the oldest
            // entry first so that none is lost too early.
            data(dSxy0) = data(dSxy1);
            data(dSxy1) = data(dSxy2);
            data(dSxy2) = value;
            data(gteDataSxyp) = value;
            break;
        case 16:
        case 17:
        case 18:
        case 19:
            data(reg) = value & 0xFFFF;
            break;
        case gteDataIrgb:
            data(reg) = value;
            data(dIr1) = value & 0x1F;
            data(dIr1 + 1) = (value >> 5) & 0x1F;
            data(dIr1 + 2) = (value >> 10) & 0x1F;
            break;
        case gteDataLzcs:
            data(reg) = value;
            // Counts the leading bits equal to the sign bit: 0x0000FFFF gives 16, 0xFFF00000 gives
            // 12, and both 0 and 0xFFFFFFFF give 32.
            data(gteDataLzcr) = static_cast<u32>((value >> 31) ? std::countl_one(value) : std::countl_zero(value));
            break;
        default:
            data(reg) = value;
            break;
    }
}

namespace {
// A data register as MFC2 and SWC2 read it: ORGB is recomputed from IR1-IR3.
u32 readData(u32 reg) {
    if (reg == gteDataOrgb) data(reg) = (data(dIr1 + 2) << 10) | (data(dIr1 + 1) << 5) | data(dIr1);
    return data(reg);
}
u32 memoryAddress() { return iopRegs.GPR[IOP_RS] + IOP_SIMM; }
}  // namespace

void iopMFC2() {
    // General register 0 is fixed at zero on this processor, so a move to it is dropped.
    if (IOP_RT) iopRegs.GPR[IOP_RT] = readData(IOP_RD);
}
void iopCFC2() {
    if (IOP_RT) iopRegs.GPR[IOP_RT] = ctrl(IOP_RD);
}
void iopMTC2() { gteWriteData(iopRegs.GPR[IOP_RT], IOP_RD); }
void iopCTC2() { ctrl(IOP_RD) = iopRegs.GPR[IOP_RT]; }
void iopLWC2() { gteWriteData(iopMemRead32(memoryAddress()), IOP_RT); }
void iopSWC2() { iopMemWrite32(memoryAddress(), readData(IOP_RT)); }

void GTE_RTPS() {
    traceName("GTE_RTPS");
    begin();
    const Projection p = project(0);
    data(dSz0) = data(dSz1);
    data(dSz1) = data(dSz2);
    data(dSz2) = data(dSz3);
    data(dSz3) = p.sz;
    data(dSxy0) = data(dSxy1);
    data(dSxy1) = data(dSxy2);
    data(dSxy2) = p.sxy;
    finishProjection(p);
    finish();
}

void GTE_RTPT() {
    traceName("GTE_RTPT");
    begin();
    // Must run before SZ3 is overwritten: three single pushes would also leave the formerly newest
    // depth in SZ0.
    data(dSz0) = data(dSz3);
    const Projection p0 = project(0);
    data(dSz1) = p0.sz;
    data(dSxy0) = p0.sxy;
    const Projection p1 = project(1);
    data(dSz2) = p1.sz;
    data(dSxy1) = p1.sxy;
    const Projection p2 = project(2);
    data(dSz3) = p2.sz;
    data(dSxy2) = p2.sxy;
    // MAC, IR and the depth cue come from the third vector, while FLAG has gathered bits from all
    // three.
    finishProjection(p2);
    finish();
}

void GTE_NCLIP() {
    traceName("GTE_NCLIP");
    begin();
    const s32 sx0 = lo16(data(dSxy0)), sy0 = hi16(data(dSxy0));
    const s32 sx1 = lo16(data(dSxy1)), sy1 = hi16(data(dSxy1));
    const s32 sx2 = lo16(data(dSxy2)), sy2 = hi16(data(dSxy2));
    data(dMac0) = static_cast<u32>(
        wadd(wadd(wmul(sx0, wsub(sy1, sy2)), wmul(sx1, wsub(sy2, sy0))), wmul(sx2, wsub(sy0, sy1))));
}

namespace {
void averageZ(s32 sum, int factor) {
    // The factor has 12 fractional bits: three depths of 300 with ZSF3 at 1365 give 900 x 1365 >>
    // 12 = 299.
    const s32 mac0 = wmul(sum, lo16(ctrl(factor))) >> 12;
    data(dMac0) = static_cast<u32>(mac0);
    data(dOtz) = (data(dOtz) & 0xFFFF0000) | static_cast<u32>(clampInt(mac0, 0, 65535, gteFlagSz));
}
s32 sz(int n) { return static_cast<s32>(data(n) & 0xFFFF); }
}  // namespace

void GTE_AVSZ3() {
    traceName("GTE_AVSZ3");
    begin();
    averageZ(sz(dSz1) + sz(dSz2) + sz(dSz3), cZsf3);
    finish();
}

void GTE_AVSZ4() {
    traceName("GTE_AVSZ4");
    begin();
    averageZ(sz(dSz0) + sz(dSz1) + sz(dSz2) + sz(dSz3), cZsf4);
    finish();
}

void GTE_MVMVA() {
    traceCode("GTE_MVMVA");
    begin();
    const u32 matrix = (iopRegs.code >> 17) & 3, vector = (iopRegs.code >> 15) & 3, add = (iopRegs.code >> 13) & 3;
    s32 v[3];
    for (int k = 0; k < 3; ++k) v[k] = vector == 3 ? lo16(data(dIr1 + k)) : vec(static_cast<int>(vector), k);
    constexpr int matrixBase[3] = {cR, cL, cLc};
    constexpr int addBase[3] = {cTr, cBk, cFc};
    s32 mac[3];
    for (int k = 0; k < 3; ++k) {
        // Selector 3 must not index the three-entry tables: as a matrix it counts as zero, and as
        // an addend it is left out.
        double s = matrix == 3 ? 0.0 : rowDot(matrixBase[matrix], k, v[0], v[1], v[2]);
        if (sf()) s *= 0x1p-12;
        if (add != 3) s += sctrl(addBase[add] + k);
        // The conversion rounds toward zero, where the shift in project rounds down: with sf, a
        // row sum of -6144 and no addend gives -1, not -2.
        mac[k] = macFromReal(k, s);
    }
    setMacs(mac);
    irClamp(lm() ? 0 : -0x8000);
    finish();
}

void GTE_SQR() {
    traceCode("GTE_SQR");
    begin();
    s32 mac[3];
    for (int k = 0; k < 3; ++k) {
        const s32 square = wmul(ir(k), ir(k));
        // With sf the product passes through single precision, which keeps 24 significant bits, so
        // a large square may be rounded before it is scaled.
        mac[k] = sf() ? truncate(sgl(square) * 0x1p-12) : square;
    }
    setMacs(mac);
    irClamp(0);
    finish();
}

void GTE_OP() {
    traceCode("GTE_OP");
    begin();
    const s32 r11 = element(cR, 0), r22 = element(cR, 4), r33 = element(cR, 8);
    // The cross product of R's diagonal with IR1-IR3.
    const s32 a[3] = {wsub(wmul(r22, ir(2)), wmul(r33, ir(1))), wsub(wmul(r33, ir(0)), wmul(r11, ir(2))),
                      wsub(wmul(r11, ir(1)), wmul(r22, ir(0)))};
    s32 mac[3];
    for (int k = 0; k < 3; ++k) mac[k] = sf() ? truncate(sgl(a[k]) * 0x1p-12) : a[k];
    setMacs(mac);
    irClamp(-0x8000);
    finish();
}

void GTE_GPF() {
    traceCode("GTE_GPF");
    begin();
    s32 mac[3];
    for (int k = 0; k < 3; ++k) {
        const s32 product = wmul(ir(k), sdata(dIr0));
        mac[k] = sf() ? truncate(sgl(product) * 0x1p-12) : product;
    }
    setMacs(mac);
    irClamp(-0x8000);
    pushColourFromMacs(mac);
    finish();
}

void GTE_GPL() {
    traceCode("GTE_GPL");
    begin();
    s32 mac[3];
    for (int k = 0; k < 3; ++k) {
        const s32 product = wmul(ir(k), sdata(dIr0));
        // The old MAC values must be read before setMacs replaces them. With sf, IR 1000, IR0 2048
        // and an old value of 200 give 500 + 200 = 700; without sf the sum wraps and sets no
        // overflow bit.
        const s32 old = sdata(dMac1 + k);
        mac[k] = sf() ? macFromReal(k, sgl(product) * 0x1p-12 + sgl(old)) : wadd(product, old);
    }
    setMacs(mac);
    irClamp(-0x8000);
    pushColourFromMacs(mac);
    finish();
}

void GTE_NCS() {
    traceName("GTE_NCS");
    begin();
    s32 mac[3];
    ncsVector(0, mac);
    setMacs(mac);
    irClamp(0);
    finish();
}

void GTE_NCT() {
    traceName("GTE_NCT");
    begin();
    s32 mac[3];
    // Each call pushes a colour, so the FIFO ends up with one per vector, while mac is left
    // holding the third.
    ncsVector(0, mac);
    ncsVector(1, mac);
    ncsVector(2, mac);
    setMacs(mac);
    irClamp(0);
    finish();
}

void GTE_NCCS() {
    traceName("GTE_NCCS");
    begin();
    s32 mac[3];
    nccsVector(0, mac);
    setMacs(mac);
    irClamp(0);
    finish();
}

void GTE_NCCT() {
    traceName("GTE_NCCT");
    begin();
    s32 mac[3];
    nccsVector(0, mac);
    nccsVector(1, mac);
    nccsVector(2, mac);
    setMacs(mac);
    irClamp(0);
    finish();
}

void GTE_NCDS() {
    traceName("GTE_NCDS");
    begin();
    s32 mac[3], irs[3];
    ncdsVector(0, mac, irs);
    setMacs(mac);
    // ncdsVector has already clamped these from the unrounded results, so irClamp is not run over
    // them.
    storeIrs(irs);
    finish();
}

void GTE_NCDT() {
    traceName("GTE_NCDT");
    begin();
    s32 mac[3], irs[3];
    ncdsVector(0, mac, irs);
    ncdsVector(1, mac, irs);
    ncdsVector(2, mac, irs);
    setMacs(mac);
    storeIrs(irs);
    finish();
}

void GTE_CC() {
    traceName("GTE_CC");
    begin();
    s32 mac[3];
    for (int k = 0; k < 3; ++k) {
        const double c = sgl(rowDot(cLc, k, ir(0), ir(1), ir(2))) * 0x1p-12 + sgl(sctrl(cBk + k));
        // Called for its overflow bits; the returned value is not used.
        macFromReal(k, c);
        mac[k] = truncate(colour(k) * c * 0x1p-8);
    }
    setMacs(mac);
    irClamp(0);
    pushColourFromMacs(mac);
    finish();
}

void GTE_CDP() {
    traceName("GTE_CDP");
    begin();
    const double ir0 = sdata(dIr0);
    s32 mac[3];
    for (int k = 0; k < 3; ++k) {
        const s32 c = wadd(rowDot(cLc, k, ir(0), ir(1), ir(2)), sctrl(cBk + k));
        const double p = static_cast<double>(colour(k)) * c;
        const double d = clampReal(sctrl(cFc + k) - p, -32768, 32767, irFlag[k]);
        mac[k] = truncate(ir0 * d + p);
    }
    setMacs(mac);
    irClamp(0);
    pushColourFromMacs(mac);
    finish();
}

void GTE_DPCS() {
    traceName("GTE_DPCS");
    begin();
    s32 mac[3];
    dpcsValues(data(dRgb), mac);
    setMacs(mac);
    irClamp(-0x8000);
    pushColourFromMacs(mac);
    finish();
}

void GTE_DPCT() {
    traceName("GTE_DPCT");
    begin();
    s32 mac[3];
    // The first two passes set no FLAG bits: what they set is cleared.
    dpcsValues(data(dRgb0), mac);
    pushColourFromMacs(mac);
    // The push has shifted the FIFO, so RGB0 now holds the former RGB1; the third pass finds the
    // former RGB2 there.
    dpcsValues(data(dRgb0), mac);
    pushColourFromMacs(mac);
    flag() = 0;
    dpcsValues(data(dRgb0), mac);
    setMacs(mac);
    irClamp(-0x8000);
    pushColourFromMacs(mac);
    finish();
}

void GTE_INTP() {
    traceName("GTE_INTP");
    begin();
    const s32 ir0 = sdata(dIr0);
    s32 mac[3];
    for (int k = 0; k < 3; ++k) {
        // Moves IR toward FC by IR0 / 4096: IR 1000, FC 3000 and IR0 1024 give d 2000, a step of
        // 500 and MAC 1500.
        const s32 d = static_cast<s32>(std::clamp<s64>(static_cast<s64>(sctrl(cFc + k)) - ir(k), -32768, 32767));
        mac[k] = wadd(ir(k), wmul(d, ir0) >> 12);
    }
    setMacs(mac);
    irClamp(-0x8000);
    pushColourFromMacs(mac);
    finish();
}

void GTE_DCPL() {
    traceName("GTE_DCPL");
    begin();
    const s32 ir0 = sdata(dIr0);
    s32 mac[3];
    for (int k = 0; k < 3; ++k) {
        const s32 p = wmul(colour(k), ir(k));
        const s32 d = static_cast<s32>(std::clamp<s64>(static_cast<s64>(sctrl(cFc + k)) - (p >> 12), -32768, 32767));
        // With IR0 at 0 the far colour drops out: colour 128 and IR 4096 give p 524288 and MAC
        // 2048, pushed as 128.
        mac[k] = wadd(wmul(d, ir0), p) >> 8;
    }
    setMacs(mac);
    irClamp(-0x8000);
    pushColourFromMacs(mac);
    finish();
}
