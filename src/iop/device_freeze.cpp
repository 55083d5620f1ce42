// Placeholder until the IOP devices land: their save-state records are zero,
// so the stream keeps its layout.
#include "iop/iop.h"
#include "services/savestate.h"

int cdvdStateFreeze(gzFile stream, int mode) {
    freezeZeroRecord(stream, mode, cdvdStateRecordSize);
    return 0;
}
int sio2StateFreeze(gzFile stream, int mode) {
    freezeZeroRecord(stream, mode, sio2StateRecordSize);
    return 0;
}
