// The toolkit's core: records, the command queue, loops, dialogs and
// controls. The back ends only show what is here.
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/console.h"
#include "platform/ui/ui_headless.h"
#include "platform/ui/ui_view.h"

namespace {

// A queued event is either a message for a window or a piece of work. If work is set,
// dispatchQueued runs it and ignores the message fields.
struct UiEvent {
    UiWindow window = nullptr;
    int message = 0;
    u32 wParam = 0;
    s32 lParam = 0;
    std::function<void()> work;
};

// Null until ensureToolkit picks a back end. Functions that have checked uiIsLive use it directly,
// because a live record can only exist once the toolkit is up.
UiView* view = nullptr;
// Read once, when ensureToolkit picks the back end, so setting it after that changes nothing.
bool forceHeadless = false;
// Set when no display could be opened. The program goes on with the headless view, and uiInit
// reports -1.
bool initFailed = false;
// The thread that first called ensureToolkit. Until then it holds the empty id, which matches no
// running thread, so onGuiThread is false.
std::thread::id guiThread;

// Every record, live or destroyed; a destroyed one goes once nothing uses it any more.
std::vector<std::unique_ptr<UiWindowRecord>> records;
std::vector<UiWindow> liveWindows;  // creation order
// Holds the same pointers as liveWindows for quick lookup. newRecord and uiDestroyWindow must
// change both together.
std::unordered_set<UiWindow> liveSet;

// Guards eventQueue and nothing else. It is released before a handler runs, so handlers may queue
// more events.
std::mutex queueLock;
std::deque<UiEvent> eventQueue;

std::vector<char> loopQuit;  // one flag per running message loop, innermost last
std::vector<UiWindow> modalStack;
std::map<int, UiDialogTemplate> dialogTemplates;
// For each dialog resource, a queue of scripts. Each run of that dialog takes one from the front.
std::map<int, std::deque<std::vector<UiAction>>> dialogScripts;
std::vector<UiDialogRunRecord> dialogRuns;
std::function<void()> idleHook;
std::vector<UiMessageBoxRecord> messageBoxes;

bool onGuiThread() { return std::this_thread::get_id() == guiThread; }

// Message boxes asked for through showMessage reach the user as boxes once the toolkit is up.
class UiMessageSink final : public MessageSink {
public:
    void show(const char* caption, const char* text) override { uiMessageBox(nullptr, text, caption, uiMbOk); }
} uiMessageSink;

// Console text goes on to the sink that was there before (the terminal) and into the console window.
class UiConsoleSink final : public ConsoleSink {
public:
    ConsoleSink* previous = nullptr;
    int attribute = consoleGrey;
    // The previous sink gets the text at once, on the calling thread. The window part is posted
    // when the caller is on another thread, so text and colour are copied now: the pointer may be
    // gone and the attribute changed by the time the work runs.
    void write(const char* text) override {
        if (previous) previous->write(text);
        std::string copy = text;
        int colour = attribute;
        if (onGuiThread())
            uiView().consoleWrite(copy, colour);
        else
            uiPost([copy, colour] {
                // The console may have been closed between posting and running.
                if (uiConsoleIsOpen()) uiView().consoleWrite(copy, colour);
            });
    }
    void setAttribute(int value) override {
        if (previous) previous->setAttribute(value);
        attribute = value;
    }
    // The window title is changed through the queue even on the GUI thread, by calling the view's
    // consoleOpen again with the new title.
    void setTitle(const char* title) override {
        if (previous) previous->setTitle(title);
        std::string copy = title;
        uiPost([copy] {
            if (uiConsoleIsOpen()) uiView().consoleOpen(copy);
        });
    }
} uiConsoleSink;
bool consoleOpen = false;

// The first call fixes both the back end and the GUI thread for good, so it has to come from the
// thread that will run the loops. Later calls return at once.
void ensureToolkit() {
    if (view) return;
    guiThread = std::this_thread::get_id();
    const char* choice = std::getenv("KORIM_UI");
    if (forceHeadless || (choice && std::strcmp(choice, "headless") == 0)) {
        view = uiMakeHeadlessView();
    } else {
        view = uiMakeGtkView();
        if (!view) {
            std::fprintf(stderr, "Korim: cannot open a display; no windows will be shown\n");
            view = uiMakeHeadlessView();
            initFailed = true;
        }
    }
    // A sink someone installed before us (a test's recorder) stays in place.
    MessageSink* current = &messageSink();
    // Clearing the sink is a probe. If messageSink() still gives the same object, only the default
    // was in place and our sink takes over; otherwise the installed one is put back.
    setMessageSink(nullptr);
    if (current == &messageSink())
        setMessageSink(&uiMessageSink);
    else
        setMessageSink(current);
}

// Keeps a record in memory while a stack frame still uses it, even if the window is destroyed
// meanwhile. It is a count, so nested handlers for one window add up. The window must not be null.
struct BusyGuard {
    UiWindow window;
    explicit BusyGuard(UiWindow w) : window(w) { ++window->busy; }
    ~BusyGuard() { --window->busy; }
};

// The record is owned by records and held by pointer, so its address stays the same when that
// vector grows. It counts as live from here on, before the view knows about it.
UiWindow newRecord(UiKind kind) {
    records.push_back(std::make_unique<UiWindowRecord>());
    UiWindow window = records.back().get();
    window->kind = kind;
    liveWindows.push_back(window);
    liveSet.insert(window);
    return window;
}

// Frees destroyed records that no BusyGuard holds. Those still in use stay until a later pass; the
// loops call this at the start of each turn.
void collectGarbage() {
    std::erase_if(records, [](const std::unique_ptr<UiWindowRecord>& record) {
        return record->dead && record->busy == 0;
    });
}

// Searches depth first and gives the first match. Only command items are compared, so the id of a
// popup or separator never matches. The result points into the items vector, so adding items to
// that menu may invalidate it.
UiMenuItem* findMenuItem(UiMenu menu, int id) {
    if (!menu) return nullptr;
    for (auto& item : menu->items) {
        if (item.kind == UiMenuItem::command && item.id == id) return &item;
        if (UiMenuItem* inner = findMenuItem(item.popupMenu, id)) return inner;
    }
    return nullptr;
}

// Calls the window's proc at once and returns its answer, or 0 for a window that is not live. The
// default for an unhandled close depends on the kind: a dialog gets a cancel command, a page
// ignores it, and other kinds are destroyed. The return value stays 0 in these cases.
int deliver(UiWindow window, int message, u32 wParam, s32 lParam) {
    if (!uiIsLive(window)) return 0;
    int handled = 0;
    if (window->proc) {
        // The proc may destroy its own window. The guard keeps the record, and the function object
        // stored in it, alive until the call returns.
        BusyGuard busy(window);
        handled = window->proc(window, message, wParam, lParam);
    }
    if (message == uiMsgClose && !handled && uiIsLive(window)) {
        if (window->kind == UiKind::dialog)
            deliver(window, uiMsgCommand, uiCommandParam(uiIdCancel, uiNotifyClicked), 0);
        else if (window->kind != UiKind::page)
            uiDestroyWindow(window);
    }
    return handled;
}

// Only a snapshot: another thread may push an event right after the lock is released.
bool queueEmpty() {
    std::lock_guard<std::mutex> guard(queueLock);
    return eventQueue.empty();
}

void pushEvent(UiEvent event) {
    {
        std::lock_guard<std::mutex> guard(queueLock);
        eventQueue.push_back(std::move(event));
    }
    // The GUI thread may be blocked inside view->iterate(true) in uiDialogBox and would not see
    // the new event without a wake. Before the toolkit is up, events simply wait in the queue.
    if (view && !onGuiThread()) view->wake();
}

// Runs until the queue is empty, including events that handlers add on the way. Returns whether
// there was anything to run, which the headless loops use to tell that they are idle.
bool dispatchQueued() {
    bool any = false;
    for (;;) {
        UiEvent event;
        {
            // One event is taken at a time and the lock dropped before it runs. A handler can
            // therefore queue events or start a nested loop, which carries on with the next event
            // in order.
            std::lock_guard<std::mutex> guard(queueLock);
            if (eventQueue.empty()) break;
            event = std::move(eventQueue.front());
            eventQueue.pop_front();
        }
        any = true;
        if (event.work)
            event.work();
        else
            deliver(event.window, event.message, event.wParam, event.lParam);
    }
    return any;
}

// Drops the messages still waiting for a destroyed window, so that none can reach a later record
// that happens to get the same address. Posted work is kept, as it belongs to no window.
void purgeEvents(UiWindow window) {
    std::lock_guard<std::mutex> guard(queueLock);
    for (auto it = eventQueue.begin(); it != eventQueue.end();)
        it = (it->window == window && !it->work) ? eventQueue.erase(it) : it + 1;
}

// Fills a new record from a template without telling the view; the caller does that next. Null
// captions and texts become empty strings.
UiWindow makeFromTemplate(const UiDialogTemplate& source, UiKind kind, UiWindow owner, UiProc proc) {
    UiWindow window = newRecord(kind);
    window->title = source.caption ? source.caption : "";
    window->width = source.width;
    window->height = source.height;
    window->fixedFont = source.fixedFont;
    window->owner = owner;
    window->proc = proc;
    window->resource = source.resource;
    int group = 0;
    bool previousRadio = false;
    for (const auto& entry : source.controls) {
        UiControl control;
        control.kind = entry.kind;
        control.id = entry.id;
        control.text = entry.text ? entry.text : "";
        control.x = entry.x;
        control.y = entry.y;
        control.width = entry.width;
        control.height = entry.height;
        control.style = entry.style;
        if (entry.kind == uiRadio) {
            // Radio buttons listed one after another form a group, and another kind of control
            // between them starts a new one. For example radio, radio, button, radio gives groups
            // 1, 1 and 2.
            if (!previousRadio) ++group;
            control.radioGroup = group;
        }
        previousRadio = entry.kind == uiRadio;
        window->controls.push_back(std::move(control));
    }
    return window;
}

// Pages are built the first time they are shown; later calls only change currentPage. The caller
// must have checked the index.
void showPage(UiWindow sheet, int index) {
    sheet->currentPage = index;
    if (sheet->pages[index]) return;
    const UiSheetPage& pageEntry = sheet->pageSpecs[index];
    auto found = dialogTemplates.find(pageEntry.resource);
    // A page whose resource was never registered still gets a window, just without controls.
    UiDialogTemplate empty{pageEntry.resource, pageEntry.title, 0, 0, {}};
    UiWindow page = makeFromTemplate(found != dialogTemplates.end() ? found->second : empty, UiKind::page,
                                     sheet, pageEntry.proc);
    page->title = pageEntry.title ? pageEntry.title : "";
    page->visible = true;
    // The page must be in its slot before the next two calls: addPage is given only the sheet and
    // the index, and the init handler may ask for the page through uiSheetPage.
    sheet->pages[index] = page;
    view->addPage(sheet, index);
    deliver(page, uiMsgInitDialog, 0, 0);
}

// Clears the other checked radio buttons of the chosen one's group and sends no messages. Checking
// the chosen one is left to the caller.
void setRadioGroup(UiWindow window, UiControl& chosen) {
    for (auto& other : window->controls)
        if (&other != &chosen && other.kind == uiRadio && other.radioGroup == chosen.radioGroup && other.checked) {
            other.checked = false;
            view->updateControl(window, other);
        }
}

// Accepts null, so callers can pass the result of uiFindControl unchecked.
bool isList(const UiControl* control) {
    return control && (control->kind == uiListBox || control->kind == uiComboList);
}

// A multi-line edit gives its text back with CR LF line ends, whatever was typed.
std::string withCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Old CRs are dropped and one is added before each LF, so "a\nb" and "a\r\nb" both come
        // out as "a\r\nb" and text that is already converted does not change. A lone CR
        // disappears.
        if (c == '\r') continue;
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

bool pathExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Reset at the start of each file or folder dialog, so it speaks only of the latest one.
bool pathTooLong = false;

// Returns 1 with path filled in, or 0 when the user cancels, a required file or folder is missing,
// or the result is too long. The buffer must hold uiPathMax bytes. On failure it is left alone,
// except for a path that is too long, which is copied in cut short.
int finishFileDialog(UiFileDialogKind kind, const UiFileRequest& request, const char* title, char* path) {
    ensureToolkit();
    pathTooLong = false;
    if (!path) return 0;
    std::string chosen;
    if (!view->fileDialog(kind, request, title, chosen) || chosen.empty()) return 0;
    if (kind == UiFileDialogKind::folder) {
        if (chosen.back() != '/') chosen += '/';
    } else {
        std::size_t slash = chosen.rfind('/');
        std::string name = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
        // Only the last part of the path is searched for a dot. With the extension "sav",
        // "/a.b/town" becomes "/a.b/town.sav", while "town.old" stays as it is.
        if (request.defaultExt && *request.defaultExt && name.find('.') == std::string::npos)
            chosen += std::string(".") + request.defaultExt;
    }
    // A choice too long to hand back is told as such, whether it exists or not.
    if (chosen.size() >= static_cast<std::size_t>(uiPathMax)) {
        // uiPathMax counts the closing null, so the longest path accepted has uiPathMax - 1
        // characters.
        pathTooLong = true;
        std::snprintf(path, uiPathMax, "%s", chosen.c_str());
        return 0;
    }
    if (kind != UiFileDialogKind::folder) {
        // The checks use the final name, with any added extension. The folder part keeps its
        // slash, so for "/town" the folder tested is "/". A name without a slash skips the folder
        // test.
        std::size_t slash = chosen.rfind('/');
        if (request.fileMustExist && !pathExists(chosen)) return 0;
        if (request.folderMustExist && slash != std::string::npos && !pathExists(chosen.substr(0, slash + 1)))
            return 0;
    }
    std::memcpy(path, chosen.c_str(), chosen.size() + 1);
    return 1;
}

}  // namespace

