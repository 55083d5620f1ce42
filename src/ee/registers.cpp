#include "ee/registers.h"

// Fixed, statically placed records: translated code reaches them by address.
alignas(16) EeRegisterFile eeRegisters;
FpuRegisterFile fpuRegisterFile;
TlbEntry tlb[tlbEntryCount];
