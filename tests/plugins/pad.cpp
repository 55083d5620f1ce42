// Fixture pad plug-in (either slot). Key events queued with the cdecl export
// fixturePushKey(key, event) come back one per PADkeyEvent call.
#define FIXTURE_TYPE 2
#define FIXTURE_INTERFACE 2
#include "plugins/fixture.h"

namespace {
// A ring of 16 events: both counters only ever grow and are reduced modulo 16 at each access, so
// equal counters mean empty and a difference of 16 means full.
FixtureKeyEvent keyQueue[16];
unsigned keyHead = 0, keyTail = 0;
// PADkeyEvent returns the address of this copy, so a later push that reuses the queue slot cannot
// change the event already handed out; the next successful PADkeyEvent overwrites it.
FixtureKeyEvent keyTaken;
}  // namespace

FIXTURE_EXPORT void fixturePushKey(u32 key, u32 event) {
    // A seventeenth pending event is dropped silently. The unsigned difference stays right even
    // when the counters wrap past 2^32, since 16 divides that range.
    if (keyTail - keyHead < 16) keyQueue[keyTail++ % 16] = {key, event};
}

FIXTURE_EXPORT STDCALL s32 PADinit(u32 flags) {
    fixtureLog("PADinit %u", flags);
    return FIXTURE_INIT_RESULT;
}
FIXTURE_EXPORT STDCALL void PADshutdown() { fixtureLog("PADshutdown"); }
FIXTURE_EXPORT STDCALL s32 PADopen(u32* display) {
    // The log line reads *display, so the caller must pass a readable word.
    fixtureLog("PADopen %08x %08x", addressOf(display), *display);
    return fixtureOpenResult();
}
FIXTURE_EXPORT STDCALL void PADclose() { fixtureLog("PADclose"); }
FIXTURE_EXPORT STDCALL FixtureKeyEvent* PADkeyEvent() {
    // An empty queue answers null and leaves no log line.
    if (keyHead == keyTail) return nullptr;
    keyTaken = keyQueue[keyHead++ % 16];
    fixtureLog("PADkeyEvent %x %u", keyTaken.key, keyTaken.event);
    return &keyTaken;
}
FIXTURE_EXPORT STDCALL u8 PADstartPoll(s32 pad) {
    fixtureLog("PADstartPoll %d", pad);
    return 0xFF;
}
// Answers each byte with the byte plus one.
FIXTURE_EXPORT STDCALL u8 PADpoll(u8 value) {
    fixtureLog("PADpoll %02x", value);
    // The sum is an int cut back to a byte, so 0xFF answers 0x00.
    return static_cast<u8>(value + 1);
}
#ifndef FIXTURE_NO_REQUIRED
FIXTURE_EXPORT STDCALL u32 PADquery() {
    fixtureLog("PADquery");
    return 3;
}
#endif

#ifndef FIXTURE_MINIMAL
FIXTURE_EXPORT STDCALL void PADgsDriverInfo(const u8* info) {
    // Reads twelve bytes whatever the caller meant to pass, so info must point to at least that
    // many.
    fixtureLog("PADgsDriverInfo %08x %02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x", addressOf(info), info[0],
               info[1], info[2], info[3], info[4], info[5], info[6], info[7], info[8], info[9], info[10], info[11]);
}
FIXTURE_EXPORT STDCALL void PADconfigure() { fixtureLog("PADconfigure"); }
FIXTURE_EXPORT STDCALL void PADabout() { fixtureLog("PADabout"); }
FIXTURE_EXPORT STDCALL s32 PADtest() {
    fixtureLog("PADtest");
    return 0;
}
#endif
