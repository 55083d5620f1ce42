// Fixture library that serves two kinds at once, GS and SPU2, for the
// configuration dialog: only the common exports and the two kinds' configure,
// test and about exports. Its GS test reports failure, its SPU2 test success.
#include <cstdarg>

#include "types.h"

#define MULTI_EXPORT extern "C" __attribute__((visibility("default")))
#define STDCALL __attribute__((stdcall))

// fixture_log.cpp
void fixtureLogLine(const char* tag, const char* format, va_list args);

namespace {
__attribute__((format(printf, 1, 2))) void multiLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fixtureLogLine("MULTI", format, args);
    va_end(args);
}
}  // namespace

MULTI_EXPORT STDCALL u32 PS2EgetLibType() { return 0x01 | 0x04; }
MULTI_EXPORT STDCALL const char* PS2EgetLibName() { return "Korim fixture multi"; }
// GS interface 6 as version 1.2, SPU2 interface 4 as version 3.4.
MULTI_EXPORT STDCALL u32 PS2EgetLibVersion2(u32 type) {
    multiLog("PS2EgetLibVersion2 %u", type);
    return type == 0x01 ? 0x00060102u : 0x00040304u;
}

MULTI_EXPORT STDCALL void GSconfigure() { multiLog("GSconfigure"); }
MULTI_EXPORT STDCALL void GSabout() { multiLog("GSabout"); }
MULTI_EXPORT STDCALL s32 GStest() {
    multiLog("GStest");
    return -1;
}
MULTI_EXPORT STDCALL void SPU2configure() { multiLog("SPU2configure"); }
MULTI_EXPORT STDCALL void SPU2about() { multiLog("SPU2about"); }
MULTI_EXPORT STDCALL s32 SPU2test() {
    multiLog("SPU2test");
    return 0;
}
