// The window toolkit on its headless back end.
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "services/config.h"
#include "platform/ui/ui_headless.h"
#include "services/log.h"
#include "support/files.h"
#include "support/sinks.h"

namespace {

// The number that ties a template to uiDialogBox, to the headless scripts and to the property
// sheet pages, which all reuse this one layout.
constexpr int sampleDialog = 900;
// The two mode ids are neighbours because uiCheckRadio is given them as the first and last of one
// group.
enum : int {
    idName = 1001,
    idCount = 1002,
    idEnable = 1003,
    idModeA = 1004,
    idModeB = 1005,
    idChoice = 1006,
    idItems = 1007,
    idScroll = 1008,
    idLabel = 1009,
    idNotes = 1010,
    idApply = 1011,
};

// Each row gives kind, id, text, position, size and an optional style. The styles matter to the
// tests: idCount takes digits only and idNotes takes several lines.
void registerSample() {
    uiRegisterDialog({sampleDialog,
                      "Sample",
                      300,
                      200,
                      {
                          {uiStatic, idLabel, "&Name:", 5, 5, 60, 14},
                          {uiEdit, idName, "", 70, 5, 100, 14},
                          {uiEdit, idCount, "", 70, 25, 40, 14, uiStyleDigits},
                          {uiCheckBox, idEnable, "&Enable", 5, 45, 80, 14},
                          {uiRadio, idModeA, "Mode A", 5, 65, 80, 14},
                          {uiRadio, idModeB, "Mode B", 5, 80, 80, 14},
                          {uiComboList, idChoice, "", 100, 65, 100, 80},
                          {uiListBox, idItems, "", 100, 90, 100, 60},
                          {uiScrollBar, idScroll, "", 205, 90, 12, 60},
                          {uiEdit, idNotes, "", 5, 100, 90, 40, uiStyleMultiline},
                          {uiButton, idApply, "&Apply", 5, 150, 50, 14},
                          {uiButton, uiIdOk, "OK", 180, 180, 50, 14},
                          {uiButton, uiIdCancel, "Cancel", 240, 180, 50, 14},
                      }});
}

// What the sample procedure saw, in order.
std::vector<std::string> seen;
// The confirmed values are written only in the OK branch of sampleProc, so after a cancel they
// still hold what an earlier run left.
std::string confirmedName;
bool confirmedEnable = false;
int confirmedMode = 0;
void* confirmedChoice = nullptr;
// Starts at -2 because -1 already means "nothing selected"; a run that never reached OK can thus
// be told from one without a selection.
int confirmedItem = -2;
// When set, sampleProc records the cancel but keeps the dialog open, which is how a test makes a
// script run out.
bool stickyCancel = false;
// The tests compare the addresses of these elements, not their numbers. They live outside the
// procedure so that the pointer saved in confirmedChoice stays valid after the dialog is gone.
int choiceData[3] = {10, 20, 30};

// Returns 1 for a message it handled and 0 for one it leaves to the toolkit. uiMsgClose is left on
// purpose to fall through to 0, because the toolkit then sends the cancel command instead.
int sampleProc(UiWindow dialog, int message, u32 wParam, s32 lParam) {
    switch (message) {
    case uiMsgInitDialog:
        // The lParam is the last argument of uiDialogBox, so a call with 42 records "init 42".
        seen.push_back("init " + std::to_string(lParam));
        uiSetCaption(dialog, "Sample dialog");
        // Setting the text sends a command to this same procedure while init is still running, so
        // the "name" entry follows "init" before any user action takes place.
        uiSetText(dialog, idName, "first");
        // Cuts what the user types afterwards: "typed by user" becomes "typed by", which is 8
        // characters.
        uiEditLimit(dialog, idName, 8);
        for (int i = 0; i < 3; ++i) {
            std::string text = "choice " + std::to_string(i);
            // The pointer travels with the entry and comes back from uiComboData, so the choice
            // can be identified without comparing its text.
            uiComboAdd(dialog, idChoice, text.c_str(), &choiceData[i]);
        }
        uiComboSelect(dialog, idChoice, 0);
        uiListAdd(dialog, idItems, "Alpha (one)");
        uiListAdd(dialog, idItems, "beta (two)");
        uiListAdd(dialog, idItems, "Gamma (three)");
        uiCheckRadio(dialog, idModeA, idModeB, idModeA);
        return 1;
    case uiMsgVScroll:
        // For scrolling, lParam carries the id of the scroll bar and wParam the kind of step, so a
        // page down on idScroll is recorded as "scroll 1008 3".
        seen.push_back("scroll " + std::to_string(lParam) + " " + std::to_string(wParam));
        return 1;
    case uiMsgCommand:
        // The wParam of a command packs the control id and the notification code together; the two
        // helpers take them apart.
        switch (uiCommandId(wParam)) {
        case idName:
            seen.push_back("name " + std::to_string(uiCommandNotification(wParam)) + " " + uiGetText(dialog, idName));
            return 1;
        case idEnable:
            seen.push_back(std::string("enable ") + (uiIsChecked(dialog, idEnable) ? "on" : "off"));
            return 1;
        case idItems:
            seen.push_back("item " + std::to_string(uiCommandNotification(wParam)) + " " +
                           std::to_string(uiListSelection(dialog, idItems)));
            return 1;
        case uiIdOk:
            confirmedName = uiGetText(dialog, idName);
            confirmedEnable = uiIsChecked(dialog, idEnable);
            // Gives 1 or 2 for the checked mode, and 0 if neither button is checked.
            confirmedMode = uiIsChecked(dialog, idModeA) ? 1 : uiIsChecked(dialog, idModeB) ? 2 : 0;
            confirmedChoice = uiComboData(dialog, idChoice, uiComboSelection(dialog, idChoice));
            confirmedItem = uiListSelection(dialog, idItems);
            // The second argument becomes the return value of uiDialogBox. The controls are read
            // before this, while the dialog is surely still there.
            uiEndDialog(dialog, 1);
            return 1;
        case uiIdCancel:
            seen.push_back("cancel");
            if (!stickyCancel) uiEndDialog(dialog, 0);
            return 1;
        }
        // Commands from other controls, such as the radio buttons and the combo box, are accepted
        // without a record. That is why the tests see no entry in seen for them.
        return 1;
    case uiMsgDestroy:
        seen.push_back("destroy");
        return 1;
    }
    return 0;
}

// Starts the toolkit on the headless back end before each test. The globals of this file are not
// reset here, so a test that compares a whole record needs it to be empty when it begins.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The back end has to be chosen before uiInit, which starts whichever one is selected.
        uiUseHeadless();
        ASSERT_EQ(uiInit(), 0);
        ASSERT_TRUE(uiIsHeadless());
        registerSample();
    }
};

