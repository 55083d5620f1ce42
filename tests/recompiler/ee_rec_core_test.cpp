// The EE recompiler's core: code areas and init, the block tables and their
// views, the clears, the block compiler's limits, the run operations and the
// fatal-error path.
#include <gtest/gtest.h>

#include <cstring>

#include "ee/backend.h"
#include "ee/dmac.h"
#include "ee/hw.h"
#include "ee/interpreter.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "frontend/main_window.h"
#include "frontend/run_control.h"
#include "lockstep.h"
#include "platform/execmem.h"
#include "platform/ui/ui.h"
#include "recompiler/ee_rec.h"
#include "recompiler/ee_rec_dispatch.h"
#include "support/sinks.h"

namespace {

constexpr u32 nop = 0;
constexpr u32 cacheOp = 0xBC000000;             // cache 0, 0($0): an interpreter call that ends the block
constexpr u32 addiuV0 = 0x24420001;             // addiu $2, $2, 1
constexpr u32 jumpTo100040 = 0x08040010;        // j 0x00100040
constexpr u32 swV0ToT0 = 0xAD020000;            // sw $2, 0($8)

u8* hostOf(u32 address) { return reinterpret_cast<u8*>(static_cast<std::uintptr_t>(address)); }

class EeRecCore : public ::testing::Test {
protected:
    void SetUp() override {
        if (!machine.ready()) GTEST_SKIP() << machine.whyNot();
        machine.watch({streamDataWindow, streamDataWindowSize});
    }
    // Compiles and runs the block at pc through the run operation.
    static void runBlockAt(u32 pc) {
        eeRegisters.pc = pc;
        eeRecExecuteBlock();
    }
    EeLockstep machine;
};

}  // namespace

TEST_F(EeRecCore, TheAreasSitAtTheirAddressesWithAGuardPageAtTheirEnds) {
    EXPECT_EQ(eeRecCodeArea, hostOf(eeRecCodeAreaAddress));
    EXPECT_EQ(vu0RecCodeArea, hostOf(vu0RecCodeAreaAddress));
    EXPECT_EQ(vu1RecCodeArea, hostOf(vu1RecCodeAreaAddress));
    EXPECT_EQ(eeRecEmitPos, eeRecCodeArea);
    EXPECT_EQ(vu1RecEmitPos, vu1RecCodeArea);
    EXPECT_DEATH(*hostOf(eeRecCodeAreaAddress + eeRecCodeAreaSize - 1) = 0, "");
    EXPECT_DEATH(*hostOf(vu1RecCodeAreaAddress + vu1RecCodeAreaSize - eeRecGuardPageSize) = 0, "");
}

