// Fixture USB plug-in. Its interrupt test, handed out by USBirqHandler,
// answers FIXTURE_IRQ_TEST (default 1).
#define FIXTURE_TYPE 32
#define FIXTURE_INTERFACE 3
#define FIXTURE_CYCLES_CALLBACK
#include "plugins/fixture.h"

#ifndef FIXTURE_IRQ_TEST
// The guard lets a build supply another answer on its command line, for instance 0 for an
// interrupt test that reports nothing.
#define FIXTURE_IRQ_TEST 1
#endif

namespace {
// Has no external linkage, so callers reach it only through the pointer from USBirqHandler or
// fixtureIrqTest. It lacks the stdcall mark, which makes no difference to stack clean-up because
// it takes no arguments.
s32 irqTest() {
    fixtureLog("irqTest");
    return FIXTURE_IRQ_TEST;
}
}  // namespace

// Gives the same pointer as USBirqHandler but writes no log line, so a test can compare the two
// without disturbing the log it checks.
FIXTURE_EXPORT void* fixtureIrqTest() { return reinterpret_cast<void*>(irqTest); }

FIXTURE_EXPORT STDCALL s32 USBinit() {
    fixtureLog("USBinit");
    return FIXTURE_INIT_RESULT;
}
FIXTURE_EXPORT STDCALL void USBshutdown() { fixtureLog("USBshutdown"); }
FIXTURE_EXPORT STDCALL s32 USBopen(u32* display) {
    // Reads *display for the log, so a null pointer would crash here and not in the shared open
    // helper.
    fixtureLog("USBopen %08x %08x", addressOf(display), *display);
    return fixtureOpenResult();
}
FIXTURE_EXPORT STDCALL void USBclose() { fixtureLog("USBclose"); }
FIXTURE_EXPORT STDCALL u8 USBread8(u32 address) {
    fixtureLog("USBread8 %08x", address);
    // The template argument sets the width of the access; the three read exports differ only in
    // this and in their log name.
    return fixtureRegRead<u8>(address);
}
FIXTURE_EXPORT STDCALL u16 USBread16(u32 address) {
    fixtureLog("USBread16 %08x", address);
    return fixtureRegRead<u16>(address);
}
FIXTURE_EXPORT STDCALL u32 USBread32(u32 address) {
    fixtureLog("USBread32 %08x", address);
    return fixtureRegRead<u32>(address);
}
FIXTURE_EXPORT STDCALL void USBwrite8(u32 address, u8 value) {
    fixtureLog("USBwrite8 %08x %02x", address, value);
    fixtureRegWrite(address, value);
}
FIXTURE_EXPORT STDCALL void USBwrite16(u32 address, u16 value) {
    fixtureLog("USBwrite16 %08x %04x", address, value);
    fixtureRegWrite(address, value);
}
FIXTURE_EXPORT STDCALL void USBwrite32(u32 address, u32 value) {
    fixtureLog("USBwrite32 %08x %08x", address, value);
    fixtureRegWrite(address, value);
}
FIXTURE_EXPORT STDCALL void USBirqCallback(void (*callback)(u32)) {
    fixtureLog("USBirqCallback %08x", addressOf(reinterpret_cast<void*>(callback)));
    // Stored without its type. This callback takes a u32, unlike the SPU2 one, so it must be cast
    // back to that signature before it is called.
    fixtureStoredCallback = reinterpret_cast<void*>(callback);
}
FIXTURE_EXPORT STDCALL void* USBirqHandler() {
    fixtureLog("USBirqHandler");
    // Each call returns the same function, so the pointer stays good for as long as the library is
    // loaded.
    return reinterpret_cast<void*>(irqTest);
}
#ifndef FIXTURE_NO_REQUIRED
// Only the address is logged; the memory is neither read nor remembered.
FIXTURE_EXPORT STDCALL void USBsetRAM(void* memory) { fixtureLog("USBsetRAM %08x", addressOf(memory)); }
#endif

#ifndef FIXTURE_MINIMAL
FIXTURE_EXPORT STDCALL s32 USBfreeze(s32 mode, FixtureFreezeBlock* block) {
    return fixtureFreeze("USBfreeze", mode, block);
}
FIXTURE_EXPORT STDCALL void USBconfigure() { fixtureLog("USBconfigure"); }
FIXTURE_EXPORT STDCALL void USBabout() { fixtureLog("USBabout"); }
FIXTURE_EXPORT STDCALL s32 USBtest() {
    fixtureLog("USBtest");
    return 0;
}
#endif
