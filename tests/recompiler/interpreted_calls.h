// The handler calls a recompiled run left to the interpreter (a delay slot
// that an interpreted branch runs, for one), by the pc each saw, and the
// reference run's walk through them: those executions keep the interpreter's
// own arithmetic there too. The FPU and COP2 references each keep one.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "types.h"

class InterpretedCallLog {
public:
    void startRecording() {
        recorded_.clear();
        recording_ = true;
    }
    void stopRecording() { recording_ = false; }
    void record(u32 pc) {
        if (recording_) recorded_.push_back(pc);
    }
    const std::vector<u32>& recorded() const { return recorded_; }

    void startReplay(std::vector<u32> pcs) {
        replay_ = std::move(pcs);
        next_ = 0;
    }
    void stopReplay() { replay_.clear(); }
    // True, once, when the call at pc is the next one the recompiled run left to the interpreter.
    bool interpretedHere(u32 pc) {
        if (next_ >= replay_.size() || replay_[next_] != pc) return false;
        ++next_;
        return true;
    }

private:
    bool recording_ = false;
    std::vector<u32> recorded_;
    std::vector<u32> replay_;
    std::size_t next_ = 0;
};
