// UNPACK: packed vertex data (1-4 elements of 32, 16, 8 or 5 bits) expanded
// into 128-bit vectors in a unit's data memory, through MODE (offset or
// difference against the row registers), the write mask and the write cycle.
//
// Destinations are byte offsets into the data memory and every element write
// wraps inside it, so no guest data can reach past the unit's memory.
#include <algorithm>
#include <cstring>

#include "services/log.h"
#include "vector/vif.h"
#include "vector/vu.h"

namespace {

// The VIF whose UNPACK is running, set at each vifUnpack call.
vifRegisterBlock* vifUnpackRegs = nullptr;
vifState* vifUnpackState = nullptr;
u8* vifUnpackMem = nullptr;
u32 vifUnpackMemMask = 0;
const u8* vifUnpackInputEnd = nullptr;  // the general writers never read past it

constexpr u32 vifModeOffset = 1;
constexpr u32 vifModeDifference = 2;

constexpr u32 vectorBytes = 16;
constexpr u32 elementBytes = 4;

constexpr const char elementName[4] = {'X', 'Y', 'Z', 'W'};

u32& unpackWord(u32 dest) {
    return *reinterpret_cast<u32*>(vifUnpackMem + (dest & vifUnpackMemMask));
}

void writeUnmasked(u32 e, u32& word, u32 value) {
    vifReg& row = vifUnpackRegs->row[e];
    switch (vifUnpackRegs->mode.value) {
        case vifModeOffset: word = row.value + value; break;
        case vifModeDifference:
            row.value += value;
            word = row.value;
            break;
        default: word = value; break;
    }
}

// One element of the vector: MODE applies, or under the UNPACK's mask bit the
// write mask's field for this write-cycle row and element.
template <u32 E>
void writeElementMasked(u32 dest, u32 value) {
    u32& word = unpackWord(dest);
    const u32 cl = vifUnpackState->cl;
    const u32 r = cl <= 2 ? cl : 3;
    const u32 field = (vifUnpackRegs->mask.value >> (r * 8 + E * 2)) & 3;
    KORIM_VIF_TRACE("_write%c %x = %x (cl=%d; mask %x; mode %d)\n", elementName[E], dest, value, cl, field,
                    vifUnpackRegs->mode.value);
    switch (field) {
        case 0: writeUnmasked(E, word, value); break;
        case 1: word = vifUnpackRegs->row[E].value; break;
        case 2: word = vifUnpackRegs->col[r].value; break;
        default: break;  // write protected
    }
    KORIM_VIF_TRACE("_write%c-done : Data %x : Row %x\n", elementName[E], word, vifUnpackRegs->row[E].value);
}

template <u32 E>
void writeElement(u32 dest, u32 value) {
    if (vifUnpackRegs->code.value & vifCodeUnpackMask) {
        writeElementMasked<E>(dest, value);
        return;
    }
    KORIM_VIF_TRACE("write%c %x = %x\n", elementName[E], dest, value);
    writeUnmasked(E, unpackWord(dest), value);
}

using ElementWriter = void (*)(u32 dest, u32 value);
constexpr ElementWriter writeX = writeElement<0>;
constexpr ElementWriter writeY = writeElement<1>;
constexpr ElementWriter writeZ = writeElement<2>;
constexpr ElementWriter writeW = writeElement<3>;
constexpr ElementWriter elementWriters[4] = {writeX, writeY, writeZ, writeW};

// A format: Vn elements per vector minus 1, Vl the element width code.
template <u32 Vn, u32 Vl, bool Unsigned>
struct unpackFormatOf {
    static constexpr bool v45 = Vn == 3 && Vl == 3;
    static constexpr u32 element = v45 ? 2 : (4u >> Vl);
    static u32 read(const u8* p) {
        if constexpr (element == 4) {
            u32 v;
            std::memcpy(&v, p, 4);
            return v;
        } else if constexpr (element == 2) {
            u16 v;
            std::memcpy(&v, p, 2);
            return Unsigned || v45 ? u32{v} : static_cast<u32>(static_cast<s32>(static_cast<s16>(v)));
        } else {
            return Unsigned ? u32{*p} : static_cast<u32>(static_cast<s32>(static_cast<s8>(*p)));
        }
    }
    static u32 v45Element(u32 h, u32 e) {
        if (e == 3) return ((h >> 15) & 1) << 7;
        return ((h >> (5 * e)) & 0x1F) << 3;
    }
};

// count element writes from the current element position; the input bytes used.
template <u32 Vn, u32 Vl, bool Unsigned>
int unpackGeneral(u32& dest, const u8* src, int count) {
    using F = unpackFormatOf<Vn, Vl, Unsigned>;
    const u8* start = src;
    const u8* end = vifUnpackInputEnd;
    u32 pos = vifUnpackRegs->offset.value & 3;
    bool starved = false;
    while (count > 0 && !starved) {
        u32 h = 0;
        if constexpr (F::v45) {
            if (src + 2 > end) break;
            h = F::read(src);
            src += 2;
        }
        for (; pos < 4 && count > 0; ++pos, --count, dest += elementBytes) {
            u32 value;
            if constexpr (F::v45) {
                value = F::v45Element(h, pos);
            } else if (Vn == 0 || pos <= Vn) {
                if (src + F::element > end) {
                    starved = true;
                    break;
                }
                value = F::read(src);
                if (Vn != 0 || pos == 3) src += F::element;
            } else {
                value = 0;
            }
            elementWriters[pos](dest, value);
        }
        if (pos == 4) pos = 0;
    }
    vifUnpackRegs->offset.value = pos;
    return static_cast<int>(src - start);
}

using GeneralWriter = int (*)(u32& dest, const u8* src, int count);

constexpr GeneralWriter unpackS32 = unpackGeneral<0, 0, true>;
constexpr GeneralWriter unpackS16U = unpackGeneral<0, 1, true>;
constexpr GeneralWriter unpackS16S = unpackGeneral<0, 1, false>;
constexpr GeneralWriter unpackS8U = unpackGeneral<0, 2, true>;
constexpr GeneralWriter unpackS8S = unpackGeneral<0, 2, false>;
constexpr GeneralWriter unpackV2_32 = unpackGeneral<1, 0, true>;
constexpr GeneralWriter unpackV2_16U = unpackGeneral<1, 1, true>;
constexpr GeneralWriter unpackV2_16S = unpackGeneral<1, 1, false>;
constexpr GeneralWriter unpackV2_8U = unpackGeneral<1, 2, true>;
constexpr GeneralWriter unpackV2_8S = unpackGeneral<1, 2, false>;
constexpr GeneralWriter unpackV3_32 = unpackGeneral<2, 0, true>;
constexpr GeneralWriter unpackV3_16U = unpackGeneral<2, 1, true>;
constexpr GeneralWriter unpackV3_16S = unpackGeneral<2, 1, false>;
constexpr GeneralWriter unpackV3_8U = unpackGeneral<2, 2, true>;
constexpr GeneralWriter unpackV3_8S = unpackGeneral<2, 2, false>;
constexpr GeneralWriter unpackV4_32 = unpackGeneral<3, 0, true>;
constexpr GeneralWriter unpackV4_16U = unpackGeneral<3, 1, true>;
constexpr GeneralWriter unpackV4_16S = unpackGeneral<3, 1, false>;
constexpr GeneralWriter unpackV4_8U = unpackGeneral<3, 2, true>;
constexpr GeneralWriter unpackV4_8S = unpackGeneral<3, 2, false>;
constexpr GeneralWriter unpackV4_5 = unpackGeneral<3, 3, true>;

struct vifUnpackEntry {
    GeneralWriter generalU;
    GeneralWriter generalS;
    u32 element;     // input bytes of one element
    u32 multiplier;  // element writes per input element
    u32 vector;      // input bytes of one vector
};

// Indexed by the UNPACK command's low four bits (vn * 4 + vl).
constexpr vifUnpackEntry vifUnpackFormat[16] = {
    {unpackS32, unpackS32, 4, 4, 4},
    {unpackS16U, unpackS16S, 2, 4, 2},
    {unpackS8U, unpackS8S, 1, 4, 1},
    {nullptr, nullptr, 0, 0, 0},
    {unpackV2_32, unpackV2_32, 4, 1, 8},
    {unpackV2_16U, unpackV2_16S, 2, 1, 4},
    {unpackV2_8U, unpackV2_8S, 1, 1, 2},
    {nullptr, nullptr, 0, 0, 0},
    {unpackV3_32, unpackV3_32, 4, 1, 12},
    {unpackV3_16U, unpackV3_16S, 2, 1, 6},
    {unpackV3_8U, unpackV3_8S, 1, 1, 3},
    {nullptr, nullptr, 0, 0, 0},
    {unpackV4_32, unpackV4_32, 4, 1, 16},
    {unpackV4_16U, unpackV4_16S, 2, 1, 8},
    {unpackV4_8U, unpackV4_8S, 1, 1, 4},
    {unpackV4_5, unpackV4_5, 2, 1, 2},
};
constexpr u32 vifFormatV4_32 = 12;

// The plain copy, wrapping at the end of the memory.
void unpackCopy(u32 dest, const u8* src, u32 bytes) {
    const u32 size = vifUnpackMemMask + 1;
    while (bytes > 0) {
        const u32 at = dest & vifUnpackMemMask;
        const u32 piece = std::min(bytes, size - at);
        std::memcpy(vifUnpackMem + at, src, piece);
        src += piece;
        bytes -= piece;
        dest = at + piece;
    }
}

// The filling write (CL < WL). Of every WL vectors written the first CL take
// the next input vector; the others write the vector at the input position
// without taking it, or the last one read once the UNPACK's input is used up.
// Output i thus shows input vector source(i), a non-decreasing function, and
// the outputs showing input vector j are firstOutput(j) .. firstOutput(j+1)-1.
//
// A piece may end inside an input vector, and the words before it are gone
// when the next piece arrives. So each element is written, into every output
// that shows it, in the piece that holds its input; per element the outputs
// still go in order, which is all MODE 2's row sums and the memory words see.
struct vifFillingCycle {
    u32 cl, wl;
    u32 num;     // vectors written
    u32 inputs;  // vectors read: (num div WL) * CL + min(num mod WL, CL)

