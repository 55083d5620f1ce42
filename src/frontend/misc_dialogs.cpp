/*
 * Runs the memory card, program argument and About dialogs and reports paths that are too long.
 * Each dialog procedure fills its controls when the init message arrives, then answers button
 * commands until one of them calls uiEndDialog. Edited text stays in the controls until OK, when
 * the memory card dialog copies it to Config and saves it, and the argument dialog copies it to
 * programArguments. The About dialog stores nothing and shows a picture computed on first use.
 */
#include "frontend/misc_dialogs.h"

#include <cstdio>
#include <cstring>

#include "services/config.h"
#include "frontend/dialogs.h"
#include "services/frontend_hooks.h"
#include "platform/host.h"
#include "platform/i18n.h"
#include "services/log.h"

namespace {

// ---- Memory cards ----

struct McdCard {
    // A pointer to member, so one loop can serve both cards; Config.*card.field yields the
    // 256-byte array itself.
    char (ConfigRecord::*field)[256];
    int edit;
    const char* defaultName;  // written the emulator's way, made a host path when used
};
// The dialog's init and OK steps both walk this table, so each edit control is filled from and
// read back into the same field.
const McdCard mcdCards[2] = {
    {&ConfigRecord::Mcd1, mcdIdCard1Edit, "memcards\\Mcd001.ps2"},
    {&ConfigRecord::Mcd2, mcdIdCard2Edit, "memcards\\Mcd002.ps2"},
};

void mcdInit(UiWindow dialog) {
    uiSetCaption(dialog, _("Memcard Manager"));
    uiSetText(dialog, uiIdOk, _("OK"));
    uiSetText(dialog, uiIdCancel, _("Cancel"));
    uiSetText(dialog, mcdIdCard1Select, _("Select Mcd"));
    uiSetText(dialog, mcdIdCard2Select, _("Select Mcd"));
    uiSetText(dialog, mcdIdCard1Label, _("Memory Card 1"));
    uiSetText(dialog, mcdIdCard2Label, _("Memory Card 2"));
    for (const McdCard& card : mcdCards) {
        // A reference to the array rather than a pointer, so that sizeof name below is 256 and not
        // the size of a pointer.
        char(&name)[256] = Config.*card.field;
        // The default is written into Config itself, not just shown, so it remains there after
        // Cancel; this function does not save it.
        if (name[0] == '\0') std::snprintf(name, sizeof name, "%s", hostPath(card.defaultName).c_str());
        uiSetText(dialog, card.edit, name);
    }
}

// Reads the edit controls straight into Config, which must happen before saveConfig writes it out
// and while the dialog still exists.
void mcdOk(UiWindow dialog) {
    for (const McdCard& card : mcdCards) {
        char(&name)[256] = Config.*card.field;
        uiGetText(dialog, card.edit, name, sizeof name);
    }
    // The cards reopen their files when next accessed.
    saveConfig();
    uiEndDialog(dialog, 1);
}

// ---- Program arguments ----

void argumentsInit(UiWindow dialog) {
    uiSetCaption(dialog, _("Program arguments"));
    uiSetText(dialog, uiIdOk, _("OK"));
    uiSetText(dialog, uiIdCancel, _("Cancel"));
    uiSetText(dialog, argumentsIdPrompt, _("Fill in the command line arguments for opened program:"));
    uiSetText(dialog, argumentsIdTip, _("Tip: If you don't know what to write\nleave it blank"));
    uiSetText(dialog, argumentsIdEdit, programArguments);
}

void argumentsOk(UiWindow dialog) {
    // As large as programArguments, so text that fits here also fits there.
    char text[sizeof programArguments];
    int length = uiGetText(dialog, argumentsIdEdit, text, sizeof text);
    // Clearing the whole buffer first leaves no tail of a longer old command line: after "abc def"
    // is replaced by "xy", all bytes behind the y are zero.
    std::memset(programArguments, 0, sizeof programArguments);
    std::memcpy(programArguments, text, length);
    uiEndDialog(dialog, 1);
}

// ---- About ----

constexpr const char* aboutCredits = N_(
    "Korim, an emulator of a game console\n\n"
    "Written by the Korim developers:\n"
    "the emulation core, the recompilers, the plug-in interface,\n"
    "the front end and the debugger.");
// N_ only marks the text for translation; aboutInit passes it through _() each time the dialog
// opens, so it follows the current language.
constexpr const char* aboutGreetings = N_(
    "Greetings to everyone who writes plug-ins for Korim.\n\n"
    "Special thanks to all who tested it and reported\n"
    "what they found.");

// The same look as the main window's background: a dark blue field that
// lightens towards the bottom and a little towards the right.
UiPicture makeAboutPicture() {
    UiPicture picture;
    picture.width = aboutPictureWidth;
    picture.height = aboutPictureHeight;
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    u8* pixel = picture.rgb.data();
    for (int y = 0; y < picture.height; ++y) {
        // Stays below 96 for any height, as y is less than the height. Blue therefore reaches at
        // most 64 + 95 + 31 = 190 and fits in a byte.
        const int shade = y * 96 / picture.height;
        for (int x = 0; x < picture.width; ++x) {
            *pixel++ = static_cast<u8>(16 + shade / 3);
            *pixel++ = static_cast<u8>(24 + shade / 2);
            *pixel++ = static_cast<u8>(64 + shade + x * 32 / picture.width);
        }
    }
    return picture;
}

void aboutInit(UiWindow dialog) {
    // The control is given the picture's address, which remains valid because aboutPicture keeps
    // the object for the rest of the run.
    uiCreatePicture(dialog, aboutPictureX, aboutPictureY, aboutPictureWidth, aboutPictureHeight, &aboutPicture());
    uiSetCaption(dialog, _("About"));
    uiSetText(dialog, uiIdOk, _("OK"));
    uiSetText(dialog, aboutIdTitle, _("KORIM EMU\n"));
    uiSetText(dialog, aboutIdCredits, _(aboutCredits));
    uiSetText(dialog, aboutIdGreetings, _(aboutGreetings));
}

}  // namespace

