// ExecuteBios under the interpreter: a synthetic BIOS image loaded the
// machine's own way runs until it hands over at 0x00200008.
#include <gtest/gtest.h>

#include "ee/backend.h"
#include "ee/core.h"
#include "ee/registers.h"
#include "services/config.h"
#include "interpreter_probe.h"
#include "support/ee_guest.h"
#include "support/sinks.h"

TEST(EeInterpreterBios, ExecuteBiosRunsTheBiosToTheHandOver) {
    RecordingConsole console;
    Config.Ps2Out = 1;
    EeGuest guest;
    ASSERT_TRUE(guest.ready());
    ASSERT_TRUE(guest.loadRom("ee/interp_bios_boot.bin"));
    interpreterProbe().clear();

    ExecuteBios();

    EXPECT_EQ(eeRegisters.pc, eeBiosDoneAddress1);
    EXPECT_EQ(guest.read32(0x80001000), 3u);  // the loop ran three times
    // li, li, then three passes of beq, nop, addiu, b, addiu, the last beq and
    // its slot, then lui, sw, lui, ori, jr and its slot.
    EXPECT_EQ(eeRegisters.cycle, 2u + 3 * 5 + 2 + 6);
    // Updates: three not-taken BEQs, three taken Bs, the taken BEQ and the JR.
    EXPECT_EQ(interpreterProbe().branchUpdates.size(), 3u + 3 + 1 + 1);
    EXPECT_NE(console.output.find("* KORIM *: ExecuteBios Complete\n"), std::string::npos);
    Config.Ps2Out = 0;
}
