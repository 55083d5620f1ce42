/*
 * Runs the configuration dialog, where the user picks a BIOS image and a library for each plug-in
 * slot. Opening it, or choosing another folder, scans the two folders into a ConfigFill, whose
 * sorted items then go into the lists with a heap copy of the file name as item data. OK copies
 * the selected names into Config and saves it; Cancel writes back the folders, which change in
 * Config as soon as they are picked. The item data must be freed before the lists are refilled or
 * the dialog ends, and the slot tables must keep the same order, since one slot number indexes
 * them all.
 */
#include "frontend/config_dialog.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <vector>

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
    // Tested against the mask from PS2EgetLibType, and also passed to PS2EgetLibVersion2 to ask
    // for the version of this kind.
    u32 typeBit;
    u32 version;
    const char* exportPrefix;  // of its configure, test and about exports
};
// The values index configKinds, so both must keep the same order.
enum ConfigKindIndex : int { kindGS, kindPAD, kindSPU2, kindCDVD, kindDEV9, kindUSB, kindFW, kindCount };
constexpr ConfigKind configKinds[kindCount] = {
    {0x01, 6, "GS"},   {0x02, 2, "PAD"},  {0x04, 4, "SPU2"}, {0x08, 5, "CDVD"},
    {0x10, 3, "DEV9"}, {0x20, 3, "USB"}, {0x40, 2, "FW"},
};

// The PADquery bits that put a pad library into the first and second controller's list.
constexpr u32 padQueryFirst = 1u << 0;
// A library that answers 3 appears in both controllers' lists.
constexpr u32 padQuerySecond = 1u << 1;

using ConfigField = char (ConfigRecord::*)[256];
using ButtonHandler = void (*)(UiWindow dialog);

// The eight slots, in the order of Config's fields (PluginSlot).
struct ConfigSlot {
    // Both pad slots name the same kind, so kind and slot numbers differ from the second pad on.
    ConfigKindIndex kind;
    u32 padQueryBit;  // pads only
    // A member pointer, so that the same code can read and write the setting of any slot.
    ConfigField field;
    // Indexed by ConfigButton: configure, test, about.
    ButtonHandler handlers[configButtonCount];
};
// Row i belongs with row i of configSlotControls; the fill, OK and the buttons use one slot number
// for both.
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

// Appended to the prefix of the kind, not of the slot: the test buttons of both pads call PADtest.
constexpr const char* buttonExportSuffix[configButtonCount] = {"configure", "test", "about"};

// Control texts set at init; the labels of DEV9, USB and FW keep the template's.
struct ControlText {
    int id;
    // Stored untranslated; initDialog translates it when it sets the control.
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
    {configIdPluginsFolderLabel, N_("Plugins folder:")},
    {configIdBiosFolderLabel, N_("Bios folder:")},
    {configIdLeftOutLabel, N_("Left out of the lists:")},
};
constexpr const char* buttonTexts[configButtonCount] = {N_("Configure..."), N_("Test..."), N_("About...")};

// The nine lists: the BIOS first, then the slots (the order OK copies them in).
constexpr int listCount = 1 + pluginSlotCount;
// Index 0 is the BIOS list and index k is slot k - 1, so index 1 is the GS list.
int listId(int index) { return index == 0 ? configIdBiosList : configSlotControls[index - 1].list; }

// folder followed by name in 256 bytes; false when it does not fit.
bool joinPath(const char* folder, const char* name, char (&out)[256]) {
    // snprintf returns the length the whole path needs, so 255 fits and 256 or more means it was
    // cut.
    int length = std::snprintf(out, sizeof out, "%s%s", folder, name);
    return length >= 0 && length < static_cast<int>(sizeof out);
}

// The folder to search: an empty setting is the working directory.
std::string searchFolder(const char* folder) { return folder[0] ? hostPath(folder) : std::string("."); }

// A folder as the user finds it: relative ones from the working directory.
std::string shownFolder(const char* folder) {
    std::error_code error;
    fs::path absolute = fs::absolute(searchFolder(folder), error);
    // A folder that cannot be made absolute is shown as it was searched.
    std::string shown = error ? searchFolder(folder) : absolute.lexically_normal().string();
    if (shown.empty() || shown.back() != '/') shown += '/';
    return shown;
}

