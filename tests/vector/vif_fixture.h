// A fixture for the VIFs: the register page, both vector units, a console
// recorder, a back end that records micro-code clears and a path-2 recorder.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ee/backend.h"
#include "ee/hw.h"
#include "services/config.h"
#include "services/plugins.h"
#include "support/sinks.h"
#include "support/vu_encode.h"
#include "vector/dma_channels.h"
#include "vector/vif.h"
#include "vector/vu.h"

struct VifClear {
    int unit;
    u32 address;
    u32 words;
    bool operator==(const VifClear&) const = default;
};

inline std::vector<VifClear> vifClears;
inline std::vector<std::vector<u32>> vifPath2;
inline cpuBackend vifTestBackend;

// Both units created and reset, both VIFs reset (the register page up first).
inline void vifResetUnits() {
    ASSERT_EQ(vu0Create(), 0);
    ASSERT_EQ(vu1Create(), 0);
    vu0ResetUnit();
    vu1ResetUnit();
    vif0ResetUnit();
    vif1ResetUnit();
}

class VifFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Config.Ps2Out = 1;
        ASSERT_EQ(eeHwInit(), 0);
        eeHwReset();
        vifResetUnits();
        std::memset(VU0.Mem, 0, vu0MemSize);
        std::memset(VU1.Mem, 0, vu1MemSize);
        std::memset(VU0.Micro, 0, vu0MicroSize);
        std::memset(VU1.Micro, 0, vu1MicroSize);
        vifClears.clear();
        vifPath2.clear();
        vifTestBackend = eeInterpBackend;
        vifTestBackend.clearVU0 = [](u32 address, u32 words) { vifClears.push_back({0, address, words}); };
        vifTestBackend.clearVU1 = [](u32 address, u32 words) { vifClears.push_back({1, address, words}); };
        cpuBackendActive = &vifTestBackend;
        gsFuncs.GSgifTransfer2 = [](u32* data, u32 quadwords) KORIM_STDCALL {
            vifPath2.emplace_back(data, data + quadwords * 4);
        };
        vifDmaCycles = 0;
        varLog = varLogToConsole;
    }
    void TearDown() override {
        gsFuncs.GSgifTransfer2 = nullptr;
        cpuBackendActive = &eeInterpBackend;
        varLog = 0;
        Config.Ps2Out = 0;
    }

    static vifRegisterBlock* regsOf(int unit) { return unit == 0 ? vif0Registers : vif1Registers; }
    static vifState& stateOf(int unit) { return unit == 0 ? vif0 : vif1; }
    static VectorUnitState& vuOf(int unit) { return unit == 0 ? VU0 : VU1; }

    static int feed(int unit, const std::vector<u32>& words) {
        return unit == 0 ? VIF0transfer(words.data(), static_cast<int>(words.size()))
                         : VIF1transfer(words.data(), static_cast<int>(words.size()));
    }
    // The same stream in two calls, split before word at.
    static void feedSplit(int unit, const std::vector<u32>& words, size_t at) {
        feed(unit, std::vector<u32>(words.begin(), words.begin() + at));
        feed(unit, std::vector<u32>(words.begin() + at, words.end()));
    }

public:
    static constexpr u32 code(u32 cmd, u32 num, u32 imm) { return cmd << 24 | num << 16 | imm; }

protected:

    // A micro program at micro address 0 that ends at once (E bit, then its delay slot).
    static void loadEndingProgram(VectorUnitState& vu) {
        const u32 program[4] = {vuenc::LNOP, vuenc::NOP | vuenc::E, vuenc::LNOP, vuenc::NOP};
        std::memcpy(vu.Micro, program, sizeof program);
    }

    u32 memWord(int unit, u32 byteOffset) const {
        u32 v;
        std::memcpy(&v, vuOf(unit).Mem + byteOffset, 4);
        return v;
    }

    RecordingConsole console;
};
