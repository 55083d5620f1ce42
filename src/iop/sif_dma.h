// The SIF DMA channels as the EE starts them: SIF0 (IOP to EE), SIF1 (EE to
// IOP) and SIF2.
#pragma once

#include <zlib.h>

void dmaSIF0();
void dmaSIF1();
void dmaSIF2();
// Empties both SIF FIFOs; eeHwInit runs it once, no machine reset does. Returns 0.
int sifClearFifos();

// Save-state record of both FIFOs (mode 1 write, 0 read): sif0 (4140 bytes)
// then sif1 (4124 bytes); 0.
constexpr unsigned sifFifoRecordSize = 4140 + 4124;
int sifFifoFreeze(gzFile stream, int mode);

// The SIF transfers as the IOP side starts them (channels 9 and 10).
void sif0DmaRun();
void sif1DmaRun();
