// The patch browser on the headless toolkit, over a private "patches" folder.
#include "frontend/patch_browser.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frontend/dialogs.h"
#include "frontend/main_window.h"
#include "platform/host.h"
#include "platform/ui/ui_headless.h"
#include "support/files.h"

namespace {

// Reads a list box back through the toolkit in index order. Each entry is copied out of one reused
// buffer into its own string, so the result stays valid after the dialog has closed. The buffer is
// well above the longest entry tested here, which is 259 characters.
std::vector<std::string> listItems(UiWindow dialog, int id) {
    std::vector<std::string> items;
    char text[1024];
    for (int i = 0; i < uiListCount(dialog, id); ++i) {
        uiListText(dialog, id, i, text, sizeof text);
        items.emplace_back(text);
    }
    return items;
}

// A file of exactly size bytes that sets a title.
std::string sizedPatch(const std::string& title, std::size_t size) {
    // The "//" puts the padding on a comment line of its own, so the x characters never become
    // part of the title. The title survives whole only if size is at least its length plus 14: 10
    // for the key, 3 for the newline and slashes, 1 for the last newline.
    std::string text = "gametitle=" + title + "\n//";
    // One byte is held back for the closing newline. With size 1000 the text is filled to 999
    // characters and the newline makes it 1000.
    text.resize(size - 1, 'x');
    return text + "\n";
}

// Gives each test its own temporary folder as the working directory, which matters because the
// browser finds "patches" by a relative path. Tests queue the user's actions and answers first,
// then open the dialog, and afterwards look at the results and the toolkit's records.
class PatchBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        // The headless toolkit has to be chosen before uiInit, and the dialog template registered
        // before a test opens the dialog.
        uiUseHeadless();
        ASSERT_EQ(uiInit(), 0);
        dialogsRegisterTemplate(dialogResourcePatches);
        workDir = std::make_unique<ScopedWorkingDir>(dir.path());
    }

    void writePatch(const std::string& name, const std::string& text) {
        // Runs again for every patch written, so it relies on makeDirectory returning 0 for a
        // folder that is already there. A failed assertion here leaves only this helper, and the
        // calling test carries on.
        ASSERT_EQ(makeDirectory(dir.file("patches")), 0);
        writeFileText(dir.file("patches/" + name), text);
    }

    // Runs the browser with the actions, then its Exit button; the dialog's result.
    int run(std::vector<UiAction> actions) {
        // The Exit click goes last so that the dialog ends once the test's own actions are done.
        // The script must be queued before uiDialogBox, which plays it and returns only when the
        // dialog has ended.
        actions.push_back(uiActClick(patchBrowserExitButton));
        uiHeadlessScriptDialog(dialogResourcePatches, std::move(actions));
        return uiDialogBox(dialogResourcePatches, nullptr, patchBrowserDlgProc);
    }

    // The lists and caption right after the browser opens.
    void openAndRead(std::vector<std::string>& files, std::vector<std::string>& titles, std::string& caption) {
        // Capturing the caller's variables by reference is fine because run() finishes the whole
        // dialog before it returns.
        EXPECT_EQ(run({uiActCall([&](UiWindow dialog) {
                      files = listItems(dialog, patchBrowserFileList);
                      titles = listItems(dialog, patchBrowserTitleList);
                      caption = uiCaption(dialog);
                  })}),
                  0);
    }

    static UiAction expectEditor(const std::string& text, const char* where) {
        // The expected text is copied into the action, since the action runs long after the
        // caller's temporary string is gone. The where pointer is stored as it is, so it must
        // point to something lasting, such as a string literal.
        return uiActCall([text, where](UiWindow dialog) {
            EXPECT_EQ(uiGetText(dialog, patchBrowserEditor), text) << where;
        });
    }

    static UiAction setEditor(const std::string& text) {
        return uiActCall([text](UiWindow dialog) { uiSetText(dialog, patchBrowserEditor, text.c_str()); });
    }

    // Declared before workDir so that it is destroyed after it: the working directory scope ends
    // while the folder still exists.
    TempDir dir;
    std::unique_ptr<ScopedWorkingDir> workDir;
};

