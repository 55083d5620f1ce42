// Fixture FireWire plug-in.
#define FIXTURE_TYPE 64
// Reported in the high half of the version word: 2 gives 0x0002ABCD, or 0x00010002 under
// FIXTURE_OLD_VERSION.
#define FIXTURE_INTERFACE 2
#include "plugins/fixture.h"

FIXTURE_EXPORT STDCALL s32 FWinit() {
    fixtureLog("FWinit");
    return FIXTURE_INIT_RESULT;
}
FIXTURE_EXPORT STDCALL void FWshutdown() { fixtureLog("FWshutdown"); }
FIXTURE_EXPORT STDCALL s32 FWopen(u32* display) {
    // Reads the display word on each open, failing ones included, so the pointer must be valid.
    fixtureLog("FWopen %08x %08x", addressOf(display), *display);
    return fixtureOpenResult();
}
FIXTURE_EXPORT STDCALL void FWclose() { fixtureLog("FWclose"); }
FIXTURE_EXPORT STDCALL u32 FWread32(u32 address) {
    fixtureLog("FWread32 %08x", address);
    // Gives back what FWwrite32 stored at the same low 16 bits, rounded down to a multiple of 4:
    // 0x8406 reads from 0x8404. A word never written reads as 0.
    return fixtureRegRead<u32>(address);
}
FIXTURE_EXPORT STDCALL void FWwrite32(u32 address, u32 value) {
    fixtureLog("FWwrite32 %08x %08x", address, value);
    fixtureRegWrite(address, value);
}
#ifndef FIXTURE_NO_REQUIRED
FIXTURE_EXPORT STDCALL void FWirqCallback(void (*callback)()) {
    fixtureLog("FWirqCallback %08x", addressOf(reinterpret_cast<void*>(callback)));
    // FIXTURE_CYCLES_CALLBACK is not defined here, so fixtureFire calls this with no argument and
    // drops its cycles.
    fixtureStoredCallback = reinterpret_cast<void*>(callback);
}
#endif

#ifndef FIXTURE_MINIMAL
FIXTURE_EXPORT STDCALL s32 FWfreeze(s32 mode, FixtureFreezeBlock* block) {
    return fixtureFreeze("FWfreeze", mode, block);
}
FIXTURE_EXPORT STDCALL void FWconfigure() { fixtureLog("FWconfigure"); }
FIXTURE_EXPORT STDCALL void FWabout() { fixtureLog("FWabout"); }
FIXTURE_EXPORT STDCALL s32 FWtest() {
    fixtureLog("FWtest");
    return 0;
}
#endif
