// The headless back end: nothing is shown; boxes and file dialogs take
// scripted answers, dialogs perform scripted user actions.
#include <deque>
#include <optional>

#include "platform/console.h"
#include "platform/ui/ui_headless.h"
#include "platform/ui/ui_view.h"

namespace {

// Scripted answers, records and console output live at file level, so all views made here share
// them and nothing in this file clears them. An answer that no box consumes stays queued for the
// next one, even under a different view.
std::deque<int> messageBoxAnswers;
// An empty optional is a scripted cancel. An empty string is still an accepted answer and reaches
// the caller as the path.
std::deque<std::optional<std::string>> fileAnswers;
std::vector<UiFileDialogRecord> fileDialogs;
std::string consoleTitle;
std::string consoleText;
// Attribute of the last write. It starts at grey, so text that opens in grey carries no marker.
int consoleAttribute = consoleGrey;

class HeadlessView final : public UiView {
public:
    bool headless() const override { return true; }

    // One scripted action of the innermost dialog per iteration.
    bool iterate(bool) override {
        // False means there is nothing to run: no modal dialog, a used-up script, or a dialog
        // already ended, whose remaining actions stay unperformed.
        UiWindow dialog = uiTopModalDialog();
        if (!dialog || dialog->script.empty() || dialog->ended) return false;
        // The action leaves the queue before it runs, because it can re-enter this loop or change
        // the script. Popping afterwards could run it twice or drop a different one.
        UiAction action = std::move(dialog->script.front());
        dialog->script.pop_front();
        uiApplyAction(dialog, action);
        return true;
    }

    void createWindow(UiWindow) override {}
    void destroyWindow(UiWindow) override {}
    void showWindow(UiWindow) override {}
    void moveWindow(UiWindow) override {}
    void updateWindow(UiWindow) override {}
    void updateControl(UiWindow, UiControl&) override {}
    void addControl(UiWindow, UiControl&) override {}
    void attachMenu(UiWindow) override {}
    void updateMenuItem(UiMenuItem&) override {}
    void createStatusBar(UiWindow) override {}
    void updateStatusBar(UiWindow) override {}
    int menuBarHeight(UiWindow) override { return 20; }
    int statusBarHeight(UiWindow) override { return 22; }
    void addPage(UiWindow, int) override {}
    void selectPage(UiWindow, int) override {}

    int messageBox(UiWindow owner, const std::string& text, const std::string& caption, u32 flags) override {
        // Without a scripted answer the box is accepted: Yes if the flags ask for yes/no,
        // otherwise OK. A scripted answer is returned as is, without a check against the buttons
        // in flags.
        int answer = (flags & uiMbYesNo) ? uiIdYes : uiIdOk;
        if (!messageBoxAnswers.empty()) {
            answer = messageBoxAnswers.front();
            messageBoxAnswers.pop_front();
        }
        (void)owner;
        (void)text;
        (void)caption;
        return answer;
    }

    bool fileDialog(UiFileDialogKind kind, const UiFileRequest& request, const char* title,
                    std::string& path) override {
        // The request is recorded before an answer is looked up, so cancelled and unanswered
        // dialogs appear in the list too. Null strings become empty ones, since a std::string must
        // not be built from null.
        UiFileDialogRecord record;
        record.kind = static_cast<int>(kind);
        record.owner = request.owner;
        record.title = title ? title : "";
        for (const auto& filter : request.filters)
            record.filters.emplace_back(filter.description ? filter.description : "",
                                        filter.patterns ? filter.patterns : "");
        record.initialDir = request.initialDir ? request.initialDir : "";
        record.defaultExt = request.defaultExt ? request.defaultExt : "";
        fileDialogs.push_back(std::move(record));
        // With no answer queued the dialog counts as cancelled. Here, as on a scripted cancel,
        // path keeps the caller's value.
        if (fileAnswers.empty()) return false;
        std::optional<std::string> answer = std::move(fileAnswers.front());
        fileAnswers.pop_front();
        if (!answer) return false;
        path = *answer;
        return true;
    }

    void consoleOpen(const std::string& title) override { consoleTitle = title; }
    void consoleWrite(const std::string& text, int attribute) override {
        // A marker is written only when the attribute changes. From the initial state, "a" in
        // grey, then "b" and "c" in a non-grey 12, give "a{12}bc".
        if (attribute != consoleAttribute) {
            consoleText += "{" + std::to_string(attribute) + "}";
            consoleAttribute = attribute;
        }
        consoleText += text;
    }
    void consoleClose() override {}

    void act(UiWindow window, const UiAction& action) override { uiApplyAction(window, action); }
    void activateMenu(UiWindow window, UiMenuItem& item) override {
        // Unlike act, which applies its action at once, a menu choice is queued as a command
        // message.
        uiQueueMessage(window, uiMsgCommand, uiCommandParam(item.id, uiNotifyClicked), 0);
    }
};

}  // namespace

UiView* uiMakeHeadlessView() { return new HeadlessView; }

UiAction uiActType(int id, const std::string& text) {
    UiAction action;
    action.kind = UiAction::type;
    action.id = id;
    action.text = text;
    return action;
}

UiAction uiActClick(int id) {
    UiAction action;
    action.kind = UiAction::click;
    action.id = id;
    return action;
}

UiAction uiActSelect(int id, int index) {
    UiAction action;
    action.kind = UiAction::select;
    action.id = id;
    action.index = index;
    return action;
}

UiAction uiActDoubleClick(int id, int index) {
    UiAction action = uiActSelect(id, index);
    action.kind = UiAction::doubleClick;
    return action;
}

UiAction uiActScroll(int id, UiScrollAction scroll) {
    UiAction action;
    action.kind = UiAction::scroll;
    action.id = id;
    // The scroll action travels in the index field, which selections use for the item.
    action.index = scroll;
    return action;
}

UiAction uiActClose() {
    UiAction action;
    action.kind = UiAction::close;
    return action;
}

UiAction uiActEscape() {
    UiAction action;
    action.kind = UiAction::escape;
    return action;
}

// The callable is stored and runs later, so whatever it captures by reference must outlive the
// script.
UiAction uiActCall(std::function<void(UiWindow)> work) {
    UiAction action;
    action.kind = UiAction::call;
    action.work = std::move(work);
    return action;
}

void uiHeadlessAnswerMessageBox(int button) { messageBoxAnswers.push_back(button); }
void uiHeadlessAnswerFileDialog(const std::string& path) { fileAnswers.emplace_back(path); }
void uiHeadlessCancelFileDialog() { fileAnswers.emplace_back(std::nullopt); }
// This is the live list, not a copy: a later file dialog can reallocate it and invalidate
// references to its elements.
const std::vector<UiFileDialogRecord>& uiHeadlessFileDialogs() { return fileDialogs; }
const std::string& uiHeadlessConsoleTitle() { return consoleTitle; }
const std::string& uiHeadlessConsoleText() { return consoleText; }
