// Placeholders until the dialogs land: each behaves as if cancelled.
#include "frontend/dialogs.h"

int openConfigDialog() { return 0; }
