// A manual-reset event: once set it stays set, releasing every waiter, until reset.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class PlatformEvent {
public:
    void set() {
        {
            std::lock_guard<std::mutex> guard(lock);
            signalled = true;
        }
        changed.notify_all();
    }
    void reset() {
        std::lock_guard<std::mutex> guard(lock);
        signalled = false;
    }
    bool isSet() {
        std::lock_guard<std::mutex> guard(lock);
        return signalled;
    }
    void wait() {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [this] { return signalled; });
    }
    // Waits until set; false when the time ran out first.
    bool waitFor(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, limit, [this] { return signalled; });
    }
    // Waits until set, then resets it in the same hold of the lock, so a set
    // made before the wait began is never lost. False when the time ran out.
    bool waitAndReset(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> guard(lock);
        if (!changed.wait_for(guard, limit, [this] { return signalled; })) return false;
        signalled = false;
        return true;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool signalled = false;
};
