// Fixture SPU2 plug-in.
#define FIXTURE_TYPE 4
#define FIXTURE_INTERFACE 4
#include "plugins/fixture.h"

FIXTURE_EXPORT STDCALL s32 SPU2init() {
    fixtureLog("SPU2init");
    return FIXTURE_INIT_RESULT;
}
FIXTURE_EXPORT STDCALL void SPU2shutdown() { fixtureLog("SPU2shutdown"); }
FIXTURE_EXPORT STDCALL s32 SPU2open(u32* display) {
    // Logs both the pointer and the word it points to, so display must be readable.
    fixtureLog("SPU2open %08x %08x", addressOf(display), *display);
    return fixtureOpenResult();
}
FIXTURE_EXPORT STDCALL void SPU2close() { fixtureLog("SPU2close"); }
FIXTURE_EXPORT STDCALL void SPU2write(u32 address, u16 value) {
    fixtureLog("SPU2write %08x %04x", address, value);
    fixtureRegWrite(address, value);
}
FIXTURE_EXPORT STDCALL u16 SPU2read(u32 address) {
    fixtureLog("SPU2read %08x", address);
    // The template argument keeps the register access at 16 bits, the width SPU2write takes its
    // value in.
    return fixtureRegRead<u16>(address);
}
// Transfers to memory fill 0x5A00, 0x5A01, ...; transfers from memory record the first halfword.
FIXTURE_EXPORT STDCALL void SPU2readDMA4Mem(u16* memory, s32 halfwords) {
    fixtureLog("SPU2readDMA4Mem %d", halfwords);
    // A count of zero or less writes nothing. The cast keeps the low 16 bits: index 3 stores
    // 0x5A03, and index 0xA600 would wrap round to 0x0000.
    for (s32 i = 0; i < halfwords; ++i) memory[i] = static_cast<u16>(0x5A00 + i);
}
FIXTURE_EXPORT STDCALL void SPU2writeDMA4Mem(u16* memory, s32 halfwords) {
    // The check on the count keeps memory[0] from being read for an empty transfer, which is
    // logged with a first halfword of 0000. The buffer itself is only read.
    fixtureLog("SPU2writeDMA4Mem %d %04x", halfwords, halfwords > 0 ? memory[0] : 0);
}
FIXTURE_EXPORT STDCALL void SPU2interruptDMA4() { fixtureLog("SPU2interruptDMA4"); }
FIXTURE_EXPORT STDCALL void SPU2readDMA7Mem(u16* memory, s32 halfwords) {
    fixtureLog("SPU2readDMA7Mem %d", halfwords);
    // Writes the same pattern as the DMA4 transfer, so the data does not tell the two channels
    // apart; only the log line does.
    for (s32 i = 0; i < halfwords; ++i) memory[i] = static_cast<u16>(0x5A00 + i);
}
FIXTURE_EXPORT STDCALL void SPU2writeDMA7Mem(u16* memory, s32 halfwords) {
    fixtureLog("SPU2writeDMA7Mem %d %04x", halfwords, halfwords > 0 ? memory[0] : 0);
}
FIXTURE_EXPORT STDCALL void SPU2interruptDMA7() { fixtureLog("SPU2interruptDMA7"); }
#ifndef FIXTURE_NO_REQUIRED
// Left out when FIXTURE_NO_REQUIRED is defined, which gives a library without this export.
FIXTURE_EXPORT STDCALL void SPU2irqCallback(void (*callback)()) {
    fixtureLog("SPU2irqCallback %08x", addressOf(reinterpret_cast<void*>(callback)));
    // The pointer is kept without its type, so code that calls it must cast it back to a function
    // taking no arguments. Nothing in the SPU2 exports calls it.
    fixtureStoredCallback = reinterpret_cast<void*>(callback);
}
#endif

#ifndef FIXTURE_MINIMAL
FIXTURE_EXPORT STDCALL s32 SPU2freeze(s32 mode, FixtureFreezeBlock* block) {
    // The shared helper does all the work; the name is passed along because the helper cannot know
    // which export it serves.
    return fixtureFreeze("SPU2freeze", mode, block);
}
FIXTURE_EXPORT STDCALL void SPU2configure() { fixtureLog("SPU2configure"); }
FIXTURE_EXPORT STDCALL void SPU2about() { fixtureLog("SPU2about"); }
FIXTURE_EXPORT STDCALL s32 SPU2test() {
    fixtureLog("SPU2test");
    return 0;
}
FIXTURE_EXPORT STDCALL void SPU2async(u32 cycles) { fixtureLog("SPU2async %u", cycles); }
#endif
