// The VU micro trace of upper words: the floating-point side of a pair. The
// control bits in 25-31 are not decoded; they show only in the prefix.
#include "debug/disasm_vu_pieces.h"

namespace disasmVU {
namespace {

// Three vectors: fd, fs, ft.
#define DISASM_VU_FD_FS_FT(name) DISASM_VU(name, beginDest, vf<Unit>(fd(w)), vf<Unit>(fs(w)), vf<Unit>(ft(w)))
// fd, fs and I or Q.
#define DISASM_VU_FD_FS_REG(name, k) DISASM_VU(name, beginDest, vf<Unit>(fd(w)), vf<Unit>(fs(w)), viFloat<Unit>(k))
// fd, fs and the component of ft that ends the name (bits 0-1).
#define DISASM_VU_FD_FS_FIELD(name) \
    DISASM_VU(name, beginDest, vf<Unit>(fd(w)), vf<Unit>(fs(w)), vfComponent<Unit>(ft(w), w & 3))
// Pastes x, y, z and w onto the name to define four handlers with the same body. The suffix only
// names the handler; the component shown comes from w & 3, so each one must sit in a table slot
// whose low two bits match its letter. ADDy in slot 0x01 reads component 1, which is y.
#define DISASM_VU_FIELDS(name) DISASM_VU_FD_FS_FIELD(name##x) DISASM_VU_FD_FS_FIELD(name##y) \
    DISASM_VU_FD_FS_FIELD(name##z) DISASM_VU_FD_FS_FIELD(name##w)

// The multiply-add forms that write fd also show the accumulator they read.
#define DISASM_VU_FD_ACC_FS_FT(name) \
    DISASM_VU(name, beginDest, vf<Unit>(fd(w)), vacc<Unit>(), vf<Unit>(fs(w)), vf<Unit>(ft(w)))
#define DISASM_VU_FD_ACC_FS_REG(name, k) \
    DISASM_VU(name, beginDest, vf<Unit>(fd(w)), vacc<Unit>(), vf<Unit>(fs(w)), viFloat<Unit>(k))
#define DISASM_VU_FD_ACC_FS_FIELD(name) \
    DISASM_VU(name, beginDest, vf<Unit>(fd(w)), vacc<Unit>(), vf<Unit>(fs(w)), vfComponent<Unit>(ft(w), w & 3))
// The slot rule of DISASM_VU_FIELDS holds here too: MSUBz belongs at 0x0E, since 0x0E & 3 is 2.
#define DISASM_VU_ACC_FIELDS(name) DISASM_VU_FD_ACC_FS_FIELD(name##x) DISASM_VU_FD_ACC_FS_FIELD(name##y) \
    DISASM_VU_FD_ACC_FS_FIELD(name##z) DISASM_VU_FD_ACC_FS_FIELD(name##w)

// The accumulator forms: ACC, fs and ft, I, Q or one component of ft.
#define DISASM_VU_ACC_FS_FT(name) DISASM_VU(name, beginDest, vacc<Unit>(), vf<Unit>(fs(w)), vf<Unit>(ft(w)))
// No fd piece: in these words bits 6-10 are the index into a special table, not a register number.
#define DISASM_VU_ACC_FS_REG(name, k) DISASM_VU(name, beginDest, vacc<Unit>(), vf<Unit>(fs(w)), viFloat<Unit>(k))
// The low two bits still give the component here, because functions 0x3C to 0x3F end in 0 to 3.
// The component therefore equals the special column.
#define DISASM_VU_ACC_FS_FIELD(name) \
    DISASM_VU(name, beginDest, vacc<Unit>(), vf<Unit>(fs(w)), vfComponent<Unit>(ft(w), w & 3))
// The four handlers of one name share a slot number but go to four different columns: ADDAx is
// slot 0x00 of column 0, ADDAw slot 0x00 of column 3.
#define DISASM_VU_ACCA_FIELDS(name) DISASM_VU_ACC_FS_FIELD(name##x) DISASM_VU_ACC_FS_FIELD(name##y) \
    DISASM_VU_ACC_FS_FIELD(name##z) DISASM_VU_ACC_FS_FIELD(name##w)

// The destination is ft, shown first, because the special index takes up the bits of fd.
#define DISASM_VU_FT_FS(name) DISASM_VU(name, beginDest, vf<Unit>(ft(w)), vf<Unit>(fs(w)))

// Each line defines one handler template, whose printed name is "VU_" and the macro argument, so
// renaming an argument changes the trace text. With only bits 24 and 23 of the dest mask set, ADD
// prints as "VU_ADD.xy".
DISASM_VU_FD_FS_FT(ADD)
DISASM_VU_FD_FS_FT(SUB)
DISASM_VU_FD_FS_FT(MUL)
DISASM_VU_FD_FS_FT(MAX)
DISASM_VU_FD_FS_FT(MINI)
DISASM_VU_FD_FS_REG(ADDi, vuRegI)
DISASM_VU_FD_FS_REG(SUBi, vuRegI)
DISASM_VU_FD_FS_REG(MULi, vuRegI)
DISASM_VU_FD_FS_REG(MAXi, vuRegI)
DISASM_VU_FD_FS_REG(MINIi, vuRegI)
DISASM_VU_FD_FS_REG(ADDq, vuRegQ)
DISASM_VU_FD_FS_REG(SUBq, vuRegQ)
DISASM_VU_FD_FS_REG(MULq, vuRegQ)
DISASM_VU_FIELDS(ADD)
DISASM_VU_FIELDS(SUB)
DISASM_VU_FIELDS(MUL)
DISASM_VU_FIELDS(MAX)
DISASM_VU_FIELDS(MINI)

DISASM_VU_FD_ACC_FS_FT(MADD)
DISASM_VU_FD_ACC_FS_FT(MSUB)
DISASM_VU_FD_ACC_FS_REG(MADDi, vuRegI)
DISASM_VU_FD_ACC_FS_REG(MSUBi, vuRegI)
DISASM_VU_FD_ACC_FS_REG(MADDq, vuRegQ)
DISASM_VU_FD_ACC_FS_REG(MSUBq, vuRegQ)
DISASM_VU_ACC_FIELDS(MADD)
DISASM_VU_ACC_FIELDS(MSUB)

DISASM_VU_ACC_FS_FT(ADDA)
DISASM_VU_ACC_FS_FT(SUBA)
DISASM_VU_ACC_FS_FT(MULA)
DISASM_VU_ACC_FS_FT(MADDA)
DISASM_VU_ACC_FS_FT(MSUBA)
DISASM_VU_ACC_FS_FT(OPMULA)
DISASM_VU_ACC_FS_FT(OPMSUB)
DISASM_VU_ACC_FS_REG(ADDAi, vuRegI)
DISASM_VU_ACC_FS_REG(SUBAi, vuRegI)
DISASM_VU_ACC_FS_REG(MULAi, vuRegI)
DISASM_VU_ACC_FS_REG(MADDAi, vuRegI)
DISASM_VU_ACC_FS_REG(MSUBAi, vuRegI)
DISASM_VU_ACC_FS_REG(ADDAq, vuRegQ)
DISASM_VU_ACC_FS_REG(SUBAq, vuRegQ)
DISASM_VU_ACC_FS_REG(MULAq, vuRegQ)
DISASM_VU_ACC_FS_REG(MADDAq, vuRegQ)
DISASM_VU_ACC_FS_REG(MSUBAq, vuRegQ)
DISASM_VU_ACCA_FIELDS(ADDA)
DISASM_VU_ACCA_FIELDS(SUBA)
DISASM_VU_ACCA_FIELDS(MULA)
DISASM_VU_ACCA_FIELDS(MADDA)
DISASM_VU_ACCA_FIELDS(MSUBA)

DISASM_VU_FT_FS(ABS)
DISASM_VU_FT_FS(ITOF0)
DISASM_VU_FT_FS(ITOF4)
DISASM_VU_FT_FS(ITOF12)
DISASM_VU_FT_FS(ITOF15)
DISASM_VU_FT_FS(FTOI0)
DISASM_VU_FT_FS(FTOI4)
DISASM_VU_FT_FS(FTOI12)
DISASM_VU_FT_FS(FTOI15)
DISASM_VU(CLIP, beginDest, vf<Unit>(fs(w)), vfComponent<Unit>(ft(w), vuW))
DISASM_VU(NOP, begin)

#undef DISASM_VU_FD_FS_FT
#undef DISASM_VU_FD_FS_REG
#undef DISASM_VU_FD_FS_FIELD
#undef DISASM_VU_FIELDS
#undef DISASM_VU_FD_ACC_FS_FT
#undef DISASM_VU_FD_ACC_FS_REG
#undef DISASM_VU_FD_ACC_FS_FIELD
#undef DISASM_VU_ACC_FIELDS
#undef DISASM_VU_ACC_FS_FT
#undef DISASM_VU_ACC_FS_REG
#undef DISASM_VU_ACC_FS_FIELD
#undef DISASM_VU_ACCA_FIELDS
#undef DISASM_VU_FT_FS

template <int Unit, int Column>
const char* upperSpecial(u32 w, u32 pc) {
    disasmTracePrefix(w, pc);
    // Bits 6-10 give 0 to 31, so the index cannot leave the 32 slots of a column. Low bits 0x2FF,
    // for example, have function 0x3F, which leads to column 3, and special index 0x0B, which is
    // NOP. The lookup goes through the unit's own set, so that set must be filled before a word is
    // traced.
    return tables<Unit>().upperSpecial[Column][special(w)](w, pc);
}

}  // namespace

// Fills the main table and the four special columns and leaves the lower half of the set alone.
// Unit must be the unit the set belongs to: the handlers stored here read that unit's registers,
// and upperSpecial looks its column up in that unit's tables, whatever set is passed in.
template <int Unit>
void fillUpper(disasmVUTableSet& set) {
    // Indexed by the function field, bits 0-5. The component forms fill 0x00 to 0x1B in groups of
    // four so that the low two bits select x to w: 0x19 & 3 is 1, hence MULy. The last four slots
    // lead on to the special columns.
    set.upper = table<64>({
        {0x00, ADDx<Unit>},   {0x01, ADDy<Unit>},   {0x02, ADDz<Unit>},   {0x03, ADDw<Unit>},
        {0x04, SUBx<Unit>},   {0x05, SUBy<Unit>},   {0x06, SUBz<Unit>},   {0x07, SUBw<Unit>},
        {0x08, MADDx<Unit>},  {0x09, MADDy<Unit>},  {0x0A, MADDz<Unit>},  {0x0B, MADDw<Unit>},
        {0x0C, MSUBx<Unit>},  {0x0D, MSUBy<Unit>},  {0x0E, MSUBz<Unit>},  {0x0F, MSUBw<Unit>},
        {0x10, MAXx<Unit>},   {0x11, MAXy<Unit>},   {0x12, MAXz<Unit>},   {0x13, MAXw<Unit>},
        {0x14, MINIx<Unit>},  {0x15, MINIy<Unit>},  {0x16, MINIz<Unit>},  {0x17, MINIw<Unit>},
        {0x18, MULx<Unit>},   {0x19, MULy<Unit>},   {0x1A, MULz<Unit>},   {0x1B, MULw<Unit>},
        {0x1C, MULq<Unit>},   {0x1D, MAXi<Unit>},   {0x1E, MULi<Unit>},   {0x1F, MINIi<Unit>},
        {0x20, ADDq<Unit>},   {0x21, MADDq<Unit>},  {0x22, ADDi<Unit>},   {0x23, MADDi<Unit>},
        {0x24, SUBq<Unit>},   {0x25, MSUBq<Unit>},  {0x26, SUBi<Unit>},   {0x27, MSUBi<Unit>},
        {0x28, ADD<Unit>},    {0x29, MADD<Unit>},   {0x2A, MUL<Unit>},    {0x2B, MAX<Unit>},
        {0x2C, SUB<Unit>},    {0x2D, MSUB<Unit>},   {0x2E, OPMSUB<Unit>}, {0x2F, MINI<Unit>},
        {0x3C, upperSpecial<Unit, 0>}, {0x3D, upperSpecial<Unit, 1>},
        {0x3E, upperSpecial<Unit, 2>}, {0x3F, upperSpecial<Unit, 3>},
    });
    // Column 0, reached through function 0x3C, holds the x forms. Slots 0x00 to 0x03 and 0x06
    // carry the same operation in all four columns, and 0x04 and 0x05 the conversions; from 0x07
    // on the columns differ.
    set.upperSpecial[0] = table<32>({
        {0x00, ADDAx<Unit>}, {0x01, SUBAx<Unit>}, {0x02, MADDAx<Unit>}, {0x03, MSUBAx<Unit>},
        {0x04, ITOF0<Unit>}, {0x05, FTOI0<Unit>}, {0x06, MULAx<Unit>},  {0x07, MULAq<Unit>},
        {0x08, ADDAq<Unit>}, {0x09, SUBAq<Unit>}, {0x0A, ADDA<Unit>},   {0x0B, SUBA<Unit>},
    });
    // Column 1, function 0x3D: 0x3D & 3 is 1, so the component forms here must be the y ones.
    set.upperSpecial[1] = table<32>({
        {0x00, ADDAy<Unit>},  {0x01, SUBAy<Unit>},  {0x02, MADDAy<Unit>}, {0x03, MSUBAy<Unit>},
        {0x04, ITOF4<Unit>},  {0x05, FTOI4<Unit>},  {0x06, MULAy<Unit>},  {0x07, ABS<Unit>},
        {0x08, MADDAq<Unit>}, {0x09, MSUBAq<Unit>}, {0x0A, MADDA<Unit>},  {0x0B, MSUBA<Unit>},
    });
    set.upperSpecial[2] = table<32>({
        {0x00, ADDAz<Unit>},  {0x01, SUBAz<Unit>},  {0x02, MADDAz<Unit>}, {0x03, MSUBAz<Unit>},
        {0x04, ITOF12<Unit>}, {0x05, FTOI12<Unit>}, {0x06, MULAz<Unit>},  {0x07, MULAi<Unit>},
        {0x08, ADDAi<Unit>},  {0x09, SUBAi<Unit>},  {0x0A, MULA<Unit>},   {0x0B, OPMULA<Unit>},
    });
    // Column 3, function 0x3F. Slot 0x0A has no entry. NOP is built with begin, so it prints
    // neither a dest suffix nor operands.
    set.upperSpecial[3] = table<32>({
        {0x00, ADDAw<Unit>},  {0x01, SUBAw<Unit>},  {0x02, MADDAw<Unit>}, {0x03, MSUBAw<Unit>},
        {0x04, ITOF15<Unit>}, {0x05, FTOI15<Unit>}, {0x06, MULAw<Unit>},  {0x07, CLIP<Unit>},
        {0x08, MADDAi<Unit>}, {0x09, MSUBAi<Unit>}, {0x0B, NOP<Unit>},
    });
}

// The header only declares the template, so both units are instantiated here for callers in other
// source files to link against.
template void fillUpper<0>(disasmVUTableSet&);
template void fillUpper<1>(disasmVUTableSet&);

}  // namespace disasmVU
