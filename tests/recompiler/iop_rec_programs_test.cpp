// The IOP guest fixture programs, and the IOP side of a BIOS boot, run to
// their end under the IOP interpreter and under the recompiler: registers,
// IOP RAM and what they print must come out the same.
//
// Translated blocks end at every branch, interpreted ones at taken branches
// only, and translated code counts its cycles per block: the cycle counter,
// the timed events' bookkeeping and the instruction word field are left out.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>

#include "ee/backend.h"
#include "ee/core.h"
#include "ee/registers.h"
#include "iop/cdvd.h"
#include "iop/iop.h"
#include "iop_lockstep.h"
#include "services/config.h"
#include "services/log.h"
#include "support/disc_images.h"
#include "support/ee_guest.h"
#include "support/iop_guest.h"
#include "support/sinks.h"

namespace {

struct IopProgramResult {
    IopRegisterFile regs{};
    std::vector<u8> ram;
    std::string console;
    bool ran = false;
};

std::string hex(u32 v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

// Trace lines begin with the pc and the cycle counter (also straight after
// printed text without a line end); the cycle is the back ends' own business.
std::string withoutCycles(const std::string& console) {
    static const std::regex prefix("([0-9a-f]{8}) [0-9a-f]{8}: ");
    return std::regex_replace(console, prefix, "$1 (cycle): ");
}

// Everything but the timing fields and the instruction word.
void expectSameOutcome(const IopProgramResult& rec, const IopProgramResult& interp) {
    ASSERT_TRUE(rec.ran && interp.ran);
    const IopRegisterFile& a = rec.regs;
    const IopRegisterFile& b = interp.regs;
    for (int r = 0; r < 32; ++r) EXPECT_EQ(hex(a.GPR[r]), hex(b.GPR[r])) << "GPR " << r;
    EXPECT_EQ(hex(a.LO), hex(b.LO));
    EXPECT_EQ(hex(a.HI), hex(b.HI));
    for (int r = 0; r < 32; ++r) EXPECT_EQ(hex(a.CP0[r]), hex(b.CP0[r])) << "CP0 " << r;
    EXPECT_EQ(std::memcmp(a.CP2D, b.CP2D, sizeof a.CP2D), 0);
    EXPECT_EQ(std::memcmp(a.CP2C, b.CP2C, sizeof a.CP2C), 0);
    EXPECT_EQ(hex(a.pc), hex(b.pc));
    EXPECT_EQ(std::memcmp(a.sifFlag20Writer, b.sifFlag20Writer, sizeof a.sifFlag20Writer), 0);
    EXPECT_EQ(std::memcmp(a.sifFlag30Writer, b.sifFlag30Writer, sizeof a.sifFlag30Writer), 0);
    ASSERT_EQ(rec.ram.size(), interp.ram.size());
    int shown = 0;
    for (std::size_t i = 0; i < rec.ram.size() && shown < 8; i += 4) {
        u32 x, y;
        std::memcpy(&x, &rec.ram[i], 4);
        std::memcpy(&y, &interp.ram[i], 4);
        if (x == y) continue;
        ADD_FAILURE() << "IOP RAM " << hex(static_cast<u32>(i)) << ": recompiler " << hex(x) << ", interpreter "
                      << hex(y);
        ++shown;
    }
    EXPECT_EQ(withoutCycles(rec.console), withoutCycles(interp.console));
}

// Loads the program, lets setup prepare the run, runs to `done`.
IopProgramResult runProgram(IopGuestBackend backend, const std::string& program,
                            const std::function<void(IopGuest&)>& setup, bool& skipped) {
    IopProgramResult result;
    IopGuest guest(backend);
    if (guest.recompilerMissing()) {
        skipped = true;
        return result;
    }
    RecordingConsole console;
    if (!guest.ready() || !guest.loadElf(program)) return result;
    if (setup) setup(guest);
    result.ran = guest.runTo("done", 1000000);
    EXPECT_TRUE(result.ran) << program << ": pc stopped at " << hex(iopRegs.pc);
    result.regs = iopRegs;
    result.ram.assign(iopRam, iopRam + iopRamSize);
    result.console = console.output;
    return result;
}

void compareBackEnds(const std::string& program, const std::function<void(IopGuest&)>& setup = {}) {
    bool skipped = false;
    const IopProgramResult interpreted = runProgram(IopGuestBackend::interpreter, program, setup, skipped);
    const IopProgramResult recompiled = runProgram(IopGuestBackend::recompiler, program, setup, skipped);
    if (skipped) GTEST_SKIP() << "the IOP recompiler could not start";
    expectSameOutcome(recompiled, interpreted);
}

}  // namespace

TEST(IopRecPrograms, TheInstructionFixture) { compareBackEnds("iop/interp_ops.elf"); }

// Both kinds of console capture, with the call trace on: the earlier
// console's BIOS vectors and the import-stub marker of modules.
class IopRecConsolePrograms : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        Config.Ps2Out = 1;
        varLog = (1u << 23) | varLogToConsole;
    }
    void TearDown() override {
        Config.Ps2Out = 0;
        varLog = 0;
    }
};

