// The MMI instructions. Encodings come from the assembler (tests/guest/ee/
// mmi_all.s, disassembled with objdump); expected results from an independent
// model on Python integers (tests/ee/mmi_model.py) and from hand-worked cases.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debug/disasm.h"
#include "ee/interpreter.h"
#include "ee/memory.h"
#include "ee/mmi.h"
#include "ee/registers.h"
#include "services/config.h"
#include "services/log.h"
#include "support/ee_guest.h"
#include "support/files.h"
#include "support/sinks.h"

// Tests the MMI handlers by placing an instruction word in the global eeRegisters, calling MMI()
// and comparing the register file with an expected copy. Words come from objdump listings of guest
// programs, cached by assembledOps. Expected values come from runModel, which pipes operands
// through a Python script, or from the handCases table, which is run against that model too. Other
// tests read mmiTables directly to check dispatch, and the last one runs a guest program and reads
// its results from guest memory. Tests share eeRegisters, Config and varLog, so each must set the
// state it depends on.
bool operator==(const u128& a, const u128& b) { return a.UD[0] == b.UD[0] && a.UD[1] == b.UD[1]; }

// Stands outside the anonymous namespace, like the comparison above, because GoogleTest calls both
// from its own templates through argument-dependent lookup, which does not follow the implicit
// using-directive of an unnamed namespace.
void PrintTo(const u128& v, std::ostream* os) {
    // Two groups of 16 digits, the underscore and the terminating null take 34 characters, so 40
    // is enough.
    char text[40];
    std::snprintf(text, sizeof text, "%016" PRIx64 "_%016" PRIx64, v.UD[1], v.UD[0]);
    *os << text;
}