// Ignores case. The length test comes first, as a name shorter than the suffix would put the
// pointer before its start.
bool hasPluginSuffix(const std::string& name) {
    std::size_t suffix = std::strlen(configPluginSuffix);
    return name.size() >= suffix && strcasecmp(name.c_str() + name.size() - suffix, configPluginSuffix) == 0;
}

// What one fill finds: the items of every list, and the libraries left out with why.
struct ConfigItem {
    // The control id of the list, not its index.
    int list;
    std::string text;
    std::string file;
    // Points into the Config field itself, so that field must not change until addItems has
    // compared it.
    const char* configured;
};
struct ConfigFill {
    std::vector<ConfigItem> items;
    std::string leftOut;

    // Two entries may have the same name: the file name tells them apart.
    void add(int list, const char* name, const std::string& file, const char* configured) {
        items.push_back({list, std::string(name) + " (" + file + ")", file, configured});
    }

    // Adds one reason as a line of its own, cut at 599 characters. The format attribute counts the
    // hidden this as argument 1, hence 2 and 3.
    void leaveOut(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[600];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        if (!leftOut.empty()) leftOut += "\r\n";
        leftOut += line;
    }
};

// The lists show their items in the order of their texts.
void addItems(UiWindow dialog, std::vector<ConfigItem>& items) {
    // Groups the items by list, then orders them by text without regard to case. Items with equal
    // texts keep the order in which they were found.
    std::stable_sort(items.begin(), items.end(), [](const ConfigItem& a, const ConfigItem& b) {
        if (a.list != b.list) return a.list < b.list;
        return strcasecmp(a.text.c_str(), b.text.c_str()) < 0;
    });
    for (const ConfigItem& item : items) {
        // The list gets its own copy of the name because the items vanish with the fill.
        // configDlgFreeItems releases it with free, which is why it comes from strdup.
        int index = uiComboAdd(dialog, item.list, item.text.c_str(), strdup(item.file.c_str()));
        if (strcasecmp(item.file.c_str(), item.configured) == 0) uiComboSelect(dialog, item.list, index);
    }
}

// Returns null when the export is missing, so callers can test the result. The address is copied
// byte by byte into the function pointer, which avoids a cast from an object pointer.
template <class Fn>
Fn lookUp(void* handle, const char* name) {
    void* address = libSymbol(handle, name);
    if (libError() || !address) return nullptr;
    Fn function;
    std::memcpy(&function, &address, sizeof function);
    return function;
}

// Puts one library into the lists of one kind, or notes why not. It runs once for each type bit,
// so a library can be accepted for one kind and refused for another.
void listKind(ConfigFill& fill, ConfigKindIndex kindIndex, const std::string& file, void* handle,
              GetLibNameFn getName, GetLibVersion2Fn getVersion) {
    const ConfigKind& kind = configKinds[kindIndex];
    u32 version = getVersion(kind.typeBit);
    u32 query = 0;
    // Bits 16-31 must match exactly; a newer interface is refused like an older one. For GS,
    // 0x00060102 passes with interface 6 and is shown as version 1.2.
    bool usable = (version >> 16) == kind.version;
    if (usable && kindIndex == kindPAD) {
        // A pad library says which controllers it serves; without the answer it serves neither.
        PadQueryFn padQuery = lookUp<PadQueryFn>(handle, "PADquery");
        if (padQuery) query = padQuery();
        else usable = false;
    }
    if (!usable) {
        consolePrintf("Plugin %s: Version %x != %x\n", file.c_str(), version >> 16, kind.version);
        // A pad library can fail for two reasons; a matching version here means that PADquery was
        // missing.
        if ((version >> 16) != kind.version)
            fill.leaveOut(_("%s: %s interface version %x, Korim needs %x"), file.c_str(), kind.exportPrefix,
                          version >> 16, kind.version);
        else
            fill.leaveOut(_("%s: a pad library without %s"), file.c_str(), "PADquery");
        return;
    }
    const char* name = getName();
    char text[256];
    // Copies the name out of the library's memory, since the library is closed before the lists
    // are filled.
    std::snprintf(text, sizeof text, "%s %d.%d", name ? name : "", (version >> 8) & 0xFF, version & 0xFF);
    for (int slot = 0; slot < pluginSlotCount; ++slot) {
        const ConfigSlot& entry = configSlots[slot];
        if (entry.kind != kindIndex) continue;
        // The bit is 0 for all kinds but the pad, so only pad slots are filtered. A pad library
        // that answers 2 is passed over for the first controller and added for the second.
        if (entry.padQueryBit && !(query & entry.padQueryBit)) continue;
        fill.add(configSlotControls[slot].list, text, file, Config.*entry.field);
    }
}

