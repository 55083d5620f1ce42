// The layouts of the front end's dialogs. The program carries no resource
// files: each dialog resource is a template made here and registered with the
// toolkit under its number. Texts that the dialog procedures set at init are
// given in English here as well, so that a template reads on its own.
#include <vector>

#include "frontend/config_dialog.h"
#include "frontend/dialogs.h"
#include "platform/ui/ui.h"

namespace {

constexpr int noId = -1;  // labels nobody addresses
constexpr int buttonHeight = 24;
constexpr int listHeight = 24;
constexpr int labelHeight = 16;

// ---- Configuration ----

// One slot: a label above its list and its three buttons below it.
void addSlot(std::vector<UiControlTemplate>& controls, int x, int y, int labelId, const char* label,
             PluginSlot slot) {
    constexpr int buttonWidth = 70;
    constexpr int buttonStep = 72;
    const ConfigSlotControls& ids = configSlotControls[slot];
    controls.push_back({uiStatic, labelId, label, x, y, 215, labelHeight});
    controls.push_back({uiComboList, ids.list, "", x, y + 18, 215, listHeight});
    const char* texts[configButtonCount] = {"Configure...", "Test...", "About..."};
    for (int button = 0; button < configButtonCount; ++button)
        controls.push_back({uiButton, ids.buttons[button], texts[button], x + button * buttonStep, y + 48, buttonWidth,
                            buttonHeight});
}

UiDialogTemplate configTemplate() {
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
    controls.push_back({uiStatic, configIdBiosLabel, "Bios", right, 10 + 4 * rowStep, 215, labelHeight});
    controls.push_back({uiComboList, configIdBiosList, "", right, 28 + 4 * rowStep, 215, listHeight});
    controls.push_back({uiButton, configIdSetBiosDir, "Set Bios Directory", left, 430, 140, buttonHeight});
    controls.push_back({uiButton, configIdSetPluginsDir, "Set Plugins Directory", 155, 430, 150, buttonHeight});
    controls.push_back({uiButton, uiIdOk, "OK", 320, 430, 65, buttonHeight});
    controls.push_back({uiButton, uiIdCancel, "Cancel", 395, 430, 65, buttonHeight});
    return {dialogResourceConfig, "Configuration", 470, 464, controls};
}

using TemplateMaker = UiDialogTemplate (*)();
constexpr TemplateMaker templateMakers[] = {
    configTemplate,
};

}  // namespace

void dialogsRegisterTemplates() {
    for (TemplateMaker make : templateMakers) uiRegisterDialog(make());
}

void dialogsRegisterTemplate(int resource) {
    for (TemplateMaker make : templateMakers) {
        UiDialogTemplate dialogTemplate = make();
        if (dialogTemplate.resource == resource) uiRegisterDialog(dialogTemplate);
    }
}
