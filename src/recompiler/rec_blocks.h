// What the EE and IOP recompilers' block tables share: a table of 64 KB
// guest pages, each null or a stretch of one block pointer per 4-byte word,
// the lookup of a word's slot, the clear and the run of one block.
#pragma once

#include "recompiler/ee_rec.h"
#include "types.h"

// Host address of the translated block that starts at a guest word; null
// when no block starts there.
using RecBlockPointer = u8*;

constexpr u32 recPageWords = 0x4000;

// The slot of the word holding address, or null when its page (or the
// whole table) has no stretch.
inline RecBlockPointer* recBlockSlot(RecBlockPointer* const* table, u32 address) {
    if (!table) return nullptr;
    RecBlockPointer* stretch = table[address >> 16];
    return stretch ? stretch + ((address & 0xFFFF) >> 2) : nullptr;
}

// Forgets the blocks that start at the count words from the one holding
// address on. Each page is looked up on its own; pages without a stretch are
// skipped, and nothing past a page's stretch is written.
void recClearBlocks(RecBlockPointer* const* table, u32 address, u32 words);

// Runs the block of a word through its slot (null: the fatal-error path,
// false returned), compiling it first when the slot is empty (compile false:
// it took the fatal-error path). A slot stands for a whole word: code
// entered in the middle of one is left to interpretBlock rather than run as
// the block of that word. In line: it is the whole cost of finding a block.
template <bool (*compile)(), void (*interpretBlock)()>
inline bool recRunBlock(RecBlockPointer* slot, u32 pc) {
    if (!slot) {
        eeRecFatalError();
        return false;
    }
    if (pc & 3) {
        interpretBlock();
        return true;
    }
    if (!*slot && !compile()) return false;
    reinterpret_cast<void (*)()>(*slot)();
    return true;
}
