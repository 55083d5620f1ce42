// The plain-style text of the EE's COP2 words that run VU0 operations in
// macro mode (rs 16 to 31).
#include "debug/disasm_common.h"
#include "debug/disasm_text.h"
#include "ee/registers.h"

namespace {
// Turns the COP2 macro-mode word held in eeRegisters.code into plain text. Control enters at
// disasmR5900TextMacro, which picks a small handler by the funct field, with a second table for
// the extended operations, and each handler passes its own mnemonic and the word to a shared text
// form. The word has to be stored in eeRegisters.code before the call, because the handlers take
// just the output pointer. This buffer holds up to four mask letters plus the terminator, and each
// disasmR5900TextDest call overwrites it, so one line of text can use one mask.
char destText[5];
}  // namespace

// Builds the destination suffix from bits 24 down to 21 of the current word. Bits 24 and 21 set
// give "xw"; with no bit set the result is an empty string. The returned pointer is to the shared
// buffer, so use it before the next call.
const char* disasmR5900TextDest() {
    const u32 word = eeRegisters.code;
    char* letter = destText;
    // The tests run from the high bit down, which keeps the letters in x, y, z, w order whatever
    // the combination.
    if (word & (1u << 24)) *letter++ = 'x';
    if (word & (1u << 23)) *letter++ = 'y';
    if (word & (1u << 22)) *letter++ = 'z';
    if (word & (1u << 21)) *letter++ = 'w';
    *letter = '\0';
    // The terminator written just before this also cuts off letters left from a longer earlier
    // mask.
    return destText;
}

