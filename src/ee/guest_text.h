// Reading texts and words out of guest memory for traces and diagnostics.
// Every byte goes through the current read table, so a text that crosses a
// page boundary is followed page by page and one that runs into unbacked
// memory, or has no terminator, stops there.
#pragma once

#include <cstddef>

#include "types.h"

// Copies the zero-terminated text at address into out (at most capacity - 1
// characters, always terminated). False when the first byte is not backed.
bool eeMemReadText(u32 address, char* out, std::size_t capacity);
// Reads count 32-bit little-endian words; false when any byte is not backed.
bool eeMemReadWords(u32 address, u32* out, u32 count);
// Writes one 32-bit word into backed memory; false when it is not backed.
bool eeMemPokeWord(u32 address, u32 value);
