#include "frontend/config_dialog.h"

#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "services/config.h"
#include "frontend/dialogs.h"
#include "frontend/run_control.h"
#include "platform/host.h"
#include "platform/i18n.h"
#include "platform/library.h"
#include "services/bios.h"
#include "services/log.h"

namespace {

namespace fs = std::filesystem;

using GetLibTypeFn = u32(KORIM_STDCALL*)();
using GetLibNameFn = const char*(KORIM_STDCALL*)();
using GetLibVersion2Fn = u32(KORIM_STDCALL*)(u32 type);
using PadQueryFn = u32(KORIM_STDCALL*)();

// A library kind: its type bit and the interface version it must report in
// bits 16-31 of PS2EgetLibVersion2. The pad kind serves two slots.
struct ConfigKind {
    u32 typeBit;
    u32 version;
    const char* exportPrefix;  // of its configure, test and about exports
};
enum ConfigKindIndex : int { kindGS, kindPAD, kindSPU2, kindCDVD, kindDEV9, kindUSB, kindFW, kindCount };
constexpr ConfigKind configKinds[kindCount] = {
    {0x01, 6, "GS"},   {0x02, 2, "PAD"},  {0x04, 4, "SPU2"}, {0x08, 5, "CDVD"},
    {0x10, 3, "DEV9"}, {0x20, 3, "USB"}, {0x40, 2, "FW"},
};

// The PADquery bits that put a pad library into the first and second controller's list.
constexpr u32 padQueryFirst = 1u << 0;
constexpr u32 padQuerySecond = 1u << 1;

using ConfigField = char (ConfigRecord::*)[256];
using ButtonHandler = void (*)(UiWindow dialog);

// The eight slots, in the order of Config's fields (PluginSlot).
struct ConfigSlot {
    ConfigKindIndex kind;
    u32 padQueryBit;  // pads only
    ConfigField field;
    ButtonHandler handlers[configButtonCount];
};
const ConfigSlot configSlots[pluginSlotCount] = {
    {kindGS, 0, &ConfigRecord::GS, {callGSconfigure, callGStest, callGSabout}},
    {kindPAD, padQueryFirst, &ConfigRecord::PAD1, {callPAD1configure, callPAD1test, callPAD1about}},
    {kindPAD, padQuerySecond, &ConfigRecord::PAD2, {callPAD2configure, callPAD2test, callPAD2about}},
    {kindSPU2, 0, &ConfigRecord::SPU2, {callSPU2configure, callSPU2test, callSPU2about}},
    {kindCDVD, 0, &ConfigRecord::CDVD, {callCDVDconfigure, callCDVDtest, callCDVDabout}},
    {kindDEV9, 0, &ConfigRecord::DEV9, {callDEV9configure, callDEV9test, callDEV9about}},
    {kindUSB, 0, &ConfigRecord::USB, {callUSBconfigure, callUSBtest, callUSBabout}},
    {kindFW, 0, &ConfigRecord::FW, {callFWconfigure, callFWtest, callFWabout}},
};

constexpr const char* buttonExportSuffix[configButtonCount] = {"configure", "test", "about"};

// Control texts set at init; the labels of DEV9, USB and FW keep the template's.
struct ControlText {
    int id;
    const char* text;
};
constexpr ControlText configTexts[] = {
    {uiIdOk, N_("OK")},
    {uiIdCancel, N_("Cancel")},
    {configIdGraphicsLabel, N_("Graphics")},
    {configIdFirstPadLabel, N_("First Controller")},
    {configIdSecondPadLabel, N_("Second Controller")},
    {configIdSoundLabel, N_("Sound")},
    {configIdCdvdLabel, N_("Cdvdrom")},
    {configIdBiosLabel, N_("Bios")},
    {configIdSetBiosDir, N_("Set Bios Directory")},
    {configIdSetPluginsDir, N_("Set Plugins Directory")},
};
constexpr const char* buttonTexts[configButtonCount] = {N_("Configure..."), N_("Test..."), N_("About...")};

// The nine lists: the BIOS first, then the slots (the order OK copies them in).
constexpr int listCount = 1 + pluginSlotCount;
int listId(int index) { return index == 0 ? configIdBiosList : configSlotControls[index - 1].list; }

// folder followed by name in 256 bytes; false when it does not fit.
bool joinPath(const char* folder, const char* name, char (&out)[256]) {
    int length = std::snprintf(out, sizeof out, "%s%s", folder, name);
    return length >= 0 && length < static_cast<int>(sizeof out);
}

// The folder to search: an empty setting is the working directory.
std::string searchFolder(const char* folder) { return folder[0] ? hostPath(folder) : std::string("."); }

bool hasPluginSuffix(const std::string& name) {
    std::size_t suffix = std::strlen(configPluginSuffix);
    return name.size() >= suffix && strcasecmp(name.c_str() + name.size() - suffix, configPluginSuffix) == 0;
}

void addItem(UiWindow dialog, int list, const char* text, const std::string& file, const char* configured) {
    int index = uiComboAdd(dialog, list, text, strdup(file.c_str()));
    if (strcasecmp(file.c_str(), configured) == 0) uiComboSelect(dialog, list, index);
}

template <class Fn>
Fn lookUp(void* handle, const char* name) {
    void* address = libSymbol(handle, name);
    if (libError() || !address) return nullptr;
    Fn function;
    std::memcpy(&function, &address, sizeof function);
    return function;
}

void listKind(UiWindow dialog, ConfigKindIndex kindIndex, const std::string& file, void* handle,
              GetLibNameFn getName, GetLibVersion2Fn getVersion) {
    const ConfigKind& kind = configKinds[kindIndex];
    u32 version = getVersion(kind.typeBit);
    u32 query = 0;
    bool usable = (version >> 16) == kind.version;
    if (usable && kindIndex == kindPAD) {
        // A pad library says which controllers it serves; without the answer it serves neither.
        PadQueryFn padQuery = lookUp<PadQueryFn>(handle, "PADquery");
        if (padQuery) query = padQuery();
        else usable = false;
    }
    if (!usable) {
        consolePrintf("Plugin %s: Version %x != %x\n", file.c_str(), version >> 16, kind.version);
        return;
    }
    const char* name = getName();
    char text[256];
    std::snprintf(text, sizeof text, "%s %d.%d", name ? name : "", (version >> 8) & 0xFF, version & 0xFF);
    for (int slot = 0; slot < pluginSlotCount; ++slot) {
        const ConfigSlot& entry = configSlots[slot];
        if (entry.kind != kindIndex) continue;
        if (entry.padQueryBit && !(query & entry.padQueryBit)) continue;
        addItem(dialog, configSlotControls[slot].list, text, file, Config.*entry.field);
    }
}

void listPlugin(UiWindow dialog, const std::string& file) {
    char path[256];
    if (!joinPath(Config.PluginsDir, file.c_str(), path)) {
        consolePrintf("Plugin %s: path too long\n", file.c_str());
        return;
    }
    errno = 0;
    void* handle = libOpen(hostPath(path).c_str());
    if (!handle) {
        consolePrintf("%s: %d\n", path, errno);
        return;
    }
    auto getType = lookUp<GetLibTypeFn>(handle, "PS2EgetLibType");
    auto getName = lookUp<GetLibNameFn>(handle, "PS2EgetLibName");
    auto getVersion = lookUp<GetLibVersion2Fn>(handle, "PS2EgetLibVersion2");
    if (getType && getName && getVersion) {
        u32 type = getType();
        for (int kind = 0; kind < kindCount; ++kind)
            if (type & configKinds[kind].typeBit)
                listKind(dialog, static_cast<ConfigKindIndex>(kind), file, handle, getName, getVersion);
    }
    libClose(handle);
}

void listPlugins(UiWindow dialog) {
    std::error_code error;
    for (fs::directory_iterator entry(searchFolder(Config.PluginsDir), error), end; !error && entry != end;
         entry.increment(error)) {
        std::string file = entry->path().filename().string();
        if (hasPluginSuffix(file)) listPlugin(dialog, file);
    }
}

void listBiosImages(UiWindow dialog) {
    std::error_code error;
    for (fs::directory_iterator entry(searchFolder(Config.BiosDir), error), end; !error && entry != end;
         entry.increment(error)) {
        std::string file = entry->path().filename().string();
        std::error_code sizeError;
        std::uintmax_t size = entry->file_size(sizeError);
        if (sizeError || size > configMaxBiosFileSize) continue;
        char description[biosDescriptionSize];
        if (DescribeBiosFile(file.c_str(), description) != 1) continue;
        addItem(dialog, configIdBiosList, description, file, Config.Bios);
    }
}

const char* selectedFile(UiWindow dialog, int list) {
    int index = uiComboSelection(dialog, list);
    return index < 0 ? nullptr : static_cast<const char*>(uiComboData(dialog, list, index));
}

// One slot button: the selected library is opened by itself, whatever the
// emulation has loaded, so any listed library can be tried before OK.
void callSlotExport(UiWindow dialog, PluginSlot slot, ConfigButton button) {
    const char* file = selectedFile(dialog, configSlotControls[slot].list);
    if (!file) return;
    char path[256];
    if (!joinPath(Config.PluginsDir, file, path)) return;
    void* handle = libOpen(hostPath(path).c_str());
    if (!handle) return;
    std::string name = std::string(configKinds[configSlots[slot].kind].exportPrefix) + buttonExportSuffix[button];
    void* address = libSymbol(handle, name.c_str());
    s32 result = 0;
    if (!libError() && address) {
        if (button == configButtonTest) {
            PluginTestFn test;
            std::memcpy(&test, &address, sizeof test);
            result = test();
        } else {
            PluginVoidFn call;
            std::memcpy(&call, &address, sizeof call);
            call();
        }
    }
    libClose(handle);
    if (button == configButtonTest) {
        showMessage("%s", result == 0 ? _("This plugin reports that should work correctly")
                                      : _("This plugin reports that should not work correctly"));
    }
}

void selectFolder(UiWindow dialog, const char* title, char (&field)[256]) {
    char folder[256];
    if (browseForFolder(dialog, title, folder) != 0) return;
    std::memcpy(field, folder, sizeof field);
    configDlgFreeItems(dialog);
    configDlgFillLists(dialog);
}

void initDialog(UiWindow dialog) {
    uiSetCaption(dialog, _("Configuration"));
    for (const ControlText& entry : configTexts) uiSetText(dialog, entry.id, _(entry.text));
    for (const ConfigSlotControls& slot : configSlotControls)
        for (int button = 0; button < configButtonCount; ++button)
            uiSetText(dialog, slot.buttons[button], _(buttonTexts[button]));
}

bool runSlotButton(UiWindow dialog, int id) {
    for (int slot = 0; slot < pluginSlotCount; ++slot)
        for (int button = 0; button < configButtonCount; ++button)
            if (configSlotControls[slot].buttons[button] == id) {
                configSlots[slot].handlers[button](dialog);
                return true;
            }
    return false;
}

}  // namespace

