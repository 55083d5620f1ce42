// A small encoder for VU micro instructions: test programs are written as
// (lower, upper) word pairs.
#pragma once

#include <bit>
#include <cstring>
#include <vector>

#include "types.h"

namespace vuenc {

// Destination mask bits, which fields places at bits 21-24; they combine with |, so X | W is 9.
constexpr u32 X = 8, Y = 4, Z = 2, W = 1, XYZW = 0xF;

// Nothing is masked here, so a register number above 31 would spill into the neighbouring field.
// As an example, fields(0xF, 3, 2, 1) gives 0x01E31040.
constexpr u32 fields(u32 dest, u32 ft, u32 fs, u32 fd) {
    return (dest << 21) | (ft << 16) | (fs << 11) | (fd << 6);
}

// Upper words.
constexpr u32 upper(u32 op, u32 dest, u32 fd, u32 fs, u32 ft) { return fields(dest, ft, fs, fd) | op; }
// Upper sub-table instruction: column 0x3C-0x3F, row bits 6-10.
constexpr u32 upperSub(u32 column, u32 row, u32 dest, u32 fs, u32 ft) {
    // The row takes the place of fd, which is why fields gets 0 there.
    return fields(dest, ft, fs, 0) | (row << 6) | column;
}
constexpr u32 ADD(u32 dest, u32 fd, u32 fs, u32 ft) { return upper(0x28, dest, fd, fs, ft); }
constexpr u32 ADDx(u32 dest, u32 fd, u32 fs, u32 ft) { return upper(0x00, dest, fd, fs, ft); }
constexpr u32 ADDi(u32 dest, u32 fd, u32 fs) { return upper(0x22, dest, fd, fs, 0); }
constexpr u32 MUL(u32 dest, u32 fd, u32 fs, u32 ft) { return upper(0x2A, dest, fd, fs, ft); }
constexpr u32 CLIP(u32 fs, u32 ft) { return upperSub(0x3F, 7, XYZW, fs, ft); }
constexpr u32 NOP = upperSub(0x3F, 11, 0, 0, 0);

// Control bits of the upper word.
constexpr u32 I = 1u << 31, E = 1u << 30, M = 1u << 29, D = 1u << 28, T = 1u << 27;

// Lower words.
constexpr u32 lower(u32 op7, u32 rest) { return (op7 << 25) | rest; }
// Keeps the low 11 bits of the two's complement value, so -1 becomes 0x7FF and the sign cannot
// reach the register fields.
constexpr u32 imm11(s32 v) { return static_cast<u32>(v) & 0x7FF; }
constexpr u32 lowerSub(u32 column, u32 row, u32 dest, u32 ft, u32 fs) {
    return lower(0x40, fields(dest, ft, fs, 0) | (row << 6) | column);
}
// The last argument lands in the ft position and id in the fd position; dest stays 0.
constexpr u32 lower2(u32 op, u32 id, u32 is, u32 it) { return lower(0x40, fields(0, it, is, id) | op); }
constexpr u32 MOVE(u32 dest, u32 ft, u32 fs) { return lowerSub(0x3C, 12, dest, ft, fs); }
constexpr u32 LNOP = MOVE(0, 0, 0);  // MOVE to VF00 changes nothing
constexpr u32 LQ(u32 dest, u32 ft, u32 is, s32 offset) { return lower(0x00, fields(dest, ft, is, 0) | imm11(offset)); }
// Compared with LQ the roles swap: the stored register sits in the fs field and the base register
// in the ft field.
constexpr u32 SQ(u32 dest, u32 fs, u32 it, s32 offset) { return lower(0x01, fields(dest, it, fs, 0) | imm11(offset)); }
constexpr u32 LQI(u32 dest, u32 ft, u32 is) { return lowerSub(0x3C, 13, dest, ft, is); }
constexpr u32 IADDI(u32 it, u32 is, s32 imm5) { return lower2(0x32, static_cast<u32>(imm5) & 0x1F, is, it); }
constexpr u32 IADDIU(u32 it, u32 is, u32 imm15) {
    // The 15-bit immediate is split: bits 11-14 go where dest normally sits and the rest stays at
    // the bottom. For 0x1234 that is 2 in the dest field and 0x234 below.
    return lower(0x08, fields((imm15 >> 11) & 0xF, it, is, 0) | (imm15 & 0x7FF));
}
constexpr u32 ISUB(u32 id, u32 is, u32 it) { return lower2(0x31, id, is, it); }
constexpr u32 B(s32 offset) { return lower(0x20, imm11(offset)); }
constexpr u32 BAL(u32 it, s32 offset) { return lower(0x21, fields(0, it, 0, 0) | imm11(offset)); }
constexpr u32 JR(u32 is) { return lower(0x24, fields(0, 0, is, 0)); }
constexpr u32 IBNE(u32 it, u32 is, s32 offset) { return lower(0x29, fields(0, it, is, 0) | imm11(offset)); }
constexpr u32 FCSET(u32 imm24) { return lower(0x11, imm24 & 0xFFFFFF); }
constexpr u32 FCAND(u32 imm24) { return lower(0x12, imm24 & 0xFFFFFF); }
constexpr u32 DIV(u32 fs, u32 fsf, u32 ft, u32 ftf) {
    // The dest field carries two component selectors of 2 bits, ftf above fsf. With fsf 3 and ftf
    // 1 it holds 7.
    return lowerSub(0x3C, 14, (ftf << 2) | fsf, ft, fs);
}
// RSQRT: the DIV encoding one column further.
constexpr u32 lowerDiv(u32 fs, u32 fsf, u32 ft, u32 ftf) {
    return lowerSub(0x3E, 14, (ftf << 2) | fsf, ft, fs);
}
constexpr u32 WAITQ = lowerSub(0x3F, 14, 0, 0, 0);

// The lower word comes first because tests copy arrays of pairs straight into micro memory.
struct Pair {
    u32 lower;
    u32 upper;
};

// Reinterprets the bits without converting the value: 1.0f gives 0x3F800000.
inline u32 f2u(float f) { return std::bit_cast<u32>(f); }
inline float u2f(u32 u) { return std::bit_cast<float>(u); }

}  // namespace vuenc
