// What the disassembler families share: instruction fields, branch and jump
// targets, and the builder of their constant decode tables.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <utility>

#include "types.h"

constexpr u32 disasmOp(u32 word) { return word >> 26; }
constexpr u32 disasmRs(u32 word) { return (word >> 21) & 0x1F; }
constexpr u32 disasmRt(u32 word) { return (word >> 16) & 0x1F; }
constexpr u32 disasmRd(u32 word) { return (word >> 11) & 0x1F; }
constexpr u32 disasmSa(u32 word) { return (word >> 6) & 0x1F; }
constexpr u32 disasmFunct(u32 word) { return word & 0x3F; }
constexpr u32 disasmImm16(u32 word) { return word & 0xFFFF; }
constexpr u32 disasmTarget26(u32 word) { return word & 0x03FFFFFF; }

// The top four bits come from the jump's own address, not its delay slot's.
constexpr u32 disasmJumpTarget(u32 word, u32 address) {
    return (address & 0xF0000000) | (disasmTarget26(word) << 2);
}
constexpr u32 disasmBranchTarget(u32 word, u32 address) {
    return address + 4 + (static_cast<u32>(static_cast<s32>(static_cast<s16>(disasmImm16(word)))) << 2);
}

// A decode table: every slot holds `empty` except the listed ones.
template <std::size_t N, typename Handler>
constexpr std::array<Handler, N> disasmBuildTable(Handler empty,
                                                  std::initializer_list<std::pair<int, Handler>> slots) {
    std::array<Handler, N> table{};
    table.fill(empty);
    for (const auto& [index, handler] : slots) table.at(index) = handler;
    return table;
}
