// The XMM register cache: what it emits for each protocol step (checked
// against the GNU assembler), its eviction order, and the block compiler's
// answer to an instruction that needs more registers than there are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "ee/registers.h"
#include "frontend/main_window.h"
#include "frontend/run_control.h"
#include "lockstep.h"
#include "platform/ui/ui.h"
#include "recompiler/ee_rec.h"
#include "recompiler/ee_rec_dispatch.h"
#include "recompiler/xmm_cache.h"
#include "services/config.h"
#include "support/sinks.h"
#include "support/x86_oracle.h"
#include "vector/vu.h"

namespace {

std::string address(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "ds:0x%x", static_cast<u32>(reinterpret_cast<std::uintptr_t>(p)));
    return text;
}

std::string fpr(int n) { return "DWORD PTR " + address(&fpuRegisterFile.fpr[n]); }

// One instruction of the translator protocol reading FPU register n (and
// writing it when write is set).
int useFpr(int n, u32 mode) {
    xmmCacheKeepFPR(n);
    const int slot = xmmCacheAllocFPR(n, mode);
    xmmCacheClearKeep();
    return slot;
}

// Somewhere for the loads and stores of tests that do not look at them.
u8 scratchCode[1024];

}  // namespace

TEST(XmmCache, WhatEachStepEmits) {
    static u128 vf[32] __attribute__((aligned(16)));
    static VectorUnitState unit;
    unit.VF = vf;
    static u128 memoryOperand __attribute__((aligned(16)));
    expectX86Encodings({
        // A write allocation loads nothing; a later read of it hits and loads
        // nothing either; the value reaches memory at the flush.
        {"movss " + fpr(1) + ", xmm0",
         [] {
             xmmCacheReset();
             useFpr(1, xmmModeWrite);
             useFpr(1, xmmModeRead);
             xmmCacheFlush();
         }},
        // Reads load; only dirty slots are stored at the flush; scratch slots never are.
        {"movss xmm0, " + fpr(2) + "; movss xmm1, " + fpr(3) + "; movss " + fpr(3) + ", xmm1",
         [] {
             xmmCacheReset();
             useFpr(2, xmmModeRead);
             useFpr(3, xmmModeRead | xmmModeWrite);
             xmmCacheAllocTemp();
             xmmCacheClearKeep();
             xmmCacheFlush();
         }},
        // Nine registers in sequence: the ninth evicts slot 0, writing it back first.
        {"movss " + fpr(0) + ", xmm0; movss xmm0, " + fpr(8),
         [] {
             xmmCacheReset();
             for (int n = 0; n < 8; ++n) useFpr(n, xmmModeWrite);
             useFpr(8, xmmModeRead);
             for (XmmCacheSlot& slot : xmmCache) slot = {};
         }},
        // A slot the instruction needs is passed over: slot 1 goes instead (clean, no store).
        {"movss xmm1, " + fpr(9),
         [] {
             xmmCacheReset();
             for (int n = 0; n < 8; ++n) useFpr(n, n == 0 ? xmmModeWrite : 0);  // 1-7 clean, not loaded
             xmmCacheKeepFPR(0);
             xmmCacheAllocFPR(9, xmmModeRead);
             for (XmmCacheSlot& slot : xmmCache) slot = {};
         }},
        // VU registers and the memory operand move as 16 aligned bytes, the accumulator as 4.
        {"movaps xmm0, XMMWORD PTR " + address(&vf[5]) + "; movaps XMMWORD PTR " + address(&vf[5]) +
             ", xmm0; movaps xmm0, XMMWORD PTR " + address(&memoryOperand) + "; movss DWORD PTR " +
             address(&fpuRegisterFile.ACC) + ", xmm1",
         [] {
             xmmCacheReset();
             xmmCacheKeepVF(5);
             xmmCacheAllocVF(&unit, 5, xmmModeRead | xmmModeWrite);
             xmmCacheClearKeep();
             xmmCacheFree(0);
             xmmCacheAllocMem(&memoryOperand, xmmModeRead);
             xmmCacheAllocACC(xmmModeWrite);
             xmmCacheFree(0);  // clean: nothing
             xmmCacheFlush();
         }},
    });
}

