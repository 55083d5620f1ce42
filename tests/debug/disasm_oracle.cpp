/*
 * Produces reference answers for the disassembler tests by running the GNU MIPS tools as external
 * commands. One path turns source lines into words through assembler, linker and objcopy, the
 * other turns words into mnemonics through objdump. Both work in a TempDir at oracleBase and keep
 * the order of their input, so callers pair results by index. A third function lists EE words that
 * sweep the decode tables.
 */
#include "disasm_oracle.h"

#include <cstdio>
#include <sstream>
#include <utility>

#include <gtest/gtest.h>

#include "support/files.h"

std::vector<u32> oracleAssemble(const OracleCpu& cpu, const std::vector<std::string>& lines) {
    TempDir dir;
    // Result i must belong to line i, so noreorder keeps the assembler from moving instructions or
    // filling delay slots. Each source line has to stand for exactly one word.
    std::string source = "\t.set noreorder\n\t.set noat\n\t.set nomacro\n\t.text\n\t.globl _start\n_start:\n";
    for (const std::string& line : lines) source += "\t" + line + "\n";
    // A label for branch and jump targets at a known place.
    source += "\t.org 0x100\nfar:\n\tnop\n";
    writeFileText(dir.file("code.s"), source);
    char base[16];
    std::snprintf(base, sizeof base, "0x%08x", oracleBase);
    const std::string abi = std::string(cpu.march) == "r5900" ? " -mabi=eabi" : "";
    std::string output;
    // The link step gives labels their final addresses, which absolute jumps need: j far becomes a
    // jump to oracleBase + 0x100. objcopy then leaves the bare bytes of .text.
    const std::string command = "mipsel-linux-gnu-as -march=" + std::string(cpu.march) + abi + " " +
                                dir.file("code.s") + " -o " + dir.file("code.o") + " && mipsel-linux-gnu-ld -Ttext=" +
                                base + " -e _start " + dir.file("code.o") + " -o " + dir.file("code.elf") +
                                " && mipsel-linux-gnu-objcopy -O binary -j .text " + dir.file("code.elf") + " " +
                                dir.file("code.bin");
    // The steps are joined by &&, so a failure in one of them ends here with an empty list.
    if (runCommand(command, &output) != 0) {
        ADD_FAILURE() << "the assembler refused:\n" << output;
        return {};
    }
    const std::vector<u8> bytes = readFileBytes(dir.file("code.bin"));
    std::vector<u32> words;
    // Assembles little-endian words: 01 00 42 24 gives 0x24420001. The cast keeps the top byte
    // from being shifted into the sign bit of an int.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
        words.push_back(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | static_cast<u32>(bytes[i + 3]) << 24);
    // One word more than the lines, for the nop at far. The resize then drops it and the padding
    // before it.
    EXPECT_GE(words.size(), lines.size() + 1);
    words.resize(lines.size());
    return words;
}

std::vector<std::string> oracleMnemonics(const OracleCpu& cpu, const std::vector<u32>& words) {
    TempDir dir;
    std::vector<u8> bytes;
    for (u32 word : words)
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<u8>(word >> shift));
    writeFileBytes(dir.file("code.bin"), bytes);
    char base[16];
    std::snprintf(base, sizeof base, "0x%08x", oracleBase);
    std::string output;
    const std::string command = "mipsel-linux-gnu-objdump -D -M no-aliases -b binary -EL -m " + std::string(cpu.machine) +
                                " --adjust-vma=" + base + " " + dir.file("code.bin");
    // Sized before the command runs, so callers can index it even after a failure. An empty string
    // means that objdump gave no usable name.
    std::vector<std::string> mnemonics(words.size());
    if (runCommand(command, &output) != 0) {
        ADD_FAILURE() << "objdump refused:\n" << output;
        return mnemonics;
    }
    // Lines read "  100004:\t24420001 \taddiu\tv0,v0,1".
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned address = 0;
        // The heading "Disassembly of section" passes this check, because D reads as a hex number.
        // The search for tabs below rejects it.
        if (std::sscanf(line.c_str(), " %x:", &address) != 1) continue;
        const std::size_t firstTab = line.find('\t');
        if (firstTab == std::string::npos) continue;
        const std::size_t secondTab = line.find('\t', firstTab + 1);
        if (secondTab == std::string::npos) continue;
        std::string mnemonic = line.substr(secondTab + 1);
        mnemonic = mnemonic.substr(0, mnemonic.find_first_of("\t "));
        if (address < oracleBase || (address - oracleBase) % 4 != 0) continue;
        // The index comes from the address and not from counting lines, as objdump may fold runs
        // of zero words into "...". Address 0x100004 gives index 1.
        const std::size_t index = (address - oracleBase) / 4;
        // Aliases objdump keeps even without its alias names.
        for (const auto& [alias, name] : {std::pair<const char*, const char*>{"neg", "sub"}, {"negu", "subu"},
                                          {"dneg", "dsub"}, {"dnegu", "dsubu"}, {"dli", "ori"}})
            if (mnemonic == alias) mnemonic = name;
        // Raw data and the generic names c0, c1 and c2 mean that objdump did not recognise the
        // operation, so the entry stays empty.
        if (index < mnemonics.size() && !mnemonic.empty() && mnemonic != ".word" &&
            mnemonic.substr(0, 2) != "0x" && mnemonic != "c0" && mnemonic != "c1" && mnemonic != "c2")
            mnemonics[index] = mnemonic;
    }
    return mnemonics;
}

