// The VU1 micro recompiler's core: blocks and their ends, the pair rules,
// the publications of flags, Q and P, TPC values from the guest, the clears,
// the code area, the run operation and the runaway bound.
//
// What the lockstep comparisons leave out, each for its reason:
// - Status, MACflag and ClipFlag are compared where instructions of the same block read them (flags are computed only there).
// - Q and P in VI22 and VI23 are compared once the interpreter has published them (a block publishes what is pending at its end).
// - The cycle count and the pipeline entries are timing (one block per update), not results.
// - The D and T bits are not looked at by translated code (no program here sets them).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ee/backend.h"
#include "ee/interpreter.h"
#include "abi_probe.h"
#include "lockstep.h"
#include "vu_streams.h"
#include "recompiler/ee_rec.h"
#include "recompiler/emitter/cpu_detect.h"
#include "recompiler/vu_rec.h"
#include "services/config.h"
#include "services/log.h"
#include "support/sinks.h"
#include "support/vu_encode.h"
#include "ee/registers.h"
#include "vector/cop2.h"
#include "vector/vif.h"
#include "vector/vu.h"

using namespace vuenc;

namespace {

using Program = std::vector<std::pair<u32, u32>>;

class Vu1Rec : public ::testing::Test {
protected:
    void SetUp() override {
        if (!machine.ready()) GTEST_SKIP() << machine.whyNot();
        Config.Vurec = 0;
        eeRecResetVU1();
        vu1ResetUnit();
        VU0.VI[vpuStatRegister] = 0;
        for (VuFmacPipe& p : VU1.fmac) p = {};
        VU1.fdiv = {};
        VU1.efu = {};
        VU1.cycle = VU1.branch = VU1.branchTarget = 0;
        VU1.q = VU1.p = 0.0f;
        VU1.macFlag = VU1.statusFlag = VU1.clipFlag = 0;
    }
    void TearDown() override { Config.Vurec = 1; }

    static void setVf(int n, float x, float y, float z, float w) {
        VU1.VF[n].UL[0] = f2u(x);
        VU1.VF[n].UL[1] = f2u(y);
        VU1.VF[n].UL[2] = f2u(z);
        VU1.VF[n].UL[3] = f2u(w);
    }
    std::string run(const Program& program, u32 at = 0, u32 tpc = 0, Vu1Compare mode = Vu1Compare::exact) {
        machine.loadVu1Program(at, program);
        return machine.runVu1Program(tpc, mode);
    }
    EeLockstep machine;
};

constexpr u32 SQI(u32 fs, u32 it) { return lowerSub(0x3D, 13, XYZW, it, fs); }
constexpr u32 MULAx(u32 fs, u32 ft) { return upperSub(0x3C, 6, XYZW, fs, ft); }
constexpr u32 MADDAy(u32 fs, u32 ft) { return upperSub(0x3D, 2, XYZW, fs, ft); }
constexpr u32 MADDz(u32 fd, u32 fs, u32 ft) { return upper(0x0A, XYZW, fd, fs, ft); }

}  // namespace

