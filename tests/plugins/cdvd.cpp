// Fixture CDVD plug-in. Without FIXTURE_ISO_IMAGE no disc image stands
// behind it: a read fills the sector buffer with the sector number's low byte.
// With FIXTURE_ISO_IMAGE (fixture_cdvd_iso) it serves 2048-byte sectors of the
// image file named by the environment variable KORIM_FIXTURE_ISO: a sector
// that starts at or beyond the file's end, or a missing file, reads as -1 and
// leaves no buffer. Two more variables break one sector each, so tests can
// reach a reader's failure paths: KORIM_FIXTURE_ISO_FAIL names a sector whose
// read returns -1, KORIM_FIXTURE_ISO_NULL one whose read succeeds but whose
// buffer is null.
#define FIXTURE_TYPE 8
#define FIXTURE_INTERFACE 5
#include "plugins/fixture.h"

#include <cstdio>
#include <cstdlib>

#ifndef FIXTURE_DISC_TYPE
#define FIXTURE_DISC_TYPE 0x14
#endif

namespace {
u8 sectorBuffer[2352];
bool sectorRead = false;

#ifdef FIXTURE_ISO_IMAGE
constexpr u32 isoSectorSize = 2048;

// The sector number in an environment variable, when it holds one.
bool sectorNamed(const char* variable, u32 sector) {
    const char* text = std::getenv(variable);
    if (!text || !*text) return false;
    char* end;
    unsigned long value = std::strtoul(text, &end, 0);
    return *end == 0 && value == sector;
}

s32 readImageSector(u32 sector) {
    sectorRead = false;
    if (sectorNamed("KORIM_FIXTURE_ISO_FAIL", sector)) return -1;
    const char* image = std::getenv("KORIM_FIXTURE_ISO");
    if (!image) return -1;
    u64 offset = u64{sector} * isoSectorSize;
    if (offset > 0x7FFFFFFF) return -1;  // the fixture's images are small
    std::FILE* file = std::fopen(image, "rb");
    if (!file) return -1;
    std::memset(sectorBuffer, 0, sizeof sectorBuffer);
    size_t got = 0;
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0)
        got = std::fread(sectorBuffer, 1, isoSectorSize, file);
    std::fclose(file);
    if (got == 0) return -1;
    sectorRead = !sectorNamed("KORIM_FIXTURE_ISO_NULL", sector);
    return 0;
}
#endif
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
#ifdef FIXTURE_ISO_IMAGE
    return readImageSector(sector);
#else
    std::memset(sectorBuffer, static_cast<u8>(sector), sizeof sectorBuffer);
    sectorRead = true;
    return 0;
#endif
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
