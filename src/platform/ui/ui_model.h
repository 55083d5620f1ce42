// The toolkit's records. They are the truth for both back ends: the GTK view
// mirrors them and writes user changes back; tests read them directly.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

struct UiMenuItem {
    enum Kind { command, popup, separator };
    Kind kind = command;
    std::string text;
    int id = 0;
    bool checked = false;
    bool option = false;  // a setting the item switches: drawn with its check mark
    UiMenu popupMenu = nullptr;
    void* view = nullptr;
};

// A menu owns its pop-ups.
struct UiMenuRecord {
    std::vector<UiMenuItem> items;
    UiMenuRecord() = default;
    UiMenuRecord(const UiMenuRecord&) = delete;
    UiMenuRecord& operator=(const UiMenuRecord&) = delete;
    ~UiMenuRecord() {
        for (auto& item : items) delete item.popupMenu;
    }
};

struct UiControl {
    UiControlKind kind = uiStatic;
    int id = 0;
    std::string text;
    int x = 0, y = 0, width = 0, height = 0;
    u32 style = 0;
    bool checked = false;
    bool enabled = true;
    int limit = 0;  // edit: most characters a user can type, 0 for no limit
    int radioGroup = 0;
    std::vector<std::string> items;  // list box and drop-down list
    std::vector<void*> itemData;
    int selection = -1;
    const UiPicture* picture = nullptr;
    void* view = nullptr;
};

enum class UiKind { window, dialog, sheet, page, statusBar };

// A user action, as the headless scripts and the test hooks perform it.
struct UiAction {
    enum Kind { type, click, select, doubleClick, scroll, close, escape, call };
    Kind kind = click;
    int id = 0;
    std::string text;
    int index = 0;
    std::function<void(UiWindow)> work;
};

struct UiWindowRecord {
    UiKind kind = UiKind::window;
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
    bool fixedFont = false;
    UiWindow owner = nullptr;  // dialogs and sheets; the parent of pages and status bars
    UiProc proc = nullptr;
    std::deque<UiControl> controls;  // a deque keeps addresses stable as pictures are added
    UiMenu menu = nullptr;  // owned
    UiWindow statusBar = nullptr;
    const UiPicture* background = nullptr;
    int resource = 0;
    bool ended = false;
    int result = 0;
    // Property sheets: the pages (null until first shown) and what they are made from.
    std::vector<UiSheetPage> pageSpecs;
    std::vector<UiWindow> pages;
    int currentPage = 0;
    // Headless dialogs: the scripted user actions still to come.
    std::deque<UiAction> script;
    int busy = 0;  // procedures and loops using the record right now
    bool dead = false;
    void* view = nullptr;

    UiWindowRecord() = default;
    UiWindowRecord(const UiWindowRecord&) = delete;
    UiWindowRecord& operator=(const UiWindowRecord&) = delete;
    ~UiWindowRecord() { delete menu; }
};

UiControl* uiFindControl(UiWindow window, int id);