namespace {

// A 128-bit value from its words, lane 0 first (the order the lane lists use).
u128 W(u32 w0, u32 w1 = 0, u32 w2 = 0, u32 w3 = 0) {
    // Omitted words are zero by the default arguments, so W(5) is the 128-bit value 5, and
    // expected results can leave out their zero upper lanes.
    u128 v;
    v.UL[0] = w0;
    v.UL[1] = w1;
    v.UL[2] = w2;
    v.UL[3] = w3;
    return v;
}
u128 D(u64 d0, u64 d1 = 0) {
    // The tables mix D and W for the same registers, which relies on a little-endian host:
    // D(0xFFFFFFFF80000000) equals W(0x80000000, 0xFFFFFFFF) because UL[0] is then the low half of
    // UD[0].
    u128 v;
    v.UD[0] = d0;
    v.UD[1] = d1;
    return v;
}
// Bytes first, first + 1, ... from lane 0 upward: every lane tells where it came from.
u128 labelled(u8 first) {
    u128 v;
    // Read as words on a little-endian host, labelled(0x10) is 0x13121110, 0x17161514, 0x1B1A1918,
    // 0x1F1E1D1C from lane 0 up, which is how the lane orders in handCases are written.
    for (int i = 0; i < 16; ++i) v.UC[i] = static_cast<u8>(first + i);
    return v;
}

// The high doubleword comes first and there is no separator, so the text is one field of exactly
// 32 digits. Both the model's input format and parseHex128, which cuts at digit 16, depend on
// that.
std::string hex128(const u128& v) {
    char text[40];
    std::snprintf(text, sizeof text, "%016" PRIx64 "%016" PRIx64, v.UD[1], v.UD[0]);
    return text;
}
// The inverse of hex128: the last 16 digits become doubleword 0. Text shorter than 16 characters
// makes substr throw and text that does not start with a number makes stoull throw, so malformed
// model output ends the test with an exception.
u128 parseHex128(const std::string& text) {
    return D(std::stoull(text.substr(16, 16), nullptr, 16), std::stoull(text.substr(0, 16), nullptr, 16));
}

// ---- Names and encodings ---------------------------------------------------

struct NamedHandler {
    const char* name;
    // Compared by address with the entries of mmiTables, so a row ties a mnemonic to one
    // particular function and not merely to equal behaviour.
    EeHandler handler;
};
// Keep one row per handler. The size of this array serves as a count in the coverage test, in the
// sum of unassigned slots and in the guest program test, so a missing or doubled row makes those
// fail. Format variants get no row of their own, because baseName cuts the suffix before any
// lookup.
const NamedHandler mmiHandlers[] = {
    {"MADD", MADD}, {"MADDU", MADDU}, {"PLZCW", PLZCW}, {"MFHI1", MFHI1}, {"MTHI1", MTHI1},
    {"MFLO1", MFLO1}, {"MTLO1", MTLO1}, {"MULT1", MULT1}, {"MULTU1", MULTU1}, {"DIV1", DIV1},
    {"DIVU1", DIVU1}, {"MADD1", MADD1}, {"MADDU1", MADDU1}, {"PMFHL", PMFHL}, {"PMTHL", PMTHL},
    {"PSLLH", PSLLH}, {"PSRLH", PSRLH}, {"PSRAH", PSRAH}, {"PSLLW", PSLLW}, {"PSRLW", PSRLW},
    {"PSRAW", PSRAW},
    {"PADDW", PADDW}, {"PSUBW", PSUBW}, {"PCGTW", PCGTW}, {"PMAXW", PMAXW}, {"PADDH", PADDH},
    {"PSUBH", PSUBH}, {"PCGTH", PCGTH}, {"PMAXH", PMAXH}, {"PADDB", PADDB}, {"PSUBB", PSUBB},
    {"PCGTB", PCGTB}, {"PADDSW", PADDSW}, {"PSUBSW", PSUBSW}, {"PEXTLW", PEXTLW}, {"PPACW", PPACW},
    {"PADDSH", PADDSH}, {"PSUBSH", PSUBSH}, {"PEXTLH", PEXTLH}, {"PPACH", PPACH}, {"PADDSB", PADDSB},
    {"PSUBSB", PSUBSB}, {"PEXTLB", PEXTLB}, {"PPACB", PPACB}, {"PEXT5", PEXT5}, {"PPAC5", PPAC5},
    {"PABSW", PABSW}, {"PCEQW", PCEQW}, {"PMINW", PMINW}, {"PADSBH", PADSBH}, {"PABSH", PABSH},
    {"PCEQH", PCEQH}, {"PMINH", PMINH}, {"PCEQB", PCEQB}, {"PADDUW", PADDUW}, {"PSUBUW", PSUBUW},
    {"PEXTUW", PEXTUW}, {"PADDUH", PADDUH}, {"PSUBUH", PSUBUH}, {"PEXTUH", PEXTUH}, {"PADDUB", PADDUB},
    {"PSUBUB", PSUBUB}, {"PEXTUB", PEXTUB}, {"QFSRV", QFSRV},
    {"PMADDW", PMADDW}, {"PSLLVW", PSLLVW}, {"PSRLVW", PSRLVW}, {"PMSUBW", PMSUBW}, {"PMFHI", PMFHI},
    {"PMFLO", PMFLO}, {"PINTH", PINTH}, {"PMULTW", PMULTW}, {"PDIVW", PDIVW}, {"PCPYLD", PCPYLD},
    {"PMADDH", PMADDH}, {"PHMADH", PHMADH}, {"PAND", PAND}, {"PXOR", PXOR}, {"PMSUBH", PMSUBH},
    {"PHMSBH", PHMSBH}, {"PEXEH", PEXEH}, {"PREVH", PREVH}, {"PMULTH", PMULTH}, {"PDIVBW", PDIVBW},
    {"PEXEW", PEXEW}, {"PROT3W", PROT3W},
    {"PMADDUW", PMADDUW}, {"PSRAVW", PSRAVW}, {"PMTHI", PMTHI}, {"PMTLO", PMTLO}, {"PINTEH", PINTEH},
    {"PMULTUW", PMULTUW}, {"PDIVUW", PDIVUW}, {"PCPYUD", PCPYUD}, {"POR", POR}, {"PNOR", PNOR},
    {"PEXCH", PEXCH}, {"PCPYH", PCPYH}, {"PEXCW", PEXCW},
};

// Expects a name without format suffix, as baseName returns it. An unknown name gives null, which
// the dispatch test asserts against before it compares.
EeHandler handlerNamed(const std::string& name) {
    for (const NamedHandler& h : mmiHandlers)
        if (name == h.name) return h.handler;
    return nullptr;
}
// Serves failure messages. mmiUnknownOp has no row in mmiHandlers, so it is tested for first; any
// other function that is not listed gets the placeholder text.
const char* nameOfHandler(EeHandler handler) {
    if (handler == mmiUnknownOp) return "mmiUnknownOp";
    for (const NamedHandler& h : mmiHandlers)
        if (handler == h.handler) return h.name;
    return "(another function)";
}

// The handler's name: the mnemonic without a format suffix ("PMFHL.SLW" is PMFHL's).
std::string baseName(const std::string& mnemonic) { return mnemonic.substr(0, mnemonic.find('.')); }

struct ListingLine {
    u32 address;
    u32 word;
    std::string mnemonic;  // upper case, with its format suffix
};

// Accepts lower case only, as objdump prints its addresses and words. Empty text is refused, and
// so are upper-case digits and a 0x prefix, which keeps ordinary words of the listing from passing
// as numbers.
bool isHex(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The instruction lines of objdump's listing of a guest program: "address: word mnemonic operands".
std::vector<ListingLine> disassemble(const std::string& elf) {
    std::string listing;
    // The mips:5900 machine makes objdump decode the MMI opcodes by name. An EXPECT is used
    // because ASSERT needs a function returning void; after a failure the code goes on with
    // whatever text was captured, which the message also shows.
    EXPECT_EQ(runCommand("mipsel-linux-gnu-objdump -d -m mips:5900 '" + elf + "'", &listing), 0) << listing;
    std::vector<ListingLine> lines;
    std::istringstream in(listing);
    for (std::string text; std::getline(in, text);) {
        // A line such as "100000: 70221808 paddw v1,at,v0" passes all the filters below. Operands
        // are ignored, since the register fields can be read from the word.
        std::istringstream fields(text);
        std::string address, word, mnemonic;
        // Drops blank lines and symbol headings such as "00100000 <start>:", which have fewer than
        // three fields.
        if (!(fields >> address >> word >> mnemonic)) continue;
        // The size check keeps a lone colon from leaving an empty address after pop_back.
        if (address.size() < 2 || address.back() != ':') continue;
        address.pop_back();
        // The file-format heading also begins with a field that ends in a colon, but its path is
        // not hexadecimal. Requiring exactly eight digits rejects anything that is not a full
        // 32-bit word.
        if (!isHex(address) || word.size() != 8 || !isHex(word)) continue;
        // Upper case matches the names in mmiHandlers. The cast to unsigned char is needed because
        // toupper is undefined for negative char values.
        for (char& c : mnemonic) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        lines.push_back({static_cast<u32>(std::stoul(address, nullptr, 16)),
                         static_cast<u32>(std::stoul(word, nullptr, 16)), mnemonic});
    }
    return lines;
}

// The MMI words of mmi_all.s; read once per test process.
const std::vector<ListingLine>& assembledOps() {
    // The lambda runs on the first call, and the returned reference stays valid for the rest of
    // the process. If objdump fails, the empty list is kept as well: the failure is recorded in
    // the first test that asks, and later tests see no instructions.
    static const std::vector<ListingLine> ops = [] {
        std::vector<ListingLine> found;
        for (const ListingLine& l : disassemble(guestProgram("ee/mmi_all.elf")))
            if (l.word >> 26 == 28) found.push_back(l);  // not the closing jr and nop
        return found;
    }();
    return ops;
}

// Compares the complete mnemonic, suffix included, so "PMFHL.LW" and "PMFHL.SH" give different
// words. The first match wins. A miss is recorded as a non-fatal failure and yields 0, so the
// caller keeps running.
u32 encodingOf(const std::string& mnemonic) {
    for (const ListingLine& op : assembledOps())
        if (op.mnemonic == mnemonic) return op.word;
    ADD_FAILURE() << "the assembler gave no word for " << mnemonic;
    return 0;
}

// A five-bit field at the given bit position: fieldMask(11) is 0xF800, the rd field.
constexpr u32 fieldMask(int shift) { return 0x1Fu << shift; }
// Clears the three register fields before filling them, since the assembled word already names
// registers of its own. With rs 1, rt 2 and rd 3, 0x70000008 becomes 0x70221808. The numbers are
// not masked and must stay below 32, or they would spill into neighbouring fields.
u32 withRegisters(u32 word, u32 rs, u32 rt, u32 rd) {
    word &= ~(fieldMask(21) | fieldMask(16) | fieldMask(11));
    return word | rs << 21 | rt << 16 | rd << 11;
}
// Suits instructions where bits 6-10 are an operand: the immediate shifts and the PMFHL and PMTHL
// formats. In the MMI0 to MMI3 groups the same bits choose the instruction, so replacing them
// there would run a different one.
u32 withSaField(u32 word, u32 sa) { return (word & ~fieldMask(6)) | (sa & 0x1F) << 6; }
// These bits are a shift count, a format number or a subgroup index, depending on the instruction.
// They are not the SA register, which MachineState carries separately.
u32 saFieldOf(u32 word) { return (word >> 6) & 0x1F; }

// The table slot a word dispatches to, followed by hand (as the tests read the tables).
EeHandler tableEntryFor(u32 word) {
    // The low six bits index the main table. If the entry is one of the four group functions, bits
    // 6-10 index that group's table; otherwise the entry is the handler itself. Nothing is
    // executed, so a wrong slot is seen without side effects.
    const EeHandler group = mmiTables.mmi[word & 0x3F];
    const u32 sub = saFieldOf(word);
    if (group == MMI0) return mmiTables.mmi0[sub];
    if (group == MMI1) return mmiTables.mmi1[sub];
    if (group == MMI2) return mmiTables.mmi2[sub];
    if (group == MMI3) return mmiTables.mmi3[sub];
    return group;
}

// MMI() takes its instruction from eeRegisters.code and not from an argument. The fixed pc matters
// as well: runAndCompare expects it in the final state, and the trace test passes the same value
// to the disassembler.
void execute(u32 word) {
    eeRegisters.code = word;
    eeRegisters.pc = 0x00100004;
    MMI();
}

// ---- The Python model ------------------------------------------------------

struct MachineState {
    // Values by role, not by register number. The old rd is an input because some instructions
    // keep part of it: PLZCW leaves the upper doubleword, and PDIVW does not write it at all.
    u128 rs, rt, rd, hi, lo;
    u32 sa;  // the SA register
};

struct ModelCase {
    std::string mnemonic;  // as assembled, e.g. "PMFHL.SLW"
    int field;             // sa field to put into the word, or -1 to keep the assembler's
    MachineState in;
    // Zero means unset, in which case wordFor looks the mnemonic up. The guest program test fills
    // it in, so that the exact word from that program decides the sa field.
    u32 word = 0;          // the word itself when it comes from elsewhere than mmi_all.s
};

struct ModelResult {
    // These three are the registers an instruction may change; runAndCompare requires everything
    // else to stay as loaded.
    u128 rd, hi, lo;
};

// An explicit word wins over both the mnemonic and the field. Without one, a negative field keeps
// the assembler's bits 6-10 and any other value replaces them.
u32 wordFor(const ModelCase& c) {
    if (c.word) return c.word;
    const u32 word = encodingOf(c.mnemonic);
    return c.field < 0 ? word : withSaField(word, static_cast<u32>(c.field));
}

// The two vectors run in parallel. Operands are taken from states[i], and cases[i].in is ignored,
// which lets checkAgainstModel pair the same cases with several operand sets.
std::vector<ModelResult> runModel(const std::vector<ModelCase>& cases, const std::vector<MachineState>& states) {
    std::string input;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const MachineState& s = states[i];
        // One line per case: name, the five 128-bit values in hexadecimal, then the SA register
        // and the sa field in decimal. The name goes without its suffix, so the sa field is what
        // tells the model which PMFHL format or shift count is meant.
        input += baseName(cases[i].mnemonic) + " " + hex128(s.rs) + " " + hex128(s.rt) + " " + hex128(s.rd) + " " +
                 hex128(s.hi) + " " + hex128(s.lo) + " " + std::to_string(s.sa) + " " +
                 std::to_string(saFieldOf(wordFor(cases[i]))) + "\n";
    }
    TempDir dir;
    writeFileText(dir.file("cases.txt"), input);
    std::string output;
    const int status = runCommand(std::string("python3 '") + KORIM_SOURCE_DIR + "/tests/ee/mmi_model.py' < '" +
                                      dir.file("cases.txt") + "'",
                                  &output);
    EXPECT_EQ(status, 0) << output;
    std::vector<ModelResult> results;
    std::istringstream in(output);
    // Extraction splits on any white space, so three fields make one result wherever the lines
    // break, and the loop ends when no full triple is left.
    for (std::string rd, hi, lo; in >> rd >> hi >> lo;) results.push_back({parseHex128(rd), parseHex128(hi), parseHex128(lo)});
    EXPECT_EQ(results.size(), cases.size()) << output;
    // Callers index and slice the results by case number, so the size must be right even after a
    // failed run. Missing results are filled with value-initialised ones and the check above has
    // already recorded the failure.
    results.resize(cases.size());
    return results;
}

// Gives the operands in the order of the model's input and reports the sa field that was really
// used, after any override, so a failing case can be repeated from its message.
std::string describe(const ModelCase& c, const MachineState& s) {
    return c.mnemonic + " sa-field " + std::to_string(saFieldOf(wordFor(c))) + " rs " + hex128(s.rs) + " rt " +
           hex128(s.rt) + " rd " + hex128(s.rd) + " hi " + hex128(s.hi) + " lo " + hex128(s.lo) + " SA " +
           std::to_string(s.sa);
}

// A pattern no instruction produces by chance, in registers that must not change.
const u128 untouched = W(0xDEADBEEF, 0x0BADF00D, 0xFEEDFACE, 0xC0FFEE11);

// Loads the state into rs, rt and rd (numbers given), runs the word, and
// compares the whole register file with what was expected: rd, HI and LO as
// given, everything else as it was.
void runAndCompare(u32 word, u32 rsNo, u32 rtNo, u32 rdNo, const MachineState& in, const ModelResult& expected,
                   bool rdWritable = true) {
    // Filling every register first means that a write to a wrong register replaces a known pattern
    // and is caught by the loop over all 32.
    for (u128& r : eeRegisters.GPR) r = untouched;
    // When two of the numbers are the same, the later assignment wins. Callers that alias
    // registers must therefore pass equal values for them, or the state loaded would differ from
    // the one the model saw.
    eeRegisters.GPR[rsNo] = in.rs;
    eeRegisters.GPR[rtNo] = in.rt;
    eeRegisters.GPR[rdNo] = in.rd;
    eeRegisters.HI = in.hi;
    eeRegisters.LO = in.lo;
    eeRegisters.sa = in.sa;
    // Copied after loading, so members that this function does not set have the same contents in
    // both structures and cannot upset the memcmp at the end.
    EeRegisterFile want = eeRegisters;
    // execute writes code and pc, so the expected copy needs the same values.
    want.code = withRegisters(word, rsNo, rtNo, rdNo);
    want.pc = 0x00100004;
    // With rd = 0 the expected register keeps the value loaded from in.rd, and the model's rd is
    // ignored.
    if (rdWritable) want.GPR[rdNo] = expected.rd;
    want.HI = expected.hi;
    want.LO = expected.lo;

    execute(withRegisters(word, rsNo, rtNo, rdNo));

    // rd, HI and LO are compared by name first to give readable messages. The final memcmp then
    // covers what has no line of its own, such as sa and pc.
    EXPECT_EQ(eeRegisters.GPR[rdNo], want.GPR[rdNo]) << "rd (register " << rdNo << ")";
    EXPECT_EQ(eeRegisters.HI, want.HI) << "HI";
    EXPECT_EQ(eeRegisters.LO, want.LO) << "LO";
    for (int r = 0; r < 32; ++r) EXPECT_EQ(eeRegisters.GPR[r], want.GPR[r]) << "register " << r;
    EXPECT_EQ(std::memcmp(&eeRegisters, &want, sizeof want), 0) << "the rest of the register file changed";
}

// Every case four ways: distinct registers; rd = 0 (register 0 keeps its
// value, HI and LO are still written); rd = rs; and rs = rt = rd.
void checkAgainstModel(const std::vector<ModelCase>& cases) {
    std::vector<MachineState> distinct, rdIsRs, allSame;
    for (const ModelCase& c : cases) {
        distinct.push_back(c.in);
        MachineState a = c.in;
        // One register can hold only one value, so the model must be given rd equal to rs to
        // predict the aliased run.
        a.rd = a.rs;
        rdIsRs.push_back(a);
        MachineState b = c.in;
        // Here rt and rd both take the value of rs, for the run in which all three are register 7.
        b.rt = b.rd = b.rs;
        allSame.push_back(b);
    }
    // One model run for all three (Python's start-up dominates).
    std::vector<ModelCase> allCases;
    std::vector<MachineState> allStates;
    // The order of these three sets fixes the layout of the results: with n cases, distinct is [0,
    // n), rd = rs is [n, 2n) and all-same is [2n, 3n). The slices below must follow it.
    for (const std::vector<MachineState>* states : {&distinct, &rdIsRs, &allSame}) {
        allCases.insert(allCases.end(), cases.begin(), cases.end());
        allStates.insert(allStates.end(), states->begin(), states->end());
    }
    const std::vector<ModelResult> results = runModel(allCases, allStates);
    const std::size_t n = cases.size();
    // The iterator arithmetic is within bounds even if the model fails, because runModel resizes
    // its result to the number of cases asked for, here 3n.
    const std::vector<ModelResult> expectDistinct(results.begin(), results.begin() + n);
    const std::vector<ModelResult> expectRdIsRs(results.begin() + n, results.begin() + 2 * n);
    const std::vector<ModelResult> expectAllSame(results.begin() + 2 * n, results.end());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const u32 word = wordFor(cases[i]);
        {
            SCOPED_TRACE("distinct registers: " + describe(cases[i], distinct[i]));
            runAndCompare(word, 1, 2, 3, distinct[i], expectDistinct[i]);
        }
        {
            SCOPED_TRACE("rd = 0: " + describe(cases[i], distinct[i]));
            // The old rd becomes the marker pattern, so that a write to register 0 shows up. HI
            // and LO are still compared with the distinct-register result, which works as long as
            // they do not depend on the old rd.
            MachineState zero = distinct[i];
            zero.rd = untouched;
            runAndCompare(word, 1, 2, 0, zero, expectDistinct[i], false);
        }
        {
            SCOPED_TRACE("rd = rs: " + describe(cases[i], rdIsRs[i]));
            // Register 5 is both source and destination, so a handler that writes a lane of rd
            // before it has read all it needs of rs gives a wrong result here.
            runAndCompare(word, 5, 6, 5, rdIsRs[i], expectRdIsRs[i]);
        }
        {
            SCOPED_TRACE("rs = rt = rd: " + describe(cases[i], allSame[i]));
            runAndCompare(word, 7, 7, 7, allSame[i], expectAllSame[i]);
        }
        // HasFailure covers the whole current test, so a failed model run also stops the loop
        // after its first case.
        if (testing::Test::HasFailure()) return;  // one failing case tells enough
    }
}

