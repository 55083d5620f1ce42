// Runs IOP guest programs under the IOP interpreter, or the recompiler.
//
// A guest program is a tests/guest/iop/*.s file with the first line
// "#guest iop elf 0x00001000". By convention it ends at a global label `done`
// (done: b done; nop) and keeps what it wants checked in registers or at
// labels of its own.
//
//   IopGuest guest;                                   // EE and IOP maps up, IOP at reset
//   ASSERT_TRUE(guest.loadElf("iop/interp_alu.elf"));  // pc at the entry point
//   ASSERT_TRUE(guest.runTo("done"));                 // blocks until pc reaches `done`
//   EXPECT_EQ(iopRegs.GPR[2], 0x1234u);
//
// One IopGuest at a time: it owns the global memory maps while it lives.
//
// IopGuest(IopGuestBackend::recompiler) installs the IOP recompiler (Cpu 0)
// through the machine's own start-up; where it cannot start,
// recompilerMissing() says so and ready() is false.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "types.h"

enum class IopGuestBackend { interpreter, recompiler };

class IopGuest {
public:
    static constexpr u64 defaultBlockLimit = 100000;

    explicit IopGuest(IopGuestBackend backend = IopGuestBackend::interpreter);
    ~IopGuest();
    IopGuest(const IopGuest&) = delete;
    IopGuest& operator=(const IopGuest&) = delete;

    bool ready() const { return ready_; }
    bool recompilerMissing() const { return recompilerMissing_; }

    // An ELF below KORIM_GUEST_DIR: its segments are written through
    // iopMemWrite8; pc = its entry point.
    bool loadElf(const std::string& relative);
    // Words written to IOP RAM at the address (through iopMemWrite32); pc = address.
    void loadWords(u32 address, const std::vector<u32>& words);

    u32 symbol(const std::string& name) const;

    // Runs executeBlock until pc equals the address after a block, or
    // maxBlocks blocks have run; true when it was reached.
    bool runTo(u32 address, u64 maxBlocks = defaultBlockLimit);
    bool runTo(const std::string& name, u64 maxBlocks = defaultBlockLimit) {
        return runTo(symbol(name), maxBlocks);
    }

private:
    bool ready_ = false;
    bool recompilerMissing_ = false;
    std::map<std::string, u32> symbols_;
};
