#include "ee/registers.h"

// Fixed, statically placed records: translated code reaches them by address.
EeRegisterFile eeRegisters;
FpuRegisterFile fpuRegisterFile;
TlbEntry tlb[tlbEntryCount];
