// The GNU MIPS tools as oracles for the disassembler tests: instruction words
// come from the assembler, and objdump's reading of a word gives a mnemonic to
// compare ours with.
#pragma once

#include <string>
#include <vector>

#include "types.h"

// Where assembled code is placed: every word lies at oracleBase + 4 * index.
constexpr u32 oracleBase = 0x00100000;

constexpr u32 oracleFar = oracleBase + 0x100;

struct OracleCpu {
    const char* march;    // for the assembler
    const char* machine;  // for objdump
};
constexpr OracleCpu oracleEe{"r5900", "mips:5900"};
constexpr OracleCpu oracleIop{"r3000", "mips:3000"};

// Assembles one instruction per line (no macros: each line must give exactly
// one word), linked at oracleBase; the label far names oracleFar. Fails the test and returns nothing when the
// tools refuse.
std::vector<u32> oracleAssemble(const OracleCpu& cpu, const std::vector<std::string>& lines);

// objdump's mnemonic for each word, as if they lay at oracleBase one after
// another; "" where objdump shows no instruction.
std::vector<std::string> oracleMnemonics(const OracleCpu& cpu, const std::vector<u32>& words);

// One word for every slot of every EE decode table (root, SPECIAL, REGIMM,
// MMI and MMI0-3, COP0 with BC0 and C0, COP1 with BC1, S and W, COP2 with BC2
// and the two VU0 macro tables), register fields set to distinct numbers.
std::vector<u32> oracleEeSlotWords();
