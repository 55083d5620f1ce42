// The VU micro trace of lower words: loads and stores, integer arithmetic,
// flags, branches, divide and the elementary functions.
#include "debug/disasm_vu_pieces.h"

namespace disasmVU {
namespace {

// Divide unit
DISASM_VU(DIV, begin, vsqrt<Unit>(fs(w), fsf(w)), vsqrt<Unit>(ft(w), ftf(w)))
DISASM_VU(RSQRT, begin, vsqrt<Unit>(fs(w), fsf(w)), vsqrt<Unit>(ft(w), ftf(w)))
DISASM_VU(SQRT, begin, vsqrt<Unit>(ft(w), ftf(w)))
DISASM_VU(WAITQ, begin)

// Integer arithmetic
DISASM_VU(IADD, begin, vi<Unit>(id(w)), vi<Unit>(is(w)), vi<Unit>(it(w)))
DISASM_VU(ISUB, begin, vi<Unit>(id(w)), vi<Unit>(is(w)), vi<Unit>(it(w)))
DISASM_VU(IAND, begin, vi<Unit>(id(w)), vi<Unit>(is(w)), vi<Unit>(it(w)))
DISASM_VU(IOR, begin, vi<Unit>(id(w)), vi<Unit>(is(w)), vi<Unit>(it(w)))
DISASM_VU(IADDI, begin, vi<Unit>(it(w)), vi<Unit>(is(w)), decimal<Unit, 5>(imm5(w)))
// Only the low 11 bits of the 15-bit immediate are shown.
DISASM_VU(IADDIU, begin, vi<Unit>(it(w)), vi<Unit>(is(w)), decimal<Unit, 11>(imm11(w)))
DISASM_VU(ISUBIU, begin, vi<Unit>(it(w)), vi<Unit>(is(w)), decimal<Unit, 11>(imm11(w)))

// Moves between registers. MOVE from VF00 to VF00 is the lower NOP.
template <int Unit>
const char* MOVE(u32 w, u32 pc) {
    // VF00 is a constant register, so moving it onto itself changes nothing. Only the two register
    // numbers are tested; the remaining bits of the word don't matter. The usual lower NOP,
    // 0x8000033c, arrives here with both fields zero. The choice between two texts is why this
    // handler is written out and not made by DISASM_VU.
    if (fs(w) == 0 && ft(w) == 0) {
        beginDest<Unit>(w, pc, "VU_NOP");
        return disasmTraceBuffer;
    }
    begin<Unit>(w, pc, "VU_MOVE");
    vf<Unit>(fs(w));
    vf<Unit>(ft(w));
    return disasmTraceBuffer;
}
// The second macro argument is the function that opens the line, and the operand pieces follow it.
// Here ft, the destination, comes before fs, the source.
DISASM_VU(MR32, beginDest, vf<Unit>(ft(w)), vf<Unit>(fs(w)))
DISASM_VU(MFIR, beginDest, vi<Unit>(is(w)), vf<Unit>(ft(w)))
DISASM_VU(MTIR, beginDest, vi<Unit>(it(w)), vsqrt<Unit>(fs(w), fsf(w)))
DISASM_VU(MFP, begin, vf<Unit>(ft(w)), vi<Unit>(vuRegP))

// Loads and stores
DISASM_VU(LQ, beginDest, vf<Unit>(ft(w)), vi<Unit>(is(w)), decimal<Unit, 11>(imm11(w)))
DISASM_VU(LQD, beginDest, vf<Unit>(ft(w)), vi<Unit>(is(w)))
DISASM_VU(LQI, beginDest, vf<Unit>(ft(w)), vi<Unit>(is(w)))
DISASM_VU(SQ, beginDest, vf<Unit>(fs(w)), vi<Unit>(it(w)), decimal<Unit, 11>(imm11(w)))
DISASM_VU(SQD, beginDest, vf<Unit>(fs(w)), vi<Unit>(it(w)))
DISASM_VU(SQI, beginDest, vf<Unit>(fs(w)), vi<Unit>(it(w)))
DISASM_VU(ILW, beginDest, vi<Unit>(it(w)), decimal<Unit, 11>(imm11(w)), vi<Unit>(is(w)))
DISASM_VU(ISW, beginDest, vi<Unit>(it(w)), decimal<Unit, 11>(imm11(w)), vi<Unit>(is(w)))
DISASM_VU(ILWR, beginDest, vi<Unit>(it(w)), vi<Unit>(is(w)))
DISASM_VU(ISWR, beginDest, vi<Unit>(it(w)), vi<Unit>(is(w)))

// Random numbers
DISASM_VU(RINIT, beginDest, vi<Unit>(vuRegR), vsqrt<Unit>(fs(w), fsf(w)))
DISASM_VU(RXOR, beginDest, vi<Unit>(vuRegR), vsqrt<Unit>(fs(w), fsf(w)))
DISASM_VU(RGET, beginDest, vi<Unit>(vuRegR), vf<Unit>(ft(w)))
DISASM_VU(RNEXT, beginDest, vi<Unit>(vuRegR), vf<Unit>(ft(w)))

// Flags: the flag registers are shown, not the immediates.
DISASM_VU(FSAND, begin, vi<Unit>(it(w)), vi<Unit>(vuRegStatus))
DISASM_VU(FSEQ, begin, vi<Unit>(it(w)), vi<Unit>(vuRegStatus))
DISASM_VU(FSOR, begin, vi<Unit>(it(w)), vi<Unit>(vuRegStatus))
DISASM_VU(FSSET, begin, vi<Unit>(vuRegStatus))
DISASM_VU(FMAND, begin, vi<Unit>(it(w)), vi<Unit>(vuRegMac), vi<Unit>(is(w)))
DISASM_VU(FMEQ, begin, vi<Unit>(it(w)), vi<Unit>(vuRegMac), vi<Unit>(is(w)))
DISASM_VU(FMOR, begin, vi<Unit>(it(w)), vi<Unit>(vuRegMac), vi<Unit>(is(w)))
DISASM_VU(FCAND, begin, vi<Unit>(1), vi<Unit>(vuRegClip))
DISASM_VU(FCEQ, begin, vi<Unit>(1), vi<Unit>(vuRegClip))
DISASM_VU(FCOR, begin, vi<Unit>(1), vi<Unit>(vuRegClip))
DISASM_VU(FCSET, begin, vi<Unit>(vuRegClip))
DISASM_VU(FCGET, begin, vi<Unit>(it(w)), vi<Unit>(vuRegClip))

// Branches and jumps: the offset is shown as it stands, not as a target.
DISASM_VU(IBEQ, begin, decimal<Unit, 11>(imm11(w)), vi<Unit>(it(w)), vi<Unit>(is(w)))
DISASM_VU(IBNE, begin, decimal<Unit, 11>(imm11(w)), vi<Unit>(it(w)), vi<Unit>(is(w)))
DISASM_VU(IBLTZ, begin, decimal<Unit, 11>(imm11(w)), vi<Unit>(it(w)), vi<Unit>(is(w)))
DISASM_VU(IBGTZ, begin, decimal<Unit, 11>(imm11(w)), vi<Unit>(it(w)), vi<Unit>(is(w)))
DISASM_VU(IBLEZ, begin, decimal<Unit, 11>(imm11(w)), vi<Unit>(it(w)), vi<Unit>(is(w)))
DISASM_VU(IBEZ, begin, decimal<Unit, 11>(imm11(w)), vi<Unit>(it(w)), vi<Unit>(is(w)))
DISASM_VU(B, begin, decimal<Unit, 11>(imm11(w)))
DISASM_VU(BAL, begin, decimal<Unit, 11>(imm11(w)), vi<Unit>(it(w)))
DISASM_VU(JR, begin, vi<Unit>(is(w)))
DISASM_VU(JALR, begin, vi<Unit>(is(w)), vi<Unit>(it(w)))

// Transfers to the VIF and GIF
DISASM_VU(XGKICK, begin, vi<Unit>(is(w)))
DISASM_VU(XTOP, begin, vi<Unit>(it(w)))
DISASM_VU(XITOP, begin)

// Elementary functions
DISASM_VU(WAITP, begin)
DISASM_VU(ESADD, begin)
DISASM_VU(ERSADD, begin)
DISASM_VU(ELENG, begin)
DISASM_VU(ERLENG, begin)
DISASM_VU(EATANxy, begin)
DISASM_VU(EATANxz, begin)
DISASM_VU(ESUM, begin)
DISASM_VU(ERCPR, begin)
DISASM_VU(ESQRT, begin)
DISASM_VU(ERSQRT, begin)
DISASM_VU(ESIN, begin)
DISASM_VU(EATAN, begin)
DISASM_VU(EEXP, begin)

// Dispatchers: the prefix, then the next table down.
template <int Unit, int Column>
const char* lowerSpecial(u32 w, u32 pc) {
    // The line already has a prefix by now, but writing it again moves the position back to the
    // start, so the text begins afresh and the address is not shown twice.
    disasmTracePrefix(w, pc);
    // Column is fixed at compile time by the lowerOp slot that led here, so only bits 6-10 remain
    // to be decoded. Unit carries on down the chain, which keeps a VU1 word within the VU1 tables.
    return tables<Unit>().lowerSpecial[Column][special(w)](w, pc);
}

// Reached from slot 0x40 of the lower table. The low six bits lead either straight to an integer
// operation or, from 0x3C to 0x3F, to one of the four lowerSpecial columns.
template <int Unit>
const char* lowerOp(u32 w, u32 pc) {
    disasmTracePrefix(w, pc);
    return tables<Unit>().lowerOp[function(w)](w, pc);
}

}  // namespace

// Sets the three lower members of the set and leaves the upper ones to fillUpper. Handler
// addresses are only stored here, never called, so the dispatchers may refer to tables<Unit>()
// although the set is still being built. No word may be traced before the filling is done.
template <int Unit>
void fillLower(disasmVUTableSet& set) {
    // The key is the top seven bits, code >> 25. B at 0x20 therefore covers words from 0x40000000,
    // and 0x40 stands for words from 0x80000000, which need further decoding.
    set.lower = table<128>({
        {0x00, LQ<Unit>},     {0x01, SQ<Unit>},     {0x04, ILW<Unit>},   {0x05, ISW<Unit>},
        {0x08, IADDIU<Unit>}, {0x09, ISUBIU<Unit>}, {0x10, FCEQ<Unit>},  {0x11, FCSET<Unit>},
        {0x12, FCAND<Unit>},  {0x13, FCOR<Unit>},   {0x14, FSEQ<Unit>},  {0x15, FSSET<Unit>},
        {0x16, FSAND<Unit>},  {0x17, FSOR<Unit>},   {0x18, FMEQ<Unit>},  {0x1A, FMAND<Unit>},
        {0x1B, FMOR<Unit>},   {0x1C, FCGET<Unit>},  {0x20, B<Unit>},     {0x21, BAL<Unit>},
        {0x24, JR<Unit>},     {0x25, JALR<Unit>},   {0x28, IBEQ<Unit>},  {0x29, IBNE<Unit>},
        {0x2C, IBLTZ<Unit>},  {0x2D, IBGTZ<Unit>},  {0x2E, IBLEZ<Unit>}, {0x2F, IBEZ<Unit>},
        {0x40, lowerOp<Unit>},
    });
    // Keyed by bits 0-5. In the last four slots the low two bits of the key equal the column
    // number: 0x3E & 3 is 2.
    set.lowerOp = table<64>({
        {0x30, IADD<Unit>},
        {0x31, ISUB<Unit>},
        {0x32, IADDI<Unit>},
        {0x34, IAND<Unit>},
        {0x35, IOR<Unit>},
        {0x3C, lowerSpecial<Unit, 0>},
        {0x3D, lowerSpecial<Unit, 1>},
        {0x3E, lowerSpecial<Unit, 2>},
        {0x3F, lowerSpecial<Unit, 3>},
    });
    // Column 0, for words ending in 0x3C. 0x8000033c has 0x0C in bits 6-10 and so selects MOVE.
    set.lowerSpecial[0] = table<32>({
        {0x0C, MOVE<Unit>},  {0x0D, LQI<Unit>},   {0x0E, DIV<Unit>},    {0x0F, MTIR<Unit>},
        {0x10, RNEXT<Unit>}, {0x19, MFP<Unit>},   {0x1A, XTOP<Unit>},   {0x1B, XGKICK<Unit>},
        {0x1C, ESADD<Unit>}, {0x1D, EATANxy<Unit>}, {0x1E, ESQRT<Unit>}, {0x1F, ESIN<Unit>},
    });
    // The same key means a different instruction in each column: 0x0D is LQI, SQI, LQD and SQD in
    // columns 0 to 3. An entry put in the wrong column would still compile but show a load as a
    // store.
    set.lowerSpecial[1] = table<32>({
        {0x0C, MR32<Unit>},   {0x0D, SQI<Unit>},     {0x0E, SQRT<Unit>},   {0x0F, MFIR<Unit>},
        {0x10, RGET<Unit>},   {0x1A, XITOP<Unit>},   {0x1C, ERSADD<Unit>}, {0x1D, EATANxz<Unit>},
        {0x1E, ERSQRT<Unit>}, {0x1F, EATAN<Unit>},
    });
    // Column 2, for words ending in 0x3E. Key 0x0E, which is DIV in column 0 and SQRT in column 1,
    // is RSQRT here.
    set.lowerSpecial[2] = table<32>({
        {0x0D, LQD<Unit>},   {0x0E, RSQRT<Unit>}, {0x0F, ILWR<Unit>},  {0x10, RINIT<Unit>},
        {0x1C, ELENG<Unit>}, {0x1D, ESUM<Unit>},  {0x1E, ERCPR<Unit>}, {0x1F, EEXP<Unit>},
    });
    // Column 3, for words ending in 0x3F. 0x800007bf, for instance, goes through lower[0x40] and
    // lowerOp[0x3F] to key 0x1E here, which is WAITP.
    set.lowerSpecial[3] = table<32>({
        {0x0D, SQD<Unit>},    {0x0E, WAITQ<Unit>}, {0x0F, ISWR<Unit>}, {0x10, RXOR<Unit>},
        {0x1C, ERLENG<Unit>}, {0x1E, WAITP<Unit>},
    });
}

// The template's body is in this source file while buildTables calls it from another, so both
// units have to be instantiated here or the link fails. Another unit number would need a line of
// its own.
template void fillLower<0>(disasmVUTableSet&);
template void fillLower<1>(disasmVUTableSet&);

}  // namespace disasmVU
