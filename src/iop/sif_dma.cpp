// Placeholder until SIF lands.
#include "iop/sif_dma.h"

void dmaSIF0() {}
void dmaSIF1() {}
void dmaSIF2() {}
int sifClearFifos() { return 0; }
