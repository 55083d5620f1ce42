#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "debug/symbols.h"
#include "ee/calltrace.h"
#include "ee/guest_text.h"
#include "ee/interpreter.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "ee/syscall.h"
#include "services/config.h"
#include "services/log.h"
#include "support/files.h"
#include "support/sinks.h"

namespace {

// EE memory up, the console on and trace lines going to the console too.
class BiosCalls : public ::testing::Test {
protected:
    void SetUp() override {
        Config.Cpu = 1;  // eeMemInit starts the IOP: its interpreter, the recompiler is not here
        ASSERT_EQ(eeMemInit(), 0);
        std::memset(&eeRegisters, 0, sizeof eeRegisters);
        eeRegisters.pc = 0x00100104;
        eeRegisters.cycle = 0x1234;
        Config.Ps2Out = 1;
        varLog = varLogToConsole | 1u << 4;
    }
    void TearDown() override {
        eeMemShutdown();
        disasmClearSymbols();
        varLog = 0;
        Config.Ps2Out = 0;
    }
    static void poke(u32 address, u32 value) { std::memcpy(eeRam + address, &value, 4); }
    static u32 peek(u32 address) {
        u32 value;
        std::memcpy(&value, eeRam + address, 4);
        return value;
    }
    static void text(u32 address, const char* s) { std::strcpy(reinterpret_cast<char*>(eeRam + address), s); }
    // Each call runs from the SYSCALL's own state: the exception it raises has
    // moved pc to the vector and set EXL.
    static void syscall(u32 v1, u32 a0 = 0, u32 a1 = 0) {
        eeRegisters.pc = 0x00100104;
        eeRegisters.CP0[cop0Status] = 0;
        eeRegisters.GPR[3].UD[0] = static_cast<u64>(static_cast<s64>(static_cast<s32>(v1)));
        eeRegisters.GPR[4].UL[0] = a0;
        eeRegisters.GPR[5].UL[0] = a1;
        SYSCALL();
    }
    // Opens a Deci2Call send area at 0x2000 whose buffer is at 0x3000.
    void openArea() {
        poke(0x1000, 0);
        poke(0x1004, 0x2000);
        syscall(0x7C, 1, 0x1000);
        poke(0x2010, 0x3000);  // area word 4: buf
        console.output.clear();
    }