// ---- Operand generation ----------------------------------------------------

// Values that mix the lane boundaries that matter (signs, carries, saturation
// limits, zero divisors) with plain random bits.
class Operands {
public:
    // The seed is a constant in every use, so a failing case comes back on the next run of the
    // same build.
    explicit Operands(u32 seed) : rng_(seed) {}

    u32 word() {
        // Zero serves as a divisor, 0x7FFFFFFF and 0x80000000 sit at the signed limits, 5 and
        // 0xFFFFFFFB are a value and its negation, and 31 and 32 lie on both sides of the five-bit
        // shift count.
        static const u32 specialWords[] = {0, 1, 5, 0xFFFFFFFB, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x80000001, 31, 32};
        // In byte lanes, 0x7F80 and 0x807F put the signed limits 0x7F and 0x80 next to each other,
        // while 0x00FF and 0xFF00 show a carry leaking between bytes.
        static const u16 specialHalves[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x00FF, 0xFF00, 0x7F80, 0x807F, 0x0080};
        // Of ten equally likely kinds, three give a special word, three build a word from halves
        // and four give plain random bits.
        const u32 kind = rng_() % 10;
        if (kind < 3) return specialWords[rng_() % std::size(specialWords)];
        if (kind < 6) {
            auto half = [&]() -> u32 {
                return rng_() % 2 ? specialHalves[rng_() % std::size(specialHalves)] : rng_() & 0xFFFF;
            };
            // Drawn in a statement of its own because the order of two half() calls within one
            // expression would be unspecified.
            const u32 low = half();
            return half() << 16 | low;
        }
        return rng_();
    }
    u128 value() { return W(word(), word(), word(), word()); }
    // SA runs from 0 to 255, past the 128 bits that QFSRV can shift, so out-of-range amounts occur
    // in the random cases too.
    MachineState state() { return {value(), value(), value(), value(), value(), rng_() % 256}; }
    // Excludes n itself; n must not be zero, as it is the divisor.
    u32 below(u32 n) { return rng_() % n; }

private:
    std::mt19937 rng_;
};

