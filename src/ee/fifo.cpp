// Placeholder until the FIFO ports land.
#include "ee/fifo.h"

void ReadFIFO(u32, u64*) {}
void WriteFIFO(u32, const u64*) {}
