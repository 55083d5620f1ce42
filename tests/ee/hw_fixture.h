// Test fixture for the EE register page and the DMA helpers: a fresh image,
// the console on and recorded, and a small guest memory map of its own
// (RAM and scratchpad in their segments, the register page as id 1).
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "ee/hw.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "services/config.h"
#include "services/log.h"
#include "support/sinks.h"

class EeHwTest : public ::testing::Test {
protected:
    void SetUp() override {
        Config.Ps2Out = 1;
        varLog = 0;
        eeRegisters = {};
        ASSERT_EQ(eeHwInit(), 0);
        eeHwReset();

        ram = static_cast<u8*>(std::aligned_alloc(16, eeRamSize));
        scratchpad = static_cast<u8*>(std::aligned_alloc(16, scratchpadSize));
        std::memset(ram, 0, eeRamSize);
        std::memset(scratchpad, 0, scratchpadSize);
        lut.assign(1u << 20, 0);
        for (u32 segment : {0x00000000u, 0x80000000u, 0xA0000000u}) {
            for (u32 page = 0; page < eeRamSize >> 12; ++page)
                lut[(segment >> 12) + page] = reinterpret_cast<uintptr_t>(ram + (page << 12));
            for (u32 page = 0; page < 16; ++page) lut[((segment + 0x10000000) >> 12) + page] = 1;
        }
        for (u32 page = 0; page < scratchpadSize >> 12; ++page)
            lut[(0x70000000 >> 12) + page] = reinterpret_cast<uintptr_t>(scratchpad + (page << 12));
        eeRam = ram;
        scratchpadMem = scratchpad;
        eeMemReadLUT = lut.data();
    }

    void TearDown() override {
        eeMemReadLUT = nullptr;
        eeRam = nullptr;
        scratchpadMem = nullptr;
        std::free(ram);
        std::free(scratchpad);
        eeHwShutdown();
        Config.Ps2Out = 0;
        varLog = 0;
    }

    // Interrupts enabled: IE and EIE set, EXL and ERL clear, IM2 and IM3 set.
    static void enableInterrupts() { eeRegisters.CP0[cop0Status] = 0x10C01; }

    void putWords(u32 address, std::initializer_list<u32> words) {
        for (u32 word : words) {
            std::memcpy(ram + (address & (eeRamSize - 1)), &word, 4);
            address += 4;
        }
    }

    u8* ram = nullptr;
    u8* scratchpad = nullptr;
    std::vector<uintptr_t> lut;
    RecordingConsole console;
};