// ---- Shared with the views ----

UiView& uiView() {
    ensureToolkit();
    return *view;
}

// Looks up the address only and never reads the record, so it can also be asked about a window
// that has been destroyed and freed.
bool uiIsLive(UiWindow window) { return window && liveSet.count(window) != 0; }
// Returns a copy, so a caller can destroy windows while walking through it.
std::vector<UiWindow> uiLiveWindows() { return liveWindows; }
UiWindow uiTopModalDialog() { return modalStack.empty() ? nullptr : modalStack.back(); }
std::function<void()>& uiIdleHook() { return idleHook; }

// Gives the first control with this id, or null if the window is not live. The pointer leads into
// the controls vector and may become invalid when uiCreatePicture adds to it.
UiControl* uiFindControl(UiWindow window, int id) {
    if (!uiIsLive(window)) return nullptr;
    for (auto& control : window->controls)
        if (control.id == id) return &control;
    return nullptr;
}

// The message is handled at a later dispatch, not during this call; deliver checks again then that
// the window is still live.
void uiQueueMessage(UiWindow window, int message, u32 wParam, s32 lParam) {
    UiEvent event;
    event.window = window;
    event.message = message;
    event.wParam = wParam;
    event.lParam = lParam;
    pushEvent(std::move(event));
}

