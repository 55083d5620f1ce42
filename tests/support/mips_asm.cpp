/*
 * Turns MIPS assembly text into instruction words by running the cross assembler and objcopy in a
 * temporary folder and reading back the bare .text bytes.
 */
#include "support/mips_asm.h"

#include <gtest/gtest.h>

#include "support/files.h"

std::vector<u32> assembleMips(const std::string& source, const std::string& march) {
    TempDir dir;
    // noreorder leaves delay slots as the source has them, and noat makes the assembler warn when
    // a macro needs $at.
    writeFileText(dir.file("code.s"), "    .set noreorder\n    .set noat\n    .text\n" + source + "\n");
    const std::string command = "mipsel-linux-gnu-as -march=" + march + " -EL -o " + dir.file("code.o") + " " +
                                dir.file("code.s") + " && mipsel-linux-gnu-objcopy -O binary -j .text " +
                                dir.file("code.o") + " " + dir.file("code.bin");
    std::string output;
    if (runCommand(command, &output) != 0) {
        ADD_FAILURE() << "the assembler failed:\n" << output;
        return {};
    }
    const std::vector<u8> bytes = readFileBytes(dir.file("code.bin"));
    // The low byte comes first: 08 00 E0 03 becomes 0x03E00008. The top byte is widened to u32 so
    // that its shift cannot reach a sign bit.
    std::vector<u32> words(bytes.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 | u32{bytes[4 * i + 3]} << 24;
    return words;
}