    u32 firstOutput(u32 j) const {
        if (j >= inputs) return num;
        const u32 c = j / cl, p = j % cl;
        // The first vector of a cycle is shown already by the previous cycle's fills.
        return p == 0 && c > 0 ? (c - 1) * wl + cl : c * wl + p;
    }
};

void unpackFillingWrite(const vifUnpackEntry& entry, GeneralWriter writer, vifTag& tag, const u8* src, u32 bytes) {
    vifState& st = *vifUnpackState;
    KORIM_VIF_TRACE("*KORIM*: filling write\n");
    const u32 code = vifUnpackRegs->code.value;
    vifFillingCycle fill{vifCycleCl(vifUnpackRegs), vifCycleWl(vifUnpackRegs), vifCodeNum(code), 0};
    if (fill.num == 0) fill.num = vifUnpackMaxVectors;
    fill.inputs = vifUnpackInputVectors(fill.num, fill.cl, fill.wl);
    // Where this piece starts in the UNPACK's input: tag.size still counts it.
    const u32 totalBytes = vifUnpackDataWords(tag.cmd, fill.inputs) * elementBytes;
    const u32 left = static_cast<u32>(std::max(tag.size, 0)) * elementBytes;
    const u32 start = left < totalBytes ? totalBytes - left : 0;
    const u32 end = start + bytes;

    const u32 v = entry.vector;
    // Elements per input vector: S formats and V4-5 fill all four from one.
    const u32 inputElements = v / entry.element;
    const u32 firstVector = start / v;
    const u32 baseOutput = fill.firstOutput(firstVector);
    for (u32 j = firstVector; j < fill.inputs && j * v < end; ++j) {
        // Position pos needs the vector's input up to trigger(pos); zero-filled
        // positions come with the last element read.
        auto trigger = [&](u32 pos) {
            return j * v + (inputElements == 1 || pos >= inputElements ? v : (pos + 1) * entry.element);
        };
        u32 first = 0;
        while (first < 4 && trigger(first) <= start) ++first;
        u32 last = first;
        while (last < 4 && trigger(last) <= end) ++last;
        if (first == last) continue;
        const u32 inputAt = j * v + (inputElements == 1 ? 0 : first * entry.element);
        for (u32 i = fill.firstOutput(j); i < fill.firstOutput(j + 1); ++i) {
            st.cl = i % fill.wl;  // the mask row follows the write cycle
            vifUnpackRegs->offset.value = first;
            u32 dest = tag.addr + (i - baseOutput) * vectorBytes + first * elementBytes;
            writer(dest, src + (inputAt - start), static_cast<int>(last - first));
        }
        vifUnpackRegs->offset.value = last & 3;
    }
    // The next piece goes on at the first output not yet whole.
    const u32 nextVector = std::min(end / v, fill.inputs);
    tag.addr = (tag.addr + (fill.firstOutput(nextVector) - baseOutput) * vectorBytes) & vifUnpackMemMask;
}

// CL >= WL: of every CL quadwords the first WL are written.
u32 unpackSkippingWrite(const vifUnpackEntry& entry, GeneralWriter writer, u32& dest, const u8*& src, u32 bytes) {
    vifState& st = *vifUnpackState;
    const u32 cl = vifCycleCl(vifUnpackRegs);
    const u32 wl = vifCycleWl(vifUnpackRegs);
    auto stepCycle = [&] {
        if (++st.cl >= cl) st.cl = 0;
    };
    // A vector the previous piece left part-written is finished first, in
    // its own write cycle, so that pieces give the result of one call.
    if (vifUnpackRegs->offset.value != 0 && bytes > 0) {
        const u32 n = static_cast<u32>(writer(dest, src, static_cast<int>(4 - vifUnpackRegs->offset.value)));
        src += n;
        bytes -= n;
        if (vifUnpackRegs->offset.value != 0) return bytes;
        if (++st.wl >= wl) st.wl = 0;
        stepCycle();
    }
    while (bytes >= entry.vector) {
        if (st.cl < wl) {
            u32 d = dest;
            const u32 n = static_cast<u32>(writer(d, src, 4));
            if (n == 0) break;
            src += n;
            bytes -= n;
            if (++st.wl >= wl) st.wl = 0;
        }
        dest += vectorBytes;
        stepCycle();
    }
    KORIM_VIF_TRACE("remaining %d\n", bytes);
    if (bytes) KORIM_VIF_TRACE("warning, end with size = %d\n", bytes);
    if (bytes >= entry.element) {
        while (st.cl >= wl) {
            dest += vectorBytes;
            stepCycle();
        }
        const u32 n = static_cast<u32>(writer(dest, src, static_cast<int>(bytes / entry.element * entry.multiplier)));
        src += n;
        bytes -= n;
    }
    return bytes;
}

}  // namespace

