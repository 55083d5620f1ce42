// The layouts of the debugger's windows and the register pages' fields.
// The debugger dialog and its two sheets tile the screen's top left corner:
// the dialog within 425 by 515 pixels, the register sheet to its right and
// the IOP sheet below it, so the listings use dense rows.
#include <algorithm>
#include <string>

#include "debug/disasm_text.h"
#include "frontend/debugger_dialogs.h"
#include "frontend/debugger_register_pages.h"

namespace {

// Computes the position and size of each control in the debugger's windows and hands the results
// out as one list of templates. The register pages are described once, as field lists in the
// registerPage constants, and pageTemplate lays the fields out in columns from them. The code that
// fills the pages reads the same lists by position, so a field's place in its list is its register
// number, with the special registers after the first 32. debuggerDialogTemplates gathers the fixed
// windows and then the pages.
constexpr int noId = -1;
constexpr int buttonHeight = 30;
constexpr int editHeight = 26;
constexpr int labelHeight = 20;
constexpr int scrollWidth = 16;

// Consecutive ids for registers first .. first + count - 1.
void addRun(std::vector<RegisterField>& fields, int firstId, int count, const char* const* labels, int firstLabel) {
    // The label index runs along with the id: first id 1068, count 20 and first label 12 give ids
    // 1068 to 1087 with labels 12 to 31. A null entry inside a label table also makes an
    // unlabelled field.
    for (int i = 0; i < count; ++i) fields.push_back({firstId + i, labels ? labels[firstLabel + i] : nullptr});
}

// Indexed by register number, as is viLabels below; both need all 32 entries because addRun reads
// that many.
const char* const vfLabels[32] = {
    "VF00", "VF01", "VF02", "VF03", "VF04", "VF05", "VF06", "VF07", "VF08", "VF09", "VF10",
    "VF11", "VF12", "VF13", "VF14", "VF15", "VF16", "VF17", "VF18", "VF19", "VF20", "VF21",
    "VF22", "VF23", "VF24", "VF25", "VF26", "VF27", "VF28", "VF29", "VF30", "VF31",
};
// VI16 to VI31 by their roles; the reserved ones stay unlabelled.
const char* const viLabels[32] = {
    "VI00",          "VI01",     "VI02",          "VI03",        "VI04",        "VI05",       "VI06",
    "VI07",          "VI08",     "VI09",          "VI10",        "VI11",        "VI12",       "VI13",
    "VI14",          "VI15",     "Status Flag",   "MAC Flag",    "Clipping Flag", nullptr,    "R register",
    "I register",    "Q register", "P register",  nullptr,       nullptr,       "TPC register", "CMSAR0 reg",
    "FBRST register", "VPU-STAT reg", nullptr,    "CMSAR1 reg",
};

std::vector<RegisterField> r5900Fields() {
    std::vector<RegisterField> fields;
    // The ids have gaps, so the 32 registers come in runs of 11, 1 and 20. The runs must add up to
    // 32 and stay in register order, or fillR5900 would write values into the wrong fields.
    addRun(fields, 1047, 11, plainGprNames, 0);
    addRun(fields, 1063, 1, plainGprNames, 11);
    addRun(fields, 1068, 20, plainGprNames, 12);
    fields.push_back({1089, "PC"});
    fields.push_back({1091, "HI"});
    fields.push_back({1092, "LO"});
    return fields;
}

std::vector<RegisterField> cop0Fields() {
    std::vector<RegisterField> fields;
    // Six runs cover registers 0-6, 7, 8-20, 21-25, 26-30 and 31. Some ids, such as 1034, also
    // occur in the debugger dialog; a field is addressed by its page and id together, so ids need
    // to be unique only within one page.
    addRun(fields, 1093, 7, plainCop0Names, 0);
    addRun(fields, 1020, 1, plainCop0Names, 7);
    addRun(fields, 1100, 13, plainCop0Names, 8);
    addRun(fields, 1034, 5, plainCop0Names, 21);
    addRun(fields, 1113, 5, plainCop0Names, 26);
    addRun(fields, 1044, 1, plainCop0Names, 31);
    return fields;
}

std::vector<RegisterField> cop1Fields() {
    std::vector<RegisterField> fields;
    addRun(fields, 1118, 32, plainFprNames, 0);
    // These three take positions 32, 33 and 34, which fillCop1 writes by number.
    fields.push_back({1150, "FCR0"});
    fields.push_back({1151, "FCR31"});
    fields.push_back({1036, "ACC"});
    return fields;
}

std::vector<RegisterField> floatFields(int firstId) {
    std::vector<RegisterField> fields;
    addRun(fields, firstId, 32, vfLabels, 0);
    return fields;
}

// The accumulator goes last because pageTemplate takes the wide fields from the end of the list.
// With first id 1038 the registers use 1038 to 1069, and the accumulator's 1070 follows.
std::vector<RegisterField> integerFields(int firstId, int accumulatorId) {
    std::vector<RegisterField> fields;
    addRun(fields, firstId, 32, viLabels, 0);
    fields.push_back({accumulatorId, "ACC"});
    return fields;
}

// Fields in columns, top to bottom, then left to right; wide fields below them, one per row.
UiDialogTemplate pageTemplate(const RegisterPageLayout& layout) {
    constexpr int left = 6, top = 8, pitch = 25, gap = 4, columnGap = 10, fieldHeight = 22;
    std::vector<UiControlTemplate> controls;
    const int narrow = static_cast<int>(layout.fields.size()) - layout.wideFields;
    // Rounds up, so a last column may be shorter: the 35 fields of the R5900 page in 2 columns
    // give (35 + 1) / 2 = 18 rows, the second column holding 17.
    const int rows = (narrow + layout.columns - 1) / layout.columns;
    const int columnWidth = layout.labelWidth + gap + layout.fieldWidth + columnGap;
    auto add = [&](const RegisterField& field, int x, int y, int width) {
        // A field without a label still takes its place in the grid. The label sits 2 pixels lower
        // than its field.
        if (field.label) controls.push_back({uiStatic, noId, field.label, x, y + 2, layout.labelWidth, labelHeight});
        controls.push_back({uiEdit, field.id, "", x + layout.labelWidth + gap, y, width, fieldHeight,
                            uiStyleReadOnly | uiStyleDense});
    };
    // Division picks the column and the remainder the row: with 18 rows, field 18 is column 1, row
    // 0. The columns of the R5900 page are 32 + 4 + 248 + 10 = 294 pixels apart, so it starts at x
    // = 300.
    for (int i = 0; i < narrow; ++i)
        add(layout.fields[i], left + (i / rows) * columnWidth, top + (i % rows) * pitch, layout.fieldWidth);
    // Makes a wide field end where the last column ends. For the COP2C page, 3 * 190 - 10 - 104 -
    // 4 = 452, and 6 + 108 + 452 = 566 is also the right edge of the third column.
    const int wideWidth = layout.columns * columnWidth - columnGap - layout.labelWidth - gap;
    for (int i = 0; i < layout.wideFields; ++i)
        add(layout.fields[narrow + i], left, top + (rows + i) * pitch, wideWidth);
    // The last column needs no gap after it, so columnGap is taken off once and the left margin is
    // repeated on the right: the R5900 page is 6 + 588 - 10 + 6 = 590 wide.
    const int width = left + layout.columns * columnWidth - columnGap + left;
    const int height = top + (rows + layout.wideFields) * pitch + top;
    return {layout.resource, layout.caption, width, height, controls};
}

// A list with its scroll bar on the left.
void addListing(std::vector<UiControlTemplate>& controls, int listId, int scrollId, int x, int y, int width,
                int height) {
    controls.push_back({uiScrollBar, scrollId, "", x, y, scrollWidth, height});
    // The bar, a gap of 2 and the list together fill the width given, so callers can treat the
    // pair as one box.
    controls.push_back({uiListBox, listId, "", x + scrollWidth + 2, y, width - scrollWidth - 2, height, uiStyleDense});
}

// The list and the column of buttons within the 425 by 515 pixels the sheets
// leave. The buttons are given the room they ask for in the usual theme (a
// line of text and the button's padding), so the layout need not grow them:
// thirteen grown buttons with the gaps between them would pass the budget.
UiDialogTemplate debuggerTemplate() {
    constexpr int margin = 6, listWidth = 270, listHeight = 470;
    // The buttons start at x = 6 + 270 + 6 = 282 and the dialog is 282 + 136 + 6 = 424 wide, one
    // pixel inside the budget of 425. Widening the list or the buttons needs room taken elsewhere.
    constexpr int buttonX = margin + listWidth + margin, buttonWidth = 136, columnButtonHeight = 34,
                  buttonPitch = columnButtonHeight + 4;
    std::vector<UiControlTemplate> controls;
    addListing(controls, debuggerIdList, debuggerIdScroll, margin, margin, listWidth, listHeight);
    // The order here is the order on screen, from top to bottom. Each further button costs 38
    // pixels of height.
    const std::pair<int, const char*> buttons[] = {
        {debuggerIdGo, "Go"},
        {debuggerIdStep, "Step"},
        {debuggerIdSkip, "Skip"},
        {debuggerIdLog, "Un/Set Log"},
        {debuggerIdResetToPc, "Reset to PC"},
        {debuggerIdJump, "Jump to ADDR"},
        {debuggerIdBreakOnExec, "Bkpt on Exec"},
        {debuggerIdBreakOnCount, "Bkpt on Count"},
        {debuggerIdClearBreakpoints, "Clear Bkpts"},
        {debuggerIdDumpCode, "Dump code"},
        {debuggerIdDumpMemory, "Dump memory"},
        {debuggerIdCpuOps, "Cpu ops"},
        {debuggerIdClose, "Close"},
    };
    int y = margin;
    for (const auto& [id, text] : buttons) {
        controls.push_back({uiButton, id, text, buttonX, y, buttonWidth, columnButtonHeight});
        y += buttonPitch;
    }
    // After the loop y lies one pitch below the last button, so this steps back to that button's
    // lower edge: 500 - 38 + 34 = 496. That is below the list's end at 476, and the dialog becomes
    // 502 high, within the 515.
    const int bottom = std::max(margin + listHeight, y - buttonPitch + columnButtonHeight);
    return {debuggerResourceDebugger, "R5900 Debugger", buttonX + buttonWidth + margin, bottom + margin, controls};
}

UiDialogTemplate iopPageTemplate() {
    std::vector<UiControlTemplate> controls;
    addListing(controls, debuggerIdIopList, debuggerIdIopScroll, 6, 6, 576, 178);
    // The size is the listing plus a margin of 6 on each side: 576 + 12 and 178 + 12.
    return {debuggerResourceIopDisasm, "Iop Disasm", 588, 190, controls};
}

// One edit under its label, with OK and Cancel.
UiDialogTemplate askTemplate(int resource, const char* caption, int editId, const char* label) {
    // The caller passes the edit's id because the dialog procedure reads the field by it; the rest
    // is the same for the three dialogs made here.
    return {resource,
            caption,
            300,
            112,
            {{uiStatic, noId, label, 10, 10, 280, labelHeight},
             {uiEdit, editId, "", 10, 34, 140, editHeight},
             {uiButton, uiIdOk, "OK", 130, 74, 75, buttonHeight},
             {uiButton, uiIdCancel, "Cancel", 215, 74, 75, buttonHeight}}};
}

// Start, end and file name, each under its label, with OK and Cancel.
UiDialogTemplate dumpTemplate(int resource, const char* caption, const int ids[3], const char* const labels[3]) {
    std::vector<UiControlTemplate> controls;
    for (int i = 0; i < 3; ++i) {
        // Each group takes 56 pixels: labels at 10, 66 and 122, edits 22 below them. The last edit
        // ends at 170, above the buttons at 186. The third entry is the file name and gets the
        // wider edit.
        const int y = 10 + i * 56;
        controls.push_back({uiStatic, noId, labels[i], 10, y, 300, labelHeight});
        controls.push_back({uiEdit, ids[i], "", 10, y + 22, i == 2 ? 300 : 140, editHeight});
    }
    controls.push_back({uiButton, uiIdOk, "OK", 150, 186, 75, buttonHeight});
    controls.push_back({uiButton, uiIdCancel, "Cancel", 235, 186, 75, buttonHeight});
    return {resource, caption, 320, 226, controls};
}

UiDialogTemplate memoryTemplate() {
    // Here the bar is on the right: the list is 560 - 18 = 542 wide and the bar starts at x = 554,
    // so both end at 570, level with the patch box. The controls below the list are placed from
    // listY + listHeight and move with it.
    constexpr int listWidth = 560, listHeight = 340, listY = 48;
    std::vector<UiControlTemplate> controls = {
        {uiStatic, noId, "Address:", 10, 14, 80, labelHeight},
        {uiEdit, memoryIdAddress, "", 95, 10, 110, editHeight},
        {uiButton, memoryIdRawDump, "Raw dump", 352, 8, 105, buttonHeight},
        {uiButton, memoryIdClose, "Close", 465, 8, 105, buttonHeight},
        {uiListBox, memoryIdList, "", 10, listY, listWidth - scrollWidth - 2, listHeight, uiStyleDense},
        {uiScrollBar, memoryIdScroll, "", 10 + listWidth - scrollWidth, listY, scrollWidth, listHeight},
        {uiGroupBox, noId, "Memory Patch", 10, listY + listHeight + 10, listWidth, 72},
        {uiStatic, noId, "Address", 24, listY + listHeight + 44, 70, labelHeight},
        {uiEdit, memoryIdPatchAddress, "", 95, listY + listHeight + 40, 110, editHeight},
        {uiStatic, noId, "Data", 225, listY + listHeight + 44, 50, labelHeight},
        {uiEdit, memoryIdPatchData, "", 275, listY + listHeight + 40, 110, editHeight},
        {uiButton, memoryIdPatch, "Patch It", 455, listY + listHeight + 38, 105, buttonHeight},
    };
    UiDialogTemplate dialog{debuggerResourceMemory, "Memory", listWidth + 20, listY + listHeight + 94, controls};
    // Equal character widths keep the columns of the hexadecimal rows under each other.
    dialog.fixedFont = true;
    return dialog;
}

}  // namespace