const ConfigSlotControls configSlotControls[pluginSlotCount] = {
    {configIdGSList, {1056, 1057, 1058}},   {configIdPAD1List, {1067, 1068, 1069}},
    {configIdPAD2List, {1071, 1072, 1073}}, {configIdSPU2List, {1059, 1060, 1061}},
    {configIdCDVDList, {1062, 1063, 1064}}, {configIdDEV9List, {1074, 1075, 1076}},
    {configIdUSBList, {1078, 1079, 1080}},  {configIdFWList, {1082, 1083, 1084}},
};

#define KORIM_CONFIG_SLOT_BUTTONS(name, slot)                                                  \
    void call##name##configure(UiWindow dialog) { callSlotExport(dialog, slot, configButtonConfigure); } \
    void call##name##test(UiWindow dialog) { callSlotExport(dialog, slot, configButtonTest); }           \
    void call##name##about(UiWindow dialog) { callSlotExport(dialog, slot, configButtonAbout); }
KORIM_CONFIG_SLOT_BUTTONS(GS, pluginSlotGS)
KORIM_CONFIG_SLOT_BUTTONS(PAD1, pluginSlotPAD1)
KORIM_CONFIG_SLOT_BUTTONS(PAD2, pluginSlotPAD2)
KORIM_CONFIG_SLOT_BUTTONS(SPU2, pluginSlotSPU2)
KORIM_CONFIG_SLOT_BUTTONS(CDVD, pluginSlotCDVD)
KORIM_CONFIG_SLOT_BUTTONS(DEV9, pluginSlotDEV9)
KORIM_CONFIG_SLOT_BUTTONS(USB, pluginSlotUSB)
KORIM_CONFIG_SLOT_BUTTONS(FW, pluginSlotFW)
#undef KORIM_CONFIG_SLOT_BUTTONS

