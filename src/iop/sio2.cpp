/*
 * Passes the guest's command bytes through the SIO one at a time and keeps the replies in
 * sio2State until the guest fetches them. A CTRL write without the start bit empties the reply and
 * goes back to param word 0. The param words must be in place before the bytes, which come through
 * sio2_fifoIn, directly or from DMA 11. The exchange happens as the bytes arrive; a CTRL write
 * with the start bit only raises the interrupt and rewinds the reply for sio2ReadDataOut or DMA
 * 12.
 */
#include "iop/sio2.h"

#include <cstring>

#include "iop/iop.h"
#include "iop/iop_dma.h"
#include "iop/iop_hw.h"
#include "iop/sio.h"
#include "platform/i18n.h"
#include "services/log.h"
#include "services/savestate.h"

Sio2State sio2State;

namespace {

using ulong = unsigned long;

constexpr u32 dmaTraceBit = 24, padTraceBit = 25;
#define SIO2_DMA_TRACE(...) KORIM_TRACE(dmaTraceBit, 'I', 5, __VA_ARGS__)
#define SIO2_PAD_TRACE(...) KORIM_TRACE(padTraceBit, 'I', 7, __VA_ARGS__)

constexpr int channelIn = 11, channelOut = 12;

// The receive codes a card command leaves for Recv3.
bool isRecv3Code(u32 value) { return value == 0x8C || value == 0x8B || value == 0x83; }

void traceCommandTable() {
    if (!(varLog & (1u << padTraceBit))) return;
    for (u32 word : sio2State.send1) SIO2_PAD_TRACE("0x%08X ", word);
    SIO2_PAD_TRACE("\n");
    for (u32 word : sio2State.send2) SIO2_PAD_TRACE("0x%08X ", word);
    SIO2_PAD_TRACE("\n");
    for (u32 i = 0; i < 8; ++i) SIO2_PAD_TRACE("0x%08X ", sio2State.param[i]);
    SIO2_PAD_TRACE("\n");
    for (u32 i = 8; i < sio2ParamCount; ++i) SIO2_PAD_TRACE("0x%08X ", sio2State.param[i]);
    SIO2_PAD_TRACE("\n");
}

// The next reply byte, or 0 once the reply is used up.
u8 nextReplyByte(bool& overrun) {
    // The position stops at replyLength, so further reads keep giving 0. The flag is raised here
    // but not cleared: a caller starts it at false and can report once after a whole run of bytes.
    if (sio2State.replyPosition < sio2State.replyLength) return sio2State.reply[sio2State.replyPosition++];
    overrun = true;
    return 0;
}

}  // namespace

// The index range is the hardware page's: callers pass 0-15 and 0-3; anything
// else reads 0 and writes nothing rather than reaching past the arrays.
u32 sio2GetParam(int index) { return index >= 0 && index < int(sio2ParamCount) ? sio2State.param[index] : 0; }
void sio2SetParam(int index, u32 value) {
    if (index < 0 || index >= int(sio2ParamCount)) return;
    sio2State.param[index] = value;
    // Word 15 ends the table, so the trace waits for it and prints the words together; a fill that
    // stops earlier prints nothing.
    if (index == int(sio2ParamCount) - 1) traceCommandTable();
}
u32 sio2GetSend1(int index) { return index >= 0 && index < int(sio2SendCount) ? sio2State.send1[index] : 0; }
void sio2SetSend1(int index, u32 value) {
    if (index >= 0 && index < int(sio2SendCount)) sio2State.send1[index] = value;
}
u32 sio2GetSend2(int index) { return index >= 0 && index < int(sio2SendCount) ? sio2State.send2[index] : 0; }
void sio2SetSend2(int index, u32 value) {
    if (index >= 0 && index < int(sio2SendCount)) sio2State.send2[index] = value;
}

void sio2_fifoIn(u8 value) {
    // Only the 16 param words describe commands: past them nothing new starts.
    if (sio2State.cmdlength == 0 && sio2State.cmdport < sio2ParamCount) {
        // A new command starts only when the last one has used up its length. For example, param
        // 0x501 gives length 5 and port 2: control 0x2002 goes to the SIO, this byte leaves
        // cmdlength at 4, and the sixth byte starts the next word.
        const u32 param = sio2State.param[sio2State.cmdport];
        if (param != 0) {
            sio2State.cmdlength = sio2ParamLength(param);
            const u16 ctrl = (param & sio2ParamPort2) ? sio2SioPort2 : sio2SioPort1;
            // The port has to be selected before the command's first byte is written below, or
            // that byte would go to the port chosen earlier.
            sioWriteControl(ctrl);
            SIO2_DMA_TRACE("sio2_fifoIn: ctrl = %x, cmdlength = %x, cmdport = %d (%x)\n", ctrl, sio2State.cmdlength,
                           static_cast<int>(sio2State.cmdport), param);
            sio2State.cmdport++;
        }
    }
    // With a zero param word, or all 16 used, cmdlength is still 0 here, and the test keeps the
    // unsigned count from wrapping. The byte goes out all the same, without a new port selection.
    if (sio2State.cmdlength != 0) sio2State.cmdlength--;
    sioWrite8(value);
    // Reply byte n answers command byte n since the last emptying. Once 1024 are held, bytes still
    // reach the SIO but their replies are not kept.
    if (sio2State.replyLength < sio2ReplySize)
        sio2State.reply[sio2State.replyLength++] = sioRead8();
    else
        consolePrintf("*KORIM*: sendSize >= %d\n", static_cast<int>(sio2ReplySize));
}