// checkAgainstModel runs every case four ways, so 60 cases mean 240 executions for one
// instruction.
constexpr int casesPerInstruction = 60;

// All mnemonics draw from one generator in turn, so adding or moving a name changes the operands
// of those after it.
std::vector<ModelCase> randomCases(const std::vector<std::string>& mnemonics, u32 seed, int field = -1) {
    Operands gen(seed);
    std::vector<ModelCase> cases;
    for (const std::string& m : mnemonics)
        for (int i = 0; i < casesPerInstruction; ++i) cases.push_back({m, field, gen.state()});
    return cases;
}

// ---- Families, checked against the model -----------------------------------

TEST(MmiModel, WrappingLaneArithmetic) {
    checkAgainstModel(randomCases({"PADDW", "PADDH", "PADDB", "PSUBW", "PSUBH", "PSUBB", "PADSBH"}, 1));
}

TEST(MmiModel, SaturatingArithmetic) {
    checkAgainstModel(randomCases({"PADDSW", "PADDSH", "PADDSB", "PSUBSW", "PSUBSH", "PSUBSB", "PADDUW", "PADDUH",
                                   "PADDUB", "PSUBUW", "PSUBUH", "PSUBUB"},
                                  2));
}

TEST(MmiModel, CompareMinimumMaximumAbsolute) {
    std::vector<ModelCase> cases = randomCases({"PCGTW", "PCGTH", "PCGTB", "PCEQW", "PCEQH", "PCEQB", "PMAXW",
                                                "PMAXH", "PMINW", "PMINH", "PABSW", "PABSH"},
                                               3);
    // Equal operands, where greater-than and equality part ways.
    Operands gen(33);
    for (const char* m : {"PCGTW", "PCGTH", "PCGTB", "PCEQW", "PCEQH", "PCEQB"}) {
        MachineState s = gen.state();
        // With rt equal to rs every lane is equal, so the PCEQ forms must give all ones and the
        // PCGT forms zero.
        s.rt = s.rs;
        cases.push_back({m, -1, s});
    }
    checkAgainstModel(cases);
}

TEST(MmiModel, Logic) { checkAgainstModel(randomCases({"PAND", "POR", "PXOR", "PNOR"}, 4)); }

TEST(MmiModel, ImmediateShiftsEveryCount) {
    Operands gen(5);
    std::vector<ModelCase> cases;
    // All 32 field values are tried even for the halfword forms, which use just the low four bits:
    // a count of 17 must act like 1. Six instructions, 32 counts and 3 operand sets make 576
    // cases.
    for (const char* m : {"PSLLH", "PSRLH", "PSRAH", "PSLLW", "PSRLW", "PSRAW"})
        for (int sa = 0; sa < 32; ++sa)
            for (int i = 0; i < 3; ++i) cases.push_back({m, sa, gen.state()});
    checkAgainstModel(cases);
}

TEST(MmiModel, VariableShifts) {
    std::vector<ModelCase> cases = randomCases({"PSLLVW", "PSRLVW", "PSRAVW"}, 6);
    // Counts whose bits above 4 are set must be cut to five bits.
    Operands gen(66);
    for (const char* m : {"PSLLVW", "PSRLVW", "PSRAVW"})
        for (u32 count : {0u, 1u, 31u, 32u, 33u, 63u, 0xFFFFFFE1u}) {
            MachineState s = gen.state();
            // The counts sit in words 0 and 2, the ones these instructions read. The exclusive-or
            // gives the second lane a different count, so a handler using one count for both is
            // caught: 0xFFFFFFE1 shifts lane 0 by 1 and the other by 0.
            s.rs = W(count, gen.word(), count ^ 1, gen.word());
            cases.push_back({m, -1, s});
        }
    checkAgainstModel(cases);
}

TEST(MmiModel, LaneOrders) {
    const std::vector<std::string> mnemonics = {"PEXTLW", "PEXTLH", "PEXTLB", "PEXTUW", "PEXTUH", "PEXTUB",
                                                "PPACW",  "PPACH",  "PPACB",  "PINTH",  "PINTEH", "PCPYLD",
                                                "PCPYUD", "PCPYH",  "PEXEH",  "PREVH",  "PEXCH",  "PEXEW",
                                                "PROT3W", "PEXCW"};
    std::vector<ModelCase> cases = randomCases(mnemonics, 7);
    // Labelled bytes make any misplaced lane visible.
    for (const std::string& m : mnemonics) {
        // The starting values do not overlap: a result byte from 0x10 to 0x1F came from rs, 0x00
        // to 0x0F from rt, 0x20 on from rd, 0x30 on from HI and 0x40 on from LO.
        MachineState s{labelled(0x10), labelled(0x00), labelled(0x20), labelled(0x30), labelled(0x40), 0};
        cases.push_back({m, -1, s});
    }
    checkAgainstModel(cases);
}

TEST(MmiModel, ColourConversions) {
    std::vector<ModelCase> cases = randomCases({"PEXT5", "PPAC5"}, 8);
    Operands gen(88);
    for (const char* m : {"PEXT5", "PPAC5"}) {
        MachineState s = gen.state();
        // PEXT5 turns the low halfword 0xFFFF into 0x80F8F8F8, each five-bit field of ones
        // becoming 0xF8, and word 1 holds that very value for PPAC5 to turn back. 0x8000 sets the
        // top bit alone, and 0x7FFF sets everything but it.
        s.rt = W(0x0000FFFF, 0x80F8F8F8, 0x00008000, 0x7FFF7FFF);
        cases.push_back({m, -1, s});
    }
    checkAgainstModel(cases);
}

TEST(MmiModel, FunnelShiftEverySaAndBeyond) {
    Operands gen(9);
    std::vector<ModelCase> cases;
    std::vector<u32> amounts;
    for (u32 s = 0; s <= 128; ++s) amounts.push_back(s);
    // Amounts beyond 128 must be judged on the full 32 bits of SA. 256 and 0x10000 have a zero low
    // byte, so a handler that cut SA to eight bits would wrongly treat them as a shift by 0.
    for (u32 s : {129u, 136u, 192u, 255u, 256u, 0x10000u, 0x80000000u, 0xFFFFFFFFu}) amounts.push_back(s);
    for (u32 s : amounts) {
        MachineState st = gen.state();
        st.sa = s;
        cases.push_back({"QFSRV", -1, st});
    }
    checkAgainstModel(cases);
}

TEST(MmiModel, WordMultiplyAccumulate) {
    checkAgainstModel(randomCases({"PMULTW", "PMULTUW", "PMADDW", "PMADDUW", "PMSUBW"}, 10));
}

TEST(MmiModel, HalfwordMultiplyAccumulate) {
    checkAgainstModel(randomCases({"PMULTH", "PMADDH", "PMSUBH", "PHMADH", "PHMSBH"}, 11));
}

TEST(MmiModel, Divide) {
    std::vector<ModelCase> cases = randomCases({"PDIVW", "PDIVUW", "PDIVBW", "DIV1", "DIVU1"}, 12);
    // Every divisor class against the dividends that matter, in each lane the forms read.
    const u32 dividends[] = {0, 7, 0xFFFFFFF9, 0x80000000, 0x7FFFFFFF, 0xFFFFFFFF, 0x12345678};
    // The last three matter to PDIVBW, which divides by the low halfword of rt: 0x0000FFFF is -1
    // there, 0x00008000 the most negative halfword, and 0x00010000 a zero divisor although the
    // word is not zero.
    const u32 divisors[] = {0, 1, 0xFFFFFFFF, 2, 0xFFFFFFFE, 3, 0x80000000, 0x0000FFFF, 0x00008000, 0x00010000};
    Operands gen(1212);
    for (const char* m : {"PDIVW", "PDIVUW", "PDIVBW", "DIV1", "DIVU1"})
        for (u32 a : dividends)
            for (u32 b : divisors) {
                MachineState s = gen.state();
                // The four words differ so that swapped lanes show: a = 7 gives 7, 0xFFFFFFF8,
                // 0x80000007 and 8. PDIVBW reads all four, PDIVW words 0 and 2, DIV1 word 0.
                s.rs = W(a, ~a, a ^ 0x80000000, a + 1);
                // Word 2 holds the divisor of the second pair. With b = 1 it is 0, so one pair
                // divides while the other has a zero divisor; with b = 0 both are zero.
                s.rt = W(b, gen.word(), b ? b - 1 : 0, gen.word());
                cases.push_back({m, -1, s});
            }
    checkAgainstModel(cases);
}

