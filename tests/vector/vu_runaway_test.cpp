// A micro program that never reaches its E bit: every loop that runs a unit
// to its end gives up after vuRunawayCycles and stops the unit, so the EE
// (and with it Esc) comes back.
#include <functional>
#include <string>

#include "ee/branch_update.h"
#include "ee/counters.h"
#include "ee/registers.h"
#include "vector/cop2.h"
#include "vif_fixture.h"

using namespace vuenc;

namespace {

constexpr u32 cop2Word(u32 rs, u32 rt, u32 rd, u32 rest = 0) { return 0x48000000 | rs << 21 | rt << 16 | rd << 11 | rest; }
constexpr u32 qmfc2Interlocked = cop2Word(1, 2, 1, 1);
constexpr u32 vcallms0 = 0x4A000038;

class VuRunaway : public VifFixture {
protected:
    void SetUp() override {
        VifFixture::SetUp();
        eeRegisters = {};
        eeCounterNextStart = 0;
        eeCounterNextDelta = 0xFFFFFFFF;  // no counter deadline in the per-branch update
        // A branch to itself with a delay slot: it never ends.
        for (VectorUnitState* vu : {&VU0, &VU1}) {
            const u32 loop[4] = {B(-1), NOP, LNOP, NOP};
            std::memcpy(vu->Micro + 0x40, loop, sizeof loop);
            vu->branch = 0;
        }
    }
    void TearDown() override {
        VU0.VI[vpuStatRegister] = 0;
        VU0.branch = VU1.branch = 0;
        VifFixture::TearDown();
    }
    static void cop2(u32 word) {
        eeRegisters.code = word;
        cop2Decode();
    }

    struct Case {
        const char* name;
        int unit;
        std::function<void()> wait;
    };
    // Starts the loop on the case's unit, runs the wait and checks that it
    // stopped the program once the bound had passed.
    void expectStopped(const Case& c) {
        SCOPED_TRACE(c.name);
        console.output.clear();
        VectorUnitState& vu = vuOf(c.unit);
        c.unit == 0 ? vu0ExecMicro(0x40) : vu1ExecMicro(0x40);
        const u32 start = vu.cycle;
        c.wait();
        // A program that VCALLMS started after the stop is left to run.
        const std::string line = "VU" + std::to_string(c.unit) + " micro program without end stopped at TPC 40\n";
        EXPECT_EQ(console.output.substr(0, line.size()), line);
        EXPECT_GE(vu.cycle - start, vuRunawayCycles);
        EXPECT_LT(vu.cycle - start, vuRunawayCycles + 4);
        VU0.VI[vpuStatRegister] &= ~(vpuStatVu0Running | vpuStatVu1Running);
        vif0 = {};
        vif1 = {};
    }
};

// The interpreter back end's run, which the per-branch update calls.
TEST_F(VuRunaway, TheBackEndsRunStopsAProgramWithoutEnd) {
    for (int unit : {0, 1}) expectStopped({unit ? "VU1" : "VU0", unit, [] { cpuBranchUpdate(); }});
}

// The waits bound themselves too, for a back end that runs a block at a time.
TEST_F(VuRunaway, EveryWaitStopsAProgramWithoutEnd) {
    vifTestBackend.executeVU0Block = vu0Step;
    vifTestBackend.executeVU1Block = vu1Step;
    const Case cases[] = {
        {"VIF0 FLUSHE", 0, [] { feed(0, {code(vifFLUSHE, 0, 0)}); }},
        {"VIF1 FLUSH", 1, [] { feed(1, {code(vifFLUSH, 0, 0)}); }},
        {"COP2 interlocked move", 0, [] { cop2(qmfc2Interlocked); }},
        {"VCALLMS", 0, [] { cop2(vcallms0); }},
    };
    for (const Case& c : cases) expectStopped(c);
}

// A program that ends is never cut short, however long it runs.
TEST_F(VuRunaway, AProgramThatEndsRunsToItsEnd) {
    // vi1 counts down from 0x7FFF through a loop of two pairs.
    const u32 program[] = {IADDIU(1, 0, 0x7FFF), NOP, IADDI(1, 1, -1), NOP, IBNE(1, 0, -2), NOP,
                           LNOP, NOP, LNOP, NOP | E, LNOP, NOP};
    std::memcpy(VU1.Micro, program, sizeof program);
    vu1ExecMicro(0);
    feed(1, {code(vifFLUSH, 0, 0)});
    EXPECT_EQ(VU1.VI[1], 0u);
    EXPECT_EQ(console.output, "");
    EXPECT_EQ(VU0.VI[vpuStatRegister] & vpuStatVu1Running, 0u);
}

}  // namespace
