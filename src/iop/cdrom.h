// The earlier console's CD-ROM controller.
#pragma once

#include "types.h"

s32 cdrInterrupt();        // IOP timed event 17: a command stage
s32 cdrSectorInterrupt();  // IOP timed event 18: a sector is ready

// Entry points of the CD-ROM ports and DMA channel 3, called by the IOP hardware page.
void cdrResetState();
u8 cdrPortRead0();
u8 cdrPortRead1();
u8 cdrPortRead2();
u8 cdrPortRead3();
void cdrPortWrite0(u8 value);
void cdrPortWrite1(u8 value);
void cdrPortWrite2(u8 value);
void cdrPortWrite3(u8 value);
void cdrDma3(u32 madr, u32 bcr, u32 chcr);

// The read pointer the CD-ROM controller shares with the CDVD drive: the host
// address of the current sector's data (the CD-ROM's own sector buffer, or the
// buffer the disc plug-in returned for a CDVD read).
u8* cdrGetTransferPointer();
void cdrSetTransferPointer(u8* pointer);
