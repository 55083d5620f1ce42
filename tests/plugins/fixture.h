// Shared parts of the fixture plug-ins. Each kind's source defines FIXTURE_TYPE
// (its type bit) and FIXTURE_INTERFACE (its interface version) and includes
// this header once; the build defines FIXTURE_TAG ("GS", "PAD1", ...) and the
// variant's switches:
//   FIXTURE_MINIMAL          no optional export at all
//   FIXTURE_NO_REQUIRED      the kind's last required export is missing
//   FIXTURE_NO_NAME          PS2EgetLibName is missing
//   FIXTURE_OLD_VERSION      reports the interface version one below its own
//   FIXTURE_INIT_RESULT=n    the init export returns n (default 0)
//   FIXTURE_OPEN_FAILURES=n  the first n opens return -1 (default 0)
//   FIXTURE_FREEZE_SIZE=n    the freeze export asks for n bytes (default 16)
//   FIXTURE_FREEZE_RESULT=n  the freeze export returns n (default 0)
//
// The fixtures declare the interface themselves instead of using the
// program's header, so that a mistake there cannot hide in both.
//
// Every call is recorded as one line "<tag> <export> <arguments>" appended to
// the file named by the environment variable KORIM_FIXTURE_LOG (nothing is
// recorded while it is unset), so a test sees the order of calls across all
// libraries. Each fixture also exports, cdecl:
//   void* fixtureCallback()      the last callback it was handed (null if none)
//   void fixtureFire(u32 cycles) calls that callback (cycles only for DEV9 and USB)
#pragma once

#include <cstdarg>
#include <cstring>

#include "types.h"

#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))
#define STDCALL __attribute__((stdcall))

#ifndef FIXTURE_TAG
#error "FIXTURE_TAG names the fixture in its log lines"
#endif
#ifndef FIXTURE_INIT_RESULT
#define FIXTURE_INIT_RESULT 0
#endif
#ifndef FIXTURE_OPEN_FAILURES
#define FIXTURE_OPEN_FAILURES 0
#endif
#ifndef FIXTURE_FREEZE_SIZE
#define FIXTURE_FREEZE_SIZE 16
#endif
#ifndef FIXTURE_FREEZE_RESULT
#define FIXTURE_FREEZE_RESULT 0
#endif
#ifdef FIXTURE_OLD_VERSION
#define FIXTURE_VERSION ((u32(FIXTURE_INTERFACE - 1) << 16) | FIXTURE_INTERFACE)
#else
// The low bits are the library's own version and must not matter.
#define FIXTURE_VERSION ((u32(FIXTURE_INTERFACE) << 16) | 0xABCD)
#endif

// The word a fixture's GSopen stores into the display-handle word.
#define FIXTURE_DISPLAY_HANDLE 0x00C0FFEEu

struct FixtureKeyEvent {
    u32 key;
    u32 event;
};
struct FixtureFreezeBlock {
    s32 size;
    u8* data;
};

// fixture_log.cpp
void fixtureLogLine(const char* tag, const char* format, va_list args);

namespace {

__attribute__((format(printf, 1, 2))) void fixtureLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fixtureLogLine(FIXTURE_TAG, format, args);
    va_end(args);
}

u32 addressOf(const void* pointer) { return static_cast<u32>(reinterpret_cast<uintptr_t>(pointer)); }

// The number of opens so far; the first FIXTURE_OPEN_FAILURES fail.
int fixtureOpens = 0;
s32 fixtureOpenResult() { return fixtureOpens++ < FIXTURE_OPEN_FAILURES ? -1 : 0; }

void* fixtureStoredCallback = nullptr;

// A small register file for the read and write exports: writes land here and
// reads give them back, at the address's low 16 bits.
u8 fixtureRegs[0x10000];
template <class T>
T fixtureRegRead(u32 address) {
    T value;
    std::memcpy(&value, fixtureRegs + (address & 0xFFFF & ~u32(sizeof(T) - 1)), sizeof value);
    return value;
}
template <class T>
void fixtureRegWrite(u32 address, T value) {
    std::memcpy(fixtureRegs + (address & 0xFFFF & ~u32(sizeof(T) - 1)), &value, sizeof value);
}

// The freeze exports: mode 2 asks for the size, 1 saves a pattern, 0 checks it.
[[maybe_unused]] s32 fixtureFreeze(const char* name, s32 mode, FixtureFreezeBlock* block) {
    switch (mode) {
    case 2:
        block->size = FIXTURE_FREEZE_SIZE;
        fixtureLog("%s 2 %d", name, block->size);
        break;
    case 1:
        for (s32 i = 0; i < block->size; ++i) block->data[i] = static_cast<u8>(i * 7 + FIXTURE_TYPE);
        fixtureLog("%s 1 %d", name, block->size);
        break;
    case 0: {
        bool same = block->size == FIXTURE_FREEZE_SIZE;
        for (s32 i = 0; same && i < block->size; ++i) same = block->data[i] == static_cast<u8>(i * 7 + FIXTURE_TYPE);
        fixtureLog("%s 0 %d %s", name, block->size, same ? "same" : "different");
        break;
    }
    default:
        fixtureLog("%s %d", name, mode);
        break;
    }
    return FIXTURE_FREEZE_RESULT;
}

__attribute__((constructor)) void fixtureLoaded() { fixtureLog("loaded"); }
__attribute__((destructor)) void fixtureUnloaded() { fixtureLog("unloaded"); }

}  // namespace

FIXTURE_EXPORT STDCALL u32 PS2EgetLibType() {
    fixtureLog("PS2EgetLibType");
    return FIXTURE_TYPE;
}

FIXTURE_EXPORT STDCALL u32 PS2EgetLibVersion2(u32 type) {
    fixtureLog("PS2EgetLibVersion2 %u", type);
    return FIXTURE_VERSION;
}

#ifndef FIXTURE_NO_NAME
FIXTURE_EXPORT STDCALL const char* PS2EgetLibName() {
    fixtureLog("PS2EgetLibName");
    return "Korim fixture " FIXTURE_TAG;
}
#endif

FIXTURE_EXPORT void* fixtureCallback() { return fixtureStoredCallback; }

FIXTURE_EXPORT void fixtureFire([[maybe_unused]] u32 cycles) {
    if (!fixtureStoredCallback) return;
#ifdef FIXTURE_CYCLES_CALLBACK
    reinterpret_cast<void (*)(u32)>(fixtureStoredCallback)(cycles);
#else
    reinterpret_cast<void (*)()>(fixtureStoredCallback)();
#endif
}
