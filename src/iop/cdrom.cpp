// Placeholder until the CD-ROM controller lands: the events retire without effect.
#include "iop/cdrom.h"

s32 cdrInterrupt() { return 1; }
s32 cdrSectorInterrupt() { return 1; }

// Register entry points, placeholders until the CD-ROM controller lands.
void cdrResetState() {}
u8 cdrPortRead0() { return 0; }
u8 cdrPortRead1() { return 0; }
u8 cdrPortRead2() { return 0; }
u8 cdrPortRead3() { return 0; }
void cdrPortWrite0(u8) {}
void cdrPortWrite1(u8) {}
void cdrPortWrite2(u8) {}
void cdrPortWrite3(u8) {}
void cdrDma3(u32, u32, u32) {}

// The shared read pointer; the CD-ROM state will hold it.
static u8* cdrTransferPointer = nullptr;
u8* cdrGetTransferPointer() { return cdrTransferPointer; }
void cdrSetTransferPointer(u8* pointer) { cdrTransferPointer = pointer; }
