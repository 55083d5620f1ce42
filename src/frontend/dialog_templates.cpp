// The layouts of the front end's dialogs. The program carries no resource
// files: each dialog resource is a template made here and registered with the
// toolkit under its number. Texts that the dialog procedures set at init are
// given in English here as well, so that a template reads on its own.
#include <vector>

#include "debug/deci2_server.h"
#include "frontend/config_dialog.h"
#include "frontend/cpu_dialogs.h"
#include "frontend/debugger_dialogs.h"
#include "frontend/dialogs.h"
#include "frontend/misc_dialogs.h"
#include "frontend/patch_browser.h"
#include "platform/ui/ui.h"

namespace {

// Describes the front end's dialogs as lists of controls with fixed pixel positions and registers
// them with the toolkit. Each maker function builds one template from scratch, and templateMakers
// lists the makers so that both registration functions walk the same set. The debugger's templates
// come from debuggerDialogTemplates, and the DECI2 dialogs register themselves through a call of
// their own. The control ids are what the dialog procedures use to find their controls, so a
// control can be moved freely but not renumbered on its own.
constexpr int noId = -1;  // labels nobody addresses
constexpr int buttonHeight = 24;
constexpr int listHeight = 24;
constexpr int labelHeight = 16;
constexpr int editHeight = 22;
constexpr int boxHeight = 20;

// ---- Configuration ----

// One slot: a label above its list and its three buttons below it.
void addSlot(std::vector<UiControlTemplate>& controls, int x, int y, int labelId, const char* label,
             PluginSlot slot) {
    constexpr int buttonWidth = 70;
    constexpr int buttonStep = 72;
    // The table is indexed by the slot itself, so its rows must follow the values of PluginSlot.
    const ConfigSlotControls& ids = configSlotControls[slot];
    // The label and the list span the three buttons.
    constexpr int width = 2 * buttonStep + buttonWidth;
    // The width comes to 2 * 72 + 70 = 214, the same as the literal widths of the BIOS list and
    // the folder fields in configTemplate; changing the buttons means changing those too.
    controls.push_back({uiStatic, labelId, label, x, y, width, labelHeight});
    controls.push_back({uiComboList, ids.list, "", x, y + 18, width, listHeight});
    // The order must match ids.buttons. With a larger configButtonCount the extra entries would be
    // null, so a new button needs its text here.
    const char* texts[configButtonCount] = {"Configure...", "Test...", "About..."};
    for (int button = 0; button < configButtonCount; ++button)
        controls.push_back({uiButton, ids.buttons[button], texts[button], x + button * buttonStep, y + 48, buttonWidth,
                            buttonHeight});
}

UiDialogTemplate configTemplate() {
    // A slot is 214 wide and 48 + 24 = 72 high. The left column therefore ends at 224, before the
    // right one at 245, and a row step of 88 leaves 16 pixels between slots.
    constexpr int left = 10, right = 245, rowStep = 88;
    std::vector<UiControlTemplate> controls;
    addSlot(controls, left, 10, configIdGraphicsLabel, "Graphics", pluginSlotGS);
    addSlot(controls, right, 10, configIdSoundLabel, "Sound", pluginSlotSPU2);
    addSlot(controls, left, 10 + rowStep, configIdFirstPadLabel, "First Controller", pluginSlotPAD1);
    addSlot(controls, right, 10 + rowStep, configIdSecondPadLabel, "Second Controller", pluginSlotPAD2);
    addSlot(controls, left, 10 + 2 * rowStep, configIdCdvdLabel, "Cdvdrom", pluginSlotCDVD);
    addSlot(controls, right, 10 + 2 * rowStep, noId, "Dev9", pluginSlotDEV9);
    addSlot(controls, left, 10 + 3 * rowStep, noId, "Usb", pluginSlotUSB);
    addSlot(controls, right, 10 + 3 * rowStep, noId, "FireWire", pluginSlotFW);
    // The Bios list stands in the fifth row, at y = 10 + 4 * 88 = 362, with the plugins folder
    // beside it. Whatever follows is placed from that row, so another row of slots means raising
    // the 4 throughout.
    controls.push_back({uiStatic, configIdBiosLabel, "Bios", right, 10 + 4 * rowStep, 214, labelHeight});
    controls.push_back({uiComboList, configIdBiosList, "", right, 28 + 4 * rowStep, 214, listHeight});
    // Beside the BIOS list, the folders in use; below, what was left out of the lists and why.
    constexpr int columnWidth = 214, fullWidth = right + columnWidth - left;
    controls.push_back({uiStatic, configIdPluginsFolderLabel, "Plugins folder:", left, 10 + 4 * rowStep, columnWidth,
                        labelHeight});
    controls.push_back({uiEdit, configIdPluginsFolder, "", left, 28 + 4 * rowStep, columnWidth, editHeight,
                        uiStyleReadOnly});
    controls.push_back({uiStatic, configIdBiosFolderLabel, "Bios folder:", left, 58 + 4 * rowStep, columnWidth,
                        labelHeight});
    controls.push_back({uiEdit, configIdBiosFolder, "", left, 76 + 4 * rowStep, columnWidth, editHeight,
                        uiStyleReadOnly});
    // Spans both columns: 245 + 214 - 10 = 449, from the left margin to the right column's edge.
    controls.push_back({uiStatic, configIdLeftOutLabel, "Left out of the lists:", left, 106 + 4 * rowStep, fullWidth,
                        labelHeight});
    controls.push_back({uiEdit, configIdLeftOut, "", left, 124 + 4 * rowStep, fullWidth, 70,
                        uiStyleMultiline | uiStyleReadOnly});
    // The box above ends at 124 + 70 = 194 from the fifth row's offset, which leaves 10 pixels
    // before the buttons. In numbers, the buttons are at 204 + 352 = 556 and the dialog is 590
    // high.
    constexpr int bottom = 204 + 4 * rowStep;
    controls.push_back({uiButton, configIdSetBiosDir, "Set Bios Directory", left, bottom, 140, buttonHeight});
    controls.push_back({uiButton, configIdSetPluginsDir, "Set Plugins Directory", 155, bottom, 150, buttonHeight});
    controls.push_back({uiButton, uiIdOk, "OK", 320, bottom, 65, buttonHeight});
    controls.push_back({uiButton, uiIdCancel, "Cancel", 395, bottom, 65, buttonHeight});
    return {dialogResourceConfig, "Configuration", 470, bottom + 34, controls};
}

// ---- CPU, Advanced, Logging ----

UiDialogTemplate cpuTemplate() {
    // Labels and values are separate controls with their own ids, so a label can be given another
    // text without touching the value beside it. The four values start empty.
    std::vector<UiControlTemplate> controls = {
        {uiStatic, cpuIdVendorLabel, "CPU vendor ", 10, 10, 90, labelHeight},
        {uiStatic, cpuIdFamilyLabel, "Family", 10, 34, 90, labelHeight},
        {uiStatic, cpuIdSpeedLabel, "Cpu Speed", 10, 58, 90, labelHeight},
        {uiStatic, cpuIdFeaturesLabel, "Features", 10, 82, 90, labelHeight},
        {uiStatic, cpuIdVendor, "", 105, 10, 305, labelHeight},
        {uiStatic, cpuIdFamily, "", 105, 34, 305, labelHeight},
        {uiStatic, cpuIdSpeed, "", 105, 58, 305, labelHeight},
        {uiStatic, cpuIdFeatures, "", 105, 82, 305, labelHeight},
        {uiRadio, cpuIdInterpreter, "Interpreter -The slowest but the most compatible cpu core", 10, 115, 400, boxHeight},
        {uiRadio, cpuIdRecompiler, "Recompiler - Much faster than Intepreter(Needs MMX)", 10, 140, 400, boxHeight},
        {uiRadio, cpuIdRecompilerVu, "Recompiler+VuRecs - The fastest setting (Needs SSE,SSE2)", 10, 165, 400,
         boxHeight},
        {uiButton, uiIdOk, "OK", 250, 220, 75, buttonHeight},
        {uiButton, uiIdCancel, "Cancel", 335, 220, 75, buttonHeight},
    };
    return {dialogResourceCpu, "Cpu Config", 420, 256, controls};
}

UiDialogTemplate advancedTemplate() {
    // The group box ends at 5 + 205 = 210, and the two buttons below it start at 222. The clock's
    // edit and its Reset button belong inside the box, so a further check box needs the box made
    // taller and the rows below moved.
    std::vector<UiControlTemplate> controls = {
        {uiGroupBox, advancedIdGroup, "Very Advanced", 5, 5, 350, 205},
        {uiCheckBox, advancedIdRegcache, "Enable Reg Caching", 15, 25, 330, boxHeight},
        {uiCheckBox, advancedIdInterlaceHack, "Enable Interlace Hack", 15, 50, 330, boxHeight},
        {uiCheckBox, advancedIdSafeCounters, "Enable Safe IOP Counters", 15, 75, 330, boxHeight},
        {uiCheckBox, advancedIdFastDvd, "Fast CD/DVD Reads", 15, 100, 330, boxHeight},
        {uiCheckBox, advancedIdFastIopClock, "Enable Fast IOP Clock (Clk to 86864000)", 15, 125, 330, boxHeight},
        {uiStatic, advancedIdClockLabel, "IOP Clock", 15, 150, 120, labelHeight},
        {uiEdit, advancedIdPsxClk, "", 15, 168, 120, editHeight},
        {uiButton, advancedIdReset, "Reset", 145, 167, 80, buttonHeight},
        {uiButton, uiIdOk, "OK", 190, 222, 75, buttonHeight},
        {uiButton, uiIdCancel, "Cancel", 275, 222, 75, buttonHeight},
    };
    return {dialogResourceAdvanced, "Advanced Options", 360, 256, controls};
}

// One check box of the Logging dialog. The bit is added to loggingIdFirstBit to give the control's
// id, so it must be unique across the three tables.
struct LoggingBox {
    int bit;
    const char* text;
};
// The same text may appear for both processors, as "HW log" does with bits 2 and 22; the bit tells
// them apart. Bits 17 to 19 and 28 have no box in the three tables.
constexpr LoggingBox eeBoxes[] = {
    {0, "Cpu log"},   {1, "Unknown Memory log"}, {2, "HW log"},    {3, "DMA log"},  {4, "Bios log"},
    {5, "Elf log"},   {6, "FPU log"},            {7, "MMI log"},   {8, "VUO log"},  {9, "COP0 log"},
    {10, "VIF log"},  {11, "Stratch pad log"},   {12, "Gif log"},  {13, "SIF log"}, {14, "IPU log"},
    {15, "VUMicro log"}, {16, "RPC services log"},
};
constexpr LoggingBox iopBoxes[] = {
    {20, "IOP cpu log"}, {21, "Unknown Memory log"}, {22, "HW log"},  {23, "Bios log"},
    {24, "DMA log"},     {25, "PAD log"},            {26, "GTE log"}, {27, "CDR log"},
};
constexpr LoggingBox otherBoxes[] = {{29, "Counters log"}, {30, "Symbols log"}, {31, "Log to STDOUT"}};

UiDialogTemplate loggingTemplate() {
    constexpr int step = 22;
    std::vector<UiControlTemplate> controls;
    // Seventeen boxes at a step of 22 put the last one at 10 + 16 * 22 = 362, ending at 382 in a
    // dialog 394 high. One more would not fit without a taller dialog.
    int y = 10;
    for (const LoggingBox& box : eeBoxes) {
        controls.push_back({uiCheckBox, loggingIdFirstBit + box.bit, box.text, 10, y, 170, boxHeight});
        y += step;
    }
    // The 8 is the number of entries in iopBoxes and has to follow it. The frame is 8 * 22 + 25 =
    // 201 high and ends at 206, just below the last box, which ends at 199.
    controls.push_back({uiGroupBox, loggingIdIopGroup, "IOP", 190, 5, 180, 8 * step + 25});
    y = 25;
    for (const LoggingBox& box : iopBoxes) {
        controls.push_back({uiCheckBox, loggingIdFirstBit + box.bit, box.text, 200, y, 160, boxHeight});
        y += step;
    }
    // Starts below the IOP frame's end at 206. The three boxes stand at 215, 237 and 259.
    y = 215;
    for (const LoggingBox& box : otherBoxes) {
        controls.push_back({uiCheckBox, loggingIdFirstBit + box.bit, box.text, 200, y, 160, boxHeight});
        y += step;
    }
    // This box has an id of its own and no bit from the tables. After the loop y is 281, so it
    // stands at 291, set off by 10 more pixels.
    controls.push_back({uiCheckBox, loggingIdLog, "Log", 200, y + 10, 160, boxHeight});
    controls.push_back({uiButton, uiIdOk, "OK", 290, 360, 75, buttonHeight});
    return {dialogResourceLogging, "Logging", 380, 394, controls};
}

// ---- Memory cards, program arguments, About ----

UiDialogTemplate mcdTemplate() {
    // The second card repeats the first card's three controls 50 pixels lower, with ids of its
    // own.
    std::vector<UiControlTemplate> controls = {
        {uiStatic, mcdIdCard1Label, "Memory Card 1", 10, 10, 300, labelHeight},
        {uiEdit, mcdIdCard1Edit, "", 10, 28, 300, editHeight},
        {uiButton, mcdIdCard1Select, "Select Mcd", 315, 27, 95, buttonHeight},
        {uiStatic, mcdIdCard2Label, "Memory Card 2", 10, 60, 300, labelHeight},
        {uiEdit, mcdIdCard2Edit, "", 10, 78, 300, editHeight},
        {uiButton, mcdIdCard2Select, "Select Mcd", 315, 77, 95, buttonHeight},
        {uiButton, uiIdOk, "OK", 250, 115, 75, buttonHeight},
        {uiButton, uiIdCancel, "Cancel", 335, 115, 75, buttonHeight},
    };
    return {dialogResourceMcd, "Memcard Manager", 420, 150, controls};
}

UiDialogTemplate argumentsTemplate() {
    // The tip holds a line break, so it is given 34 pixels, enough for two lines of labelHeight.
    std::vector<UiControlTemplate> controls = {
        {uiStatic, argumentsIdPrompt, "Fill in the command line arguments for opened program:", 10, 10, 360,
         labelHeight},
        {uiEdit, argumentsIdEdit, "", 10, 30, 360, editHeight},
        {uiStatic, argumentsIdTip, "Tip: If you don't know what to write\nleave it blank", 10, 60, 360, 34},
        {uiButton, uiIdOk, "OK", 210, 110, 75, buttonHeight},
        {uiButton, uiIdCancel, "Cancel", 295, 110, 75, buttonHeight},
    };
    return {dialogResourceArguments, "Program arguments", 380, 146, controls};
}

// The title stops at x = 220 and the credits begin at y = 130, which leaves the upper right part
// free for the picture. Credits and greetings start empty.
UiDialogTemplate aboutTemplate() {
    // The picture is added at init, to the right of the title.
    std::vector<UiControlTemplate> controls = {
        {uiStatic, aboutIdTitle, "KORIM EMU\n", 10, 10, 210, 40},
        {uiStatic, aboutIdCredits, "", 10, 130, 430, 70},
        {uiStatic, aboutIdGreetings, "", 10, 215, 430, 55},
        {uiButton, uiIdOk, "OK", 365, 275, 75, buttonHeight},
    };
    return {dialogResourceAbout, "About", 450, 310, controls};
}

// ---- Patch browser ----

UiDialogTemplate patchesTemplate() {
    // File names on the left; titles, the editor and the search field on the right.
    std::vector<UiControlTemplate> controls = {
        {uiListBox, patchBrowserFileList, "", 10, 10, 170, 330},
        {uiListBox, patchBrowserTitleList, "", 190, 10, 400, 120},
        {uiEdit, patchBrowserEditor, "", 190, 138, 400, 202, uiStyleMultiline},
        {uiStatic, patchBrowserSearchLabel, "Search game name patch:", 10, 353, 170, labelHeight},
        {uiEdit, patchBrowserSearch, "", 190, 350, 400, editHeight},
        {uiButton, patchBrowserNewButton, "New Patch", 10, 384, 110, buttonHeight},
        {uiButton, patchBrowserSaveButton, "Save Patch", 128, 384, 110, buttonHeight},
        {uiButton, patchBrowserRefreshButton, "Refresh List", 246, 384, 110, buttonHeight},
        {uiButton, patchBrowserExitButton, "Exit", 480, 384, 110, buttonHeight},
    };
    return {dialogResourcePatches, "Patches Browser", 600, 418, controls};
}

using TemplateMaker = UiDialogTemplate (*)();
// A new dialog of this file needs its maker added here and nothing more; both functions below pick
// it up.
constexpr TemplateMaker templateMakers[] = {
    configTemplate,    cpuTemplate,   advancedTemplate, loggingTemplate, mcdTemplate,
    argumentsTemplate, aboutTemplate, patchesTemplate,
};

}  // namespace

// Has to run before a dialog is opened by its number, since the number is looked up among the
// registered templates.
void dialogsRegisterTemplates() {
    for (TemplateMaker make : templateMakers) uiRegisterDialog(make());
    for (const UiDialogTemplate& dialogTemplate : debuggerDialogTemplates()) uiRegisterDialog(dialogTemplate);
    deci2RegisterDialogs();
}

// Builds the templates again and registers the one with this number, giving it its initial layout.
// A template's number is known only once it is made, so the makers all run even after a match. A
// number found neither in templateMakers nor among the debugger's templates registers nothing.
void dialogsRegisterTemplate(int resource) {
    for (TemplateMaker make : templateMakers) {
        UiDialogTemplate dialogTemplate = make();
        if (dialogTemplate.resource == resource) uiRegisterDialog(dialogTemplate);
    }
    for (const UiDialogTemplate& dialogTemplate : debuggerDialogTemplates())
        if (dialogTemplate.resource == resource) uiRegisterDialog(dialogTemplate);
}
