// Fixture DEV9 plug-in. Its interrupt test, handed out by DEV9irqHandler,
// answers FIXTURE_IRQ_TEST (default 1).
#define FIXTURE_TYPE 16
// Ends up in the high half of what PS2EgetLibVersion2 returns, so it must be defined before the
// include: 3 gives 0x0003ABCD, or 0x00020003 under FIXTURE_OLD_VERSION.
#define FIXTURE_INTERFACE 3
#define FIXTURE_CYCLES_CALLBACK
#include "plugins/fixture.h"

#ifndef FIXTURE_IRQ_TEST
#define FIXTURE_IRQ_TEST 1
#endif

namespace {
s32 irqTest() {
    fixtureLog("irqTest");
    return FIXTURE_IRQ_TEST;
}
}  // namespace

// Hands out the same pointer as DEV9irqHandler but writes no log line, so a caller can compare the
// two without disturbing the recorded order of calls. It stays exported when FIXTURE_NO_REQUIRED
// drops DEV9irqHandler.
FIXTURE_EXPORT void* fixtureIrqTest() { return reinterpret_cast<void*>(irqTest); }

FIXTURE_EXPORT STDCALL s32 DEV9init() {
    fixtureLog("DEV9init");
    return FIXTURE_INIT_RESULT;
}
FIXTURE_EXPORT STDCALL void DEV9shutdown() { fixtureLog("DEV9shutdown"); }
FIXTURE_EXPORT STDCALL s32 DEV9open(u32* display) {
    // The display word is read before the open result is known, so the pointer must be readable
    // even for an open that fails.
    fixtureLog("DEV9open %08x %08x", addressOf(display), *display);
    return fixtureOpenResult();
}
FIXTURE_EXPORT STDCALL void DEV9close() { fixtureLog("DEV9close"); }
FIXTURE_EXPORT STDCALL u8 DEV9read8(u32 address) {
    fixtureLog("DEV9read8 %08x", address);
    return fixtureRegRead<u8>(address);
}
FIXTURE_EXPORT STDCALL u16 DEV9read16(u32 address) {
    fixtureLog("DEV9read16 %08x", address);
    return fixtureRegRead<u16>(address);
}
FIXTURE_EXPORT STDCALL u32 DEV9read32(u32 address) {
    fixtureLog("DEV9read32 %08x", address);
    return fixtureRegRead<u32>(address);
}
FIXTURE_EXPORT STDCALL void DEV9write8(u32 address, u8 value) {
    fixtureLog("DEV9write8 %08x %02x", address, value);
    fixtureRegWrite(address, value);
}
FIXTURE_EXPORT STDCALL void DEV9write16(u32 address, u16 value) {
    fixtureLog("DEV9write16 %08x %04x", address, value);
    // The type of value picks the width of the store. Two bytes go to the address rounded down to
    // an even one, so 0x1463 lands at 0x1462.
    fixtureRegWrite(address, value);
}
FIXTURE_EXPORT STDCALL void DEV9write32(u32 address, u32 value) {
    fixtureLog("DEV9write32 %08x %08x", address, value);
    fixtureRegWrite(address, value);
}
// Transfers to memory fill 0xD0, 0xD1, ...; transfers from memory record the first word.
FIXTURE_EXPORT STDCALL void DEV9readDMA8Mem(u32* memory, s32 bytes) {
    // A count of zero or less is logged and leaves memory untouched. The pattern wraps at a byte:
    // index 47 holds 0xFF and index 48 holds 0x00.
    fixtureLog("DEV9readDMA8Mem %d", bytes);
    for (s32 i = 0; i < bytes; ++i) reinterpret_cast<u8*>(memory)[i] = static_cast<u8>(0xD0 + i);
}
FIXTURE_EXPORT STDCALL void DEV9writeDMA8Mem(u32* memory, s32 bytes) {
    // With fewer than 4 bytes there is no whole word to read, so memory is not touched and 0 is
    // logged.
    fixtureLog("DEV9writeDMA8Mem %d %08x", bytes, bytes >= 4 ? memory[0] : 0);
}
FIXTURE_EXPORT STDCALL void DEV9irqCallback(void (*callback)(u32)) {
    fixtureLog("DEV9irqCallback %08x", addressOf(reinterpret_cast<void*>(callback)));
    // There is one slot, so a later callback replaces this one. fixtureFire casts it back to a
    // function taking u32, which holds only while FIXTURE_CYCLES_CALLBACK is defined above the
    // include.
    fixtureStoredCallback = reinterpret_cast<void*>(callback);
}
#ifndef FIXTURE_NO_REQUIRED
FIXTURE_EXPORT STDCALL void* DEV9irqHandler() {
    fixtureLog("DEV9irqHandler");
    // Only the address is returned; the "irqTest" line appears when the caller invokes it.
    return reinterpret_cast<void*>(irqTest);
}
#endif

#ifndef FIXTURE_MINIMAL
FIXTURE_EXPORT STDCALL s32 DEV9freeze(s32 mode, FixtureFreezeBlock* block) {
    return fixtureFreeze("DEV9freeze", mode, block);
}
FIXTURE_EXPORT STDCALL void DEV9configure() { fixtureLog("DEV9configure"); }
FIXTURE_EXPORT STDCALL void DEV9about() { fixtureLog("DEV9about"); }
FIXTURE_EXPORT STDCALL s32 DEV9test() {
    fixtureLog("DEV9test");
    return 0;
}
#endif