// Opens one library, asks what it is, and closes it again. It adds to the fill and leaves the
// dialog's controls alone.
void listPlugin(ConfigFill& fill, const std::string& file) {
    char path[256];
    if (!joinPath(Config.PluginsDir, file.c_str(), path)) {
        consolePrintf("Plugin %s: path too long\n", file.c_str());
        fill.leaveOut(_("%s: the path is too long"), file.c_str());
        return;
    }
    // Cleared so that the number printed after a failure is not left over from an earlier call.
    errno = 0;
    void* handle = libOpen(hostPath(path).c_str());
    if (!handle) {
        const char* reason = libError();
        consolePrintf("%s: %d\n", path, errno);
        fill.leaveOut(_("%s: cannot be opened: %s"), file.c_str(), reason ? reason : "");
        return;
    }
    static const char* const commonExports[] = {"PS2EgetLibType", "PS2EgetLibName", "PS2EgetLibVersion2"};
    auto getType = lookUp<GetLibTypeFn>(handle, commonExports[0]);
    auto getName = lookUp<GetLibNameFn>(handle, commonExports[1]);
    auto getVersion = lookUp<GetLibVersion2Fn>(handle, commonExports[2]);
    if (getType && getName && getVersion) {
        u32 type = getType();
        // The type is a mask, so one library can serve several kinds: 0x14 is offered as SPU2
        // (0x04) and as DEV9 (0x10).
        for (int kind = 0; kind < kindCount; ++kind)
            if (type & configKinds[kind].typeBit)
                listKind(fill, static_cast<ConfigKindIndex>(kind), file, handle, getName, getVersion);
    } else {
        // Names the first missing export in the order of the table, even when more are missing.
        const char* missing = !getType ? commonExports[0] : !getName ? commonExports[1] : commonExports[2];
        fill.leaveOut(_("%s: does not export %s"), file.c_str(), missing);
    }
    // From here on the function pointers are dead; the fill holds only copies of what the library
    // returned.
    libClose(handle);
}

void listPlugins(ConfigFill& fill) {
    std::error_code error;
    std::vector<std::string> files;
    // The error_code forms throw nothing. A folder that cannot be opened gives an empty list, and
    // an error on the way ends the scan with the names found so far.
    for (fs::directory_iterator entry(searchFolder(Config.PluginsDir), error), end; !error && entry != end;
         entry.increment(error)) {
        std::string file = entry->path().filename().string();
        if (hasPluginSuffix(file)) files.push_back(file);
    }
    // The reasons read in the order of the file names.
    std::sort(files.begin(), files.end());
    // Libraries are opened only after the scan is over and the names are sorted.
    for (const std::string& file : files) listPlugin(fill, file);
}

// Unlike the plug-ins, images that do not qualify are passed over without a reason in the dialog.
void listBiosImages(ConfigFill& fill) {
    std::error_code error;
    for (fs::directory_iterator entry(searchFolder(Config.BiosDir), error), end; !error && entry != end;
         entry.increment(error)) {
        std::string file = entry->path().filename().string();
        std::error_code sizeError;
        std::uintmax_t size = entry->file_size(sizeError);
        // Tested before the file is examined, so an entry without a readable size or above the
        // limit never gets to DescribeBiosFile. A file of exactly the limit is still examined.
        if (sizeError || size > configMaxBiosFileSize) continue;
        char description[biosDescriptionSize];
        if (DescribeBiosFile(file.c_str(), description) != 1) continue;
        fill.add(configIdBiosList, description, file, Config.Bios);
    }
}