TEST(MmiModel, SecondPipelineAndBaseStyleForms) {
    checkAgainstModel(randomCases({"MADD", "MADDU", "MADD1", "MADDU1", "MULT1", "MULTU1", "MFHI1", "MFLO1", "MTHI1",
                                   "MTLO1", "PLZCW"},
                                  13));
}

TEST(MmiModel, HiLoMovesInEveryFormat) {
    std::vector<ModelCase> cases = randomCases({"PMFHI", "PMFLO", "PMTHI", "PMTLO"}, 14);
    Operands gen(1414);
    // Every value of the format field is tried, not just those the assembler can name. A number
    // without a meaning must leave the registers alone, as the worked cases for PMFHL format 5 and
    // PMTHL format 1 require.
    for (const char* m : {"PMFHL.LW", "PMTHL.LW"})
        for (int format = 0; format < 32; ++format)
            for (int i = 0; i < 8; ++i) cases.push_back({m, format, gen.state()});
    // Values just inside and just outside the saturation limits of SLW and SH.
    const u64 limits[] = {0x000000007FFFFFFF, 0x0000000080000000, 0xFFFFFFFF80000000, 0xFFFFFFFF7FFFFFFF,
                          0x0000000000007FFF, 0x0000000000008000, 0xFFFFFFFFFFFF8000, 0xFFFFFFFFFFFF7FFF};
    for (u64 a : limits)
        for (u64 b : limits) {
            MachineState s = gen.state();
            // SLW joins HI word 0 with LO word 0 and HI word 2 with LO word 2, so these two lines
            // make the joined values exactly a and b. For a = 0x0000000080000000 the pair is HI 0
            // and LO 0x80000000, one above the limit, and saturates to 0x7FFFFFFF. Words 1 and 3
            // carry the other halves, which gives SH limits there as well.
            s.hi = W(static_cast<u32>(a >> 32), static_cast<u32>(b), static_cast<u32>(b >> 32), static_cast<u32>(a));
            s.lo = W(static_cast<u32>(a), static_cast<u32>(b >> 32), static_cast<u32>(b), static_cast<u32>(a >> 32));
            cases.push_back({"PMFHL.SLW", -1, s});
            cases.push_back({"PMFHL.SH", -1, s});
        }
    checkAgainstModel(cases);
}

// ---- Hand-worked cases ---------------------------------------------------------

struct HandCase {
    // A row of handCases reads: mnemonic, field, then rs, rt, rd, HI, LO and SA before the
    // instruction, then rd, HI and LO after it.
    const char* mnemonic;
    int field;
    MachineState in;
    // All three values are required even when an instruction leaves some alone. For PHMSBH, word 0
    // is 2 * 4 - 3 * 5 = -7, written 0xFFFFFFF9, while words 1 and 3 of HI and LO repeat what was
    // there before.
    ModelResult out;
};

// Stands for an operand the instruction does not read. These four constants are initialised at run
// time by calls to W, so they must stay above handCases, which copies them.
const u128 r0 = W(0);
// The first digit of each byte tells the register (A for rd, B for HI, C for LO) and the second
// the word. An expected 0xB1B1B1B1 is thus HI word 1, unchanged or moved.
const u128 keepRd = W(0xA0A0A0A0, 0xA1A1A1A1, 0xA2A2A2A2, 0xA3A3A3A3);
const u128 keepHi = W(0xB0B0B0B0, 0xB1B1B1B1, 0xB2B2B2B2, 0xB3B3B3B3);
const u128 keepLo = W(0xC0C0C0C0, 0xC1C1C1C1, 0xC2C2C2C2, 0xC3C3C3C3);

