// The bounded ring: what fits is taken, what is held is given, both ends wrap,
// and no count a caller asks for reaches past the storage.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "services/ring.h"

namespace {

using Ring = BoundedRing<u32, 8>;

Ring emptyRing() {
    Ring ring;
    ring.clear();
    return ring;
}

TEST(BoundedRing, TakesWhatFitsAndGivesWhatItHolds) {
    Ring ring = emptyRing();
    std::vector<u32> in(20);
    std::iota(in.begin(), in.end(), 100);
    EXPECT_EQ(ring.write(in.data(), 20), 8u);
    EXPECT_EQ(ring.room(), 0u);
    EXPECT_EQ(ring.write(in.data(), 1), 0u);
    std::vector<u32> out(20, 0);
    EXPECT_EQ(ring.read(out.data(), 3), 3u);
    EXPECT_EQ(ring.read(out.data() + 3, 20), 5u);
    EXPECT_EQ(ring.read(out.data(), 1), 0u);
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(out[i], 100 + i);
    EXPECT_TRUE(ring.sound());
}

TEST(BoundedRing, WrapsAtTheEndOfItsStorageBothWays) {
    // Positions near the end: six in and out, then a run of five across the end.
    Ring ring = emptyRing();
    u32 scratch[8];
    for (u32 i = 0; i < 6; ++i) ring.write(&i, 1);
    ring.read(scratch, 6);
    ASSERT_EQ(ring.readPos, 6u);
    const u32 in[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(ring.write(in, 5), 5u);
    EXPECT_EQ(ring.writePos, 3u);
    EXPECT_EQ(ring.slots[7], 2u);
    EXPECT_EQ(ring.slots[0], 3u);
    u32 out[5] = {};
    EXPECT_EQ(ring.read(out, 5), 5u);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(out[i], in[i]);
    EXPECT_EQ(ring.readPos, 3u);
    EXPECT_TRUE(ring.sound());
}

TEST(BoundedRing, SoundnessCatchesPositionsThatDoNotHoldTogether) {
    const struct {
        u32 count, readPos, writePos;
        bool sound;
    } cases[] = {
        {0, 0, 0, true}, {8, 3, 3, true}, {2, 7, 1, true}, {9, 0, 1, false}, {1, 8, 1, false}, {1, 2, 2, false},
    };
    for (const auto& c : cases) {
        Ring ring = emptyRing();
        ring.count = c.count;
        ring.readPos = c.readPos;
        ring.writePos = c.writePos;
        EXPECT_EQ(ring.sound(), c.sound) << c.count << " " << c.readPos << " " << c.writePos;
    }
}

}  // namespace
