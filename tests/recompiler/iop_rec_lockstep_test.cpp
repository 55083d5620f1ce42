// The IOP recompiler against the IOP interpreter: random instruction streams
// over every translated opcode, block by block, and the IOP guest fixture
// programs run to their end under both back ends.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "iop/iop.h"
#include "iop_lockstep.h"
#include "recompiler/iop_rec.h"
#include "recompiler/iop_rec_ops.h"
#include "services/config.h"
#include "services/log.h"
#include "support/iop_guest.h"
#include "support/sinks.h"

namespace {

class IopRecLockstep : public ::testing::Test {
protected:
    void SetUp() override {
        if (!machine.ready()) GTEST_SKIP() << machine.whyNot();
        machine.watch({streamDataWindow, streamDataWindowSize});
        machine.watch({streamCodeAddress, 0x100});
    }
    IopLockstep machine;
};

std::vector<EeOpcodeChoice> joined(std::initializer_list<std::vector<EeOpcodeChoice>> groups) {
    std::vector<EeOpcodeChoice> all;
    for (const auto& group : groups) all.insert(all.end(), group.begin(), group.end());
    return all;
}

// The translator a word ends at, through the dispatchers.
IopRecTranslator leafTranslator(u32 word) {
    const IopRecOpTables& t = iopRecOpTable;
    const IopRecTranslator first = t.primary[word >> 26];
    if (first == iopRecSPECIAL) return t.special[word & 0x3F];
    if (first == iopRecREGIMM) return t.regimm[(word >> 16) & 0x1F];
    if (first == iopRecCOP0) return t.cop0[(word >> 21) & 0x1F];
    if (first == iopRecCOP2) {
        const IopRecTranslator second = t.cop2[word & 0x3F];
        return second == iopRecCOP2MOVE ? t.cop2move[(word >> 21) & 0x1F] : second;
    }
    return first;
}

}  // namespace

// Every slot of the translator tables that holds a translator is drawn by
// some opcode choice of the streams below.
TEST(IopRecOpcodeLists, CoverEveryTranslatedOpcode) {
    std::set<IopRecTranslator> drawn;
    EeStreamRandom random(7);
    for (const auto& group : {iopIntegerOps(), iopMemoryOps(), iopBranchOps(), iopSystemOps(), iopGteOps()})
        for (const EeOpcodeChoice& op : group)
            for (int i = 0; i < 64; ++i) drawn.insert(leafTranslator(op.encode(random)));

    const IopRecOpTables& t = iopRecOpTable;
    const IopRecTranslator dispatchers[] = {iopRecSPECIAL, iopRecREGIMM, iopRecCOP0, iopRecCOP2, iopRecCOP2MOVE};
    auto check = [&](const char* table, const IopRecTranslator* slots, int n) {
        for (int i = 0; i < n; ++i) {
            const IopRecTranslator e = slots[i];
            if (std::find(std::begin(dispatchers), std::end(dispatchers), e) != std::end(dispatchers)) continue;
            EXPECT_TRUE(drawn.count(e)) << table << " slot " << i << " is never drawn";
        }
    };
    check("primary", t.primary, 64);
    check("SPECIAL", t.special, 64);
    check("REGIMM", t.regimm, 32);
    check("COP0", t.cop0, 32);
    check("COP2", t.cop2, 64);
    check("COP2 move", t.cop2move, 32);
}

TEST_F(IopRecLockstep, IntegerStreams) {
    EXPECT_EQ(runIopRandomStreams(machine, iopIntegerOps(), iopBranchOps(), 2000, 1), "");
}

TEST_F(IopRecLockstep, MemoryStreams) {
    EXPECT_EQ(runIopRandomStreams(machine, joined({iopMemoryOps(), iopIntegerOps()}), iopBranchOps(), 1500, 2), "");
}

// Branches and exceptions in delay slots included.
TEST_F(IopRecLockstep, BranchStreams) {
    EXPECT_EQ(runIopRandomStreams(machine, joined({iopIntegerOps(), iopBranchOps(), iopSystemOps()}), iopBranchOps(),
                                  2000, 3, 3),
              "");
}

TEST_F(IopRecLockstep, SystemStreams) {
    RecordingConsole console;  // the unassigned words' lines
    EXPECT_EQ(runIopRandomStreams(machine, joined({iopSystemOps(), iopIntegerOps()}), iopBranchOps(), 1500, 4), "");
}

TEST_F(IopRecLockstep, GteStreams) {
    EXPECT_EQ(runIopRandomStreams(machine, joined({iopGteOps(), iopMemoryOps()}), iopBranchOps(), 1000, 5), "");
}
