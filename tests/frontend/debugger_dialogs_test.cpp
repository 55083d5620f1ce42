// The debugger's windows on the headless toolkit, stepping the real
// interpreter over code placed in EE RAM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debug/debugger.h"
#include "ee/backend.h"
#include "ee/guest_text.h"
#include "ee/interpreter.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "frontend/debugger_dialogs.h"
#include "frontend/dialogs.h"
#include "frontend/run_control.h"
#include "frontend_fixture.h"
#include "iop/iop.h"
#include "platform/ui/ui_headless.h"
#include "support/files.h"
#include "vector/vu.h"

namespace {

// Guest address of the test code and the program counter each fixture test starts from. The
// expected texts spell it out as "00100000", so changing it means changing those strings too.
constexpr u32 codeBase = 0x00100000;
// An all-zero word is the MIPS encoding of a shift of register zero into itself, so it changes no
// register and only advances the program counter.
constexpr u32 nop = 0;

// Boots the emulator for each test and fills the code area with nops, so a test pokes only the
// instructions it cares about and any others it runs have no effect.
class DebuggerDialogs : public FrontEnd {
protected:
    void SetUp() override {
        FrontEnd::SetUp();
        dialogsRegisterTemplates();
        ASSERT_EQ(startEmulation(0), 0);  // as the menu does: reset, boot, plug-ins open
        // 0x400 words cover 0x00100000 to 0x00100FFF, enough for the longest run here, 91
        // instructions. The program counter is set last because starting the emulation resets the
        // registers.
        for (u32 i = 0; i < 0x400; ++i) ASSERT_TRUE(eeMemPokeWord(codeBase + 4 * i, nop));
        eeRegisters.pc = codeBase;
    }
    // Runs the debugger dialog with these user actions; its result.
    static int runDebugger(std::vector<UiAction> actions) {
        // The close click is appended to each script, so a test lists only its own actions and an
        // empty list just opens and closes the window. The script has to be registered before
        // uiDialogBox, which returns only once the dialog has ended.
        actions.push_back(uiActClick(debuggerIdClose));
        uiHeadlessScriptDialog(debuggerResourceDebugger, actions);
        return uiDialogBox(debuggerResourceDebugger, nullptr, DebuggerDlgProc);
    }
};

std::string listLine(UiWindow window, int id, int index) {
    char text[256];
    uiListText(window, id, index, text, sizeof text);
    return text;
}

std::string hex8(u32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Sets slot 0 or 1 through its dialog.
UiAction setBreakpoint(int button, int resource, int edit, const std::string& typed) {
    // Captures by value because the action runs after setBreakpoint has returned. The inner
    // dialog's script is registered before the button is clicked, since the click is what opens
    // that dialog.
    return uiActCall([=](UiWindow dialog) {
        uiHeadlessScriptDialog(resource, {uiActType(edit, typed), uiActClick(uiIdOk)});
        uiTestAct(dialog, uiActClick(button));
    });
}

}  // namespace

TEST_F(DebuggerDialogs, GoWithTheExecutionBreakpointAtThePcRunsOneInstruction) {
    // The counter is not zero after the boot, so the test compares against its starting value.
    const u32 cycle = eeRegisters.cycle;
    std::string first;
    // The breakpoint sits on the instruction Go starts from. Go must still make progress: the nop
    // at 00100000 runs, then execution stops at 00100004 with one cycle counted. Checking the
    // address before the first step would leave the program counter where it was.
    EXPECT_EQ(runDebugger({setBreakpoint(debuggerIdBreakOnExec, debuggerResourceBreakOnExec, debuggerIdBreakAddress,
                                         hex8(codeBase)),
                           uiActCall([](UiWindow) {
                               EXPECT_EQ(breakpointTable[0].type, debuggerBreakExecution);
                               EXPECT_EQ(breakpointTable[0].value, codeBase);
                           }),
                           uiActClick(debuggerIdGo),
                           uiActCall([&](UiWindow dialog) { first = listLine(dialog, debuggerIdList, 0); })}),
              0);
    EXPECT_EQ(eeRegisters.pc, codeBase + 4);
    EXPECT_EQ(eeRegisters.cycle, cycle + 1);
    // The first nine characters are the eight address digits and the colon, so this shows that the
    // list moved to the new program counter after Go.
    EXPECT_EQ(first.substr(0, 9), "00100004:");
}

TEST_F(DebuggerDialogs, GoToACountBreakpointStopsOneInstructionAfterTheWindowOpens) {
    // Each nop counts one cycle. From 900, the run ends at 991, which is 91 instructions and nine
    // cycles short of the 1000 asked for: the count breakpoint stops when the counter comes near
    // its target, not on the exact value.
    eeRegisters.cycle = 900;
    EXPECT_EQ(runDebugger({setBreakpoint(debuggerIdBreakOnCount, debuggerResourceBreakOnCount, debuggerIdBreakCount,
                                         "3E8"),  // 1000, typed in hexadecimal
                           uiActClick(debuggerIdGo)}),
              0);
    EXPECT_EQ(eeRegisters.cycle, 991u);
    EXPECT_EQ(eeRegisters.pc, codeBase + 4 * 91);
}

TEST_F(DebuggerDialogs, StepAndSkip) {
    ASSERT_TRUE(eeMemPokeWord(codeBase, 0x24420008));      // addiu v0, v0, 8
    // The offset field 0x10 means 0x40 bytes past the delay slot, so a taken branch would lead to
    // codeBase + 0x48. Ending at codeBase + 8 proves that Skip passed over the word without
    // running it.
    ASSERT_TRUE(eeMemPokeWord(codeBase + 4, 0x10000010));  // b +0x44: skipped, never taken
    eeRegisters.GPR[2].UD[0] = 1;
    u32 cycleAfterStep = 0;
    std::string v0Field;
    EXPECT_EQ(runDebugger({uiActClick(debuggerIdStep), uiActCall([&](UiWindow) {
                               // Sampled between the two clicks, so the later comparison isolates
                               // Skip: it moves the program counter but must leave the cycle
                               // counter alone.
                               cycleAfterStep = eeRegisters.cycle;
                               v0Field = uiGetText(uiSheetPage(registerSheet, 0), 1049);
                           }),
                           uiActClick(debuggerIdSkip)}),
              0);
    EXPECT_EQ(eeRegisters.GPR[2].UD[0], 9u);
    EXPECT_EQ(v0Field, "0x00000000_00000000_00000000_00000009");  // the sheet follows the step
    EXPECT_EQ(eeRegisters.pc, codeBase + 8);
    EXPECT_EQ(eeRegisters.cycle, cycleAfterStep);
    // A branch that had been executed could leave the delay slot flag set, and a skipped one must
    // not.
    EXPECT_EQ(eeRegisters.inDelaySlot, 0u);
}

TEST_F(DebuggerDialogs, JumpScrollAndResetToPc) {
    std::vector<std::string> firsts;
    // Builds a fresh action on each call that records the top line at that point of the script.
    // Capturing by reference works because runDebugger finishes the whole script before firsts
    // goes out of scope.
    auto first = [&] { return uiActCall([&](UiWindow d) { firsts.push_back(listLine(d, debuggerIdList, 0)); }); };
    EXPECT_EQ(runDebugger({uiActCall([](UiWindow dialog) {
                               EXPECT_EQ(uiListCount(dialog, debuggerIdList), 29);
                               // The jump dialog's script is registered from inside the running
                               // debugger, ahead of the click on the jump button that opens it.
                               // The address field starts out with the current program counter.
                               uiHeadlessScriptDialog(debuggerResourceJump,
                                                      {uiActCall([](UiWindow jump) {
                                                           EXPECT_EQ(uiGetText(jump, debuggerIdJumpAddress),
                                                                     "00100000");
                                                       }),
                                                       uiActType(debuggerIdJumpAddress, "0010000B"),
                                                       uiActClick(uiIdOk)});
                           }),
                           uiActClick(debuggerIdJump), first(), uiActScroll(debuggerIdScroll, uiScrollLineDown),
                           first(), uiActScroll(debuggerIdScroll, uiScrollPageDown), first(),
                           uiActScroll(debuggerIdScroll, uiScrollPageUp), uiActScroll(debuggerIdScroll, uiScrollLineUp),
                           first(), uiActClick(debuggerIdResetToPc), first()}),
              0);
    ASSERT_EQ(firsts.size(), 5u);
    // 0010000B is rounded down to 00100008 and shown 14 lines below the top: 00100008 - 0x38 =
    // 000FFFD0. A line is 4 bytes and a page 29 lines, 0x74 bytes, so 000FFFD4 goes to 00100048.
    // The page up and line up undo both moves, and the reset puts the program counter itself on
    // top.
    const std::vector<std::string> expected = {"000FFFD0", "000FFFD4", "00100048", "000FFFD0", "00100000"};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(firsts[i].substr(0, 8), expected[i]) << i;
}

TEST_F(DebuggerDialogs, AnUnmappedStartShowsNullMemoryLines) {
    // The jump target appears 14 lines down, so the list begins 14 * 4 = 56 bytes before it, at
    // 3FFFFFC8.
    const u32 start = 0x40000000 - 56;
    // Precondition for the test: none of the 29 listed addresses may have host memory behind it,
    // or the expected lines would not apply.
    for (u32 a = start; a < start + 29 * 4; a += 4) ASSERT_EQ(eeMemHostAddress(a), nullptr) << std::hex << a;
    std::vector<std::string> shown;
    uiHeadlessScriptDialog(debuggerResourceJump, {uiActType(debuggerIdJumpAddress, "40000000"), uiActClick(uiIdOk)});
    EXPECT_EQ(runDebugger({uiActClick(debuggerIdJump), uiActCall([&](UiWindow dialog) {
                               for (int i = 0; i < uiListCount(dialog, debuggerIdList); ++i)
                                   shown.push_back(listLine(dialog, debuggerIdList, i));
                           })}),
              0);
    ASSERT_EQ(shown.size(), 29u);
    for (u32 i = 0; i < 29; ++i) {
        char expected[40];
        std::snprintf(expected, sizeof expected, "%08x 00000000: NULL MEMORY", start + 4 * i);
        EXPECT_EQ(shown[i], expected);
    }
}

TEST_F(DebuggerDialogs, TheRegisterSheetShowsTheRegisters) {
    // Each 32-bit part gets a different value so that a wrong word order shows. UL[0] is the
    // lowest word and is printed last.
    eeRegisters.GPR[5].UL[0] = 1;
    eeRegisters.GPR[5].UL[1] = 2;
    eeRegisters.GPR[5].UL[2] = 3;
    eeRegisters.GPR[5].UL[3] = 0xDEADBEEF;
    eeRegisters.LO.UD[0] = 0x1234;
    eeRegisters.CP0[7] = 0x77;
    eeRegisters.CP0[12] = 0x70400004;
    eeRegisters.CP0[31] = 0xABC;
    fpuRegisterFile.fpr[1].f = -1.5f;
    fpuRegisterFile.fcr[31] = 0x01000001;
    fpuRegisterFile.ACC.f = 2.25f;
    // Four different values reveal a swapped component. The sheet prints them in reverse, w first.
    const float vf[4] = {1.0f, 2.0f, 3.0f, 4.0f};  // x, y, z, w
    std::memcpy(&VU0.VF[7], vf, sizeof vf);
    std::memcpy(&VU1.VF[31], vf, sizeof vf);
    VU0.VI[29] = 0x101;
    std::memcpy(&VU0.ACC, vf, sizeof vf);
    VU1.VI[26] = 0x100;
    struct Field {
        int page, id;
        const char* text;
    };
    // The formats differ by page: 128-bit registers are zero-padded words after 0x, control
    // registers are bare lowercase hex without padding, and floats have six decimals.
    const Field fields[] = {
        {0, 1052, "0xDEADBEEF_00000003_00000002_00000001"},  // GPR 5
        {0, 1089, "100000"},                                 // PC
        {0, 1092, "0x00000000_00000000_00000000_00001234"},  // LO
        {1, 1020, "77"},                                     // COP0 7
        {1, 1104, "70400004"},                               // Status
        {1, 1044, "abc"},                                    // COP0 31
        {2, 1119, "-1.500000"},
        {2, 1151, "1000001"},
        {2, 1036, "2.250000"},
        {3, 1012, "4.000000_3.000000_2.000000_1.000000"},  // VF07: w, z, y, x
        {4, 1067, "101"},                                  // VI29
        {4, 1070, "4.000000_3.000000_2.000000_1.000000"},
        {5, 1102, "4.000000_3.000000_2.000000_1.000000"},  // VU1 VF31
        {6, 1129, "100"},                                  // VU1 TPC
    };
    std::vector<std::string> titles;
    EXPECT_EQ(runDebugger({uiActCall([&](UiWindow) {
                  ASSERT_TRUE(uiIsWindow(registerSheet));
                  EXPECT_EQ(uiCaption(registerSheet), "Debugger");
                  // A page has no window until it is first selected, so the loop below must visit
                  // all seven pages before their fields are read.
                  EXPECT_EQ(uiSheetPage(registerSheet, 1), nullptr);  // not shown yet
                  for (int page = 0; page < 7; ++page) {
                      uiSheetSelectPage(registerSheet, page);
                      titles.push_back(uiCaption(uiSheetPage(registerSheet, page)));
                  }
                  for (const Field& f : fields)
                      EXPECT_EQ(uiGetText(uiSheetPage(registerSheet, f.page), f.id), f.text) << f.id;
                  EXPECT_EQ(uiCaption(iopSheet), "IOP Debugger");
                  EXPECT_EQ(uiCaption(uiSheetPage(iopSheet, 0)), "Iop Disasm");
              })}),
              0);
    EXPECT_EQ(titles, (std::vector<std::string>{"R5900", "COP0", "COP1", "COP2F", "COP2C", "VU1F", "VU1C"}));
}

TEST_F(DebuggerDialogs, GoIsRefusedWithABackEndThatDoesNotStep) {
    // A copy of the interpreter whose step does nothing. A Go that accepted it would never advance
    // to the breakpoint.
    cpuBackend stepless = eeInterpBackend;
    stepless.step = [] {};
    cpuBackend* const saved = cpuBackendActive;
    cpuBackendActive = &stepless;
    breakpointTable[0] = {debuggerBreakExecution, codeBase + 0x100};
    EXPECT_EQ(runDebugger({uiActClick(debuggerIdGo)}), 0);
    // Put back before the checks, because stepless is a local and a failing ASSERT would return
    // with the global still pointing at it.
    cpuBackendActive = saved;
    EXPECT_EQ(eeRegisters.pc, codeBase);
    ASSERT_FALSE(uiHeadlessMessageBoxes().empty());
    EXPECT_NE(uiHeadlessMessageBoxes().back().text.find("interpreter"), std::string::npos);
}

// The IOP page scrolls by words and by pages of its 11 words, always on word boundaries.
TEST_F(DebuggerDialogs, TheIopListScrollsByWords) {
    iopRegs.pc = 0x00000100;
    // Makes the IOP view start at iopRegs.pc instead of an address left from earlier scrolling.
    iopViewAtPc = true;
    std::vector<std::string> firsts;
    EXPECT_EQ(runDebugger({uiActCall([&](UiWindow) {
                  UiWindow page = uiSheetPage(iopSheet, 0);
                  ASSERT_NE(page, nullptr);
                  EXPECT_EQ(uiListCount(page, debuggerIdIopList), 11);
                  // A page is 11 words, 0x2C bytes: 100 + 2C = 12C, one word up is 128, a page up
                  // is FC, and one word down returns to 100.
                  const std::pair<int, const char*> steps[] = {{uiScrollPageDown, "0000012C"},
                                                               {uiScrollLineUp, "00000128"},
                                                               {uiScrollPageUp, "000000FC"},
                                                               {uiScrollLineDown, "00000100"}};
                  for (const auto& [action, expected] : steps) {
                      // The scroll message goes straight to the page's procedure, since the list
                      // belongs to a page of the IOP sheet and not to the debugger dialog.
                      IopDisasmPageProc(page, uiMsgVScroll, static_cast<u32>(action), debuggerIdIopScroll);
                      EXPECT_EQ(listLine(page, debuggerIdIopList, 0).substr(0, 8), expected);
                  }
              })}),
              0);
}

TEST_F(DebuggerDialogs, TheMemoryViewScrollsTypesAndPatches) {
    // One page down from codeBase is 21 lines of 16 bytes, 0x150, so this word starts the first
    // line after the scroll. The EE is little-endian, so its bytes appear as 41 42 43 44.
    ASSERT_TRUE(eeMemPokeWord(codeBase + 0x150, 0x44434241));
    // Status and Cause would change if the refused patch raised a guest exception, so both are
    // compared after the dialog closes.
    const u32 status = eeRegisters.CP0[12];
    const u32 cause = eeRegisters.CP0[13];
    uiHeadlessScriptDialog(
        debuggerResourceMemory,
        {uiActCall([](UiWindow memory) {
             EXPECT_EQ(uiGetText(memory, memoryIdAddress), "00100000");
             EXPECT_EQ(uiGetText(memory, memoryIdPatchAddress), "00000000");
             EXPECT_EQ(uiListCount(memory, memoryIdList), 21);
         }),
         uiActScroll(memoryIdScroll, uiScrollPageDown),
         uiActCall([](UiWindow memory) {
             EXPECT_EQ(uiGetText(memory, memoryIdAddress), "00100150");
             EXPECT_EQ(listLine(memory, memoryIdList, 0).substr(0, 23), "00100150:  41 42 43 44 ");
         }),
         uiActType(memoryIdAddress, "40000000"),
         uiActCall([](UiWindow memory) {
             // Typing an address moves the view at once, with no button, and bytes without memory
             // behind them are shown as question marks.
             EXPECT_EQ(listLine(memory, memoryIdList, 0).substr(0, 23), "40000000:  ?? ?? ?? ?? ");
         }),
         uiActType(memoryIdPatchAddress, "00100000"), uiActType(memoryIdPatchData, "12345678"),
         uiActClick(memoryIdPatch),
         uiActCall([](UiWindow memory) {
             // A successful patch also moves the view to the patched address.
             EXPECT_EQ(uiGetText(memory, memoryIdAddress), "00100000");
             EXPECT_EQ(listLine(memory, memoryIdList, 0).substr(0, 23), "00100000:  78 56 34 12 ");
         }),
         // A patch where no memory lies is refused and raises nothing in the guest.
         uiActType(memoryIdPatchAddress, "40000000"), uiActClick(memoryIdPatch), uiActClick(memoryIdClose)});
    UiWindow debugger = nullptr;
    EXPECT_EQ(runDebugger({uiActCall([&](UiWindow dialog) { debugger = dialog; }), uiActClick(debuggerIdDumpMemory)}),
              0);
    EXPECT_EQ(eeWord(codeBase), 0x12345678u);
    EXPECT_EQ(eeRegisters.CP0[12], status);
    EXPECT_EQ(eeRegisters.CP0[13], cause);
    EXPECT_EQ(eeRegisters.pc, codeBase);
    ASSERT_FALSE(uiHeadlessMessageBoxes().empty());
    EXPECT_NE(uiHeadlessMessageBoxes().back().text.find("40000000"), std::string::npos);
    const auto& runs = uiHeadlessDialogRuns();
    // The nested memory window stands just before the debugger in the list of runs, hence the
    // index from the end. Its owner must be the debugger window captured above.
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[runs.size() - 2].resource, debuggerResourceMemory);
    EXPECT_EQ(runs[runs.size() - 2].owner, debugger);
}

