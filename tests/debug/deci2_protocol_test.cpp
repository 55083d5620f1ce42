/*
 * Checks the packets and log lines of the DECI2 control, NETMP, TTYP and ILOADP code, calling each
 * handler directly with recordSend in place of the network. A request is built as bytes, the
 * handler answers into deci2ReplyBuffer, and the sent copies are compared byte by byte. The ILOADP
 * tests add a module list written into iopRam, which the handler reads through the IOP page table.
 * Handlers that send several packets append them to sent() in order, so tests that loop clear it
 * or count from a known start.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debug/deci2.h"
#include "deci2_test_support.h"
#include "iop/iop.h"
#include "support/sinks.h"

using namespace deci2test;

namespace {

// The send hook and the log line are globals. Zeroing the line keeps text from an earlier test out
// of the comparisons.
class Deci2Protocol : public ::testing::Test {
protected:
    void SetUp() override {
        sent().clear();
        deci2SendPacket = recordSend;
        std::memset(deci2LogLine, 0, sizeof deci2LogLine);
    }
    void TearDown() override { deci2SendPacket = nullptr; }
    std::string line() const { return deci2LogLine; }
};

// NETMP puts code at message offset 8 and result at 9, with data from 10.
Bytes netmp(u8 code, Bytes data = {}, u8 result = 0) {
    Bytes body{code, result};
    body.insert(body.end(), data.begin(), data.end());
    return message(deci2ProtocolNetmp, 'H', 'E', body);
}

}  // namespace

// The request is 16 bytes but the reply keeps only the first payload word: 8 of header, type, code
// and two bytes make 12. The nodes are not swapped here, and the second header word, 0xBEEF, is
// passed back.
TEST_F(Deci2Protocol, ControlReplyIsTwelveBytesWithCodePlusOne) {
    for (u8 type : {0, 2, 7}) {
        sent().clear();
        Bytes m = message(deci2ProtocolControl, 'H', 'E', {type, 4, 0x34, 0x12, 9, 9, 9, 9}, 0xBEEF);
        deci2ControlReply(request(m), deci2ReplyBuffer, deci2LogLine);
        ASSERT_EQ(sent().size(), 1u);
        const Bytes& r = sent()[0];
        ASSERT_EQ(r.size(), 12u);
        EXPECT_EQ(read16(r, 0), 12);
        EXPECT_EQ(read16(r, 2), 0xBEEF);
        EXPECT_EQ(r[6], 'H');
        EXPECT_EQ(r[7], 'E');
        EXPECT_EQ(r[8], type);
        EXPECT_EQ(r[9], 5);
        EXPECT_EQ(read16(r, 10), 0x1234);
    }
}

TEST_F(Deci2Protocol, NetmpVersionAnswersFifteenBytes) {
    netmpHandler(request(netmp(10, {'1', '.', '0', 0})), deci2ReplyBuffer, deci2LogLine);
    ASSERT_EQ(sent().size(), 1u);
    const Bytes& r = sent()[0];
    ASSERT_EQ(r.size(), 15u);
    // Ten fixed bytes and the five characters of the version give 15. The request's own text, 1.0,
    // appears only in the log.
    EXPECT_EQ(std::string(r.begin() + 10, r.end()), "0.2.0");
    EXPECT_EQ(deci2ReplyBuffer[15], 0);  // the NUL lies outside the length
    EXPECT_EQ(r[6], 'H');
    EXPECT_EQ(r[7], 'E');
    EXPECT_EQ(r[8], 11);
    EXPECT_EQ(r[9], 0);
    EXPECT_EQ(line(), "[NETMP H->E/000E] code=VERSION 1.0");
}

TEST_F(Deci2Protocol, NetmpCodesTextsAndLengths) {
    struct Case {
        Bytes message;
        std::string text;
        size_t length;
    };
    // Only STATUS keeps its data, 10 + 2 = 12 bytes; the others shrink to the 10 fixed bytes. The
    // last case sends result 7, which is logged but cleared in the reply.
    const Case cases[] = {
        {netmp(4, {'h', 'i', 0}), "code=MESSAGE hi", 10},
        {netmp(6, {0xAA, 0xBB}), "code=STATUS", 12},
        {netmp(8, {0x30, 0x02}), "code=KILL protocol=0x0230", 10},
        {netmp(13, {}, 7), "code=13[unknown] result=7", 10},
    };
    for (const Case& c : cases) {
        sent().clear();
        netmpHandler(request(c.message), deci2ReplyBuffer, deci2LogLine);
        ASSERT_EQ(sent().size(), 1u);
        EXPECT_EQ(sent()[0].size(), c.length) << c.text;
        EXPECT_EQ(sent()[0][9], 0) << c.text;
        // Searching for the bracket before the text ties the match to the start of the message
        // part, whatever the length field in the prefix is.
        EXPECT_NE(line().find("] " + c.text), std::string::npos) << line();
    }
}

TEST_F(Deci2Protocol, NetmpStatusKeepsTheCopiedBytes) {
    netmpHandler(request(netmp(6, {0xAA, 0xBB})), deci2ReplyBuffer, deci2LogLine);
    ASSERT_EQ(sent()[0].size(), 12u);
    EXPECT_EQ(sent()[0][10], 0xAA);
    EXPECT_EQ(sent()[0][11], 0xBB);
}

TEST_F(Deci2Protocol, NetmpConnectListsWholeEntriesOnly) {
    // Two entries: byte 3 protocol 0x0230, byte 5 protocol 0x0400.
    Bytes entries{3, 0, 0x30, 0x02, 5, 0, 0x00, 0x04};
    struct Case {
        size_t length;
        std::string text;
    };
    // Entries of 4 bytes start at offset 10. 18 bytes hold two, 17 cut the second one byte short
    // and 13 cut the first, so a partial entry is dropped rather than read past the message.
    const Case cases[] = {{18, "code=CONNECT 0230/3 0400/5"}, {17, "code=CONNECT 0230/3"}, {13, "code=CONNECT"}};
    for (const Case& c : cases) {
        Bytes m = netmp(0, entries);
        m.resize(c.length);
        setLength(m);
        netmpHandler(request(m), deci2ReplyBuffer, deci2LogLine);
        EXPECT_EQ(line().substr(line().find("] ") + 2), c.text) << c.length;
    }
}

TEST_F(Deci2Protocol, NetmpMessageTextIsBoundedByTheLine) {
    Bytes text(3000, 'm');
    text.push_back(0);
    netmpHandler(request(netmp(4, text)), deci2ReplyBuffer, deci2LogLine);
    // The text is cut so that the terminating zero still fits in the last byte of the line, and
    // the reply is sent regardless.
    EXPECT_EQ(std::strlen(deci2LogLine), deci2LineSize - 1);
    ASSERT_EQ(sent().size(), 1u);
}

TEST_F(Deci2Protocol, NetmpResetAnnouncesTwentyFiveControlMessages) {
    Bytes data(18, 0);
    // Data starts at message offset 10, so the EE and IOP values sit at 12 and 20. With 18 bytes
    // of data the request is 28 long, 001C in the log.
    deci2Write32(data.data() + 2, 0x11);
    deci2Write32(data.data() + 10, 0x22);
    netmpHandler(request(netmp(2, data)), deci2ReplyBuffer, deci2LogLine);
    EXPECT_EQ(line(), "[NETMP H->E/001C] code=RESET EE=0x11 IOP=0x22");
    ASSERT_EQ(sent().size(), 26u);
    EXPECT_EQ(sent()[0].size(), 10u);
    EXPECT_EQ(sent()[0][8], 3);

    struct Expected {
        u8 source, code;
        u16 payload;
    };
    // Order matters to this check. Two messages from H come first, then one from I, then ten
    // pairs, then the two closing ones: 2 + 1 + 20 + 2 = 25.
    std::vector<Expected> expected{{'H', 0, 'I'}, {'H', 0, 'E'}, {'I', 1, 0x0150}};
    for (u16 n = 0; n < 10; ++n) {
        expected.push_back({'E', 1, static_cast<u16>(0x0220 + n)});
        expected.push_back({'E', 1, static_cast<u16>(0x0110 + n)});
    }
    expected.push_back({'E', 1, 0x022F});
    expected.push_back({'E', 1, 0x011F});
    ASSERT_EQ(expected.size(), 25u);
    for (size_t i = 0; i < expected.size(); ++i) {
        // Index 0 is the reply to the RESET itself, so the announcements start at 1.
        const Bytes& m = sent()[i + 1];
        ASSERT_EQ(m.size(), 14u) << i;
        EXPECT_EQ(read16(m, 0), 14);
        EXPECT_EQ(read16(m, 2), 0);
        EXPECT_EQ(read16(m, 4), 1);
        EXPECT_EQ(m[6], expected[i].source) << i;
        EXPECT_EQ(m[7], 'H');
        EXPECT_EQ(m[8], 2);
        EXPECT_EQ(m[9], expected[i].code) << i;
        EXPECT_EQ(read16(m, 10), 0);
        // The payload follows a zero word at 10. With the 8-byte header, type and code, that makes
        // the 14 bytes checked above.
        EXPECT_EQ(read16(m, 12), expected[i].payload) << i;
    }
}

TEST_F(Deci2Protocol, SendControlRefusesAPayloadItCannotHold) {
    // The array really has 100 bytes, so the refusal comes from the stated length alone. A
    // negative length must be caught too, before it is used as a size.
    u8 payload[100] = {};
    EXPECT_EQ(deci2SendControl(1, 'E', 'H', 2, 1, payload, 100), 0);
    EXPECT_EQ(deci2SendControl(1, 'E', 'H', 2, 1, payload, -1), 0);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Deci2Protocol, SwapAddressesExchangesTheNodes) {
    u8 header[8] = {8, 0, 0, 0, 1, 0, 'H', 'I'};
    deci2SwapAddresses(header);
    EXPECT_EQ(header[6], 'I');
    EXPECT_EQ(header[7], 'H');
}

TEST_F(Deci2Protocol, TtypLengthLimit) {
    RecordingMessages messages;
    deci2Connected = 1;
    // Text starts at offset 12, so 2036 characters fill exactly 2048 bytes; the terminating zero
    // is not counted.
    ttypSend(3, 'E', std::string(2036, 'a').c_str());
    ASSERT_EQ(sent().size(), 1u);
    // This reference is used only before the next ttypSend, since adding a packet may move the
    // stored ones.
    const Bytes& m = sent()[0];
    EXPECT_EQ(m.size(), 2048u);
    EXPECT_EQ(read16(m, 0), 2048);
    EXPECT_EQ(read16(m, 4), 0x0223);
    EXPECT_EQ(m[6], 'E');
    EXPECT_EQ(m[7], 'H');
    EXPECT_EQ(read32(m, 8), 0u);
    EXPECT_EQ(m[12], 'a');

    // 2040 + 12 = 2052 is over the limit: nothing is sent, not even a shortened text, and a
    // message is reported instead.
    ttypSend(3, 'E', std::string(2040, 'a').c_str());
    EXPECT_EQ(sent().size(), 1u);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "TTYP: Buffer overflow");

    ttypSend(15, 'I', "x");
    ASSERT_EQ(sent().size(), 2u);
    // The channel is added to a base that depends on the node: 0x0220 + 3 for E above, 0x0110 + 15
    // here for I.
    EXPECT_EQ(read16(sent()[1], 4), 0x011F);
    EXPECT_EQ(sent()[1][6], 'I');
    // The flag is global, so it is cleared for the tests that follow.
    deci2Connected = 0;
}

// ---- ILOADP and the IOP module list ----

namespace {

// The module walk starts with the record at 0x800 and follows the next field until it is zero or
// leads to a page without memory.
class Iloadp : public Deci2Protocol {
protected:
    void SetUp() override {
        Deci2Protocol::SetUp();
        ASSERT_EQ(iopMemInit(), 0);  // the IOP read table maps RAM
        std::memset(iopRam, 0, iopRamSize);
    }
    void TearDown() override {
        // One test unmaps the first 64 KB page. Later tests need it back, whatever happened in the
        // body.
        iopPageReadLut[0] = iopRam;
        Deci2Protocol::TearDown();
    }
    // A module record at address: next, name address, id, and info fields.
    static void record(u32 address, u32 next, u32 nameAddress, u16 id, const char* name) {
        // The last field written ends at 24 + 16 = 40, so a record takes 0x28 bytes.
        u8* r = iopRam + address;
        deci2Write32(r + 0, next);
        deci2Write32(r + 4, nameAddress);
        deci2Write16(r + 8, 0x0101);
        deci2Write16(r + 10, 0x0202);
        deci2Write16(r + 12, id);
        for (u32 i = 0; i < 4; ++i) deci2Write32(r + 24 + 4 * i, 0xA0 + i);
        std::strcpy(reinterpret_cast<char*>(iopRam + nameAddress), name);
    }
    static Bytes iloadp(u8 code, u32 moduleId) {
        // The body is code, action 1, result 9 and stamp 2, followed by the module id at message
        // offset 12. The nonzero result lets a test see that the reply clears it.
        Bytes m = message(deci2ProtocolIloadp, 'H', 'I', {code, 1, 9, 2, 0, 0, 0, 0});
        put32(m, 12, moduleId);
        return m;
    }
};

}  // namespace

TEST_F(Iloadp, NamedCodesAnswerSixteenBytes) {
    const std::pair<u8, const char*> cases[] = {{0, "START"}, {2, "REMOVE"}, {8, "WATCH"}};
    for (const auto& [code, name] : cases) {
        sent().clear();
        iloadpHandler(request(iloadp(code, 0x2A)), deci2ReplyBuffer, deci2LogLine);
        ASSERT_EQ(sent().size(), 1u);
        const Bytes& r = sent()[0];
        EXPECT_EQ(r.size(), 16u);
        EXPECT_EQ(r[6], 'I');
        EXPECT_EQ(r[7], 'H');
        EXPECT_EQ(r[8], code + 1);
        EXPECT_EQ(r[10], 0);
        EXPECT_EQ(line(), std::string("[ILOADP H->I/0010] code=") + name + " action=1 stamp=2 moduleId=0x2A");
    }
    sent().clear();
    iloadpHandler(request(iloadp(9, 0)), deci2ReplyBuffer, deci2LogLine);
    EXPECT_EQ(sent()[0].size(), 16u);
    // An unknown code is logged without action, stamp or module id, but it is still answered.
    EXPECT_EQ(line(), "[ILOADP H->I/0010] code=9[unknown]");
}

TEST_F(Iloadp, ListWalksTheModuleList) {
    record(0x800, 0x900, 0x1000, 7, "abc");
    record(0x900, 0x0, 0x1010, 0x1234, "defg");
    iloadpHandler(request(iloadp(4, 0)), deci2ReplyBuffer, deci2LogLine);
    const Bytes& r = sent()[0];
    // Each module adds its 16-bit id widened to four bytes, so two modules give 16 + 8 = 24.
    ASSERT_EQ(r.size(), 24u);
    EXPECT_EQ(read32(r, 16), 7u);
    EXPECT_EQ(read32(r, 20), 0x1234u);
}

// A record whose last byte is the last byte of its 64 KB page is whole.
TEST_F(Iloadp, ListWithARecordEndingExactlyAtAPageEndReturnsBothRecords) {
    // 0xFFD8 + 0x28 = 0x10000 and 0x1FFD8 + 0x28 = 0x20000. A bounds check that is off by one
    // would lose the second record.
    for (const u32 last : {0xFFD8u, 0x1FFD8u}) {
        sent().clear();
        std::memset(iopRam, 0, 0x20000);
        record(0x800, last, 0x1000, 7, "abc");
        record(last, 0, 0x1010, 0x1234, "defg");
        iloadpHandler(request(iloadp(4, 0)), deci2ReplyBuffer, deci2LogLine);
        ASSERT_EQ(sent().size(), 1u);
        const Bytes& r = sent()[0];
        ASSERT_EQ(r.size(), 24u) << std::hex << last;
        EXPECT_EQ(read32(r, 16), 7u);
        EXPECT_EQ(read32(r, 20), 0x1234u);
    }
}

TEST_F(Iloadp, ListWithoutIopMemoryIsEmpty) {
    record(0x800, 0, 0x1000, 7, "abc");
    // Without the page, even the first record cannot be read, so the reply holds no ids although
    // the record is in iopRam.
    iopPageReadLut[0] = nullptr;
    iloadpHandler(request(iloadp(4, 0)), deci2ReplyBuffer, deci2LogLine);
    EXPECT_EQ(sent()[0].size(), 16u);
}

TEST_F(Iloadp, ListThatLoopsIsBoundedByTheLengthField) {
    // The record names itself as next, so only the room in the reply can end the walk. The total
    // must stay within 16 bits, or the length field would disagree with the packet's size.
    record(0x800, 0x800, 0x1000, 7, "abc");
    iloadpHandler(request(iloadp(4, 0)), deci2ReplyBuffer, deci2LogLine);
    const Bytes& r = sent()[0];
    EXPECT_EQ(r.size(), read16(r, 0));
    EXPECT_LE(r.size(), 0xFFFFu);
    EXPECT_GT(r.size(), 0xFF00u);
}

TEST_F(Iloadp, ListEndsAtAPageWithoutMemory) {
    record(0x800, 0x00900000, 0x1000, 7, "abc");  // next lies on an unmapped page
    iloadpHandler(request(iloadp(4, 0)), deci2ReplyBuffer, deci2LogLine);
    EXPECT_EQ(sent()[0].size(), 20u);
}

TEST_F(Iloadp, InfoCopiesTheRecordAndPadsTheName) {
    record(0x800, 0x900, 0x1000, 7, "abc");
    record(0x900, 0x0, 0x1010, 8, "defg");
    struct Case {
        u32 id;
        size_t length;
        std::string name;
    };
    // The name starts at 48 and is padded to a multiple of 4 with its zero included: abc takes 4
    // bytes and gives 52, defg needs 5, takes 8 and gives 56. Id 9 is not in the list and gets the
    // 16 fixed bytes.
    const Case cases[] = {{7, 52, "abc"}, {8, 56, "defg"}, {9, 16, ""}};
    for (const Case& c : cases) {
        sent().clear();
        iloadpHandler(request(iloadp(6, c.id)), deci2ReplyBuffer, deci2LogLine);
        const Bytes& r = sent()[0];
        ASSERT_EQ(r.size(), c.length) << c.id;
        if (c.length == 16) continue;
        EXPECT_EQ(read16(r, 16), 0x0101);
        EXPECT_EQ(read16(r, 18), 0x0202);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(read32(r, 20 + 4 * i), 0xA0 + i);
        // Three words between the info fields and the name are sent as zero.
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(read32(r, 36 + 4 * i), 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 48)), c.name);
    }
}

TEST_F(Iloadp, InfoWithTheNameOnAnUnmappedPageSendsAnEmptyName) {
    record(0x800, 0, 0x1000, 7, "abc");
    // Only the name pointer is moved to an unmapped page. The record is still found, and an empty
    // name padded to 4 bytes gives 52.
    deci2Write32(iopRam + 0x804, 0x00900000);
    iloadpHandler(request(iloadp(6, 7)), deci2ReplyBuffer, deci2LogLine);
    ASSERT_EQ(sent()[0].size(), 52u);
    EXPECT_EQ(sent()[0][48], 0);
}
