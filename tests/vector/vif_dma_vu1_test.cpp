// VU1 fed by DMA end to end: a guest program starts channel 1 on a VIF1
// stream in EE RAM that uploads a micro program (MPG), unpacks vertex data
// (a plain and a filling write), starts VU1 (MSCAL) and sends a GS packet on
// path 2 (DIRECT). The same stream goes as one normal block, as a chain that
// splits both UNPACKs across its tags, and through the memory FIFO ring with
// a wrap; each time VU memory, the registers and what the GS fixture received
// are checked.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ee/backend.h"
#include "ee/counters.h"
#include "ee/dmac.h"
#include "ee/hw.h"
#include "ee/interpreter.h"
#include "ee/memory.h"
#include "services/config.h"
#include "services/plugins.h"
#include "support/ee_guest.h"
#include "support/plugin_fixtures.h"
#include "support/sinks.h"
#include "support/vu_encode.h"
#include "vector/vif.h"
#include "vector/vu.h"
#include "vif_fixture.h"

using namespace vuenc;

namespace {

constexpr u32 code(u32 cmd, u32 num, u32 imm) { return cmd << 24 | num << 16 | imm; }
u32 tagWord(u32 qwc, u32 id) { return qwc | (id << dmaTagIdShift); }
constexpr u32 kseg1 = 0xA0000000;

// The micro program: VF3 = VF1 + VF2 from data quadwords 0 and 1, stored at
// quadword 2, and VI5 = 0x1234.
const u32 microProgram[] = {
    LQ(XYZW, 1, 0, 0),     NOP,
    LQ(XYZW, 2, 0, 1),     NOP,
    IADDIU(5, 0, 0x1234),  ADD(XYZW, 3, 1, 2),
    SQ(XYZW, 3, 0, 2),     NOP,
    LNOP,                  NOP | E,
    LNOP,                  NOP,
};
constexpr u32 microPairs = sizeof microProgram / 8;

const float plainInput[2][4] = {{1, 2, 3, 4}, {10, 20, 30, 40}};
const float fillingInput[2][4] = {{5, 6, 7, 8}, {50, 60, 70, 80}};
// A GIF packet: a tag (one loop, A+D) and one register write.
const u32 gsPacket[8] = {0x00008001, 0x10000000, 0x0000000E, 0, 0x12345678, 0x9ABCDEF0, 0x00000001, 0};

// The VIF1 stream, 44 words: the DIRECT data starts on a quadword.
std::vector<u32> vif1Stream() {
    std::vector<u32> s = {code(vifSTCYCL, 0, 0x0404), code(vifMPG, microPairs, 0)};
    s.insert(s.end(), std::begin(microProgram), std::end(microProgram));
    s.push_back(code(0x6C, 2, 0));  // UNPACK V4-32, 2 vectors at quadword 0
    for (const auto& v : plainInput)
        for (float f : v) s.push_back(f2u(f));
    s.push_back(code(vifSTCYCL, 0, 0x0201));  // CL 1, WL 2: a filling write
    s.push_back(code(0x6C, 4, 4));            // 4 vectors at quadword 4 from 2 inputs
    for (const auto& v : fillingInput)
        for (float f : v) s.push_back(f2u(f));
    s.push_back(code(vifMSCAL, 0, 0));
    s.push_back(code(vifNOP, 0, 0));
    s.push_back(code(vifDIRECT, 0, 2));
    s.insert(s.end(), std::begin(gsPacket), std::end(gsPacket));
    return s;
}

class DmaFedVu1 : public ::testing::Test {
protected:
    void SetUp() override {
        Config.Ps2Out = 1;
        savedGs = gsFuncs;
        ASSERT_TRUE(guest.ready());
        ASSERT_EQ(bindGSplugin(FixturePlugins::path("fixture_gs.so").c_str()), 0);
        vifResetUnits();
        VU1.branch = 0;
        eeCounterNextStart = 0;
        eeCounterNextDelta = 0xFFFFFFFF;
        ASSERT_TRUE(guest.loadElf("ee/dma_kick.elf"));
    }
    void TearDown() override {
        gsFuncs = savedGs;
        Config.Ps2Out = 0;
    }

