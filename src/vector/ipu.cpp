// The IPU's registers, FIFOs, bit reader and commands. Everything runs
// synchronously: a command runs inside the register write that issues it
// and, unless it must wait for input or for channel 3, has finished with
// its interrupt when the write returns. A waiting command is issued again
// from its last command word by the next transfer step of channel 3 or 4.
#include "vector/ipu.h"

#include <algorithm>
#include <cstring>

#include "ee/dmac.h"
#include "ee/hw.h"
#include "services/log.h"
#include "services/ring.h"
#include "vector/dma_channels.h"
#include "vector/ipu_decoder.h"

ipuRegisterBlock ipuRegs = {};
u32 ipuOutputPending = 0;
u32 ipuOutputCount = 0;

namespace {

#define KORIM_IPU_TRACE(...) KORIM_TRACE(ipuTraceBit, 'E', 8, __VA_ARGS__)

constexpr u32 fifoQuadwords = 8;
BoundedRing<u128, fifoQuadwords> ipuInFifo;
BoundedRing<u128, fifoQuadwords> ipuout_fifo;

// The bit buffer: the 32-bit word that ended the previous current quadword,
// the current quadword and the next one, so that a bit pointer from -32 to
// 255 addresses them. Bits are taken from each byte most significant first.
constexpr u32 bitBufferPrevious = 0;
constexpr u32 bitBufferCurrent = 4;
constexpr u32 bitBufferNext = 20;
constexpr u32 bitBufferSize = 36;
constexpr s32 bitPointerMin = -32;
constexpr s32 bitPointerMax = 255;
constexpr s32 quadwordBits = 128;
u8 ipuBitBuffer[bitBufferSize];

// Tables the commands load.
u8 ipuIntraMatrix[64];
u8 ipuNonIntraMatrix[64];
u16 VQCLUT[16];
u8 ipuTransparentThreshold;
u8 ipuTranslucentThreshold;
u32 ipuCodedBlockPattern;

// The command whose output waits for channel 3, and what it still has to do.
u32 pendingCommand;
u32 pendingMacroblocks;  // CSC and PACK: macroblocks after the current one
u32 pendingStartCode;    // BDEC: its start code result, set again when it ends

// A command runs, or a register read uses the bit reader: the channels'
// re-issue must wait until it is over.
int ipuEngaged = 0;
bool resumeDeferred = false;

struct Engagement {
    Engagement() { ++ipuEngaged; }
    ~Engagement() { --ipuEngaged; }
    Engagement(const Engagement&) = delete;
    Engagement& operator=(const Engagement&) = delete;
};

dmaChannelRegs* channel3() { return dmaChannel(dmaChannelIpuFrom); }

void raiseInterrupt() {
    ipuRegs.busy = 0;
    intcRaise(intcLineIpu);
}

void clearOutputProgress() {
    ipuOutputPending = 0;
    ipuOutputCount = 0;
    pendingCommand = 0;
    pendingMacroblocks = 0;
    pendingStartCode = 0;
}

// ---------------------------------------------------------------------------
// Bit reader

u32 bufferBits(s32 bitPointer, u32 n) {
    // n <= 32 bits from the buffer position of bitPointer (-32..127).
    const u32 bit = static_cast<u32>(bitPointer - bitPointerMin);
    const u8* p = ipuBitBuffer + (bit >> 3);
    u64 window = 0;
    for (int i = 0; i < 5; ++i) window = (window << 8) | p[i];
    return static_cast<u32>((window >> (40 - (bit & 7) - n)) & ((1ull << n) - 1));
}

bool inputFifoEmpty() { return ipuInFifo.empty(); }

// Pulls through channel 4 when the input FIFO is empty and the channel has more to give.
void pullInput() {
    if (inputFifoEmpty() && ipu1HasInput()) dmaIPU1();
}

int ipuNextQuadword() {
    // With no quadword held, the pointer counts into the next one the FIFO
    // gives (after BCLR, or once the last was used up); a skip may pass it
    // whole, so it is taken before it is passed. A skip leaves the pointer
    // at most two quadwords ahead.
    for (int step = 0; step < 4; ++step) {
        if (ipuRegs.quadwordCount == 0) {
            // The word before the new quadword stays in reach of a rewind.
            std::memcpy(ipuBitBuffer + bitBufferPrevious, ipuBitBuffer + bitBufferCurrent + 12, 4);
            pullInput();
            if (inputFifoEmpty()) {
                consolePrintf("Out of Fifo's!!!!\n");
                return -1;
            }
            ipuInFifo.read(reinterpret_cast<u128*>(ipuBitBuffer + bitBufferCurrent), 1);
            ipuRegs.quadwordCount = 1;
        }
        if (ipuRegs.bitPointer < quadwordBits) return 0;
        std::memcpy(ipuBitBuffer + bitBufferPrevious, ipuBitBuffer + bitBufferCurrent + 12, 4);
        if (ipuRegs.quadwordCount == 2) {
            std::memcpy(ipuBitBuffer + bitBufferCurrent, ipuBitBuffer + bitBufferNext, 16);
            ipuRegs.quadwordCount = 1;
        } else {
            ipuRegs.quadwordCount = 0;
        }
        ipuRegs.bitPointer -= quadwordBits;
    }
    return 0;
}

// After a read that ended the current quadword: the next one is taken ahead,
// and the FIFO topped up. Neither is a failure of the read.
void prefetchQuadword() {
    if (ipuRegs.bitPointer < quadwordBits || ipuRegs.quadwordCount != 1) return;
    pullInput();
    if (inputFifoEmpty()) return;
    ipuInFifo.read(reinterpret_cast<u128*>(ipuBitBuffer + bitBufferNext), 1);
    ipuRegs.quadwordCount = 2;
    pullInput();
}

// Stream bits available to the reader without a transfer: the bit buffer's
// from the pointer on, and the input FIFO's.
s32 bitsInHand() {
    return static_cast<s32>(ipuRegs.quadwordCount + ipuInFifo.count) * quadwordBits - ipuRegs.bitPointer;
}

// ---------------------------------------------------------------------------
// Commands

void skipBits(u32 word) { ipuMoveBitPointer(static_cast<s32>(word & ipuCmdSkipMask)); }

void commandBclr(u32 word) {
    KORIM_IPU_TRACE("Clear IPU input FIFO. Set Bit offset=0x%X\n", word & ipuCmdBclrOffsetMask);
    ipuInFifo.clear();
    ipuRegs.bitPointer = static_cast<s32>(word & ipuCmdBclrOffsetMask);
    ipuRegs.quadwordCount = 0;
    ipuRegs.cmdBusy = 0;
    raiseInterrupt();
}

// The decoder's settings shared by IDEC and BDEC, from IPU_CTRL and the command word.
void prepareDecoder(u32 word) {
    ipuDecoder& d = ipuDec;
    d.codingType = ipuCodingI;
    d.mpeg1 = static_cast<int>(ipuRegs.mpeg1);
    d.quantiserScaleType = static_cast<int>(ipuRegs.quantiserScaleType);
    d.intraVlcFormat = static_cast<int>(ipuRegs.intraVlcFormat);
    d.scan = ipuRegs.alternateScan ? ipuAlternateScanPermuted : ipuZigzagScanPermuted;
    d.intraDcPrecision = static_cast<int>(ipuRegs.intraDcPrecision & ipuCtrlIdpMask);
    d.quantiserScale =
        ipuQuantiserScale(static_cast<int>((word >> ipuCmdQscShift) & ipuCmdQscMask), d.quantiserScaleType);
    d.intraMatrix = ipuIntraMatrix;
    d.nonIntraMatrix = ipuNonIntraMatrix;
    d.mb8 = ipuBuffers.mb8;
    d.mb16 = ipuBuffers.mb16;
    d.stride = 16;
}

// After a decode that stopped at a code other than an address increment:
// the look-ahead goes back, and zero stuffing up to the next byte is passed,
// so the stream stands at the start code that normally follows.
void idecStopAtStartCode() {
    ipuBitWordReturn(ipuDec);
    const u32 partial = static_cast<u32>(ipuRegs.bitPointer) & 7;
    if (partial == 0) return;
    u32 stuffing = 0;
    if (ipuReadBits(stuffing, 8 - partial, 0) == 0 && stuffing == 0)
        ipuMoveBitPointer(static_cast<s32>(8 - partial));
}

// The command waits for channel 3, its output kept where it stopped.
void waitForOutput(u32 command) {
    ipuRegs.busy = 1;
    pendingCommand = command;
}

void commandIdec(u32 word, bool resuming) {
    if (!resuming) {
        KORIM_IPU_TRACE("IPU IDEC command.\n");
        if (word & ipuCmdSkipMask) KORIM_IPU_TRACE(" Skip %d bits.", static_cast<int>(word & ipuCmdSkipMask));
        KORIM_IPU_TRACE(" Quantizer step code=0x%X.", (word >> ipuCmdQscShift) & ipuCmdQscMask);
        KORIM_IPU_TRACE((word & ipuCmdIdecDecodeDt) ? " Decodes DT." : " Does not decode DT.");
        KORIM_IPU_TRACE((word & ipuCmdIdecBias) ? " Bias=128." : " No bias.");
        if (word & ipuCmdDither) KORIM_IPU_TRACE(" Dither Enabled.");
        KORIM_IPU_TRACE((word & ipuCmdRgb16) ? " Output format is RGB16." : " Output format is RGB32.");
        KORIM_IPU_TRACE("\n");
        skipBits(word);
        ipuRegs.pictureCodingType = ipuCodingI;
        prepareDecoder(word);
        ipuDecoder& d = ipuDec;
        d.framePredFrameDct = (word & ipuCmdIdecDecodeDt) ? 0 : 1;
        d.bias = (word & ipuCmdIdecBias) ? 1 : 0;
        d.dither = (word & ipuCmdDither) ? 1 : 0;
        d.rgb16Output = (word & ipuCmdRgb16) ? 1 : 0;
    }
    const int result = ipuIdecRun(ipuDec);
    ipuRegs.startCodeDetected = result;
    if (ipuOutputPending) {
        waitForOutput(ipuCmdIdec);
        return;
    }
    ipuCodedBlockPattern = static_cast<u32>(ipuDec.codedBlockPattern);
    ipuRegs.errorDetected = result == 0;
    if (result != 0)
        idecStopAtStartCode();
    else
        ipuBitWordReturn(ipuDec);  // nothing was decoded: the stream stays where it was
    raiseInterrupt();
}

void commandBdec(u32 word, bool resuming) {
    if (!resuming) {
        KORIM_IPU_TRACE("IPU BDEC(macroblock decode) command.\n");
        if (word & ipuCmdSkipMask) KORIM_IPU_TRACE(" Skip 0x%X bits.", word & ipuCmdSkipMask);
        KORIM_IPU_TRACE((word & ipuCmdBdecIntra) ? " Intra MB." : " Non-intra MB.");
        KORIM_IPU_TRACE((word & ipuCmdBdecDcReset) ? " Resets DC prediction value."
                                                    : " Doesn't reset DC prediction value.");
        KORIM_IPU_TRACE((word & ipuCmdBdecFieldDct) ? " Use field DCT." : " Use frame DCT.");
        KORIM_IPU_TRACE(" Quantiser step=0x%X\n", (word >> ipuCmdQscShift) & ipuCmdQscMask);
        skipBits(word);
        prepareDecoder(word);
        ipuDecoder& d = ipuDec;
        d.macroblockModes = (word & ipuCmdBdecIntra) ? ipuMbIntra : ipuMbPattern;
        if (word & ipuCmdBdecFieldDct) d.macroblockModes |= ipuMbFieldDct;
        d.dcReset = (word & ipuCmdBdecDcReset) ? 1 : 0;
        std::memset(ipuBuffers.mb8, 0, sizeof ipuBuffers.mb8);
        std::memset(ipuBuffers.mb16, 0, sizeof ipuBuffers.mb16);
        ipuRegs.errorDetected = static_cast<u32>(ipuBdecRun(d));
        ipuCodedBlockPattern = static_cast<u32>(d.codedBlockPattern);
        ipuBitWordReturn(d);
        u32 next = 0;
        pendingStartCode = ipuReadBits(next, 8, 0) == 0 && next == 0;
    }
    ipuRegs.startCodeDetected = pendingStartCode;
    if (!ipuOutputBlock(ipuBuffers.mb16, ipuMb16Quadwords)) {
        waitForOutput(ipuCmdBdec);
        return;
    }
    raiseInterrupt();
}

// VDEC and FDEC peek 32 bits after their skip; without them and without a
// transfer to bring them they wait.
bool waitForInput(u32 word) {
    const s32 needed = static_cast<s32>(word & ipuCmdSkipMask) + 32;
    if (bitsInHand() >= needed || ipu1HasInput()) return false;
    ipuRegs.busy = 1;
    ipuRegs.cmdBusy = 1;
    return true;
}

void commandVdec(u32 word) {
    static const char* const tableNames[] = {"MBAI", "MBT", "MC", "DMV"};
    if (waitForInput(word)) return;
    skipBits(word);
    ipuDecoder& d = ipuDec;
    u32 bits = 0;
    ipuReadBits(bits, 32, 0);
    d.bitWord = bits;
    d.bitCount = -16;
    const u32 table = (word >> ipuCmdVdecTableShift) & ipuCmdVdecTableMask;
    int symbol = 0;
    switch (table) {
        case 0:
            d.mpeg1 = static_cast<int>(ipuRegs.mpeg1);
            symbol = ipuGetMacroblockAddressIncrement(d);
            break;
        case 1:
            d.framePredFrameDct = 1;
            d.codingType = static_cast<int>(ipuRegs.pictureCodingType & ipuCtrlPctMask);
            symbol = ipuGetMacroblockModes(d);
            break;
        case 2:
            symbol = ipuGetMotionDelta(d, 0);
            break;
        default:
            symbol = ipuGetDmv(d);
            break;
    }
    const u32 used = static_cast<u32>(d.bitCount + 16);
    ipuMoveBitPointer(static_cast<s32>(used));
    ipuRegs.cmdData = (used << 16) | (static_cast<u32>(symbol) & 0xFFFF);
    if (table <= 2 && ipuRegs.cmdData == 0) ipuRegs.errorDetected = 1;
    KORIM_IPU_TRACE("IPU VDEC command data %x(%x). Skip 0x%X bits/Table=%d (%s)\n", static_cast<u32>(symbol),
                    used << 16, word & ipuCmdSkipMask, static_cast<int>(table), tableNames[table]);
    ipuRegs.cmdBusy = 0;
    raiseInterrupt();
}

void commandFdec(u32 word) {
    if (waitForInput(word)) return;
    KORIM_IPU_TRACE("IPU FDEC command. Skip 0x%X bits, FIFO 0x%X bytes, BP 0x%X, FP %d, CHCR 0x%x\n",
                    word & ipuCmdSkipMask, ipuInFifo.count * 16, static_cast<u32>(ipuRegs.bitPointer),
                    static_cast<int>(ipuRegs.quadwordCount), channel3()->chcr);
    skipBits(word);
    u32 bits = 0;
    ipuReadBits(bits, 32, 0);
    ipuRegs.cmdData = bits;
    ipuRegs.cmdBusy = 0;
    raiseInterrupt();
}

void commandSetiq(u32 word) {
    const bool nonIntra = (word & ipuCmdSetiqNonIntra) != 0;
    KORIM_IPU_TRACE("IPU SETIQ command.\n");
    if (word & ipuCmdSkipMask) KORIM_IPU_TRACE("Skip %d bits.\n", static_cast<int>(word & ipuCmdSkipMask));
    KORIM_IPU_TRACE(nonIntra ? "Read non-intra quantisation matrix from IPU FIFO.\n"
                             : "Read intra quantisation matrix from IPU FIFO.\n");
    skipBits(word);
    u8* matrix = nonIntra ? ipuNonIntraMatrix : ipuIntraMatrix;
    ipuGetBits(matrix, 64 * 8, 1);
    for (int row = 0; row < 8; ++row) {
        const u8* m = matrix + row * 8;
        KORIM_IPU_TRACE("%02X %02X %02X %02X %02X %02X %02X %02X\n", m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7]);
    }
    raiseInterrupt();
}

