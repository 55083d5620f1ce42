#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "platform/host.h"

namespace {
int threadNice() {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}
}  // namespace

// Lowering needs no privilege, so only that direction is checked everywhere.
TEST(ThreadPriority, LowestLowersOnlyTheCallingThread) {
    const int mainBefore = threadNice();
    int inThread = 0;
    int clamped = 0;
    std::thread worker([&] {
        const int before = threadNice();
        hostSetThreadPriority(-2);
        inThread = threadNice() - before;
        hostSetThreadPriority(-7);  // below the range: as lowest
        clamped = threadNice() - before;
    });
    worker.join();
    if (mainBefore > 0) GTEST_SKIP() << "the test already runs below normal priority";
    EXPECT_EQ(inThread, 10);
    EXPECT_EQ(clamped, 10);
    EXPECT_EQ(threadNice(), mainBefore);
}