// Pins down how a title is found. The key is matched as exact, case-sensitive text anywhere in the
// file, even inside a comment, and the first match wins. Quotes are removed before leading spaces
// are trimmed, so "  Some Game" in quotes becomes Some Game. A title of spaces alone is kept,
// which gives h_blank four spaces before its bracket: three of its own and one separator. Without
// a key, the relative path stands in for the title.
TEST_F(PatchBrowser, TitlesComeFromTheFirstGametitleKey) {
    struct Case {
        const char* name;
        const char* text;
        std::string entry;
    } cases[] = {
        {"0A1B2C3D.pnach", "gametitle=\"  Some Game\"\r\npatch=1,EE,00100000,word,0\r\n", "Some Game (0A1B2C3D.pnach)"},
        {"b_lf.pnach", "comment=first\ngametitle=Lf Title\npatch=0,EE,0,byte,1\n", "Lf Title (b_lf.pnach)"},
        {"c_none.pnach", "comment=no title here\n", "patches/c_none.pnach (c_none.pnach)"},
        {"d_case.pnach", "GameTitle=Upper\n", "patches/d_case.pnach (d_case.pnach)"},
        {"e_spaced.pnach", "gametitle = Spaced\n", "patches/e_spaced.pnach (e_spaced.pnach)"},
        {"f_inline.pnach", "// gametitle=In a comment\ngametitle=Second\n", "In a comment (f_inline.pnach)"},
        {"g_eof.pnach", "gametitle=  \"Quoted\" \"twice\"", "Quoted twice (g_eof.pnach)"},
        {"h_blank.pnach", "gametitle=   \n", "    (h_blank.pnach)"},
        {"i_tab.pnach", "gametitle=\tTabbed\n", "\tTabbed (i_tab.pnach)"},
        {"j_crlf.pnach", "comment=x\r\ngametitle=Crlf Title\r\n", "Crlf Title (j_crlf.pnach)"},
        {"k_empty.pnach", "", "patches/k_empty.pnach (k_empty.pnach)"},
        {"l_game (EU).pnach", "gametitle=Europe\n", "Europe (l_game (EU).pnach)"},
    };
    // The cases are written in ascending name order, so these expected lists also fix the order in
    // which the browser shows the files.
    std::vector<std::string> names, entries;
    for (const Case& c : cases) {
        writePatch(c.name, c.text);
        names.push_back(c.name);
        entries.push_back(c.entry);
    }
    // Neither of these two may appear in the lists: the first has the wrong extension, the second
    // has the right one but is a folder.
    writePatch("readme.txt", "gametitle=Not a patch\n");
    ASSERT_EQ(makeDirectory(dir.file("patches/folder.pnach")), 0);

    std::vector<std::string> files, titles;
    std::string caption;
    openAndRead(files, titles, caption);
    EXPECT_EQ(files, names);
    EXPECT_EQ(titles, entries);
}

TEST_F(PatchBrowser, CaptionCountsFilesAndTheirSize) {
    writePatch("AAAAAAAA.pnach", sizedPatch("One", 1000));
    writePatch("BBBBBBBB.pnach", sizedPatch("Two", 300));
    writePatch("CCCCCCCC.pnach", sizedPatch("Three", 236));
    std::vector<std::string> files, titles;
    std::string caption;
    openAndRead(files, titles, caption);
    // The sizes add up to 1000 + 300 + 236 = 1536 bytes, and 1536 / 1024 is exactly 1.50, so a
    // kilobyte here is 1024 bytes.
    EXPECT_EQ(caption, "Patches Browser | Patches Found: 3 | Total Filesize: 1.50 KB");
    EXPECT_EQ(titles, (std::vector<std::string>{"One (AAAAAAAA.pnach)", "Two (BBBBBBBB.pnach)",
                                                "Three (CCCCCCCC.pnach)"}));
}