// The closing numbers of each layout are columns, label width, field width and wide fields. These
// objects hold vectors built at program start, so initialisers of globals in other source files
// must not rely on them.
const RegisterPageLayout registerPageR5900{
    debuggerResourceR5900, "R5900", "R5900 Main registers", R5900PageProc, r5900Fields(), 2, 32, 248, 0};
const RegisterPageLayout registerPageCop0{
    debuggerResourceCop0, "COP0", "COP0 ", COP0PageProc, cop0Fields(), 3, 70, 80, 0};
const RegisterPageLayout registerPageCop1{
    debuggerResourceCop1, "COP1", "COP1 Registers ", COP1PageProc, cop1Fields(), 3, 44, 130, 0};
const RegisterPageLayout registerPageCop2F{debuggerResourceCop2F,
                                           "COP2F",
                                           "VUO Floating Point Registers",
                                           COP2FPageProc,
                                           floatFields(1005),
                                           2,
                                           36,
                                           248,
                                           0};
// The accumulator is the one wide field: its text is four floats joined by underscores, far longer
// than a 72 pixel field can show.
const RegisterPageLayout registerPageCop2C{debuggerResourceCop2C,
                                           "COP2C",
                                           "VUO Integer & Control Registers",
                                           COP2CPageProc,
                                           integerFields(1038, 1070),
                                           3,
                                           104,
                                           72,
                                           1};