// Values worked out by hand from the instruction descriptions.
const HandCase handCases[] = {
    // Signed saturation: up, down, and a plain sum.
    {"PADDSW", -1, {W(0x7FFFFFF0, 0x80000010, 5), W(0x20, 0xFFFFFFE0, 0xFFFFFFF9), keepRd, keepHi, keepLo, 0},
     {W(0x7FFFFFFF, 0x80000000, 0xFFFFFFFE), keepHi, keepLo}},
    {"PSUBSW", -1, {W(0xF2A74DE4), W(0x0C5C7FD0), keepRd, keepHi, keepLo, 0}, {W(0xE64ACE14), keepHi, keepLo}},
    {"PADDUB", -1, {W(0xF0), W(0x20), keepRd, keepHi, keepLo, 0}, {W(0xFF), keepHi, keepLo}},
    {"PSUBUB", -1, {W(0x10), W(0x20), keepRd, keepHi, keepLo, 0}, {W(0), keepHi, keepLo}},
    {"PADDSH", -1, {W(0x80007FFF), W(0xFFFF0001), keepRd, keepHi, keepLo, 0}, {W(0x80007FFF), keepHi, keepLo}},
    {"PSUBUW", -1, {W(5, 0xFFFFFFFF), W(6, 1), keepRd, keepHi, keepLo, 0}, {W(0, 0xFFFFFFFE), keepHi, keepLo}},
    // The absolute value of the most negative lane.
    {"PABSW", -1, {r0, W(0x80000000, 0xFFFFFFFF, 5), keepRd, keepHi, keepLo, 0}, {W(0x7FFFFFFF, 1, 5), keepHi, keepLo}},
    {"PABSH", -1, {r0, W(0xFFFF8000), keepRd, keepHi, keepLo, 0}, {W(0x00017FFF), keepHi, keepLo}},
    // Colour conversion both ways.
    {"PEXT5", -1, {r0, W(0x0000FFFF, 0x00007C00), keepRd, keepHi, keepLo, 0}, {W(0x80F8F8F8, 0x00F80000), keepHi, keepLo}},
    {"PPAC5", -1, {r0, W(0x80F8F8F8, 0x7F07FFFF), keepRd, keepHi, keepLo, 0}, {W(0x0000FFFF, 0x000003FF), keepHi, keepLo}},
    // Lane orders on labelled bytes (rs bytes 10..1F, rt bytes 00..0F).
    {"PEXTLW", -1, {labelled(0x10), labelled(0), keepRd, keepHi, keepLo, 0},
     {W(0x03020100, 0x13121110, 0x07060504, 0x17161514), keepHi, keepLo}},
    {"PEXTUB", -1, {labelled(0x10), labelled(0), keepRd, keepHi, keepLo, 0},
     {W(0x19091808, 0x1B0B1A0A, 0x1D0D1C0C, 0x1F0F1E0E), keepHi, keepLo}},
    {"PPACH", -1, {labelled(0x10), labelled(0), keepRd, keepHi, keepLo, 0},
     {W(0x05040100, 0x0D0C0908, 0x15141110, 0x1D1C1918), keepHi, keepLo}},
    {"PINTH", -1, {labelled(0x10), labelled(0), keepRd, keepHi, keepLo, 0},
     {W(0x19180100, 0x1B1A0302, 0x1D1C0504, 0x1F1E0706), keepHi, keepLo}},
    {"PEXEW", -1, {r0, labelled(0), keepRd, keepHi, keepLo, 0},
     {W(0x0B0A0908, 0x07060504, 0x03020100, 0x0F0E0D0C), keepHi, keepLo}},
    {"PCPYUD", -1, {labelled(0x10), labelled(0), keepRd, keepHi, keepLo, 0},
     {W(0x1B1A1918, 0x1F1E1D1C, 0x0B0A0908, 0x0F0E0D0C), keepHi, keepLo}},
    // Funnel shift: by one byte, by 0, by 128 and beyond.
    {"QFSRV", -1, {labelled(0x10), labelled(0), keepRd, keepHi, keepLo, 8},
     {W(0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D), keepHi, keepLo}},
    {"QFSRV", -1, {labelled(0x10), labelled(0), keepRd, keepHi, keepLo, 0}, {labelled(0), keepHi, keepLo}},
    {"QFSRV", -1, {labelled(0x10), labelled(0), keepRd, keepHi, keepLo, 64},
     {W(0x0B0A0908, 0x0F0E0D0C, 0x13121110, 0x17161514), keepHi, keepLo}},
    {"QFSRV", -1, {labelled(0x10), labelled(0), keepRd, keepHi, keepLo, 128}, {labelled(0x10), keepHi, keepLo}},
    {"QFSRV", -1, {labelled(0x10), labelled(0), keepRd, keepHi, keepLo, 136}, {r0, keepHi, keepLo}},
    // Accumulating into LO = 0x80000000: the low word comes back sign-extended.
    {"PMADDW", -1, {r0, r0, keepRd, W(0, 0x12345678, 0, 0), W(0x80000000, 0x9ABCDEF0, 0, 0), 0},
     {D(0x0000000080000000), W(0), D(0xFFFFFFFF80000000)}},
    // A zero divisor in pair 0 leaves that pipeline alone.
    {"PDIVW", -1, {W(100, 0, 17), W(0, 0, 5), keepRd, keepHi, keepLo, 0}, {keepRd, D(0xB1B1B1B1B0B0B0B0, 2), D(0xC1C1C1C1C0C0C0C0, 3)}},
    // -2^31 / -1 gives -2^31 with remainder 0, without a host trap.
    {"PDIVW", -1, {W(0x80000000, 0, 0x80000000), W(0xFFFFFFFF, 0, 1), keepRd, keepHi, keepLo, 0},
     {keepRd, D(0, 0), D(0xFFFFFFFF80000000, 0xFFFFFFFF80000000)}},
    {"PDIVBW", -1, {W(0x80000000, 7, 0xFFFFFFF9, 100), W(0x0000FFFF), keepRd, keepHi, keepLo, 0},
     {keepRd, W(0, 0, 0, 0), W(0x80000000, 0xFFFFFFF9, 7, 0xFFFFFF9C)}},
    {"PDIVBW", -1, {W(7, 0xFFFFFFF9, 100, 0xFFFFFF9C), W(0x12340003), keepRd, keepHi, keepLo, 0},
     {keepRd, W(1, 0xFFFFFFFF, 1, 0xFFFFFFFF), W(2, 0xFFFFFFFE, 33, 0xFFFFFFDF)}},
    {"PDIVBW", -1, {W(7), W(0xFFFF0000), keepRd, keepHi, keepLo, 0}, {keepRd, keepHi, keepLo}},
    {"DIV1", -1, {W(0x80000000), W(0xFFFFFFFF), keepRd, keepHi, keepLo, 0},
     {keepRd, D(0xB1B1B1B1B0B0B0B0, 0), D(0xC1C1C1C1C0C0C0C0, 0xFFFFFFFF80000000)}},
    {"DIV1", -1, {W(0xFFFFFFF9), W(2), keepRd, keepHi, keepLo, 0},
     {keepRd, D(0xB1B1B1B1B0B0B0B0, 0xFFFFFFFFFFFFFFFF), D(0xC1C1C1C1C0C0C0C0, 0xFFFFFFFFFFFFFFFD)}},
    // DIVU1 sign-extends its unsigned results, as DIVU does.
    {"DIVU1", -1, {W(0xFFFFFFFE), W(1), keepRd, keepHi, keepLo, 0},
     {keepRd, D(0xB1B1B1B1B0B0B0B0, 0), D(0xC1C1C1C1C0C0C0C0, 0xFFFFFFFFFFFFFFFE)}},
    {"DIVU1", -1, {W(0xFFFFFFFF), W(2), keepRd, keepHi, keepLo, 0},
     {keepRd, D(0xB1B1B1B1B0B0B0B0, 1), D(0xC1C1C1C1C0C0C0C0, 0x000000007FFFFFFF)}},
    {"DIVU1", -1, {W(5), W(0, 3), keepRd, keepHi, keepLo, 0}, {keepRd, keepHi, keepLo}},
    {"PDIVUW", -1, {W(0xFFFFFFFF, 0, 10), W(1, 0, 3), keepRd, keepHi, keepLo, 0},
     {keepRd, D(0, 1), D(0x00000000FFFFFFFF, 3)}},
    // MULTU1 sign-extends both halves of its product; rd gets LO1.
    {"MULTU1", -1, {W(0xFFFFFFFF), W(0xFFFFFFFF), keepRd, keepHi, keepLo, 0},
     {D(1, 0xA3A3A3A3A2A2A2A2), D(0xB1B1B1B1B0B0B0B0, 0xFFFFFFFFFFFFFFFE), D(0xC1C1C1C1C0C0C0C0, 1)}},
    {"MADD", -1, {W(3), W(0xFFFFFFFF), keepRd, W(0, 0x11111111), W(2, 0x22222222), 0},
     {D(0xFFFFFFFFFFFFFFFF, 0xA3A3A3A3A2A2A2A2), W(0xFFFFFFFF, 0xFFFFFFFF), W(0xFFFFFFFF, 0xFFFFFFFF)}},
    {"MADDU1", -1, {W(0x80000000), W(2), keepRd, W(0, 0, 0, 0), W(0, 0, 0x80000000, 0), 0},
     {D(0xFFFFFFFF80000000, 0xA3A3A3A3A2A2A2A2), D(0, 1), D(0, 0xFFFFFFFF80000000)}},
    // Horizontal products wrap at 32 bits and leave the odd slots alone.
    {"PHMADH", -1, {W(0x80008000), W(0x80008000), keepRd, keepHi, keepLo, 0},
     {W(0x80000000, 0, 0, 0), W(0, 0xB1B1B1B1, 0, 0xB3B3B3B3), W(0x80000000, 0xC1C1C1C1, 0, 0xC3C3C3C3)}},
    {"PHMSBH", -1, {W(0x00020003, 0, 0, 0x00010000), W(0x00040005, 0, 0, 0x00050001), keepRd, keepHi, keepLo, 0},
     {W(0xFFFFFFF9, 0, 0, 5), W(0, 0xB1B1B1B1, 5, 0xB3B3B3B3), W(0xFFFFFFF9, 0xC1C1C1C1, 0, 0xC3C3C3C3)}},
    // PMFHL.SLW saturates the 64-bit HI:LO words; SH saturates each word to 16 bits.
    {"PMFHL.SLW", -1, {r0, r0, keepRd, W(0, 0, 0xFFFFFFFF, 0), W(5, 0, 0, 0), 0},
     {D(5, 0xFFFFFFFF80000000), W(0, 0, 0xFFFFFFFF, 0), W(5, 0, 0, 0)}},
    {"PMFHL.SLW", -1, {r0, r0, keepRd, W(1, 0, 0xFFFFFFFF, 0), W(0, 0, 0x80000001, 0), 0},
     {D(0x7FFFFFFF, 0xFFFFFFFF80000001), W(1, 0, 0xFFFFFFFF, 0), W(0, 0, 0x80000001, 0)}},
    {"PMFHL.SH", -1, {r0, r0, keepRd, W(0x7FFF, 0x8000), W(0x00012345, 0xFFFFFF80), 0},
     {W(0xFF807FFF, 0x7FFF7FFF, 0, 0), W(0x7FFF, 0x8000), W(0x00012345, 0xFFFFFF80)}},
    {"PMFHL.LH", -1, {r0, r0, keepRd, keepHi, keepLo, 0},
     {W(0xC1C1C0C0, 0xB1B1B0B0, 0xC3C3C2C2, 0xB3B3B2B2), keepHi, keepLo}},
    {"PMFHL.UW", -1, {r0, r0, keepRd, keepHi, keepLo, 0},
     {W(0xC1C1C1C1, 0xB1B1B1B1, 0xC3C3C3C3, 0xB3B3B3B3), keepHi, keepLo}},
    {"PMFHL.LW", 5, {r0, r0, keepRd, keepHi, keepLo, 0}, {keepRd, keepHi, keepLo}},
    {"PMTHL.LW", -1, {W(1, 2, 3, 4), r0, keepRd, keepHi, keepLo, 0},
     {keepRd, W(2, 0xB1B1B1B1, 4, 0xB3B3B3B3), W(1, 0xC1C1C1C1, 3, 0xC3C3C3C3)}},
    {"PMTHL.LW", 1, {W(1, 2, 3, 4), r0, keepRd, keepHi, keepLo, 0}, {keepRd, keepHi, keepLo}},
    // Leading sign bits; rd's upper doubleword stays.
    {"PLZCW", -1, {W(0xFFFFFFFF, 1, 7, 7), r0, keepRd, keepHi, keepLo, 0}, {W(31, 30, 0xA2A2A2A2, 0xA3A3A3A3), keepHi, keepLo}},
    {"PLZCW", -1, {W(0x40000000, 0x80000000), r0, keepRd, keepHi, keepLo, 0}, {W(0, 0, 0xA2A2A2A2, 0xA3A3A3A3), keepHi, keepLo}},
    // PSRLVW zero-extends where PSLLVW and PSRAVW sign-extend.
    {"PSRLVW", -1, {r0, W(0x80000000, 0, 0x80000000), keepRd, keepHi, keepLo, 0}, {D(0x80000000, 0x80000000), keepHi, keepLo}},
    {"PSLLVW", -1, {r0, W(0x80000000, 0, 0x80000000), keepRd, keepHi, keepLo, 0},
     {D(0xFFFFFFFF80000000, 0xFFFFFFFF80000000), keepHi, keepLo}},
    {"PSRAVW", -1, {W(4, 0, 36), W(0x80000000, 0, 0x80000000), keepRd, keepHi, keepLo, 0},
     {D(0xFFFFFFFFF8000000, 0xFFFFFFFFF8000000), keepHi, keepLo}},
    // Immediate halfword shifts use sa & 15 (the field is five bits).
    {"PSRAH", 17, {r0, W(0x80000100), keepRd, keepHi, keepLo, 0}, {W(0xC0000080), keepHi, keepLo}},
    {"PSLLW", 31, {r0, W(3, 0xFFFFFFFF), keepRd, keepHi, keepLo, 0}, {W(0x80000000, 0x80000000), keepHi, keepLo}},
    {"PCPYH", -1, {r0, W(0x22221111, 0x33333333, 0x44445555, 0x66666666), keepRd, keepHi, keepLo, 0},
     {W(0x11111111, 0x11111111, 0x55555555, 0x55555555), keepHi, keepLo}},
    {"MTLO1", -1, {W(1, 2, 3, 4), r0, keepRd, keepHi, keepLo, 0}, {keepRd, keepHi, D(0xC1C1C1C1C0C0C0C0, 0x0000000200000001)}},
    {"MFHI1", -1, {r0, r0, keepRd, keepHi, keepLo, 0}, {D(0xB3B3B3B3B2B2B2B2, 0xA3A3A3A3A2A2A2A2), keepHi, keepLo}},
};