TEST_F(PatchBrowser, MissingFolderListsNothing) {
    // The lists start with a dummy entry, so the test fails if the dialog callback never runs and
    // leaves them untouched. No patch is written, so the "patches" folder does not exist.
    std::vector<std::string> files{"x"}, titles{"x"};
    std::string caption;
    openAndRead(files, titles, caption);
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(titles.empty());
    EXPECT_EQ(caption, "Patches Browser | Patches Found: 0 | Total Filesize: 0.00 KB");
}

TEST_F(PatchBrowser, UnreadableFileEndsTheListing) {
    writePatch("a.pnach", sizedPatch("First", 100));
    // A symbolic link to a target that does not exist: the name is found in the folder, but the
    // file cannot be opened.
    ASSERT_EQ(symlink("nowhere", dir.file("patches/b.pnach").c_str()), 0);
    writePatch("c.pnach", sizedPatch("Third", 100));
    std::vector<std::string> files, titles;
    std::string caption;
    openAndRead(files, titles, caption);
    // The name of the unreadable file is already in the file list when reading it fails, but it
    // gets no title and is not counted. The listing stops there, so c.pnach appears nowhere. The
    // caption covers a.pnach alone: 100 / 1024 rounds to 0.10 KB.
    EXPECT_EQ(files, (std::vector<std::string>{"a.pnach", "b.pnach"}));
    EXPECT_EQ(titles, (std::vector<std::string>{"First (a.pnach)"}));
    EXPECT_EQ(caption, "Patches Browser | Patches Found: 1 | Total Filesize: 0.10 KB");
}

TEST_F(PatchBrowser, LongTitleIsCutAndKeepsItsFileName) {
    writePatch("1234ABCD.pnach", "gametitle=" + std::string(400, 'T') + "\n");
    std::string editor;
    EXPECT_EQ(run({uiActCall([](UiWindow dialog) {
                       const std::vector<std::string> titles = listItems(dialog, patchBrowserTitleList);
                       ASSERT_EQ(titles.size(), 1u);
                       // An entry is limited to 259 characters and the cut falls on the title. The
                       // suffix " (1234ABCD.pnach)" takes 17, leaving 242 for the title. Keeping
                       // the suffix whole matters because selecting the entry must still lead to
                       // the file.
                       EXPECT_EQ(titles[0], std::string(259 - 17, 'T') + " (1234ABCD.pnach)");
                   }),
                   uiActSelect(patchBrowserTitleList, 0),
                   uiActCall([&](UiWindow dialog) { editor = uiGetText(dialog, patchBrowserEditor); })}),
              0);
    // Only the list entry is shortened; the editor receives all 400 characters.
    EXPECT_EQ(editor, "gametitle=" + std::string(400, 'T') + "\r\n");
}

TEST_F(PatchBrowser, RefreshSeesNewFiles) {
    writePatch("a.pnach", "gametitle=A\n");
    // The second file is written while the dialog is open. The count of one shows that the list
    // does not change by itself before Refresh is clicked.
    EXPECT_EQ(run({uiActCall([this](UiWindow) { writePatch("b.pnach", "gametitle=B\n"); }),
                   uiActCall([](UiWindow dialog) {
                       EXPECT_EQ(listItems(dialog, patchBrowserTitleList).size(), 1u);
                   }),
                   uiActClick(patchBrowserRefreshButton), uiActCall([](UiWindow dialog) {
                       // A appears once, so refreshing replaces the old entries and does not
                       // append to them. Afterwards no title is selected.
                       EXPECT_EQ(listItems(dialog, patchBrowserTitleList),
                                 (std::vector<std::string>{"A (a.pnach)", "B (b.pnach)"}));
                       EXPECT_EQ(listItems(dialog, patchBrowserFileList),
                                 (std::vector<std::string>{"a.pnach", "b.pnach"}));
                       EXPECT_EQ(uiListSelection(dialog, patchBrowserTitleList), -1);
                   })}),
              0);
}

