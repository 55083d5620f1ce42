// The memory-card (resource 102), program-arguments (120) and About (104) dialogs.
#pragma once

#include "platform/ui/ui.h"

// Memory-card dialog.
constexpr int mcdIdCard2Edit = 1004;
constexpr int mcdIdCard1Edit = 1005;
constexpr int mcdIdCard1Select = 1006;
constexpr int mcdIdCard2Select = 1007;
constexpr int mcdIdCard1Label = 1041;
constexpr int mcdIdCard2Label = 1042;

// Program-arguments dialog.
constexpr int argumentsIdEdit = 1155;
constexpr int argumentsIdTip = 1172;
constexpr int argumentsIdPrompt = 1173;

// About dialog.
constexpr int aboutIdTitle = 1014;
constexpr int aboutIdGreetings = 1163;
constexpr int aboutIdCredits = 1164;
// Where the picture sits in the About dialog, and its size.
constexpr int aboutPictureX = 230;
constexpr int aboutPictureY = 10;
constexpr int aboutPictureWidth = 211;
constexpr int aboutPictureHeight = 110;

// The file picker of one card (1 or 2): the chosen path goes into the card's edit field.
void mcdSelectFile(UiWindow dialog, int card);
// The About dialog's picture, made once.
const UiPicture& aboutPicture();