// This and the next two functions record a change made by the user: they store the new state and
// queue the notification. They do not refresh this control in the view, so uiApplyAction does that
// itself.
void uiUserSetText(UiWindow window, UiControl& control, const std::string& text) {
    control.text = text;
    uiQueueMessage(window, uiMsgCommand, uiCommandParam(control.id, uiNotifyEditChange), 0);
}

// An index out of range clears the selection to -1, and the notification is still sent.
void uiUserSelect(UiWindow window, UiControl& control, int index) {
    control.selection = index >= 0 && index < static_cast<int>(control.items.size()) ? index : -1;
    uiQueueMessage(window, uiMsgCommand, uiCommandParam(control.id, uiNotifySelChange), 0);
}

void uiUserCheck(UiWindow window, UiControl& control, bool checked) {
    control.checked = checked;
    if (control.kind == uiRadio && checked) setRadioGroup(window, control);
    uiQueueMessage(window, uiMsgCommand, uiCommandParam(control.id, uiNotifyClicked), 0);
}

// Plays one action as if the user had done it. Call, close and escape concern the window itself;
// the rest need an enabled control with the given id and are dropped without one.
void uiApplyAction(UiWindow window, const UiAction& action) {
    if (!uiIsLive(window)) return;
    if (action.kind == UiAction::call) {
        // The work runs right here, while the other actions mostly take effect through queued
        // messages.
        if (action.work) action.work(window);
        return;
    }
    if (action.kind == UiAction::close) {
        uiQueueMessage(window, uiMsgClose, 0, 0);
        return;
    }
    if (action.kind == UiAction::escape) {
        if (window->kind == UiKind::dialog)
            uiQueueMessage(window, uiMsgCommand, uiCommandParam(uiIdCancel, uiNotifyClicked), 0);
        return;
    }
    UiControl* control = uiFindControl(window, action.id);
    if (!control || !control->enabled) return;
    switch (action.kind) {
    case UiAction::type: {
        if (control->kind != uiEdit || (control->style & uiStyleReadOnly)) return;
        std::string typed;
        // Filtering comes before the limit, so characters that are refused do not use up room. In
        // a digits-only edit with limit 3, "1a234" becomes "1234" and then "123".
        for (char c : action.text)
            if (!(control->style & uiStyleDigits) || (c >= '0' && c <= '9')) typed += c;
        if (control->limit > 0 && static_cast<int>(typed.size()) > control->limit) typed.resize(control->limit);
        // Converted after the limit is applied, so added CRs do not count towards it. With limit
        // 3, "a\nbc" is cut to "a\nb" and stored as the four characters "a\r\nb".
        if (control->style & uiStyleMultiline) typed = withCrLf(typed);
        uiUserSetText(window, *control, typed);
        view->updateControl(window, *control);
        break;
    }
    case UiAction::click:
        // A check box flips, while a radio button can only be switched on; it goes off when
        // another one in its group is chosen.
        if (control->kind == uiCheckBox)
            uiUserCheck(window, *control, !control->checked);
        else if (control->kind == uiRadio)
            uiUserCheck(window, *control, true);
        else if (control->kind == uiButton)
            uiQueueMessage(window, uiMsgCommand, uiCommandParam(control->id, uiNotifyClicked), 0);
        else
            return;
        view->updateControl(window, *control);
        break;
    case UiAction::select:
    case UiAction::doubleClick:
        if (!isList(control)) return;
        uiUserSelect(window, *control, action.index);
        view->updateControl(window, *control);
        // The selection change was queued just before, so the dialog hears of the new selection
        // first and of the double click second.
        if (action.kind == UiAction::doubleClick)
            uiQueueMessage(window, uiMsgCommand, uiCommandParam(control->id, uiNotifyDoubleClick), 0);
        break;
    case UiAction::scroll:
        // The position travels in wParam and the control id in lParam. It is not stored in the
        // control.
        if (control->kind == uiScrollBar) uiQueueMessage(window, uiMsgVScroll, action.index, control->id);
        break;
    default:
        break;
    }
}