    static void write(u32 address, const u32* words, size_t count) {
        for (size_t i = 0; i < count; ++i) eeMemWrite32(address + 4 * static_cast<u32>(i), words[i]);
    }
    static void write(u32 address, const std::vector<u32>& words) { write(address, words.data(), words.size()); }
    void putTag(u32 address, u32 word0, u32 addr) { write(address, {word0, addr, 0, 0}); }

    // Runs the guest: the register writes in order, then the wait for D_STAT's bit.
    void kick(const std::vector<std::pair<u32, u32>>& writes, u32 waitBit) {
        std::vector<u32> table;
        for (const auto& [address, value] : writes) {
            table.push_back(address);
            table.push_back(value);
        }
        table.push_back(0);
        write(guest.symbol("writes"), table);
        eeMemWrite32(guest.symbol("waitMask"), waitBit);
        ASSERT_TRUE(guest.runTo("done"));
    }

    static std::array<u32, 4> quad(u32 qw) {
        std::array<u32, 4> q;
        std::memcpy(q.data(), VU1.Mem + qw * 16, 16);
        return q;
    }
    static std::array<u32, 4> floats(const float (&v)[4]) { return {f2u(v[0]), f2u(v[1]), f2u(v[2]), f2u(v[3])}; }

    void expectFedVu1() {
        EXPECT_EQ(std::memcmp(VU1.Micro, microProgram, sizeof microProgram), 0);
        EXPECT_EQ(quad(0), floats(plainInput[0]));
        EXPECT_EQ(quad(1), floats(plainInput[1]));
        EXPECT_EQ(quad(2), floats({11, 22, 33, 44}));  // written by the program
        EXPECT_EQ(quad(3), (std::array<u32, 4>{}));
        // The filling write: the first input, then the second shown three times.
        EXPECT_EQ(quad(4), floats(fillingInput[0]));
        for (u32 qw = 5; qw < 8; ++qw) EXPECT_EQ(quad(qw), floats(fillingInput[1])) << qw;
        EXPECT_EQ(quad(8), (std::array<u32, 4>{}));
        EXPECT_EQ(VU1.VI[5], 0x1234u);
        EXPECT_EQ(VU1.VF[3].UL[3], f2u(44));
        EXPECT_EQ(VU0.VI[vpuStatRegister] & vpuStatVu1Running, 0u);
        EXPECT_EQ(vif1Registers->cycle.value, 0x0201u);
        EXPECT_EQ(vif1.cmd, 0u);
        EXPECT_EQ(vif1Registers->stat.value & vifStatFifoCount, 0u);
        EXPECT_EQ(dmaChannel(dmaChannelVif1)->chcr & dmaChcrStr, 0u);
        EXPECT_TRUE(eeHwReg32(D_STAT) & (1u << dmaChannelVif1));
        std::string packet = "GS GSgifTransfer2 2";
        for (u32 w : gsPacket) {
            char word[10];
            std::snprintf(word, sizeof word, " %08x", w);
            packet += word;
        }
        EXPECT_EQ(plugins.callsWith({"GSgifTransfer"}), std::vector<std::string>{packet});
        EXPECT_EQ(console.output, "");
    }

    static constexpr u32 vif1Chcr = kseg1 | 0x10009000;
    static constexpr u32 vif1Madr = kseg1 | 0x10009010;
    static constexpr u32 vif1Qwc = kseg1 | 0x10009020;
    static constexpr u32 vif1Tadr = kseg1 | 0x10009030;