TEST_F(UiTest, DialogRunsThroughInitControlChangesAndOk) {
    // The script is queued first because uiDialogBox does not return until the dialog has ended;
    // the actions are then played inside that call.
    uiHeadlessScriptDialog(sampleDialog, {
                                             uiActType(idName, "typed by user"),
                                             uiActClick(idEnable),
                                             uiActClick(idModeB),
                                             uiActSelect(idChoice, 2),
                                             uiActSelect(idItems, 1),
                                             uiActScroll(idScroll, uiScrollPageDown),
                                             uiActCall([](UiWindow dialog) {
                                                 // This runs between two user actions, with the
                                                 // dialog open. The click on idModeB must already
                                                 // have cleared idModeA, as both belong to one radio
                                                 // group.
                                                 EXPECT_EQ(uiCaption(dialog), "Sample dialog");
                                                 EXPECT_FALSE(uiIsChecked(dialog, idModeA));
                                             }),
                                             uiActClick(uiIdOk),
                                         });
    EXPECT_EQ(uiDialogBox(sampleDialog, nullptr, sampleProc, 42), 1);
    // The program's own set-text during init notifies too; the user's typing is cut to the limit of 8.
    std::vector<std::string> expected = {"init 42",  "name 3 first", "name 3 typed by", "enable on",
                                         "item 1 1", "scroll 1008 3", "destroy"};
    // Comparing the whole vector also proves what was not sent, such as a second notification for
    // a single click, and that "destroy" comes last.
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(confirmedName, "typed by");
    EXPECT_TRUE(confirmedEnable);
    EXPECT_EQ(confirmedMode, 2);
    // Entry 2 was selected, so the pointer stored with it in the init branch must come back.
    EXPECT_EQ(confirmedChoice, &choiceData[2]);
    EXPECT_EQ(confirmedItem, 1);
    ASSERT_EQ(uiHeadlessDialogRuns().size(), 1u);
    EXPECT_EQ(uiHeadlessDialogRuns()[0].result, 1);
    EXPECT_FALSE(uiHeadlessDialogRuns()[0].abandoned);
    // A modal dialog must leave no window behind once its result has been returned.
    EXPECT_TRUE(uiHeadlessWindows().empty());
}

// Covers both ways a user can dismiss a dialog without a button. Each arrives in sampleProc as
// uiIdCancel, and only uiEndDialog in the procedure closes the dialog.
TEST_F(UiTest, CloseBoxAndEscapeDeliverCancelAndTheProcedureDecides) {
    struct Case {
        UiAction action;
        bool sticky;
        int result;
        bool abandoned;
    };
    // In the last case nobody calls uiEndDialog and no action is left, so the headless back end
    // gives up, returns -1 and marks the run as abandoned instead of waiting forever.
    const Case cases[] = {
        {uiActClose(), false, 0, false},
        {uiActEscape(), false, 0, false},
        {uiActClose(), true, -1, true},  // the procedure keeps it open; the script runs out
    };
    for (const Case& c : cases) {
        // Without this, a "cancel" left by the case before would satisfy the search at the end of
        // the loop.
        seen.clear();
        stickyCancel = c.sticky;
        uiHeadlessScriptDialog(sampleDialog, {c.action});
        EXPECT_EQ(uiDialogBox(sampleDialog, nullptr, sampleProc), c.result);
        // Runs add up over the loop, so the current case is the last one in the list.
        EXPECT_EQ(uiHeadlessDialogRuns().back().abandoned, c.abandoned);
        EXPECT_NE(std::find(seen.begin(), seen.end(), "cancel"), seen.end());
    }
}

