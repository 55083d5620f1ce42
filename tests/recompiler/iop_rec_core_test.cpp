// The IOP recompiler's core: the code area and init, the block tables and
// their views, the clears, the block compiler's limits, the run operations
// and the fatal-error path.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

#include "frontend/main_window.h"
#include "frontend/run_control.h"
#include "iop/iop.h"
#include "iop_lockstep.h"
#include "platform/ui/ui.h"
#include "recompiler/iop_rec.h"
#include "support/mips_asm.h"
#include "support/sinks.h"

namespace {

constexpr u32 code = 0x00100000;

class IopRecCore : public ::testing::Test {
protected:
    void SetUp() override {
        if (!machine.ready()) GTEST_SKIP() << machine.whyNot();
    }
    // The program at code, pc there.
    void load(const std::string& source, u32 at = code) {
        machine.writeCode(at, assembleMips(source));
        iopRegs.pc = at;
    }
    static IopRecBlockPointer slotAt(u32 address) { return *iopRecBlockSlot(address); }
    IopLockstep machine;
};

}  // namespace

TEST_F(IopRecCore, TheAreaIsReadyWithAGuardPageAtItsEnd) {
    ASSERT_NE(iopRecCodeArea, nullptr);
    // Sanitizer builds keep their shadow memory at the address asked for;
    // the area works anywhere, and lands there otherwise.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(iopRecCodeArea), iopRecCodeAreaAddress);
#endif
    EXPECT_EQ(iopRecEmitPos, iopRecCodeArea);
    EXPECT_DEATH(iopRecCodeArea[iopRecCodeAreaSize - 1] = 0, "");
    EXPECT_DEATH(iopRecCodeArea[iopRecCodeAreaSize - iopRecGuardPageSize] = 0, "");
}

