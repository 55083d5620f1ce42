#include "frontend/patch_browser.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "frontend/main_window.h"
#include "platform/host.h"
#include "platform/i18n.h"

namespace {

constexpr const char* patchFolder = "patches\\";
constexpr const char* patchPattern = "*.pnach";
constexpr const char* titleKey = "gametitle=";
// A title entry names its file in the parentheses at its end; only a
// checksum-named file ("%8.8X.pnach") is found from there.
constexpr std::size_t titleFileNameLength = 14;
// Room of one title entry, terminator included.
constexpr std::size_t titleEntrySize = 260;
constexpr int searchTextSize = 256;

// Reads a whole file as a text-mode read gives it (CR LF pairs become LF);
// bytes gets its size on disk. False when it cannot be opened or read.
bool readPatchText(const std::string& path, std::string& text, u64& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::string raw;
    bool ok = true;
    try {
        char chunk[4096];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) raw.append(chunk, got);
        ok = !std::ferror(file);
    } catch (const std::bad_alloc&) {
        ok = false;  // larger than the address space can hold
    }
    std::fclose(file);
    if (!ok) return false;
    bytes = raw.size();
    text.clear();
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text += raw[i];
    return true;
}

// The title list's text for one file: the value of its first gametitle key,
// or the file's path when it has none; quotes and leading blanks removed.
std::string titleOf(const std::string& text, const char* fileName) {
    std::string title;
    const std::size_t key = text.find(titleKey);
    if (key == std::string::npos) {
        title = hostPath(patchFolder) + fileName;
    } else {
        const std::size_t start = key + std::strlen(titleKey);
        const std::size_t end = text.find('\n', start);
        title = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    std::string unquoted;
    for (char c : title)
        if (c != '"') unquoted += c;
    trimLeadingSpaces(unquoted.data());
    unquoted.resize(std::strlen(unquoted.c_str()));
    return unquoted;
}

// "title (file name)", the title cut so that the entry fits its room; the
// file name stays whole, since a click on the entry finds the file by it.
std::string titleEntry(const std::string& title, const char* fileName) {
    const std::string suffix = std::string(" (") + fileName + ")";
    const std::size_t room = titleEntrySize - 1;
    const std::size_t titleRoom = suffix.size() < room ? room - suffix.size() : 0;
    return title.substr(0, titleRoom) + suffix;
}

// Every LF preceded by a CR: the editor's line ends, and the file's after a text-mode write.
std::string withCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string withoutCr(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

void newPatch(UiWindow dialog) {
    char path[uiPathMax];
    std::FILE* file = choosePatchFile(path) ? std::fopen(path, "a") : nullptr;
    if (!file) {
        uiMessageBox(dialog, "Couldn't create the file.", nullptr, uiMbOk | uiMbIconError);
        return;
    }
    std::fclose(file);
    if (uiMessageBox(dialog, "File created sucessfully.\nClear textbox?", nullptr, uiMbYesNo | uiMbIconQuestion) ==
        uiIdYes)
        uiSetText(dialog, patchBrowserEditor, "");
}

void savePatch(UiWindow dialog) {
    char path[uiPathMax];
    std::FILE* file = choosePatchFile(path) ? std::fopen(path, "wb") : nullptr;
    bool saved = file != nullptr;
    if (file) {
        const std::string text = withCrLf(withoutCr(uiGetText(dialog, patchBrowserEditor)));
        saved = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        // A full disk may only show when the buffer is flushed.
        if (std::fclose(file) != 0) saved = false;
    }
    if (saved)
        uiMessageBox(dialog, "File saved sucessfully.", nullptr, uiMbOk | uiMbIconInformation);
    else
        uiMessageBox(dialog, "Couldn't save the file.", nullptr, uiMbOk | uiMbIconError);
}

void showSelectedFile(UiWindow dialog) {
    const int selected = uiListSelection(dialog, patchBrowserFileList);
    if (selected < 0) return;
    char name[uiPathMax * 2];
    if (uiListText(dialog, patchBrowserFileList, selected, name, sizeof name) < 0) return;
    patchBrowserShowFile(dialog, name);
}

void showSelectedTitle(UiWindow dialog) {
    const int selected = uiListSelection(dialog, patchBrowserTitleList);
    if (selected < 0) return;
    char entry[titleEntrySize + uiPathMax];
    if (uiListText(dialog, patchBrowserTitleList, selected, entry, sizeof entry) < 0) return;
    const char* open = std::strrchr(entry, '(');
    if (!open) return;
    const char* name = open + 1;
    if (std::strlen(name) <= titleFileNameLength || name[titleFileNameLength] != ')') return;
    const std::string fileName(name, titleFileNameLength);
    patchBrowserShowFile(dialog, fileName.c_str());
}

void searchTitles(UiWindow dialog) {
    char text[searchTextSize];
    uiGetText(dialog, patchBrowserSearch, text, sizeof text);
    uiListSelect(dialog, patchBrowserTitleList, uiListFindPrefix(dialog, patchBrowserTitleList, text));
}

int patchBrowserCommand(UiWindow dialog, int id) {
    switch (id) {
    case patchBrowserExitButton: uiEndDialog(dialog, 0); break;
    case patchBrowserNewButton: newPatch(dialog); break;
    case patchBrowserSaveButton: savePatch(dialog); break;
    case patchBrowserRefreshButton: patchBrowserRefresh(dialog); break;
    case patchBrowserFileList: showSelectedFile(dialog); break;
    case patchBrowserTitleList: showSelectedTitle(dialog); break;
    case patchBrowserSearch: searchTitles(dialog); break;
    default: break;
    }
    return 1;
}

}  // namespace

int patchBrowserDlgProc(UiWindow dialog, int message, u32 wParam, s32) {
    switch (message) {
    case uiMsgInitDialog:
        uiSetCaption(dialog, _("Patches Browser"));
        uiSetText(dialog, patchBrowserRefreshButton, _("Refresh List"));
        uiSetText(dialog, patchBrowserNewButton, _("New Patch"));
        uiSetText(dialog, patchBrowserSaveButton, _("Save Patch"));
        uiSetText(dialog, patchBrowserExitButton, _("Exit"));
        uiSetText(dialog, patchBrowserSearchLabel, _("Search game name patch:"));
        patchBrowserRefresh(dialog);
        return 1;
    case uiMsgClose: uiEndDialog(dialog, 0); return 1;
    case uiMsgCommand: return patchBrowserCommand(dialog, uiCommandId(wParam));
    default: return 0;
    }
}

void patchBrowserRefresh(UiWindow dialog) {
    uiListReset(dialog, patchBrowserFileList);
    uiListReset(dialog, patchBrowserTitleList);
    int count = 0;
    u64 total = 0;
    const std::string folder = hostPath(patchFolder);
    for (const std::string& name : hostFindFiles(folder, patchPattern)) {
        uiListAdd(dialog, patchBrowserFileList, name.c_str());
        std::string text;
        u64 bytes = 0;
        // A file that cannot be read ends the listing; its name stays listed.
        if (!readPatchText(folder + name, text, bytes)) break;
        total += bytes;
        uiListAdd(dialog, patchBrowserTitleList, titleEntry(titleOf(text, name.c_str()), name.c_str()).c_str());
        ++count;
    }
    char caption[128];
    std::snprintf(caption, sizeof caption, "Patches Browser | Patches Found: %d | Total Filesize: %.2f KB", count,
                  static_cast<double>(total) / 1024.0);
    uiSetCaption(dialog, caption);
}

int patchBrowserShowFile(UiWindow dialog, const char* fileName) {
    std::string text;
    u64 bytes = 0;
    if (!fileName || !readPatchText(hostPath(patchFolder) + fileName, text, bytes)) return 0;
    // The editor wants CR LF; the text holds LF after a text-mode read.
    uiSetText(dialog, patchBrowserEditor, withCrLf(text).c_str());
    return 1;
}

char* trimLeadingSpaces(char* text) {
    std::size_t blanks = 0;
    while (text[blanks] == ' ') ++blanks;
    if (blanks > 0 && text[blanks] != '\0') std::memmove(text, text + blanks, std::strlen(text + blanks) + 1);
    return text;
}

int choosePatchFile(char* path) {
    UiFileRequest request;
    request.owner = mainWindow;
    request.filters = {{"Patch Files (*.pnach)", "*.pnach"}, {"ALL Files (*.*)", "*.*"}};
    request.defaultExt = "TXT";
    request.folderMustExist = true;
    return uiSaveFileDialog(request, path);
}
