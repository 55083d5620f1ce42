// IOP console capture: the earlier console's BIOS calls and the module-call
// tracer, run from guest code assembled with the MIPS binutils; the printf
// subset checked against the host's printf; and the bounds on what the guest
// hands over (formats, strings, counts, interrupt numbers, the import search).
#include "iop/iop_bios.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "iop/iop.h"
#include "services/config.h"
#include "services/log.h"
#include "support/iop_guest.h"
#include "support/sinks.h"

namespace {

constexpr u32 formatAt = 0x100000, stringAt = 0x100800, stackAt = 0x180000;

void putString(u32 address, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) iopMemWrite8(address + u32(i), static_cast<u8>(text[i]));
    iopMemWrite8(address + u32(text.size()), 0);
}

class IopConsole : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(guest.ready());
        ASSERT_TRUE(guest.loadElf("iop/iop_console.elf"));
        Config.Ps2Out = 1;
        varLog = 0;
        iopRegs.GPR[29] = stackAt;
    }
    void TearDown() override {
        varLog = 0;
        Config.Ps2Out = 0;
    }
    // Runs one case of the guest program to its end.
    void run(const std::string& entry) {
        iopRegs.pc = guest.symbol(entry);
        ASSERT_TRUE(guest.runTo("done")) << entry;
    }
    // printf's text for a format and the argument words after it.
    std::string format(const std::string& text, std::vector<u32> args = {}) {
        putString(formatAt, text);
        iopRegs.GPR[4] = formatAt;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (i < 3)
                iopRegs.GPR[5 + i] = args[i];
            else
                iopMemWrite32(stackAt + 16 + 4 * u32(i - 3), args[i]);
        }
        char out[iopBiosTextSize];
        iopBiosFormat(out);
        return out;
    }
    void traceToConsole() { varLog = (1u << 23) | varLogToConsole; }

    IopGuest guest;
    RecordingConsole console;
};

TEST(IopBiosTables, NamesHandlersLibrariesAndInterrupts) {
    iopBiosInit();
    struct Name {
        const char* const* table;
        int n;
        const char* name;  // null: past the named range
    };
    const Name names[] = {
        {biosA0Names, 0x00, "open"},      {biosA0Names, 0x07, "sys_a0_07"}, {biosA0Names, 0x3F, "printf"},
        {biosA0Names, 0x4C, "sys_a0_4c"}, {biosA0Names, 0x54, "_96_init()"}, {biosA0Names, 0xB4, "?? sub_function"},
        {biosA0Names, 0xB5, nullptr},     {biosB0Names, 0x01, "sys_b0_01"}, {biosB0Names, 0x3D, "putchar"},
        {biosB0Names, 0x5D, "_card_wait"}, {biosB0Names, 0x5E, nullptr},   {biosC0Names, 0x0D, "sys_c0_0d"},
        {biosC0Names, 0x1C, "PatchAOTable"}, {biosC0Names, 0x1D, nullptr},  {biosC0Names, 0xFF, nullptr},
    };
    for (const Name& c : names) {
        SCOPED_TRACE(c.n);
        if (!c.name)
            EXPECT_EQ(c.table[c.n], nullptr);
        else
            EXPECT_STREQ(c.table[c.n], c.name);
    }

    int handlers = 0;
    for (int i = 0; i < iopBiosTableSize; ++i)
        handlers += (biosA0Handlers[i] != nullptr) + (biosB0Handlers[i] != nullptr) + (biosC0Handlers[i] != nullptr);
    EXPECT_EQ(handlers, 4);
    EXPECT_EQ(biosA0Handlers[0x3E], iopBiosPuts);
    EXPECT_EQ(biosA0Handlers[0x3F], iopBiosPrintf);
    EXPECT_EQ(biosB0Handlers[0x3D], iopBiosPutchar);
    EXPECT_EQ(biosB0Handlers[0x3F], iopBiosPuts);

    const std::pair<const char*, u32> libraries[iopLibraryCount] = {
        {"sysmem", 16},  {"loadcore", 25}, {"excepman", 9}, {"intrman", 32}, {"ssbusc", 18},
        {"dmacman", 36}, {"timrman", 17},  {"sysclib", 43}, {"heaplib", 18}, {"stdio", 5},
        {"sifman", 36},  {"sifcmd", 32},   {"cdvdman", 62}, {"sio2man", 26}};
    for (int i = 0; i < iopLibraryCount; ++i) {
        EXPECT_EQ(std::string(iopLibraryExports[i].name, strnlen(iopLibraryExports[i].name, 8)), libraries[i].first);
        EXPECT_EQ(iopLibraryExports[i].count, libraries[i].second);
    }
    EXPECT_STREQ(iopLibraryExports[0].functions[14], "Kprintf");
    EXPECT_STREQ(iopLibraryExports[7].functions[30], "strncpy");

    const std::pair<int, const char*> interrupts[] = {
        {0, "INT_VBLANK"}, {17, "INT_SIO2"}, {25, "INT_FDMA"},    {26, "INT_1A"}, {31, "INT_1F"},
        {32, "INT_dmaMDECi"}, {45, "INT_dmaSIO2o"}, {46, "INT_2E"}, {63, "INT_3F"}, {64, "INT_MAX"}};
    for (auto [n, name] : interrupts) EXPECT_STREQ(iopIntrNames[n], name) << n;
}

