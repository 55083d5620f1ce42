// Checks emitted x86 code against the GNU assembler (and, where the assembler
// would pick a different but equivalent encoding, against the disassembler).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "types.h"

enum class X86Oracle {
    assembler,     // text is Intel-syntax source; `as --32` must produce the same bytes
    disassembler,  // text is what `objdump -M intel` prints for the bytes emitted, instructions joined by "; "
};

struct X86EmitCase {
    std::string text;            // one or more statements separated by ';'
    std::function<void()> emit;  // writes at x86EmitCursor
    X86Oracle oracle = X86Oracle::assembler;
};

// Emits each case into its own 256-byte slot of one buffer and checks it with
// its oracle, which sees the same addresses (so relative calls compare too).
// Reports every mismatch as a test failure naming the case's text.
void expectX86Encodings(const std::vector<X86EmitCase>& cases);

// The bytes `as --32` makes of Intel-syntax source placed at address; fails the
// test and returns nothing when the tools fail.
std::vector<u8> assembleX86(const std::string& source, u32 address = 0);