namespace {

// The vector register fields reuse the MIPS integer positions: ft sits where rt does, fs where rd
// does and fd where sa does.
const char* vft(u32 word) { return plainVfNames[disasmRt(word)]; }
const char* vfs(u32 word) { return plainVfNames[disasmRd(word)]; }
const char* vfd(u32 word) { return plainVfNames[disasmSa(word)]; }
// The broadcast field is the last letter of a broadcast mnemonic.
char broadcast(const char* mnemonic) {
    // Needs a mnemonic of at least one character, since the loop looks at the character after the
    // current one before it tests anything.
    const char* last = mnemonic;
    while (last[1]) ++last;
    // For "vmaddaz" the loop stops on the final z, so the operand becomes the ft name followed by
    // z.
    return *last;
}

// Text forms: each member of a row prints its own mnemonic in the model's place.
using Out = char*;
using Text = const char*;
// The broadcast letter goes straight after the ft name, because one component of ft is applied to
// all the components in the mask. Renaming a mnemonic in the table would change this letter too.
void broadcastForm(Out o, Text m, u32 w) {
    disasmTextWrite(o, "%s.%s  %s, %s, %s%c", m, disasmR5900TextDest(), vfd(w), vfs(w), vft(w), broadcast(m));
}
// Same operands as broadcastForm but without spaces after the commas; the vmulx to vmulw entries
// use it.
void broadcastTight(Out o, Text m, u32 w) {
    disasmTextWrite(o, "%s.%s  %s,%s,%s%c", m, disasmR5900TextDest(), vfd(w), vfs(w), vft(w), broadcast(m));
}
// The second source is the Q register, so the ft field of the word is not printed.
void withQ(Out o, Text m, u32 w) { disasmTextWrite(o, "%s.%s  %s,%s,Q", m, disasmR5900TextDest(), vfd(w), vfs(w)); }
void withI(Out o, Text m, u32 w) { disasmTextWrite(o, "%s.%s  %s,%s,I", m, disasmR5900TextDest(), vfd(w), vfs(w)); }
// All three operands are whole registers. The vmini entry belongs here even though it ends in i;
// the form is chosen by the table entry and not by the last letter.
void vector(Out o, Text m, u32 w) {
    disasmTextWrite(o, "%s.%s  %s, %s, %s", m, disasmR5900TextDest(), vfd(w), vfs(w), vft(w));
}
// An outer product works on x, y and z, so the suffix is fixed and the mask bits are not read.
void outerProduct(Out o, Text m, u32 w) { disasmTextWrite(o, "%s.xyz  %s, %s, %s", m, vfd(w), vfs(w), vft(w)); }
// The result goes to the accumulator, so ACC takes the place of fd, whose bits help to select the
// operation in the extended table.
void accBroadcast(Out o, Text m, u32 w) {
    disasmTextWrite(o, "%s.%s ACC,%s,%s%c", m, disasmR5900TextDest(), vfs(w), vft(w), broadcast(m));
}
// The destination of these operations is ft and the source is fs, so ft is printed first. The vabs
// entry shares this operand order.
void convert(Out o, Text m, u32 w) { disasmTextWrite(o, "%s.%s  %s, %s", m, disasmR5900TextDest(), vft(w), vfs(w)); }
void accQ(Out o, Text m, u32 w) { disasmTextWrite(o, "%s.%s ACC %s, Q", m, disasmR5900TextDest(), vfs(w)); }
void accI(Out o, Text m, u32 w) { disasmTextWrite(o, "%s.%s ACC %s, I", m, disasmR5900TextDest(), vfs(w)); }
// Two whole source registers with ACC as the destination, the accumulator counterpart of vector.
void accVector(Out o, Text m, u32 w) {
    disasmTextWrite(o, "%s.%s ACC %s, %s", m, disasmR5900TextDest(), vfs(w), vft(w));
}
// The component letters are fixed on the mnemonic and on both sources, so here too the mask bits
// play no part.
void outerProductAcc(Out o, Text m, u32 w) { disasmTextWrite(o, "%s.xyz %sxyz, %sxyz", m, vfs(w), vft(w)); }
// As in convert, ft is the destination and comes before fs.
void move(Out o, Text m, u32 w) { disasmTextWrite(o, "%s.%s, %s, %s", m, disasmR5900TextDest(), vft(w), vfs(w)); }
// Prints the mnemonic without operands. The word parameter is unnamed because it is unused, but it
// must stay so that EE_MACRO can call each form the same way.
void alone(Out o, Text m, u32) { disasmTextWrite(o, "%s", m); }

// The name is used twice, pasted into the function name and turned into the printed string, so the
// spelling in the table entry is exactly what appears in the output.
#define EE_MACRO(name, form) \
    void disasmR5900Text_##name(char* out) { form(out, #name, eeRegisters.code); }

// macro table
EE_MACRO(vaddx, broadcastForm)
EE_MACRO(vaddy, broadcastForm)
EE_MACRO(vaddz, broadcastForm)
EE_MACRO(vaddw, broadcastForm)
EE_MACRO(vsubx, broadcastForm)
EE_MACRO(vsuby, broadcastForm)
EE_MACRO(vsubz, broadcastForm)
EE_MACRO(vsubw, broadcastForm)
EE_MACRO(vmaddx, broadcastForm)
EE_MACRO(vmaddy, broadcastForm)
EE_MACRO(vmaddz, broadcastForm)
EE_MACRO(vmaddw, broadcastForm)
EE_MACRO(vmsubx, broadcastForm)
EE_MACRO(vmsuby, broadcastForm)
EE_MACRO(vmsubz, broadcastForm)
EE_MACRO(vmsubw, broadcastForm)
EE_MACRO(vmaxx, broadcastForm)
EE_MACRO(vmaxy, broadcastForm)
EE_MACRO(vmaxz, broadcastForm)
EE_MACRO(vmaxw, broadcastForm)
EE_MACRO(vminix, broadcastForm)
EE_MACRO(vminiy, broadcastForm)
EE_MACRO(vminiz, broadcastForm)
EE_MACRO(vminiw, broadcastForm)
EE_MACRO(vmulx, broadcastTight)
EE_MACRO(vmuly, broadcastTight)
EE_MACRO(vmulz, broadcastTight)
EE_MACRO(vmulw, broadcastTight)
EE_MACRO(vmulq, withQ)
EE_MACRO(vmaxi, withI)
EE_MACRO(vmuli, withI)
EE_MACRO(vminii, withI)
EE_MACRO(vaddq, withQ)
EE_MACRO(vmaddq, withQ)
EE_MACRO(vaddi, withI)
EE_MACRO(vmaddi, withI)
EE_MACRO(vsubq, withQ)
EE_MACRO(vmsubq, withQ)
EE_MACRO(vsubi, withI)
EE_MACRO(vmsubi, withI)
EE_MACRO(vadd, vector)
EE_MACRO(vmadd, vector)
EE_MACRO(vmul, vector)
EE_MACRO(vmax, vector)
EE_MACRO(vsub, vector)
EE_MACRO(vmsub, vector)
EE_MACRO(vopmsub, outerProduct)
EE_MACRO(vmini, vector)
EE_MACRO(viadd, alone)
EE_MACRO(visub, alone)
EE_MACRO(viaddi, alone)
EE_MACRO(viand, alone)
EE_MACRO(vior, alone)
EE_MACRO(vcallms, alone)
EE_MACRO(vcallmsr, alone)

// extended table
EE_MACRO(vaddax, accBroadcast)
EE_MACRO(vadday, accBroadcast)
EE_MACRO(vaddaz, accBroadcast)
EE_MACRO(vaddaw, accBroadcast)
EE_MACRO(vsubax, accBroadcast)
EE_MACRO(vsubay, accBroadcast)
EE_MACRO(vsubaz, accBroadcast)
EE_MACRO(vsubaw, accBroadcast)
EE_MACRO(vmaddax, accBroadcast)
EE_MACRO(vmadday, accBroadcast)
EE_MACRO(vmaddaz, accBroadcast)
EE_MACRO(vmaddaw, accBroadcast)
EE_MACRO(vmsubax, accBroadcast)
EE_MACRO(vmsubay, accBroadcast)
EE_MACRO(vmsubaz, accBroadcast)
EE_MACRO(vmsubaw, accBroadcast)
EE_MACRO(vitof0, convert)
EE_MACRO(vitof4, convert)
EE_MACRO(vitof12, convert)
EE_MACRO(vitof15, convert)
EE_MACRO(vftoi0, convert)
EE_MACRO(vftoi4, convert)
EE_MACRO(vftoi12, convert)
EE_MACRO(vftoi15, convert)
EE_MACRO(vmulax, accBroadcast)
EE_MACRO(vmulay, accBroadcast)
EE_MACRO(vmulaz, accBroadcast)
EE_MACRO(vmulaw, accBroadcast)
EE_MACRO(vmulaq, accQ)
EE_MACRO(vabs, convert)
EE_MACRO(vmulai, accI)
EE_MACRO(vclip, alone)
EE_MACRO(vaddaq, accQ)
EE_MACRO(vmaddaq, accQ)
EE_MACRO(vaddai, accI)
EE_MACRO(vmaddai, accI)
EE_MACRO(vsubaq, accQ)
EE_MACRO(vmsubaq, accQ)
EE_MACRO(vsubai, accI)
EE_MACRO(vmsubai, accI)
EE_MACRO(vadda, accVector)
EE_MACRO(vmadda, accVector)
EE_MACRO(vmula, accVector)
EE_MACRO(vsuba, accVector)
EE_MACRO(vmsuba, accVector)
EE_MACRO(vopmula, outerProductAcc)
EE_MACRO(vnop, alone)
EE_MACRO(vmove, move)
EE_MACRO(vmr32, move)
EE_MACRO(vlqi, alone)
EE_MACRO(vsqi, alone)
EE_MACRO(vlqd, alone)
EE_MACRO(vsqd, alone)
EE_MACRO(vdiv, alone)
EE_MACRO(vsqrt, alone)
EE_MACRO(vrsqrt, alone)
EE_MACRO(vwaitq, alone)
EE_MACRO(vmtir, alone)
EE_MACRO(vmfir, alone)
EE_MACRO(vilwr, alone)
EE_MACRO(viswr, alone)
EE_MACRO(vrnext, alone)
EE_MACRO(vrget, alone)
EE_MACRO(vrinit, alone)
EE_MACRO(vrxor, alone)

#undef EE_MACRO

void macroUnknown(char* out) { alone(out, "COP2 ??", 0); }

// N has to cover the whole range of the index field, because the lookups below do no bounds check
// of their own.
template <std::size_t N>
constexpr auto macroTable(std::initializer_list<std::pair<int, disasmTextHandler>> slots) {
    return disasmBuildTable<N>(disasmTextHandler{macroUnknown}, slots);
}

// The index has seven bits, five from fd and two from funct, so its largest value is 31 * 4 + 3 =
// 127 and 128 slots are enough.
constexpr auto extendedTable = macroTable<128>({
    {0, disasmR5900Text_vaddax},   {1, disasmR5900Text_vadday},   {2, disasmR5900Text_vaddaz},
    {3, disasmR5900Text_vaddaw},   {4, disasmR5900Text_vsubax},   {5, disasmR5900Text_vsubay},
    {6, disasmR5900Text_vsubaz},   {7, disasmR5900Text_vsubaw},   {8, disasmR5900Text_vmaddax},
    {9, disasmR5900Text_vmadday},  {10, disasmR5900Text_vmaddaz}, {11, disasmR5900Text_vmaddaw},
    {12, disasmR5900Text_vmsubax}, {13, disasmR5900Text_vmsubay}, {14, disasmR5900Text_vmsubaz},
    {15, disasmR5900Text_vmsubaw}, {16, disasmR5900Text_vitof0},  {17, disasmR5900Text_vitof4},
    {18, disasmR5900Text_vitof12}, {19, disasmR5900Text_vitof15}, {20, disasmR5900Text_vftoi0},
    {21, disasmR5900Text_vftoi4},  {22, disasmR5900Text_vftoi12}, {23, disasmR5900Text_vftoi15},
    {24, disasmR5900Text_vmulax},  {25, disasmR5900Text_vmulay},  {26, disasmR5900Text_vmulaz},
    {27, disasmR5900Text_vmulaw},  {28, disasmR5900Text_vmulaq},  {29, disasmR5900Text_vabs},
    {30, disasmR5900Text_vmulai},  {31, disasmR5900Text_vclip},   {32, disasmR5900Text_vaddaq},
    {33, disasmR5900Text_vmaddaq}, {34, disasmR5900Text_vaddai},  {35, disasmR5900Text_vmaddai},
    {36, disasmR5900Text_vsubaq},  {37, disasmR5900Text_vmsubaq}, {38, disasmR5900Text_vsubai},
    {39, disasmR5900Text_vmsubai}, {40, disasmR5900Text_vadda},   {41, disasmR5900Text_vmadda},
    {42, disasmR5900Text_vmula},   {44, disasmR5900Text_vsuba},   {45, disasmR5900Text_vmsuba},
    {46, disasmR5900Text_vopmula}, {47, disasmR5900Text_vnop},    {48, disasmR5900Text_vmove},
    {49, disasmR5900Text_vmr32},   {52, disasmR5900Text_vlqi},    {53, disasmR5900Text_vsqi},
    {54, disasmR5900Text_vlqd},    {55, disasmR5900Text_vsqd},    {56, disasmR5900Text_vdiv},
    {57, disasmR5900Text_vsqrt},   {58, disasmR5900Text_vrsqrt},  {59, disasmR5900Text_vwaitq},
    {60, disasmR5900Text_vmtir},   {61, disasmR5900Text_vmfir},   {62, disasmR5900Text_vilwr},
    {63, disasmR5900Text_viswr},   {64, disasmR5900Text_vrnext},  {65, disasmR5900Text_vrget},
    {66, disasmR5900Text_vrinit},  {67, disasmR5900Text_vrxor},
});

// Index (funct & 3) | (fd << 2).
void textExtended(char* out) {
    const u32 word = eeRegisters.code;
    // With fd 11 and low bits 3 the index is 11 * 4 + 3 = 47, which is vnop. With fd 12 and low
    // bits 1 it is 49, vmr32.
    extendedTable[(word & 3) | (disasmSa(word) << 2)](out);
}

// Indexed by the six-bit funct field. Slots 60 to 63 all lead to textExtended, because their two
// low bits are not a separate operation but part of the extended index.
constexpr auto mainTable = macroTable<64>({
    {0, disasmR5900Text_vaddx},    {1, disasmR5900Text_vaddy},    {2, disasmR5900Text_vaddz},
    {3, disasmR5900Text_vaddw},    {4, disasmR5900Text_vsubx},    {5, disasmR5900Text_vsuby},
    {6, disasmR5900Text_vsubz},    {7, disasmR5900Text_vsubw},    {8, disasmR5900Text_vmaddx},
    {9, disasmR5900Text_vmaddy},   {10, disasmR5900Text_vmaddz},  {11, disasmR5900Text_vmaddw},
    {12, disasmR5900Text_vmsubx},  {13, disasmR5900Text_vmsuby},  {14, disasmR5900Text_vmsubz},
    {15, disasmR5900Text_vmsubw},  {16, disasmR5900Text_vmaxx},   {17, disasmR5900Text_vmaxy},
    {18, disasmR5900Text_vmaxz},   {19, disasmR5900Text_vmaxw},   {20, disasmR5900Text_vminix},
    {21, disasmR5900Text_vminiy},  {22, disasmR5900Text_vminiz},  {23, disasmR5900Text_vminiw},
    {24, disasmR5900Text_vmulx},   {25, disasmR5900Text_vmuly},   {26, disasmR5900Text_vmulz},
    {27, disasmR5900Text_vmulw},   {28, disasmR5900Text_vmulq},   {29, disasmR5900Text_vmaxi},
    {30, disasmR5900Text_vmuli},   {31, disasmR5900Text_vminii},  {32, disasmR5900Text_vaddq},
    {33, disasmR5900Text_vmaddq},  {34, disasmR5900Text_vaddi},   {35, disasmR5900Text_vmaddi},
    {36, disasmR5900Text_vsubq},   {37, disasmR5900Text_vmsubq},  {38, disasmR5900Text_vsubi},
    {39, disasmR5900Text_vmsubi},  {40, disasmR5900Text_vadd},    {41, disasmR5900Text_vmadd},
    {42, disasmR5900Text_vmul},    {43, disasmR5900Text_vmax},    {44, disasmR5900Text_vsub},
    {45, disasmR5900Text_vmsub},   {46, disasmR5900Text_vopmsub}, {47, disasmR5900Text_vmini},
    {48, disasmR5900Text_viadd},   {49, disasmR5900Text_visub},   {50, disasmR5900Text_viaddi},
    {52, disasmR5900Text_viand},   {53, disasmR5900Text_vior},    {56, disasmR5900Text_vcallms},
    {57, disasmR5900Text_vcallmsr}, {60, textExtended},           {61, textExtended},
    {62, textExtended},            {63, textExtended},
});

}  // namespace

// Looks at funct alone and does not check the opcode or rs, so the caller must already know that
// the current word is a COP2 word with rs 16 or above.
void disasmR5900TextMacro(char* out) { mainTable[disasmFunct(eeRegisters.code)](out); }
