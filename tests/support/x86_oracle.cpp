/*
 * Compares machine code written by the emitter with what the GNU binutils make of the same
 * instructions. All cases are emitted first, each into its own slot, and the assembler source is
 * collected along the way with the same slot layout. That source is then assembled and linked at
 * the buffer's real address, and the emitted buffer is disassembled at that address too. Finally
 * each case is judged by its oracle, either byte for byte or by instruction text. A tool that
 * fails is reported as a test failure and yields an empty result.
 */
#include "support/x86_oracle.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "recompiler/emitter/x86_emit.h"
#include "support/files.h"

namespace {

// Must stay a power of two, because the rounding of the buffer address uses slotSize - 1 as a
// mask.
constexpr u32 slotSize = 256;

std::string hex(const u8* bytes, std::size_t count) {
    std::string text;
    // Room for a separating space, two hex digits and the terminator.
    char piece[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(piece, sizeof piece, "%s%02x", i ? " " : "", bytes[i]);
        text += piece;
    }
    return text.empty() ? "(nothing)" : text;
}

std::string hexAddress(u32 address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", address);
    return text;
}

// Symbol values of a linked program, by name.
std::map<std::string, u32> readSymbols(const std::string& program) {
    std::string output;
    std::map<std::string, u32> symbols;
    if (runCommand("nm " + program, &output) != 0) {
        ADD_FAILURE() << "nm failed:\n" << output;
        return symbols;
    }
    std::istringstream lines(output);
    // nm prints a defined symbol as a hexadecimal value, a type letter and a name, so the loop
    // takes three fields at a time.
    std::string value, kind, name;
    while (lines >> value >> kind >> name) symbols[name] = static_cast<u32>(std::stoul(value, nullptr, 16));
    return symbols;
}

// Assembles and links source with its text section at address; the linked
// program's path, or empty on failure.
std::string buildProgram(const TempDir& dir, const std::string& source, u32 address) {
    const std::string sourceFile = dir.file("code.s");
    const std::string object = dir.file("code.o");
    const std::string program = dir.file("code.elf");
    // _start gives the linker its entry point, and noprefix lets registers be written without a
    // percent sign.
    writeFileText(sourceFile, ".intel_syntax noprefix\n.text\n.globl _start\n_start:\n" + source);
    std::string output;
    if (runCommand("as --32 -o " + object + " " + sourceFile, &output) != 0) {
        ADD_FAILURE() << "as --32 failed:\n" << output;
        return "";
    }
    // Linking at the final address resolves relative calls to absolute targets, which gives them
    // the displacements the emitter should have produced.
    if (runCommand("ld -m elf_i386 -Ttext=" + hexAddress(address) + " -o " + program + " " + object, &output) != 0) {
        ADD_FAILURE() << "ld failed:\n" << output;
        return "";
    }
    return program;
}

std::vector<u8> textBytes(const TempDir& dir, const std::string& program) {
    const std::string image = dir.file("code.bin");
    std::string output;
    // The raw image begins at the start of .text, so a symbol's offset in it is its value minus
    // the link address.
    if (runCommand("objcopy -O binary -j .text " + program + " " + image, &output) != 0) {
        ADD_FAILURE() << "objcopy failed:\n" << output;
        return {};
    }
    return readFileBytes(image);
}

// objdump's text of the instructions in bytes placed at address, by address.
std::map<u32, std::string> disassemble(const TempDir& dir, const u8* bytes, std::size_t count, u32 address) {
    const std::string image = dir.file("emitted.bin");
    writeFileBytes(image, std::vector<u8>(bytes, bytes + count));
    std::string output;
    std::map<u32, std::string> lines;
    // A raw binary has no code sections, so -D is needed to decode all of it, and the adjusted
    // address makes branch targets print as absolute addresses.
    if (runCommand("objdump -D -b binary -m i386 -M intel --adjust-vma=" + hexAddress(address) + " " + image,
                   &output) != 0) {
        ADD_FAILURE() << "objdump failed:\n" << output;
        return lines;
    }
    // Instruction lines read "  addr:\tbytes\tmnemonic operands".
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(":\t");
        // Headers and blank lines have no colon followed by a tab.
        if (colon == std::string::npos) continue;
        const std::size_t tab = line.find('\t', colon + 2);
        // objdump wraps the bytes of a long instruction onto a further line that has no mnemonic
        // column; its text is already stored under the first address.
        if (tab == std::string::npos) continue;
        std::string text;
        std::istringstream words(line.substr(tab + 1));
        // Collapses objdump's column padding to single spaces, the form normalized gives the
        // expected text.
        for (std::string word; words >> word;) text += (text.empty() ? "" : " ") + word;
        lines[static_cast<u32>(std::stoul(line.substr(0, colon), nullptr, 16))] = text;
    }
    return lines;
}

