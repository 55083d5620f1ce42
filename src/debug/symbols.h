// Temporary: the symbol table's interface (the table itself lands with the core).
#pragma once

#include "types.h"

void disasmAddSymbol(u32 address, const char* name);
