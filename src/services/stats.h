// Run statistics: one run lasts from opening the plug-ins to closing them.
#pragma once

// Start of a run (pluginsOpen).
void statsReset();
// Once per frame, at the end of the vertical blank.
void statsOnVSync();
// End of a run (pluginsClose): the report "logs/stats.txt".
void statsWrite();