u8 sio2ReadDataOut() {
    bool overrun = false;
    const u8 value = nextReplyByte(overrun);
    if (overrun) consolePrintf("*KORIM*: buffer overrun\n");
    return value;
}

u32 sio2GetCtrl() { return sio2State.ctrl; }

void sio2SetCtrl(u32 value) {
    sio2State.ctrl = value;
    if (value & sio2CtrlStart) {
        iopHwRaiseIrq(iopIntSio2);
        // The start bit is dropped at once, so a guest reading CTRL back finds the transfer
        // finished.
        sio2State.ctrl &= ~sio2CtrlStart;
        sio2State.replyPosition = 0;
    } else {
        // cmdlength must go to 0 together with cmdport: a count left from a broken-off command
        // would swallow the first bytes of the next one before param word 0 is looked at.
        sio2State.replyLength = 0;
        sio2State.cmdport = 0;
        sio2State.cmdlength = 0;
        sioWriteControl(sio2SioReset);
    }
}

u32 sio2GetRecv1() {
    SIO2_PAD_TRACE("Reading Recv1 = %x\n", sio2State.recv1);
    return sio2State.recv1;
}

u32 sio2GetRecv2() {
    SIO2_PAD_TRACE("Reading Recv2 = %x\n", sio2Recv2Value);
    return sio2Recv2Value;
}

u32 sio2GetRecv3() {
    u32 value;
    // Reading has a side effect: a code is handed out once. With recv3 at 0x8C the first read
    // gives 0x8C and copies it to packetSize; the next, if nothing changed in between, gives
    // 0x8C0000. Any other recv3 value is ignored and left in place.
    if (isRecv3Code(sio2State.recv3)) {
        sioState.packetSize = sio2State.recv3;
        value = sio2State.recv3;
        sio2State.recv3 = 0;
    } else {
        value = sioState.packetSize << 16;
    }
    SIO2_PAD_TRACE("Reading Recv3 = %x\n", value);
    return value;
}

void sio2SetRecv1(u32 value) { sio2State.recv1 = value; }
void sio2SetRecv3(u32 value) { sio2State.recv3 = value; }

u32 sio2Get8278() { return sio2State.word8278; }
void sio2Set8278(u32 value) { sio2State.word8278 = value; }
u32 sio2Get827C() { return sio2State.word827C; }
void sio2Set827C(u32 value) { sio2State.word827C = value; }
u32 sio2GetIntr() { return sio2State.intr; }
void sio2SetIntr(u32 value) { sio2State.intr = value; }

void sio2Dma11(u32 madr, u32 bcr, u32 chcr) {
    SIO2_DMA_TRACE("*** DMA 11 - SIO2 in *** %lx addr = %lx size = %lx\n", static_cast<ulong>(chcr),
                   static_cast<ulong>(madr), static_cast<ulong>(bcr));
    // Any other CHCR value leaves the channel as it is: no bytes move, and neither the end of the
    // channel nor its interrupt is signalled.
    if (chcr != sio2Dma11Chcr) return;
    const u64 bytes = 4 * iopDmaWords(bcr);
    if (const u8* p = iopDmaPointer(madr, bytes)) {
        for (u64 i = 0; i < bytes; ++i) sio2_fifoIn(p[i]);
    } else {
        iopDmaReportOutside(channelIn, madr, bytes);
    }
    // The channel ends and interrupts even when the address range was refused, so a guest waiting
    // for completion is not left hanging.
    iopDmaEndChannel(channelIn);
    iopDmaIrq2(channelIn - iopDmaGroupSize);
}

void sio2Dma12(u32 madr, u32 bcr, u32 chcr) {
    SIO2_DMA_TRACE("*** DMA 12 - SIO2 out *** %lx addr = %lx size = %lx\n", static_cast<ulong>(chcr),
                   static_cast<ulong>(madr), static_cast<ulong>(bcr));
    if (chcr != sio2Dma12Chcr) return;
    // The transfer starts at the first reply byte, whatever sio2ReadDataOut has already taken.
    sio2State.replyPosition = 0;
    const u64 bytes = 4 * iopDmaWords(bcr);
    // The reply lands in RAM only: a ROM page's host copy must never change.
    if (u8* p = iopDmaRamPointer(madr, bytes)) {
        bool overrun = false;
        // A transfer longer than the reply is filled up with zeros: 64 bytes asked with 10 held
        // give 10 reply bytes, 54 zeros and a single message.
        for (u64 i = 0; i < bytes; ++i) p[i] = nextReplyByte(overrun);
        if (overrun) consolePrintf("*KORIM*: buffer overrun\n");
    } else {
        iopDmaReportOutside(channelOut, madr, bytes);
    }
    iopDmaEndChannel(channelOut);
    iopDmaIrq2(channelOut - iopDmaGroupSize);
}

const char* sio2StateCheck(const u8* record) {
    Sio2State s;
    std::memcpy(&s, record, sizeof s);
    // The limits are inclusive because each is a normal end state: a full reply, or all 16 param
    // words used. cmdlength may reach 511, the most its 9 bits hold. A replyPosition beyond
    // replyLength is accepted, since nextReplyByte then just returns 0.
    const bool sound = s.replyLength <= sio2ReplySize && s.replyPosition <= sio2ReplySize &&
                       s.cmdport <= sio2ParamCount && s.cmdlength <= sio2ParamLength(~0u);
    return sound ? nullptr : _("its SIO2 record is damaged");
}

// The reply positions index the reply: a record that does not hold together
// is refused whole.
int sio2StateFreeze(gzFile stream, int mode) {
    return freezeCheckedRecord(stream, mode, &sio2State, sizeof sio2State, sio2StateCheck);
}