// Takes uiMsgClose itself, unlike sampleProc. Commands are recorded only so that the test can show
// that none arrives.
int closeHandlingProc(UiWindow dialog, int message, u32, s32) {
    if (message == uiMsgClose) {
        seen.push_back("close");
        uiEndDialog(dialog, 5);
        return 1;
    }
    if (message == uiMsgCommand) seen.push_back("command");
    return 0;
}

TEST_F(UiTest, DialogHandlingCloseGetsNoCancel) {
    seen.clear();
    uiHeadlessScriptDialog(sampleDialog, {uiActClose()});
    EXPECT_EQ(uiDialogBox(sampleDialog, nullptr, closeHandlingProc), 5);
    // The single entry proves that a handled close is not followed by a cancel command.
    EXPECT_EQ(seen, std::vector<std::string>{"close"});
}

TEST_F(UiTest, UserActionsFollowControlRules) {
    uiHeadlessScriptDialog(sampleDialog, {
                                             uiActType(idCount, "1a2b3"),
                                             uiActType(idNotes, "one\ntwo\r\n"),
                                             uiActCall([](UiWindow dialog) {
                                                 // The digits style drops the letters one by one and
                                                 // keeps the rest, so "1a2b3" ends as "123" rather
                                                 // than being refused as a whole.
                                                 EXPECT_EQ(uiGetText(dialog, idCount), "123");
                                                 // A multiline edit stores CR LF. The lone LF after
                                                 // "one" is expanded, while the pair after "two" is
                                                 // kept and not doubled.
                                                 EXPECT_EQ(uiGetText(dialog, idNotes), "one\r\ntwo\r\n");
                                                 uiEnable(dialog, idEnable, false);
                                             }),
                                             uiActClick(idEnable),  // disabled: nothing happens
                                             uiActCall([](UiWindow dialog) {
                                                 // The click just before this was aimed at the
                                                 // disabled box, so it must still be clear.
                                                 EXPECT_FALSE(uiIsChecked(dialog, idEnable));
                                                 EXPECT_FALSE(uiIsEnabled(dialog, idEnable));
                                                 // Setting a check box by program sends no notification.
                                                 uiSetCheck(dialog, idEnable, true);
                                                 char small[4];
                                                 // Four bytes hold three characters and the
                                                 // terminator, so "first" is cut to "fir"; the result
                                                 // is the length stored, not the full length.
                                                 EXPECT_EQ(uiGetText(dialog, idName, small, sizeof small), 3);
                                                 EXPECT_STREQ(small, "fir");
                                                 // No control has this id; asking for it gives an
                                                 // empty text instead of failing.
                                                 EXPECT_EQ(uiGetText(dialog, 4242), "");
                                             }),
                                             uiActClick(uiIdOk),
                                         });
    seen.clear();
    EXPECT_EQ(uiDialogBox(sampleDialog, nullptr, sampleProc), 1);
    // The program may set a disabled box, and OK reads that state.
    EXPECT_TRUE(confirmedEnable);
    // Covers both silent paths at once: the ignored click and the check set by the program.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "enable on"), 0);
}

TEST_F(UiTest, ListsFindPrefixesWithoutRegardToCase) {
    uiHeadlessScriptDialog(sampleDialog, {uiActCall([](UiWindow dialog) {
                                              struct Case {
                                                  const char* prefix;
                                                  int index;
                                              };
                                              // The prefix may be the full text of an item but not
                                              // longer, so "Gamma (three)x" finds nothing. An
                                              // empty prefix matches the first item.
                                              const Case cases[] = {
                                                  {"alpha", 0}, {"BETA", 1}, {"g", 2}, {"Gamma (three)", 2},
                                                  {"delta", -1}, {"Gamma (three)x", -1}, {"", 0},
                                              };
                                              for (const Case& c : cases)
                                                  EXPECT_EQ(uiListFindPrefix(dialog, idItems, c.prefix), c.index)
                                                      << c.prefix;
                                              char text[8];
                                              // Eight bytes leave room for seven characters, so
                                              // "beta (two)" is cut to "beta (t".
                                              EXPECT_EQ(uiListText(dialog, idItems, 1, text, sizeof text), 7);
                                              EXPECT_STREQ(text, "beta (t");
                                              // With three items the last index is 2, so 3 is out
                                              // of range and gives -1, which differs from the 0 an
                                              // empty text would give.
                                              EXPECT_EQ(uiListText(dialog, idItems, 3, text, sizeof text), -1);
                                              EXPECT_EQ(uiListCount(dialog, idItems), 3);
                                              uiListSelect(dialog, idItems, 2);
                                              EXPECT_EQ(uiListSelection(dialog, idItems), 2);
                                              // An index of -1 clears the selection.
                                              uiListSelect(dialog, idItems, -1);
                                              EXPECT_EQ(uiListSelection(dialog, idItems), -1);
                                              // An index beyond the end selects nothing; it
                                              // neither wraps nor falls back to the last item.
                                              uiListSelect(dialog, idItems, 7);
                                              EXPECT_EQ(uiListSelection(dialog, idItems), -1);
                                              EXPECT_EQ(uiComboCount(dialog, idChoice), 3);
                                              uiComboReset(dialog, idChoice);
                                              EXPECT_EQ(uiComboCount(dialog, idChoice), 0);
                                              // Emptying the combo box drops its selection as
                                              // well, and data asked for an entry that is gone is
                                              // null.
                                              EXPECT_EQ(uiComboSelection(dialog, idChoice), -1);
                                              EXPECT_EQ(uiComboData(dialog, idChoice, 0), nullptr);
                                              // Ends the dialog from within the script, with no
                                              // button pressed, so the 3 can only come from here.
                                              uiEndDialog(dialog, 3);
                                          })});
    EXPECT_EQ(uiDialogBox(sampleDialog, nullptr, sampleProc), 3);
}