void vifUnpack(vifTag& tag, const u32* data, int words, int unit) {
    vifRegisterBlock* regs = unit == 0 ? vif0Registers : vif1Registers;
    VectorUnitState& vu = unit == 0 ? VU0 : VU1;
    const u32 memSize = unit == 0 ? vu0MemSize : vu1MemSize;
    tag.addr &= (memSize - 1) & ~(elementBytes - 1);
    const u32 format = tag.cmd & 0xF;
    KORIM_VIF_TRACE("VIF%d UNPACK: Mode=%x, v->size=%d, size=%d, v->addr=%x\n", unit, format, tag.size, words,
                    tag.addr);
    if (tag.size != words) KORIM_VIF_TRACE("*KORIM*: warning v->size != size\n");
    if (words <= 0) return;
    u32 bytes = static_cast<u32>(words) * 4;
    if (tag.addr + bytes > memSize) {
        consolePrintf("*KORIM*: fixme unpack overflow\n");
        consolePrintf("VIF%d UNPACK: Mode=%x, v->size=%d, size=%d, v->addr=%x\n", unit, format, tag.size, words,
                      tag.addr);
    }

    vifUnpackRegs = regs;
    vifUnpackState = unit == 0 ? &vif0 : &vif1;
    vifUnpackMem = vu.Mem;
    vifUnpackMemMask = memSize - 1;
    const u8* src = reinterpret_cast<const u8*>(data);
    vifUnpackInputEnd = src + bytes;

    const vifUnpackEntry& entry = vifUnpackFormat[format];
    const bool usn = vifUnpackState->usn != 0;
    GeneralWriter general = usn ? entry.generalU : entry.generalS;
    if (!general) {
        consolePrintf("UNPACK %x, %x, UNHANDLED %x\n", tag.addr, tag.size, format);
        return;
    }

    const u32 cl = vifCycleCl(regs);
    const u32 wl = vifCycleWl(regs);
    const bool masked = regs->code.value & vifCodeUnpackMask;
    if (format == vifFormatV4_32 && regs->mode.value == 0 && cl == wl && !masked) {
        unpackCopy(tag.addr, src, bytes);
        tag.addr = (tag.addr + bytes) & vifUnpackMemMask;
        return;
    }
    // Without a write cycle nothing would ever be written or consumed.
    if (cl == 0 || wl == 0) return;

    if (cl < wl) {
        unpackFillingWrite(entry, general, tag, src, bytes);
        return;
    }
    u32 dest = tag.addr;
    bytes = unpackSkippingWrite(entry, general, dest, src, bytes);
    if (bytes) KORIM_VIF_TRACE("*KORIM*: warning size(%d) > 0 after unpack\n", bytes);
    // The next piece of this UNPACK goes on where this one stopped writing.
    tag.addr = dest & vifUnpackMemMask;
}
