/*
 * Keeps the symbols in one heap array and answers lookups by scanning it from the start, so the
 * cost of a lookup grows with the table. Pointer, count and capacity describe the same block and
 * have to change together.
 */
#include "debug/symbols.h"

#include <climits>
#include <cstdlib>
#include <cstring>

disasmSymbol* disasmSymbolTable = nullptr;
int disasmSymbolCount = 0;

namespace {
// Room in disasmSymbolTable; grown by doubling so that a long "System.map"
// is not copied once per line.
int disasmSymbolCapacity = 0;

bool growSymbolTable() {
    if (disasmSymbolCount < disasmSymbolCapacity) return true;
    // Tested before doubling, so that capacity * 2 cannot overflow an int.
    if (disasmSymbolCapacity > INT_MAX / 2) return false;
    int capacity = disasmSymbolCapacity ? disasmSymbolCapacity * 2 : 64;
    void* grown = std::realloc(disasmSymbolTable, static_cast<std::size_t>(capacity) * sizeof(disasmSymbol));
    // A failed realloc leaves the old block valid, so the pointer is replaced only after this
    // test.
    if (!grown) return false;
    disasmSymbolTable = static_cast<disasmSymbol*>(grown);
    disasmSymbolCapacity = capacity;
    return true;
}
}  // namespace

void disasmAddSymbol(u32 address, const char* name) {
    if (!growSymbolTable()) return;
    disasmSymbol& symbol = disasmSymbolTable[disasmSymbolCount];
    symbol.address = address;
    // At most 32, so the terminator still fits in the 33-byte field; a null name is stored as an
    // empty one.
    std::size_t length = name ? strnlen(name, disasmSymbolNameLength) : 0;
    if (length) std::memcpy(symbol.name, name, length);
    symbol.name[length] = '\0';
    ++disasmSymbolCount;
}

void disasmClearSymbols() {
    std::free(disasmSymbolTable);
    disasmSymbolTable = nullptr;
    disasmSymbolCount = 0;
    // A capacity left over would make the next add write through the null table.
    disasmSymbolCapacity = 0;
}

const char* disasmFindSymbol(u32 address) {
    for (int i = 0; i < disasmSymbolCount; ++i)
        if (disasmSymbolTable[i].address == address) return disasmSymbolTable[i].name;
    return nullptr;
}

const char* disasmFindSymbolBelow(u32 address) {
    const char* best = nullptr;
    u32 bestAddress = 0;
    for (int i = 0; i < disasmSymbolCount; ++i) {
        const disasmSymbol& symbol = disasmSymbolTable[i];
        // With records at 0x100 and 0x200, a query for 0x200 finds the one at 0x100.
        if (symbol.address < address && symbol.address > bestAddress) {
            best = symbol.name;
            bestAddress = symbol.address;
        }
    }
    return best;
}