// Opens a second modal dialog from inside a command. The call blocks this procedure until the
// inner dialog has ended, and the inner result is recorded only then.
int nestedOuterProc(UiWindow dialog, int message, u32 wParam, s32) {
    if (message == uiMsgCommand && uiCommandId(wParam) == idApply) {
        seen.push_back("inner " + std::to_string(uiDialogBox(sampleDialog, dialog, sampleProc)));
        return 1;
    }
    if (message == uiMsgCommand && uiCommandId(wParam) == uiIdOk) {
        uiEndDialog(dialog, 9);
        return 1;
    }
    return 0;
}

TEST_F(UiTest, NestedModalDialogsRunTheirOwnScripts) {
    seen.clear();
    // Both dialogs use the same resource number, so the scripts are handed out in the order they
    // were queued: the outer dialog takes this one, and the inner dialog takes the next when it
    // opens.
    uiHeadlessScriptDialog(sampleDialog, {uiActClick(idApply), uiActClick(uiIdOk)});
    uiHeadlessScriptDialog(sampleDialog, {uiActClick(uiIdCancel)});
    EXPECT_EQ(uiDialogBox(sampleDialog, nullptr, nestedOuterProc), 9);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "inner 0"), seen.end());
    // Runs are recorded as they end, not as they start, so the inner dialog comes first although
    // it was opened second.
    ASSERT_EQ(uiHeadlessDialogRuns().size(), 2u);
    EXPECT_EQ(uiHeadlessDialogRuns()[0].resource, sampleDialog);
    EXPECT_NE(uiHeadlessDialogRuns()[0].owner, nullptr);  // the inner one, owned by the outer
    EXPECT_EQ(uiHeadlessDialogRuns()[1].owner, nullptr);
}

// A number without a registered template gives -1, so no sampleProc result (0 or 1) can be
// confused with it.
TEST_F(UiTest, MissingTemplateFails) { EXPECT_EQ(uiDialogBox(12345, nullptr, sampleProc), -1); }

// ---- Main window, menu, status bar, loops ----

std::vector<std::string> commands;
// The tests store their window here; after uiDestroyWindow the handle stays in place but is stale.
UiWindow mainWin = nullptr;

// Records each command as "id@depth", where the depth counts the message loops running at that
// moment. Returning 0 for other messages, the close message among them, leaves them to the
// toolkit.
int mainProc(UiWindow window, int message, u32 wParam, s32) {
    if (message == uiMsgDestroy) {
        commands.push_back("destroy");
        return 1;
    }
    if (message != uiMsgCommand) return 0;
    int id = uiCommandId(wParam);
    // Recorded before the branches below, so command 10 shows the depth of the loop that delivered
    // it and not of the one it starts.
    commands.push_back(std::to_string(id) + "@" + std::to_string(uiLoopDepth()));
    if (id == 10) {
        // Like Esc in the running machine: a new loop deep inside a command.
        uiPostCommand(window, 11);
        uiMessageLoop();
        commands.push_back("back");
    } else if (id == 11) {
        // Ends only the innermost loop, after which uiMessageLoop returns inside command 10 and
        // "back" is recorded.
        uiQuitLoop();
    }
    return 1;
}

// Builds a bar whose slot items sit below File, States and Load, deep enough to show that a search
// by id goes through nested pop-ups. Only the bar is returned; the other menus are reached through
// it.
UiMenu buildMenu() {
    UiMenu bar = uiCreateMenu();
    UiMenu file = uiCreateMenu();
    UiMenu states = uiCreateMenu();
    UiMenu load = uiCreateMenu();
    uiMenuAddItem(load, "Slot &1", 40018);
    uiMenuAddItem(load, "Slot &2", 40019);
    uiMenuAddPopup(states, "&Load", load);
    uiMenuAddItem(file, "&Open ELF File", 40001);
    uiMenuAddSeparator(file);
    uiMenuAddPopup(file, "&States", states);
    uiMenuAddItem(file, "E&xit", 40003);
    uiMenuAddPopup(bar, "&File", file);
    UiMenu misc = uiCreateMenu();
    uiMenuAddItem(misc, "Enable &Console", 40056);
    uiMenuAddPopup(bar, "&Misc", misc);
    return bar;
}