TEST_F(IopConsole, PrintfThroughTheA0VectorPrintsRedAndReturns) {
    run("a0_printf");
    EXPECT_EQ(console.output, "{4}7 hello  3.00{7}");
    // The call came back to its caller and the stack is as it was.
    EXPECT_EQ(iopRegs.GPR[29], stackAt);
    EXPECT_EQ(iopMemRead32(stackAt), 0u);
}

TEST_F(IopConsole, WithTheConsoleOffTheGuestsOwnCodeRuns) {
    iopMemWrite32(0xA0, 0x03E00008);  // jr ra
    iopMemWrite32(0xA4, 0x24030055);  // li v1, 0x55
    Config.Ps2Out = 0;
    traceToConsole();
    for (const char* entry : {"a0_printf", "ioman_stdout", "kprintf", "registrations", "sysclib_calls"}) {
        SCOPED_TRACE(entry);
        iopRegs.GPR[3] = 0;
        run(entry);
    }
    EXPECT_EQ(console.output, "");
    run("ioman_stdout");
    EXPECT_EQ(iopRegs.GPR[6], 3u);  // nothing counted the write down
    run("a0_printf");
    EXPECT_EQ(iopRegs.GPR[3], 0x55u);
}

TEST_F(IopConsole, AMinusSignEndsTheConversionAndUsesNoArgument) {
    run("a0_printf_minus");
    EXPECT_EQ(console.output, "{4}5d9{7}");
}

TEST_F(IopConsole, PutsAndPutcharPrintPlainText) {
    run("a0_puts");
    run("b0_puts_putchar");
    EXPECT_EQ(console.output, "hellohello!");
}

TEST_F(IopConsole, StandardOutputWritesAreCapturedOtherDescriptorsOnlyTraced) {
    run("ioman_stdout");
    EXPECT_EQ(console.output, "{4}a{7}{4}b{7}{4}c{7}");
    EXPECT_EQ(iopRegs.GPR[6], 0u);
    console.output.clear();
    run("iomanx_stdout");
    EXPECT_EQ(console.output, "{4}a{7}{4}b{7}{4}c{7}");
    EXPECT_EQ(iopRegs.GPR[6], 0u);

    console.output.clear();
    run("ioman_stderr");
    EXPECT_EQ(console.output, "");
    EXPECT_EQ(iopRegs.GPR[6], 3u);
    traceToConsole();
    run("ioman_stderr");
    char pc[16], call[128];
    std::snprintf(pc, sizeof pc, "%08x ", guest.symbol("ioman_write") + 8);
    std::snprintf(call, sizeof call, ": ioman: unknown (7) (2, %x, 3, %x)\n", guest.symbol("str_abc"),
                  iopRegs.GPR[7]);
    ASSERT_GE(console.output.size(), 17u);
    EXPECT_EQ(console.output.substr(0, 9), pc);
    EXPECT_EQ(console.output.substr(17), call);
}

TEST_F(IopConsole, KprintfIsCapturedInsideItsTraceLine) {
    traceToConsole();
    run("kprintf");
    const std::string expected = ": sysmem: Kprintf (e) (" + [&] {
        char args[64];
        std::snprintf(args, sizeof args, "%x, 7, %x, 3)", guest.symbol("fmt_printf"), guest.symbol("str_hello"));
        return std::string(args);
    }() + "{4}7 hello  3.00{7}\n";
    ASSERT_GE(console.output.size(), 18u);
    EXPECT_EQ(console.output.substr(17), expected);
}

TEST_F(IopConsole, FunctionsWithoutANameTraceAsUnknown) {
    traceToConsole();
    for (auto [entry, text] : {std::pair{"sysmem_unnamed", "sysmem: unknown (f)"},
                               std::pair{"sysmem_past_count", "sysmem: unknown (10)"},
                               std::pair{"unlisted_library", "foolib: unknown (3)"}}) {
        console.output.clear();
        run(entry);
        EXPECT_NE(console.output.find(text), std::string::npos) << console.output;
    }
}

