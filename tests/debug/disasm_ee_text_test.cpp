/*
 * Feeds EE instruction words to the disassembler and compares the resulting lines character by
 * character, spacing included. Most tests hand a table to expectTexts, which assembles the sources
 * in one go and gives each row the address of its position, so moving a row changes what a target
 * relative to that row means. Rows written as .word pin down an exact encoding, among them the
 * unused table slots. The last test instead compares the mnemonics of a large set of words with
 * those of objdump. The symbol table and eeRegisters.code are global state that tests have to
 * clear or set themselves.
 */
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debug/disasm.h"
#include "debug/symbols.h"
#include "disasm_oracle.h"
#include "ee/registers.h"

namespace {

// Symbols live in a global table and are appended to every matching target. Left in place,
// "farAway" would turn up behind 0x00100100 in the tables of other tests, which expect the bare
// address.
class EeText : public ::testing::Test {
protected:
    void TearDown() override { disasmClearSymbols(); }
};

// The address is left out of the expected text because it follows from the row's position and is
// put in front by expectTexts.
struct TextCase {
    const char* source;  // one instruction for the assembler
    const char* text;    // the line after "%08X:\t"
};

// Eight hex digits, a colon and a tab are ten characters, which fit the buffer with the
// terminator. The objdump comparison cuts off the same ten.
std::string prefix(u32 address) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X:\t", address);
    return text;
}

// All sources go to the assembler together, so labels such as far and _start are shared by the
// rows. Each source has to produce exactly one word: an instruction expanded into two would pair
// every later row with the wrong text.
void expectTexts(const std::vector<TextCase>& cases) {
    std::vector<std::string> lines;
    for (const TextCase& c : cases) lines.push_back(c.source);
    const std::vector<u32> words = oracleAssemble(oracleEe, lines);
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Instructions are four bytes long, so the sixth row sits 0x14 above the base. That is why
        // a branch to "." in that row is expected to show 0x00100014.
        const u32 address = oracleBase + 4 * static_cast<u32>(i);
        // A mismatch does not stop the loop, and the source is printed with it, so one run lists
        // all the wrong rows.
        EXPECT_EQ(disasmR5900Text(words[i], address), prefix(address) + cases[i].text) << cases[i].source;
    }
}

}  // namespace

TEST_F(EeText, PartExamples) {
    // Immediates appear as their raw 16 bits, not as signed numbers: the -32 in this stack
    // adjustment reads 0xFFE0.
    EXPECT_STREQ(disasmR5900Text(0x27BDFFE0, 0x001000A4), "001000A4:\taddiu\tsp, sp, 0xFFE0");
    EXPECT_STREQ(disasmR5900Text(0x00000000, 0x00100000), "00100000:\tnop");
    // Only the all-zero word is shown as nop. This one has a shift amount of 1 in bits 6 to 10,
    // and the next has just a bit of the unused rs field set; both remain sll.
    EXPECT_STREQ(disasmR5900Text(0x00000040, 0x00100000), "00100000:\tsll\tzero, zero, 0x01");
    EXPECT_STREQ(disasmR5900Text(0x00200000, 0x00100000), "00100000:\tsll\tzero, zero, 0x00");
    // The offset counts words from the following instruction: 0xFFFF is -1, so 0x00100010 + 4 - 4
    // is the branch's own address.
    EXPECT_STREQ(disasmR5900Text(0x1000FFFF, 0x00100010), "00100010:\tbeq\tzero, zero, 0x00100010");
    // Jumps take their top bits from their own address; branch targets wrap.
    EXPECT_STREQ(disasmR5900Text(0x08040000, 0x1FFFFFFC), "1FFFFFFC:\tj\t0x10100000");
    // 0xFFFFFFF0 + 4 + 0x7FFF * 4 exceeds 32 bits, and the carry is dropped, leaving 0x0001FFF0.
    // In the jump above, the word at 0x1FFFFFFC keeps the top digit 1; taking it from the next
    // address, 0x20000000, would have given 0x20100000.
    EXPECT_STREQ(disasmR5900Text(0x10007FFF, 0xFFFFFFF0), "FFFFFFF0:\tbeq\tzero, zero, 0x0001FFF0");
}

