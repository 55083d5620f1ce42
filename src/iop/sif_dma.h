// The SIF DMA channels as the EE starts them: SIF0 (IOP to EE), SIF1 (EE to
// IOP) and SIF2.
#pragma once

void dmaSIF0();
void dmaSIF1();
void dmaSIF2();
// Empties both SIF FIFOs; eeHwInit runs it once, no machine reset does. Returns 0.
int sifClearFifos();
