// The register sheet "Debugger": seven pages of read-only fields, one per
// register, rewritten from the register files after every step.
#include <cstdio>
#include <cstring>
#include <string>

#include "ee/registers.h"
#include "frontend/debugger_dialogs.h"
#include "frontend/debugger_register_pages.h"
#include "vector/vu.h"

namespace {

// Formats register values as text and writes them into the fields of the register sheet. A page is
// filled by its own init message through registerPage, and later again by debuggerUpdateRegisters;
// both go through fillPage. Registers and fields are matched by position, so the field lists in
// the page layouts must keep register order, and the page indices here must agree with
// registerPageLayouts.
std::string text128(const u128& value) {
    char text[48];
    std::snprintf(text, sizeof text, "0x%08X_%08X_%08X_%08X", value.UL[3], value.UL[2], value.UL[1], value.UL[0]);
    return text;
}

std::string textHex(u32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

std::string textFloat(float value) {
    // The largest float prints 39 digits before the point and 6 after it, 47 characters with point
    // and sign, so 64 bytes hold it.
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

float lane(const u128& value, int component) {
    float f;
    // Copies the bits instead of converting the number: the word 0x3F800000 becomes 1.0, where a
    // cast would give 1065353216.
    std::memcpy(&f, &value.UL[component], sizeof f);
    return f;
}

// w, z, y, x: the order the components are written in.
std::string textVector(const u128& value) {
    return textFloat(lane(value, vuW)) + "_" + textFloat(lane(value, vuZ)) + "_" + textFloat(lane(value, vuY)) +
           "_" + textFloat(lane(value, vuX));
}

void setField(UiWindow page, int id, const std::string& text) { uiSetText(page, id, text.c_str()); }

void fillR5900(UiWindow page) {
    for (int i = 0; i < 32; ++i) setField(page, registerPageR5900.fields[i].id, text128(eeRegisters.GPR[i]));
    // Fields 32 to 34 follow the 32 general registers in the order r5900Fields appends them: PC,
    // HI, LO.
    setField(page, registerPageR5900.fields[32].id, textHex(eeRegisters.pc));
    setField(page, registerPageR5900.fields[33].id, text128(eeRegisters.HI));
    setField(page, registerPageR5900.fields[34].id, text128(eeRegisters.LO));
}

void fillCop0(UiWindow page) {
    for (int i = 0; i < 32; ++i) setField(page, registerPageCop0.fields[i].id, textHex(eeRegisters.CP0[i]));
}

void fillCop1(UiWindow page) {
    for (int i = 0; i < 32; ++i) setField(page, registerPageCop1.fields[i].id, textFloat(fpuRegisterFile.fpr[i].f));
    // Only control registers 0 and 31 have fields, at positions 32 and 33, with the accumulator
    // after them.
    setField(page, registerPageCop1.fields[32].id, textHex(fpuRegisterFile.fcr[0]));
    setField(page, registerPageCop1.fields[33].id, textHex(fpuRegisterFile.fcr[31]));
    setField(page, registerPageCop1.fields[34].id, textFloat(fpuRegisterFile.ACC.f));
}

// The units' register files exist once the units are made.
void fillFloats(UiWindow page, const RegisterPageLayout& layout, const VectorUnitState& unit) {
    // Without a register file the fields keep the text they had; a later debuggerUpdateRegisters
    // fills them.
    if (!unit.VF) return;
    for (int i = 0; i < 32; ++i) setField(page, layout.fields[i].id, textVector(unit.VF[i]));
}

void fillIntegers(UiWindow page, const RegisterPageLayout& layout, const VectorUnitState& unit) {
    if (!unit.VI) return;
    for (int i = 0; i < 32; ++i) setField(page, layout.fields[i].id, textHex(unit.VI[i]));
    // Position 32 is the accumulator that integerFields appends after the 32 integer and control
    // registers.
    setField(page, layout.fields[32].id, textVector(unit.ACC));
}

// Page i of the sheet, in sheet order.
void fillPage(int index, UiWindow page) {
    switch (index) {
    case 0: fillR5900(page); break;
    case 1: fillCop0(page); break;
    case 2: fillCop1(page); break;
    case 3: fillFloats(page, registerPageCop2F, VU0); break;
    case 4: fillIntegers(page, registerPageCop2C, VU0); break;
    case 5: fillFloats(page, registerPageVu1F, VU1); break;
    case 6: fillIntegers(page, registerPageVu1C, VU1); break;
    default: break;
    }
}

// Each page, once made, fills its own fields.
int registerPage(UiWindow page, int message, int index) {
    if (message != uiMsgInitDialog) return 0;
    fillPage(index, page);
    return 1;
}

}  // namespace

// The last argument of each procedure is its page's position in registerPageLayouts and its case
// in fillPage; the three must change together.
int R5900PageProc(UiWindow page, int message, u32, s32) { return registerPage(page, message, 0); }
int COP0PageProc(UiWindow page, int message, u32, s32) { return registerPage(page, message, 1); }
int COP1PageProc(UiWindow page, int message, u32, s32) { return registerPage(page, message, 2); }
int COP2FPageProc(UiWindow page, int message, u32, s32) { return registerPage(page, message, 3); }
int COP2CPageProc(UiWindow page, int message, u32, s32) { return registerPage(page, message, 4); }
int VU1FPageProc(UiWindow page, int message, u32, s32) { return registerPage(page, message, 5); }
int VU1CPageProc(UiWindow page, int message, u32, s32) { return registerPage(page, message, 6); }

// Returns the new sheet without storing it. debuggerUpdateRegisters works from registerSheet, so
// the caller has to put the handle there.
UiWindow debuggerOpenRegisterSheet(UiWindow owner) {
    std::vector<UiSheetPage> pages;
    for (const RegisterPageLayout* layout : registerPageLayouts)
        pages.push_back({layout->resource, layout->title, layout->proc});
    return uiCreatePropertySheet(owner, "Debugger", pages);
}

void debuggerUpdateRegisters() {
    // A page not yet made has no window and is skipped; its init message fills it with the values
    // of that moment.
    for (int i = 0; i < registerPageCount; ++i)
        if (UiWindow page = uiSheetPage(registerSheet, i)) fillPage(i, page);
}