TEST(XmmCache, HitsAndTheRecordAfterAFlush) {
    x86SetEmitCursor(scratchCode);
    xmmCacheReset();
    const int a = useFpr(4, xmmModeRead);
    const int b = useFpr(4, xmmModeWrite);
    EXPECT_EQ(a, b);
    EXPECT_EQ(xmmCache[a].mode, xmmModeRead | xmmModeWrite);
    EXPECT_EQ(useFpr(5, xmmModeRead), a + 1);
    EXPECT_EQ(xmmCacheAllocACC(xmmModeRead), xmmCacheAllocACC(xmmModeWrite));
    xmmCacheFlush();
    for (const XmmCacheSlot& slot : xmmCache) EXPECT_EQ(slot.inUse, 0u);
}

// Eight values needed at once is all there is: the ninth gets no slot and
// nothing of the record changes.
TEST(XmmCache, AllSlotsNeededGivesNoSlot) {
    RecordingConsole console;
    Config.Ps2Out = 1;
    x86SetEmitCursor(scratchCode);
    xmmCacheReset();
    xmmCacheFailed = false;
    for (int n = 0; n < 8; ++n) xmmCacheAllocFPR(n, xmmModeRead);
    XmmCacheSlot before[xmmCacheSlots];
    std::copy(std::begin(xmmCache), std::end(xmmCache), before);
    EXPECT_EQ(xmmCacheAllocFPR(8, xmmModeRead), -1);
    EXPECT_EQ(xmmCacheAllocTemp(), -1);
    EXPECT_TRUE(xmmCacheFailed);
    EXPECT_EQ(std::memcmp(before, xmmCache, sizeof before), 0);
    EXPECT_NE(console.output.find("*KORIM*: VUrec ERROR\n"), std::string::npos);
    Config.Ps2Out = 0;
    xmmCacheFailed = false;
    xmmCacheReset();
}

namespace {

// A translator that needs nine FPU registers at once.
void greedy() {
    for (int n = 0; n < 9; ++n) {
        xmmCacheKeepFPR(n);
        xmmCacheAllocFPR(n, xmmModeRead);
    }
    xmmCacheClearKeep();
}

}  // namespace

// Its code is thrown away: the block ends before it, and the next block,
// which starts with it and an empty cache, cannot be compiled at all.
TEST(XmmCache, AnInstructionThatNeedsTooManyRegistersSplitsTheBlockOrStopsTheRecompiler) {
    EeLockstep machine;
    if (!machine.ready()) GTEST_SKIP() << machine.whyNot();
    EeRecTranslator& slot = eeRecOpTable.primary[19];
    const EeRecTranslator saved = slot;
    slot = greedy;
    const u32 greedyWord = 19u << 26;
    machine.writeCode(streamCodeAddress, {0x24420001, greedyWord, 0x24420001, 0x03E00008, 0});
    eeRegisters.pc = streamCodeAddress;
    eeRegisters.GPR[2].UD[0] = 0;
    EXPECT_EQ(machine.runOneBlock(), "");
    EXPECT_EQ(eeRegisters.pc, streamCodeAddress + 4);
    EXPECT_EQ(eeRegisters.GPR[2].UD[0], 1u);
    {
        RecordingMessages messages;
        eeRecExecuteBlock();
        EXPECT_EQ(messages.texts, std::vector<std::string>{"Unrecoverable error while running recompiler"});
        EXPECT_EQ(*eeRecBlockSlot(streamCodeAddress + 4), nullptr);
    }
    slot = saved;
    ignoreDestroy = 1;
    if (uiIsWindow(mainWindow)) uiDestroyWindow(mainWindow);
    ignoreDestroy = 0;
    mainWindow = nullptr;
}