const RegisterPageLayout registerPageVu1F{
    debuggerResourceVu1F, "VU1F", "VU1Floating Point Registers", VU1FPageProc, floatFields(1071), 2, 36, 248, 0};
const RegisterPageLayout registerPageVu1C{debuggerResourceVu1C,
                                          "VU1C",
                                          "VU1 Integer & Control Registers",
                                          VU1CPageProc,
                                          integerFields(1103, 1135),
                                          3,
                                          104,
                                          72,
                                          1};

// The position in this array is the page's index in the sheet and in fillPage. Reordering it means
// changing the cases there and the numbers in the page procedures as well.
const RegisterPageLayout* const registerPageLayouts[registerPageCount] = {
    &registerPageR5900, &registerPageCop0, &registerPageCop1, &registerPageCop2F,
    &registerPageCop2C, &registerPageVu1F, &registerPageVu1C,
};

std::vector<UiDialogTemplate> debuggerDialogTemplates() {
    // The ids stand in the order start, end, file name, the same as in the dump dialogs'
    // procedures, and each label belongs to the id at its position.
    static const int memoryDumpIds[3] = {dumpIdMemoryStart, dumpIdMemoryEnd, dumpIdMemoryFile};
    static const char* const memoryDumpLabels[3] = {"Start Address:", "End Address:", "Filename:"};
    static const int codeDumpIds[3] = {dumpIdCodeStart, dumpIdCodeEnd, dumpIdCodeFile};
    static const char* const codeDumpLabels[3] = {"Start PC Address:", "End PC Address:", "Filename:"};
    std::vector<UiDialogTemplate> templates = {
        debuggerTemplate(),
        iopPageTemplate(),
        askTemplate(debuggerResourceBreakOnExec, "BreakPoint on Exec", debuggerIdBreakAddress,
                    "Enter BreakPoint Address:"),
        askTemplate(debuggerResourceBreakOnCount, "BreakPoint on Count", debuggerIdBreakCount,
                    "Enter BreakPoint Count:"),
        askTemplate(debuggerResourceJump, "Jump to specific address", debuggerIdJumpAddress, "Enter new PC Address:"),
        memoryTemplate(),
        dumpTemplate(debuggerResourceDumpMemory, "Dump memory", memoryDumpIds, memoryDumpLabels),
        dumpTemplate(debuggerResourceDumpCode, "Dump code", codeDumpIds, codeDumpLabels),
    };
    // Appends the seven register pages to the eight windows above, fifteen templates in all.
    for (const RegisterPageLayout* layout : registerPageLayouts) templates.push_back(pageTemplate(*layout));
    return templates;
}