TEST_F(EeText, BaseInstructionForms) {
    expectTexts({
        {"j far", "j\t0x00100100"},
        {"jal _start", "jal\t0x00100000"},
        {"beq $3,$4,far", "beq\tv1, a0, 0x00100100"},
        {"bnel $3,$4,_start", "bnel\tv1, a0, 0x00100000"},
        {"blez $3,far", "blez\tv1, 0x00100100"},
        {"bltzall $3,far", "bltzall\tv1, 0x00100100"},
        {"addi $2,$3,-4", "addi\tv0, v1, 0xFFFC"},
        {"daddiu $2,$3,1", "daddiu\tv0, v1, 0x0001"},
        {"xori $2,$3,0xabcd", "xori\tv0, v1, 0xABCD"},
        {"lui $2,0x8000", "lui\tv0, 0x8000"},
        {"lw $4,-4($29)", "lw\ta0, 0xFFFC(sp)"},
        {"ldr $4,7($29)", "ldr\ta0, 0x0007(sp)"},
        {"lq $2,16($3)", "lq\tv0, 0x0010(v1)"},
        {"swc1 $f3,8($4)", "swc1\tf03, 0x0008(a0)"},
        {"sqc2 $vf2,0($4)", "sqc2\tvf02, 0x0000(a0)"},
        {"srl $2,$3,5", "srl\tv0, v1, 0x05"},
        {"dsll32 $2,$3,1", "dsll32\tv0, v1, 0x01"},
        {"sllv $2,$3,$4", "sllv\tv0, v1, a0"},
        {"dsrav $2,$3,$4", "dsrav\tv0, v1, a0"},
        {"add $2,$3,$4", "add\tv0, v1, a0"},
        {"movz $2,$3,$4", "movz\tv0, v1, a0"},
        {"mult $2,$3,$4", "mult\tv0, v1, a0"},
        {".word 0x0064001b", "divu\tv1, a0"},
        {"tltu $3,$4", "tltu\tv1, a0"},
        {"mfhi $2", "mfhi\tv0"},
        {"mtlo $3", "mtlo\tv1"},
        {"mfsa $2", "mfsa\tv0"},
        {"mtsa $3", "mtsa\tv1"},
        {"jr $31", "jr\tra"},
        {"jalr $4", "jalr\ta0"},
        {"jalr $2,$4", "jalr\tv0, a0"},
        {"teqi $3,-2", "teqi\tv1, 0xFFFE"},
        {"mtsab $3,5", "mtsab\tv1, 0x0005"},
        {"tgeiu $3,5", "tgeiu\tv1,0x0005"},
        {"tltiu $3,5", "tltiu\tv1,0x0005"},
        {"syscall", "syscall ---"},
        {"break", "break   ---"},
        {"sync", "SYNC"},
        {"cache 0x1f,4($2)", "cache   ---"},
        {"pref 0,4($2)", "pref ---"},
        {".word 0x4c000000", "?????"},  // root 19
        {".word 0x00000001", "?????"},  // SPECIAL 1
        {".word 0x04040000", "?????"},  // REGIMM 4
    });
}