TEST(DebuggerTemplates, CaptionsAsTheWindowsGiveThem) {
    // Captions are compared character for character, so the trailing space in "COP0 " and the
    // letter O in "VUO" matter.
    const std::pair<int, const char*> captions[] = {
        {103, "BreakPoint on Exec"},
        {105, "BreakPoint on Count"},
        {108, "R5900 Debugger"},
        {110, "Memory"},
        {111, "VUO Floating Point Registers"},
        {112, "Jump to specific address"},
        {113, "VUO Integer & Control Registers"},
        {114, "R5900 Main registers"},
        {115, "COP0 "},
        {116, "COP1 Registers "},
        {117, "VU1 Integer & Control Registers"},
        {118, "VU1Floating Point Registers"},
        {125, "Iop Disasm"},
        {136, "Dump code"},
        {137, "Dump memory"},
    };
    const std::vector<UiDialogTemplate> templates = debuggerDialogTemplates();
    // Equal sizes, together with finding each listed resource, mean that a template added without
    // a caption here fails the test.
    ASSERT_EQ(templates.size(), std::size(captions));
    for (const auto& [resource, caption] : captions) {
        const auto found = std::find_if(templates.begin(), templates.end(),
                                        [resource](const UiDialogTemplate& t) { return t.resource == resource; });
        ASSERT_NE(found, templates.end()) << resource;
        EXPECT_STREQ(found->caption, caption);
    }
    // 232 register fields, each a read-only edit with an id of its own on its page.
    std::size_t fields = 0;
    for (const UiDialogTemplate& t : templates) {
        // Only the seven register pages count: 111 to 118 without 112, which is the jump dialog.
        if (t.resource < 111 || t.resource > 118 || t.resource == 112) continue;
        std::vector<int> ids;
        for (const UiControlTemplate& c : t.controls)
            if (c.kind == uiEdit) {
                EXPECT_TRUE(c.style & uiStyleReadOnly);
                ids.push_back(c.id);
            }
        // adjacent_find only sees neighbours, so the ids are sorted first to bring duplicates
        // together.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << t.resource;
        fields += ids.size();
    }
    // The total catches a field that was dropped from a page, which the check for duplicate ids
    // would not notice.
    EXPECT_EQ(fields, 232u);
}

