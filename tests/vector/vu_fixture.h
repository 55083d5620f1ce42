// A fixture with both vector units created, reset and a console recorder.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "ee/hw.h"
#include "services/config.h"
#include "support/sinks.h"
#include "support/vu_encode.h"
#include "vector/vu.h"
#include "vector/vu_ops.h"

class VuFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Config.Ps2Out = 1;
        ASSERT_EQ(eeHwInit(), 0);
        ASSERT_EQ(vu0Create(), 0);
        ASSERT_EQ(vu1Create(), 0);
        vu0ResetUnit();
        vu1ResetUnit();
        // The machine reset keeps the pipelines and flag fields; tests start them empty.
        for (VectorUnitState* vu : {&VU0, &VU1}) {
            std::memset(vu->fmac, 0, sizeof vu->fmac);
            vu->fdiv = {};
            vu->efu = {};
            vu->flags = vu->cycle = vu->branch = vu->branchTarget = 0;
            vu->q = vu->p = 0.0f;
            vu->macFlag = vu->statusFlag = vu->clipFlag = 0;
        }
    }

    static void load(VectorUnitState& vu, std::initializer_list<vuenc::Pair> pairs, u32 at = 0) {
        for (const vuenc::Pair& p : pairs) {
            std::memcpy(vu.Micro + at, &p.lower, 4);
            std::memcpy(vu.Micro + at + 4, &p.upper, 4);
            at += 8;
        }
    }

    // Runs the way the interpreter back end does: until the running bit clears, then once more.
    static int run(VectorUnitState& vu, u32 start, int bound = 1000) {
        const bool one = &vu == &VU1;
        const u32 bit = one ? vpuStatVu1Running : vpuStatVu0Running;
        one ? vu1ExecMicro(start) : vu0ExecMicro(start);
        int steps = 0;
        while ((VU0.VI[vpuStatRegister] & bit) && steps < bound) {
            one ? vu1Step() : vu0Step();
            ++steps;
        }
        one ? vu1Step() : vu0Step();
        return steps + 1;
    }

    static void setVf(VectorUnitState& vu, int n, float x, float y, float z, float w) {
        vu.VF[n].UL[0] = vuenc::f2u(x);
        vu.VF[n].UL[1] = vuenc::f2u(y);
        vu.VF[n].UL[2] = vuenc::f2u(z);
        vu.VF[n].UL[3] = vuenc::f2u(w);
    }
    static void setVfBits(VectorUnitState& vu, int n, u32 x, u32 y, u32 z, u32 w) {
        vu.VF[n].UL[0] = x;
        vu.VF[n].UL[1] = y;
        vu.VF[n].UL[2] = z;
        vu.VF[n].UL[3] = w;
    }
    static float vf(VectorUnitState& vu, int n, int c) { return vuenc::u2f(vu.VF[n].UL[c]); }

    // Runs one instruction routine on a unit with the given word.
    template <typename F>
    static void exec(VectorUnitState& vu, u32 code, F routine) {
        vu.code = code;
        routine(vu);
    }

    RecordingConsole console;
};