TEST_F(EeText, MmiForms) {
    // Operand order belongs to each instruction and not to the group. The assembler writes the
    // variable shifts as rd, rt, rs, yet psllvw is shown with rs before rt and psravw with rt
    // before rs; pmadduw also puts rt first. The madd family has no comma between its two sources,
    // and pmfhl and pmthl show a question mark in place of their format suffix.
    expectTexts({
        {"paddw $2,$3,$4", "paddw\tv0, v1, a0"},
        {"pextuw $2,$3,$4", "pextuw\tv0, v1, a0"},
        {"qfsrv $2,$3,$4", "qfsrv\tv0, v1, a0"},
        {"pcpyud $2,$3,$4", "pcpyud\tv0, v1, a0"},
        {"psllvw $2,$4,$3", "psllvw\tv0, v1, a0"},  // shown rd, rs, rt
        {"psravw $2,$4,$3", "psravw\tv0, a0, v1"},  // shown rd, rt, rs
        {"pmadduw $2,$3,$4", "pmadduw\tv0, a0, v1"},
        {"mult1 $2,$3,$4", "mult1\tv0, v1, a0"},
        {"madd $2,$3,$4", "madd\tv0, v1 a0"},
        {"maddu $2,$3,$4", "maddu\tv0, v1 a0"},
        {"maddu1 $2,$3,$4", "maddu1\tv0, v1 a0"},
        {"div1 $0,$3,$4", "div1\tv1, a0"},
        {"pdivbw $3,$4", "pdivbw\tv1, a0"},
        {"pabsw $2,$4", "pabsw\tv0, a0"},
        {"pexcw $2,$4", "pexcw\tv0, a0"},
        {"plzcw $2,$3", "plzcw\tv0, v1"},
        {"mfhi1 $2", "mfhi1\tv0"},
        {"pmflo $2", "pmflo\tv0"},
        {"mtlo1 $3", "mtlo1\tv1"},
        {"pmthi $3", "pmthi\tv1"},
        {"pmfhl.lw $2", "pmfhl.? \tv0"},
        {"pmthl.lw $3", "pmthl.? \tv1"},
        {"psllh $2,$3,5", "psllh   \tv0, v1, 0x05"},
        {"psraw $2,$3,31", "psraw   \tv0, v1, 0x1F"},
        {".word 0x70000002", "MMI ??"},  // MMI 2
        {".word 0x700002c8", "MMI ??"},  // MMI0 11
        {".word 0x70000028", "MMI ??"},  // MMI1 0
        {".word 0x70000049", "MMI ??"},  // MMI2 1
        {".word 0x70000069", "MMI ??"},  // MMI3 1
    });
}

TEST_F(EeText, CoprocessorForms) {
    // Registers are named according to their file: COP0 registers by name, FPU control registers
    // as fcr with two digits, and VU0 control registers as vi03 but MACflag for 17 and VPU-STAT
    // for 29. Each coprocessor has its own text for unused slots, so a wrong text also shows which
    // table was reached.
    expectTexts({
        {"mfc0 $2,$14", "mfc0\tv0, EPC"},
        {"mtc0 $2,$8", "mtc0\tv0, BadVaddr"},
        {"mfc0 $2,$25", "mfc0\tv0, Perf"},
        {"bc0tl far", "bc0tl\t0x00100100"},
        {"tlbp", "tlbp"},
        {"tlbwr", "tlbwr"},
        {"eret", "eret"},
        {"ei", "ei"},
        {"di", "di"},
        {"mfc1 $2,$f3", "mfc1\tv0, f03"},
        {"mtc1 $2,$f22", "mtc1\tv0, f22"},
        {"cfc1 $2,$0", "cfc1\tv0, fcr00"},
        {"ctc1 $2,$31", "ctc1\tv0, fcr31"},
        {"bc1f far", "bc1f\t0x00100100"},
        {"bc1tl _start", "bc1tl\t0x00100000"},
        {"add.s $f0,$f1,$f2", "add.s\tf00, f01, f02"},
        {"madd.s $f0,$f1,$f2", "madd.s\tf00, f01, f02"},
        {"max.s $f7,$f8,$f9", "max.s\tf07, f08, f09"},
        {".word 0x46060104", "sqrt.s\tf04, f06"},  // source in ft
        {"abs.s $f4,$f6", "abs.s\tf04, f06"},
        {".word 0x46003124", "cvt.w.s\tf04, f06"},
        {"cvt.s.w $f1,$f2", "cvt.s.w\tf01, f02"},
        {"adda.s $f1,$f2", "adda.s\tf01, f02"},
        {"c.le.s $f1,$f2", "c.le.s\tf01, f02"},
        {"qmfc2 $2,$vf3", "qmfc2\tv0, vf03"},
        {"qmtc2 $2,$vf31", "qmtc2\tv0, vf31"},
        {"cfc2 $2,$vi3", "cfc2\tv0, vi03"},
        {"ctc2 $2,$vi17", "ctc2\tv0, MACflag"},
        {"cfc2 $2,$vi29", "cfc2\tv0, VPU-STAT"},
        {"bc2t far", "bc2t\t0x00100100"},
        {".word 0x40200000", "COP0 ??"},  // COP0 rs 1
        {".word 0x42000000", "COP0 ??"},  // C0 0
        {".word 0x42200018", "COP0 ??"},  // rs 17 funct 24: not eret
        {".word 0x44200000", "COP1 ??"},  // COP1 rs 1
        {".word 0x46000008", "COP1 ??"},  // S 8
        {".word 0x46800000", "COP1 ??"},  // W 0
        {".word 0x48000000", "COP2 ??"},  // COP2 rs 0
    });
    // The BC tables look at bits 16-17 alone.
    EXPECT_STREQ(disasmR5900Text(0x451C0000, 0x00100000), "00100000:\tbc1f\t0x00100004");
    // The field in bits 16 to 20 is 0x1F here, whose low two bits are 3 and select bc1tl; the
    // offset of 1 gives 0x00100000 + 4 + 4. In the next line the field is 0x0D, whose low two bits
    // are 1, giving bc0t.
    EXPECT_STREQ(disasmR5900Text(0x451F0001, 0x00100000), "00100000:\tbc1tl\t0x00100008");
    EXPECT_STREQ(disasmR5900Text(0x410D0000, 0x00100000), "00100000:\tbc0t\t0x00100004");
}