TEST_F(UiTest, MenuTreeAndCheckMarks) {
    mainWin = uiCreateWindow("Main", 20, 20, 320, 240, mainProc);
    UiMenu bar = buildMenu();
    uiSetMenu(mainWin, bar);
    ASSERT_EQ(mainWin->menu, bar);
    ASSERT_EQ(bar->items.size(), 2u);
    const UiMenuItem& file = bar->items[0];
    EXPECT_EQ(file.text, "&File");
    // A separator counts as an item: Open, the separator, States and Exit make four.
    ASSERT_EQ(file.popupMenu->items.size(), 4u);
    EXPECT_EQ(file.popupMenu->items[1].kind, UiMenuItem::separator);
    const UiMenuItem& states = file.popupMenu->items[2];
    EXPECT_EQ(states.kind, UiMenuItem::popup);
    // Follows States to its only entry, Load, and then to the second slot, which has id 40019.
    EXPECT_EQ(states.popupMenu->items[0].popupMenu->items[1].id, 40019);

    uiMenuCheck(bar, 40019, true);  // found inside two levels of pop-ups
    uiMenuCheck(bar, 40056, true);
    uiMenuCheck(bar, 40056, false);
    uiMenuCheck(bar, 99999, true);  // no such id: nothing
    EXPECT_TRUE(uiMenuIsChecked(bar, 40019));
    EXPECT_FALSE(uiMenuIsChecked(bar, 40018));
    EXPECT_FALSE(uiMenuIsChecked(bar, 40056));
    EXPECT_FALSE(uiMenuIsChecked(bar, 99999));

    // Activation only queues; the loop dispatches.
    EXPECT_TRUE(uiTestActivateMenu(mainWin, 40018));
    EXPECT_FALSE(uiTestActivateMenu(mainWin, 12345));
    EXPECT_TRUE(commands.empty());
    // With nothing left in the queue and no idle hook that posts more, the headless loop returns
    // by itself.
    uiMessageLoop();
    EXPECT_EQ(commands, std::vector<std::string>{"40018@1"});
    EXPECT_EQ(uiMenuBarHeight(mainWin), 20);
    uiDestroyWindow(mainWin);
}

// Shows that a command may run a loop of its own. Commands 10 and 12 are queued, and 10 adds 11
// behind 12. The inner loop then delivers 12 and 11 at depth 2, and 11 ends it.
TEST_F(UiTest, NestedLoopInsideQueuedCommandReturns) {
    mainWin = uiCreateWindow("Main", 20, 20, 320, 240, mainProc);
    uiPostCommand(mainWin, 10);
    uiPostCommand(mainWin, 12);
    EXPECT_EQ(uiLoopDepth(), 0);
    uiMessageLoop();
    // Each loop must take back its own step in depth, even when it was ended by uiQuitLoop.
    EXPECT_EQ(uiLoopDepth(), 0);
    // 12 was queued before the nested loop started and is served by it; 11 ends only the nested loop.
    std::vector<std::string> expected = {"10@1", "12@2", "11@2", "back"};
    EXPECT_EQ(commands, expected);
}

TEST_F(UiTest, IdleHookFeedsTheLoopUntilItStops) {
    mainWin = uiCreateWindow("Main", 20, 20, 320, 240, mainProc);
    int calls = 0;
    uiHeadlessSetIdleHook([&] {
        ++calls;
        // The counter was raised just before, so the first two calls post 101 and 102. The third
        // posts nothing, and the loop takes that as its end, which gives three calls for two
        // commands.
        if (calls <= 2) uiPostCommand(mainWin, 100 + calls);
    });
    uiMessageLoop();
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(commands, (std::vector<std::string>{"101@1", "102@1"}));
}

TEST_F(UiTest, WindowRecordsStatusBarAndDestruction) {
    // The window keeps a pointer to the picture and not a copy, as the check on background below
    // shows, so the picture must outlive the window; hence static.
    static UiPicture picture{2, 1, {1, 2, 3, 4, 5, 6}};
    mainWin = uiCreateWindow("KORIM", 20, 20, 320, 240, mainProc);
    uiSetBackground(mainWin, &picture);
    uiSetMenu(mainWin, buildMenu());
    UiWindow status = uiCreateStatusBar(mainWin);
    uiStatusSetText(status, "KORIM 0.9");
    EXPECT_EQ(mainWin->statusBar, status);
    // A status bar is a window too, and its text is held in the title field.
    EXPECT_EQ(status->title, "KORIM 0.9");
    EXPECT_EQ(uiStatusBarHeight(status), 22);
    // Recreating the status bar replaces the old one.
    UiWindow second = uiCreateStatusBar(mainWin);
    EXPECT_FALSE(uiIsWindow(status));
    // The text of the old bar is not carried over; the caller has to set it again.
    EXPECT_EQ(second->title, "");
    // The height passed covers everything stacked in the window: 1 for the picture, 22 for the
    // status bar and 20 for the menu bar, 43 in all.
    uiMoveWindow(mainWin, 20, 20, picture.width, picture.height + uiStatusBarHeight(second) + uiMenuBarHeight(mainWin));
    uiShowWindow(mainWin, true);
    EXPECT_EQ(mainWin->height, 1 + 22 + 20);
    EXPECT_TRUE(mainWin->visible);
    EXPECT_EQ(mainWin->background, &picture);

    uiDestroyWindow(mainWin);
    // Destroying the window takes its status bar along, yet mainProc hears of it only once, for
    // the window itself.
    EXPECT_EQ(commands, std::vector<std::string>{"destroy"});
    EXPECT_FALSE(uiIsWindow(mainWin));
    EXPECT_FALSE(uiIsWindow(second));
    // Stale handles are harmless.
    uiStatusSetText(second, "late");
    uiSetText(mainWin, 1, "late");
    uiDestroyWindow(mainWin);
    // A destroyed bar counts as height 0, so a layout sum like the one above still works with a
    // stale handle.
    EXPECT_EQ(uiStatusBarHeight(second), 0);
    // The second uiDestroyWindow on the same handle must not send another destroy message.
    EXPECT_EQ(commands.size(), 1u);
}

