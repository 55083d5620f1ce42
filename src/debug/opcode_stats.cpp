#include "debug/opcode_stats.h"

#include <cstdio>
#include <string>

#include "services/log.h"

namespace {

// The EE's instruction groups, in the file's order. Nothing counts executed
// instructions, so each section is its header alone.
constexpr const char* opcodeStatsSections[] = {"--R5900ops--", "--MMI  ops--", "--COP0 ops--", "--COP1 ops--",
                                               "--COP2 ops--"};
constexpr const char* opcodeStatsRule = "------------";

}  // namespace

void dumpOpcodeStats() {
    // Text-file line ends: CR LF.
    std::string text;
    for (const char* section : opcodeStatsSections) {
        for (const char* line : {opcodeStatsRule, section, opcodeStatsRule}) {
            text += line;
            text += "\r\n";
        }
    }
    std::FILE* file = std::fopen(opcodeStatsFile, "wb");
    bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file && std::fclose(file) != 0) written = false;
    if (!written) showMessage("Couldn't write %s", opcodeStatsFile);
}