void commandSetvq() {
    KORIM_IPU_TRACE("IPU SETVQ command.\nRead VQCLUT table from IPU FIFO.\n");
    u8 bytes[sizeof VQCLUT];
    std::memcpy(bytes, VQCLUT, sizeof bytes);
    ipuGetBits(bytes, sizeof bytes * 8, 1);
    std::memcpy(VQCLUT, bytes, sizeof bytes);
    for (int line = 0; line < 2; ++line) {
        const u16* v = VQCLUT + line * 8;
        KORIM_IPU_TRACE(
            "%02d:%02d:%02d %02d:%02d:%02d %02d:%02d:%02d %02d:%02d:%02d %02d:%02d:%02d %02d:%02d:%02d %02d:%02d:%02d "
            "%02d:%02d:%02d\n",
            v[0] >> 10, (v[0] >> 5) & 0x1F, v[0] & 0x1F, v[1] >> 10, (v[1] >> 5) & 0x1F, v[1] & 0x1F, v[2] >> 10,
            (v[2] >> 5) & 0x1F, v[2] & 0x1F, v[3] >> 10, (v[3] >> 5) & 0x1F, v[3] & 0x1F, v[4] >> 10,
            (v[4] >> 5) & 0x1F, v[4] & 0x1F, v[5] >> 10, (v[5] >> 5) & 0x1F, v[5] & 0x1F, v[6] >> 10,
            (v[6] >> 5) & 0x1F, v[6] & 0x1F, v[7] >> 10, (v[7] >> 5) & 0x1F, v[7] & 0x1F);
    }
    raiseInterrupt();
}

