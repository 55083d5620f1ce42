// Fixed-width types used throughout Korim. Guest memory is little-endian, like the host.
#pragma once

#include <cstddef>
#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using s8 = std::int8_t;
using s16 = std::int16_t;
using s32 = std::int32_t;
using s64 = std::int64_t;

// A 128-bit register or quadword. i386 has no 128-bit integer type, so this is
// a plain union of lane views; alignment stays at 4 so that records whose
// layout is a file format (the register files) are never padded by it.
union u128 {
    u64 UD[2];
    s64 SD[2];
    u32 UL[4];
    s32 SL[4];
    u16 US[8];
    s16 SS[8];
    u8 UC[16];
    s8 SC[16];
} __attribute__((aligned(4)));
static_assert(sizeof(u128) == 16 && alignof(u128) == 4);

#define KORIM_STDCALL __attribute__((stdcall))
#define KORIM_CDECL __attribute__((cdecl))