u32 handWord(const HandCase& c) {
    const u32 word = encodingOf(c.mnemonic);
    // A field of 17 on PSRAH replaces the assembler's count, and since 17 & 15 is 1 the worked
    // result is a shift by one: 0x8000 becomes 0xC000 and 0x0100 becomes 0x0080.
    return c.field < 0 ? word : withSaField(word, static_cast<u32>(c.field));
}

TEST(MmiHandWorked, HandlersGiveTheWorkedResults) {
    for (const HandCase& c : handCases) {
        SCOPED_TRACE(describe({c.mnemonic, c.field, c.in}, c.in));
        // The handlers see just the distinct-register layout here; aliasing and rd = 0 are left to
        // checkAgainstModel.
        runAndCompare(handWord(c), 1, 2, 3, c.in, c.out);
    }
}

// The worked cases keep the model honest too.
TEST(MmiHandWorked, ModelGivesTheWorkedResults) {
    std::vector<ModelCase> cases;
    std::vector<MachineState> states;
    for (const HandCase& c : handCases) {
        cases.push_back({c.mnemonic, c.field, c.in});
        states.push_back(c.in);
    }
    const std::vector<ModelResult> results = runModel(cases, states);
    // Comparing the same table with the model ties both sources together: a row that fails here
    // but passes in the handler test points to the model, and one that fails in both points to the
    // row or a shared mistake.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(describe(cases[i], states[i]));
        EXPECT_EQ(results[i].rd, handCases[i].out.rd);
        EXPECT_EQ(results[i].hi, handCases[i].out.hi);
        EXPECT_EQ(results[i].lo, handCases[i].out.lo);
    }
}

TEST(MmiHandWorked, MultiplyWithRegisterZeroStillWritesHiAndLo) {
    // Register 0 is an ordinary array element, and runAndCompare leaves its marker pattern in it,
    // so this test has to clear it.
    eeRegisters.GPR[0] = W(0);
    eeRegisters.GPR[1] = W(3, 0, 0xFFFFFFFF, 0);
    eeRegisters.GPR[2] = W(5, 0, 2, 0);
    execute(withRegisters(encodingOf("PMULTW"), 1, 2, 0));
    EXPECT_EQ(eeRegisters.GPR[0], W(0));
    // Word 0 gives 3 * 5 = 15 and word 2 gives -1 * 2 = -2. The low halves of both products go to
    // LO, sign-extended to 64 bits, and the high halves to HI: 0 for the first, all ones for the
    // second.
    EXPECT_EQ(eeRegisters.LO, D(15, 0xFFFFFFFFFFFFFFFE));
    EXPECT_EQ(eeRegisters.HI, D(0, 0xFFFFFFFFFFFFFFFF));
}

// ---- Encodings and dispatch ------------------------------------------------

TEST(MmiDispatch, AssemblerCoversEveryHandler) {
    std::set<std::string> seen;
    // The set folds the formats of PMFHL into one name. Checking its size after the loop catches
    // the opposite gap, an assembled mnemonic that has no row in mmiHandlers.
    for (const ListingLine& op : assembledOps()) seen.insert(baseName(op.mnemonic));
    for (const NamedHandler& h : mmiHandlers) EXPECT_TRUE(seen.count(h.name)) << h.name << " missing from mmi_all.s";
    EXPECT_EQ(seen.size(), std::size(mmiHandlers));
}

TEST(MmiDispatch, EveryAssembledWordReachesTheHandlerOfItsName) {
    // Without this check an empty listing would let the loop run zero times and the test pass.
    ASSERT_FALSE(assembledOps().empty());
    for (const ListingLine& op : assembledOps()) {
        const EeHandler expected = handlerNamed(baseName(op.mnemonic));
        ASSERT_NE(expected, nullptr) << "no handler named " << op.mnemonic;
        const EeHandler reached = tableEntryFor(op.word);
        EXPECT_EQ(reached, expected) << op.mnemonic << " (" << std::hex << op.word << ") reaches "
                                     << nameOfHandler(reached);
    }
}

// Each (table, slot) the assembler's words land in, as table * 64 + slot.
std::set<int> assignedSlots() {
    std::set<int> slots;
    for (const ListingLine& op : assembledOps()) {
        const int funct = static_cast<int>(op.word & 0x3F);
        // The main-table slot is recorded for subgroup words too, so functs 8, 9, 40 and 41 count
        // as taken. Subgroup slots start at 64, 128, 192 and 256, and a sub index is at most 31,
        // so the ranges do not meet. Funct 8 with sub 0 adds both 8 and 64.
        slots.insert(funct);
        const EeHandler group = mmiTables.mmi[funct];
        const int sub = static_cast<int>(saFieldOf(op.word));
        if (group == MMI0) slots.insert(64 + sub);
        if (group == MMI1) slots.insert(128 + sub);
        if (group == MMI2) slots.insert(192 + sub);
        if (group == MMI3) slots.insert(256 + sub);
    }
    return slots;
}

// All words of unassigned slots: funct alone for the group, bits 6-10 under each subgroup's funct.
std::vector<u32> unassignedWords() {
    const std::set<int> assigned = assignedSlots();
    // The order must follow the bases used in assignedSlots, since index g stands for the slots
    // from 64 * (g + 1). Slot 128, for instance, has g = 1 and sub 0 and corresponds to the word
    // 0x70000028.
    const u32 subgroupFunct[] = {8, 40, 9, 41};  // MMI0, MMI1, MMI2, MMI3
    std::vector<u32> words;
    for (u32 funct = 0; funct < 64; ++funct)
        if (!assigned.count(static_cast<int>(funct))) words.push_back(28u << 26 | funct);
    for (int g = 0; g < 4; ++g)
        for (u32 sub = 0; sub < 32; ++sub)
            if (!assigned.count(64 * (g + 1) + static_cast<int>(sub)))
                words.push_back(28u << 26 | sub << 6 | subgroupFunct[g]);
    return words;
}

TEST(MmiDispatch, SubgroupEntriesSitAtTheirFunct) {
    // unassignedWords has these four positions written in as constants, so its words reach the
    // subgroups only while these checks hold.
    EXPECT_EQ(mmiTables.mmi[8], MMI0);
    EXPECT_EQ(mmiTables.mmi[40], MMI1);
    EXPECT_EQ(mmiTables.mmi[9], MMI2);
    EXPECT_EQ(mmiTables.mmi[41], MMI3);
}

TEST(MmiDispatch, EverySlotTheAssemblerDoesNotUseIsUnknown) {
    const std::vector<u32> words = unassignedWords();
    // 64 + 4 * 32 slots, less one per instruction and the 4 subgroup entries.
    EXPECT_EQ(words.size(), 64u + 4 * 32 - std::size(mmiHandlers) - 4);
    for (u32 word : words) EXPECT_EQ(tableEntryFor(word), mmiUnknownOp) << std::hex << word;
}