TEST_F(EeText, TargetsNameTheirSymbols) {
    // The names have to be registered before the lines are made, since they are looked up at that
    // moment. The last row branches to 0x00100014, which has no symbol, and so shows that nothing
    // is added after an unnamed target.
    disasmAddSymbol(0x00100100, "farAway");
    disasmAddSymbol(0x00100000, "start");
    expectTexts({
        {"j far", "j\t0x00100100 farAway"},
        {"jal _start", "jal\t0x00100000 start"},
        {"beq $3,$4,far", "beq\tv1, a0, 0x00100100 farAway"},
        {"bgez $3,_start", "bgez\tv1, 0x00100000 start"},
        {"bc0f far", "bc0f\t0x00100100 farAway"},
        {"beq $3,$4,.", "beq\tv1, a0, 0x00100014"},
    });
}

TEST_F(EeText, Vu0MacroForms) {
    expectTexts({
        {"vaddx.xyzw $vf1,$vf2,$vf3x", "vaddx.xyzw  vf01, vf02, vf03x"},
        {"vminiw.xw $vf1,$vf2,$vf3w", "vminiw.xw  vf01, vf02, vf03w"},
        {"vmsubz.y $vf1,$vf2,$vf3z", "vmsubz.y  vf01, vf02, vf03z"},
        {"vmuly.xyzw $vf1,$vf2,$vf3y", "vmuly.xyzw  vf01,vf02,vf03y"},
        {"vmulq.xyz $vf1,$vf2,$Q", "vmulq.xyz  vf01,vf02,Q"},
        {"vmsubq.x $vf1,$vf2,$Q", "vmsubq.x  vf01,vf02,Q"},
        {"vminii.w $vf1,$vf2,$I", "vminii.w  vf01,vf02,I"},
        {"vaddi.xyzw $vf1,$vf2,$I", "vaddi.xyzw  vf01,vf02,I"},
        {"vadd.xyzw $vf1,$vf2,$vf3", "vadd.xyzw  vf01, vf02, vf03"},
        {"vmini.xz $vf1,$vf2,$vf3", "vmini.xz  vf01, vf02, vf03"},
        {"vopmsub.xyz $vf1,$vf2,$vf3", "vopmsub.xyz  vf01, vf02, vf03"},
        {"viadd $vi1,$vi2,$vi3", "viadd"},
        {"viaddi $vi1,$vi2,3", "viaddi"},
        {"vcallms 0x100", "vcallms"},
        {"vcallmsr $vi27", "vcallmsr"},
        {"vaddaz.xyzw $ACC,$vf2,$vf3z", "vaddaz.xyzw ACC,vf02,vf03z"},
        {"vmulaw.xyzw $ACC,$vf2,$vf3w", "vmulaw.xyzw ACC,vf02,vf03w"},
        {"vitof4.xyzw $vf1,$vf2", "vitof4.xyzw  vf01, vf02"},
        {"vftoi15.y $vf1,$vf2", "vftoi15.y  vf01, vf02"},
        {"vabs.xyzw $vf1,$vf2", "vabs.xyzw  vf01, vf02"},
        {"vmulaq.xyzw $ACC,$vf2,$Q", "vmulaq.xyzw ACC vf02, Q"},
        {"vmaddaq.x $ACC,$vf2,$Q", "vmaddaq.x ACC vf02, Q"},
        {"vmulai.xyzw $ACC,$vf2,$I", "vmulai.xyzw ACC vf02, I"},
        {"vmaddai.xyzw $ACC,$vf2,$I", "vmaddai.xyzw ACC vf02, I"},
        {"vmula.xyzw $ACC,$vf2,$vf3", "vmula.xyzw ACC vf02, vf03"},
        {".word 0x4be312fd", "vmsuba.xyzw ACC vf02, vf03"},  // fs 2, ft 3
        {"vopmula.xyz $ACC,$vf2,$vf3", "vopmula.xyz vf02xyz, vf03xyz"},
        {"vmove.xyzw $vf1,$vf2", "vmove.xyzw, vf01, vf02"},
        {"vmr32.xyzw $vf1,$vf2", "vmr32.xyzw, vf01, vf02"},
        {".word 0x4bc209ff", "vclip"},
        {"vnop", "vnop"},
        {"vsqrt $Q,$vf5z", "vsqrt"},
        {"vwaitq", "vwaitq"},
        {"vrxor $R,$vf1x", "vrxor"},
        {"viswr.x $vi1,($vi2)", "viswr"},
        {".word 0x4a031068", "vadd.  vf01, vf02, vf03"},  // dest 0: empty mask text
        {".word 0x4a0002bf", "COP2 ??"},                   // extended 43
        {".word 0x4a00047c", "COP2 ??"},                   // extended 68 (fd 17)
        {".word 0x4a0007ff", "COP2 ??"},                   // extended 127
        {".word 0x4a000033", "COP2 ??"},                   // macro 51
    });
    // The outer products always show xyz, whatever the mask holds.
    EXPECT_STREQ(disasmR5900Text(0x4A031068 | 0x2E | 0x1E00000, 0), "00000000:\tvopmsub.xyz  vf01, vf02, vf03");
}