// Statements separated by "; " with single spaces inside.
std::string normalized(const std::string& text) {
    // Empty statements are dropped, so " mov  eax, 1 ;ret;" becomes "mov eax, 1; ret".
    std::string result;
    std::istringstream statements(text);
    for (std::string statement; std::getline(statements, statement, ';');) {
        std::string words;
        std::istringstream in(statement);
        for (std::string word; in >> word;) words += (words.empty() ? "" : " ") + word;
        if (!words.empty()) result += (result.empty() ? "" : "; ") + words;
    }
    return result;
}

}  // namespace

std::vector<u8> assembleX86(const std::string& source, u32 address) {
    TempDir dir;
    const std::string program = buildProgram(dir, source, address);
    if (program.empty()) return {};
    return textBytes(dir, program);
}

void expectX86Encodings(const std::vector<X86EmitCase>& cases) {
    // Slots start on a slot boundary so that the addresses the assembler sees
    // are exactly those the emitter wrote at.
    std::vector<u8> buffer((cases.size() + 1) * slotSize, 0xCC);
    // Rounds up to a slot boundary: data at 0x1010 gives base 0x1100. The extra slot in the buffer
    // pays for this shift. Addresses are kept in u32, so host pointers must fit in 32 bits.
    const u32 base = static_cast<u32>((reinterpret_cast<std::uintptr_t>(buffer.data()) + slotSize - 1) & ~(slotSize - 1));
    auto slot = [&](std::size_t i) { return reinterpret_cast<u8*>(base + i * slotSize); };

    std::vector<std::size_t> lengths;
    std::string source;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The emitter writes through a global cursor, so it has to be placed before emit runs, and
        // the distance it moved is the length.
        x86SetEmitCursor(slot(i));
        cases[i].emit();
        lengths.push_back(static_cast<std::size_t>(x86EmitCursor - slot(i)));
        if (lengths.back() > slotSize) {
            ADD_FAILURE() << cases[i].text << ": " << lengths.back() << " bytes do not fit a slot";
            // A longer case would run into the next slot and upset the layout shared with the
            // assembler source, so the whole run ends here.
            return;
        }
        // Such a case adds no source, but its slot number stays reserved, because the next .org is
        // computed from the index.
        if (cases[i].oracle != X86Oracle::assembler) continue;
        const std::string label = "case" + std::to_string(i);
        // Case 2 starts at .org 512, matching its slot, and the two labels bracket its bytes so
        // that padding is left out of the comparison.
        source += ".org " + std::to_string(i * slotSize) + "\n" + label + ":\n" + cases[i].text + "\n" + label +
                  "_end:\n";
    }

    TempDir dir;
    // The closing .org extends the section over all slots, even when no case contributed source.
    const std::string program = buildProgram(dir, source + ".org " + std::to_string(cases.size() * slotSize) + "\n", base);
    if (program.empty()) return;
    const std::vector<u8> image = textBytes(dir, program);
    const std::map<std::string, u32> symbols = readSymbols(program);
    // One objdump run covers all slots. The 0xCC filler decodes as one-byte int3 instructions, so
    // decoding falls back into step before the next slot.
    const std::map<u32, std::string> decoded = disassemble(dir, slot(0), cases.size() * slotSize, base);

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const u8* emitted = slot(i);
        const std::string emittedHex = hex(emitted, lengths[i]);
        if (cases[i].oracle == X86Oracle::disassembler) {
            // The instructions decoded from the emitted bytes, which must end
            // where the emitter stopped (the filler after them decodes apart).
            const u32 at = base + static_cast<u32>(i * slotSize);
            // With base 0x1100, case 1 and 3 emitted bytes, the range is 0x1200 up to but not
            // including 0x1203.
            const u32 end = at + static_cast<u32>(lengths[i]);
            std::string text;
            auto line = decoded.lower_bound(at);
            for (; line != decoded.end() && line->first < end; ++line)
                text += (text.empty() ? "" : "; ") + line->second;
            // If an instruction had swallowed filler bytes, no decoded line would begin exactly at
            // end.
            const bool endsThere = line != decoded.end() && line->first == end;
            EXPECT_TRUE(endsThere && text == normalized(cases[i].text))
                << cases[i].text << "\n  emitted:      " << emittedHex << "\n  disassembled: " << text
                << (endsThere ? "" : " (the last instruction runs past the emitted bytes)");
            continue;
        }
        const std::string label = "case" + std::to_string(i);
        auto start = symbols.find(label);
        auto end = symbols.find(label + "_end");
        // These checks come before the image is indexed, since missing or reversed labels would
        // give a range outside it.
        if (start == symbols.end() || end == symbols.end() || end->second < start->second ||
            end->second - base > image.size()) {
            ADD_FAILURE() << cases[i].text << ": no assembled bytes";
            continue;
        }
        const std::string assembledHex = hex(image.data() + (start->second - base), end->second - start->second);
        EXPECT_EQ(emittedHex, assembledHex) << cases[i].text;
    }
}
