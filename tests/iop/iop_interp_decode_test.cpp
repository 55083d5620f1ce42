// The IOP dispatch tables against the MIPS assembler: one instance of every
// R3000 mnemonic must reach the handler of that name, and every slot no
// mnemonic reaches must hold iopUNK.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "iop/gte.h"
#include "iop/iop_interp.h"
#include "services/log.h"
#include "support/mips_asm.h"

namespace {

// Assembles a list of instructions and looks each resulting word up in iopOpTable, without
// executing any of them. The words and the list are matched by index, so the assembler must give
// exactly one word per entry, and both tests that use them check the count first. The same words
// then tell which table slots are in use, so an opcode newly given a handler also needs an entry
// in the list, or the unused-slot check fails. GTE commands are built by hand from their function
// number instead.
struct DecodeCase {
    const char* source;
    IopHandler handler;
    const char* name;
};

// Also turns the handler into text, so a failure can print its name rather than a pointer.
#define CASE(source, handler) {source, handler, #handler}

// Several mnemonics may share a handler: add and addu both reach iopADD, and cfc0 reaches iopMFC0.
// The divides name $0 as destination because the assembler then emits the bare instruction; other
// forms can expand into several words and shift every later entry.
const DecodeCase decodeCases[] = {
    CASE("j .", iopJ), CASE("jal .", iopJAL), CASE("beq $4, $5, .", iopBEQ), CASE("bne $4, $5, .", iopBNE),
    CASE("blez $4, .", iopBLEZ), CASE("bgtz $4, .", iopBGTZ), CASE("addi $4, $5, 1", iopADDI),
    CASE("addiu $4, $5, 1", iopADDIU), CASE("slti $4, $5, 1", iopSLTI), CASE("sltiu $4, $5, 1", iopSLTIU),
    CASE("andi $4, $5, 1", iopANDI), CASE("ori $4, $5, 1", iopORI), CASE("xori $4, $5, 1", iopXORI),
    CASE("lui $4, 1", iopLUI), CASE("lb $4, 1($5)", iopLB), CASE("lh $4, 2($5)", iopLH),
    CASE("lwl $4, 1($5)", iopLWL), CASE("lw $4, 4($5)", iopLW), CASE("lbu $4, 1($5)", iopLBU),
    CASE("lhu $4, 2($5)", iopLHU), CASE("lwr $4, 1($5)", iopLWR), CASE("sb $4, 1($5)", iopSB),
    CASE("sh $4, 2($5)", iopSH), CASE("swl $4, 1($5)", iopSWL), CASE("sw $4, 4($5)", iopSW),
    CASE("swr $4, 1($5)", iopSWR), CASE("lwc2 $4, 4($5)", iopLWC2), CASE("swc2 $4, 4($5)", iopSWC2),
    // SPECIAL.
    CASE("sll $4, $5, 3", iopSLL), CASE("srl $4, $5, 3", iopSRL), CASE("sra $4, $5, 3", iopSRA),
    CASE("sllv $4, $5, $6", iopSLLV), CASE("srlv $4, $5, $6", iopSRLV), CASE("srav $4, $5, $6", iopSRAV),
    CASE("jr $4", iopJR), CASE("jalr $4", iopJALR), CASE("jalr $5, $4", iopJALR),
    CASE("syscall", iopSYSCALL), CASE("break", emptyFunction), CASE("mfhi $4", iopMFHI),
    CASE("mthi $4", iopMTHI), CASE("mflo $4", iopMFLO), CASE("mtlo $4", iopMTLO),
    CASE("mult $4, $5", iopMULT), CASE("multu $4, $5", iopMULTU), CASE("div $0, $4, $5", iopDIV),
    CASE("divu $0, $4, $5", iopDIVU), CASE("add $4, $5, $6", iopADD), CASE("addu $4, $5, $6", iopADD),
    CASE("sub $4, $5, $6", iopSUB), CASE("subu $4, $5, $6", iopSUB), CASE("and $4, $5, $6", iopAND),
    CASE("or $4, $5, $6", iopOR), CASE("xor $4, $5, $6", iopXOR), CASE("nor $4, $5, $6", iopNOR),
    CASE("slt $4, $5, $6", iopSLT), CASE("sltu $4, $5, $6", iopSLTU),
    // REGIMM.
    CASE("bltz $4, .", iopBLTZ), CASE("bgez $4, .", iopBGEZ), CASE("bltzal $4, .", iopBLTZAL),
    CASE("bgezal $4, .", iopBGEZAL),
    // COP0.
    CASE("mfc0 $4, $12", iopMFC0), CASE("cfc0 $4, $12", iopMFC0), CASE("mtc0 $4, $12", iopMTC0),
    CASE("ctc0 $4, $12", iopMTC0), CASE("rfe", iopRFE),
    // COP2 moves.
    CASE("mfc2 $4, $5", iopMFC2), CASE("cfc2 $4, $5", iopCFC2), CASE("mtc2 $4, $5", iopMTC2),
    CASE("ctc2 $4, $5", iopCTC2),
};

#undef CASE

// Zero words at the end are dropped as padding, but only down to the number of cases. An extra
// word in the middle is kept, so the size check in the tests catches it.
std::vector<u32> assembleCases() {
    std::string source;
    for (const DecodeCase& c : decodeCases) source += std::string("    ") + c.source + "\n";
    std::vector<u32> words = assembleMips(source);
    while (words.size() > std::size(decodeCases) && words.back() == 0) words.pop_back();
    return words;
}

// Follows the tables from the primary opcode to the final handler. For example, addu $4, $5, $6 is
// 0x00A62021: its top six bits are 0, which selects SPECIAL, and its low six bits pick
// special[0x21].
IopHandler resolve(u32 word) {
    const IopOpTable& t = iopOpTable;
    const IopHandler primary = t.primary[word >> 26];
    if (primary == iopSPECIAL) return t.special[word & 0x3F];
    if (primary == iopREGIMM) return t.regimm[(word >> 16) & 0x1F];
    // Only the five-bit field at bit 21 counts here, not the function field. The rfe word
    // 0x42000010 lands in slot 16.
    if (primary == iopCOP0) return t.cop0[(word >> 21) & 0x1F];
    if (primary == iopCOP2) {
        // The function field is looked at first. The register moves have it at 0, which leads to a
        // second lookup by the field at bit 21.
        const IopHandler cop2 = t.cop2[word & 0x3F];
        return cop2 == iopCOP2MOVE ? t.cop2move[(word >> 21) & 0x1F] : cop2;
    }
    return primary;
}

}  // namespace