TEST_F(EeText, DestText) {
    // disasmR5900TextDest takes no argument and reads the global instruction word, so the test
    // saves that word and puts it back after the loop.
    const u32 code = eeRegisters.code;
    const struct {
        u32 mask;
        const char* text;
    } cases[] = {{0x0, ""}, {0x8, "x"}, {0x4, "y"}, {0x2, "z"}, {0x1, "w"}, {0x9, "xw"}, {0x6, "yz"}, {0xF, "xyzw"}};
    for (const auto& c : cases) {
        // The mask sits in bits 21 to 24 with x as the highest: 0x9 sets bits 24 and 21 and gives
        // "xw". The shift binds tighter than the |, so no parentheses are needed.
        eeRegisters.code = 0x4A000000 | c.mask << 21;
        EXPECT_STREQ(disasmR5900TextDest(), c.text) << c.mask;
    }
    eeRegisters.code = code;
}

TEST_F(EeText, ExtendedTableIndex) {
    // The slot is fd * 4 plus the low two bits of funct: fd 0x0B with funct 0x3F gives 11 * 4 + 3
    // = 47, and fd 0x0C with funct 0x3D gives 12 * 4 + 1 = 49. The last row has ft 1 and fs 2, so
    // it is the one that proves ft is shown first; in the vmove row both are 2.
    const struct {
        u32 word;
        const char* text;
    } cases[] = {
        {0x4A0002FF, "vnop"},                   // funct 0x3F, fd 0x0B: slot 47
        {0x4A0001FF, "vclip"},                  // funct 0x3F, fd 0x07: slot 31
        {0x4BE2133C, "vmove.xyzw, vf02, vf02"}, // funct 0x3C, fd 0x0C: slot 48, ft before fs
        {0x4BE1133D, "vmr32.xyzw, vf01, vf02"}, // funct 0x3D, fd 0x0C: slot 49
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(disasmR5900Text(c.word, 0)), std::string("00000000:\t") + c.text);
}

