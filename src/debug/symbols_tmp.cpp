/*
 * Defines a disasmAddSymbol that ignores its arguments and records nothing.
 */
#include "debug/symbols.h"
void disasmAddSymbol(u32, const char*) {}