// CSC and PACK: per macroblock, its input read and one block offered to the
// output FIFO, waiting for channel 3 where the FIFO is full and resuming
// with the rest of the block and the macroblocks after it.
template <typename ReadMacroblock>
void blocksPerMacroblock(u32 command, u32 count, bool resuming, const void* block, u32 quadwords,
                         ReadMacroblock readMacroblock) {
    u32 left = resuming ? pendingMacroblocks : count;
    for (;;) {
        if (!resuming) {
            if (left == 0) break;
            --left;
            readMacroblock();
        }
        resuming = false;
        if (!ipuOutputBlock(block, quadwords)) {
            pendingMacroblocks = left;
            waitForOutput(command);
            return;
        }
    }
    clearOutputProgress();
    raiseInterrupt();
}

void commandCsc(u32 word, bool resuming) {
    const bool rgb16 = (word & ipuCmdRgb16) != 0;
    if (!resuming) {
        KORIM_IPU_TRACE("IPU CSC(Colorspace conversion from YCbCr) command.\n");
        KORIM_IPU_TRACE(rgb16 ? "Output format is RGB16. " : "Output format is RGB32. ");
        if (word & ipuCmdDither) KORIM_IPU_TRACE("Dithering enabled.");
    }
    const void* block = rgb16 ? static_cast<const void*>(ipuBuffers.rgb16) : ipuBuffers.rgb32;
    blocksPerMacroblock(ipuCmdCsc, word & ipuCmdMacroblocksMask, resuming, block,
                        rgb16 ? ipuRgb16Quadwords : ipuRgb32Quadwords, [rgb16] {
                            ipuGetBits(ipuBuffers.mb8, ipuMbSize * 8, 1);
                            ipuConvertMacroblock(ipuBuffers.mb8, ipuBuffers.rgb32);
                            if (rgb16) consolePrintf("IPU: Dither not implemented");
                        });
}

