// The VIF command interpreter: the word loop, the VIFcodes' immediate parts,
// their data phases, the EE's register writes, reset and save-state records.
// Both VIFs share one implementation on their own state, registers and unit.
#include "vector/vif.h"

#include <algorithm>
#include <cstring>

#include "ee/backend.h"
#include "ee/hw.h"
#include "services/log.h"
#include "services/plugins.h"
#include "services/savestate.h"
#include "vector/dma_channels.h"
#include "vector/vu.h"

// Interprets the VIF word streams: vifTransfer takes each word either as a VIFcode, handled by
// vifCommand or vifUnpackSetup, or as data for vifTransferData, and st.cmd alone decides which. A
// command with a data phase leaves st.cmd set and its remaining word count in st.tag.size, so a
// phase may span several transfer calls. The EE side reaches the same state through the register
// writes, where a reset drops an open phase. The register pointers start null and must be set
// before any transfer or register write.
vifState vif0;
vifState vif1;
vifRegisterBlock* vif0Registers = nullptr;
vifRegisterBlock* vif1Registers = nullptr;

namespace {

constexpr u32 microInstructionBytes = 8;
constexpr u32 wordBytes = 4;
constexpr u32 quadwordWords = 4;
constexpr u32 mpgMaxInstructions = 256;    // num 0
constexpr u32 directMaxQuadwords = 0x10000;  // imm 0

// What differs between the two VIFs.
struct vifUnit {
    int index;
    vifState& state;
    // A reference to the pointer variable itself, so the table in vifUnitOf stays right when the
    // pointer is assigned after the table was built.
    vifRegisterBlock*& regs;
    VectorUnitState& vu;
    // In bytes; must be a power of two, because vifMpg uses microSize - 1 as its wrap mask.
    u32 microSize;
};

vifUnit& vifUnitOf(int unit) {
    static vifUnit units[2] = {{0, vif0, vif0Registers, VU0, vu0MicroSize},
                               {1, vif1, vif1Registers, VU1, vu1MicroSize}};
    return units[unit];
}

// VU0's register carries the running bits of both units, so the VU1 wait reads it too.
u32 vpuStat() { return VU0.VI[vpuStatRegister]; }

// Callers here ignore the result: vif1WaitVU has already added the cycles to vifDmaCycles, and
// VIF0 counts none.
u32 vifWait(const vifUnit& u) {
    if (u.index == 0) {
        vif0WaitVU();
        return 0;
    }
    return vif1WaitVU();
}

// Which commands each VIF knows (the command byte without its interrupt bit).
bool vifKnows(int unit, u32 cmd) {
    // UNPACK is absent on purpose: vifTransfer sends it to vifUnpackSetup before this check. A new
    // command must be listed here as well as in vifCommand, or it is reported as unknown.
    switch (cmd) {
        case vifNOP: case vifSTCYCL: case vifITOP: case vifSTMOD: case vifMARK:
        case vifFLUSHE: case vifMSCAL: case vifMSCALF: case vifMSCNT:
        case vifSTMASK: case vifSTROW: case vifSTCOL: case vifMPG:
            return true;
        case vifOFFSET: case vifBASE: case vifMSKPATH3: case vifFLUSH: case vifFLUSHA:
        case vifDIRECT: case vifDIRECTHL:
            return unit == 1;
        default:
            return false;
    }
}

// A micro-program start: ITOP (and on VIF1 TOP and the double buffer) are
// latched before the unit is marked running.
void vifStartMicro(const vifUnit& u, u32 address) {
    // The previous program has to end before ITOP, TOP and TOPS change.
    vifWait(u);
    vifRegisterBlock* regs = u.regs;
    regs->itop.value = regs->itops.value;
    if (u.index == 0) {
        vu0ExecMicro(address);
        return;
    }
    // TOP takes the buffer just filled and TOPS flips to the other one. With BASE 0x10, OFST
    // 0x100, TOPS 0x10 and the flag clear, the first start gives TOP 0x10 and TOPS 0x110, the
    // second TOP 0x110 and TOPS 0x10 again.
    regs->top.value = regs->tops.value;
    if (regs->stat.value & vifStatDoubleBuffer) {
        regs->tops.value = regs->base.value;
        regs->stat.value &= ~vifStatDoubleBuffer;
    } else {
        regs->tops.value = regs->base.value + regs->ofst.value;
        regs->stat.value |= vifStatDoubleBuffer;
    }
    vu1ExecMicro(address);
}

// Commands complete in one word break out of the switch and clear st.cmd at the end; those that
// expect data return early with st.cmd still set, which makes vifTransfer treat the next words as
// data.
void vifCommand(vifUnit& u, u32 code) {
    vifState& st = u.state;
    vifRegisterBlock* regs = u.regs;
    const u32 imm = vifCodeImm(code);
    const u32 num = vifCodeNum(code);
    const u32 cmd = st.cmd & ~vifCmdInterrupt;
    if (!vifKnows(u.index, cmd)) {
        consolePrintf("UNKNOWN VifCmd: %x\n", st.cmd);
        // Without this the next word would be taken as data of a command that has no data phase.
        st.cmd = 0;
        if (!(regs->err.value & vifErrMaskUnknownCode)) regs->stat.value |= vifStatUnknownCode;
        return;
    }
    switch (cmd) {
        case vifNOP: break;
        case vifSTCYCL: regs->cycle.value = imm; break;
        case vifOFFSET:
            // Restarts double buffering at the BASE buffer. BASE itself leaves TOPS alone, so a
            // new BASE shows there only after the next OFFSET or micro-program start.
            regs->ofst.value = imm & vifAddressMask;
            regs->stat.value &= ~vifStatDoubleBuffer;
            regs->tops.value = regs->base.value;
            break;
        case vifBASE: regs->base.value = imm & vifAddressMask; break;
        case vifITOP: regs->itops.value = imm & vifAddressMask; break;
        case vifSTMOD: regs->mode.value = imm & 3; break;
        case vifMSKPATH3: {
            // Bit 15 of the immediate masks: 0x8000 sets the mask, 0 lifts it. The state is
            // mirrored into GIF_STAT without touching its other bits.
            const u32 masked = (imm >> 15) & 1;
            regs->path3Mask.value = masked;
            const u32 gifStat = eeHwReg32(GIF_STAT);
            eeHwSetReg32(GIF_STAT, masked ? gifStat | gifStatPath3MaskedByVif
                                          : gifStat & ~gifStatPath3MaskedByVif);
            break;
        }
        case vifMARK: regs->mark.value = imm; break;
        case vifFLUSHE: case vifFLUSH: case vifFLUSHA: vifWait(u); break;
        case vifMSCAL: case vifMSCALF: vifStartMicro(u, imm * microInstructionBytes); break;
        // No MSCAL can produce this value, as its largest byte address is 0xFFFF * 8 = 0x7FFF8.
        case vifMSCNT: vifStartMicro(u, 0xFFFFFFFFu); break;
        case vifSTMASK: return;  // one data word
        case vifSTROW: case vifSTCOL:
            st.tag.addr = 0;
            st.tag.size = 4;
            return;
        case vifMPG:
            // A running program must not have its micro memory replaced under it.
            vifWait(u);
            st.tag.addr = imm * microInstructionBytes;
            // NUM counts instructions of two words each: 3 gives 6 words, 0 gives 512.
            st.tag.size = static_cast<s32>((num ? num : mpgMaxInstructions) * 2);
            return;
        case vifDIRECT: case vifDIRECTHL:
            // IMM counts quadwords: 2 gives 8 words, 0 gives 0x40000.
            st.tag.size = static_cast<s32>((imm ? imm : directMaxQuadwords) * quadwordWords);
            return;
    }
    st.cmd = 0;
}

// Prepares the tag only; the data words that follow are expanded by vifUnpack, possibly over
// several calls.
void vifUnpackSetup(vifUnit& u, u32 code) {
    vifState& st = u.state;
    vifRegisterBlock* regs = u.regs;
    vifWait(u);
    const u32 cmd = vifCodeCmd(code);
    const u32 imm = vifCodeImm(code);
    st.usn = (imm >> 14) & 1;
    const u32 num = vifCodeNum(code) ? vifCodeNum(code) : vifUnpackMaxVectors;
    // The stream holds input vectors, which are fewer than NUM in a filling write. With CL 2, WL 4
    // and NUM 6 it is (6 / 4) * 2 + 2 = 4 vectors, or 16 words for four 32-bit elements. WL 0
    // never reaches the division, since it is not above CL.
    const u32 n = vifUnpackInputVectors(num, vifCycleCl(regs), vifCycleWl(regs));
    st.tag.size = static_cast<s32>(vifUnpackDataWords(cmd, n));
    u32 address = imm & vifAddressMask;
    // Bit 15 makes the address relative to TOPS. IMM 0x8010 with TOPS 0x100 gives quadword 0x110,
    // byte address 0x1100; a sum beyond the data memory is wrapped later by vifUnpack.
    if (u.index == 1 && (imm & 0x8000)) address += regs->tops.value;
    st.tag.addr = address * 16;
    st.tag.cmd = cmd;
    // A new UNPACK starts its write cycle afresh; pieces of one UNPACK carry it on.
    st.cl = 0;
    st.wl = 0;
    regs->offset.value = 0;
}

// Uploads count words of micro code at byte address (wrapping inside the
// micro memory); only a real change is copied and drops translations.
void vifMpg(vifUnit& u, u32 address, const u32* words, u32 count) {
    const u32 mask = u.microSize - 1;
    address &= mask & ~(wordBytes - 1);
    while (count > 0) {
        // A piece ends at the end of micro memory at the latest. With 0x1000 bytes, address 0xFF8
        // and 6 words, 2 words go to the end and the other 4 to address 0.
        const u32 piece = std::min(count, (u.microSize - address) / wordBytes);
        u8* dest = u.vu.Micro + address;
        if (std::memcmp(dest, words, piece * wordBytes) != 0) {
            std::memcpy(dest, words, piece * wordBytes);
            if (u.index == 0)
                cpuBackendActive->clearVU0(address, piece);
            else
                cpuBackendActive->clearVU1(address, piece);
        }
        words += piece;
        count -= piece;
        address = (address + piece * wordBytes) & mask;
    }
}

// Returns the words consumed. Each call either consumes at least one word or clears st.cmd, which
// keeps the loop in vifTransfer from spinning.
int vifTransferData(vifUnit& u, const u32* words, int available) {
    vifState& st = u.state;
    vifRegisterBlock* regs = u.regs;
    const char* name = u.index == 0 ? "vif0" : "vif1";
    KORIM_VIF_TRACE("VIFtransferData: cmd %x, size %x, %s.tag.size %x\n", st.cmd, available, name,
                    st.tag.size);
    if (st.tag.size < 0) st.tag.size = 0;  // a damaged record must not run the loop backwards
    if (vifCmdIsUnpack(st.cmd)) {
        KORIM_VIF_TRACE("UNPACKData: cmd %x, size %x, %s.tag.size %x\n", st.cmd, available, name,
                        st.tag.size);
        // A size of 0, as CL 0 with a larger WL gives, also lands here: nothing is consumed and
        // the phase ends.
        if (available >= st.tag.size) {
            const int size = st.tag.size;
            vifUnpack(st.tag, words, size, u.index);
            vifDmaCycles += size / 4;
            st.tag.size = 0;
            st.cmd = 0;
            return size;
        }
        // tag.size must still include these words during the call, because the filling write
        // derives its position in the input from it. Subtract only afterwards.
        vifUnpack(st.tag, words, available, u.index);
        vifDmaCycles += available / 4;
        st.tag.size -= available;
        if (st.tag.size <= 0) st.cmd = 0;
        return available;
    }
    switch (st.cmd & ~vifCmdInterrupt) {
        case vifSTMASK:
            // Reading one word needs no check, as vifTransfer calls only while words remain.
            regs->mask.value = words[0];
            KORIM_VIF_TRACE("STMASK == %x\n", words[0]);
            st.tag.size = 0;
            st.cmd = 0;
            return 1;
        case vifSTROW:
        case vifSTCOL: {
            vifReg* target = (st.cmd & ~vifCmdInterrupt) == vifSTROW ? regs->row : regs->col;
            // One register per call; the caller's loop comes back for the rest. The mask keeps the
            // index in range even with a damaged record.
            target[st.tag.addr & 3].value = words[0];
            st.tag.addr += 1;
            st.tag.size -= 1;
            if (st.tag.size <= 0) st.cmd = 0;
            return 1;
        }
        case vifMPG:
            if (available < st.tag.size) {
                vifMpg(u, st.tag.addr, words, static_cast<u32>(available));
                // The address may run past the micro memory here, as vifMpg wraps it on the next
                // call.
                st.tag.addr += wordBytes * static_cast<u32>(available);
                st.tag.size -= available;
                return available;
            } else {
                const int size = st.tag.size;
                vifMpg(u, st.tag.addr, words, static_cast<u32>(size));
                st.tag.size = 0;
                st.cmd = 0;
                return size;
            }
        case vifDIRECT:
        case vifDIRECTHL: {
            const int m = std::min(available, st.tag.size);
            // With no transfer function set the words are still counted off below, so the stream
            // stays in step with the following VIFcodes.
            if (GSgifTransfer2 && m >= static_cast<int>(quadwordWords))
                GSgifTransfer2(const_cast<u32*>(words), static_cast<u32>(m) / quadwordWords);
            st.tag.size -= m;
            if (st.tag.size <= 0) st.cmd = 0;
            return m;
        }
    }
    // Only the commands above leave cmd set; anything else (a damaged record)
    // ends the data phase.
    st.cmd = 0;
    // Nothing was consumed, so the caller decodes the same word again, this time as a VIFcode.
    return 0;
}

int vifTransfer(vifUnit& u, const u32* words, int count) {
    vifState& st = u.state;
    KORIM_VIF_TRACE("VIF%dtransfer: size %x (vif%d.cmd %x)\n", u.index, count, u.index, st.cmd);
    // Cleared before the empty check, so a call without words also forgets earlier interrupts.
    st.irq = 0;
    if (count <= 0) return 0;
    while (count > 0) {
        if (st.cmd) {
            const int used = std::min(vifTransferData(u, words, count), count);
            words += used;
            count -= used;
            continue;
        }
        const u32 code = *words;
        st.cmd = vifCodeCmd(code);
        // Must be stored before the command is handled: vifUnpack reads NUM and the mask bit from
        // this register, also for pieces that arrive in later calls.
        u.regs->code.value = code;
        KORIM_VIF_TRACE("VIFtransfer: cmd %x, num %x, imm %x, size %x\n", st.cmd, vifCodeNum(code),
                        vifCodeImm(code), count);
        if (st.cmd & vifCmdInterrupt) {
            KORIM_VIF_TRACE("Interrupt on VIFcmd: %x (INTC_MASK = %x)\n", st.cmd, eeHwReg32(INTC_MASK));
            // The interrupt does not stop the loop. The command and all remaining words are still
            // processed, and only the return value reports it.
            u.regs->stat.value |= vifStatCodeInterrupt;
            st.irq += 1;
        }
        if (vifCmdIsUnpack(st.cmd))
            vifUnpackSetup(u, code);
        else
            vifCommand(u, code);
        ++words;
        --count;
    }
    return st.irq > 0 ? -2 : 0;
}

// FBRST bit 3 restarts a channel that an interrupt stopped.
bool vifStallCancel(vifRegisterBlock* regs) {
    // Sampled before the bits are cleared below. An unknown-code stall is cleared as well but does
    // not count as a stopped channel.
    const bool stalled = regs->stat.value & (vifStatTagInterrupt | vifStatCodeInterrupt);
    regs->stat.value &= ~vifStatStallBits;
    return stalled;
}

}  // namespace