// The interpreter tests' programs, on VU1.
TEST_F(Vu1Rec, TheInterpretersProgramsAgree) {
    const struct {
        const char* name;
        Program program;
    } cases[] = {
        {"E bit", {{IADDI(1, 1, 1), NOP | E}, {IADDI(1, 1, 2), NOP}, {IADDI(1, 1, 4), NOP}}},
        {"hidden upper result", {{MOVE(XYZW, 7, 5), ADD(XYZW, 5, 5, 6) | E}, {LNOP, NOP}}},
        {"both write one register", {{MOVE(XYZW, 5, 8), ADD(XYZW, 5, 5, 6) | E}, {LNOP, NOP}}},
        {"CLIP and FCSET", {{FCSET(0xABCDEF), CLIP(1, 2) | E}, {LNOP, NOP}}},
        {"FCAND in the CLIP pair", {{FCAND(1), CLIP(1, 2) | E}, {LNOP, NOP}}},
        {"I bit", {{f2u(5.0f), ADDi(X, 2, 1) | I | E}, {LNOP, NOP}}},
        {"branch in a delay slot",
         {{B(3), NOP},
          {B(3), NOP},
          {IADDI(1, 1, 1), NOP},
          {IADDI(2, 2, 1), NOP},
          {IADDI(3, 3, 1), NOP | E},
          {IADDI(4, 4, 1), NOP | E},
          {LNOP, NOP}}},
        {"transform",
         {{LQI(XYZW, 4, 1), NOP},
          {LNOP, MULAx(1, 4)},
          {LNOP, MADDAy(2, 4)},
          {LNOP, MADDz(5, 3, 4)},
          {SQI(5, 2), NOP},
          {LNOP, NOP | E},
          {LNOP, NOP}}},
        {"loop", {{IADDIU(3, 0, 5), NOP}, {IADDI(3, 3, -1), NOP}, {IBNE(3, 0, -2), NOP}, {IADDI(4, 4, 1), NOP},
                  {LNOP, NOP | E}, {LNOP, NOP}}},
        {"DIV then Q", {{DIV(1, 0, 2, 3), NOP}, {WAITQ, NOP}, {LNOP, upper(0x1C, XYZW, 6, 1, 0)}, {LNOP, NOP | E},
                        {LNOP, NOP}}},
        {"the DMA-fed program",
         {{LQ(XYZW, 1, 0, 0), NOP}, {LQ(XYZW, 2, 0, 1), NOP}, {IADDIU(5, 0, 0x1234), ADD(XYZW, 3, 1, 2)},
          {SQ(XYZW, 3, 0, 2), NOP}, {LNOP, NOP | E}, {LNOP, NOP}}},
        {"XGKICK", {{IADDIU(2, 0, 0x400), NOP}, {lowerSub(0x3C, 27, 0, 0, 2), NOP}, {IADDIU(2, 0, 0x3FF), NOP},
                    {lowerSub(0x3C, 27, 0, 0, 2), NOP | E}, {LNOP, NOP}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        setVf(1, 5, 0, 0, 0);
        setVf(2, 0, 0, 0, 1);
        setVf(5, 1, 2, 3, 4);
        setVf(6, 10, 20, 30, 40);
        setVf(8, 7, 7, 7, 7);
        VU1.VI[1] = 0;
        VU1.VI[2] = 0x200;
        VU1.VI[vuRegI] = f2u(2.0f);
        EXPECT_EQ(run(c.program), "");
    }
}

// The translated opcodes, and every opcode through the tables as they stand,
// with SSE2 and with SSE alone.
// Tolerated: translated arithmetic is single precision rounded toward zero without clamping (Vu1Compare::singlePrecision).
TEST_F(Vu1Rec, RandomPairStreamsAgree) {
    const u32 sse2 = x86CpuInfo.hasStreamingSIMD2Extensions;
    const std::vector<VuStreamChoice> uppers = vuStreamSelect(vuStreamUppers(), vu1RecUpperInline);
    const std::vector<VuStreamChoice> lowers = vuStreamSelect(vuStreamLowers(), vu1RecLowerInline);
    for (u32 host : {1u, 0u}) {
        SCOPED_TRACE(host ? "SSE2" : "SSE only");
        x86CpuInfo.hasStreamingSIMD2Extensions = host && sse2;
        EXPECT_EQ(runVu1RandomStreams(machine, uppers, lowers, 3000, 37, Vu1Compare::singlePrecision), "");
        EXPECT_EQ(runVu1RandomStreams(machine, vuStreamUppers(), vuStreamLowers(), 2000, 36, Vu1Compare::singlePrecision), "");
    }
    x86CpuInfo.hasStreamingSIMD2Extensions = sse2;
}

namespace {

constexpr u32 IDLE = lower2(0x30, 0, 0, 0);  // IADD VI00, VI00, VI00: no pipeline entry
constexpr u32 MFIR(u32 dest, u32 ft, u32 is) { return lowerSub(0x3D, 15, dest, ft, is); }
constexpr u32 IADD(u32 id, u32 is, u32 it) { return lower2(0x30, id, is, it); }
constexpr u32 FSAND(u32 it, u32 imm12) { return lower(0x16, fields((imm12 >> 11) & 1, it, 0, 0) | (imm12 & 0x7FF)); }
constexpr u32 FSSET(u32 imm12) { return lower(0x15, fields((imm12 >> 11) & 1, 0, 0, 0) | (imm12 & 0x7FF)); }
constexpr u32 FMAND(u32 it, u32 is) { return lower(0x1A, fields(0, it, is, 0)); }
constexpr u32 FCGET(u32 it) { return lower(0x1C, fields(0, it, 0, 0)); }
constexpr u32 JALR(u32 it, u32 is) { return lower(0x25, fields(0, it, is, 0)); }
constexpr u32 IBEQ(u32 it, u32 is, s32 offset) { return lower(0x28, fields(0, it, is, 0) | imm11(offset)); }
constexpr u32 ESADD(u32 fs) { return lowerSub(0x3C, 28, 0, 0, fs); }
constexpr u32 MFP(u32 dest, u32 ft) { return lowerSub(0x3C, 25, dest, ft, 0); }
constexpr u32 SUB(u32 dest, u32 fd, u32 fs, u32 ft) { return upper(0x2C, dest, fd, fs, ft); }
constexpr u32 MULq(u32 dest, u32 fd, u32 fs) { return upper(0x1C, dest, fd, fs, 0); }
constexpr u32 ADDq(u32 dest, u32 fd, u32 fs) { return upper(0x20, dest, fd, fs, 0); }

Program withIdle(Program body, int idleBefore) {
    Program p;
    for (int i = 0; i < idleBefore; ++i) p.push_back({IDLE, NOP});
    p.insert(p.end(), body.begin(), body.end());
    p.push_back({IDLE, NOP | E});
    p.push_back({IDLE, NOP});
    return p;
}

}  // namespace

// Flags, Q and P reach their VI registers at the pair the interpreter's
// pipelines publish them: readers at every distance from their producers.
TEST_F(Vu1Rec, PublicationsFollowThePipelinesAtEveryDistance) {
    struct Case {
        const char* name;
        Program producer;
        u32 reader;
    } cases[] = {
        {"status of a SUB", {{IDLE, SUB(XYZW, 0, 1, 2)}}, FSAND(3, 0xFFF)},
        {"MAC of a SUB", {{IDLE, SUB(X | Z, 0, 2, 1)}}, FMAND(3, 4)},
        {"sticky bits of two SUBs", {{IDLE, SUB(XYZW, 0, 1, 1)}, {IDLE, SUB(Y, 0, 2, 1)}}, FSAND(3, 0xFFF)},
        {"status after FSSET", {{IDLE, SUB(XYZW, 0, 2, 1)}, {FSSET(0xFC0), NOP}}, FSAND(3, 0xFFF)},
        {"clip flag of a CLIP", {{IDLE, CLIP(1, 2)}}, FCGET(3)},
        {"clip flag of FCSET", {{FCSET(0x123456), NOP}, {IDLE, ADD(X, 0, 0, 0)}}, FCGET(3)},
        {"status of a DIV by zero", {{DIV(1, 0, 0, 0), NOP}}, FSAND(3, 0xFFF)},
        {"Q of a DIV", {{DIV(2, 0, 1, 0), NOP}}, MFIR(XYZW, 9, vuRegQ)},
        {"P of an ESADD", {{ESADD(1), NOP}}, MFP(XYZW, 9)},
        {"Q read by the upper", {{DIV(2, 0, 1, 0), NOP}}, 0},
    };
    for (const Case& c : cases) {
        for (int distance = 0; distance <= 14; ++distance) {
            SCOPED_TRACE(std::string(c.name) + " at distance " + std::to_string(distance));
            SetUp();
            setVf(1, 1.5f, -2.0f, 0.0f, 4.0f);
            setVf(2, -3.0f, 2.0f, 0.5f, -1.0f);
            VU1.VI[4] = 0xFFFF;
            VU1.VI[vuRegQ] = f2u(7.0f);
            Program body = c.producer;
            for (int i = 0; i < distance; ++i) body.push_back({IDLE, NOP});
            if (c.reader) body.push_back({c.reader, NOP});
            else body.push_back({IDLE, MULq(XYZW, 10, 1)});
            body.push_back({IADD(5, 3, 0), NOP});
            EXPECT_EQ(run(withIdle(body, 0)), "");
        }
    }
}

// The pair rules and the runs that end where micro memory ends.
TEST_F(Vu1Rec, ProgramsThatLeaveMicroMemoryStopAsInTheInterpreter) {
    const struct {
        const char* name;
        u32 at, tpc;
        Program program;
    } cases[] = {
        {"running off the end from 0x3FF8", 0x3FF8, 0x3FF8, {{IADDI(1, 1, 1), NOP}}},
        {"an E bit in the last pair", 0x3FF8, 0x3FF8, {{IADDI(1, 1, 1), NOP | E}}},
        {"a branch in the last pair", 0x3FF8, 0x3FF8, {{B(-4), NOP}}},
        {"JR past micro memory", 0, 0, {{IADDIU(5, 0, 0x900), NOP}, {JR(5), NOP}, {IADDI(1, 1, 1), NOP}, {LNOP, NOP | E}, {LNOP, NOP}}},
        {"JALR to the end of micro memory", 0, 0, {{IADDIU(5, 0, 0x7FF), NOP}, {JALR(6, 5), NOP}, {IADDI(1, 1, 1), NOP}}},
        {"a start past micro memory (CTC2 to CMSAR1)", 0, 0x5000, {{LNOP, NOP | E}, {LNOP, NOP}}},
        {"a start just below the limit", 0, 0x3FFC, {{LNOP, NOP | E}, {LNOP, NOP}}},
        {"an unaligned start", 0x10, 0x13, {{IADDI(1, 1, 1), NOP}, {LNOP, NOP | E}, {LNOP, NOP}, {LNOP, NOP}}},
        {"a branch target of -8", 0, 0, {{B(-2), NOP}, {IADDI(1, 1, 1), NOP}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (std::string(c.name) == "a branch target of -8") machine.loadVu1Program(0x3FF8, {{IADDI(2, 2, 7), NOP | E}});
        EXPECT_EQ(run(c.program, c.at, c.tpc), "");
    }
}

// A branch, an E bit or nothing in the 256th pair, and blocks that grow to 257 pairs.
TEST_F(Vu1Rec, BlockShapes) {
    const struct {
        const char* name;
        Program program;
        int pairs, end;
    } cases[] = {
        {"E in the first pair", {{IADDI(1, 1, 1), NOP | E}, {IADDI(1, 1, 1), NOP}}, 2, 0},
        {"a branch in the 256th pair", {}, 257, 255},
        {"256 pairs without an end", {}, 256, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Program p = c.program;
        if (p.empty()) {
            p.assign(255, {IADDI(1, 1, 1), NOP});
            p.push_back({std::string(c.name) == "a branch in the 256th pair" ? IBNE(1, 0, 2) : IADDI(2, 2, 1), NOP});
            p.push_back({IADDI(3, 3, 1), NOP});
            for (int i = 0; i < 3; ++i) p.push_back({IADDI(4, 4, 1), NOP});
            p.push_back({LNOP, NOP | E});
            p.push_back({LNOP, NOP});
        }
        machine.loadVu1Program(0, p);
        const VuRecBlockShape shape = vuRecAnalyseBlock(0);
        EXPECT_EQ(shape.pairs, c.pairs);
        EXPECT_EQ(shape.end, c.end);
        EXPECT_EQ(machine.runVu1Program(0), "");
    }
}

TEST_F(Vu1Rec, TheAnalysisStallsOnFmacResultsAndIgnoresTheIBitsLowerWord) {
    machine.loadVu1Program(0, {{IDLE, ADD(XYZW, 1, 2, 3)},
                               {IDLE, MUL(XYZW, 4, 1, 1)},
                               {DIV(1, 0, 2, 0), NOP | I},  // data, not a DIV
                               {WAITQ, NOP},
                               {LNOP, NOP | E},
                               {LNOP, NOP}});
    vuRecAnalyseBlock(0);
    EXPECT_EQ(vuPairInfo[0].cycle, 0);
    EXPECT_EQ(vuPairInfo[1].cycle, 3);  // waits for VF1
    EXPECT_EQ(vuPairInfo[2].cycle, 4);
    EXPECT_EQ(vuPairInfo[3].cycle, 5);  // no DIV to wait for
    EXPECT_FALSE(vuPairInfo[3].before.q);
}

// A flag reader makes the block compute the flags of its writers up to the
// one it reads; a block without readers computes none.
TEST_F(Vu1Rec, FlagCodeOnlyWhereAReaderNeedsIt) {
    machine.loadVu1Program(0, {{IDLE, ADD(XYZW, 1, 2, 3)}, {IDLE, MUL(XYZW, 4, 2, 2)}, {IDLE, NOP}, {IDLE, NOP},
                               {FSAND(5, 3), NOP}, {IDLE, SUB(XYZW, 6, 2, 3) | E}, {IDLE, NOP}});
    vuRecAnalyseBlock(0);
    EXPECT_TRUE(vuPairInfo[0].statusUse & vuRecFlagCode);
    EXPECT_FALSE(vuPairInfo[5].statusUse & vuRecFlagCode);  // after the flags FSAND reads
    EXPECT_EQ(vuPairInfo[0].snapshot, vuRecSaveStatus);
    machine.loadVu1Program(0, {{IDLE, ADD(XYZW, 1, 2, 3)}, {IDLE, MUL(XYZW, 4, 2, 2) | E}, {IDLE, NOP}});
    vuRecAnalyseBlock(0);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(vuPairInfo[i].statusUse & vuRecFlagCode);
}

namespace {

// Runs VU1 the way the per-branch update does, one executeVU1Block per call, until it stops.
u32 runByUpdates(u32 tpc, u32 bound = 100000) {
    vu1ExecMicro(tpc);
    u32 calls = 0;
    while ((VU0.VI[vpuStatRegister] & vpuStatVu1Running) && calls < bound) {
        cpuBackendActive->executeVU1Block();
        ++calls;
    }
    return calls;
}

constexpr u32 mpgCode(u32 pairs, u32 address) { return (0x4Au << 24) | (pairs << 16) | (address / 8); }

}  // namespace

// An MPG upload that rewrites the middle of a translated block drops the
// block, also though it starts before the upload; the new code runs.
TEST_F(Vu1Rec, AnMpgInTheMiddleOfABlockRunsTheNewCode) {
    vif1ResetUnit();
    machine.loadVu1Program(0, {{IADDI(1, 1, 1), NOP}, {IADDI(2, 2, 1), NOP}, {IADDI(3, 3, 1), NOP}, {LNOP, NOP | E}, {LNOP, NOP}});
    runByUpdates(0);
    ASSERT_NE(vu1RecBlockAt(0), nullptr);
    EXPECT_EQ(VU1.VI[2], 1u);
    const u32 replacement = IADDI(2, 2, 5);
    const u32 words[] = {mpgCode(1, 8), replacement, NOP};
    VIF1transfer(words, 3);
    EXPECT_EQ(vu1RecBlockAt(0), nullptr);
    runByUpdates(0);
    EXPECT_EQ(VU1.VI[2], 6u);
    // An upload of unchanged code keeps the translation.
    ASSERT_NE(vu1RecBlockAt(0), nullptr);
    VIF1transfer(words, 3);
    EXPECT_NE(vu1RecBlockAt(0), nullptr);
}

TEST_F(Vu1Rec, ClearsDropTheBlocksThatOverlapTheRange) {
    machine.loadVu1Program(0x100, {{IADDI(1, 1, 1), NOP}, {IADDI(1, 1, 1), NOP}, {LNOP, NOP | E}, {LNOP, NOP}});
    machine.loadVu1Program(0x200, {{LNOP, NOP | E}, {LNOP, NOP}});
    runByUpdates(0x100);
    runByUpdates(0x200);
    const struct {
        u32 address, words;
        bool blockAt100, blockAt200;
    } cases[] = {
        {0x0F8, 2, true, true},    // ends where the block starts
        {0x118, 2, false, true},   // the block's last pair
        {0x120, 0x38, true, true}, // after it, before the next
        {0x108, 1, false, true},   // one word inside it
        {0x1F0, 8, true, false},   // starts inside the range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        runByUpdates(0x100);
        runByUpdates(0x200);
        eeRecClearVU1(c.address, c.words);
        EXPECT_EQ(vu1RecBlockAt(0x100) != nullptr, c.blockAt100);
        EXPECT_EQ(vu1RecBlockAt(0x200) != nullptr, c.blockAt200);
    }
}

// Near the end of the area the next compile starts over, and so does a block
// that would not fit in what is left; none is written into the guard page.
TEST_F(Vu1Rec, TheCodeAreaStartsOverBeforeItOverflows) {
    // Pairs heavy with calls and the clip flag's pair rule, for a block of some 30 KB.
    Program big(255, {FCAND(0xFFF), CLIP(1, 2)});
    big.push_back({LNOP, NOP | E});
    big.push_back({LNOP, NOP});
    machine.loadVu1Program(0, big);
    eeRecResetVU1();
    runByUpdates(0);
    const u32 size = static_cast<u32>(vu1RecEmitPos - vu1RecCodeArea);
    const u32 lastRoom = vu1RecCodeAreaSize - eeRecGuardPageSize - 0xC00;  // the room a pair needs, and the end's
    ASSERT_GT(size, lastRoom - 0xF8000);
    const struct {
        u32 used;
        bool startsOver;
    } cases[] = {{0x1000, false}, {0xF8000, true}, {lastRoom - size - 0x100, false}, {lastRoom - size + 0x800, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.used);
        eeRecResetVU1();
        vu1RecEmitPos = vu1RecCodeArea + c.used;
        VU1.VI[1] = 7;
        runByUpdates(0);
        EXPECT_LE(VU1.VI[1], 1u);  // FCAND wrote it
        EXPECT_EQ(vu1RecBlockAt(0) == vu1RecCodeArea, c.startsOver);
        EXPECT_LE(vu1RecEmitPos, vu1RecCodeArea + vu1RecCodeAreaSize - eeRecGuardPageSize);
    }
}

// Each call runs one block; Vurec set between two blocks hands the rest of
// the program to the interpreter at the TPC the last block stored; vu1count
// grows once per call.
TEST_F(Vu1Rec, OneBlockPerCallAndTheInterpreterTakesOverWithVurec) {
    machine.loadVu1Program(0, {{IADDI(1, 1, 1), NOP}, {B(2), NOP}, {IADDI(2, 2, 1), NOP}, {IADDI(3, 3, 1), NOP},
                               {IADDI(4, 4, 1), NOP | E}, {LNOP, NOP}});
    vu1ExecMicro(0);
    const u64 before = vu1count;
    cpuBackendActive->executeVU1Block();
    EXPECT_GT(vu1count, before);
    EXPECT_EQ(VU1.VI[vuRegTPC], 0x20u);
    EXPECT_EQ(VU1.VI[1], 1u);
    EXPECT_EQ(VU1.VI[2], 1u);
    EXPECT_EQ(VU1.VI[3], 0u);
    EXPECT_NE(VU0.VI[vpuStatRegister] & vpuStatVu1Running, 0u);
    Config.Vurec = 1;
    const u64 middle = vu1count;
    cpuBackendActive->executeVU1Block();
    EXPECT_GT(vu1count, middle);
    EXPECT_EQ(VU1.VI[3], 0u);
    EXPECT_EQ(VU1.VI[4], 1u);
    EXPECT_EQ(VU0.VI[vpuStatRegister] & vpuStatVu1Running, 0u);
}

// A program without end stops after vuRunawayCycles, with the interpreter's
// line and its one step more, whether it runs one block per update or in a
// loop that waits for the unit.
TEST_F(Vu1Rec, AProgramWithoutEndStopsAsTheInterpretersDoes) {
    RecordingConsole console;
    Config.Ps2Out = 1;
    machine.loadVu1Program(0x40, {{B(-1), NOP}, {IADDI(1, 1, 1), NOP}});
    const u32 calls = runByUpdates(0x40, 1u << 23);
    EXPECT_EQ(calls, vuRunawayCycles / 2);
    EXPECT_EQ(console.output, "VU1 micro program without end stopped at TPC 40\n");
    EXPECT_EQ(VU1.VI[1], (vuRunawayCycles / 2) & 0xFFFF);  // 16-bit
    SetUp();
    machine.loadVu1Program(0x40, {{B(-1), NOP}, {IADDI(1, 1, 1), NOP}});
    EXPECT_EQ(machine.runVu1Program(0x40), "");
}

// NOP, WAITQ and WAITP translate to nothing, unassigned encodings to nothing
// but their log line.
TEST_F(Vu1Rec, EmptyAndUnassignedSlotsEmitNoCalls) {
    machine.loadVu1Program(0, {{WAITQ, NOP}, {lowerSub(0x3F, 30, 0, 0, 0), NOP}, {lower(0x40, 0x3F | (29 << 6)), 0x2BF},
                               {0x7Fu << 25, 0x30 | E}, {WAITQ, NOP}});
    RecordingConsole console;
    Config.Ps2Out = 1;
    varLog = 1u | varLogToConsole;
    AbiCallProbe probe;
    runByUpdates(0);
    varLog = 0;
    EXPECT_EQ(probe.calls(), 0u);
    EXPECT_EQ(console.output, "Unknown VU1 micromode opcode called\nUnknown VU1 micromode opcode called\n"
                              "Unknown VU1 micromode opcode called\nUnknown VU1 micromode opcode called\n");
}

// ---- the translators, as named fixtures ----

namespace {

constexpr u32 MADD(u32 dest, u32 fd, u32 fs, u32 ft) { return upper(0x29, dest, fd, fs, ft); }
constexpr u32 MSUB(u32 dest, u32 fd, u32 fs, u32 ft) { return upper(0x2D, dest, fd, fs, ft); }
constexpr u32 MAX(u32 dest, u32 fd, u32 fs, u32 ft) { return upper(0x2B, dest, fd, fs, ft); }
constexpr u32 MINIx(u32 dest, u32 fd, u32 fs, u32 ft) { return upper(0x14, dest, fd, fs, ft); }
constexpr u32 MAXi(u32 dest, u32 fd, u32 fs) { return upper(0x1D, dest, fd, fs, 0); }
constexpr u32 MADDw(u32 dest, u32 fd, u32 fs, u32 ft) { return upper(0x0B, dest, fd, fs, ft); }
constexpr u32 MSUBAx(u32 dest, u32 fs, u32 ft) { return upperSub(0x3C, 3, dest, fs, ft); }
constexpr u32 MADDA(u32 dest, u32 fs, u32 ft) { return upperSub(0x3D, 10, dest, fs, ft); }
constexpr u32 ADDAi(u32 dest, u32 fs) { return upperSub(0x3E, 8, dest, fs, 0); }
constexpr u32 ABS(u32 dest, u32 ft, u32 fs) { return upperSub(0x3D, 7, dest, fs, ft); }
constexpr u32 FTOI(u32 scale, u32 dest, u32 ft, u32 fs) { return upperSub(0x3C + scale, 5, dest, fs, ft); }
constexpr u32 MR32(u32 dest, u32 ft, u32 fs) { return lowerSub(0x3D, 12, dest, ft, fs); }
constexpr u32 MTIR(u32 fsf, u32 it, u32 fs) { return lowerSub(0x3C, 15, fsf, it, fs); }
constexpr u32 RINIT(u32 fs, u32 fsf) { return lowerSub(0x3E, 16, fsf, 0, fs); }
constexpr u32 RXOR(u32 fs, u32 fsf) { return lowerSub(0x3F, 16, fsf, 0, fs); }
constexpr u32 RGET(u32 dest, u32 ft) { return lowerSub(0x3D, 16, dest, ft, 0); }
constexpr u32 RNEXT(u32 dest, u32 ft) { return lowerSub(0x3C, 16, dest, ft, 0); }
constexpr u32 SQRT(u32 ft, u32 ftf) { return lowerSub(0x3D, 14, ftf << 2, ft, 0); }
constexpr u32 IBEZ(u32 is, s32 offset) { return lower(0x2F, fields(0, 0, is, 0) | imm11(offset)); }
constexpr u32 IBLTZ(u32 is, s32 offset) { return lower(0x2C, fields(0, 0, is, 0) | imm11(offset)); }
constexpr u32 XTOP(u32 it) { return lowerSub(0x3C, 26, 0, it, 0); }
constexpr u32 ISUBIU(u32 it, u32 is, u32 imm15) { return lower(0x09, fields((imm15 >> 11) & 0xF, it, is, 0) | (imm15 & 0x7FF)); }

struct Fixture {
    const char* name;
    Program program;
    std::function<void()> setUp = [] {};
};

}  // namespace

class Vu1RecTranslators : public Vu1Rec {
protected:
    // Runs each program from registers of small exact values (so that single
    // precision rounds nothing) and expects bit-for-bit agreement.
    void expectAgreement(const std::vector<Fixture>& fixtures, Vu1Compare mode = Vu1Compare::exact) {
        for (const Fixture& f : fixtures) {
            SCOPED_TRACE(f.name);
            SetUp();
            for (int n = 1; n < 32; ++n)
                setVf(n, 0.5f * n, -0.25f * n, 2.0f - n, n % 3 ? 1.5f : -3.0f);
            for (u32& lane : VU1.ACC.UL) lane = f2u(-1.25f);
            VU1.VI[vuRegI] = f2u(0.75f);
            VU1.VI[vuRegQ] = f2u(-2.0f);
            f.setUp();
            Program p = f.program;
            p.push_back({IADD(14, 14, 14), NOP | E});
            p.push_back({IDLE, NOP});
            EXPECT_EQ(run(p, 0, 0, mode), "") << f.name;
        }
    }
};

TEST_F(Vu1RecTranslators, AliasedOperandsReadBeforeTheDestinationIsWritten) {
    expectAgreement({
        {"ADD VF3, VF3, VF4", {{IDLE, ADD(XYZW, 3, 3, 4)}}},
        {"ADD VF4, VF3, VF4", {{IDLE, ADD(XYZW, 4, 3, 4)}}},
        {"SUB VF4, VF3, VF4", {{IDLE, SUB(XYZW, 4, 3, 4)}}},
        {"SUB VF3, VF3, VF3", {{IDLE, SUB(XYZW, 3, 3, 3)}}},
        {"MADD VF2, VF1, VF2", {{IDLE, MADD(XYZW, 2, 1, 2)}}},
        {"MADD VF2, VF2, VF2", {{IDLE, MADD(XYZW, 2, 2, 2)}}},
        {"MSUB VF1, VF1, VF2", {{IDLE, MSUB(XYZW, 1, 1, 2)}}},
        {"MSUB.xy VF5, VF1, VF2", {{IDLE, MSUB(X | Y, 5, 1, 2)}}},
        {"ADDx VF5, VF6, VF5 (the broadcast field read first)", {{IDLE, ADDx(XYZW, 5, 6, 5)}}},
        {"MADDw.yz VF5, VF5, VF5", {{IDLE, MADDw(Y | Z, 5, 5, 5)}}},
        {"MADDA ACC, VF1, VF1 after MSUBAx", {{IDLE, MSUBAx(X | W, 2, 3)}, {IDLE, MADDA(XYZW, 1, 1)}}},
        {"ADDAi and MULi into VF0", {{IDLE, ADDAi(Y, 7)}, {IDLE, upper(0x1E, XYZW, 0, 7, 0)}}},
        {"MAX VF3, VF4, VF3", {{IDLE, MAX(XYZW, 3, 4, 3)}}},
        {"MINIx.xw VF2, VF3, VF2", {{IDLE, MINIx(X | W, 2, 3, 2)}}},
        {"MAXi VF0 emits nothing", {{IDLE, MAXi(XYZW, 0, 1)}}},
        {"ABS VF1, VF1", {{IDLE, ABS(XYZW, 1, 1)}}},
        {"FTOI12 VF1, VF1", {{IDLE, FTOI(2, XYZW, 1, 1)}}},
        {"MR32.xz VF1, VF1", {{MR32(X | Z, 1, 1), NOP}}},
        {"MOVE.yw VF1, VF1 and a masked MOVE", {{MOVE(Y | W, 1, 1), NOP}, {MOVE(X | Z, 2, 3), NOP}}},
        {"every mask of MUL", [] {
             Program p;
             for (u32 m = 0; m < 16; ++m) p.push_back({IDLE, MUL(m, 1 + m % 8, 9, 10)});
             return p;
         }()},
    });
}

// ABS, MAX and MINI give the interpreter's results on exponent-255 and denormal patterns.
TEST_F(Vu1RecTranslators, AbsMaxAndMiniOnEveryPattern) {
    const u32 patterns[][4] = {{0x7F800000, 0xFF800000, 0x7FFFFFFF, 0xFFC00000},
                               {0x00000001, 0x807FFFFF, 0x80000000, 0x00000000},
                               {0x7F7FFFFF, 0xFF7FFFFF, 0x00800000, 0x80800000},
                               {0x3F800000, 0xBF800000, 0x00400000, 0x7FC00000}};
    auto load = [&] {
        for (int n = 0; n < 4; ++n)
            for (int c = 0; c < 4; ++c) {
                VU1.VF[10 + n].UL[c] = patterns[n][c];
                VU1.VF[14 + n].UL[c] = patterns[(n + 1) % 4][(c + n) % 4];
            }
        VU1.VI[vuRegI] = 0xFF800000;
    };
    std::vector<Fixture> fixtures;
    for (int n = 0; n < 4; ++n) {
        fixtures.push_back({"ABS", {{IDLE, ABS(XYZW, 1, 10 + n)}, {IDLE, ABS(X | Z, 2, 14 + n)}}, load});
        fixtures.push_back({"MAX", {{IDLE, MAX(XYZW, 1, 10 + n, 14 + n)}, {IDLE, MAX(Y | W, 2, 14 + n, 10 + n)}}, load});
        fixtures.push_back({"MINI", {{IDLE, upper(0x2F, XYZW, 1, 10 + n, 14 + n)}, {IDLE, MINIx(XYZW, 2, 14 + n, 10 + n)}}, load});
        fixtures.push_back({"MAXi, MINIw", {{IDLE, MAXi(XYZW, 3, 10 + n)}, {IDLE, upper(0x17, XYZW, 4, 10 + n, 14 + n)}}, load});
    }
    expectAgreement(fixtures);
}

TEST_F(Vu1RecTranslators, FtoiTruncates) {
    auto values = [] {
        setVf(1, 1.9f, -1.5f, 0.99f, 2147483648.0f);
        VU1.VF[2].UL[0] = 0x7F800000;
        VU1.VF[2].UL[1] = 0x00000001;
        VU1.VF[2].UL[2] = f2u(-4294967296.0f);
        VU1.VF[2].UL[3] = f2u(1.0f);
    };
    std::vector<Fixture> fixtures;
    for (u32 scale = 0; scale < 4; ++scale)
        for (u32 source : {1u, 2u})
            fixtures.push_back({"FTOI", {{IDLE, FTOI(scale, XYZW, 3, source)}, {IDLE, FTOI(scale, Y | W, 4, source)}}, values});
    expectAgreement(fixtures);
    SetUp();
    values();
    machine.loadVu1Program(0, {{IDLE, FTOI(1, XYZW, 3, 1) | E}, {IDLE, NOP}});
    runByUpdates(0);
    EXPECT_EQ(VU1.VF[3].UL[0], 30u);  // 1.9 × 16 = 30.4
}

// The DIV unit's special cases and status bits, read back through FSAND.
TEST_F(Vu1RecTranslators, TheDivUnitsSpecialCases) {
    auto operands = [] {
        setVf(1, 1.0f, -1.0f, 0.0f, -4.0f);
        VU1.VF[2].UL[0] = 0;
        VU1.VF[2].UL[1] = 0x00000001;  // reads as zero
        VU1.VF[2].UL[2] = 0x80000000;
        VU1.VF[2].UL[3] = f2u(4.0f);
        VU1.macFlag = 0x0010;  // a MAC sign bit: the sticky copies too
    };
    std::vector<Fixture> fixtures;
    for (u32 n = 0; n < 4; ++n)
        for (u32 d = 0; d < 4; ++d) {
            Program p = {{DIV(1, n, 2, d), NOP}, {WAITQ, NOP}, {FSAND(3, 0xFFF), NOP}, {MFIR(XYZW, 5, vuRegQ), NOP},
                         {lowerDiv(1, n, 2, d), NOP}, {WAITQ, NOP}, {FSAND(4, 0xFFF), NOP}, {MFIR(XYZW, 6, vuRegQ), NOP},
                         {SQRT(1, n), NOP}, {WAITQ, NOP}, {FSAND(7, 0xFFF), NOP}, {IADD(8, vuRegQ, 0), NOP}};
            fixtures.push_back({"DIV, RSQRT, SQRT", p, operands});
        }
    expectAgreement(fixtures);
}

// The random unit steps as the interpreter's generator does.
TEST_F(Vu1RecTranslators, TheRandomUnit) {
    auto seed = [] {
        VU1.VF[1].UL[0] = 0x3FC00000;
        VU1.VF[1].UL[1] = 0x12345678;
        VU1.VF[1].UL[2] = 0xFFFFFFFF;
        VU1.VI[vuRegR] = 0;
    };
    expectAgreement({
        {"RINIT then RNEXT", {{RINIT(1, 0), NOP}, {RNEXT(XYZW, 2), NOP}, {RNEXT(X | W, 3), NOP}, {RGET(Y, 4), NOP}}, seed},
        {"RNEXT from 0", {{RNEXT(XYZW, 2), NOP}}, seed},
        {"RNEXT into VF00 does not step", {{RINIT(1, 1), NOP}, {RNEXT(XYZW, 0), NOP}, {RGET(XYZW, 2), NOP}}, seed},
        {"RXOR", {{RINIT(1, 1), NOP}, {RXOR(1, 2), NOP}, {RGET(Z, 3), NOP}}, seed},
        {"a thousand steps", [] {
             Program p = {{RINIT(1, 1), NOP}};
             for (int i = 0; i < 250; ++i) p.push_back({RNEXT(XYZW, 2 + i % 4), NOP});
             return p;
         }(), seed},
    });
    SetUp();
    seed();
    machine.loadVu1Program(0, {{RINIT(1, 0), NOP}, {RNEXT(XYZW, 2), NOP | E}, {IDLE, NOP}});
    runByUpdates(0);
    EXPECT_EQ(VU1.VI[vuRegR], 0x3F800021u);
}

// The integer unit writes low halves, branches compare 16 bits, links count pairs.
TEST_F(Vu1RecTranslators, IntegersBranchesAndLinks) {
    auto registers = [] {
        VU1.VI[1] = 0xABCD8000;
        VU1.VI[2] = 0x00010001;
        VU1.VI[3] = 0xFFFF0000;
        VU1.VI[4] = 0x12340005;
        vuVifRegister(VU1, vifTopOffset) = 0x2A5;
    };
    expectAgreement({
        {"IADD, IAND, ISUBIU keep the high halves", {{IADD(4, 1, 2), NOP}, {lower2(0x34, 3, 1, 4), NOP}, {ISUBIU(2, 2, 5), NOP},
                                                      {ISUBIU(3, 0, 0x7FFF), NOP}, {IADD(0, 1, 1), NOP}}, registers},
        {"FSAND writes 16 bits", {{IDLE, ADD(XYZW, 0, 1, 2)}, {IDLE, NOP}, {IDLE, NOP}, {IDLE, NOP}, {FSAND(4, 0xFFF), NOP}}, registers},
        {"IBEZ of 0x8000 is not taken", {{IBEZ(1, 2), NOP}, {IADD(5, 5, 2), NOP}, {IADD(6, 6, 2), NOP}, {IADD(7, 7, 2), NOP}}, registers},
        {"IBEZ of 0 is taken", {{IBEZ(3, 2), NOP}, {IADD(5, 5, 2), NOP}, {IADD(6, 6, 2), NOP}, {IADD(7, 7, 2), NOP}}, registers},
        {"IBLTZ of 0x8000 is taken", {{IBLTZ(1, 2), NOP}, {IADD(5, 5, 2), NOP}, {IADD(6, 6, 2), NOP}, {IADD(7, 7, 2), NOP}}, registers},
        {"IBEQ on the low halves", {{IBEQ(2, 2, 1), NOP}, {IDLE, NOP}, {IADD(6, 6, 2), NOP}}, registers},
        {"BAL links the pair after the slot", {{BAL(9, 1), NOP}, {IDLE, NOP}, {IADD(6, 6, 2), NOP}}, registers},
        {"JALR reads its target before the link", {{IADDIU(9, 0, 3), NOP}, {JALR(9, 9), NOP}, {IDLE, NOP}, {IADD(6, 6, 2), NOP}}, registers},
        {"XTOP", {{XTOP(5), NOP}}, registers},
        {"MTIR and MFIR", {{MTIR(2, 5, 7), NOP}, {MFIR(X | Y, 8, 1), NOP}}, registers},
    });
}

// XGKICK hands the wrapped offset through path 1 under the host's MXCSR (the probe checks the call).
TEST_F(Vu1RecTranslators, XgkickOffsets) {
    auto packets = [] {
        for (u32 offset : {0x0u, 0x120u, 0x3FF0u}) {
            const u32 eop = 0x8000;
            std::memcpy(VU1.Mem + offset, &eop, 4);
        }
        VU1.VI[1] = 0x400;
        VU1.VI[2] = 0x12;
        VU1.VI[3] = 0xFFFF;
    };
    expectAgreement({{"three packets", {{lowerSub(0x3C, 27, 0, 0, 1), NOP}, {lowerSub(0x3C, 27, 0, 0, 2), NOP},
                                        {lowerSub(0x3C, 27, 0, 0, 3), NOP}}, packets}});
}

// A start past micro memory through the EE's CTC2 to CMSAR1 stops the unit
// with the interpreter's two overflow lines, and no host fault.
TEST_F(Vu1Rec, ACtc2StartPastMicroMemoryStopsTheUnit) {
    RecordingConsole console;
    Config.Ps2Out = 1;
    eeRegisters.GPR[2].UL[0] = 0x5008;
    eeRegisters.code = 0x48000000 | 6u << 21 | 2u << 16 | u32{vuRegCMSAR1} << 11;  // ctc2 $2, $vi31
    cop2Decode();
    ASSERT_NE(VU0.VI[vpuStatRegister] & vpuStatVu1Running, 0u);
    cpuBackendActive->executeVU1Block();
    EXPECT_EQ(VU0.VI[vpuStatRegister] & vpuStatVu1Running, 0u);
    EXPECT_EQ(VU1.VI[vuRegTPC], 0x5008u);
    EXPECT_EQ(console.output, "VU1 memory overflow!!: 5008\nVU1 memory overflow!!: 5008\n");
}
