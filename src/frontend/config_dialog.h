// The plug-in and BIOS configuration dialog (resource 101): one drop-down list
// per plug-in slot and one for the BIOS image, each item carrying a heap copy
// of its file name (the name inside its folder), and three buttons per slot
// that call the listed library's own configure, test and about exports.
#pragma once

#include "platform/ui/ui.h"
#include "services/plugins.h"

// Controls.
constexpr int configIdGSList = 1052;
constexpr int configIdSPU2List = 1053;
constexpr int configIdCDVDList = 1054;
constexpr int configIdBiosList = 1055;
constexpr int configIdDEV9List = 1065;
constexpr int configIdPAD1List = 1066;
constexpr int configIdPAD2List = 1070;
constexpr int configIdUSBList = 1077;
constexpr int configIdFWList = 1081;
constexpr int configIdGraphicsLabel = 1165;
constexpr int configIdSoundLabel = 1166;
constexpr int configIdFirstPadLabel = 1167;
constexpr int configIdSecondPadLabel = 1168;
constexpr int configIdCdvdLabel = 1169;
constexpr int configIdBiosLabel = 1170;
constexpr int configIdSetBiosDir = 1254;
constexpr int configIdSetPluginsDir = 1255;
// The folders in use and the libraries left out of the lists, with why.
constexpr int configIdPluginsFolderLabel = 1257;
constexpr int configIdPluginsFolder = 1258;
constexpr int configIdBiosFolderLabel = 1259;
constexpr int configIdBiosFolder = 1260;
constexpr int configIdLeftOutLabel = 1261;
constexpr int configIdLeftOut = 1262;

// Plug-in files are searched with this pattern, BIOS files with "*".
constexpr const char* configPluginSuffix = ".so";
// A BIOS image larger than this is not offered.
constexpr unsigned long configMaxBiosFileSize = 4194304;

// The three buttons of a slot.
enum ConfigButton : int { configButtonConfigure, configButtonTest, configButtonAbout, configButtonCount };

// One slot's list and buttons; index by PluginSlot.
struct ConfigSlotControls {
    int list;
    int buttons[configButtonCount];
};
extern const ConfigSlotControls configSlotControls[pluginSlotCount];

int configDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);
// Fills the nine lists from PluginsDir and BiosDir; 1.
int configDlgFillLists(UiWindow dialog);
// Frees the item data of the nine lists and empties them.
void configDlgFreeItems(UiWindow dialog);
void configDlgOk(UiWindow dialog);
void configDlgCancel(UiWindow dialog);

// The slot buttons.
void callGSconfigure(UiWindow dialog);
void callGStest(UiWindow dialog);
void callGSabout(UiWindow dialog);
void callPAD1configure(UiWindow dialog);
void callPAD1test(UiWindow dialog);
void callPAD1about(UiWindow dialog);
void callPAD2configure(UiWindow dialog);
void callPAD2test(UiWindow dialog);
void callPAD2about(UiWindow dialog);
void callSPU2configure(UiWindow dialog);
void callSPU2test(UiWindow dialog);
void callSPU2about(UiWindow dialog);
void callCDVDconfigure(UiWindow dialog);
void callCDVDtest(UiWindow dialog);
void callCDVDabout(UiWindow dialog);
void callDEV9configure(UiWindow dialog);
void callDEV9test(UiWindow dialog);
void callDEV9about(UiWindow dialog);
void callUSBconfigure(UiWindow dialog);
void callUSBtest(UiWindow dialog);
void callUSBabout(UiWindow dialog);
void callFWconfigure(UiWindow dialog);
void callFWtest(UiWindow dialog);
void callFWabout(UiWindow dialog);

// The folder browser: 0 with the folder, ending in '/', in out (256 bytes); -1 when
// cancelled (out empty) or when the folder's path is too long (out holds it, cut).
int browseForFolder(UiWindow owner, const char* title, char* out);
// Pick PluginsDir or BiosDir (in effect at once, written with the next saveConfig) and refill the lists.
void selectPluginsDir(UiWindow dialog);
void selectBiosDir(UiWindow dialog);