// Returns null when nothing is selected. The name belongs to the list and is valid only until
// configDlgFreeItems, so it must be used or copied before that.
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
    // Built from the kind's prefix: the configure button of the second pad slot looks up
    // PADconfigure.
    std::string name = std::string(configKinds[configSlots[slot].kind].exportPrefix) + buttonExportSuffix[button];
    void* address = libSymbol(handle, name.c_str());
    s32 result = 0;
    if (!libError() && address) {
        // Only the test export returns a value, so it needs its own function type.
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
    // The library can go before the message is shown, because the result is a plain number.
    libClose(handle);
    if (button == configButtonTest) {
        showMessage("%s", result == 0 ? _("This plugin reports that should work correctly")
                                      : _("This plugin reports that should not work correctly"));
    }
}

// The folders as they were when the dialog opened: Cancel puts them back.
char openedPluginsDir[sizeof Config.PluginsDir];
char openedBiosDir[sizeof Config.BiosDir];

// Changes one folder setting and rebuilds the lists from it. The fill reads the folders from
// Config, so the setting changes at once and not only on OK.
void selectFolder(UiWindow dialog, const char* title, char (&field)[256]) {
    char folder[256];
    // A failure with an empty folder is a cancel and stays silent. The limit named to the user is
    // 254 characters: 256 less the separator and the terminator.
    if (browseForFolder(dialog, title, folder) != 0) {
        // A folder was chosen but its path does not fit the setting (with its separator).
        if (folder[0]) tellPathTooLong(folder, static_cast<int>(sizeof field) - 2);
        return;
    }
    std::memcpy(field, folder, sizeof field);
    // The old items must go first, since the fill only adds. The new selection comes from Config
    // again, so choices not yet confirmed with OK are lost.
    configDlgFreeItems(dialog);
    configDlgFillLists(dialog);
}

// The folders are saved before any button can change them; Cancel relies on these copies.
void initDialog(UiWindow dialog) {
    std::memcpy(openedPluginsDir, Config.PluginsDir, sizeof openedPluginsDir);
    std::memcpy(openedBiosDir, Config.BiosDir, sizeof openedBiosDir);
    uiSetCaption(dialog, _("Configuration"));
    for (const ControlText& entry : configTexts) uiSetText(dialog, entry.id, _(entry.text));
    for (const ConfigSlotControls& slot : configSlotControls)
        for (int button = 0; button < configButtonCount; ++button)
            uiSetText(dialog, slot.buttons[button], _(buttonTexts[button]));
}

// Finds the slot and button that own a control id. False means that the id is no slot button, and
// the dialog procedure then reports the command as not handled.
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

// The three ids of a row are configure, test and about, in the order of the handlers. Id 1071 is
// found at slot 2, button 0, and so runs callPAD2configure.
const ConfigSlotControls configSlotControls[pluginSlotCount] = {
    {configIdGSList, {1056, 1057, 1058}},   {configIdPAD1List, {1067, 1068, 1069}},
    {configIdPAD2List, {1071, 1072, 1073}}, {configIdSPU2List, {1059, 1060, 1061}},
    {configIdCDVDList, {1062, 1063, 1064}}, {configIdDEV9List, {1074, 1075, 1076}},
    {configIdUSBList, {1078, 1079, 1080}},  {configIdFWList, {1082, 1083, 1084}},
};

// Makes the three named functions of a slot that configSlots lists as its handlers. They differ
// only in the slot and button they pass on.
#define KORIM_CONFIG_SLOT_BUTTONS(name, slot)                                                  \
    void call##name##configure(UiWindow dialog) { callSlotExport(dialog, slot, configButtonConfigure); } \
    void call##name##test(UiWindow dialog) { callSlotExport(dialog, slot, configButtonTest); }           \
    void call##name##about(UiWindow dialog) { callSlotExport(dialog, slot, configButtonAbout); }
// A slot named in configSlots needs its line here, or its handlers have no definition.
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
    // The template is registered before the box that is built from it. Any result other than the 1
    // that OK gives counts as not confirmed.
    dialogsRegisterTemplate(dialogResourceConfig);
    return uiDialogBox(dialogResourceConfig, owner, configDlgProc) == 1 ? 1 : 0;
}

