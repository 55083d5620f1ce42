// The symbol table: names of EE code addresses, filled by the ELF loader and
// "System.map", read by the disassemblers and the function-call trace.
#pragma once

#include "types.h"

constexpr int disasmSymbolNameLength = 32;

struct disasmSymbol {
    u32 address;  // as the loader gave it: no masking or segment folding
    char name[disasmSymbolNameLength + 1];
};

// Records in the order they were added; null while empty. Never reordered or changed.
extern disasmSymbol* disasmSymbolTable;
extern int disasmSymbolCount;

// Appends one record (the name cut to 32 characters); duplicates stay. When
// the table cannot grow, the symbol is dropped and the table stays as it was.
void disasmAddSymbol(u32 address, const char* name);
// Releases the table; it is empty afterwards.
void disasmClearSymbols();
// The name of the first record at exactly address, or null. Valid until the
// table is cleared or grows.
const char* disasmFindSymbol(u32 address);
// The name of the record with the greatest address strictly below address
// (the first added of equal ones; never one at 0), or null. Same validity.
const char* disasmFindSymbolBelow(u32 address);
