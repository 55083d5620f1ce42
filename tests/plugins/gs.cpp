// Fixture GS plug-in.
#define FIXTURE_TYPE 1
#define FIXTURE_INTERFACE 6
#include "plugins/fixture.h"

#include <cstdio>

FIXTURE_EXPORT STDCALL s32 GSinit() {
    fixtureLog("GSinit");
    return FIXTURE_INIT_RESULT;
}
FIXTURE_EXPORT STDCALL void GSshutdown() { fixtureLog("GSshutdown"); }

FIXTURE_EXPORT STDCALL s32 GSopen(u32* display, const char* title) {
    fixtureLog("GSopen %08x %s", addressOf(display), title);
    s32 result = fixtureOpenResult();
    // A failed open leaves the caller's word as it was. With FIXTURE_OPEN_FAILURES=1 the first
    // call returns -1 and stores nothing, and the second stores the handle and returns 0.
    if (result == 0) *display = FIXTURE_DISPLAY_HANDLE;
    return result;
}
FIXTURE_EXPORT STDCALL void GSclose() { fixtureLog("GSclose"); }

FIXTURE_EXPORT STDCALL void GSgifTransfer1(u32* memory, u32 offset) {
    // The offset wraps within 16 KB and is turned into a word index: 0x4010 becomes 0x0010, which
    // is memory[4]. The log shows the offset as it was passed, before the wrap.
    fixtureLog("GSgifTransfer1 %04x %08x", offset, memory[(offset & 0x3FFF) / 4]);
}
// Path 2 logs every word it received, as far as the line holds them.
FIXTURE_EXPORT STDCALL void GSgifTransfer2(u32* data, u32 quadwords) {
    // Starts as an empty string because with zero quadwords the loop never writes to it. It is
    // smaller than the 1024-byte line in fixtureLogLine, which leaves room for the tag, the name
    // and the count.
    char words[900] = "";
    size_t at = 0;
    // Each word takes 9 characters plus the terminator, so the test for 10 keeps snprintf from
    // truncating and at stays the true length. The last word that fits starts at 882, which makes
    // 99 words, or 24 quadwords and 3 words.
    for (u32 i = 0; i < quadwords * 4 && at + 10 < sizeof words; ++i)
        at += std::snprintf(words + at, sizeof words - at, " %08x", data[i]);
    fixtureLog("GSgifTransfer2 %u%s", quadwords, words);
}
FIXTURE_EXPORT STDCALL void GSgifTransfer3(u32* data, u32 quadwords) {
    // An empty transfer logs 0 without reading data, so the pointer may then be null.
    fixtureLog("GSgifTransfer3 %u %08x", quadwords, quadwords ? data[0] : 0);
}

FIXTURE_EXPORT STDCALL void GSwrite8(u32 address, u8 value) {
    fixtureLog("GSwrite8 %08x %02x", address, value);
    fixtureRegWrite(address, value);
}
FIXTURE_EXPORT STDCALL void GSwrite16(u32 address, u16 value) {
    fixtureLog("GSwrite16 %08x %04x", address, value);
    fixtureRegWrite(address, value);
}
FIXTURE_EXPORT STDCALL void GSwrite32(u32 address, u32 value) {
    fixtureLog("GSwrite32 %08x %08x", address, value);
    fixtureRegWrite(address, value);
}
FIXTURE_EXPORT STDCALL void GSwrite64(u32 address, u64 value) {
    // The cast matches %llx whichever 64-bit type u64 is. All widths share one register array, so
    // a GSwrite32 to 0x1000 also changes what GSread64 returns for 0x1000.
    fixtureLog("GSwrite64 %08x %016llx", address, static_cast<unsigned long long>(value));
    fixtureRegWrite(address, value);
}
FIXTURE_EXPORT STDCALL u8 GSread8(u32 address) {
    fixtureLog("GSread8 %08x", address);
    return fixtureRegRead<u8>(address);
}
FIXTURE_EXPORT STDCALL u16 GSread16(u32 address) {
    fixtureLog("GSread16 %08x", address);
    return fixtureRegRead<u16>(address);
}
FIXTURE_EXPORT STDCALL u32 GSread32(u32 address) {
    fixtureLog("GSread32 %08x", address);
    return fixtureRegRead<u32>(address);
}
FIXTURE_EXPORT STDCALL u64 GSread64(u32 address) {
    fixtureLog("GSread64 %08x", address);
    // Rounds down to a multiple of 8, so 0x100C reads the eight bytes from 0x1008.
    return fixtureRegRead<u64>(address);
}