void vif0WaitVU() {
    // The starting cycle lets vu0StopRunaway end the wait for a program that does not stop by
    // itself.
    const u32 start = VU0.cycle;
    while ((vpuStat() & vpuStatVu0Running) && !vu0StopRunaway(start)) cpuBackendActive->executeVU0Block();
}

u32 vif1WaitVU() {
    const u32 start = VU1.cycle;
    while ((vpuStat() & vpuStatVu1Running) && !vu1StopRunaway(start)) cpuBackendActive->executeVU1Block();
    // Unsigned subtraction gives the right difference even if the cycle count wrapped during the
    // wait.
    const u32 waited = VU1.cycle - start;
    vifDmaCycles += static_cast<s32>(waited);
    return waited;
}

int VIF0transfer(const u32* words, int count) { return vifTransfer(vifUnitOf(0), words, count); }
int VIF1transfer(const u32* words, int count) { return vifTransfer(vifUnitOf(1), words, count); }

void vif0RegWrite32(u32 address, u32 value) {
    vifRegisterBlock* regs = vif0Registers;
    switch (address - VIF0_REGS_FIRST) {
        case offsetof(vifRegisterBlock, fbrst):
            KORIM_VIF_TRACE("VIF0_FBRST write32 0x%8.8x\n", value);
            // Handled before stall cancel: when both bits are written, STAT is already 0,
            // vifStallCancel finds no interrupt and the channel is not restarted by it. Registers
            // other than STAT keep their values.
            if (value & vifFbrstReset) {
                vif0 = {};
                regs->stat.value = 0;
            }
            if (value & vifFbrstForceBreak) consolePrintf("*KORIM*: fixme VIF0 ForceBreak\n");
            if (value & vifFbrstStop) dmaVIF0();
            if ((value & vifFbrstStallCancel) && vifStallCancel(regs)) dmaVIF0();
            break;
        case offsetof(vifRegisterBlock, err): regs->err.value = value; break;
        case offsetof(vifRegisterBlock, mark):
            regs->stat.value &= ~vifStatMarkSeen;
            regs->mark.value = value;
            break;
        default: break;
    }
}

