// Fixture CDVD plug-in: no disc image behind it; a read fills the sector
// buffer with the sector number's low byte.
#define FIXTURE_TYPE 8
#define FIXTURE_INTERFACE 5
#include "plugins/fixture.h"

#ifndef FIXTURE_DISC_TYPE
#define FIXTURE_DISC_TYPE 0x14
#endif

namespace {
u8 sectorBuffer[2352];
bool sectorRead = false;
}  // namespace

FIXTURE_EXPORT STDCALL s32 CDVDinit() {
    fixtureLog("CDVDinit");
    return FIXTURE_INIT_RESULT;
}
FIXTURE_EXPORT STDCALL void CDVDshutdown() { fixtureLog("CDVDshutdown"); }
FIXTURE_EXPORT STDCALL s32 CDVDopen() {
    fixtureLog("CDVDopen");
    return fixtureOpenResult();
}
FIXTURE_EXPORT STDCALL void CDVDclose() { fixtureLog("CDVDclose"); }
FIXTURE_EXPORT STDCALL s32 CDVDreadTrack(u32 sector, s32 mode) {
    fixtureLog("CDVDreadTrack %u %d", sector, mode);
    std::memset(sectorBuffer, static_cast<u8>(sector), sizeof sectorBuffer);
    sectorRead = true;
    return 0;
}
FIXTURE_EXPORT STDCALL u8* CDVDgetBuffer() {
    fixtureLog("CDVDgetBuffer");
    return sectorRead ? sectorBuffer : nullptr;
}
FIXTURE_EXPORT STDCALL s32 CDVDreadSubQ(u32 sector, u8* subQ) {
    fixtureLog("CDVDreadSubQ %u", sector);
    std::memset(subQ, 0, 10);
    return 0;
}
FIXTURE_EXPORT STDCALL s32 CDVDgetTN(u8* tracks) {
    fixtureLog("CDVDgetTN");
    tracks[0] = 1;
    tracks[1] = 1;
    return 0;
}
FIXTURE_EXPORT STDCALL s32 CDVDgetTD(u8 track, u32* address) {
    fixtureLog("CDVDgetTD %u", track);
    *address = 0;
    return 0;
}
FIXTURE_EXPORT STDCALL s32 CDVDgetTOC(void* toc) {
    fixtureLog("CDVDgetTOC %08x", addressOf(toc));
    return 0;
}
FIXTURE_EXPORT STDCALL s32 CDVDgetDiskType() {
    fixtureLog("CDVDgetDiskType");
    return FIXTURE_DISC_TYPE;
}
FIXTURE_EXPORT STDCALL s32 CDVDgetTrayStatus() {
    fixtureLog("CDVDgetTrayStatus");
    return 0;
}
FIXTURE_EXPORT STDCALL s32 CDVDctrlTrayOpen() {
    fixtureLog("CDVDctrlTrayOpen");
    return 0;
}
#ifndef FIXTURE_NO_REQUIRED
FIXTURE_EXPORT STDCALL s32 CDVDctrlTrayClose() {
    fixtureLog("CDVDctrlTrayClose");
    return 0;
}
#endif

#ifndef FIXTURE_MINIMAL
FIXTURE_EXPORT STDCALL void CDVDconfigure() { fixtureLog("CDVDconfigure"); }
FIXTURE_EXPORT STDCALL void CDVDabout() { fixtureLog("CDVDabout"); }
FIXTURE_EXPORT STDCALL s32 CDVDtest() {
    fixtureLog("CDVDtest");
    return 0;
}
FIXTURE_EXPORT STDCALL void CDVDnewDiskCB(void (*callback)()) {
    fixtureLog("CDVDnewDiskCB %08x", addressOf(reinterpret_cast<void*>(callback)));
    fixtureStoredCallback = reinterpret_cast<void*>(callback);
}
#endif