// The conversions out of RGB32 are not built: the blocks go out as they stand.
void commandPack(u32 word, bool resuming) {
    const bool rgb16 = (word & ipuCmdRgb16) != 0;
    if (!resuming) {
        KORIM_IPU_TRACE("IPU PACK (Colorspace conversion from RGB32) command.\n");
        KORIM_IPU_TRACE(rgb16 ? "Output format is RGB16. " : "Output format is INDX4. ");
        if (word & ipuCmdDither) KORIM_IPU_TRACE("Dithering enabled.");
        KORIM_IPU_TRACE("Number of macroblocks to be converted: %d\n", static_cast<int>(word & ipuCmdMacroblocksMask));
    }
    const void* block = rgb16 ? static_cast<const void*>(ipuBuffers.rgb16) : ipuBuffers.indx4;
    blocksPerMacroblock(ipuCmdPack, word & ipuCmdMacroblocksMask, resuming, block,
                        rgb16 ? ipuRgb16Quadwords : ipuIndx4Quadwords,
                        [] { ipuGetBits(reinterpret_cast<u8*>(ipuBuffers.rgb32), ipuRgb32Quadwords * 128, 1); });
}

void commandSetth(u32 word) {
    ipuTransparentThreshold = static_cast<u8>(word & ipuCmdSetthMask);
    ipuTranslucentThreshold = static_cast<u8>((word >> ipuCmdSetthTranslucentShift) & ipuCmdSetthMask);
    KORIM_IPU_TRACE("IPU SETTH (Set threshold value)command.\nTransparent threshold=%x/Translucent threshold=%x\n",
                    ipuTransparentThreshold, ipuTranslucentThreshold);
    raiseInterrupt();
}

}  // namespace