TEST(IopInterpDecode, EveryMnemonicReachesItsHandler) {
    const std::vector<u32> words = assembleCases();
    // Must stop the test on a mismatch, since the loop below uses one index for both arrays.
    ASSERT_EQ(words.size(), std::size(decodeCases)) << "one word per case expected";
    for (std::size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(decodeCases[i].source);
        EXPECT_EQ(resolve(words[i]), decodeCases[i].handler)
            << std::hex << "word 0x" << words[i] << " should reach " << decodeCases[i].name;
    }
}

TEST(IopInterpDecode, EverySlotNoMnemonicReachesIsUnknown) {
    const std::vector<u32> words = assembleCases();
    ASSERT_EQ(words.size(), std::size(decodeCases));
    const IopOpTable& t = iopOpTable;
    // Slots seen in the assembled words, one set per table. A sub-table's set is filled only by
    // words whose primary slot leads to that table.
    std::set<u32> primary, special, regimm, cop0, cop2move;
    for (u32 word : words) {
        primary.insert(word >> 26);
        const IopHandler p = t.primary[word >> 26];
        if (p == iopSPECIAL) special.insert(word & 0x3F);
        if (p == iopREGIMM) regimm.insert((word >> 16) & 0x1F);
        if (p == iopCOP0) cop0.insert((word >> 21) & 0x1F);
        // The list holds no GTE commands, so each COP2 word here is a move and its field at bit 21
        // is a valid cop2move index.
        if (p == iopCOP2) cop2move.insert((word >> 21) & 0x1F);
    }
    // The primary and SPECIAL tables are indexed by six-bit fields, hence 64 slots; the three
    // tables in the next loop use five-bit fields and have 32.
    for (u32 i = 0; i < 64; ++i) {
        if (!primary.count(i) && i != 0 && i != 1) {
            EXPECT_EQ(t.primary[i], iopUNK) << "primary slot " << i;
        }
        if (!special.count(i)) {
            EXPECT_EQ(t.special[i], iopUNK) << "SPECIAL slot " << i;
        }
    }
    for (u32 i = 0; i < 32; ++i) {
        if (!regimm.count(i)) {
            EXPECT_EQ(t.regimm[i], iopUNK) << "REGIMM slot " << i;
        }
        if (!cop0.count(i)) {
            EXPECT_EQ(t.cop0[i], iopUNK) << "COP0 slot " << i;
        }
        if (!cop2move.count(i)) {
            EXPECT_EQ(t.cop2move[i], iopUNK) << "COP2 move slot " << i;
        }
    }
}

// The GTE commands, which the assembler does not know, by their function field;
// bit 25 is not looked at.
TEST(IopInterpDecode, GteCommandsByFunctionField) {
    struct Command {
        u32 function;
        IopHandler handler;
    };
    const Command commands[] = {
        {1, iopRTPS}, {6, iopNCLIP}, {12, iopOP},    {16, iopDPCS},  {17, iopINTP},  {18, iopMVMVA},
        {19, iopNCDS}, {20, iopCDP}, {22, iopNCDT},  {27, iopNCCS},  {28, iopCC},    {30, iopNCS},
        {32, iopNCT}, {40, iopSQR},  {41, iopDCPL},  {42, iopDPCT},  {45, iopAVSZ3}, {46, iopAVSZ4},
        {48, iopRTPT}, {61, iopGPF}, {62, iopGPL},   {63, iopNCCT},
    };
    // Slot 0 starts out as used because it holds the dispatcher for the register moves, not
    // iopUNK.
    std::set<u32> used{0};
    for (const Command& c : commands) {
        // The two base words differ only in bit 25 and have the same primary opcode, 0x12. With
        // function 1 they are 0x4A000001 and 0x48000001, and both must reach iopRTPS.
        EXPECT_EQ(resolve(0x4A000000 | c.function), c.handler) << c.function;
        EXPECT_EQ(resolve(0x48000000 | c.function), c.handler) << c.function;
        used.insert(c.function);
    }
    for (u32 i = 0; i < 64; ++i)
        if (!used.count(i)) {
            EXPECT_EQ(iopOpTable.cop2[i], iopUNK) << "COP2 slot " << i;
        }
}
