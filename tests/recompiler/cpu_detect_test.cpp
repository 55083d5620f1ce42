/*
 * Checks how raw CPUID leaves are decoded into an X86CpuInfo, and what detection, clock
 * measurement and the printed report do with the global x86CpuInfo. Most tests build their leaves
 * with makeLeaves and so give the same result on any machine; one compares the real processor with
 * /proc/cpuinfo. The tests that clear or overwrite the global record do not restore it, and in
 * gtest's default order they run after the host test, which relies on x86DetectCpu having filled
 * it.
 */
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "services/config.h"
#include "recompiler/emitter/cpu_detect.h"
#include "support/sinks.h"

namespace {

// Builds leaves with a fixed stepping of 3 and processor type of 1. Family 6 and model 9, for
// example, give leaf1Eax 0x1693. Model and family must be at most 15, or they spill into the next
// field.
X86CpuidLeaves makeLeaves(const char* vendor, u32 family, u32 model, u32 brandIndex = 0,
                          u32 extendedBrandId = 0, u32 edx = 0, u32 extendedEdx = 0) {
    X86CpuidLeaves leaves{};
    leaves.maxBasicLeaf = 1;
    // Copies exactly twelve characters without a terminator, so the vendor string must have at
    // least that many.
    std::memcpy(leaves.vendor, vendor, 12);
    leaves.leaf1Eax = 3 | (model << 4) | (family << 8) | (1u << 12);
    leaves.leaf1Ebx = brandIndex;
    leaves.leaf1Edx = edx;
    // High enough for the extended brand id and flags to count; tests that want them ignored lower
    // it afterwards.
    leaves.maxExtendedLeaf = 0x80000008u;
    leaves.ext1Ebx = extendedBrandId;
    leaves.ext1Edx = extendedEdx;
    return leaves;
}

// Returns a std::string so that the name outlives the local record it was decoded into.
std::string familyName(const X86CpuidLeaves& leaves) {
    X86CpuInfo info;
    x86DecodeCpu(leaves, info);
    return info.x86Family;
}

// The first processor's lines of /proc/cpuinfo, by label.
std::map<std::string, std::string> procCpuinfo() {
    std::map<std::string, std::string> fields;
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    // A blank line ends the first processor's block, so later processors cannot overwrite its
    // fields.
    while (std::getline(in, line) && !line.empty()) {
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Labels are padded with tabs before the colon, which must go before the label can serve
        // as a key.
        std::string label = line.substr(0, colon);
        while (!label.empty() && (label.back() == ' ' || label.back() == '\t')) label.pop_back();
        // Skips the colon and one space. A line that ends at its colon has no value, and the
        // length check gives an empty string instead of a substr past the end.
        fields[label] = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
    }
    return fields;
}

}  // namespace