// ---------------------------------------------------------------------------
// Bit reader

int ipuReadBits(u32& value, u32 nbits, int advance, u32* delivered) {
    nbits = std::min<u32>(nbits, 32);
    u32 got = 0;
    u32 bits = 0;
    int result = 0;
    while (got < nbits) {
        if (ipuNextQuadword() != 0) {
            result = -1;
            break;
        }
        const u32 piece = std::min<u32>(nbits - got, static_cast<u32>(quadwordBits - ipuRegs.bitPointer));
        const u32 taken = bufferBits(ipuRegs.bitPointer, std::min<u32>(piece, 32));
        bits = piece == 32 ? taken : (bits << piece) | taken;
        ipuRegs.bitPointer += static_cast<s32>(piece);
        got += piece;
    }
    // The bits the stream did not have read as 0.
    if (got < nbits) bits = got == 0 ? 0 : bits << (nbits - got);
    value = bits;
    if (delivered) *delivered = got;
    if (result == 0) prefetchQuadword();
    // A peek never moves the stream, even one that ran short.
    if (!advance) ipuMoveBitPointer(-static_cast<s32>(got));
    return result;
}

int ipuGetBits(u8* destination, u32 nbits, int advance) {
    u32 moved = 0;
    int result = 0;
    for (u32 done = 0; done < nbits && result == 0;) {
        const u32 piece = std::min<u32>(nbits - done, 8);
        u32 bits = 0;
        u32 got = 0;
        result = ipuReadBits(bits, piece, 1, &got);
        moved += got;
        // First bit in bit 7 of each byte; a short last piece is left-aligned.
        destination[done / 8] = static_cast<u8>(bits << (8 - piece));
        done += piece;
    }
    if (!advance) ipuMoveBitPointer(-static_cast<s32>(moved));
    return result;
}

