// The debugger's opcode statistics: "cpuops.txt", one section per EE instruction group.
#pragma once

// The file the statistics go to, in the working directory.
constexpr const char* opcodeStatsFile = "cpuops.txt";

// Writes the statistics file anew; a file that cannot be written is reported in a message box.
void dumpOpcodeStats();