std::vector<u32> oracleEeSlotWords() {
    std::vector<u32> words;
    auto add = [&](u32 word) { words.push_back(word); };
    const u32 fields = 3 << 16 | 4 << 11 | 5 << 6;
    // objdump reads a word only when its unused fields are zero: the root and
    // SPECIAL slots come with several choices of fields.
    const u32 rs = 2 << 21, rt = 3 << 16, rd = 4 << 11, sa = 5 << 6;
    for (u32 choice : {rs | rt | rd | sa, rs | rt | rd, rt | rd | sa, rs, rd, rs | rt, rs | rd}) {
        for (u32 op = 1; op < 64; ++op) add(op << 26 | choice);
        for (u32 funct = 0; funct < 64; ++funct) add(choice | funct);  // SPECIAL
    }
    for (u32 rt = 0; rt < 32; ++rt) add(1u << 26 | 2 << 21 | rt << 16);                    // REGIMM
    for (u32 funct = 0; funct < 64; ++funct) add(28u << 26 | 2 << 21 | fields | funct);  // MMI
    // These four MMI functs lead to tables of their own, indexed by bits 6-10.
    for (u32 funct : {8u, 9u, 40u, 41u})
        for (u32 sa = 0; sa < 32; ++sa) add(28u << 26 | 2 << 21 | 3 << 16 | 4 << 11 | sa << 6 | funct);
    for (u32 rs : {0u, 4u}) add(16u << 26 | rs << 21 | 2 << 16 | 12 << 11);
    for (u32 rt = 0; rt < 4; ++rt) add(16u << 26 | 8 << 21 | rt << 16 | 0x10);
    for (u32 funct = 0; funct < 64; ++funct) add(16u << 26 | 16 << 21 | funct);  // C0
    for (u32 rs : {0u, 2u, 4u, 6u}) add(17u << 26 | rs << 21 | 2 << 16 | 3 << 11);
    for (u32 rt = 0; rt < 4; ++rt) add(17u << 26 | 8 << 21 | rt << 16 | 0x10);
    for (u32 funct = 0; funct < 64; ++funct) add(17u << 26 | 16 << 21 | fields | funct);  // S
    add(17u << 26 | 20 << 21 | 3 << 16 | 4 << 11 | 5 << 6 | 32);                          // W
    for (u32 rs : {1u, 2u, 5u, 6u}) add(18u << 26 | rs << 21 | 2 << 16 | 3 << 11);
    for (u32 rt = 0; rt < 4; ++rt) add(18u << 26 | 8 << 21 | rt << 16 | 0x10);
    // Stops before 60, because functs 60 to 63 lead to the special2 table.
    for (u32 funct = 0; funct < 60; ++funct) add(18u << 26 | 0x1F << 21 | fields | funct);  // special1
    // Splits the slot number over two fields: 46 becomes 11 in bits 6-10 and 2 in the lowest bits,
    // so the funct is 0x3E.
    for (u32 index = 0; index < 128; ++index)                                               // special2
        add(18u << 26 | 0x1F << 21 | 3 << 16 | 4 << 11 | (index >> 2) << 6 | 0x3C | (index & 3));

    return words;
}
