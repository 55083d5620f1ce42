/*
 * Checks the global symbol table through its add, find and clear calls. Adding appends an entry in
 * call order, without sorting or merging. The exact and the below lookups then choose by address,
 * and among equal addresses the first added wins. Because the table outlives a test, the fixture
 * clears it after each one.
 */
#include <string>

#include <gtest/gtest.h>

#include "debug/symbols.h"

namespace {

class SymbolTable : public ::testing::Test {
protected:
    void TearDown() override { disasmClearSymbols(); }
    // Turns null into a visible text, so that "not found" differs from a symbol whose name is
    // empty and no std::string is built from null.
    static std::string name(const char* found) { return found ? found : "<none>"; }
};

}  // namespace

TEST_F(SymbolTable, EmptyTableFindsNothing) {
    EXPECT_EQ(disasmSymbolTable, nullptr);
    EXPECT_EQ(disasmSymbolCount, 0);
    EXPECT_EQ(disasmFindSymbol(0), nullptr);
    EXPECT_EQ(disasmFindSymbolBelow(0xFFFFFFFF), nullptr);
}

TEST_F(SymbolTable, ExactAndBelowLookups) {
    disasmAddSymbol(0x100000, "A");
    disasmAddSymbol(0x100100, "B");
    disasmAddSymbol(0x100100, "B2");  // same address: the first added wins
    disasmAddSymbol(0x0FFF00, "C");   // added later but lower: order of adding is not order of address
    disasmAddSymbol(0, "zero");
    disasmAddSymbol(0x80000000, "kseg0");
    // Both entries at 0x100100 count; the later one is kept even though lookups don't return it.
    EXPECT_EQ(disasmSymbolCount, 6);

    // Below means strictly lower: 0x100100 gives A, its predecessor, and only 0x100101 gives B.
    struct Case {
        u32 address;
        const char* exact;
        const char* below;
    } cases[] = {
        {0x100000, "A", "C"},
        {0x100100, "B", "A"},
        {0x100101, "<none>", "B"},
        {0x0FFF00, "C", "<none>"},  // only the symbol at 0 lies below, and it is never returned
        {0x0FFF01, "<none>", "C"},
        {0, "zero", "<none>"},
        {1, "<none>", "<none>"},
        {0x80000000, "kseg0", "B"},
        {0xFFFFFFFF, "<none>", "kseg0"},  // unsigned comparison
    };
    for (const Case& c : cases) {
        EXPECT_EQ(name(disasmFindSymbol(c.address)), c.exact) << std::hex << c.address;
        EXPECT_EQ(name(disasmFindSymbolBelow(c.address)), c.below) << std::hex << c.address;
    }
}

TEST_F(SymbolTable, EqualAddressesBelowGiveTheFirstAdded) {
    disasmAddSymbol(0x2000, "first");
    disasmAddSymbol(0x2000, "second");
    EXPECT_EQ(name(disasmFindSymbolBelow(0x3000)), "first");
}

TEST_F(SymbolTable, NamesAreCutAt32Characters) {
    std::string forty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    disasmAddSymbol(0x1000, forty.c_str());
    disasmAddSymbol(0x1004, forty.substr(0, 32).c_str());
    disasmAddSymbol(0x1008, "");
    disasmAddSymbol(0x100C, nullptr);
    EXPECT_EQ(name(disasmFindSymbol(0x1000)), forty.substr(0, 32));
    EXPECT_EQ(name(disasmFindSymbol(0x1004)), forty.substr(0, 32));
    EXPECT_EQ(name(disasmFindSymbol(0x1008)), "");
    EXPECT_EQ(name(disasmFindSymbol(0x100C)), "");
}

TEST_F(SymbolTable, ClearEmptiesUntilTheNextAdd) {
    disasmAddSymbol(0x1000, "f");
    disasmClearSymbols();
    EXPECT_EQ(disasmSymbolTable, nullptr);
    EXPECT_EQ(disasmSymbolCount, 0);
    EXPECT_EQ(disasmFindSymbol(0x1000), nullptr);
    EXPECT_EQ(disasmFindSymbolBelow(0x2000), nullptr);
    disasmAddSymbol(0x3000, "g");
    EXPECT_EQ(name(disasmFindSymbolBelow(0x4000)), "g");
}

TEST_F(SymbolTable, RepeatedLoadsAccumulateAndKeepOrder) {
    // Two loads of the same program, large enough to grow the table many times.
    for (int load = 0; load < 2; ++load)
        for (u32 i = 0; i < 5000; ++i)
            disasmAddSymbol(0x100000 + i * 8, (std::string(load ? "again_" : "fn_") + std::to_string(i)).c_str());
    ASSERT_EQ(disasmSymbolCount, 10000);
    // Entries stay in order of adding, so entry 5000 starts again at 0x100000.
    for (int i = 0; i < disasmSymbolCount; ++i)
        ASSERT_EQ(disasmSymbolTable[i].address, 0x100000u + static_cast<u32>(i % 5000) * 8) << i;
    EXPECT_EQ(name(disasmFindSymbol(0x100000 + 4999 * 8)), "fn_4999");
    // Symbols lie 8 apart, so offset 17 falls just past the one at 16, which is number 2; the
    // first load wins over again_2.
    EXPECT_EQ(name(disasmFindSymbolBelow(0x100000 + 17)), "fn_2");
}
