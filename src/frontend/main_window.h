// The main window with its menu and status bar (absent while the machine runs).
#pragma once

#include "platform/ui/ui.h"

extern UiWindow mainWindow;
extern UiMenu mainMenu;
extern UiWindow statusBar;

void createMainWindow(int showCommand);
void createMainMenu();
