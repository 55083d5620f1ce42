// Placeholder until the IOP devices land: their save-state records are zero,
// so the stream keeps its layout.
#include "iop/iop.h"
#include "services/savestate.h"

int cdrStateFreeze(gzFile stream, int mode) {
    freezeZeroRecord(stream, mode, cdrStateRecordSize);
    return 0;
}
int mdecStateFreeze(gzFile stream, int mode) {
    freezeZeroRecord(stream, mode, mdecStateRecordSize);
    return 0;
}