int openConfigDialog(UiWindow owner) {
    dialogsRegisterTemplate(dialogResourceConfig);
    return uiDialogBox(dialogResourceConfig, owner, configDlgProc) == 1 ? 1 : 0;
}

int configDlgProc(UiWindow dialog, int message, u32 wParam, s32) {
    if (message == uiMsgInitDialog) {
        initDialog(dialog);
        return configDlgFillLists(dialog);
    }
    // OK and Cancel free the item data; a dialog that goes away otherwise must too.
    if (message == uiMsgDestroy) {
        configDlgFreeItems(dialog);
        return 0;
    }
    if (message != uiMsgCommand) return 0;
    int id = uiCommandId(wParam);
    switch (id) {
    case uiIdOk: configDlgOk(dialog); return 1;
    case uiIdCancel: configDlgCancel(dialog); return 1;
    case configIdSetBiosDir: selectBiosDir(dialog); return 1;
    case configIdSetPluginsDir: selectPluginsDir(dialog); return 1;
    default: return runSlotButton(dialog, id) ? 1 : 0;
    }
}

int configDlgFillLists(UiWindow dialog) {
    listPlugins(dialog);
    listBiosImages(dialog);
    for (int list = 0; list < listCount; ++list)
        if (uiComboSelection(dialog, listId(list)) < 0 && uiComboCount(dialog, listId(list)) > 0)
            uiComboSelect(dialog, listId(list), 0);
    return 1;
}