TEST_F(IopConsole, SysclibStringsJoinTheTrace) {
    run("sysclib_calls");
    EXPECT_EQ(console.output, "");
    traceToConsole();
    run("sysclib_calls");
    EXPECT_NE(console.output.find(": sysclib: strcmp (16) ("), std::string::npos) << console.output;
    EXPECT_NE(console.output.find(") \"abc\": \"hello\"\n"), std::string::npos) << console.output;
    EXPECT_NE(console.output.find(": sysclib: strncpy (1e) (0, "), std::string::npos) << console.output;
    EXPECT_NE(console.output.find(") \"abc\"\n"), std::string::npos) << console.output;
}

TEST_F(IopConsole, RegistrationsAreReported) {
    run("registrations");
    const u32 loadcore = guest.symbol("loadcore_register") + 8;
    const u32 intrman = guest.symbol("intrman_register") + 8;
    const u32 sifcmd = guest.symbol("sifcmd_register") + 8;
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "loadcore RegisterLibraryEntries (%x):    mylib\n"
                  "intrman RegisterIntrHandler (%x): intr INT_SIO2, handler 1234\n"
                  "intrman RegisterIntrHandler (%x): intr 100, handler 5678\n"
                  "sifcmd sceSifRegisterRpc (%x): rpc_id 80000123\n",
                  loadcore, intrman, intrman, sifcmd);
    EXPECT_EQ(console.output, expected);

    // An entry in an unmapped page: its name is not there to print.
    console.output.clear();
    iopRegs.pc = loadcore;
    iopRegs.GPR[4] = 0x12340000;
    iopIrxCallTrace();
    std::snprintf(expected, sizeof expected, "loadcore RegisterLibraryEntries (%x): <unmappe\n", loadcore);
    EXPECT_EQ(console.output, expected);
}

