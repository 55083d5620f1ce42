// The front end's dialogs, each run modally by its opener.
#pragma once

// The plug-in and BIOS configuration dialog: 1 after OK (the file is written), 0 when cancelled.
int openConfigDialog();
