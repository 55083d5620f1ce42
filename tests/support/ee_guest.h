// Runs EE guest programs under the interpreter: for the tests of every EE unit
// and for the benchmarks.
//
// A guest program is a tests/guest/ee/*.s file built by its first-line
// directive (cmake/KorimGuest.cmake): "#guest ee elf 0x00100000" for a program
// in RAM, "#guest ee rom" for a BIOS image at 0xBFC00000. By convention it
// ends at a global label `done` (done: b done; nop), and keeps what it wants
// checked in registers or at labels of its own.
//
//   EeGuest guest;                                  // memory map and EE registers up, at power-on
//   ASSERT_TRUE(guest.loadElf("ee/interp_alu.elf"));  // pc at the entry point
//   ASSERT_TRUE(guest.runTo("done"));               // steps until pc reaches `done`
//   EXPECT_EQ(guest.gpr(2), 0x1234u);
//   EXPECT_EQ(guest.read64(guest.symbol("results")), 7u);
//
// Loading a ROM goes the machine's own way: the image is written to a BIOS
// folder of the guest's own and eeMemReset loads it. Symbols of a ROM come from
// the .rom.elf the build leaves beside the .bin. One EeGuest at a time: it
// owns the global memory map while it lives.
//
// EeGuest(EeGuestBackend::recompiler) runs the program translated instead
// (Cpu 0): runTo then runs whole blocks, so it stops at the first block end
// at the address. Where the recompiler's code areas cannot be had,
// recompilerMissing() says so and ready() is false.
#pragma once

#include <map>
#include <vector>
#include <string>

#include "support/files.h"
#include "types.h"

enum class EeGuestBackend { interpreter, recompiler };

class EeGuest {
public:
    static constexpr u64 defaultStepLimit = 1000000;

    explicit EeGuest(EeGuestBackend backend = EeGuestBackend::interpreter);
    ~EeGuest();
    EeGuest(const EeGuest&) = delete;
    EeGuest& operator=(const EeGuest&) = delete;

    // False (with a test failure saying why) when the memory map did not come up.
    bool ready() const { return ready_; }
    bool recompilerMissing() const { return recompilerMissing_; }

    // A flat ROM image below KORIM_GUEST_DIR, e.g. "ee/bios_boot.bin", as the
    // BIOS; pc = 0xBFC00000.
    bool loadRom(const std::string& relative);
    // An ELF below KORIM_GUEST_DIR, e.g. "ee/interp_alu.elf": its loadable
    // segments are written through the EE accessors; pc = its entry point.
    bool loadElf(const std::string& relative);

    // The address of a symbol of the last program loaded; a test failure and 0
    // when it has none of that name.
    u32 symbol(const std::string& name) const;
    bool hasSymbol(const std::string& name) const { return symbols_.count(name) != 0; }

    // Steps the active back end (the recompiler: runs blocks) until pc equals
    // the address (tested before each step) or maxSteps steps have run; true
    // when the address was reached.
    bool runTo(u32 address, u64 maxSteps = defaultStepLimit);
    bool runTo(const std::string& name, u64 maxSteps = defaultStepLimit) {
        return runTo(symbol(name), maxSteps);
    }
    // Steps the last runTo made.
    u64 steps() const { return steps_; }

    // Register and memory views.
    static u64 gpr(int index);
    static u64 gprUpper(int index);  // bits 64-127
    static u32 pc();
    static u8 read8(u32 address);
    static u32 read32(u32 address);
    static u64 read64(u32 address);

private:
    bool loadSymbols(const std::string& path, const std::vector<u8>& image);

    TempDir biosDir_;
    EeGuestBackend backend_;
    bool ready_ = false;
    bool recompilerMissing_ = false;
    u64 steps_ = 0;
    std::map<std::string, u32> symbols_;
};