TEST_F(PatchBrowser, FileListShowsEachFileWithCrLfLineEnds) {
    writePatch("crlf.pnach", "gametitle=Crlf\r\npatch=1,EE,0,word,0\r\n");
    writePatch("lf.pnach", "gametitle=Lf\npatch=1,EE,0,word,0\n");
    writePatch("mixed.pnach", "one\r\r\ntwo\rthree");
    EXPECT_EQ(run({expectEditor("", "before any selection"), uiActSelect(patchBrowserFileList, 0),
                   expectEditor("gametitle=Crlf\r\npatch=1,EE,0,word,0\r\n", "CR LF file"),
                   uiActSelect(patchBrowserFileList, 1),
                   expectEditor("gametitle=Lf\r\npatch=1,EE,0,word,0\r\n", "LF file"),
                   uiActDoubleClick(patchBrowserFileList, 2),
                   // Only a CR LF pair is a line end; a lone CR stays as it is.
                   expectEditor("one\r\r\ntwo\rthree", "mixed file")}),
              0);
}

// Selecting a title opens the file only when its name is eight hexadecimal digits, as in
// 0A1B2C3D.pnach. Brackets in the title, as in "Game (EU)", must not be mistaken for the file
// name. For mygame.pnach the title selection does nothing and the editor keeps the previous file's
// text, while the file list opens it without that limit.
TEST_F(PatchBrowser, TitleEntryShowsOnlyChecksumNamedFiles) {
    writePatch("0A1B2C3D.pnach", "gametitle=  \"Some Game\"\npatch=0,EE,0,word,0\n");
    writePatch("9F9F9F9F.pnach", "gametitle=Game (EU)\n");
    writePatch("mygame.pnach", "gametitle=Mine\n");
    EXPECT_EQ(run({uiActCall([](UiWindow dialog) {
                       EXPECT_EQ(listItems(dialog, patchBrowserTitleList),
                                 (std::vector<std::string>{"Some Game (0A1B2C3D.pnach)", "Game (EU) (9F9F9F9F.pnach)",
                                                           "Mine (mygame.pnach)"}));
                   }),
                   uiActSelect(patchBrowserTitleList, 0),
                   expectEditor("gametitle=  \"Some Game\"\r\npatch=0,EE,0,word,0\r\n", "checksum-named"),
                   uiActSelect(patchBrowserTitleList, 1), expectEditor("gametitle=Game (EU)\r\n", "brackets in title"),
                   uiActSelect(patchBrowserTitleList, 2),
                   expectEditor("gametitle=Game (EU)\r\n", "mygame: its title shows nothing"),
                   uiActSelect(patchBrowserFileList, 2),
                   expectEditor("gametitle=Mine\r\n", "mygame from the file list")}),
              0);
}

TEST_F(PatchBrowser, ShowFileReportsMissingFiles) {
    writePatch("there.pnach", "text\n");
    EXPECT_EQ(run({uiActCall([](UiWindow dialog) {
                  EXPECT_EQ(patchBrowserShowFile(dialog, "there.pnach"), 1);
                  EXPECT_EQ(uiGetText(dialog, patchBrowserEditor), "text\r\n");
                  // A file that is absent and a null name both give 0 and leave the editor as it
                  // was, which is why the earlier text is still expected below.
                  EXPECT_EQ(patchBrowserShowFile(dialog, "absent.pnach"), 0);
                  EXPECT_EQ(patchBrowserShowFile(dialog, nullptr), 0);
                  EXPECT_EQ(uiGetText(dialog, patchBrowserEditor), "text\r\n");
              })}),
              0);
}