// Fills the quadword with 0xF0, 0xF1, ... 0xFF.
FIXTURE_EXPORT STDCALL void GSreadFIFO(u8* destination) {
    fixtureLog("GSreadFIFO %08x", addressOf(destination));
    for (int i = 0; i < 16; ++i) destination[i] = static_cast<u8>(0xF0 + i);
}

#ifndef FIXTURE_NO_REQUIRED
FIXTURE_EXPORT STDCALL void GSvsync() { fixtureLog("GSvsync"); }
#endif

#ifndef FIXTURE_MINIMAL
FIXTURE_EXPORT STDCALL void GSkeyEvent(FixtureKeyEvent* event) {
    fixtureLog("GSkeyEvent %x %u", event->key, event->event);
}
FIXTURE_EXPORT STDCALL void GSmakeSnapshot(const char* folder) { fixtureLog("GSmakeSnapshot %s", folder); }
FIXTURE_EXPORT STDCALL void GSirqCallback(void (*callback)()) {
    fixtureLog("GSirqCallback %08x", addressOf(reinterpret_cast<void*>(callback)));
    // Kept in the single slot that fixtureFire reads, and called from there with no argument.
    // Passing null clears it, after which fixtureFire does nothing.
    fixtureStoredCallback = reinterpret_cast<void*>(callback);
}
// Not STDCALL, unlike the other GS exports: a variadic function cannot know how many argument
// bytes to pop, so the caller has to clean the stack.
FIXTURE_EXPORT void GSprintf(int number, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // Formatted here first because fixtureLog takes its own arguments, not a va_list. Text beyond
    // 511 characters is cut, and passing the result through %s keeps any percent sign in it from
    // being read as a format.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fixtureLog("GSprintf %d %s", number, text);
}
// Logs the address only; the register is neither read nor remembered.
FIXTURE_EXPORT STDCALL void GSsetCSR(u64* csr) { fixtureLog("GSsetCSR %08x", addressOf(csr)); }
// Fills the 12 bytes with 0x11 .. 0x1C.
FIXTURE_EXPORT STDCALL void GSgetDriverInfo(u8* info) {
    fixtureLog("GSgetDriverInfo %08x", addressOf(info));
    for (int i = 0; i < 12; ++i) info[i] = static_cast<u8>(0x11 + i);
}
FIXTURE_EXPORT STDCALL void GSsetWindowInfo(void* info) { fixtureLog("GSsetWindowInfo %08x", addressOf(info)); }
// The saved pattern starts from the type bit, here 1, so its first bytes are 0x01, 0x08, 0x0F. A
// mismatch on load shows only in the log; the return value is FIXTURE_FREEZE_RESULT either way.
FIXTURE_EXPORT STDCALL s32 GSfreeze(s32 mode, FixtureFreezeBlock* block) { return fixtureFreeze("GSfreeze", mode, block); }
FIXTURE_EXPORT STDCALL void GSconfigure() { fixtureLog("GSconfigure"); }
FIXTURE_EXPORT STDCALL void GSabout() { fixtureLog("GSabout"); }
FIXTURE_EXPORT STDCALL s32 GStest() {
    fixtureLog("GStest");
    return 0;
}
#endif
