/*
 * Pins down the line buffer the traces share: a start call rewrites it, append calls extend it up
 * to its fixed size, and the disassemblers called here return that same buffer.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "debug/disasm.h"
#include "debug/disasm_trace.h"

TEST(DisasmTraceFrame, PiecesAppendAfterThePrefixAndMnemonic) {
    disasmTraceStart(0x12345678, 0x9ABCDEF0, "ADD");
    disasmTraceAppend(" %s,", "piece");
    // The word is passed first and the pc second, yet the pc is printed first; ADD is padded to 7
    // characters.
    EXPECT_STREQ(disasmTraceBuffer, "9abcdef0 12345678: ADD    , piece,");
    // A longer mnemonic is not cut.
    disasmTraceStart(0, 0, "VCALLMSR");
    EXPECT_STREQ(disasmTraceBuffer, "00000000 00000000: VCALLMSR,");
}

TEST(DisasmTraceFrame, OverlongPiecesStopAtTheBufferEnd) {
    const std::string big(3000, 'x');
    disasmTraceStart(0, 0, "X");
    disasmTraceAppend("%s", big.c_str());
    disasmTraceAppend("%s", big.c_str());
    // One byte stays reserved for the terminator, so a full line is one shorter than the buffer.
    EXPECT_EQ(std::strlen(disasmTraceBuffer), static_cast<std::size_t>(disasmTraceBufferSize - 1));
    // The next line starts afresh.
    disasmTraceStart(0, 0, "Y");
    EXPECT_STREQ(disasmTraceBuffer, "00000000 00000000: Y      ,");
}

TEST(DisasmTraceFrame, EveryTraceFamilySharesOneLine) {
    const char* ee = disasmR5900Trace(0, 0);
    const char* iop = disasmR3000Trace(0, 0);
    const char* vu = disasmVU1Lower(0, 0);
    EXPECT_EQ(ee, disasmTraceBuffer);
    EXPECT_EQ(iop, disasmTraceBuffer);
    EXPECT_EQ(vu, disasmTraceBuffer);
    EXPECT_STREQ(disasmR5900Trace_Unknown(0x4C000000, 0x00100000), "00100000 4c000000: *** Bad OP ***,");
}