TEST_F(EeText, InstructionWordIsGivenBack) {
    // Set once, before the loop, so the value has to survive every call in turn. The table
    // functions read their operands from this global, which also belongs to the emulated CPU, and
    // disassembling a line must not change the instruction it holds.
    eeRegisters.code = 0x12345678;
    for (u32 word : oracleEeSlotWords()) {
        disasmR5900Text(word, 0x00100000);
        // Fatal, because the value is not set again: after one loss every following word would
        // fail as well and hide the one that caused it.
        ASSERT_EQ(eeRegisters.code, 0x12345678u) << std::hex << word;
    }
}

TEST_F(EeText, RootTableServesDumpCode) {
    // The Dump code file walks the root table itself, with its own text.
    char text[disasmTextSize];
    // A direct call into the table skips disasmR5900Text, so the caller has to provide the address
    // and the instruction word first. The top six bits of 0x0C040040 are 3, the jal entry, and its
    // target field 0x40040 times 4 is 0x00100100. The text comes without the address prefix.
    disasmEePc = 0x00100000;
    eeRegisters.code = 0x0C040040;  // jal 0x00100100
    disasmR5900TextRoot[eeRegisters.code >> 26](text);
    EXPECT_STREQ(text, "jal\t0x00100100");
}

TEST_F(EeText, MnemonicsAgreeWithObjdump) {
    const std::vector<u32> words = oracleEeSlotWords();
    const std::vector<std::string> theirs = oracleMnemonics(oracleEe, words);
    // Reduces a line to a comparable name: everything up to the first tab or space, in lower case
    // because some of our texts, such as SYNC, are capitals. Suffixes are cut only for names
    // starting with v or pm, so "vaddx.xyzw" becomes "vaddx" while "add.s" stays whole.
    auto head = [](const std::string& m) {
        std::string lower;
        for (char c : m.substr(0, m.find_first_of("\t "))) lower += static_cast<char>(std::tolower(c));
        // objdump and we both follow a VU0 mnemonic or a parallel move with a suffix: compare the names.
        if (!lower.empty() && (lower[0] == 'v' || lower.rfind("pm", 0) == 0)) lower = lower.substr(0, lower.find('.'));
        return lower;
    };
    int compared = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string line = disasmR5900Text(words[i], oracleBase + 4 * static_cast<u32>(i));
        const std::string ours = line.substr(10);
        if (theirs[i].empty() || ours.find("??") != std::string::npos) continue;
        std::string expected = head(theirs[i]);
        // Allows for the all-zero word being named sll on the other side, while we show it as nop;
        // any other sll has to match by name.
        if (expected == "sll" && words[i] == 0) expected = "nop";
        EXPECT_EQ(head(ours), expected) << std::hex << words[i] << " objdump: " << theirs[i];
        ++compared;
    }
    // Since words can be skipped, a broken oracle or table could leave nothing to compare and
    // still pass. More than 200 real comparisons are required.
    EXPECT_GT(compared, 200);  // the comparison did run
}
