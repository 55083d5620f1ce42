// Placeholder until SIF lands.
#include "iop/sif_dma.h"

#include "services/savestate.h"

void dmaSIF0() {}
void dmaSIF1() {}
void dmaSIF2() {}
int sifClearFifos() { return 0; }

// Save-state record, zero until the FIFOs land.
int sifFifoFreeze(gzFile stream, int mode) {
    freezeZeroRecord(stream, mode, sifFifoRecordSize);
    return 0;
}

// Placeholders until SIF lands.
void sif0DmaRun() {}
void sif1DmaRun() {}
