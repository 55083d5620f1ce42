/*
 * Zeroes block-table slots by splitting a word range at page boundaries.
 */
#include "recompiler/rec_blocks.h"

#include <cstring>

void recClearBlocks(RecBlockPointer* const* table, u32 address, u32 words) {
    if (!table) return;
    address &= ~3u;
    while (words) {
        const u32 first = (address & 0xFFFF) >> 2;
        // With address 0x1FFF8 and 5 words, first is 0x3FFE, so this pass takes 2 and the next
        // takes 3 from 0x20000.
        const u32 chunk = words < recPageWords - first ? words : recPageWords - first;
        if (RecBlockPointer* stretch = table[address >> 16]) std::memset(stretch + first, 0, chunk * sizeof *stretch);
        address += chunk * 4;
        words -= chunk;
    }
}