// Every view of a word shares one slot; pages without memory for code have none.
TEST_F(IopRecCore, TheBlockTableViews) {
    const struct {
        u32 address;
        IopRecBlockPointer* slot;
    } cases[] = {
        {0x00000000, iopRecRamBlocks},
        {0x00200000, iopRecRamBlocks},
        {0x80600000, iopRecRamBlocks},
        {0xA0000004, iopRecRamBlocks + 1},
        {0x001FFFFC, iopRecRamBlocks + iopRecRamWords - 1},
        {0xA07FFFFC, iopRecRamBlocks + iopRecRamWords - 1},
        {0x1FC00000, iopRecRomBlocks},
        {0x9FC00004, iopRecRomBlocks + 1},
        {0xBFFFFFFC, iopRecRomBlocks + iopRecRomWords - 1},
        {0x1E000000, iopRecRom1Blocks},
        {0xBE03FFFC, iopRecRom1Blocks + iopRecRom1Words - 1},
        {0x9E010000, iopRecRom1Blocks + 0x4000},
        {0x00800000, nullptr},  // past the RAM window
        {0x1E040000, nullptr},  // past the 256 KB of ROM1
        {0x1F000000, nullptr},  // the parallel port
        {0x1F801000, nullptr},  // the hardware registers
        {0x1D000000, nullptr},  // the SIF registers
        {0x20000000, nullptr},
        {0xC0000000, nullptr},
        {0x3FC00000, nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(iopRecBlockSlot(c.address), c.slot) << std::hex << c.address;
}

TEST_F(IopRecCore, ClearsForgetTheWordsGivenThroughAnyViewAndNothingElse) {
    u8* const marker = iopRecCodeArea;
    for (u32 i = 0; i < 8; ++i) *iopRecBlockSlot(0x0000FFF0 + 4 * i) = marker;
    iopRecClear(0xA000FFF8, 3);  // across the page boundary, through KSEG1
    const IopRecBlockPointer expected[8] = {marker, marker, nullptr, nullptr, nullptr, marker, marker, marker};
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(slotAt(0x0000FFF0 + 4 * i), expected[i]) << i;

    // A byte's address clears the word that holds it.
    *iopRecBlockSlot(0x2000) = marker;
    iopRecClear(0x80002003, 1);
    EXPECT_EQ(slotAt(0x2000), nullptr);

    // Pages without a block table are passed over; a count that runs past the
    // end of the RAM window writes nothing beyond it.
    iopRecRamBlocks[0] = marker;
    iopRecRamBlocks[iopRecRamWords - 5] = marker;
    iopRecRamBlocks[iopRecRamWords - 1] = marker;
    iopRecClear(0x1F000000, 1);
    iopRecClear(0x007FFFF0, 0x10000);
    EXPECT_EQ(iopRecRamBlocks[0], marker);
    EXPECT_EQ(iopRecRamBlocks[iopRecRamWords - 5], marker);
    EXPECT_EQ(iopRecRamBlocks[iopRecRamWords - 1], nullptr);
}

TEST_F(IopRecCore, AStoreToABlocksFirstWordRecompilesItAStoreIntoItsBodyDoesNot) {
    load("addiu $2, $2, 1\n addiu $3, $3, 1\n b 1f\n nop\n 1: nop\n");
    iopRegs.GPR[2] = iopRegs.GPR[3] = 0;
    iopRecExecuteBlock();
    ASSERT_NE(slotAt(code), nullptr);

    // The second word becomes addiu $3, $3, 0x10: the old translation stays in use.
    iopMemWrite32(code + 4, 0x24630010);
    EXPECT_NE(slotAt(code), nullptr);
    iopRegs.pc = code;
    iopRecExecuteBlock();
    EXPECT_EQ(iopRegs.GPR[3], 2u);

    // The first word becomes addiu $2, $2, 0x10, stored through another view.
    iopMemWrite32(0xA0000000 | code, 0x24420010);
    EXPECT_EQ(slotAt(code), nullptr);
    iopRegs.pc = code;
    iopRecExecuteBlock();
    EXPECT_EQ(iopRegs.GPR[2], 2u + 0x10);
    EXPECT_EQ(iopRegs.GPR[3], 2u + 0x10);
}

// 0x00200000 is the word at 0x00000000: the block compiled for one runs for the other.
TEST_F(IopRecCore, MirrorsShareTheirBlocks) {
    load("addiu $2, $2, 1\n jr $31\n nop\n", 0x00000400);
    iopRegs.GPR[31] = 0x00000800;
    iopRecExecuteBlock();
    const IopRecBlockPointer block = slotAt(0x00000400);
    ASSERT_NE(block, nullptr);
    iopRegs.pc = 0x00600400;
    u8* const emitted = iopRecEmitPos;
    iopRecExecuteBlock();
    EXPECT_EQ(iopRecEmitPos, emitted);
    EXPECT_EQ(iopRegs.GPR[2], 2u);
}

TEST_F(IopRecCore, BlocksCountTheirWordsAndEndWithTheirBranchTest) {
    struct Case {
        const char* name;
        const char* source;
        u32 cycles;
        u32 pc;      // after the block
        u32 tests;   // branch tests run
    };
    const Case cases[] = {
        {"a taken branch first", "b 1f\n addiu $2, $2, 1\n nop\n 1: nop\n", 2, code + 12, 1},
        {"bne $5, $5 never branches, yet runs its slot and the test", "bne $5, $5, 1f\n addiu $2, $2, 1\n nop\n 1: nop\n",
         2, code + 8, 1},
        {"straight code up to a jump", "nop\n nop\n nop\n j 0x100040\n nop\n", 5, 0x00100040, 1},
        {"syscall ends the block at the vector", "nop\n syscall\n nop\n", 2, 0x80000080, 0},
        {"break ends the block at the next word", "break\n addiu $2, $2, 1\n", 1, code + 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.source);
        iopRegs.GPR[2] = 0;
        iopRegs.CP0[iopCp0Status] = 0;
        const u32 before = iopRegs.cycle;
        iopBranchTests.clear();
        iopRecExecuteBlock();
        EXPECT_EQ(iopRegs.cycle - before, c.cycles);
        EXPECT_EQ(iopRegs.pc, c.pc);
        EXPECT_EQ(iopBranchTests.pcs.size(), c.tests);
        // The branch test sees the cycles of the blocks before this one.
        if (c.tests) {
            EXPECT_EQ(iopBranchTests.cycles[0], before);
        }
    }
    // The exception entered through the vector with EPC at the SYSCALL.
    EXPECT_EQ(iopRegs.CP0[iopCp0Cause], 0x20u);
}

TEST_F(IopRecCore, ExecuteBlockRunsExactlyOneBlockAlsoWhenJustCompiled) {
    load("addiu $2, $2, 1\n b 1f\n nop\n 1: addiu $2, $2, 1\n b 2f\n nop\n 2: nop\n");
    iopRegs.GPR[2] = 0;
    iopRecExecuteBlock();
    EXPECT_EQ(iopRegs.pc, code + 12);
    EXPECT_EQ(iopRegs.GPR[2], 1u);
    iopRecExecuteBlock();
    EXPECT_EQ(iopRegs.pc, code + 24);
    EXPECT_EQ(iopRegs.GPR[2], 2u);
}

// A compile that starts with the area filled to its mark drops every
// translation and puts the new block at the area's base.
TEST_F(IopRecCore, AFullAreaIsEmptiedByTheNextCompile) {
    load("b 1f\n nop\n 1: b 2f\n nop\n 2: nop\n");
    iopRecExecuteBlock();
    ASSERT_NE(slotAt(code), nullptr);
    iopRecEmitPos = iopRecCodeArea + iopRecAreaFullMark;
    iopRecExecuteBlock();
    EXPECT_EQ(slotAt(code), nullptr);
    EXPECT_EQ(slotAt(code + 8), iopRecCodeArea);
    EXPECT_EQ(iopRegs.pc, code + 16);
}

// Straight code longer than the room left: the block is cut before it could
// reach the guard page and goes on at the first word it left out.
TEST_F(IopRecCore, ABlockIsCutBeforeItOutgrowsTheArea) {
    std::vector<u32> words(40000, 0x24420001);  // addiu $2, $2, 1
    words.push_back(0x1000FFFF);                 // b .
    words.push_back(0);
    machine.writeCode(code, words);
    iopRegs.pc = code;
    iopRegs.GPR[2] = 0;
    iopRecEmitPos = iopRecCodeArea + iopRecAreaFullMark - 16;
    const u32 before = iopRegs.cycle;
    iopRecExecuteBlock();
    EXPECT_LE(iopRecEmitPos, iopRecCodeArea + iopRecCodeAreaSize - iopRecGuardPageSize);
    const u32 ran = iopRegs.cycle - before;
    EXPECT_GT(ran, 0u);
    EXPECT_LT(ran, 40000u);
    EXPECT_EQ(iopRegs.GPR[2], ran);
    EXPECT_EQ(iopRegs.pc, code + 4 * ran);
    // The rest follows in blocks of an emptied area.
    for (int i = 0; i < 4 && iopRegs.pc != code + 4 * 40000; ++i) iopRecExecuteBlock();
    EXPECT_EQ(iopRegs.GPR[2], 40000u);
}

// Entered in the middle of a word, the code runs on the interpreter.
TEST_F(IopRecCore, AnUnalignedPcIsLeftToTheInterpreter) {
    load("addiu $2, $2, 1\n b 1f\n nop\n 1: nop\n");
    iopRegs.pc = code + 2;
    u8* const emitted = iopRecEmitPos;
    iopRecExecuteBlock();
    EXPECT_EQ(iopRecEmitPos, emitted);
    EXPECT_EQ(slotAt(code), nullptr);
}

// Init again without a shutdown, shutdown twice: each leaves a working state
// or nothing at all.
TEST_F(IopRecCore, InitAndShutdownPairUp) {
    ASSERT_EQ(iopRecInit(), 0);
    iopRecReset();
    load("addiu $2, $0, 5\n b 1f\n nop\n 1: nop\n");
    iopRecExecuteBlock();
    EXPECT_EQ(iopRegs.GPR[2], 5u);
    iopRecShutdown();
    EXPECT_EQ(iopRecCodeArea, nullptr);
    EXPECT_EQ(iopRecLUT, nullptr);
    EXPECT_EQ(iopRecRamBlocks, nullptr);
    iopRecShutdown();
    iopRecClear(code, 4);  // harmless without tables
    EXPECT_EQ(iopRecBlockSlot(code), nullptr);
    ASSERT_EQ(iopRecInit(), 0);
    iopRecReset();
}

namespace {

class IopRecFatal : public IopRecCore {
protected:
    void TearDown() override { closeMainWindow(); }
    // The main window the fatal path made, gone without ending the program.
    static void closeMainWindow() {
        ignoreDestroy = 1;
        if (uiIsWindow(mainWindow)) uiDestroyWindow(mainWindow);
        ignoreDestroy = 0;
        mainWindow = nullptr;
    }
};

}  // namespace

TEST_F(IopRecFatal, JumpsOutOfCodeMemoryEndTheRunThroughTheFatalPath) {
    for (u32 target : {0x1F801000u, 0x1E040000u}) {
        SCOPED_TRACE(target);
        RecordingMessages messages;
        iopRegs.pc = target;
        iopRecExecute();  // returns only because the headless loop does
        EXPECT_EQ(messages.texts, std::vector<std::string>{"Unrecoverable error while running recompiler"});
        EXPECT_TRUE(uiIsWindow(mainWindow));
        closeMainWindow();
    }
}

// Code that runs into a page without memory while it is compiled: the words
// before it run as a block, and only entering the page takes the fatal path.
// A branch whose delay slot lies there is left for that next block.
TEST_F(IopRecFatal, CodeThatRunsOffItsMemoryStopsWhereTheMemoryEnds) {
    for (const u32 second : {0x24420001u, 0x10000003u}) {  // addiu $2, $2, 1; b with its slot past the window
        SCOPED_TRACE(second);
        RecordingMessages messages;
        machine.writeCode(0x007FFFF8, {0x24420001, second});
        iopRegs.pc = 0x007FFFF8;
        iopRegs.GPR[2] = 0;
        iopRecExecuteBlock();
        const u32 stop = second == 0x24420001u ? 0x00800000 : 0x007FFFFC;
        EXPECT_EQ(iopRegs.pc, stop);
        EXPECT_EQ(iopRegs.GPR[2], stop == 0x00800000 ? 2u : 1u);
        EXPECT_TRUE(messages.texts.empty());

        u8* const emitted = iopRecEmitPos;
        iopRecExecuteBlock();
        EXPECT_EQ(messages.texts, std::vector<std::string>{"Unrecoverable error while running recompiler"});
        if (stop == 0x007FFFFC) {
            // The branch compiled first: nothing of that block is kept.
            EXPECT_EQ(slotAt(0x007FFFFC), nullptr);
            EXPECT_EQ(iopRecEmitPos, emitted);
        }
        closeMainWindow();
    }
}

// With too little address space left for the area and its tables, init
// says so, gives back what it had obtained and fails; the IOP then stays on
// its interpreter.
#if !defined(__SANITIZE_ADDRESS__)
namespace {

// In a child process: init with little address space, then what it left.
[[noreturn]] void initWithLittleRoom() {
    iopRecShutdown();
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    // Room for the table of pages and the area, not for the ROM's block pointers.
    const rlim_t room = static_cast<rlim_t>(pages) * 4096 + iopRecCodeAreaSize + 0x300000;
    const rlimit limit{room, room};
    setrlimit(RLIMIT_AS, &limit);
    RecordingMessages messages;
    const int result = iopRecInit();
    const bool released =
        !iopRecLUT && !iopRecCodeArea && !iopRecRamBlocks && !iopRecRomBlocks && !iopRecRom1Blocks;
    std::fprintf(stderr, "init %d released %d message %s\n", result, released ? 1 : 0,
                 messages.texts.empty() ? "none" : messages.texts[0].c_str());
    std::exit(0);
}

}  // namespace

#endif

TEST_F(IopRecCore, AFailedInitGivesBackWhatItObtained) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer reserves its shadow memory: no address-space limit leaves room to start";
#else
    EXPECT_EXIT(initWithLittleRoom(), ::testing::ExitedWithCode(0),
                "init -1 released 1 message Error allocating memory");
#endif
}
