// GIF path 1: the packet XGKICK hands over reaches the plug-in whole when it
// ends inside VU1 data memory, and as a wrapped copy, cut at 16 KB, when its
// tags run past the end: the plug-in never walks beyond the memory it is given.
#include <cstring>
#include <functional>

#include "services/plugins.h"
#include "vector/gif.h"
#include "vu_fixture.h"

namespace {

u32* handedMemory = nullptr;
u32 handedOffset = 0;
u32 handedQuadwords = 0;  // the packet as the plug-in walks it, by its tags
bool handedEnded = false;

u32 dataQuadwords(const u32* tag) {
    const u32 nloop = tag[0] & 0x7FFF, nreg = (tag[1] >> 28) ? (tag[1] >> 28) : 16;
    switch ((tag[1] >> 26) & 3) {
    case 0: return nloop * nreg;
    case 1: return (nloop * nreg + 1) / 2;
    default: return nloop;
    }
}

// A plug-in that walks the packet as far as its tags say (never more than 64 KB).
void KORIM_STDCALL walkPacket(u32* memory, u32 offset) {
    handedMemory = memory;
    handedOffset = offset;
    handedQuadwords = 0;
    handedEnded = false;
    while (handedQuadwords < 0x1000) {
        const u32* tag = memory + (offset / 4) + handedQuadwords * 4;
        if (offset + handedQuadwords * 16 >= vu1MemSize) break;  // the walk would leave the memory
        handedQuadwords += 1 + dataQuadwords(tag);
        if (tag[0] & 0x8000) {
            handedEnded = true;
            break;
        }
    }
}

void putTag(u32 offset, u32 nloop, bool eop, u32 flg, u32 nreg) {
    const u32 tag[4] = {nloop | (eop ? 0x8000u : 0), (flg << 26) | (nreg << 28), 0, 0};
    std::memcpy(VU1.Mem + offset, tag, sizeof tag);
}

class GifPath1 : public VuFixture {
protected:
    void SetUp() override {
        VuFixture::SetUp();
        GSgifTransfer1 = walkPacket;
    }
    void TearDown() override { GSgifTransfer1 = nullptr; }
};

}  // namespace

TEST_F(GifPath1, APacketInsideDataMemoryGoesAsItIs) {
    putTag(0x120, 2, false, 0, 1);  // PACKED, two loops of one register
    putTag(0x150, 1, true, 2, 0);   // IMAGE, one quadword
    gifPath1Transfer(0x120);
    EXPECT_EQ(handedMemory, reinterpret_cast<u32*>(VU1.Mem));
    EXPECT_EQ(handedOffset, 0x120u);
    EXPECT_EQ(handedQuadwords, 5u);
    EXPECT_TRUE(handedEnded);
}

TEST_F(GifPath1, PacketsThatRunPastTheEndGoAsAWrappedCopyCutAt16KB) {
    const struct {
        const char* name;
        u32 offset;
        std::function<void()> fill;
        u32 quadwords;  // what the plug-in then walks
    } cases[] = {
        {"across the end", 0x3FE0, [] { putTag(0x3FE0, 3, true, 0, 1); }, 4},
        {"no end at all", 0x0, [] {}, 0x400},
        {"a loop count past everything", 0x40, [] { putTag(0x40, 0x7FFF, true, 0, 0); }, 1 + 63 * 16},
        {"register lists past the end", 0x3F00, [] { putTag(0x3F00, 0x7FFF, false, 1, 3); }, 1 + (682 * 3 + 1) / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(VU1.Mem, 0, vu1MemSize);
        c.fill();
        // In a register field of quadword 1, which no tag length reads.
        const u32 marker = 0xA5A5A5A5;
        std::memcpy(VU1.Mem + 16 + 8, &marker, 4);
        gifPath1Transfer(c.offset);
        EXPECT_NE(handedMemory, reinterpret_cast<u32*>(VU1.Mem));
        EXPECT_EQ(handedOffset, 0u);
        EXPECT_TRUE(handedEnded);
        EXPECT_EQ(handedQuadwords, c.quadwords);
        EXPECT_LE(handedQuadwords, vu1MemSize / 16);
        // The copy wraps as data memory does.
        EXPECT_EQ(handedMemory[((vu1MemSize - c.offset) % vu1MemSize + 16 + 8) / 4], marker);
    }
}
