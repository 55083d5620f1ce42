// Placeholder until the main window lands.
#include "frontend/main_window.h"

UiWindow mainWindow = nullptr;
UiMenu mainMenu = nullptr;
UiWindow statusBar = nullptr;

void createMainWindow(int) {}
void createMainMenu() {}