TEST_P(IopRecConsolePrograms, PrintAndTraceAsUnderTheInterpreter) {
    const std::string entry = GetParam();
    compareBackEnds("iop/iop_console.elf", [&](IopGuest& guest) {
        iopRegs.GPR[29] = 0x1F0000;  // a stack for printf's arguments
        iopRegs.pc = guest.symbol(entry);
    });
}

INSTANTIATE_TEST_SUITE_P(Entries, IopRecConsolePrograms,
                         ::testing::Values("a0_printf", "a0_printf_minus", "a0_puts", "b0_puts_putchar",
                                           "ioman_stdout", "ioman_stderr", "iomanx_stdout", "kprintf",
                                           "sysmem_unnamed", "sysmem_past_count", "unlisted_library",
                                           "sysclib_calls", "registrations"));

// A disc driver's read: the DMA channel, the drive's ports and interrupt,
// sectors delivered into IOP RAM while the guest polls.
TEST(IopRecPrograms, TheDiscReadFixture) {
    Config.Ps2Out = 1;
    Config.FastDVD = 1;
    DiscImage disc;
    disc.addFile("SYSTEM.CNF", "BOOT2 = cdrom0:\\MAIN.ELF;1\r\n");
    disc.addFile("DATA.BIN", discPattern(3 * 2048 + 100, 5));
    const std::string image = disc.build();
    u32 extent = 0;
    for (const DiscImage::Listed& entry : DiscImage::listing(image))
        if (entry.path == "/DATA.BIN;1") extent = entry.extent;
    ASSERT_NE(extent, 0u);
    for (const auto& [command, bcr] : {std::pair{cdvdCdRead, 0x00040200u}, std::pair{cdvdDvdRead, 0x00020204u}}) {
        SCOPED_TRACE(static_cast<int>(command));
        compareBackEnds("iop/cdvd_read.elf", [&, command = command, bcr = bcr](IopGuest& guest) {
            const u32 request = guest.symbol("request");
            iopMemWrite32(request, 0x10000);
            iopMemWrite32(request + 4, bcr);
            iopMemWrite32(request + 8, 0x41000200);
            const u8 params[11] = {static_cast<u8>(extent), static_cast<u8>(extent >> 8), 0, 0, 4, 0, 0, 0, 1, 0, 0};
            for (u32 i = 0; i < 11; ++i) iopMemWrite8(request + 12 + i, params[i]);
            iopMemWrite8(request + 23, static_cast<u8>(command));
        });
    }
    Config.FastDVD = 0;
    Config.Ps2Out = 0;
}

namespace {

struct BootResult {
    IopProgramResult iop;
    u32 eePc = 0;
};

// ExecuteBios with the IOP on the back end chosen, then the IOP on until it
// too reaches the hand-over: the synthetic BIOS image runs on both processors.
BootResult bootBios(EeGuestBackend backend, bool& skipped) {
    BootResult result;
    RecordingConsole console;
    EeGuest guest(backend);
    if (guest.recompilerMissing() || (backend == EeGuestBackend::recompiler && iopCpuOpsActive != &iopRecOps)) {
        skipped = true;
        return result;
    }
    if (!guest.ready() || !guest.loadRom("ee/interp_bios_boot.bin")) return result;
    iopCpuReset();
    branchUpdates.forward = true;  // the catch-up runs the IOP
    ExecuteBios();
    branchUpdates.forward = false;
    result.eePc = eeRegisters.pc;
    for (int i = 0; i < 1000 && iopRegs.pc != eeBiosDoneAddress1; ++i) iopCpuOpsActive->executeBlock();
    result.iop.ran = iopRegs.pc == eeBiosDoneAddress1;
    result.iop.regs = iopRegs;
    result.iop.ram.assign(iopRam, iopRam + iopRamSize);
    if (iopCpuOpsActive == &iopRecOps) iopRecOps.shutdown();
    iopCpuOpsActive = &iopIntOps;
    return result;
}

}  // namespace

TEST(IopRecPrograms, TheIopSideOfTheBiosBoot) {
    bool skipped = false;
    const BootResult interpreted = bootBios(EeGuestBackend::interpreter, skipped);
    const BootResult recompiled = bootBios(EeGuestBackend::recompiler, skipped);
    if (skipped) GTEST_SKIP() << "the recompilers could not start";
    EXPECT_EQ(interpreted.eePc, eeBiosDoneAddress1);
    EXPECT_EQ(recompiled.eePc, eeBiosDoneAddress1);
    expectSameOutcome(recompiled.iop, interpreted.iop);
    // The loop's mark, in IOP RAM through KSEG0; the whole BIOS counted the same.
    u32 mark;
    std::memcpy(&mark, &recompiled.iop.ram[0x1000], 4);
    EXPECT_EQ(mark, 3u);
    EXPECT_EQ(recompiled.iop.regs.cycle, interpreted.iop.regs.cycle);
}