void ipuMoveBitPointer(s32 bits) {
    ipuRegs.bitPointer = std::clamp(ipuRegs.bitPointer + bits, bitPointerMin, bitPointerMax);
}

u32 ipuOutFifoWrite(const void* source, u32 quadwords) {
    return ipuout_fifo.write(static_cast<const u128*>(source), quadwords);
}

bool ipuOutputBlock(const void* block, u32 quadwords) {
    const u128* q = static_cast<const u128*>(block);
    for (;;) {
        ipuOutputCount += ipuOutFifoWrite(q + ipuOutputCount, quadwords - ipuOutputCount);
        const bool whole = ipuOutputCount >= quadwords;
        const u32 held = ipuout_fifo.count;
        // The running channel takes what the FIFO holds, the block's last piece too.
        if (channel3()->chcr & dmaChcrStr) dmaIPU0();
        if (whole) {
            ipuOutputCount = 0;
            return true;
        }
        // A channel that is not started, or one that moved nothing.
        if (ipuout_fifo.count == held) {
            ipuOutputPending = 1;
            return false;
        }
    }
}

// ---------------------------------------------------------------------------
// FIFOs

int ipuInFifoWrite(const void* source, int quadwords) {
    if (quadwords <= 0) return 0;
    if (ipuInFifo.empty()) ipuInFifo.clear();
    return static_cast<int>(ipuInFifo.write(static_cast<const u128*>(source), static_cast<u32>(quadwords)));
}

int ipuOutFifoRead(void* destination, int quadwords) {
    if (quadwords <= 0) return 0;
    return static_cast<int>(ipuout_fifo.read(static_cast<u128*>(destination), static_cast<u32>(quadwords)));
}

u32 ipuInFifoCount() { return ipuInFifo.count; }
u32 ipuOutFifoCount() { return ipuout_fifo.count; }

// ---------------------------------------------------------------------------
// Commands

void ipuCmdWrite(u32 word) {
    const u32 command = ipuCmdCode(word);
    // The same command while its output waits carries on with it.
    const bool resuming = ipuOutputPending && pendingCommand == command;
    ipuRegs.lastCommand = word;
    if (!resuming) {
        ipuRegs.errorDetected = 0;
        ipuRegs.startCodeDetected = 0;
    }
    if (command >= ipuCommandCount) {
        consolePrintf("Unknown IPU command: %x\n", command);
        return;
    }
    Engagement engaged;
    KORIM_IPU_TRACE("=============================================================\n");
    // Any other command abandons that output: nothing would issue it again.
    if (ipuOutputPending && !resuming) clearOutputProgress();
    ipuRegs.busy = 0;
    switch (command) {
        case ipuCmdBclr: commandBclr(word); break;
        case ipuCmdIdec: commandIdec(word, resuming); break;
        case ipuCmdBdec: commandBdec(word, resuming); break;
        case ipuCmdVdec: commandVdec(word); break;
        case ipuCmdFdec: commandFdec(word); break;
        case ipuCmdSetiq: commandSetiq(word); break;
        case ipuCmdSetvq: commandSetvq(); break;
        case ipuCmdCsc: commandCsc(word, resuming); break;
        case ipuCmdPack: commandPack(word, resuming); break;
        default: commandSetth(word); break;
    }
    if (!ipuOutputPending) pendingCommand = 0;
    // The command itself was the one a DMA step inside it would have issued again.
    if (ipuEngaged == 1) resumeDeferred = false;
    KORIM_IPU_TRACE("=============================================================\n");
}

