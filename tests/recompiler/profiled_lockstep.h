// A lockstep fixture per host profile, for the COP0, FPU and MMI tests: the
// machine up, the profile claimed, a random register state (FPU values that
// matter to floating point included), and blocks run through both back ends.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "ee/exceptions.h"
#include "ee/registers.h"
#include "ee_opcode_lists.h"
#include "host_profile.h"
#include "lockstep.h"

// Words of the fixtures.
constexpr u32 nopWord = 0;
constexpr u32 jrRaWord = 0x03E00008;  // jr $31: the block's end

class EeRecProfiled : public ::testing::TestWithParam<HostProfile> {
protected:
    void SetUp() override {
        if (!machine.ready()) GTEST_SKIP() << machine.whyNot();
        if (!HostProfileScope::hostHas(GetParam())) GTEST_SKIP() << "the host lacks " << GetParam().name;
        profile.emplace(GetParam());
        machine.watch({streamDataWindow, streamDataWindowSize});
        machine.watch({streamCodeAddress, 0x100});
        EeStreamRandom random(34);
        randomRegisterState(random);
        randomFpuState(random);
        eeRegisters.CP0[cop0Status] &= ~0x2u;
    }

    // The words (then jr $31 and its delay slot) as one block through both
    // back ends: empty when they agreed.
    std::string run(std::vector<u32> words) {
        words.push_back(jrRaWord);
        words.push_back(nopWord);
        machine.writeCode(streamCodeAddress, words);
        eeRegisters.pc = streamCodeAddress;
        return machine.runOneBlock();
    }

    bool sseForm() const { return GetParam().regcache && GetParam().sse; }

    EeLockstep machine;
    std::optional<HostProfileScope> profile;
};

#define KORIM_FOR_EVERY_HOST_PROFILE(suite)                                                  \
    INSTANTIATE_TEST_SUITE_P(Profiles, suite, ::testing::ValuesIn(hostProfiles),          \
                             [](const ::testing::TestParamInfo<HostProfile>& info) { return info.param.name; })