// ---- Set-up and loops ----

int uiInit() {
    // A result of -1 means there is no display, yet the other calls still work on the headless
    // view.
    ensureToolkit();
    return initFailed ? -1 : 0;
}

void uiUseHeadless() { forceHeadless = true; }
bool uiIsHeadless() { return uiView().headless(); }

void uiRegisterDialog(const UiDialogTemplate& dialogTemplate) {
    // Registering the same resource again replaces the earlier template. Caption and texts are
    // kept as pointers, so the strings must live as long as the template is in use.
    dialogTemplates[dialogTemplate.resource] = dialogTemplate;
}

// Does one turn without blocking and tells whether anything happened. The view goes first, so
// events it queues are dispatched in the same turn.
bool uiPeekDispatch() {
    ensureToolkit();
    collectGarbage();
    bool did = view->iterate(false);
    // dispatchQueued has to stand on the left: the other way round, it would be skipped whenever
    // the view had done something.
    return dispatchQueued() || did;
}

// On a display this runs until uiQuitLoop is called. Headless it also returns once nothing is left
// to do and the idle hook has queued nothing new, so a run without a user comes to an end.
void uiMessageLoop() {
    ensureToolkit();
    struct Frame {
        Frame() { loopQuit.push_back(0); }
        ~Frame() { loopQuit.pop_back(); }
    } frame;
    // An index is kept rather than a reference, because a nested loop adds a flag and may move the
    // vector's storage.
    const std::size_t level = loopQuit.size() - 1;
    for (;;) {
        bool did = uiPeekDispatch();
        if (loopQuit[level]) return;
        if (view->headless()) {
            if (did) continue;
            if (idleHook) idleHook();
            // The hook may have asked to quit or queued events; with new events the loop goes on.
            if (loopQuit[level] || queueEmpty()) return;
        } else {
            // iterate does not wait here, so this pause keeps the loop from using a full processor
            // core. It can delay an event by about 10 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

void uiFlushDisplay() {
    ensureToolkit();
    view->flush();
}

void uiQuitLoop() {
    // Flags the innermost message loop only. A dialog's own loop has no flag here, so a call made
    // inside a dialog ends the surrounding message loop after the dialog has returned.
    if (!loopQuit.empty()) loopQuit.back() = 1;
}

int uiLoopDepth() { return static_cast<int>(loopQuit.size()); }

void uiPostCommand(UiWindow window, int id, int notification) {
    uiQueueMessage(window, uiMsgCommand, uiCommandParam(id, notification), 0);
}

void uiPost(std::function<void()> work) {
    UiEvent event;
    event.work = std::move(work);
    pushEvent(std::move(event));
}

// Runs work on the GUI thread and returns when it has finished. From another thread this needs the
// GUI thread to be dispatching events, or the call keeps waiting.
void uiInvoke(const std::function<void()>& work) {
    ensureToolkit();
    // Posting and then waiting here would block the very thread that has to run the work.
    if (onGuiThread()) {
        work();
        return;
    }
    std::mutex lock;
    std::condition_variable doneSignal;
    bool done = false;
    // Capturing by reference is fine because this frame stays alive until done is set.
    uiPost([&] {
        work();
        // The lock is held through the notify. The waiting thread therefore cannot return and
        // destroy the condition variable while it is still being signalled.
        std::lock_guard<std::mutex> guard(lock);
        done = true;
        doneSignal.notify_all();
    });
    std::unique_lock<std::mutex> wait(lock);
    // The condition also covers work that finished before the wait began, and wake-ups without a
    // signal.
    doneSignal.wait(wait, [&] { return done; });
}

// ---- Windows, menus, status bar ----

UiWindow uiCreateWindow(const char* title, int x, int y, int width, int height, UiProc proc) {
    ensureToolkit();
    UiWindow window = newRecord(UiKind::window);
    window->title = title ? title : "";
    window->x = x;
    window->y = y;
    window->width = width;
    window->height = height;
    window->proc = proc;
    view->createWindow(window);
    return window;
}

void uiSetBackground(UiWindow window, const UiPicture* picture) {
    if (!uiIsLive(window)) return;
    // Only the pointer is kept, so the picture must outlive its use as the background.
    window->background = picture;
    view->updateWindow(window);
}

void uiMoveWindow(UiWindow window, int x, int y, int width, int height) {
    if (!uiIsLive(window)) return;
    window->x = x;
    window->y = y;
    window->width = width;
    window->height = height;
    view->moveWindow(window);
}

void uiShowWindow(UiWindow window, bool show) {
    if (!uiIsLive(window)) return;
    window->visible = show;
    view->showWindow(window);
}

// Takes down the pages, status bar and owned sheets first, then tells the proc, and only then
// retires the record. Memory is freed later by collectGarbage. Null and windows already destroyed
// are ignored.
void uiDestroyWindow(UiWindow window) {
    if (!uiIsLive(window) || window->dead) return;
    BusyGuard busy(window);
    // Destroying a page sets its slot in this vector to null but does not resize it, so the walk
    // stays valid.
    for (UiWindow page : window->pages) uiDestroyWindow(page);
    uiDestroyWindow(window->statusBar);
    // Walks a copy, since each destroyed window is erased from liveWindows.
    for (UiWindow other : uiLiveWindows())
        if (other->kind == UiKind::sheet && other->owner == window) uiDestroyWindow(other);
    // Sent while the window is still live, so the handler can still read its controls.
    deliver(window, uiMsgDestroy, 0, 0);
    if (!uiIsLive(window) || window->dead) return;
    window->dead = true;
    // Also ends the loop in uiDialogBox when a dialog is destroyed without uiEndDialog.
    window->ended = true;
    liveSet.erase(window);
    std::erase(liveWindows, window);
    purgeEvents(window);
    view->destroyWindow(window);
    // A window owns the menu given to it by uiSetMenu. The view has let go of the window by now,
    // so the menu can be deleted.
    delete window->menu;
    window->menu = nullptr;
    // The owner must not keep a pointer to a record that will soon be freed. The same goes for the
    // page slots below.
    if (window->kind == UiKind::statusBar && uiIsLive(window->owner)) window->owner->statusBar = nullptr;
    if (window->kind == UiKind::page && uiIsLive(window->owner))
        for (auto& page : window->owner->pages)
            if (page == window) page = nullptr;
}

bool uiIsWindow(UiWindow window) { return uiIsLive(window); }

void uiSetCaption(UiWindow window, const char* text) {
    if (!uiIsLive(window)) return;
    window->title = text ? text : "";
    view->updateWindow(window);
}

std::string uiCaption(UiWindow window) { return uiIsLive(window) ? window->title : std::string(); }

UiMenu uiCreateMenu() { return new UiMenuRecord; }

void uiMenuAddItem(UiMenu menu, const char* text, int id) {
    if (!menu) return;
    UiMenuItem item;
    item.text = text ? text : "";
    item.id = id;
    menu->items.push_back(std::move(item));
}

void uiMenuAddOption(UiMenu menu, const char* text, int id) {
    uiMenuAddItem(menu, text, id);
    // Relies on uiMenuAddItem having put the new item last.
    if (menu) menu->items.back().option = true;
}

void uiMenuAddPopup(UiMenu menu, const char* text, UiMenu popup) {
    if (!menu || !popup) return;
    UiMenuItem item;
    item.kind = UiMenuItem::popup;
    item.text = text ? text : "";
    item.popupMenu = popup;
    menu->items.push_back(std::move(item));
}

void uiMenuAddSeparator(UiMenu menu) {
    if (!menu) return;
    UiMenuItem item;
    item.kind = UiMenuItem::separator;
    menu->items.push_back(std::move(item));
}

void uiSetMenu(UiWindow window, UiMenu menu) {
    if (!uiIsLive(window)) return;
    // Attaching another menu deletes the old one, so the caller must not use it again. Passing the
    // same menu keeps it and only has the view attach it again.
    if (window->menu && window->menu != menu) delete window->menu;
    window->menu = menu;
    view->attachMenu(window);
}

void uiMenuCheck(UiMenu menu, int id, bool checked) {
    // An unknown id is ignored, and no command is sent for the change.
    if (UiMenuItem* item = findMenuItem(menu, id)) {
        item->checked = checked;
        uiView().updateMenuItem(*item);
    }
}

bool uiMenuIsChecked(UiMenu menu, int id) {
    UiMenuItem* item = findMenuItem(menu, id);
    return item && item->checked;
}

int uiMenuBarHeight(UiWindow window) {
    if (!uiIsLive(window) || !window->menu || window->menu->items.empty()) return 0;
    return view->menuBarHeight(window);
}

UiWindow uiCreateStatusBar(UiWindow parent) {
    if (!uiIsLive(parent) || parent->kind != UiKind::window) return nullptr;
    // A window has at most one status bar, so the old one goes first. This must precede the
    // assignment below, because destroying it clears parent->statusBar.
    uiDestroyWindow(parent->statusBar);
    UiWindow bar = newRecord(UiKind::statusBar);
    bar->owner = parent;
    bar->visible = true;
    parent->statusBar = bar;
    view->createStatusBar(bar);
    return bar;
}

void uiStatusSetText(UiWindow statusBar, const char* text) {
    if (!uiIsLive(statusBar) || statusBar->kind != UiKind::statusBar) return;
    statusBar->title = text ? text : "";
    view->updateStatusBar(statusBar);
}

int uiStatusBarHeight(UiWindow statusBar) {
    if (!uiIsLive(statusBar) || statusBar->kind != UiKind::statusBar) return 0;
    return view->statusBarHeight(statusBar);
}

// ---- Dialogs and sheets ----

int uiDialogBox(int resource, UiWindow owner, UiProc proc, s32 lParam) {
    // Runs the dialog to its end in a loop of its own and returns the result set by uiEndDialog.
    // The result is -1 for an unknown template or for a headless run that got stuck.
    ensureToolkit();
    auto found = dialogTemplates.find(resource);
    if (found == dialogTemplates.end()) {
        std::fprintf(stderr, "Korim: no dialog template %d\n", resource);
        return -1;
    }
    if (!uiIsLive(owner)) owner = nullptr;
    UiWindow dialog = makeFromTemplate(found->second, UiKind::dialog, owner, proc);
    auto script = dialogScripts.find(resource);
    if (script != dialogScripts.end() && !script->second.empty()) {
        // The script is moved into this dialog's record and used up, so the next run of the same
        // resource takes the following one.
        for (auto& action : script->second.front()) dialog->script.push_back(std::move(action));
        script->second.pop_front();
    }
    view->createWindow(dialog);
    // The record is still read after the loop, even if a handler destroyed the dialog.
    BusyGuard busy(dialog);
    modalStack.push_back(dialog);
    struct Pop {
        // Runs when the function returns, so the dialog still counts as the top modal one while
        // uiDestroyWindow is working.
        ~Pop() { modalStack.pop_back(); }
    } pop;
    deliver(dialog, uiMsgInitDialog, 0, lParam);
    // The init handler can fill the controls before anything is shown. If it already ended the
    // dialog, the window never appears and the loop is skipped.
    if (!dialog->ended && uiIsLive(dialog)) {
        dialog->visible = true;
        view->showWindow(dialog);
    }
    bool abandoned = false;
    while (!dialog->ended && !dialog->dead) {
        collectGarbage();
        // Waits for input only on a real display and with an empty queue. Otherwise a message
        // already queued would sit there until the user did something.
        bool did = view->iterate(!view->headless() && queueEmpty());
        did = dispatchQueued() || did;
        // With no user and nothing queued, the dialog could never end. It is given up with -1 and
        // marked as abandoned in the run record.
        if (view->headless() && !did && !dialog->ended && !dialog->dead) {
            abandoned = true;
            dialog->result = -1;
            break;
        }
    }
    int result = dialog->result;
    dialogRuns.push_back({resource, owner, result, abandoned});
    uiDestroyWindow(dialog);
    return result;
}

// Only leaves a mark. The loop in uiDialogBox sees it after the current dispatch and destroys the
// window then, so the handler can go on using its dialog.
void uiEndDialog(UiWindow dialog, int result) {
    if (!uiIsLive(dialog) || dialog->kind != UiKind::dialog) return;
    dialog->ended = true;
    dialog->result = result;
}

UiWindow uiCreatePropertySheet(UiWindow owner, const char* caption, const std::vector<UiSheetPage>& pages) {
    ensureToolkit();
    UiWindow sheet = newRecord(UiKind::sheet);
    sheet->title = caption ? caption : "";
    sheet->owner = uiIsLive(owner) ? owner : nullptr;
    sheet->pageSpecs = pages;
    sheet->pages.assign(pages.size(), nullptr);
    // Pages are built later, so the size is taken from the templates beforehand. Pages of 200 by
    // 150 and 180 by 220 make the sheet at least 200 by 220. Unregistered pages do not count.
    for (const auto& page : pages) {
        auto found = dialogTemplates.find(page.resource);
        if (found == dialogTemplates.end()) continue;
        sheet->width = std::max(sheet->width, found->second.width);
        sheet->height = std::max(sheet->height, found->second.height);
    }
    view->createWindow(sheet);
    if (!pages.empty()) showPage(sheet, 0);
    // The first page's init handler may have destroyed the sheet.
    if (uiIsLive(sheet)) {
        sheet->visible = true;
        view->showWindow(sheet);
    }
    return sheet;
}

void uiSheetSelectPage(UiWindow sheet, int index) {
    if (!uiIsLive(sheet) || sheet->kind != UiKind::sheet) return;
    if (index < 0 || index >= static_cast<int>(sheet->pages.size())) return;
    showPage(sheet, index);
    // Checked again because building the page runs its init handler, which may close the sheet.
    if (uiIsLive(sheet)) view->selectPage(sheet, index);
}

UiWindow uiSheetPage(UiWindow sheet, int index) {
    if (!uiIsLive(sheet) || sheet->kind != UiKind::sheet) return nullptr;
    if (index < 0 || index >= static_cast<int>(sheet->pages.size())) return nullptr;
    // Null for a page that has not been shown yet.
    return sheet->pages[index];
}

// ---- Controls ----

void uiSetText(UiWindow dialog, int id, const char* text) {
    UiControl* control = uiFindControl(dialog, id);
    if (!control) return;
    control->text = text ? text : "";
    view->updateControl(dialog, *control);
    // A single-line edit tells its dialog about every change, also one made by the program.
    if (control->kind == uiEdit && !(control->style & uiStyleMultiline))
        deliver(dialog, uiMsgCommand, uiCommandParam(id, uiNotifyEditChange), 0);
}

int uiGetText(UiWindow dialog, int id, char* buffer, int size) {
    // Cuts the text to fit and always adds the closing null: "castle" with size 5 gives "cast" and
    // returns 4. A missing control gives an empty string and 0.
    if (!buffer || size <= 0) return 0;
    UiControl* control = uiFindControl(dialog, id);
    std::size_t length = control ? std::min(control->text.size(), static_cast<std::size_t>(size - 1)) : 0;
    if (length) std::memcpy(buffer, control->text.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

std::string uiGetText(UiWindow dialog, int id) {
    UiControl* control = uiFindControl(dialog, id);
    return control ? control->text : std::string();
}

void uiEditLimit(UiWindow dialog, int id, int characters) {
    if (UiControl* control = uiFindControl(dialog, id)) {
        // Zero, and so also a negative number, means no limit. Text already in the control is not
        // cut.
        control->limit = std::max(characters, 0);
        view->updateControl(dialog, *control);
    }
}

void uiEnable(UiWindow dialog, int id, bool enabled) {
    if (UiControl* control = uiFindControl(dialog, id)) {
        control->enabled = enabled;
        view->updateControl(dialog, *control);
    }
}

bool uiIsEnabled(UiWindow dialog, int id) {
    UiControl* control = uiFindControl(dialog, id);
    return control && control->enabled;
}

void uiSetCheck(UiWindow dialog, int id, bool checked) {
    UiControl* control = uiFindControl(dialog, id);
    if (!control) return;
    // Unlike uiUserCheck, this sends no message to the dialog.
    control->checked = checked;
    if (control->kind == uiRadio && checked) setRadioGroup(dialog, *control);
    view->updateControl(dialog, *control);
}

bool uiIsChecked(UiWindow dialog, int id) {
    UiControl* control = uiFindControl(dialog, id);
    return control && control->checked;
}

// Goes by the id range, both ends included, and not by radio groups. If id lies outside the range,
// the whole range is cleared.
void uiCheckRadio(UiWindow dialog, int first, int last, int id) {
    if (!uiIsLive(dialog)) return;
    for (auto& control : dialog->controls)
        if (control.id >= first && control.id <= last && control.checked != (control.id == id)) {
            control.checked = control.id == id;
            view->updateControl(dialog, control);
        }
}

void uiCreatePicture(UiWindow dialog, int x, int y, int width, int height, const UiPicture* picture) {
    if (!uiIsLive(dialog)) return;
    UiControl control;
    control.kind = uiPicture;
    // Pictures share the id -1, so they cannot be told apart by id. The picture pointer itself is
    // kept, not a copy of the image.
    control.id = -1;
    control.x = x;
    control.y = y;
    control.width = width;
    control.height = height;
    control.picture = picture;
    dialog->controls.push_back(std::move(control));
    // The view gets the control in its final place in the vector, not the local one that was moved
    // from.
    view->addControl(dialog, dialog->controls.back());
}

namespace {

// Returns the index of the new entry, or -1 if the control is missing or not a list. Items and
// itemData must grow together, since both are read by the same index. The data pointer stays the
// caller's.
int itemAdd(UiWindow dialog, int id, const char* text, void* data) {
    UiControl* control = uiFindControl(dialog, id);
    if (!isList(control)) return -1;
    control->items.push_back(text ? text : "");
    control->itemData.push_back(data);
    view->updateControl(dialog, *control);
    return static_cast<int>(control->items.size()) - 1;
}

void itemsReset(UiWindow dialog, int id) {
    UiControl* control = uiFindControl(dialog, id);
    if (!isList(control)) return;
    control->items.clear();
    control->itemData.clear();
    // The old index would point at nothing once the items are gone.
    control->selection = -1;
    view->updateControl(dialog, *control);
}

void itemSelect(UiWindow dialog, int id, int index) {
    UiControl* control = uiFindControl(dialog, id);
    if (!isList(control)) return;
    // An index out of range clears the selection. Unlike uiUserSelect, no notification is sent.
    control->selection = index >= 0 && index < static_cast<int>(control->items.size()) ? index : -1;
    view->updateControl(dialog, *control);
}

int itemSelection(UiWindow dialog, int id) {
    UiControl* control = uiFindControl(dialog, id);
    return isList(control) ? control->selection : -1;
}

int itemCount(UiWindow dialog, int id) {
    UiControl* control = uiFindControl(dialog, id);
    return isList(control) ? static_cast<int>(control->items.size()) : 0;
}

}  // namespace

// The combo and list functions share the helpers above, which accept both kinds of control.
int uiComboAdd(UiWindow dialog, int id, const char* text, void* data) { return itemAdd(dialog, id, text, data); }
void uiComboSelect(UiWindow dialog, int id, int index) { itemSelect(dialog, id, index); }
int uiComboSelection(UiWindow dialog, int id) { return itemSelection(dialog, id); }
int uiComboCount(UiWindow dialog, int id) { return itemCount(dialog, id); }
void uiComboReset(UiWindow dialog, int id) { itemsReset(dialog, id); }

// Null can mean a bad index, a control that is not a list, or an entry added without data.
void* uiComboData(UiWindow dialog, int id, int index) {
    UiControl* control = uiFindControl(dialog, id);
    if (!isList(control) || index < 0 || index >= static_cast<int>(control->itemData.size())) return nullptr;
    return control->itemData[index];
}

int uiListAdd(UiWindow dialog, int id, const char* text) { return itemAdd(dialog, id, text, nullptr); }
void uiListReset(UiWindow dialog, int id) { itemsReset(dialog, id); }
int uiListCount(UiWindow dialog, int id) { return itemCount(dialog, id); }
int uiListSelection(UiWindow dialog, int id) { return itemSelection(dialog, id); }
void uiListSelect(UiWindow dialog, int id, int index) { itemSelect(dialog, id, index); }

// Returns -1 for a bad index or control and empties the buffer if there is one. A result of 0
// means an empty text or no room to copy into; longer texts are cut to fit.
int uiListText(UiWindow dialog, int id, int index, char* buffer, int size) {
    UiControl* control = uiFindControl(dialog, id);
    if (!isList(control) || index < 0 || index >= static_cast<int>(control->items.size())) {
        if (buffer && size > 0) buffer[0] = '\0';
        return -1;
    }
    if (!buffer || size <= 0) return 0;
    const std::string& text = control->items[index];
    std::size_t length = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

// Ignores case and gives the first match, so "ca" finds "Castle". An empty prefix matches the
// first entry; -1 means nothing matched.
int uiListFindPrefix(UiWindow dialog, int id, const char* prefix) {
    UiControl* control = uiFindControl(dialog, id);
    if (!isList(control) || !prefix) return -1;
    std::size_t length = std::strlen(prefix);
    for (std::size_t i = 0; i < control->items.size(); ++i)
        if (control->items[i].size() >= length && ::strncasecmp(control->items[i].c_str(), prefix, length) == 0)
            return static_cast<int>(i);
    return -1;
}

// ---- Message boxes, file dialogs, console ----

int uiMessageBox(UiWindow owner, const char* text, const char* caption, u32 flags) {
    ensureToolkit();
    if (!onGuiThread()) {
        int answer = uiIdOk;
        std::string textCopy = text ? text : "";
        std::string captionCopy = caption ? caption : uiDefaultCaption;
        // Calls this function again on the GUI thread, and the asking thread waits until the box
        // has been answered.
        uiInvoke([&] { answer = uiMessageBox(owner, textCopy.c_str(), captionCopy.c_str(), flags); });
        return answer;
    }
    if (!uiIsLive(owner)) owner = nullptr;
    UiMessageBoxRecord record{owner, text ? text : "", caption ? caption : uiDefaultCaption, flags, 0};
    record.answer = view->messageBox(owner, record.text, record.caption, flags);
    // Recorded only after the answer, so a box opened while this one is up comes earlier in the
    // list.
    messageBoxes.push_back(record);
    return record.answer;
}

int uiOpenFileDialog(const UiFileRequest& request, char* path) {
    return finishFileDialog(UiFileDialogKind::open, request, nullptr, path);
}

int uiSaveFileDialog(const UiFileRequest& request, char* path) {
    return finishFileDialog(UiFileDialogKind::save, request, nullptr, path);
}

int uiBrowseFolder(UiWindow owner, const char* title, char* path) {
    UiFileRequest request;
    request.owner = owner;
    return finishFileDialog(UiFileDialogKind::folder, request, title, path);
}

bool uiPathWasTooLong() { return pathTooLong; }

void uiOpenConsole(const char* title) {
    ensureToolkit();
    std::string name = title ? title : "";
    // Hook in only once. On a second call the current sink would be our own, and write would then
    // call itself without end. Reopening only passes the new title to the view.
    if (!consoleOpen) {
        uiConsoleSink.previous = &consoleSink();
        uiConsoleSink.attribute = consoleGrey;
        setConsoleSink(&uiConsoleSink);
        consoleOpen = true;
    }
    view->consoleOpen(name);
}

void uiCloseConsole() {
    if (!consoleOpen) return;
    // Cleared first, so writes still in the queue find the console closed and do nothing.
    consoleOpen = false;
    // Put the earlier sink back only if ours is still installed; one set by someone else since
    // then stays.
    if (&consoleSink() == &uiConsoleSink) setConsoleSink(uiConsoleSink.previous);
    view->consoleClose();
}

bool uiConsoleIsOpen() { return consoleOpen; }

// ---- Test side ----

void uiHeadlessScriptDialog(int resource, std::vector<UiAction> actions) {
    // Scripts for the same resource add up and are used in the order they were given.
    dialogScripts[resource].push_back(std::move(actions));
}

const std::vector<UiDialogRunRecord>& uiHeadlessDialogRuns() { return dialogRuns; }
void uiHeadlessSetIdleHook(std::function<void()> hook) { idleHook = std::move(hook); }
std::vector<UiWindow> uiHeadlessWindows() { return liveWindows; }

void uiTestAct(UiWindow window, const UiAction& action) {
    if (uiIsLive(window)) uiView().act(window, action);
}

bool uiTestActivateMenu(UiWindow window, int id) {
    if (!uiIsLive(window)) return false;
    UiMenuItem* item = findMenuItem(window->menu, id);
    // The result says only whether the menu has such a command, not what came of activating it.
    if (!item) return false;
    uiView().activateMenu(window, *item);
    return true;
}

const std::vector<UiMessageBoxRecord>& uiHeadlessMessageBoxes() { return messageBoxes; }
void uiTestAnswerMessageBoxesOnScreen() { uiView().answerBoxesOnScreen(); }

int uiTestWindowsOnScreen() {
    // On a display the view does the counting. Headless, visible records are counted, without
    // pages and status bars, which are parts of another window.
    if (!uiView().headless()) return uiView().windowsOnScreen();
    int shown = 0;
    for (UiWindow window : liveWindows) shown += window->visible && window->kind != UiKind::page && window->kind != UiKind::statusBar;
    return shown;
}

std::vector<std::string> uiTestFitProblems(UiWindow window) {
    return uiIsLive(window) ? uiView().fitProblems(window) : std::vector<std::string>{};
}

int uiTestWindowWidth(UiWindow window) { return uiIsLive(window) ? uiView().windowWidth(window) : 0; }

// Patterns are separated by semicolons and case is ignored. For "*.sav;*.map" and "TOWN.MAP", the
// first pattern fails, the search goes on at position 6 and "*.map" matches.
bool uiFilePatternMatches(const char* patterns, const std::string& name) {
    if (!patterns) return false;
    std::string list = patterns;
    std::size_t start = 0;
    // The last pattern sets start to one past the size, which ends the loop. After a trailing
    // semicolon start equals the size and gives one empty pattern, which is skipped.
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string pattern = list.substr(start, end - start);
        // "*.*" stands for every file, with or without a dot.
        if (pattern == "*.*" || pattern == "*") return true;
        if (!pattern.empty() && ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
        start = end + 1;
    }
    return false;
}