// The names are compared letter for letter, so the expected text must match the decoder's exactly.
// For AMD family 15 the two brand ids decide: both zero gives K7+, both set gives the unsupported
// name, and with only the extended id set its bits above the low six pick the name, 4 for Athlon
// and 12 for Opteron.
TEST(CpuDetect, FamilyNamesByVendorRules) {
    struct Case {
        X86CpuidLeaves leaves;
        const char* expected;
    } cases[] = {
        {makeLeaves("GenuineIntel", 6, 9), "Intel Pentium Pro (Unknown)"},
        {makeLeaves("GenuineIntel", 6, 13), "Intel Pentium Pro (Unknown)"},
        {makeLeaves("GenuineIntel", 6, 1), "Intel Pentium Pro"},
        {makeLeaves("GenuineIntel", 6, 5), "Intel Pentium II"},
        {makeLeaves("GenuineIntel", 6, 11), "Intel Pentium III"},
        {makeLeaves("GenuineIntel", 5, 8), "Intel Pentium (MMX)"},
        {makeLeaves("GenuineIntel", 5, 2), "Intel Pentium"},
        {makeLeaves("GenuineIntel", 4, 0), "Intel 486"},
        {makeLeaves("GenuineIntel", 15, 2), "Northwood Intel Pentium IV"},
        {makeLeaves("GenuineIntel", 15, 1), "Willamette Intel Pentium IV"},
        {makeLeaves("GenuineIntel", 15, 6), "Intel Pentium IV (Unknown)"},
        {makeLeaves("GenuineIntel", 7, 0), "Intel P6 family (Not PIV and Higher then PPro"},
        {makeLeaves("GenuineIntel", 3, 0), "Unknown Intel CPU"},
        {makeLeaves("CyrixInstead", 6, 8), "Intel Pentium III"},  // neither 'G' nor 'A': Intel rules
        {makeLeaves("AuthenticAMD", 15, 0, 0, 0x10A), "AMD Athlon(tm) 64 Processor 3200+"},
        {makeLeaves("AuthenticAMD", 15, 0, 0, (0xC << 6) | 3), "AMD Opteron(tm) Processor"},
        {makeLeaves("AuthenticAMD", 15, 0, 0, 7 << 6), "Unknown AMD 64 proccesor"},
        {makeLeaves("AuthenticAMD", 15, 0, 0, 0), "AMD K7+"},
        {makeLeaves("AuthenticAMD", 15, 0, 2, 0x10A), "Unsupported yet AMD64 cpu"},
        {makeLeaves("AuthenticAMD", 6, 4), "AMD K7"},
        {makeLeaves("AuthenticAMD", 5, 3), "AMD K5"},
        {makeLeaves("AuthenticAMD", 5, 14), "AMD K6"},
        {makeLeaves("AuthenticAMD", 5, 10), "AMD Unknown"},
        {makeLeaves("AuthenticAMD", 4, 9), "AMD 486"},
        {makeLeaves("AuthenticAMD", 4, 15), "AMD 5x86"},
        {makeLeaves("AuthenticAMD", 4, 1), "AMD Unknown"},
        {makeLeaves("AuthenticAMD", 2, 0), "Unknown AMD CPU"},
    };
    // The expected name is added to the failure message, since the loop would not show which row
    // failed.
    for (const Case& c : cases) EXPECT_EQ(familyName(c.leaves), c.expected) << c.expected;
}

TEST(CpuDetect, BrandIdComesFromLeaf1WithoutExtendedLeaves) {
    X86CpuidLeaves leaves = makeLeaves("AuthenticAMD", 15, 0, 0x4A);  // brand index 0x4A, no extended leaf
    // Says that no extended leaf beyond the first exists, so the decoder has to fall back on the
    // brand index from leaf 1.
    leaves.maxExtendedLeaf = 0x80000000u;
    // Brand id = brand index, which is nonzero: the combination the rules do not name.
    EXPECT_EQ(familyName(leaves), "Unsupported yet AMD64 cpu");
}

