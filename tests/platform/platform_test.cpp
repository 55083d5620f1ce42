#include <elf.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/execmem.h"
#include "platform/host.h"
#include "platform/library.h"
#include "support/files.h"

TEST(Library, OpensFixtureAndCallsStdcallExport) {
    void* handle = libOpen(fixturePlugin("fixture_hello.so").c_str());
    ASSERT_NE(handle, nullptr);
    using Add3 = int(__attribute__((stdcall)) *)(int, int, int);
    auto add3 = reinterpret_cast<Add3>(libSymbol(handle, "fixtureAdd3"));
    ASSERT_NE(add3, nullptr);
    EXPECT_EQ(libError(), nullptr);
    // Called many times: a stdcall callee pops its arguments, so a mismatch would corrupt the stack.
    int sum = 0;
    for (int i = 0; i < 1000; ++i) sum += add3(1, 2, 3);
    EXPECT_EQ(sum, 321000);
    libClose(handle);
}

TEST(Library, MissingSymbolReportsOnce) {
    void* handle = libOpen(fixturePlugin("fixture_hello.so").c_str());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(libSymbol(handle, "noSuchExport"), nullptr);
    const char* first = libError();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "Error Loading Symbol");
    EXPECT_EQ(libError(), nullptr);
    // A later successful lookup clears a failure that was never reported.
    EXPECT_EQ(libSymbol(handle, "noSuchExport"), nullptr);
    EXPECT_NE(libSymbol(handle, "fixtureAdd3"), nullptr);
    EXPECT_EQ(libError(), nullptr);
    libClose(handle);
}

// A library that cannot be opened gives null, and libError tells the system's reason once.
TEST(Library, FailedOpenSaysWhy) {
    TempDir folder;
    writeFileText(folder.file("short.so"), "not a library");
    writeFileText(folder.file("garbage.so"), std::string(4096, 'x'));
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {"/nonexistent/plugin.so", "No such file"},
        {folder.path(), "Is a directory"},
        {folder.file("short.so"), "file too short"},
        {folder.file("garbage.so"), "invalid ELF header"},
        {"/lib/x86_64-linux-gnu/libc.so.6", "wrong ELF class"},  // a 64-bit library in this 32-bit process
    };
    for (const Case& c : cases) {
        if (access(c.path.c_str(), F_OK) != 0 && c.path.rfind("/lib/", 0) == 0) continue;  // a host without it
        EXPECT_EQ(libOpen(c.path.c_str()), nullptr) << c.path;
        const char* error = libError();
        ASSERT_NE(error, nullptr) << c.path;
        EXPECT_NE(std::string(error).find(c.reason), std::string::npos) << c.path << ": " << error;
        EXPECT_EQ(libError(), nullptr) << "told once";
    }
    // A successful open leaves nothing to tell.
    EXPECT_EQ(libOpen("/nonexistent/plugin.so"), nullptr);
    void* handle = libOpen(fixturePlugin("fixture_hello.so").c_str());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(libError(), nullptr);
    libClose(handle);
}

// A name without a folder is a file in the working folder, never a library
// the system's search path finds.
TEST(Library, BareNamesAreOpenedInTheWorkingFolder) {
    TempDir dir;
    {
        ScopedWorkingDir here(dir.path());
        EXPECT_EQ(libOpen("libc.so.6"), nullptr);  // the process has it; the folder does not
    }
    const std::string fixture = fixturePlugin("fixture_hello.so");
    ScopedWorkingDir here(fixture.substr(0, fixture.rfind('/')));
    void* handle = libOpen("fixture_hello.so");
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(libSymbol(handle, "fixtureAdd3"), nullptr);
    libClose(handle);
}

TEST(ExecMem, FixedAddressRunsCodeAndRefusesSecondClaim) {
    void* wanted = reinterpret_cast<void*>(0x10000000);
    constexpr std::size_t size = 0x10000;
    void* block = execMemAlloc(wanted, size);
    ASSERT_EQ(block, wanted);
    static const unsigned char code[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};  // mov eax, 42; ret
    std::memcpy(block, code, sizeof code);
    auto function = reinterpret_cast<int (*)()>(block);
    EXPECT_EQ(function(), 42);

    void* second = execMemAlloc(wanted, size);
    EXPECT_NE(second, wanted);
    EXPECT_EQ(function(), 42);  // the first block is untouched
    execMemFree(second, size);
    execMemFree(block, size);
}

TEST(Host, PathsAndExecutableFolder) {
    EXPECT_EQ(hostPath("logs\\emuLog.txt"), "logs/emuLog.txt");
    EXPECT_EQ(hostPath("sstates\\%8.8X.%3.3d"), "sstates/%8.8X.%3.3d");
    std::string dir = executableDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_NE(readTimeStampCounter(), readTimeStampCounter());
}

TEST(Host, FindFilesMatchesPatternInNameOrderWithoutFolders) {
    TempDir dir;
    for (const char* name : {"b.pnach", "A.PNACH", "c.pnach.bak", "notes.txt", ".pnach", "x.pnachx"})
        writeFileText(dir.file(name), "x");
    makeDirectory(dir.file("folder.pnach"));
    // A link to nothing is listed: it is a name in the folder, only opening it fails.
    ASSERT_EQ(symlink("nowhere", dir.file("dangling.pnach").c_str()), 0);
    ASSERT_EQ(symlink("folder.pnach", dir.file("linked.pnach").c_str()), 0);
    EXPECT_EQ(hostFindFiles(dir.path(), "*.pnach"),
              (std::vector<std::string>{".pnach", "A.PNACH", "b.pnach", "dangling.pnach"}));
    EXPECT_EQ(hostFindFiles(dir.path(), "?.pnach*"),
              (std::vector<std::string>{"A.PNACH", "b.pnach", "c.pnach.bak", "x.pnachx"}));
    EXPECT_TRUE(hostFindFiles(dir.file("missing"), "*").empty());
    EXPECT_TRUE(hostFindFiles(dir.file("notes.txt"), "*").empty());
}

TEST(GuestPrograms, EeElfIsLinkedAtItsAddress) {
    std::vector<u8> elf = readFileBytes(guestProgram("ee/hello.elf"));
    ASSERT_GE(elf.size(), sizeof(Elf32_Ehdr));
    Elf32_Ehdr header;
    std::memcpy(&header, elf.data(), sizeof header);
    EXPECT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
    EXPECT_EQ(header.e_ident[EI_CLASS], ELFCLASS32);
    EXPECT_EQ(header.e_ident[EI_DATA], ELFDATA2LSB);
    EXPECT_EQ(header.e_machine, EM_MIPS);
    EXPECT_EQ(header.e_entry, 0x00100000u);
}

TEST(GuestPrograms, RomImageIsFlat) {
    std::vector<u8> rom = readFileBytes(guestProgram("ee/tinyrom.bin"));
    ASSERT_GE(rom.size(), 8u);
    u32 first;
    std::memcpy(&first, rom.data(), 4);
    EXPECT_EQ(first, 0x3C021234u);  // lui $2, 0x1234
}