TEST_F(PatchBrowser, SearchSelectsFirstTitleByPrefixIgnoringCase) {
    writePatch("a.pnach", "gametitle=Alpha\n");
    writePatch("b.pnach", "gametitle=Some Game\n");
    writePatch("c.pnach", "gametitle=SOMETHING else\n");
    struct Case {
        const char* typed;
        // Expected index in the title list after typing, or -1 for no selection. "somet" passes
        // over "Some Game" and reaches index 2, "zzz" clears the selection left by "al", and empty
        // text matches the first entry.
        int selected;
    } cases[] = {{"some", 1}, {"Some", 1}, {"SOME", 1}, {"somet", 2}, {"al", 0}, {"zzz", -1}, {"", 0}};
    // All searches run in one dialog, so each case starts from the selection the previous one
    // left.
    std::vector<UiAction> actions;
    for (const Case& c : cases) {
        actions.push_back(uiActType(patchBrowserSearch, c.typed));
        actions.push_back(uiActCall([c](UiWindow dialog) {
            EXPECT_EQ(uiListSelection(dialog, patchBrowserTitleList), c.selected) << c.typed;
        }));
    }
    actions.push_back(expectEditor("", "a search selects without showing"));
    EXPECT_EQ(run(std::move(actions)), 0);
}

TEST_F(PatchBrowser, SavePatchWritesCrLfLineEnds) {
    // Longer than the text saved over it, so any old contents left behind would show up in the
    // comparison.
    writeFileText(dir.file("old.pnach"), std::string(500, 'o'));
    // Answers are used in the order they are queued, one for each click on Save.
    uiHeadlessAnswerFileDialog(dir.file("new.pnach"));
    uiHeadlessAnswerFileDialog(dir.file("old.pnach"));
    uiHeadlessAnswerFileDialog(dir.file("noext"));
    // Mixes three line ends: CR LF, a lone LF, and LF after two CRs. On disk each becomes a single
    // CR LF, so the extra CR is dropped, unlike when a file is loaded into the editor.
    const std::string typed = "gametitle=X\r\npatch=1,EE,0,word,0\nlast\r\r\n";
    EXPECT_EQ(run({setEditor(typed), uiActClick(patchBrowserSaveButton), uiActClick(patchBrowserSaveButton),
                   uiActClick(patchBrowserSaveButton), expectEditor(typed, "saving leaves the editor")}),
              0);
    const std::string onDisk = "gametitle=X\r\npatch=1,EE,0,word,0\r\nlast\r\n";
    EXPECT_EQ(readFileText(dir.file("new.pnach")), onDisk);
    EXPECT_EQ(readFileText(dir.file("old.pnach")), onDisk);
    // The name was given without an extension, so the default one, TXT, is added.
    EXPECT_EQ(readFileText(dir.file("noext.TXT")), onDisk);

    const auto& boxes = uiHeadlessMessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    for (const UiMessageBoxRecord& box : boxes) {
        EXPECT_EQ(box.text, "File saved sucessfully.");
        EXPECT_EQ(box.caption, uiDefaultCaption);
        EXPECT_EQ(box.flags, uiMbOk | uiMbIconInformation);
    }
    const auto& dialogs = uiHeadlessFileDialogs();
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs[0].kind, 1);
    // The file dialog belongs to the main window, not to the patch browser that opened it.
    EXPECT_EQ(dialogs[0].owner, mainWindow);
    EXPECT_EQ(dialogs[0].filters, (std::vector<std::pair<std::string, std::string>>{
                                      {"Patch Files (*.pnach)", "*.pnach"}, {"ALL Files (*.*)", "*.*"}}));
    EXPECT_EQ(dialogs[0].defaultExt, "TXT");
    EXPECT_EQ(dialogs[0].initialDir, "");
}

