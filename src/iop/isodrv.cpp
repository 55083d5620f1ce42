// Placeholder until the ISO9660 reader lands: no disc has any file.
#include "iop/isodrv.h"

void isodrvInit() {}
int isodrvFindFile(const char*, TocEntry*) { return -1; }
int isodrvOpen(const char*, int) { return -1; }
int isodrvLseek(int, int, int) { return -1; }
int isodrvRead(int, u8*, int) { return -1; }
int isodrvClose(int) { return -1; }