void configDlgFreeItems(UiWindow dialog) {
    for (int list = 0; list < listCount; ++list) {
        int id = listId(list);
        for (int item = 0, count = uiComboCount(dialog, id); item < count; ++item) std::free(uiComboData(dialog, id, item));
        uiComboReset(dialog, id);
    }
}

void configDlgOk(UiWindow dialog) {
    if (const char* file = selectedFile(dialog, configIdBiosList)) std::snprintf(Config.Bios, sizeof Config.Bios, "%s", file);
    for (int slot = 0; slot < pluginSlotCount; ++slot) {
        char(&field)[256] = Config.*configSlots[slot].field;
        if (const char* file = selectedFile(dialog, configSlotControls[slot].list))
            std::snprintf(field, sizeof field, "%s", file);
    }
    configDlgFreeItems(dialog);
    uiEndDialog(dialog, 1);
    saveConfig();
    // The next run starts from power-on with the new BIOS and plug-ins.
    needsReset = 1;
}

void configDlgCancel(UiWindow dialog) {
    configDlgFreeItems(dialog);
    uiEndDialog(dialog, 0);
}

int browseForFolder(UiWindow owner, const char* title, char* out) {
    char folder[uiPathMax];
    if (!uiBrowseFolder(owner, title, folder)) return -1;
    std::size_t length = std::strlen(folder);
    if (length == 0 || length + (folder[length - 1] == '/' ? 0 : 1) >= sizeof folder) return -1;
    if (folder[length - 1] != '/') std::strcat(folder, "/");
    std::memcpy(out, folder, sizeof folder);
    return 0;
}

void selectPluginsDir(UiWindow dialog) { selectFolder(dialog, _("Select Plugins Directory"), Config.PluginsDir); }
void selectBiosDir(UiWindow dialog) { selectFolder(dialog, _("Select Bios Directory"), Config.BiosDir); }