TEST_F(PatchBrowser, SavePatchFailuresAreReported) {
    ASSERT_EQ(makeDirectory(dir.file("folder.pnach")), 0);
    // On Linux /dev/full can be opened, but every write to it fails for lack of space. This covers
    // an error that a check of the open alone would not notice.
    ASSERT_EQ(symlink("/dev/full", dir.file("full.pnach").c_str()), 0);
    uiHeadlessCancelFileDialog();
    uiHeadlessAnswerFileDialog(dir.file("folder.pnach"));     // a folder, not a file
    uiHeadlessAnswerFileDialog(dir.file("missing/x.pnach"));  // its folder must exist
    uiHeadlessAnswerFileDialog(dir.file("full.pnach"));       // opens, but nothing can be written
    EXPECT_EQ(run({setEditor("some text\r\n"), uiActClick(patchBrowserSaveButton), uiActClick(patchBrowserSaveButton),
                   uiActClick(patchBrowserSaveButton), uiActClick(patchBrowserSaveButton)}),
              0);
    const auto& boxes = uiHeadlessMessageBoxes();
    // Four clicks give four error boxes, so cancelling the file dialog is reported in the same way
    // as a real failure. Asserting the count first also keeps the loop from passing on an empty
    // record.
    ASSERT_EQ(boxes.size(), 4u);
    for (const UiMessageBoxRecord& box : boxes) {
        EXPECT_EQ(box.text, "Couldn't save the file.");
        EXPECT_EQ(box.flags, uiMbOk | uiMbIconError);
    }
}

TEST_F(PatchBrowser, NewPatchCreatesTheFileAndMayClearTheEditor) {
    // This file exists beforehand to show that choosing it for a new patch leaves its contents
    // alone.
    writeFileText(dir.file("kept.pnach"), "old contents\r\n");
    // Each click on New Patch uses one file answer and then one message box answer: No for
    // fresh.pnach, Yes for kept.pnach.
    uiHeadlessAnswerFileDialog(dir.file("fresh.pnach"));
    uiHeadlessAnswerMessageBox(uiIdNo);
    uiHeadlessAnswerFileDialog(dir.file("kept.pnach"));
    uiHeadlessAnswerMessageBox(uiIdYes);
    EXPECT_EQ(run({setEditor("draft\r\n"), uiActClick(patchBrowserNewButton), expectEditor("draft\r\n", "No"),
                   uiActClick(patchBrowserNewButton), expectEditor("", "Yes")}),
              0);
    EXPECT_EQ(readFileText(dir.file("fresh.pnach")), "");
    EXPECT_EQ(readFileText(dir.file("kept.pnach")), "old contents\r\n");
    const auto& boxes = uiHeadlessMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const UiMessageBoxRecord& box : boxes) {
        EXPECT_EQ(box.text, "File created sucessfully.\nClear textbox?");
        EXPECT_EQ(box.caption, uiDefaultCaption);
        EXPECT_EQ(box.flags, uiMbYesNo | uiMbIconQuestion);
    }
    EXPECT_EQ(boxes[0].answer, uiIdNo);
    EXPECT_EQ(boxes[1].answer, uiIdYes);
}

TEST_F(PatchBrowser, NewPatchFailuresAreReported) {
    ASSERT_EQ(makeDirectory(dir.file("folder.pnach")), 0);
    uiHeadlessCancelFileDialog();
    uiHeadlessAnswerFileDialog(dir.file("folder.pnach"));
    EXPECT_EQ(run({setEditor("draft\r\n"), uiActClick(patchBrowserNewButton), uiActClick(patchBrowserNewButton),
                   expectEditor("draft\r\n", "after failures")}),
              0);
    const auto& boxes = uiHeadlessMessageBoxes();
    // One error box for each click and nothing else, so the question about clearing the text is
    // not asked after a failure, and the draft stays.
    ASSERT_EQ(boxes.size(), 2u);
    for (const UiMessageBoxRecord& box : boxes) {
        EXPECT_EQ(box.text, "Couldn't create the file.");
        EXPECT_EQ(box.flags, uiMbOk | uiMbIconError);
    }
}