    GSpluginFuncs savedGs{};
    RecordingConsole console;
    EeGuest guest;
    FixturePlugins plugins;
};

TEST_F(DmaFedVu1, ANormalBlock) {
    write(0x00220000, vif1Stream());
    kick({{vif1Madr, 0x00220000}, {vif1Qwc, 11}, {vif1Chcr, dmaChcrStr | dmaChcrDir}}, 1u << dmaChannelVif1);
    expectFedVu1();
    EXPECT_EQ(dmaChannel(dmaChannelVif1)->madr, 0x002200B0u);
    EXPECT_EQ(dmaChannel(dmaChannelVif1)->qwc, 0u);
}

// cnt, ref, next, end: both UNPACKs arrive in two pieces.
TEST_F(DmaFedVu1, AChain) {
    const std::vector<u32> s = vif1Stream();
    putTag(0x00200000, tagWord(5, dmaTagCnt), 0);
    write(0x00200010, s.data(), 20);
    putTag(0x00200060, tagWord(3, dmaTagRef), 0x00280000);
    write(0x00280000, s.data() + 20, 12);
    putTag(0x00200070, tagWord(1, dmaTagNext), 0x00210000);
    write(0x00200080, s.data() + 32, 4);
    putTag(0x00210000, tagWord(2, dmaTagEnd), 0);
    write(0x00210010, s.data() + 36, 8);
    const u32 chain = dmaModeChain << dmaChcrModShift;
    kick({{vif1Qwc, 0}, {vif1Tadr, 0x00200000}, {vif1Chcr, dmaChcrStr | dmaChcrDir | chain}}, 1u << dmaChannelVif1);
    expectFedVu1();
    EXPECT_EQ(dmaChannel(dmaChannelVif1)->tadr, 0x00210030u);
}

// The scratchpad channel writes the tags and blocks into a 1 KB ring 4
// quadwords before its end, so the first block wraps; the ref block comes
// from outside the ring.
TEST_F(DmaFedVu1, ThroughTheMemoryFifoRing) {
    constexpr u32 rbor = 0x00300000, rbsr = 0x3F0, start = 0x3C0;
    const std::vector<u32> s = vif1Stream();
    std::vector<u32> ring = {tagWord(5, dmaTagCnt), 0, 0, 0};
    ring.insert(ring.end(), s.begin(), s.begin() + 20);
    ring.insert(ring.end(), {tagWord(3, dmaTagRef), 0x00280000, 0, 0});
    ring.insert(ring.end(), {tagWord(1, dmaTagCnt), 0, 0, 0});
    ring.insert(ring.end(), s.begin() + 32, s.begin() + 36);
    ring.insert(ring.end(), {tagWord(2, dmaTagEnd), 0, 0, 0});
    ring.insert(ring.end(), s.begin() + 36, s.end());
    write(0x70000000, ring);
    write(0x00280000, s.data() + 20, 12);
    const u32 qwc = static_cast<u32>(ring.size() / 4);
    const u32 chain = dmaModeChain << dmaChcrModShift;
    constexpr u32 spr0 = kseg1 | 0x1000D000;
    kick({{kseg1 | D_CTRL, dCtrlMfdVif1 << dCtrlMfdShift},
          {kseg1 | D_RBOR, rbor},
          {kseg1 | D_RBSR, rbsr},
          {vif1Tadr, rbor + start},
          {vif1Chcr, dmaChcrStr | dmaChcrDir | chain},  // waits for the ring
          {spr0 + 0x10, rbor + start},                  // MADR: where the ring is written
          {spr0 + 0x80, 0},                             // SADR
          {spr0 + 0x20, qwc},
          {spr0, dmaChcrStr}},
         1u << dmaChannelVif1);
    expectFedVu1();
    // The first block wrapped: its last two quadwords came from the ring's start.
    u32 wrapped;
    ASSERT_EQ(eeMemRead32(rbor, &wrapped), 0);
    EXPECT_EQ(wrapped, s[12]);
    // The drain stopped at the end tag: TADR just past it, before its data.
    EXPECT_EQ(dmaChannel(dmaChannelVif1)->tadr, rbor + ((start + (qwc - 2) * 16) & rbsr));
}

}  // namespace