// The picture is computed on the first call and the same object is returned from then on.
const UiPicture& aboutPicture() {
    static const UiPicture picture = makeAboutPicture();
    return picture;
}

void tellPathTooLong(const char* path, int room) {
    // A null path is shown as empty text, since %s must not receive a null pointer. Translations
    // have to keep the %s before the %d.
    showMessage(_("The path '%s' is too long: at most %d characters fit."), path ? path : "", room);
}

// Puts the chosen path into the edit control only; Config changes when mcdOk runs, so Cancel still
// discards the choice. Card 1 means the first control and any other number the second.
void mcdSelectFile(UiWindow dialog, int card) {
    UiFileRequest request;
    request.owner = dialog;
    request.filters = {{_("Ps2 Memory Card (*.ps2)"), "*.ps2"}, {_("All Files"), "*.*"}};
    request.initialDir = "memcards";
    request.defaultExt = "MC2";
    char path[uiPathMax] = "";
    if (!uiOpenFileDialog(request, path)) {
        // Separates a path that did not fit, which the user is told about, from a cancelled
        // dialog. The control keeps its old text in both cases.
        if (uiPathWasTooLong()) tellPathTooLong(path);
        return;
    }
    uiSetText(dialog, card == 1 ? mcdIdCard1Edit : mcdIdCard2Edit, path);
}

int mcdDlgProc(UiWindow dialog, int message, u32 wParam, s32) {
    switch (message) {
    case uiMsgInitDialog: mcdInit(dialog); return 0;
    case uiMsgCommand:
        switch (uiCommandId(wParam)) {
        case mcdIdCard1Select: mcdSelectFile(dialog, 1); break;
        case mcdIdCard2Select: mcdSelectFile(dialog, 2); break;
        case uiIdOk: mcdOk(dialog); break;
        case uiIdCancel: uiEndDialog(dialog, 0); break;
        default: break;
        }
        // Every command counts as handled, including ids that the inner switch ignores.
        return 1;
    case uiMsgDestroy: return 1;
    default: return 0;
    }
}

// Unlike mcdDlgProc, it returns 0 for commands it does not know. Both buttons end the dialog with
// 1, so the result does not tell whether the arguments changed.
int argumentsDlgProc(UiWindow dialog, int message, u32 wParam, s32) {
    if (message == uiMsgInitDialog) {
        argumentsInit(dialog);
        return 1;
    }
    if (message != uiMsgCommand) return 0;
    switch (uiCommandId(wParam)) {
    case uiIdOk: argumentsOk(dialog); return 1;
    // Cancel keeps the arguments, and ends the dialog as OK does.
    case uiIdCancel: uiEndDialog(dialog, 1); return 1;
    default: return 0;
    }
}

int aboutDlgProc(UiWindow dialog, int message, u32 wParam, s32) {
    if (message == uiMsgInitDialog) {
        aboutInit(dialog);
        return 1;
    }
    // OK is the one command answered here; others return 0 as unhandled.
    if (message == uiMsgCommand && uiCommandId(wParam) == uiIdOk) {
        uiEndDialog(dialog, 1);
        return 1;
    }
    return 0;
}