void ipuResumeWaitingCommand() {
    if (!ipuRegs.busy) return;
    if (ipuEngaged) {
        resumeDeferred = true;
        return;
    }
    ipuRegs.busy = 0;
    ipuRegs.cmdBusy = 0;
    ipuCmdWrite(ipuRegs.lastCommand);
}

// ---------------------------------------------------------------------------
// Registers

u32 ipuRead32(u32 address) {
    switch (address) {
        case IPU_CMD:
            KORIM_IPU_TRACE("Ipu read32: IPU_CMD=0x%08X\n", ipuRegs.cmdData);
            return ipuRegs.cmdData;
        case IPU_CTRL: {
            ipuRegs.inCountCopy = ipuInFifo.count;
            ipuRegs.outCountCopy = ipuout_fifo.count;
            ipuRegs.cbpCopy = ipuCodedBlockPattern & ipuCtrlCbpMask;
            const u32 value = (ipuRegs.inCountCopy & ipuCtrlInCountMask) |
                              ((ipuRegs.outCountCopy & ipuCtrlInCountMask) << ipuCtrlOutCountShift) |
                              (ipuRegs.cbpCopy << ipuCtrlCbpShift) | (ipuRegs.errorDetected ? ipuCtrlEcd : 0) |
                              (ipuRegs.startCodeDetected ? ipuCtrlScd : 0) |
                              ((ipuRegs.intraDcPrecision & ipuCtrlIdpMask) << ipuCtrlIdpShift) |
                              (ipuRegs.alternateScan ? ipuCtrlAs : 0) | (ipuRegs.intraVlcFormat ? ipuCtrlIvf : 0) |
                              (ipuRegs.quantiserScaleType ? ipuCtrlQst : 0) | (ipuRegs.mpeg1 ? ipuCtrlMp1 : 0) |
                              ((ipuRegs.pictureCodingType & ipuCtrlPctMask) << ipuCtrlPctShift) |
                              (ipuRegs.busy ? ipuCtrlBusy : 0);
            if (!ipuRegs.cmdBusy) KORIM_IPU_TRACE("Ipu read32: IPU_CTRL=0x%08X\n", value);
            return value;
        }
        case IPU_BP: {
            ipuRegs.bpInCountCopy = ipuInFifo.count;
            u32 fp = ipuRegs.quadwordCount;
            if (ipuRegs.bitPointer < 0) ++fp;
            const u32 value = (static_cast<u32>(ipuRegs.bitPointer) & ipuBpBitsMask) |
                              (ipuRegs.bpInCountCopy << ipuBpInCountShift) | (fp << ipuBpFpShift);
            KORIM_IPU_TRACE("Ipu read32: IPU_BP=0x%08X\n", value);
            return value;
        }
        default:
            KORIM_IPU_TRACE("Ipu read: IPU_TOP.BSTOP=%x\n", ipuRegs.top);
            return 0;
    }
}