TEST_F(DebuggerDialogs, TheDumpDialogsWriteTheirFiles) {
    ASSERT_TRUE(eeMemPokeWord(codeBase, 0x3C020010));
    ASSERT_TRUE(eeMemPokeWord(codeBase + 4, 0x24420008));
    // The code dump includes its end address: 0010000B becomes 00100008, and the word at 00100008
    // is the last one the test looks for in the file.
    uiHeadlessScriptDialog(debuggerResourceDumpCode,
                           {uiActCall([](UiWindow dump) {
                                EXPECT_EQ(uiGetText(dump, dumpIdCodeStart), "00100000");
                                EXPECT_EQ(uiGetText(dump, dumpIdCodeEnd), "00100000");
                                EXPECT_EQ(uiGetText(dump, dumpIdCodeFile), "disasm.txt");
                            }),
                            uiActType(dumpIdCodeEnd, "0010000B"),  // the low bits are cleared
                            uiActClick(uiIdOk)});
    // The scripts nest three deep: the debugger opens the memory window, whose raw dump button
    // opens the dump dialog. All are registered before runDebugger starts the chain.
    uiHeadlessScriptDialog(debuggerResourceMemory, {uiActClick(memoryIdRawDump), uiActClick(memoryIdClose)});
    uiHeadlessScriptDialog(debuggerResourceDumpMemory,
                           {uiActCall([](UiWindow dump) {
                                EXPECT_EQ(uiGetText(dump, dumpIdMemoryFile), "dump.raw");
                            }),
                            uiActType(dumpIdMemoryEnd, "00100006"), uiActClick(uiIdOk)});
    EXPECT_EQ(runDebugger({uiActClick(debuggerIdDumpCode), uiActClick(debuggerIdDumpMemory)}), 0);
    const std::string code = readFileText(dir.file("disasm.txt"));
    // The banner is three lines of 34 characters plus a newline each, 105 in total.
    EXPECT_EQ(code.substr(0, 105),
              "----------------------------------\nDISASM TEXT DOCUMENT BY KORIM     \n"
              "----------------------------------\n");
    EXPECT_NE(code.find("\n00100008 00000000: nop\n"), std::string::npos) << code;
    // Here the end is exclusive: 00100006 yields only the four bytes from 00100000 up to 00100004.
    // The word 0x3C020010 is written low byte first.
    EXPECT_EQ(readFileBytes(dir.file("dump.raw")), (std::vector<u8>{0x10, 0x00, 0x02, 0x3C}));
}

TEST_F(DebuggerDialogs, CloseEndsTheSheetsAndClosesThePlugins) {
    // Drops the calls logged while the emulation started, so the single GSclose counted below
    // comes from closing the debugger.
    plugins->clearLog();
    EXPECT_EQ(runDebugger({}), 0);
    EXPECT_FALSE(uiIsWindow(registerSheet));
    EXPECT_FALSE(uiIsWindow(iopSheet));
    EXPECT_EQ(plugins->callsWith({"GSclose"}).size(), 1u);
}

TEST(DebuggerGtk, EachWindowOpensUnderAVirtualDisplay) {
    std::string output;
    // GTK, fontconfig and D-Bus keep allocations until exit; the sanitizer build would report them as ours.
    const int status = runCommand(std::string("env -u KORIM_UI ASAN_OPTIONS=detect_leaks=0 xvfb-run -a "
                                              "-s '-screen 0 1280x1024x24' ") +
                                      KORIM_DEBUGGER_SMOKE,
                                  &output);
    EXPECT_EQ(status, 0) << output;
    // The exit status alone would not show that the program reached its end, so its final message
    // is required as well.
    EXPECT_NE(output.find("debugger smoke ok"), std::string::npos) << output;
}