TEST_F(UiTest, CloseBoxOfTheMainWindowDestroysIt) {
    mainWin = uiCreateWindow("Main", 20, 20, 320, 240, mainProc);
    // mainProc does not handle the close message. For a plain window the toolkit then destroys it,
    // whereas a dialog would get a cancel command.
    uiTestAct(mainWin, uiActClose());
    uiMessageLoop();
    EXPECT_FALSE(uiIsWindow(mainWin));
    EXPECT_EQ(commands, std::vector<std::string>{"destroy"});
}

// ---- Property sheets ----

int pageInits = 0;
// Counts how often a page is initialised and writes the page's title into its name field. The
// pages share one template and one procedure, so this text is what tells their controls apart.
int pageProc(UiWindow page, int message, u32, s32) {
    if (message == uiMsgInitDialog) {
        ++pageInits;
        uiSetText(page, idName, ("page " + page->title).c_str());
    }
    return 0;
}

TEST_F(UiTest, PropertySheetPagesStartWhenFirstShown) {
    UiWindow sheet = uiCreatePropertySheet(nullptr, "Debugger",
                                           {{sampleDialog, "R5900", pageProc}, {sampleDialog, "COP0", pageProc}});
    ASSERT_TRUE(uiIsWindow(sheet));
    EXPECT_EQ(sheet->title, "Debugger");
    EXPECT_TRUE(sheet->visible);
    // Creating the sheet shows its first page only, so just one init message has been sent.
    EXPECT_EQ(pageInits, 1);
    UiWindow first = uiSheetPage(sheet, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(uiGetText(first, idName), "page R5900");
    // The page exists in the list but has no window until it is first selected, so its handle is
    // null.
    EXPECT_EQ(uiSheetPage(sheet, 1), nullptr);
    uiSetText(uiSheetPage(sheet, 1), idName, "ignored");  // a page never shown: nothing happens
    // Selected twice on purpose: the second call finds the page already started and must not
    // initialise it again, so the count stops at 2.
    uiSheetSelectPage(sheet, 1);
    uiSheetSelectPage(sheet, 1);
    EXPECT_EQ(pageInits, 2);
    EXPECT_EQ(uiGetText(uiSheetPage(sheet, 1), idName), "page COP0");
    // An index past the last page gives null too, the same answer as for a page not yet shown.
    EXPECT_EQ(uiSheetPage(sheet, 2), nullptr);
    uiMoveWindow(sheet, 425, 0, 600, 515);
    EXPECT_EQ(sheet->x, 425);
    uiDestroyWindow(sheet);
    // The pages are windows of their own and must go when the sheet goes.
    EXPECT_FALSE(uiIsWindow(first));
}

TEST_F(UiTest, SheetsGoWithTheirOwner) {
    mainWin = uiCreateWindow("Main", 0, 0, 10, 10, mainProc);
    // The first argument makes the main window the owner, and that link alone must bring the sheet
    // down with it.
    UiWindow sheet = uiCreatePropertySheet(mainWin, "IOP Debugger", {{sampleDialog, "Iop Disasm", pageProc}});
    uiDestroyWindow(mainWin);
    EXPECT_FALSE(uiIsWindow(sheet));
}

// ---- Message boxes, cross-thread requests, sinks ----

TEST_F(UiTest, MessageBoxesRecordAndAnswer) {
    // Answers are queued ahead and used by the next box. This one is spent on the first box, so
    // the second falls back to its default.
    uiHeadlessAnswerMessageBox(uiIdNo);
    EXPECT_EQ(uiMessageBox(nullptr, "File created sucessfully.\nClear textbox?", nullptr,
                           uiMbYesNo | uiMbIconQuestion),
              uiIdNo);
    EXPECT_EQ(uiMessageBox(nullptr, "Again?", "Q", uiMbYesNo), uiIdYes);  // unscripted: the first button
    EXPECT_EQ(uiMessageBox(nullptr, "Done", "Info", uiMbIconInformation), uiIdOk);
    const auto& boxes = uiHeadlessMessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    // The first box was given a null caption, which is replaced before it is recorded.
    EXPECT_EQ(boxes[0].caption, uiDefaultCaption);
    EXPECT_EQ(boxes[0].flags, uiMbYesNo | uiMbIconQuestion);
    EXPECT_EQ(boxes[2].caption, "Info");
    EXPECT_EQ(boxes[2].text, "Done");
}

// uiMessageBox called on a worker has to wait until the GUI thread shows the box, so the GUI
// thread must keep dispatching while the worker is blocked.
TEST_F(UiTest, MessageBoxOfAnotherThreadIsShownByTheGuiThread) {
    uiHeadlessAnswerMessageBox(uiIdNo);
    int answer = 0;
    std::thread::id shownOn;
    std::thread worker([&] { answer = uiMessageBox(nullptr, "from the run thread", "T", uiMbYesNo); });
    // The loop would end as soon as it found nothing to do, perhaps before the worker had asked
    // for its box. The hook holds it by dispatching until the box is on record.
    uiHeadlessSetIdleHook([&] {
        while (uiHeadlessMessageBoxes().empty()) uiPeekDispatch();
        shownOn = std::this_thread::get_id();
    });
    uiMessageLoop();
    // The answer is written by the worker, so it may be read only after the join.
    worker.join();
    EXPECT_EQ(answer, uiIdNo);
    EXPECT_EQ(shownOn, std::this_thread::get_id());
    ASSERT_EQ(uiHeadlessMessageBoxes().size(), 1u);
    EXPECT_EQ(uiHeadlessMessageBoxes()[0].text, "from the run thread");
}

TEST_F(UiTest, InvokeFromAnotherThreadRunsOnTheGuiThread) {
    std::thread::id ranOn;
    bool done = false;
    std::thread worker([&] {
        // The function passed in writes ranOn on the thread that dispatches, the same one that
        // polls it below, so the waiting loop needs no lock.
        uiInvoke([&] { ranOn = std::this_thread::get_id(); });
        done = true;
    });
    while (ranOn == std::thread::id()) uiPeekDispatch();
    worker.join();
    // Written by the worker after uiInvoke came back, so this shows that the call returns to its
    // thread once the work is done.
    EXPECT_TRUE(done);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(UiTest, ShowMessageReachesAMessageBoxOnceTheToolkitIsUp) {
    showMessage("Korim needs to be configured %d", 1);
    ASSERT_EQ(uiHeadlessMessageBoxes().size(), 1u);
    // The text is formatted like printf before it reaches the box.
    EXPECT_EQ(uiHeadlessMessageBoxes()[0].text, "Korim needs to be configured 1");
    EXPECT_EQ(uiHeadlessMessageBoxes()[0].caption, "Korim Msg");
}

// Does not use the fixture, because the fixture would start the toolkit first, and here the
// recorder has to be in place before uiInit runs.
TEST(UiSinks, AnEarlierMessageRecorderStaysInPlace) {
    RecordingMessages messages;
    uiUseHeadless();
    uiInit();
    showMessage("to the recorder");
    EXPECT_EQ(messages.texts, std::vector<std::string>{"to the recorder"});
    EXPECT_TRUE(uiHeadlessMessageBoxes().empty());
}

TEST_F(UiTest, OutputConsoleShowsColoursAndPassesTextOn) {
    // Stands behind the output window: whatever that window passes on ends up here.
    RecordingConsole terminal;
    Config.Ps2Out = 1;
    uiOpenConsole("Ps2 Output");
    EXPECT_TRUE(uiConsoleIsOpen());
    EXPECT_EQ(uiHeadlessConsoleTitle(), "Ps2 Output");
    consolePrintf("plain \x1b[31mred\x1b[0m back\n");
    // Colour sequences are turned into colour changes, recorded as a number in braces: the code 31
    // becomes {4} and the reset becomes {7}. The escape bytes themselves do not appear in the
    // text.
    EXPECT_EQ(uiHeadlessConsoleText(), "plain {4}red{7} back\n");
    EXPECT_EQ(terminal.output, "plain {4}red{7} back\n");
    uiCloseConsole();
    EXPECT_FALSE(uiConsoleIsOpen());
    consolePrintf("after\n");
    EXPECT_EQ(uiHeadlessConsoleText(), "plain {4}red{7} back\n");
    // After closing, text still reaches the terminal, while the window's record stops where it
    // was.
    EXPECT_EQ(terminal.output, "plain {4}red{7} back\nafter\n");
}

// ---- File and folder dialogs ----

TEST_F(UiTest, FileDialogsCompleteAndCheckTheChosenPath) {
    TempDir dir;
    writeFileText(dir.file("game.elf"), "x");
    struct Case {
        const char* typed;  // null: cancelled
        const char* defaultExt;
        bool mustExist;
        int result;
        std::string path;
    };
    // Too long for the caller's buffer of uiPathMax, so the dialog has to fail rather than return
    // a cut path.
    const std::string longName(260, 'a');
    // The default extension is added only if the file name has none. The dot in "dir.v2/card"
    // belongs to the folder and does not count, so that path still becomes "dir.v2/card.MC2".
    const Case cases[] = {
        {"card", "MC2", false, 1, "card.MC2"},
        {"memcards/card.ps2", "MC2", false, 1, "memcards/card.ps2"},
        {"dir.v2/card", "MC2", false, 1, "dir.v2/card.MC2"},
        {"card", nullptr, false, 1, "card"},
        {nullptr, "MC2", false, 0, ""},
        {longName.c_str(), nullptr, false, 0, ""},
        {"missing", "ELF", true, 0, ""},
    };
    for (const Case& c : cases) {
        // Exactly one answer is queued for each dialog opened below, so the cases cannot shift
        // against each other.
        if (c.typed)
            uiHeadlessAnswerFileDialog(c.typed);
        else
            uiHeadlessCancelFileDialog();
        UiFileRequest request;
        request.filters = {{"Ps2 Memory Card (*.ps2)", "*.ps2"}, {"All Files", "*.*"}};
        request.initialDir = "memcards";
        request.defaultExt = c.defaultExt;
        request.fileMustExist = c.mustExist;
        char path[uiPathMax] = "unchanged";
        EXPECT_EQ(uiOpenFileDialog(request, path), c.result) << (c.typed ? c.typed : "(cancel)");
        // The path is compared only on success; the content of the buffer after a failure is not
        // part of what is tested.
        if (c.result) {
            EXPECT_EQ(std::string(path), c.path);
        }
    }
    // An existing file passes the existence check, its extension kept whatever its case.
    uiHeadlessAnswerFileDialog(dir.file("game.elf"));
    UiFileRequest request;
    request.defaultExt = "ELF";
    request.fileMustExist = true;
    char path[uiPathMax];
    EXPECT_EQ(uiOpenFileDialog(request, path), 1);
    EXPECT_EQ(std::string(path), dir.file("game.elf"));

    const auto& records = uiHeadlessFileDialogs();
    ASSERT_FALSE(records.empty());
    // The kind tells the dialogs apart in the record: 0 for open, 1 for save and 2 for a folder.
    EXPECT_EQ(records[0].kind, 0);
    EXPECT_EQ(records[0].initialDir, "memcards");
    EXPECT_EQ(records[0].defaultExt, "MC2");
    ASSERT_EQ(records[0].filters.size(), 2u);
    EXPECT_EQ(records[0].filters[1].second, "*.*");
}

TEST_F(UiTest, SaveDialogNeedsAnExistingFolderWhenAsked) {
    TempDir dir;
    UiFileRequest request;
    request.defaultExt = "TXT";
    // Checks the folder only, so a name for a file that does not exist yet is accepted as long as
    // its folder does.
    request.folderMustExist = true;
    char path[uiPathMax];
    uiHeadlessAnswerFileDialog(dir.file("new"));
    EXPECT_EQ(uiSaveFileDialog(request, path), 1);
    EXPECT_EQ(std::string(path), dir.file("new.TXT"));
    // The folder "nowhere" was never made, so the dialog gives 0 even though the name itself is
    // complete.
    uiHeadlessAnswerFileDialog(dir.file("nowhere/new.pnach"));
    EXPECT_EQ(uiSaveFileDialog(request, path), 0);
    EXPECT_EQ(uiHeadlessFileDialogs().back().kind, 1);
}

TEST_F(UiTest, FolderResultEndsInSlash) {
    char path[uiPathMax];
    uiHeadlessAnswerFileDialog("/tmp/plugins");
    EXPECT_EQ(uiBrowseFolder(nullptr, "Select Plugins Directory", path), 1);
    // Callers can append a file name directly: a missing slash is added, and one already there is
    // not doubled, as the next case shows.
    EXPECT_STREQ(path, "/tmp/plugins/");
    uiHeadlessAnswerFileDialog("/tmp/bios/");
    EXPECT_EQ(uiBrowseFolder(nullptr, "Select Bios Directory", path), 1);
    EXPECT_STREQ(path, "/tmp/bios/");
    uiHeadlessAnswerFileDialog(std::string(255, 'b'));  // the '/' makes 256 characters
    EXPECT_EQ(uiBrowseFolder(nullptr, "t", path), 0);
    EXPECT_EQ(uiBrowseFolder(nullptr, "t", path), 0);  // no answer: cancelled
    EXPECT_EQ(uiHeadlessFileDialogs()[0].kind, 2);
    EXPECT_EQ(uiHeadlessFileDialogs()[0].title, "Select Plugins Directory");
}

TEST(UiFilePatterns, MatchWithoutRegardToCase) {
    struct Case {
        const char* patterns;
        const char* name;
        bool match;
    };
    // Patterns are separated by semicolons and one match is enough. "*.*" matches names without a
    // dot too, such as README, while an empty list matches nothing.
    const Case cases[] = {
        {"*.ELF", "game.elf", true},    {"*.ELF", "GAME.ELF", true},     {"*.ELF", "game.elf.bak", false},
        {"*.*", "README", true},        {"*.*;*.*", "a.b", true},        {"*.ps2", "Mcd001.PS2", true},
        {"*.ps2", "Mcd001.ps1", false}, {"*.pnach;*.txt", "x.TXT", true}, {"*.pnach;*.txt", "x.doc", false},
        {"", "x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(uiFilePatternMatches(c.patterns, c.name), c.match) << c.patterns << " " << c.name;
}

// ---- The GTK back end, under a virtual display ----

TEST(UiGtk, SmokeTestUnderVirtualDisplay) {
    // Collects what the smoke program prints, so that a failure on a machine without a screen can
    // be understood from the test log.
    std::string output;
    // GTK, fontconfig and D-Bus keep allocations until exit; the sanitizer build would report them as ours.
    int status =
        runCommand(std::string("env -u KORIM_UI ASAN_OPTIONS=detect_leaks=0 xvfb-run -a ") + KORIM_UI_SMOKE, &output);
    EXPECT_EQ(status, 0) << output;
    // The exit status alone would not show that the program got to its end, so its closing line is
    // required as well.
    EXPECT_NE(output.find("ui smoke ok"), std::string::npos) << output;
}

}  // namespace