TEST_F(PatchBrowser, InitSetsTextsAndBothExitsEndWithZero) {
    EXPECT_EQ(run({uiActCall([](UiWindow dialog) {
                  EXPECT_EQ(uiGetText(dialog, patchBrowserRefreshButton), "Refresh List");
                  EXPECT_EQ(uiGetText(dialog, patchBrowserNewButton), "New Patch");
                  EXPECT_EQ(uiGetText(dialog, patchBrowserSaveButton), "Save Patch");
                  EXPECT_EQ(uiGetText(dialog, patchBrowserExitButton), "Exit");
                  EXPECT_EQ(uiGetText(dialog, patchBrowserSearchLabel), "Search game name patch:");
                  // The dialog procedure returns 1 for any command tried here, including an edit
                  // notification and the unknown id 4321. The scroll message, which it does not
                  // handle, returns 0.
                  EXPECT_EQ(patchBrowserDlgProc(dialog, uiMsgCommand,
                                                uiCommandParam(patchBrowserEditor, uiNotifyEditChange), 0),
                            1);
                  EXPECT_EQ(patchBrowserDlgProc(dialog, uiMsgCommand, uiCommandParam(4321, uiNotifyClicked), 0), 1);
                  EXPECT_EQ(patchBrowserDlgProc(dialog, uiMsgVScroll, 0, 0), 0);
              })}),
              0);
    // The second run ends through the window's close action, without the Exit button, and must
    // give the same result of 0.
    uiHeadlessScriptDialog(dialogResourcePatches, {uiActClose()});
    EXPECT_EQ(uiDialogBox(dialogResourcePatches, nullptr, patchBrowserDlgProc), 0);
    const auto& runs = uiHeadlessDialogRuns();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_FALSE(runs[0].abandoned);
    EXPECT_FALSE(runs[1].abandoned);
}

TEST_F(PatchBrowser, MenuCommandRunsTheBrowser) {
    writePatch("0A1B2C3D.pnach", "gametitle=Menu Game\n");
    std::vector<std::string> titles;
    // The script is queued by hand because run() would open the dialog itself, and here the main
    // window's menu command has to do that.
    uiHeadlessScriptDialog(dialogResourcePatches,
                           {uiActCall([&](UiWindow dialog) { titles = listItems(dialog, patchBrowserTitleList); }),
                            uiActClick(patchBrowserExitButton)});
    EXPECT_EQ(mainWndProc(mainWindow, uiMsgCommand, uiCommandParam(mainCmdPatches, uiNotifyClicked), 0), 1);
    EXPECT_EQ(titles, (std::vector<std::string>{"Menu Game (0A1B2C3D.pnach)"}));
    // Exactly one dialog was opened, and the resource check below confirms it was the patch
    // browser.
    ASSERT_EQ(uiHeadlessDialogRuns().size(), 1u);
    EXPECT_EQ(uiHeadlessDialogRuns()[0].resource, dialogResourcePatches);
    EXPECT_FALSE(uiHeadlessDialogRuns()[0].abandoned);
}

// Only spaces at the very start are removed. A tab stops the trimming, so "\t ab" is unchanged and
// " \tab" loses just its space. Text made only of spaces also stays as it is, which matches the
// h_blank title above.
TEST(PatchBrowserTrim, RemovesOnlyLeadingBlanks) {
    struct Case {
        const char* text;
        const char* trimmed;
    } cases[] = {{"  ab", "ab"}, {"ab", "ab"}, {"a  b  ", "a  b  "}, {"   ", "   "}, {"", ""},
                 {" \tab", "\tab"}, {"\t ab", "\t ab"}, {" x", "x"}};
    for (const Case& c : cases) {
        // The function edits the text in place, so it needs a writable copy; the buffer must be
        // longer than the longest case.
        char text[32];
        std::strcpy(text, c.text);
        // Compares addresses, not characters: the function must return the same pointer it was
        // given, with the text moved to the front of the buffer.
        EXPECT_EQ(trimLeadingSpaces(text), text) << '"' << c.text << '"';
        EXPECT_STREQ(text, c.trimmed) << '"' << c.text << '"';
    }
}

}  // namespace
