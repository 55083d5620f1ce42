/*
 * Feeds hand-built DBGP requests to dbgpHandler and checks the reply bytes, the log text and the
 * effect on EE and IOP state. The fixture points the EE read table and eeRam at its own vectors,
 * so guest addresses land in memory the tests can inspect. The builders produce a whole message,
 * and handle passes it on and returns the packet that recordSend caught. Replies, texts and
 * registers live in globals, so an expectation on a text refers to the latest handled request. No
 * EE thread is started here: CONTINUE and RUN are judged by the variables and the event they set.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debug/deci2.h"
#include "deci2_test_support.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "iop/iop.h"

using namespace deci2test;

namespace {

// Offsets used throughout: the 8-byte header has the length at 0, the protocol at 4, the source
// node at 6 and the destination at 7. The DBGP part adds id at 8, type at 10, code at 11, result
// at 12 and count at 13; data starts at 16.
class Dbgp : public ::testing::Test {
protected:
    void SetUp() override {
        sent().clear();
        deci2SendPacket = recordSend;
        savedLut = eeMemReadLUT;
        savedRam = eeRam;
        // A zero slot means an unmapped page, which is what the address error tests rely on for
        // 0x00300000.
        lut.assign(eeMemPageCount, 0);
        ram.assign(0x3000, 0);
        // EE RAM pages 0x100 and 0x101 are backed; page 0x102 is an I/O id.
        lut[0x100] = reinterpret_cast<uintptr_t>(ram.data());
        // Pages 0x100 and 0x101 lie next to each other in ram, so a read across their border can
        // be compared with one continuous range.
        lut[0x101] = reinterpret_cast<uintptr_t>(ram.data() + 0x1000);
        lut[0x102] = eeMemIoHw;
        // Guest page 0 and eeRam both name the third 4 KB of ram, so low memory is the same
        // through the table and through the direct pointer.
        lut[0] = reinterpret_cast<uintptr_t>(ram.data() + 0x2000);
        eeMemReadLUT = lut.data();
        eeRam = ram.data() + 0x2000;
        std::memset(&eeRegisters, 0, sizeof eeRegisters);
        std::memset(&iopRegs, 0, sizeof iopRegs);
        // A fatal failure here skips the test body but not TearDown, so the pointers must already
        // be saved above.
        ASSERT_EQ(iopMemInit(), 0);  // the IOP read table maps RAM
        dbgpBreakpoints[0] = {};
        dbgpBreakpoints[1] = {};
        deci2Running = 0;
        deci2RunEvent.reset();
    }
    void TearDown() override {
        deci2SendPacket = nullptr;
        // The table and the RAM pointer refer to vectors that die with the fixture, so they must
        // be put back before the next test.
        eeMemReadLUT = savedLut;
        eeRam = savedRam;
    }
    // Handles one request and returns its reply.
    Bytes handle(const Bytes& m) {
        // Clearing first makes sent()[0] the answer to this request. It is returned by value and
        // so survives the next call's clear.
        sent().clear();
        dbgpHandler(request(m), deci2ReplyBuffer, deci2LogLine, deci2StatusTexts[0], deci2StatusTexts[1],
                    deci2StatusTexts[2], deci2StatusTexts[3]);
        EXPECT_EQ(sent().size(), 1u);
        return sent().empty() ? Bytes{} : sent()[0];
    }
    // The destination node also selects the protocol number, and id selects the unit within it: 0
    // is the CPU, 1 is VU0 and 9 is VU1 on the EE.
    static Bytes dbgp(u8 destination, u8 type, u8 code, u8 count, Bytes data = {}, u16 id = 0) {
        Bytes body(8, 0);
        deci2Write16(body.data(), id);
        body[2] = type;
        body[3] = code;
        body[4] = 0x77;  // result: the reply clears it
        body[5] = count;
        body.insert(body.end(), data.begin(), data.end());
        return message(destination == 'I' ? deci2ProtocolDbgpIop : deci2ProtocolDbgpEe, 'H', destination, body);
    }
    // The 12 bytes after the DBGP part put space at message offset 16, align at 17, address at 20
    // and length at 24. align is a power of two: 2 asks for 4-byte alignment, 4 for 16-byte.
    static Bytes memRequest(u8 destination, u8 type, u8 space, u8 align, u32 address, u32 length, Bytes data = {},
                            u16 id = 0) {
        Bytes body(12, 0);
        body[0] = space;
        body[1] = align;
        deci2Write32(body.data() + 4, address);
        deci2Write32(body.data() + 8, length);
        Bytes m = dbgp(destination, type, 0, 0, body, id);
        // Data begins at the first suitably aligned offset after the 28 fixed bytes: 28 itself for
        // up to 4-byte alignment, 32 for 8 to 32 bytes, 64 above that.
        const u32 d = align <= 2 ? 28 : align <= 5 ? 32 : 64;
        if (!data.empty()) {
            m.resize(d);
            m.insert(m.end(), data.begin(), data.end());
        }
        // Padding and data were added after the message was framed, so the header's length has to
        // be brought up to date.
        setLength(m);
        return m;
    }
    std::string text() const { return dbgpText; }

    std::vector<uintptr_t> lut;
    std::vector<u8> ram;
    uintptr_t* savedLut = nullptr;
    u8* savedRam = nullptr;
};

// A 20-byte EE register entry: kind, number, two unused bytes, then the low and high 64-bit
// halves. The default halves differ from each other, so a read shows exactly which bytes the
// handler filled in.
Bytes eeEntry(u8 kind, u8 number, u64 low = 0xAAAAAAAAAAAAAAAAull, u64 high = 0xBBBBBBBBBBBBBBBBull) {
    Bytes e(20, 0);
    e[0] = kind;
    e[1] = number;
    std::memcpy(e.data() + 4, &low, 8);
    std::memcpy(e.data() + 12, &high, 8);
    return e;
}

// Copies instead of casting, because the register halves start at offsets such as 20 that are not
// multiples of 8.
u64 read64(const Bytes& m, size_t offset) {
    u64 v;
    std::memcpy(&v, m.data() + offset, 8);
    return v;
}

}  // namespace

// The reply swaps the nodes, so E to H answers H to E, and its type is the request's plus one. The
// log line names the request's direction and its length in hex, 0010 for 16 bytes.
TEST_F(Dbgp, ReplyFraming) {
    Bytes r = handle(dbgp('E', 2, 3, 4));
    EXPECT_EQ(r.size(), 16u);
    EXPECT_EQ(r[6], 'E');
    EXPECT_EQ(r[7], 'H');
    EXPECT_EQ(r[10], 3);
    EXPECT_EQ(r[12], 0);
    EXPECT_EQ(text(), "CPU/2");
    EXPECT_EQ(std::string(deci2LogLine), "[DBGP H->E/0010] CPU/2");
    handle(dbgp('E', 2, 0, 0, {}, 1));
    EXPECT_EQ(text(), "VU0/2");
    handle(dbgp('E', 2, 0, 0, {}, 9));
    EXPECT_EQ(text(), "VU1/2");
    // A type the handler does not know is still answered, which handle checks, and is logged with
    // its raw numbers.
    handle(dbgp('E', 0x31, 5, 6));
    EXPECT_EQ(text(), "type=0x31 code=5 count=6 [unknown]");
}

// The texts are made after the request has acted: PUTREG moves the pc from 00100008 to 00200000
// and the first text shows the new value. Cycle counts print as signed, so 0xFFFFFFFF reads -1.
TEST_F(Dbgp, StatusTextsFollowTheRequest) {
    eeRegisters.pc = 0x00100008;
    iopRegs.pc = 0xBFC00000;
    eeRegisters.cycle = 1234;
    iopRegs.cycle = 0xFFFFFFFF;
    Bytes entry = eeEntry(2, 14, 0x00200000);
    handle(dbgp('E', 6, 0, 1, entry));
    EXPECT_STREQ(deci2StatusTexts[0], "00200000");
    EXPECT_STREQ(deci2StatusTexts[1], "BFC00000");
    EXPECT_STREQ(deci2StatusTexts[2], "1234");
    EXPECT_STREQ(deci2StatusTexts[3], "-1");
}

TEST_F(Dbgp, GetConf) {
    // The request must bring the room for the answer: 17 words of 4 bytes are 68, and with the 16
    // bytes before them the reply is 84 long.
    Bytes room(68, 0x5A);
    Bytes r = handle(dbgp('E', 0, 0, 0, room));
    ASSERT_EQ(r.size(), 84u);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(read32(r, 16 + 4 * i), dbgpConfigEe[i]) << i;
    EXPECT_EQ(read32(r, 24), 0x0230u);
    r = handle(dbgp('I', 0, 0, 0, room, 3));
    for (int i = 0; i < 17; ++i) EXPECT_EQ(read32(r, 16 + 4 * i), dbgpConfigIop[i]) << i;
    // Id 3 gets no configuration on the EE, so the filler comes back untouched, while the IOP
    // request above answers with the same id.
    r = handle(dbgp('E', 0, 0, 0, room, 3));
    EXPECT_EQ(Bytes(r.begin() + 16, r.end()), room);
}

TEST_F(Dbgp, EeRegisterReads) {
    eeRegisters.HI.UD[0] = 0x1111222233334444ull;
    eeRegisters.HI.UD[1] = 0x5555666677778888ull;
    eeRegisters.LO.UD[1] = 0x9999ull;
    eeRegisters.sa = 0x40;
    eeRegisters.GPR[5].UD[0] = 1;
    eeRegisters.GPR[5].UD[1] = 2;
    fpuRegisterFile.fcr[31] = 0x01000001;
    // Expected halves after the read. Where a register is narrower than the entry, the filler must
    // survive around it.
    struct Case {
        u8 kind, number;
        u64 low, high;
    };
    const u64 a = 0xAAAAAAAAAAAAAAAAull, b = 0xBBBBBBBBBBBBBBBBull;
    // For kind 1, numbers 0 and 2 are the low and high halves of HI, 3 is the high half of LO and
    // 4 is sa. sa has 32 bits, so 0x40 gives AAAAAAAA00000040. Kind 0 fills both halves, and pairs
    // such as {1, 5} and {0, 32} name no register and change nothing.
    const Case cases[] = {
        {1, 0, 0x1111222233334444ull, b}, {1, 2, 0x5555666677778888ull, b}, {1, 3, 0x9999ull, b},
        {1, 4, 0xAAAAAAAA00000040ull, b}, {1, 5, a, b},                     {0, 5, 1, 2},
        {6, 31, 0xAAAAAAAA01000001ull, b}, {3, 0, a, b},                    {11, 0, a, b},
        {0, 32, a, b},
    };
    for (const Case& c : cases) {
        Bytes r = handle(dbgp('E', 4, 0, 1, eeEntry(c.kind, c.number)));
        EXPECT_EQ(read64(r, 20), c.low) << int(c.kind) << "/" << int(c.number);
        EXPECT_EQ(read64(r, 28), c.high) << int(c.kind) << "/" << int(c.number);
        EXPECT_EQ(r[10], 5);
    }
    EXPECT_EQ(text(), "CPU/GETREG count=1 kind[0]=0 number[0]=32");
}

// IOP entries are 8 bytes with the value at byte 4, so values appear at 20, 28, 36 and so on. Kind
// 1 is numbered differently from the EE: 0 is LO and 1 is HI. The last pair, {0, 0}, names no
// register and keeps its 0xEE filler.
TEST_F(Dbgp, IopRegisterReadsAndWrites) {
    iopRegs.LO = 0x10;
    iopRegs.HI = 0x20;
    iopRegs.GPR[3] = 0x33;
    iopRegs.CP2C[31] = 0x44;
    Bytes entries;
    for (auto [kind, number] : {std::pair{1, 0}, {1, 1}, {2, 3}, {7, 31}, {0, 0}}) {
        Bytes e{static_cast<u8>(kind), static_cast<u8>(number), 0, 0, 0xEE, 0xEE, 0xEE, 0xEE};
        entries.insert(entries.end(), e.begin(), e.end());
    }
    Bytes r = handle(dbgp('I', 4, 0, 5, entries));
    EXPECT_EQ(read32(r, 20), 0x10u);
    EXPECT_EQ(read32(r, 28), 0x20u);
    EXPECT_EQ(read32(r, 36), 0x33u);
    EXPECT_EQ(read32(r, 44), 0x44u);
    EXPECT_EQ(read32(r, 52), 0xEEEEEEEEu);

    // COP0 14 is the pc to the host; the guest's EPC stays as it was.
    iopRegs.pc = 0x2000;
    iopRegs.CP0[14] = 0x0BAD0;
    r = handle(dbgp('I', 4, 0, 1, {3, 14, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(read32(r, 20), 0x2000u);
    handle(dbgp('I', 6, 0, 1, {3, 14, 0, 0, 0x00, 0x10, 0x00, 0x00}));
    EXPECT_EQ(iopRegs.pc, 0x1000u);
    EXPECT_EQ(iopRegs.CP0[14], 0x0BAD0u);
}

// Kind 2 number 14 stands for the pc in both directions. Passing it through the real CP0 register
// would destroy the return address of an exception the guest is still handling.
TEST_F(Dbgp, ProgramCounterThroughEpcLeavesTheGuestsEpc) {
    eeRegisters.pc = 0x00100010;
    eeRegisters.CP0[14] = 0x80000200;  // the guest's exception return
    Bytes r = handle(dbgp('E', 4, 0, 1, eeEntry(2, 14)));
    EXPECT_EQ(read32(r, 20), 0x00100010u);
    EXPECT_EQ(eeRegisters.CP0[14], 0x80000200u);

    handle(dbgp('E', 6, 0, 1, eeEntry(2, 14, 0x00100000)));
    EXPECT_EQ(eeRegisters.pc, 0x00100000u);
    EXPECT_EQ(eeRegisters.CP0[14], 0x80000200u);
    EXPECT_EQ(text(), "CPU/PUTREG count=1 kind[0]=2 number[0]=14 value=BBBBBBBBBBBBBBBB_0000000000100000");
    r = handle(dbgp('E', 4, 0, 1, eeEntry(2, 14)));
    EXPECT_EQ(read32(r, 20), 0x00100000u);

    handle(dbgp('E', 6, 0, 1, eeEntry(0, 7, 0x123, 0x456)));
    EXPECT_EQ(eeRegisters.GPR[7].UD[0], 0x123u);
    EXPECT_EQ(eeRegisters.GPR[7].UD[1], 0x456u);
}

// The segment bits are folded away: 80100000 and A0100FF0 both reach the pages mapped at
// 0x00100000.
TEST_F(Dbgp, ReadMemory) {
    for (int i = 0; i < 0x2000; ++i) ram[i] = static_cast<u8>(i * 7);
    Bytes r = handle(memRequest('E', 8, 0, 2, 0x80100000, 16));
    EXPECT_EQ(text(), "CPU/RDMEM 80100000/10");
    ASSERT_EQ(r.size(), 44u);
    EXPECT_EQ(r[12], 0);
    EXPECT_EQ(Bytes(r.begin() + 28, r.end()), Bytes(ram.begin(), ram.begin() + 16));

    r = handle(memRequest('E', 8, 0, 4, 0xA0100FF0, 32));  // across two pages, through KSEG1
    // Alignment 4 moves the data to offset 32, so 32 bytes make a reply of 64. Half of them come
    // from each page.
    ASSERT_EQ(r.size(), 64u);
    EXPECT_EQ(Bytes(r.begin() + 32, r.end()), Bytes(ram.begin() + 0xFF0, ram.begin() + 0x1010));

    // Address 2 is not a multiple of 4, so the reply stops after the 28 fixed bytes with result 1.
    r = handle(memRequest('E', 8, 0, 2, 0x00100002, 16));
    EXPECT_EQ(r[12], 1);
    EXPECT_EQ(r.size(), 28u);
    EXPECT_EQ(text(), "CPU/RDMEM 00100002/10 ALIGN ERROR");
}

TEST_F(Dbgp, ReadMemoryAddressErrors) {
    struct Case {
        u32 address, length;
        size_t replyLength;
    };
    // An address error keeps the requested size, 28 + 8 = 36 or 28 + 16 = 44, and the data part is
    // zero.
    const Case cases[] = {
        {0x00300000, 8, 36},   // unmapped
        {0x00102000, 8, 36},   // an I/O page
        {0x00101FF8, 16, 44},  // runs into the I/O page
    };
    for (const Case& c : cases) {
        Bytes r = handle(memRequest('E', 8, 0, 0, c.address, c.length));
        EXPECT_EQ(r[12], 0x11) << std::hex << c.address;
        EXPECT_EQ(r.size(), c.replyLength);
        EXPECT_EQ(text().substr(text().size() - 14), " ADDRESS ERROR");
        for (size_t i = 28; i < r.size(); ++i) EXPECT_EQ(r[i], 0);
    }
    // A length the 16-bit length field cannot carry is refused before anything is read.
    Bytes r = handle(memRequest('E', 8, 0, 0, 0x00100000, 0x10000));
    EXPECT_EQ(r[12], 0x11);
    EXPECT_EQ(r.size(), 28u);
    // An alignment exponent of 31 is refused with result 1 even though address and length are
    // zero.
    r = handle(memRequest('E', 8, 0, 31, 0, 0));
    EXPECT_EQ(r[12], 1);
}

TEST_F(Dbgp, IopMemory) {
    std::memset(iopRam, 0, 0x100);
    for (int i = 0; i < 8; ++i) iopRam[0x40 + i] = static_cast<u8>(0xC0 + i);
    Bytes r = handle(memRequest('I', 8, 0, 0, 0x80000040, 8));  // page 0x8000 folds to 0
    ASSERT_EQ(r.size(), 36u);
    EXPECT_EQ(Bytes(r.begin() + 28, r.end()), Bytes(iopRam + 0x40, iopRam + 0x48));

    // Unlike the EE, the IOP answers an address error without a data part, so the reply is 28
    // bytes and not 36.
    r = handle(memRequest('I', 8, 0, 0, 0x01000000, 8));
    EXPECT_EQ(r[12], 0x11);
    EXPECT_EQ(r.size(), 28u);

    r = handle(memRequest('I', 10, 0, 0, 0x00000080, 4, {1, 2, 3, 4}));
    EXPECT_EQ(r.size(), 28u);
    EXPECT_EQ(iopRam[0x83], 4);
}

TEST_F(Dbgp, WriteMemory) {
    // Writing a single word 0x0000000D, the MIPS BREAK instruction, is how a host plants a
    // breakpoint, and the log marks it.
    Bytes r = handle(memRequest('E', 10, 0, 2, 0x80100010, 4, {0x0D, 0, 0, 0}));
    EXPECT_EQ(text(), "CPU/WRMEM 80100010/4 BREAKPOINT");
    EXPECT_EQ(r.size(), 28u);
    EXPECT_EQ(deci2Read32(ram.data() + 0x10), 0x0000000Du);

    // Alignment 3 puts the data at offset 32. The last byte arriving at 0x27 shows that the
    // padding was skipped.
    r = handle(memRequest('E', 10, 0, 3, 0x00100020, 8, {1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(r.size(), 28u);
    EXPECT_EQ(ram[0x27], 8);

    r = handle(memRequest('E', 10, 0, 0, 0x00300000, 4, {1, 2, 3, 4}));
    EXPECT_EQ(r[12], 0x11);
    EXPECT_EQ(r.size(), 28u);

    Bytes m = memRequest('E', 10, 0, 2, 0x00100001, 4, {1, 2, 3, 4});
    r = handle(m);
    EXPECT_EQ(r[12], 1);
    // An alignment error returns the request at its full length, whereas the address error above
    // cuts the reply to 28 bytes.
    EXPECT_EQ(r.size(), m.size());
}

// Data the message does not carry is never written as zeros: the write is refused whole.
TEST_F(Dbgp, WriteMemoryWithDataPastTheMessageIsRefused) {
    struct Case {
        u8 destination, space, align;
        u32 address, length;
        size_t carried;  // data bytes the message holds
    };
    const Case cases[] = {
        {'E', 0, 2, 0x00100040, 8, 4},  // main memory, half the data
        {'E', 0, 2, 0x00100040, 4, 0},  // no data at all
        {'E', 0, 4, 0x00100040, 32, 16},
        {'I', 0, 0, 0x00000040, 4, 3},
        {'E', 1, 0, 0x00000040, 4, 2},  // VU data memory
    };
    for (const Case& c : cases) {
        // A pattern other than zero makes both a partial copy and a zero fill visible at the first
        // and last byte of the range.
        std::memset(ram.data() + 0x40, 0xCC, 0x40);
        std::memset(iopRam + 0x40, 0xCC, 0x40);
        Bytes m = memRequest(c.destination, 10, c.space, c.align, c.address, c.length,
                             Bytes(c.carried ? c.carried : 0, 0x11));
        if (c.carried == 0) {
            m.resize(28);
            setLength(m);
        }
        Bytes r = handle(m);
        EXPECT_EQ(r[12], 1) << c.length << "/" << c.carried;
        EXPECT_EQ(r.size(), m.size());
        EXPECT_EQ(text().substr(text().size() - 13), " LENGTH ERROR");
        EXPECT_EQ(ram[0x40], 0xCC);
        EXPECT_EQ(ram[0x40 + c.length - 1], 0xCC);
        EXPECT_EQ(iopRam[0x40], 0xCC);
    }
}

// One entry more than the table takes must leave the old table alone, so an entry is planted first
// and checked after the refusal.
TEST_F(Dbgp, Breakpoints) {
    Bytes many(33 * 8, 0);
    dbgpBreakpoints[0].count = 1;
    dbgpBreakpoints[0].entries[0] = {0x100, -1};
    Bytes r = handle(dbgp('E', 18, 0, 33, many));
    EXPECT_EQ(r[12], 1);
    EXPECT_EQ(r.size(), 16u);
    EXPECT_EQ(text(), "CPU/PUTBRKPT count=33TOO MANY");
    EXPECT_EQ(dbgpBreakpoints[0].count, 1u);
    EXPECT_EQ(dbgpBreakpoints[0].entries[0].address, 0x100u);

    // Each entry is an address and a signed count, so 0xFFFFFFFF arrives as -1. Reading the table
    // back must give the same 16 bytes.
    Bytes two(16, 0);
    deci2Write32(two.data(), 0x00100000);
    deci2Write32(two.data() + 4, 3);
    deci2Write32(two.data() + 8, 0x00100010);
    deci2Write32(two.data() + 12, 0xFFFFFFFF);
    r = handle(dbgp('E', 18, 0, 2, two));
    EXPECT_EQ(r[12], 0);
    EXPECT_EQ(r[13], 0);
    EXPECT_EQ(dbgpBreakpoints[0].entries[1].count, -1);

    r = handle(dbgp('E', 16, 0, 0));
    EXPECT_EQ(r.size(), 32u);
    EXPECT_EQ(r[13], 2);
    EXPECT_EQ(Bytes(r.begin() + 16, r.end()), two);
    EXPECT_EQ(dbgpBreakpoints[1].count, 0u);  // the IOP table is separate
}

// BREAK answers 0x20 when the EE was already stopped and 0x21 when it was running, and it clears
// deci2Running.
TEST_F(Dbgp, BreakAndContinue) {
    Bytes r = handle(dbgp('E', 20, 0, 0));
    EXPECT_EQ(r[12], 0x20);
    EXPECT_EQ(r[11], 0xFF);
    deci2Running = 1;
    r = handle(dbgp('E', 20, 0, 0));
    EXPECT_EQ(r[12], 0x21);
    EXPECT_EQ(deci2Running.load(), 0u);

    r = handle(dbgp('E', 22, 1, 3));
    EXPECT_EQ(text(), "CPU/CONTINUE code=STEP count=3");
    EXPECT_EQ(deci2StepCount, 3u);
    EXPECT_EQ(deci2ContinueMode, 1u);
    EXPECT_TRUE(deci2RunEvent.isSet());

    deci2RunEvent.reset();
    // CONTINUE sent to the IOP is logged but must not wake the EE, which is why the event is reset
    // first.
    handle(dbgp('I', 22, 0, 5));
    EXPECT_EQ(text(), "CPU/CONTINUE code=CONT count=5");
    EXPECT_FALSE(deci2RunEvent.isSet());
    // Code 7 is logged as NEXT, so the name is not tied to one code value.
    handle(dbgp('E', 22, 7, 1));
    EXPECT_EQ(text(), "CPU/CONTINUE code=NEXT count=1");
}

TEST_F(Dbgp, RunSetsTheEntryAndCopiesTheArguments) {
    // In message offsets the entry is at 16, gp at 20, argc at 32, the argument lengths at 36 and
    // 40, and the strings follow at 44. The lengths 3 and 2 include the terminating zeros.
    Bytes body(28, 0);
    deci2Write32(body.data() + 0, 0x00100008);
    deci2Write32(body.data() + 4, 0x00120000);
    deci2Write32(body.data() + 16, 2);
    deci2Write32(body.data() + 20, 3);
    deci2Write32(body.data() + 24, 2);
    body.insert(body.end(), {'a', 'b', 0, 'c', 0});
    // The request goes to the IOP node, yet it is the EE's pc, gp and run event that change.
    Bytes m = dbgp('I', 24, 0, 0, body);
    eeRegisters.CP0[14] = 0x80000200;
    Bytes r = handle(m);
    EXPECT_EQ(r.size(), 16u);
    EXPECT_EQ(eeRegisters.pc, 0x00100008u);
    EXPECT_EQ(eeRegisters.CP0[14], 0x80000200u);
    EXPECT_EQ(eeRegisters.GPR[28].UL[0], 0x00120000u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(eeRam)), "ab");
    EXPECT_EQ(eeRam[3], 'c');
    EXPECT_EQ(deci2StepCount, 0u);
    EXPECT_EQ(deci2ContinueMode, 255u);
    EXPECT_TRUE(deci2RunEvent.isSet());
    EXPECT_EQ(text(), "CPU/RUN code=0 count=0 entry=0x00100008 gp=0x00120000 argc=2");

    // Argument lengths that reach past the message copy nothing.
    std::memset(eeRam, 0, 16);
    // Offset 40 is the second length. The first string would still fit, but it must not be copied
    // either.
    deci2Write32(m.data() + 40, 0x7FFFFFFF);
    handle(m);
    EXPECT_EQ(eeRam[0], 0);
    // Offset 32 is argc. Four bytes for each of 0x40000000 arguments come to 2^32, which is 0 in
    // 32 bits, so a bounds check must not rely on that product.
    deci2Write32(m.data() + 32, 0x40000000);
    handle(m);
    EXPECT_EQ(eeRam[0], 0);
}

// Type 21 is sent without a request. The node selects the protocol, 0x0230 for E and 0x0130 for I,
// and the arguments after it fill id, code, result and count in that order.
TEST_F(Dbgp, BreakReport) {
    dbgpSendBreak('E', 0, 2, 0x23, 0);
    dbgpSendBreak('I', 1, 0, 0x22, 4);
    ASSERT_EQ(sent().size(), 2u);
    const Bytes expectedEe{16, 0, 0, 0, 0x30, 0x02, 'E', 'H', 0, 0, 21, 2, 0x23, 0, 0, 0};
    const Bytes expectedIop{16, 0, 0, 0, 0x30, 0x01, 'I', 'H', 1, 0, 21, 0, 0x22, 4, 0, 0};
    EXPECT_EQ(sent()[0], expectedEe);
    EXPECT_EQ(sent()[1], expectedIop);
}