u64 ipuRead64(u32 address) {
    switch (address) {
        case IPU_CMD:
            if (!ipuRegs.cmdBusy) KORIM_IPU_TRACE("Ipu read64: IPU_CMD=BUSY=%x, DATA=%08X\n", 0, ipuRegs.cmdData);
            return ipuRegs.cmdData | (static_cast<u64>(ipuRegs.cmdBusy ? 1 : 0) << ipuBusyBit64);
        case IPU_TOP: {
            ipuRegs.topBusy = ipuRegs.busy != 0;
            {
                Engagement engaged;
                u32 bits = 0;
                ipuReadBits(bits, 32, 0);
                ipuRegs.top = bits;
            }
            if ((ipuRegs.top >> 8) == 0x000001) ipuRegs.startCodeDetected = 1;
            KORIM_IPU_TRACE("Ipu read64: IPU_TOP=%x(%x),  bp = %d\n", ipuRegs.top, __builtin_bswap32(ipuRegs.top),
                            ipuRegs.bitPointer);
            const u64 value = ipuRegs.top | (static_cast<u64>(ipuRegs.topBusy) << ipuBusyBit64);
            // A channel step of the peek found a waiting command: its turn now.
            if (resumeDeferred && ipuEngaged == 0) {
                resumeDeferred = false;
                ipuResumeWaitingCommand();
            }
            return value;
        }
        default:
            KORIM_IPU_TRACE("Ipu read64: Unknown=%x\n", address);
            return 0;
    }
}

void ipuWrite32(u32 address, u32 value) {
    switch (address) {
        case IPU_CMD:
            KORIM_IPU_TRACE("Ipu write32: IPU_CMD=0x%08X\n", value);
            ipuCmdWrite(value);
            return;
        case IPU_CTRL:
            KORIM_IPU_TRACE("Ipu write32: IPU_CTRL=0x%08X\n", value);
            ipuRegs.intraDcPrecision = (value >> ipuCtrlIdpShift) & ipuCtrlIdpMask;
            ipuRegs.alternateScan = (value & ipuCtrlAs) ? 1 : 0;
            ipuRegs.intraVlcFormat = (value & ipuCtrlIvf) ? 1 : 0;
            ipuRegs.quantiserScaleType = (value & ipuCtrlQst) ? 1 : 0;
            ipuRegs.mpeg1 = (value & ipuCtrlMp1) ? 1 : 0;
            ipuRegs.pictureCodingType = (value >> ipuCtrlPctShift) & ipuCtrlPctMask;
            if (value & ipuCtrlReset) ipuReset();
            return;
        default:
            KORIM_IPU_TRACE("Ipu write32: Unknown=%x\n", address);
            return;
    }
}

void ipuWrite64(u32 address, u64 value) {
    if (address == IPU_CMD) {
        KORIM_IPU_TRACE("Ipu write64: IPU_CMD=0x%08X\n", static_cast<u32>(value));
        ipuCmdWrite(static_cast<u32>(value));
        return;
    }
    KORIM_IPU_TRACE("Ipu write64: Unknown=%x\n", address);
}

// ---------------------------------------------------------------------------
// Lifecycle

void ipuInit() {
    ipuIdctInit();
    ipuConvertInit();
    std::memset(ipuBuffers.mb8, 0, sizeof ipuBuffers.mb8);
    std::memset(ipuBuffers.mb16, 0, sizeof ipuBuffers.mb16);
}

void ipuReset() {
    ipuInFifo.clear();
    ipuout_fifo.clear();
    ipuCodedBlockPattern = 0;
    ipuRegs.busy = 0;
    ipuRegs.errorDetected = 0;
    ipuRegs.startCodeDetected = 0;
    ipuRegs.inCountCopy = 0;
    ipuRegs.outCountCopy = 0;
    ipuRegs.cmdData = 0;
    ipuRegs.cmdBusy = 0;
    ipuRegs.bitPointer = 0;
    ipuRegs.bpInCountCopy = 0;
    ipuRegs.quadwordCount = 0;
    ipuRegs.top = 0;
    ipuRegs.topBusy = 0;
    // A later command must not resume a dead command's output.
    clearOutputProgress();
}

bool ipuRegisterBlockSound(const ipuRegisterBlock& r) {
    const auto flag = [](u32 value) { return value <= 1; };
    return flag(r.cmdBusy) && flag(r.topBusy) && flag(r.busy) && flag(r.errorDetected) &&
           flag(r.startCodeDetected) && flag(r.alternateScan) && flag(r.intraVlcFormat) &&
           flag(r.quantiserScaleType) && flag(r.mpeg1) && r.intraDcPrecision <= ipuCtrlIdpMask &&
           r.pictureCodingType <= ipuCtrlPctMask && r.inCountCopy <= fifoQuadwords &&
           r.outCountCopy <= fifoQuadwords && r.bpInCountCopy <= fifoQuadwords && r.cbpCopy <= ipuCtrlCbpMask &&
           r.bitPointer >= bitPointerMin && r.bitPointer <= bitPointerMax && r.quadwordCount <= 2;
}
