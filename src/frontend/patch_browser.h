// The patch browser: the ".pnach" files in "patches/" with their game titles,
// an editor for one file's text, and writing the editor's text to a file.
// It reads only the gametitle key; everything else is plain text to it.
#pragma once

#include "platform/ui/ui.h"

// Controls of the browser's dialog.
enum PatchBrowserControl : int {
    patchBrowserNewButton = 40045,
    patchBrowserEditor = 40046,  // multi-line
    patchBrowserSaveButton = 40047,
    patchBrowserRefreshButton = 40048,
    patchBrowserFileList = 40049,   // file names
    patchBrowserTitleList = 40050,  // "title (file name)"
    patchBrowserSearchLabel = 40051,
    patchBrowserSearch = 40052,
    patchBrowserExitButton = 1196,
};

// The dialog procedure of resource dialogResourcePatches (dialogs.h), run
// modally from the main window's menu.
int patchBrowserDlgProc(UiWindow dialog, int message, u32 wParam, s32 lParam);
// Refills both lists and the caption from the folder.
void patchBrowserRefresh(UiWindow dialog);
// Shows "patches/" + fileName in the editor: 1, or 0 when the file cannot be read.
int patchBrowserShowFile(UiWindow dialog, const char* fileName);
// Removes the leading blanks of text in place (a text of blanks only stays); returns text.
char* trimLeadingSpaces(char* text);
// The save-file dialog for patch files: 1 with the chosen path in path (uiPathMax bytes), 0 when cancelled.
int choosePatchFile(char* path);