TEST(MmiDispatch, UnknownOpcodePrintsItsLineAndChangesNothing) {
    RecordingConsole console;
    Config.Ps2Out = 1;
    varLog = varLogToConsole;  // keep the copy out of the log file
    Operands gen(77);
    for (u128& r : eeRegisters.GPR) r = gen.value();
    eeRegisters.GPR[0] = W(0);
    eeRegisters.HI = gen.value();
    eeRegisters.LO = gen.value();
    eeRegisters.sa = 24;
    for (u32 word : unassignedWords()) {
        SCOPED_TRACE(testing::Message() << std::hex << word);
        console.output.clear();
        // Nonzero register fields give a mistaken handler something to read and a visible register
        // to write. With the fields at 0, a write to rd could go unnoticed.
        const u32 full = word | 1u << 21 | 2u << 16 | 3u << 11;
        eeRegisters.code = full;
        eeRegisters.pc = 0x00100004;
        // code and pc are set here instead of through execute, because the snapshot must include
        // both and still be taken before MMI() runs.
        const EeRegisterFile before = eeRegisters;
        MMI();
        // The output was cleared for this word, so exact equality also proves that the line is
        // printed once and that nothing accompanies it.
        EXPECT_EQ(console.output, "Unknown MMI opcode called\n");
        EXPECT_EQ(std::memcmp(&eeRegisters, &before, sizeof before), 0);
    }
    // These are globals shared with the other tests, so they go back to zero once the loop is
    // done.
    Config.Ps2Out = 0;
    varLog = 0;
}

TEST(MmiDispatch, UnknownOpcodeLineDoesNotNeedATraceBit) {
    RecordingConsole console;
    Config.Ps2Out = 1;
    varLog = 0;
    execute(28u << 26 | 2);  // funct 2 is unassigned
    EXPECT_EQ(console.output, "Unknown MMI opcode called\n");
    Config.Ps2Out = 0;
}

TEST(MmiDispatch, GroupTracesUnderBit7Only) {
    RecordingConsole console;
    Config.Ps2Out = 1;
    const u32 word = withRegisters(encodingOf("PADDW"), 1, 2, 3);

    // Sets every bit except bit 7, so a trace line that depended on any other area would appear in
    // the output.
    varLog = varLogToConsole | ~(1u << 7);  // every other area
    execute(word);
    EXPECT_EQ(console.output, "");

    varLog = varLogToConsole | 1u << 7;
    // Starting from values other than the expected ones proves that the traced call itself sets
    // channel 1 and CPU 'E'.
    logChannel = 0;
    logCpu = 'I';
    execute(word);
    EXPECT_EQ(console.output, std::string(disasmR5900Trace(word, 0x00100004)) + "\n");
    EXPECT_EQ(logChannel, 1);
    EXPECT_EQ(logCpu, 'E');
    Config.Ps2Out = 0;
    varLog = 0;
}

TEST(MmiDispatch, RegisterZeroIsNeverWritten) {
    Operands gen(99);
    for (const ListingLine& op : assembledOps()) {
        SCOPED_TRACE(op.mnemonic);
        for (int i = 0; i < 4; ++i) {
            // A nonzero marker is stronger than the usual 0 here, because a handler that stores a
            // zero result in register 0 is caught as well.
            eeRegisters.GPR[0] = untouched;
            eeRegisters.GPR[1] = gen.value();
            eeRegisters.GPR[2] = gen.value();
            eeRegisters.HI = gen.value();
            eeRegisters.LO = gen.value();
            // Gives 0 to 128, the amounts for which QFSRV still selects bits from its operands.
            eeRegisters.sa = gen.below(129);
            execute(withRegisters(op.word, 1, 2, 0));
            EXPECT_EQ(eeRegisters.GPR[0], untouched);
        }
    }
}

// ---- A guest program through the interpreter -------------------------------

u128 readQuad(u32 address) {
    // UD is handed over as a pointer to two doublewords, low one first, and a zero return counts
    // as success.
    u128 v;
    EXPECT_EQ(eeMemRead128(address, v.UD), 0);
    return v;
}
void writeQuad(u32 address, const u128& v) { eeMemWrite128(address, v.UD); }

class MmiGuest : public ::testing::Test {
protected:
    void SetUp() override {
        Config.Ps2Out = 1;
        varLog = varLogToConsole;
    }
    void TearDown() override {
        Config.Ps2Out = 0;
        varLog = 0;
    }
    // Declared before guest, so it is constructed first and destroyed last, and covers the whole
    // life of the guest.
    RecordingConsole console;
    EeGuest guest;
};

constexpr u32 guestInputs = 0x00200000, guestInputSize = 96;
// rd, HI and LO, 16 bytes each, in the order the final loop reads them.
constexpr u32 guestOutputs = 0x00300000, guestOutputSize = 48;
constexpr u32 guestRs = 8, guestRt = 9, guestRd = 10;

// mmi_run.s runs each MMI instruction once, on operands the test leaves in
// memory, and stores rd, HI and LO after it; the model says what they must be.
TEST_F(MmiGuest, EveryInstructionRunsThroughTheDispatchTables) {
    ASSERT_TRUE(guest.ready());
    ASSERT_TRUE(guest.loadElf("ee/mmi_run.elf"));
    const std::vector<ListingLine> lines = disassemble(guestProgram("ee/mmi_run.elf"));

    // Each case's instruction is the one after the MTSA that sets up its SA.
    std::vector<ModelCase> cases;
    std::set<std::string> names;
    Operands gen(2026);
    // The bound i + 1 < size allows the look at lines[i + 1] and also ends the loop at once for an
    // empty listing, where size - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].mnemonic != "MTSA") continue;
        const ListingLine& op = lines[i + 1];
        ASSERT_EQ(op.word >> 26, 28u) << op.mnemonic;
        const u32 rs = (op.word >> 21) & 31, rt = (op.word >> 16) & 31, rd = (op.word >> 11) & 31;
        ASSERT_TRUE((rs == 0 || rs == guestRs) && (rt == 0 || rt == guestRt) && (rd == 0 || rd == guestRd))
            << op.mnemonic << " uses other registers than the program's convention";
        const MachineState s = gen.state();
        // Records are numbered by order of appearance in the listing, so this relies on the
        // program using its n-th record for the n-th MTSA.
        const u32 n = static_cast<u32>(cases.size());
        const u32 in = guestInputs + guestInputSize * n;
        writeQuad(in, s.rs);
        writeQuad(in + 16, s.rt);
        writeQuad(in + 32, s.rd);
        writeQuad(in + 48, s.hi);
        writeQuad(in + 64, s.lo);
        eeMemWrite32(in + 80, s.sa);
        // The model sees the registers the word names; a field of 0 names register 0.
        MachineState seen = s;
        // The operands in memory stay as generated; just the model's copy is zeroed, because the
        // instruction reads register 0 and not the register the program loaded.
        if (!rs) seen.rs = W(0);
        if (!rt) seen.rt = W(0);
        cases.push_back({op.mnemonic, -1, seen, op.word});
        names.insert(baseName(op.mnemonic));
    }
    // names is a set, so this proves that every handler appears and that no other mnemonic does.
    EXPECT_EQ(names.size(), std::size(mmiHandlers)) << "every handler, once";

    // Must come after the loop above, since the program reads its operands from the memory written
    // there.
    ASSERT_TRUE(guest.runTo("done"));
    EXPECT_EQ(console.output, "");  // no unknown opcode, register 0 never written

    std::vector<MachineState> states;
    for (const ModelCase& c : cases) states.push_back(c.in);
    const std::vector<ModelResult> expected = runModel(cases, states);
    for (std::size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(describe(cases[n], states[n]));
        const u32 out = guestOutputs + guestOutputSize * static_cast<u32>(n);
        // An instruction whose rd field is 0, such as a move to HI or LO, leaves register 10
        // alone, and the program stores it all the same. The expected value is then the rd that
        // was loaded and not the model's.
        const bool writesRd = ((cases[n].word >> 11) & 31) == guestRd;
        EXPECT_EQ(readQuad(out), writesRd ? expected[n].rd : states[n].rd) << "rd";
        EXPECT_EQ(readQuad(out + 16), expected[n].hi) << "HI";
        EXPECT_EQ(readQuad(out + 32), expected[n].lo) << "LO";
    }
}

}  // namespace