    RecordingConsole console;
};

TEST_F(BiosCalls, NamesTheCall) {
    const struct {
        u32 v1;
        const char* line;
    } cases[] = {
        {0x3C, "00100104 00001234: Bios call: RFU060 (3c)\n"},
        {0, "00100104 00001234: Bios call: RFU000_FullReset (0)\n"},
        {static_cast<u32>(-0x12), "00100104 00001234: Bios call: AddDmacHandler (12)\n"},
        {0x7F, "00100104 00001234: Bios call: GetMemorySize (7f)\n"},
        {0x85, "00100104 00001234: Bios call: unknown (85)\n"},
        {0x1FF03, "00100104 00001234: Bios call: RFU003 (3)\n"},
    };
    for (const auto& c : cases) {
        console.output.clear();
        syscall(c.v1);
        EXPECT_EQ(console.output, c.line);
    }
    varLog = varLogToConsole;
    console.output.clear();
    syscall(0x3C);
    EXPECT_EQ(console.output, "");
}

TEST_F(BiosCalls, SifSetDmaShowsTheLastDescriptor) {
    // Two descriptors at 0x4000: the second is src, dest, size, attr.
    poke(0x4010, 0x00100000);
    poke(0x4014, 0x0000A000);
    poke(0x4018, 0x80);
    poke(0x401C, 0x4);
    syscall(static_cast<u32>(-0x77), 0x4000, 2);
    EXPECT_EQ(console.output,
              "00100104 00001234: Bios call: sceSifSetDma_isceSifSetDma (77)\n"
              "00100104 00001234: bios_unknown: n_transfer=1, size=80, attr=4, dest=a000, src=100000\n");
    console.output.clear();
    syscall(0x77, 0x4000, 0);  // no descriptor
    EXPECT_EQ(console.output, "00100104 00001234: Bios call: sceSifSetDma_isceSifSetDma (77)\n");
}

TEST_F(BiosCalls, Deci2SendPrintsTheMessage) {
    varLog = 0;
    openArea();
    text(0x300C, "12345678tail");
    poke(0x2004, 20);  // len: 8 bytes of text after the 12-byte header
    poke(0x200C, 0xDEAD);
    syscall(0x7C, 3, 0x1000);
    EXPECT_EQ(console.output, "12345678");
    EXPECT_EQ(peek(0x200C), 0u);

    console.output.clear();
    poke(0x2004, 12);
    poke(0x200C, 0xDEAD);
    syscall(0x7C, 3, 0x1000);
    EXPECT_EQ(console.output, "");
    EXPECT_EQ(peek(0x200C), 0u);

    console.output.clear();
    std::string longText(1000, 'x');
    longText.replace(0, 2, "%s");
    text(0x300C, longText.c_str());
    poke(0x2004, 1000);
    syscall(0x7C, 3, 0x1000);
    EXPECT_EQ(console.output, longText.substr(0, 255));
}

TEST_F(BiosCalls, Deci2OtherFunctions) {
    text(0x5000, "direct %d text");
    poke(0x1000, 0x5000);
    varLog = 0;
    syscall(0x7C, 0x10, 0x1000);
    EXPECT_EQ(console.output, "direct %d text");
    console.output.clear();
    syscall(0x7C, 16, 0x1000);
    EXPECT_EQ(console.output, "direct %d text");

    EXPECT_EQ(biosDeci2Call(17, 0x1000), -1);
    EXPECT_EQ(biosDeci2Call(0, 0x1000), 0);
    EXPECT_EQ(biosDeci2Call(9, 0x1000), 0);
    EXPECT_EQ(biosDeci2Call(2, 0x1000), 1);
    EXPECT_EQ(biosDeci2Call(1, 0x7FFF0000), 1);  // unbacked block: nothing, but served
    EXPECT_EQ(biosDeci2Call(16, 0x7FFF0000), 1);
}

TEST_F(BiosCalls, Deci2TraceLines) {
    poke(0x1000, 0xA);
    poke(0x1004, 0x2000);
    poke(0x1008, 0xC);
    poke(0x100C, 0xD);
    syscall(0x7C, 1, 0x1000);
    EXPECT_EQ(console.output,
              "00100104 00001234: Bios call: Deci2Call (7c)\n"
              "00100104 00001234: deci2open: d,c,2000,a\n");
    console.output.clear();
    syscall(0x7C, 4, 0x1000);
    EXPECT_EQ(console.output,
              "00100104 00001234: Bios call: Deci2Call (7c)\n"
              "00100104 00001234: deci2poll: d,c,2000,a\n");
}

TEST_F(BiosCalls, GuestTextsStayBounded) {
    char out[64];
    // Across a page boundary of RAM.
    text(0x6FFC, "crossing");
    ASSERT_TRUE(eeMemReadText(0x6FFC, out, sizeof out));
    EXPECT_STREQ(out, "crossing");
    // No terminator: cut at the capacity.
    std::memset(eeRam + 0x8000, 'z', 200);
    ASSERT_TRUE(eeMemReadText(0x8000, out, sizeof out));
    EXPECT_EQ(std::string(out), std::string(63, 'z'));
    // Running into unbacked memory: the scratchpad's last page ends the text.
    std::memset(scratchpadMem + 0x3FF0, 'q', 16);
    ASSERT_TRUE(eeMemReadText(0x70003FF0, out, sizeof out));
    EXPECT_EQ(std::string(out), std::string(16, 'q'));
    EXPECT_FALSE(eeMemReadText(0x7FFF0000, out, sizeof out));
    EXPECT_STREQ(out, "");
}

TEST_F(BiosCalls, FunctionCallTrace) {
    disasmAddSymbol(0x00100000, "main");
    disasmAddSymbol(0x00100200, "printf");
    varLog = varLogToConsole | 1u << 30;
    text(0x9000, "value %d\n%s");
    eeRegisters.GPR[4].UL[0] = 0x9000;
    cpuTraceCall(0x00100200, 0x00100044);
    EXPECT_EQ(console.output,
              "Func 00100200: printf (called by 00100044: main)\n"
              "value %d\n%s\n");

    console.output.clear();
    cpuTraceCall(0x00100200, 0x00000010);  // no symbol below the caller
    EXPECT_EQ(console.output, "Func 00100200: printf (called by 10)\nvalue %d\n%s\n");

    console.output.clear();
    eeRegisters.GPR[2].UL[0] = 0x42;
    cpuTraceCall(0x00100048, 0x00100210);  // JR into the middle of a function
    cpuTraceReturn(0x00100210);
    EXPECT_EQ(console.output, "Return       : printf, v0=00000042\n");

    console.output.clear();
    varLog = varLogToConsole;
    cpuTraceCall(0x00100200, 0x00100044);
    cpuTraceReturn(0x00100210);
    EXPECT_EQ(console.output, "");
}

}  // namespace

#include "interpreter_probe.h"
#include "support/ee_guest.h"

TEST(SyscallGuest, CallsAreTracedAndEnterTheHandler) {
    interpreterProbe() = InterpreterProbe{};  // the real exception path, whatever ran before
    EeGuest guest;
    ASSERT_TRUE(guest.ready());
    ASSERT_TRUE(guest.loadElf("ee/syscall_calls.elf"));
    RecordingConsole console;
    Config.Ps2Out = 1;
    varLog = varLogToConsole | 1u << 4;
    ASSERT_TRUE(guest.runTo("done", 1000));
    EXPECT_EQ(EeGuest::gpr(22), 3u);  // the handler ran once per call
    EXPECT_EQ(EeGuest::gpr(21), 0x20u);  // Cause of a system call
    const u32 start = guest.symbol("_start");
    EXPECT_EQ(EeGuest::gpr(20), start + 4 * 9);  // EPC: the third SYSCALL, which the handler stepped past
    for (const char* line : {"Bios call: RFU060 (3c)\n", "Bios call: sceSifSetDma_isceSifSetDma (77)\n",
                             "Bios call: Deci2Call (7c)\n", "hello from the guest\n"})
        EXPECT_NE(console.output.find(line), std::string::npos) << line;
    varLog = 0;
    Config.Ps2Out = 0;
}
