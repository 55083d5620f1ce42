// What a back end does with the records: show them, mirror changes, run one
// toolkit iteration and the toolkit's own modal boxes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ui_model.h"

enum class UiFileDialogKind { open, save, folder };

class UiView {
public:
    virtual ~UiView() = default;
    virtual bool headless() const = 0;
    // One toolkit iteration; block waits for an event. True when it did something.
    virtual bool iterate(bool block) = 0;
    // Called by other threads after queueing work for the GUI thread.
    virtual void wake() {}
    // Draws what is pending and hands the display its requests, without dispatching our queue.
    virtual void flush() {}

    virtual void createWindow(UiWindow window) = 0;  // window, dialog, sheet: with its controls
    virtual void destroyWindow(UiWindow window) = 0;
    virtual void showWindow(UiWindow window) = 0;
    virtual void moveWindow(UiWindow window) = 0;
    virtual void updateWindow(UiWindow window) = 0;  // caption and background
    virtual void updateControl(UiWindow window, UiControl& control) = 0;  // text, check, enable, items, selection
    virtual void addControl(UiWindow window, UiControl& control) = 0;     // made at run time
    virtual void attachMenu(UiWindow window) = 0;
    virtual void updateMenuItem(UiMenuItem& item) = 0;
    virtual void createStatusBar(UiWindow statusBar) = 0;
    virtual void updateStatusBar(UiWindow statusBar) = 0;
    virtual int menuBarHeight(UiWindow window) = 0;
    virtual int statusBarHeight(UiWindow statusBar) = 0;
    virtual void addPage(UiWindow sheet, int index) = 0;  // the page record exists now
    virtual void selectPage(UiWindow sheet, int index) = 0;

    virtual int messageBox(UiWindow owner, const std::string& text, const std::string& caption, u32 flags) = 0;
    // True with the chosen path; the toolkit then checks and completes it.
    virtual bool fileDialog(UiFileDialogKind kind, const UiFileRequest& request, const char* title,
                            std::string& path) = 0;

    virtual void consoleOpen(const std::string& title) = 0;
    virtual void consoleWrite(const std::string& text, int attribute) = 0;
    virtual void consoleClose() = 0;

    // A user action performed through the toolkit as a user would (GTK: on the widgets).
    virtual void act(UiWindow window, const UiAction& action) = 0;
    virtual void activateMenu(UiWindow window, UiMenuItem& item) = 0;

    // Tests: what does not fit in a shown dialog (texts with less room than
    // they ask for, overlapping controls, controls past the edge), and a
    // window's width on the screen. The headless view has no sizes.
    virtual std::vector<std::string> fitProblems(UiWindow) { return {}; }
    virtual int windowWidth(UiWindow window) { return window ? window->width : 0; }
    virtual void answerBoxesOnScreen() {}
    virtual int windowsOnScreen() { return 0; }
};

UiView* uiMakeGtkView();  // null when no display can be opened
UiView* uiMakeHeadlessView();

// The core's side, for the views.
UiView& uiView();
void uiQueueMessage(UiWindow window, int message, u32 wParam, s32 lParam);
// A user action on the records: changes the control and queues its notification.
void uiApplyAction(UiWindow window, const UiAction& action);
// A user change of an edit's text or a list's selection, as a view reports it.
void uiUserSetText(UiWindow window, UiControl& control, const std::string& text);
void uiUserSelect(UiWindow window, UiControl& control, int index);
void uiUserCheck(UiWindow window, UiControl& control, bool checked);
// Headless: the innermost running modal dialog, or null.
UiWindow uiTopModalDialog();
std::function<void()>& uiIdleHook();
bool uiIsLive(UiWindow window);
std::vector<UiWindow> uiLiveWindows();