// Returns 1 for a message it handled and 0 for the rest.
int configDlgProc(UiWindow dialog, int message, u32 wParam, s32) {
    if (message == uiMsgInitDialog) {
        // Must run before the fill, which gives the lists their first contents.
        initDialog(dialog);
        return configDlgFillLists(dialog);
    }
    // OK and Cancel free the item data; a dialog that goes away otherwise must too.
    if (message == uiMsgDestroy) {
        // Does no harm after OK or Cancel: the lists were emptied along with their data, so
        // nothing is freed twice.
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

// Expects empty lists: it scans both folders, adds what it finds and shows the folders and the
// reasons for what was left out.
int configDlgFillLists(UiWindow dialog) {
    ConfigFill fill;
    listPlugins(fill);
    listBiosImages(fill);
    addItems(dialog, fill.items);
    uiSetText(dialog, configIdLeftOut, fill.leftOut.c_str());
    uiSetText(dialog, configIdPluginsFolder, shownFolder(Config.PluginsDir).c_str());
    uiSetText(dialog, configIdBiosFolder, shownFolder(Config.BiosDir).c_str());
    // A list whose configured file was not found falls back to its first item, which OK then
    // stores. An empty list stays without a selection.
    for (int list = 0; list < listCount; ++list)
        if (uiComboSelection(dialog, listId(list)) < 0 && uiComboCount(dialog, listId(list)) > 0)
            uiComboSelect(dialog, listId(list), 0);
    return 1;
}

// Frees the file names and then empties each list, so no item is left with a dangling pointer. All
// item data must come from malloc or strdup.
void configDlgFreeItems(UiWindow dialog) {
    for (int list = 0; list < listCount; ++list) {
        int id = listId(list);
        for (int item = 0, count = uiComboCount(dialog, id); item < count; ++item) std::free(uiComboData(dialog, id, item));
        uiComboReset(dialog, id);
    }
}

void configDlgOk(UiWindow dialog) {
    // A list without a selection leaves its setting as it was, so an empty folder does not erase
    // the configured name.
    if (const char* file = selectedFile(dialog, configIdBiosList)) std::snprintf(Config.Bios, sizeof Config.Bios, "%s", file);
    for (int slot = 0; slot < pluginSlotCount; ++slot) {
        char(&field)[256] = Config.*configSlots[slot].field;
        if (const char* file = selectedFile(dialog, configSlotControls[slot].list))
            std::snprintf(field, sizeof field, "%s", file);
    }
    // Only after the copies above, because selectedFile returns pointers into the data freed here.
    configDlgFreeItems(dialog);
    uiEndDialog(dialog, 1);
    saveConfig();
    // The next run starts from power-on with the new BIOS and plug-ins.
    needsReset = 1;
}

void configDlgCancel(UiWindow dialog) {
    // The list choices need no undoing, as only OK writes them to Config.
    configDlgFreeItems(dialog);
    // A folder picked in this dialog goes with the rest of its choices.
    std::memcpy(Config.PluginsDir, openedPluginsDir, sizeof Config.PluginsDir);
    std::memcpy(Config.BiosDir, openedBiosDir, sizeof Config.BiosDir);
    uiEndDialog(dialog, 0);
}

// Returns 0 with a folder that ends in '/', or -1. On -1 an empty out means that nothing was
// chosen, and a filled one holds a path that is too long. The whole buffer is copied, so out must
// have room for uiPathMax bytes.
int browseForFolder(UiWindow owner, const char* title, char* out) {
    char folder[uiPathMax];
    out[0] = '\0';
    if (!uiBrowseFolder(owner, title, folder)) {
        if (uiPathWasTooLong()) std::memcpy(out, folder, sizeof folder);
        return -1;
    }
    std::size_t length = std::strlen(folder);
    if (length == 0) return -1;
    // The path, a separator if it lacks one, and the terminator must all fit. With a buffer of
    // 256, 254 characters without a final '/' pass (255 < 256) and 255 do not.
    if (length + (folder[length - 1] == '/' ? 0 : 1) >= sizeof folder) {
        std::memcpy(out, folder, sizeof folder);
        return -1;
    }
    if (folder[length - 1] != '/') std::strcat(folder, "/");
    std::memcpy(out, folder, sizeof folder);
    return 0;
}

// The field passed here decides which setting selectFolder overwrites; everything else is shared
// by both buttons.
void selectPluginsDir(UiWindow dialog) { selectFolder(dialog, _("Select Plugins Directory"), Config.PluginsDir); }
void selectBiosDir(UiWindow dialog) { selectFolder(dialog, _("Select Bios Directory"), Config.BiosDir); }