TEST(CpuDetect, FieldsAndFeatureFlagsFromTheLeaves) {
    // Sets five bits in the leaf 1 flags and two in the extended flags, the seven that the count
    // at the end expects.
    X86CpuidLeaves leaves = makeLeaves("AuthenticAMD", 6, 10, 0, 0,
                                       (1u << 0) | (1u << 4) | (1u << 23) | (1u << 25) | (1u << 30),
                                       (1u << 22) | (1u << 31));
    // Replaces the value makeLeaves built with 0x00F026A2. The fifteen in bits 20-23 must not be
    // added to the family, which stays 6 and does not become 21.
    leaves.leaf1Eax = 0x2 | (0xA << 4) | (6 << 8) | (2u << 12) | (0xFu << 20);  // extended family ignored
    X86CpuInfo info;
    x86DecodeCpu(leaves, info);
    EXPECT_STREQ(info.x86Vendor, "AuthenticAMD");
    EXPECT_EQ(info.stepping, 2u);
    EXPECT_EQ(info.model, 10u);
    EXPECT_EQ(info.family, 6u);
    EXPECT_EQ(info.typeID, 2u);
    EXPECT_STREQ(info.x86PType, "Dual");
    EXPECT_EQ(info.x86Flags, leaves.leaf1Edx);
    EXPECT_EQ(info.x86EFlags, leaves.ext1Edx);
    EXPECT_EQ(info.hasFloatingPointUnit, 1u);
    EXPECT_EQ(info.hasTimeStampCounter, 1u);
    EXPECT_EQ(info.hasMultimediaExtensions, 1u);
    EXPECT_EQ(info.hasStreamingSIMDExtensions, 1u);
    // Flags left clear in the leaves are checked too, so a decoder that set each one would fail.
    EXPECT_EQ(info.hasStreamingSIMD2Extensions, 0u);
    EXPECT_EQ(info.hasIntel64BitArchitecture, 1u);
    EXPECT_EQ(info.hasMultimediaExtensionsExt, 1u);
    EXPECT_EQ(info.has3DNOWInstructionExtensions, 1u);
    EXPECT_EQ(info.has3DNOWInstructionExtensionsExt, 0u);
    EXPECT_EQ(info.hasAMD64BitArchitecture, 0u);

    // Every flag word is exactly its bit: 32 words from both flag registers.
    const u32* flags = &info.hasFloatingPointUnit;
    int set = 0;
    // Walks the record as an array, which needs the 32 flag words to be consecutive u32 fields
    // starting with hasFloatingPointUnit; a field added among them breaks the count.
    for (int i = 0; i < 32; ++i) set += static_cast<int>(flags[i]);
    // Five flags and two make seven. A flag stored as its mask instead of 1 would push the sum far
    // higher.
    EXPECT_EQ(set, 7);
}

TEST(CpuDetect, NoLeaf1LeavesEverythingZero) {
    X86CpuidLeaves leaves = makeLeaves("GenuineIntel", 6, 9, 0, 0, 0xFFFFFFFF);
    // The leaves still hold a family, a model and all flag bits, so zeros in the result show that
    // the decoder respects the maximum leaf numbers and not that the input was empty.
    leaves.maxBasicLeaf = 0;
    leaves.maxExtendedLeaf = 0;
    X86CpuInfo info;
    x86DecodeCpu(leaves, info);
    EXPECT_EQ(info.family, 0u);
    EXPECT_EQ(info.x86Flags, 0u);
    EXPECT_EQ(info.hasTimeStampCounter, 0u);
    // The vendor is still known without leaf 1, so family 0 falls to the unknown name of the Intel
    // rules.
    EXPECT_STREQ(info.x86Family, "Unknown Intel CPU");
    EXPECT_STREQ(info.x86PType, "Standard OEM");
}

TEST(CpuDetect, ThisHostAgreesWithProcCpuinfo) {
    x86DetectCpu();
    std::map<std::string, std::string> proc = procCpuinfo();
    // Without a readable /proc/cpuinfo the test stops here, before stoul would throw on a missing
    // field.
    ASSERT_FALSE(proc.empty());
    EXPECT_EQ(std::string(x86CpuInfo.x86Vendor), proc["vendor_id"]);
    u32 family = static_cast<u32>(std::stoul(proc["cpu family"]));
    // The kernel reports the extended family added in: a family of 25 there must appear as 15
    // here.
    EXPECT_EQ(x86CpuInfo.family, family >= 15 ? 15u : family);  // the extended family is not added
    // The kernel's model also includes the extended bits, so only the low four are compared: 97 is
    // 0x61 and must appear as 1.
    EXPECT_EQ(x86CpuInfo.model, static_cast<u32>(std::stoul(proc["model"])) & 0xF);
    EXPECT_EQ(x86CpuInfo.stepping, static_cast<u32>(std::stoul(proc["stepping"])));

    // Whole words are collected because a text search for sse would also match sse2.
    std::set<std::string> procFlags;
    std::istringstream words(proc["flags"]);
    for (std::string word; words >> word;) procFlags.insert(word);
    struct Flag {
        const char* name;
        u32 value;
    } flags[] = {
        {"fpu", x86CpuInfo.hasFloatingPointUnit}, {"tsc", x86CpuInfo.hasTimeStampCounter},
        {"cx8", x86CpuInfo.hasCOMPXCHG8BInstruction},
        {"cmov", x86CpuInfo.hasConditionalMoveAndCompareInstructions},
        {"mmx", x86CpuInfo.hasMultimediaExtensions}, {"fxsr", x86CpuInfo.hasFastStreamingSIMDExtensionsSaveRestore},
        {"sse", x86CpuInfo.hasStreamingSIMDExtensions}, {"sse2", x86CpuInfo.hasStreamingSIMD2Extensions},
        {"lm", x86CpuInfo.hasAMD64BitArchitecture},
    };
    for (const Flag& flag : flags) EXPECT_EQ(flag.value, procFlags.count(flag.name) ? 1u : 0u) << flag.name;
    // The clock is measured with the time stamp counter, so a speed is expected only where there
    // is one.
    if (x86CpuInfo.hasTimeStampCounter) {
        EXPECT_GT(x86CpuInfo.cpuSpeed, 0u);
    }

    X86CpuInfo first = x86CpuInfo;
    x86DetectCpu();  // filled once: a second call keeps the record
    // The comparison covers cpuSpeed as well, so a repeated measurement with a slightly different
    // result would show up.
    EXPECT_EQ(std::memcmp(&first, &x86CpuInfo, sizeof first), 0);
}

