// The FIFO ports. The VIF and GIF ports keep what was written in the register
// image (the VIF ports read it back); the IPU ports move one quadword through
// the IPU's FIFOs per access.
#include "ee/fifo.h"

#include <cstring>

#include "ee/hw.h"
#include "services/log.h"
#include "services/plugins.h"
#include "vector/ipu.h"
#include "vector/vif.h"

namespace {

constexpr int quadwordWords = 4;
constexpr u32 quadwordBytes = 16;

bool inRange(u32 address, u32 first, u32 last) { return address >= first && address <= last; }

u8* imageAt(u32 address) { return eeHwRegs + (address & eeHwPageMask); }

}  // namespace

void ReadFIFO(u32 address, u64* out) {
    if (inRange(address, VIF0_FIFO_FIRST, VIF0_FIFO_LAST)) {
        KORIM_TRACE(fifoVifTraceBit, 'E', 3, "ReadFIFO VIF0 0x%08X\n", address);
        std::memcpy(out, imageAt(address), quadwordBytes);
    } else if (inRange(address, VIF1_FIFO_FIRST, VIF1_FIFO_LAST)) {
        KORIM_TRACE(fifoVifTraceBit, 'E', 3, "ReadFIFO VIF1 0x%08X\n", address);
        std::memcpy(out, imageAt(address), quadwordBytes);
    } else if (address == IPU_OUT_FIFO) {
        ipuOutFifoRead(out, 1);
    } else {
        consolePrintf("ReadFIFO Unknown %x\n", address);
    }
}

void WriteFIFO(u32 address, const u64* value) {
    // The receivers take words; a copy of our own also keeps them off the caller's value.
    u32 words[quadwordWords];
    std::memcpy(words, value, quadwordBytes);
    if (inRange(address, VIF0_FIFO_FIRST, VIF0_FIFO_LAST)) {
        KORIM_TRACE(fifoVifTraceBit, 'E', 3, "WriteFIFO VIF0 0x%08X\n", address);
        std::memcpy(imageAt(address), words, quadwordBytes);
        VIF0transfer(words, quadwordWords);
    } else if (inRange(address, VIF1_FIFO_FIRST, VIF1_FIFO_LAST)) {
        KORIM_TRACE(fifoVifTraceBit, 'E', 3, "WriteFIFO VIF1 0x%08X\n", address);
        std::memcpy(imageAt(address), words, quadwordBytes);
        VIF1transfer(words, quadwordWords);
    } else if (inRange(address, GIF_FIFO_FIRST, GIF_FIFO_LAST)) {
        KORIM_TRACE(fifoGifTraceBit, 'E', 4, "WriteFIFO GIF 0x%08X\n", address);
        std::memcpy(imageAt(address), words, quadwordBytes);
        if (GSgifTransfer3) GSgifTransfer3(words, 1);  // path 3, one quadword
    } else if (address == IPU_IN_FIFO) {
        KORIM_TRACE(fifoIpuTraceBit, 'E', 8, "WriteFIFO IPU_in[%d] <- %8.8X_%8.8X_%8.8X_%8.8X\n", 0,
                    words[3], words[2], words[1], words[0]);
        ipuInFifoWrite(words, 1);
    } else {
        consolePrintf("WriteFIFO Unknown %x\n", address);
    }
}