void vif1RegWrite32(u32 address, u32 value) {
    vifRegisterBlock* regs = vif1Registers;
    switch (address - VIF1_REGS_FIRST) {
        case offsetof(vifRegisterBlock, stat): {
            KORIM_VIF_TRACE("VIF1_STAT write32 0x%8.8x\n", value);
            // Only the direction bit is taken from the EE. Setting it also raises the low FIFO
            // count bit, so STAT 0 becomes 0x01800000; clearing it empties the whole count field.
            u32 stat = (regs->stat.value & ~vifStatDirection) | (value & vifStatDirection);
            stat = (stat & vifStatDirection) ? stat | vifStatFifoCountLow : stat & ~vifStatFifoCount;
            regs->stat.value = stat;
            break;
        }
        case offsetof(vifRegisterBlock, fbrst):
            KORIM_VIF_TRACE("VIF1_FBRST write32 0x%8.8x\n", value);
            if (value & vifFbrstReset) {
                vif1 = {};
                regs->stat.value = 0;
            }
            if (value & vifFbrstForceBreak) consolePrintf("*KORIM*: fixme VIF1 ForceBreak\n");
            if ((value & vifFbrstStallCancel) && vifStallCancel(regs)) dmaVIF1Timed();
            break;
        case offsetof(vifRegisterBlock, err):
            KORIM_VIF_TRACE("VIF1_ERR write32 0x%8.8x\n", value);
            regs->err.value = value;
            break;
        case offsetof(vifRegisterBlock, mark):
            KORIM_VIF_TRACE("VIF1_MARK write32 0x%8.8x\n", value);
            regs->stat.value &= ~vifStatMarkSeen;
            regs->mark.value = value;
            break;
        default:
            KORIM_VIF_TRACE("Unknown VIF1 0x%8.8x write32 0x%8.8x\n", address, value);
            break;
    }
}

void vif0ResetUnit() {
    vif0 = {};
    // Unlike the register writes, a unit reset may come before the register pointer is set.
    if (vif0Registers) vif0Registers->stat.value = 0;
}

void vif1ResetUnit() {
    vif1 = {};
    if (vif1Registers) vif1Registers->stat.value = 0;
}

int vif0StateFreeze(gzFile stream, int mode) {
    // One call serves both directions by mode. The raw struct is the record, so reordering or
    // resizing its fields breaks existing save states; the registers are not part of it.
    freezeRecord(stream, mode, &vif0, sizeof vif0);
    return 0;
}

int vif1StateFreeze(gzFile stream, int mode) {
    freezeRecord(stream, mode, &vif1, sizeof vif1);
    return 0;
}