// The conversions printf knows, against the host's printf of the same
// conversion with a 32-bit argument of its type.
TEST_F(IopConsole, FormatSubsetMatchesTheHostPrintf) {
    putString(stringAt, "guest text");
    enum Kind { integer, unsigned_, character, real, string, pointer, none };
    struct Case {
        const char* guest;
        const char* host;  // what the host is given for it
        Kind kind;
        u32 word;
    };
    const Case cases[] = {
        {"%d", "%d", integer, u32(-5)},        {"%5d", "%5d", integer, 42},
        {"%05d", "%05d", integer, u32(-42)},   {"%i", "%i", integer, 123456},
        {"%.3d", "%.3d", integer, 7},          {"%x", "%x", unsigned_, 0xBEEF},
        {"%08X", "%08X", unsigned_, 0xBEEF},   {"%o", "%o", unsigned_, 8},
        {"%x", "%x", unsigned_, 0xFFFFFFFF},   {"%c", "%c", character, 0x141},
        {"%3c", "%3c", character, 'z'},        {"%s", "%s", string, stringAt},
        {"%12s", "%12s", string, stringAt},    {"%.5s", "%.5s", string, stringAt},
        {"%f", "%f", real, 3},                 {"%5.2f", "%5.2f", real, 3},
        {"%.0f", "%.0f", real, 2},             {"%f", "%f", real, 0xFFFFFFFF},
        {"%e", "%e", real, 12345},             {"%E", "%E", real, 12345},
        {"%g", "%g", real, 1000000},           {"%G", "%G", real, 1000000},
        {"%a", "%a", real, 1},                 {"%A", "%A", real, 255},
        {"%F", "%F", real, 5},                 {"%10.3e", "%10.3e", real, 99},
        {"%p", "%p", pointer, 0x1234},         {"%%", "%%", none, 0},
        // Length modifiers are dropped: every argument is one 32-bit word.
        {"%lld", "%d", integer, u32(-9)},      {"%ld", "%d", integer, 77},
        {"%lx", "%x", unsigned_, 0xABCD},      {"%llu", "", none, 0},  // 'u' is no conversion of printf's
        {"%lf", "%f", real, 4},                {"%ls", "%s", string, stringAt},
        // The long forms of the other library.
        {"%D", "%d", integer, u32(-3)},        {"%O", "%o", unsigned_, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guest);
        const std::string text = std::string("<") + c.guest + ">";
        const std::string host = std::string("<") + c.host + ">";
        char expected[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        switch (c.kind) {
        case integer: std::snprintf(expected, sizeof expected, host.c_str(), static_cast<int>(c.word)); break;
        case unsigned_: std::snprintf(expected, sizeof expected, host.c_str(), c.word); break;
        case character: std::snprintf(expected, sizeof expected, host.c_str(), static_cast<int>(c.word & 0xFF)); break;
        case real: std::snprintf(expected, sizeof expected, host.c_str(), static_cast<double>(c.word)); break;
        case string: std::snprintf(expected, sizeof expected, host.c_str(), "guest text"); break;
        case pointer:
            std::snprintf(expected, sizeof expected, host.c_str(), reinterpret_cast<void*>(uintptr_t{c.word}));
            break;
        case none: std::snprintf(expected, sizeof expected, "%s", std::strcmp(c.host, "%%") == 0 ? "<%>" : "<>"); break;
        }
#pragma GCC diagnostic pop
        EXPECT_EQ(format(text, {c.word}), expected);
    }
    // Nothing printed for it, and no argument used.
    EXPECT_EQ(format("%llu%d", {5}), "5");
}

TEST_F(IopConsole, ArgumentsContinueOnTheGuestStack) {
    for (u32 i = 0; i < 4; ++i) iopMemWrite32(stackAt + 4 * i, 0xC0DE0000 + i);
    EXPECT_EQ(format("%d %d %d %d %d %x", {1, 2, 3, 4, 5, 0xFEED}), "1 2 3 4 5 feed");
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(iopMemRead32(stackAt + 4 * i), 0xC0DE0000 + i);
}

TEST_F(IopConsole, HostileFormatsAndStringsStayBounded) {
    putString(stringAt, "guest text");
    // A width beyond the text is clamped; the text holds at most 1023 characters.
    std::string wide = format("%99999999d", {7});
    EXPECT_EQ(wide.size(), 1023u);
    EXPECT_EQ(wide.back(), '7');
    EXPECT_EQ(format("%.99999999f", {1}).size(), 1023u);
    EXPECT_EQ(format(std::string(600, 'x') + "%600d", {1}).size(), 1023u);
    // A 64-bit modifier still takes one word.
    EXPECT_EQ(format("%lld %d", {5, 6}), "5 6");
    EXPECT_EQ(format("%lls|%d", {stringAt, 8}), "guest text|8");
    // %n never reaches the host: it is not a conversion printf knows.
    EXPECT_EQ(format("a%nb%d", {stringAt, 3}), "ab" + std::to_string(stringAt));
    // A string that runs off mapped memory prints what was there and a mark;
    // an unmapped one only the mark; an endless one stops at the text's end.
    iopMemWrite32(0x7FFFFC, 0x64636261);  // "abcd" in the last word the RAM mirrors map
    EXPECT_EQ(format("[%s]", {0x7FFFFC}), "[abcd<unmapped>]");
    EXPECT_EQ(format("[%s]", {0x12340000}), "[<unmapped>]");
    for (u32 i = 0; i < 2000; ++i) iopMemWrite8(stringAt + 0x1000 + i, 'q');
    iopMemWrite8(stringAt + 0x1000 + 2000, 0);
    const std::string endless = format("%s", {stringAt + 0x1000});
    EXPECT_EQ(endless.size(), 1023u);
    EXPECT_EQ(endless.find_first_not_of('q'), std::string::npos);
    // The format itself unmapped.
    iopRegs.GPR[4] = 0x12340000;
    char out[iopBiosTextSize];
    iopBiosFormat(out);
    EXPECT_STREQ(out, "<unmapped>");
    // A format that ends inside a conversion.
    EXPECT_EQ(format("tail %5", {1}), "tail ");
}

TEST_F(IopConsole, HostileWritesAndSearchesStayBounded) {
    // A write whose buffer runs off mapped memory prints what is there and a mark.
    iopMemWrite32(0x7FFFFE - 2, 0x5A5A0000);
    iopRegs.GPR[4] = 1, iopRegs.GPR[5] = 0x7FFFFE, iopRegs.GPR[6] = 0xFFFFFFFF, iopRegs.GPR[31] = 0x4444;
    bios_write();
    EXPECT_EQ(console.output, "{4}Z{7}{4}Z{7}{4}<unmapped>{7}");
    EXPECT_EQ(iopRegs.GPR[6], 0u);
    EXPECT_EQ(iopRegs.pc, 0x4444u);
    // Another descriptor: traced, -1, back to the caller.
    console.output.clear();
    traceToConsole();
    iopRegs.GPR[4] = 5, iopRegs.pc = 0x100, iopRegs.cycle = 0x200;
    bios_write();
    EXPECT_EQ(console.output, "00000100 00000200: bios_write: 5,7ffffe,0\n");
    EXPECT_EQ(iopRegs.GPR[2], 0xFFFFFFFFu);

    // A marker with no import table in reach traces nothing: below it lies the
    // start of RAM, or an unmapped page.
    console.output.clear();
    for (u32 pc : {0x00000008u, 0x00400010u, 0x12340008u}) {
        iopRegs.pc = pc;
        iopIrxCallTrace();
    }
    EXPECT_EQ(console.output, "");
}

}  // namespace
