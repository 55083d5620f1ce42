// Host profiles: the translators choose their forms at translation time from
// the host's features (SSE, SSE2) and the Regcache setting, so the lockstep
// tests run each choice by claiming fewer features than the host has.
#pragma once

#include <ostream>

#include "recompiler/emitter/cpu_detect.h"
#include "services/config.h"

struct HostProfile {
    const char* name;
    bool sse;
    bool sse2;
    bool regcache;
};

inline std::ostream& operator<<(std::ostream& out, const HostProfile& p) { return out << p.name; }

// FPU: SSE form with the register cache, else x87. MMI: SSE2 forms, SSE's
// forms on MMX registers where it has them, else MMX or the interpreter.
inline const HostProfile hostProfiles[] = {
    {"Sse2WithRegcache", true, true, true},
    {"Sse2", true, true, false},
    {"SseOnlyWithRegcache", true, false, true},
    {"MmxOnlyWithRegcache", false, false, true},
};

// Claims the profile's features while it lives. Translations made meanwhile
// use its forms; their code needs no more than the host has.
class HostProfileScope {
public:
    explicit HostProfileScope(const HostProfile& profile)
        : sse_(x86CpuInfo.hasStreamingSIMDExtensions),
          sse2_(x86CpuInfo.hasStreamingSIMD2Extensions),
          regcache_(Config.Regcache) {
        x86CpuInfo.hasStreamingSIMDExtensions = profile.sse;
        x86CpuInfo.hasStreamingSIMD2Extensions = profile.sse2;
        Config.Regcache = profile.regcache;
    }
    ~HostProfileScope() {
        x86CpuInfo.hasStreamingSIMDExtensions = sse_;
        x86CpuInfo.hasStreamingSIMD2Extensions = sse2_;
        Config.Regcache = regcache_;
    }
    HostProfileScope(const HostProfileScope&) = delete;
    HostProfileScope& operator=(const HostProfileScope&) = delete;

    // False when the host lacks a feature the profile claims.
    static bool hostHas(const HostProfile& profile) {
        x86DetectCpu();
        return (!profile.sse || x86CpuInfo.hasStreamingSIMDExtensions) &&
               (!profile.sse2 || x86CpuInfo.hasStreamingSIMD2Extensions);
    }

private:
    u32 sse_, sse2_, regcache_;
};