// Every view of a word shares one slot; pages without memory for code have none.
TEST_F(EeRecCore, TheBlockTableViews) {
    const struct {
        u32 address;
        EeRecBlockPointer* slot;
    } cases[] = {
        {0x00100000, eeRecRamBlocks + 0x40000},
        {0x80100000, eeRecRamBlocks + 0x40000},
        {0xA0100000, eeRecRamBlocks + 0x40000},
        {0x20100000, eeRecRamBlocks + 0x40000},
        {0x30100000, eeRecRamBlocks + 0x40000},
        {0x01FFFFFC, eeRecRamBlocks + eeRecRamWords - 1},
        {0x9FC00000, eeRecRomBlocks},
        {0xBFFFFFFC, eeRecRomBlocks + eeRecRomWords - 1},
        {0x1FC00004, eeRecRomBlocks + 1},
        {0x1E03FFFC, eeRecRom1Blocks + eeRecRom1Words - 1},
        {0xBE000000, eeRecRom1Blocks},
        {0x02000000, nullptr},
        {0x70000000, nullptr},
        {0x10000000, nullptr},
        {0xB0000000, nullptr},
        {0xA2000000, nullptr},
        {0x1E040000, nullptr},
        {0xC0000000, nullptr},
        {0x32000000, nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(eeRecBlockSlot(c.address), c.slot) << std::hex << c.address;
}

TEST_F(EeRecCore, AFailedInitGivesEverythingBackSoThatARetryWorks) {
    eeRecShutdown();
    void* taken = execMemAlloc(hostOf(vu1RecCodeAreaAddress), 0x1000);
    ASSERT_EQ(taken, hostOf(vu1RecCodeAreaAddress));
    {
        RecordingMessages messages;
        EXPECT_EQ(x86Init(), -1);
        EXPECT_EQ(messages.texts, std::vector<std::string>{"Error allocating memory"});
    }
    EXPECT_EQ(eeRecLUT, nullptr);
    EXPECT_EQ(eeRecCodeArea, nullptr);
    EXPECT_EQ(eeRecRamBlocks, nullptr);
    // The EE area was released: it can be had again at its address.
    void* again = execMemAlloc(hostOf(eeRecCodeAreaAddress), 0x1000);
    EXPECT_EQ(again, hostOf(eeRecCodeAreaAddress));
    execMemFree(again, 0x1000);
    execMemFree(taken, 0x1000);
    ASSERT_EQ(x86Init(), 0);
    eeRecReset();
    EXPECT_EQ(eeRecCodeArea, hostOf(eeRecCodeAreaAddress));
}

TEST_F(EeRecCore, ResetForgetsEveryTranslationAndRewindsTheAreas) {
    machine.writeCode(0x00100000, {cacheOp});
    runBlockAt(0x00100000);
    ASSERT_NE(*eeRecBlockSlot(0x00100000), nullptr);
    vu0RecBlockTable[3] = hostOf(1);
    vu1RecBlockTable[vu1RecBlockTableEntries - 1] = hostOf(1);
    vu1RecEmitPos = vu1RecCodeArea + 64;
    eeRecBranchFlag = 2;
    eeRecReset();
    EXPECT_EQ(*eeRecBlockSlot(0x00100000), nullptr);
    EXPECT_EQ(vu0RecBlockTable[3], nullptr);
    EXPECT_EQ(vu1RecBlockTable[vu1RecBlockTableEntries - 1], nullptr);
    EXPECT_EQ(eeRecEmitPos, eeRecCodeArea);
    EXPECT_EQ(vu1RecEmitPos, vu1RecCodeArea);
    EXPECT_EQ(eeRecBranchFlag, 0u);
    EXPECT_NE(eeRecLUT[0x0010], nullptr);  // the page table stays
}

TEST_F(EeRecCore, TheVu1ResetLeavesTheEeAlone) {
    machine.writeCode(0x00100000, {cacheOp});
    runBlockAt(0x00100000);
    vu1RecBlockTable[2] = hostOf(1);
    vu1RecEmitPos = vu1RecCodeArea + 64;
    u8* const eeEmit = eeRecEmitPos;
    eeRecResetVU1();
    EXPECT_EQ(vu1RecBlockTable[2], nullptr);
    EXPECT_EQ(vu1RecEmitPos, vu1RecCodeArea);
    EXPECT_EQ(eeRecEmitPos, eeEmit);
    EXPECT_NE(*eeRecBlockSlot(0x00100000), nullptr);
}

// Clears stay inside their tables; the EE clear walks its pages one by one.
TEST_F(EeRecCore, ClearsZeroTheirRangeAndNothingOutsideTheTables) {
    for (u32 i = 0; i < vu0RecBlockTableEntries; ++i) vu0RecBlockTable[i] = hostOf(1);
    eeRecClearVU0(8, 2);
    EXPECT_EQ(vu0RecBlockTable[1], hostOf(1));
    EXPECT_EQ(vu0RecBlockTable[2], nullptr);
    EXPECT_EQ(vu0RecBlockTable[3], nullptr);
    EXPECT_EQ(vu0RecBlockTable[4], hostOf(1));
    eeRecClearVU0(0x1000 - 8, 100);  // runs past the end: only the last two go
    EXPECT_EQ(vu0RecBlockTable[vu0RecBlockTableEntries - 3], hostOf(1));
    EXPECT_EQ(vu0RecBlockTable[vu0RecBlockTableEntries - 1], nullptr);
    eeRecClearVU0(0x2000, 4);  // past the table: nothing
    for (u32 i = 0; i < vu1RecBlockTableEntries; ++i) vu1RecBlockTable[i] = hostOf(1);
    eeRecClearVU1(0x3FF8, 0xFFFFFFFF);
    EXPECT_EQ(vu1RecBlockTable[vu1RecBlockTableEntries - 3], hostOf(1));
    EXPECT_EQ(vu1RecBlockTable[vu1RecBlockTableEntries - 2], nullptr);

    // Across a 64 KB page, into the page after RAM (no array) and on.
    for (u32 a : {0x0000FFF8u, 0x0000FFFCu, 0x00010000u, 0x00010004u, 0x01FFFFFCu})
        *eeRecBlockSlot(a) = hostOf(1);
    eeRecClear(0x8000FFFC, 2);
    EXPECT_EQ(*eeRecBlockSlot(0x0000FFF8), hostOf(1));
    EXPECT_EQ(*eeRecBlockSlot(0x0000FFFC), nullptr);
    EXPECT_EQ(*eeRecBlockSlot(0x00010000), nullptr);
    EXPECT_EQ(*eeRecBlockSlot(0x00010004), hostOf(1));
    eeRecClear(0x01FFFFFC, 0x20000);
    EXPECT_EQ(*eeRecBlockSlot(0x01FFFFFC), nullptr);
}

// Only a block's first word holds its pointer: a store there makes the next
// entry compile again, a store into its body leaves the translation in use.
TEST_F(EeRecCore, AStoreForgetsTheBlockOnlyAtItsFirstWord) {
    machine.writeCode(0x00100000, {addiuV0, addiuV0, cacheOp});
    runBlockAt(0x00100000);
    EeRecBlockPointer const first = *eeRecBlockSlot(0x00100000);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*eeRecBlockSlot(0x00100004), nullptr);

    eeMemWrite32(0x80100004, addiuV0);  // the body, through another view
    EXPECT_EQ(*eeRecBlockSlot(0x00100000), first);
    eeMemWrite8(0xA0100001, 0x42);  // the first word, one byte of it
    EXPECT_EQ(*eeRecBlockSlot(0x00100000), nullptr);
    runBlockAt(0x00100000);
    EXPECT_NE(*eeRecBlockSlot(0x00100000), nullptr);
    EXPECT_NE(*eeRecBlockSlot(0x00100000), first);
}

// Code overwritten through host pointers (DMA, the ELF loader) must not run
// on in its old translation: each written word's pointer goes.
TEST_F(EeRecCore, DmaAndLoaderWritesForgetTheBlocksTheyOverwrite) {
    machine.writeCode(0x000FFFFC, {cacheOp, cacheOp, cacheOp});
    for (u32 a : {0x000FFFFCu, 0x00100000u, 0x00100004u}) runBlockAt(a);
    dmaHostWritten(eeRam + 0x00100006, 2);
    EXPECT_NE(*eeRecBlockSlot(0x00100000), nullptr);
    EXPECT_EQ(*eeRecBlockSlot(0x00100004), nullptr);
    dmaHostWritten(eeRam + 0x000FFFFE, 4);
    EXPECT_EQ(*eeRecBlockSlot(0x000FFFFC), nullptr);
    EXPECT_EQ(*eeRecBlockSlot(0x00100000), nullptr);
    *eeRecBlockSlot(0xBFC00010) = hostOf(1);
    dmaHostWritten(biosRom + 0x10, 16);
    EXPECT_EQ(*eeRecBlockSlot(0xBFC00010), nullptr);
    *eeRecBlockSlot(0x00000000) = hostOf(1);
    dmaHostWritten(scratchpadMem, 16);  // no code there: nothing else changes
    EXPECT_EQ(*eeRecBlockSlot(0x00000000), hostOf(1));

    // A scratchpad-to-RAM transfer over a translated block.
    runBlockAt(0x00100000);
    ASSERT_NE(*eeRecBlockSlot(0x00100000), nullptr);
    dmaChannelRegs* const fromSpr = dmaChannel(dmaChannelFromSpr);
    fromSpr->madr = 0x00100000;
    fromSpr->sadr = 0;
    fromSpr->qwc = 1;
    eeMemWrite32(0x1000D000, dmaChcrStr);
    EXPECT_EQ(*eeRecBlockSlot(0x00100000), nullptr);
}

// The addresses built into a block are those of the view it was compiled through.
TEST_F(EeRecCore, ABlockCompiledThroughKseg0RunsForEveryViewWithItsAddresses) {
    machine.writeCode(0x00100000, {cacheOp});
    runBlockAt(0x80100000);
    EXPECT_EQ(eeRegisters.pc, 0x80100004u);
    EeRecBlockPointer const block = *eeRecBlockSlot(0x80100000);
    runBlockAt(0x00100000);
    EXPECT_EQ(eeRegisters.pc, 0x80100004u);
    runBlockAt(0xA0100000);
    EXPECT_EQ(eeRegisters.pc, 0x80100004u);
    EXPECT_EQ(*eeRecBlockSlot(0x00100000), block);
}

TEST_F(EeRecCore, ExecuteBlockRunsExactlyOneBlockAndStepDoesNothing) {
    machine.writeCode(0x00100000, {addiuV0, cacheOp, addiuV0, cacheOp});
    eeRegisters.GPR[2].UD[0] = 0;
    eeRegisters.cycle = 100;
    runBlockAt(0x00100000);
    EXPECT_EQ(eeRegisters.pc, 0x00100008u);
    EXPECT_EQ(eeRegisters.GPR[2].UD[0], 1u);
    EXPECT_EQ(eeRegisters.cycle, 102u);
    EXPECT_EQ(eeRegisters.CP0[cop0Count], 4u);
    eeRecBackend.step();
    EXPECT_EQ(eeRegisters.pc, 0x00100008u);
    eeRecExecuteBlock();  // a block compiled just now
    EXPECT_EQ(eeRegisters.pc, 0x00100010u);
    EXPECT_EQ(eeRegisters.GPR[2].UD[0], 2u);
}

// Straight code is cut at 1500 instructions; the cut block stores the next pc.
TEST_F(EeRecCore, StraightCodeIsCutEvery1500Instructions) {
    machine.writeCode(0x00100000, std::vector<u32>(1600, addiuV0));
    eeRegisters.GPR[2].UD[0] = 0;
    eeRegisters.pc = 0x00100000;
    EXPECT_EQ(machine.runOneBlock(), "");
    EXPECT_EQ(eeRegisters.pc, 0x00100000u + 1500 * 4);
    EXPECT_EQ(eeRegisters.GPR[2].UD[0], 1500u);
    EXPECT_EQ(eeRegisters.cycle, 1500u);
    EXPECT_EQ(eeRecBlockWords, 1500u);
}

// With the area nearly full the next compile starts everything afresh, and a
// block that would run into the area's end is cut short of it.
TEST_F(EeRecCore, AFullAreaStartsOverAndABlockNeverRunsPastItsEnd) {
    machine.writeCode(0x00100000, {cacheOp});
    runBlockAt(0x00100000);
    vu1RecBlockTable[0] = hostOf(1);
    eeRecEmitPos = eeRecCodeArea + eeRecAreaFullMark;
    machine.writeCode(0x00100100, {cacheOp});
    runBlockAt(0x00100100);
    EXPECT_EQ(*eeRecBlockSlot(0x00100100), eeRecCodeArea + 32);  // alignment always moves on
    EXPECT_EQ(*eeRecBlockSlot(0x00100000), nullptr);
    EXPECT_EQ(vu1RecBlockTable[0], nullptr);

    eeRecEmitPos = eeRecCodeArea + eeRecAreaFullMark - 0x100;
    machine.writeCode(0x00100000, std::vector<u32>(1600, addiuV0));
    eeRegisters.GPR[2].UD[0] = 0;
    eeRegisters.pc = 0x00100000;
    EXPECT_EQ(machine.runOneBlock(), "");
    const u32 words = (eeRegisters.pc - 0x00100000) / 4;
    EXPECT_LT(words, 1500u);
    EXPECT_GT(words, 0u);
    EXPECT_EQ(eeRegisters.GPR[2].UD[0], words);
    EXPECT_LE(eeRecEmitPos, eeRecCodeArea + eeRecCodeAreaSize - eeRecGuardPageSize);
}

// A block entered in the middle of a word: the interpreter runs it, no slot
// is used. From 0x00100002 the words read as beq $0, $0, -1 and a nop.
TEST_F(EeRecCore, AMisalignedPcIsLeftToTheInterpreter) {
    machine.writeCode(0x00100000, {0xFFFF0000, 0x00001000, nop});
    const u32 cycle = eeRegisters.cycle;
    runBlockAt(0x00100002);
    EXPECT_EQ(*eeRecBlockSlot(0x00100000), nullptr);
    EXPECT_EQ(eeRegisters.cycle, cycle + 2);
    EXPECT_EQ(eeRegisters.pc, 0x00100002u);
}

class EeRecFatal : public EeRecCore {
protected:
    // The main window the fatal path made, gone without ending the program.
    void TearDown() override {
        ignoreDestroy = 1;
        if (uiIsWindow(mainWindow)) uiDestroyWindow(mainWindow);
        ignoreDestroy = 0;
        mainWindow = nullptr;
    }
};

TEST_F(EeRecFatal, APageWithoutBlockTableEndsTheRunThroughTheFatalPath) {
    RecordingMessages messages;
    eeRegisters.pc = 0x70000000;  // the scratchpad
    eeRecExecute();               // returns only because the headless loop does
    EXPECT_EQ(messages.texts, std::vector<std::string>{"Unrecoverable error while running recompiler"});
    EXPECT_TRUE(uiIsWindow(mainWindow));
}

// Code that runs into a page without memory while it is compiled: nothing of
// that block is kept.
TEST_F(EeRecFatal, AFetchWithoutMemoryAbandonsTheCompile) {
    RecordingMessages messages;
    machine.writeCode(0x01FFFFF8, {addiuV0, addiuV0});
    u8* const emit = eeRecEmitPos;
    runBlockAt(0x01FFFFF8);
    EXPECT_EQ(messages.texts, std::vector<std::string>{"Unrecoverable error while running recompiler"});
    EXPECT_EQ(*eeRecBlockSlot(0x01FFFFF8), nullptr);
    EXPECT_EQ(eeRecEmitPos, emit);
}

namespace {

// A translator whose short forward jump cannot reach its target.
void jumpOutOfReach() {
    u8* const jump = x86Jmp8(0);
    for (int i = 0; i < 200; ++i) x86Write8(0x90);
    x86PatchJump8(jump);
}

}  // namespace

// Never a wrong displacement: such a block is not kept, and the recompiler stops.
TEST_F(EeRecFatal, AShortJumpOutOfReachFailsTheCompile) {
    RecordingMessages messages;
    EeRecTranslator& slot = eeRecOpTable.primary[19];
    const EeRecTranslator saved = slot;
    slot = jumpOutOfReach;
    machine.writeCode(0x00100000, {19u << 26, cacheOp});
    u8* const emit = eeRecEmitPos;
    runBlockAt(0x00100000);
    slot = saved;
    EXPECT_EQ(messages.texts, std::vector<std::string>{"Unrecoverable error while running recompiler"});
    EXPECT_EQ(*eeRecBlockSlot(0x00100000), nullptr);
    EXPECT_EQ(eeRecEmitPos, emit);
}