TEST(CpuDetect, NoTimeStampCounterMeasuresNothing) {
    // An empty record has hasTimeStampCounter at 0, and the measurement must then return 0
    // whatever the real processor offers.
    x86CpuInfo = X86CpuInfo{};
    EXPECT_EQ(x86MeasureClock(10), 0u);
}

// Compares the whole report for one processor of each vendor; the block of extended AMD features
// is expected only in the second. The flag words follow from the bits passed in: 23, 25 and 26
// make 06800000, and extended bit 30 makes 40000000.
TEST(CpuDetect, ReportLines) {
    RecordingConsole console;
    Config.Ps2Out = 1;
    struct Case {
        X86CpuidLeaves leaves;
        const char* expected;
    } cases[] = {
        {makeLeaves("GenuineIntel", 6, 9, 0, 0, 1u << 23),
         "x86Init: \n"
         "\tCPU vender name =  GenuineIntel\n"
         "\tFamilyID\t=  3\n"
         "\tx86Family =  Intel Pentium Pro (Unknown)\n"
         "\tCPU speed =  2400 MHZ\n"
         "\tx86PType  =  Overdrive\n"
         "\tx86Flags  =  00800000\n"
         "\tx86EFlags =  00000000\n"
         "Features: \n"
         "\tDetected MMX\n"
         "\tNot Detected SSE\n"
         "\tNot Detected SSE2\n"},
        {makeLeaves("AuthenticAMD", 6, 4, 0, 0, (1u << 23) | (1u << 25) | (1u << 26), 1u << 30),
         "x86Init: \n"
         "\tCPU vender name =  AuthenticAMD\n"
         "\tFamilyID\t=  3\n"
         "\tx86Family =  AMD K7\n"
         "\tCPU speed =  2400 MHZ\n"
         "\tx86PType  =  Overdrive\n"
         "\tx86Flags  =  06800000\n"
         "\tx86EFlags =  40000000\n"
         "Features: \n"
         "\tDetected MMX\n"
         "\tDetected SSE\n"
         "\tDetected SSE2\n"
         " Extented AMD Features: \n"
         "\tNot Detected MMX2\n"
         "\tNot Detected 3DNOW\n"
         "\tDetected 3DNOW2\n"},
    };
    for (const Case& c : cases) {
        // Without this the second report would be appended to the first.
        console.output.clear();
        x86DecodeCpu(c.leaves, x86CpuInfo);
        // Written after decoding, so that the speed line is the same on each machine; the leaves
        // carry no clock rate.
        x86CpuInfo.cpuSpeed = 2400;
        x86PrintCpuReport();
        EXPECT_EQ(console.output, c.expected);
    }
}
