// The IOP core: start-up and reset of the register file and back ends, the
// exception entry, the timed events and the branch test every taken IOP
// branch ends with.
#include "iop/iop.h"

#include <cstdlib>
#include <cstring>

#include "ee/dmac.h"
#include "ee/interpreter.h"
#include "services/config.h"
#include "services/frontend_hooks.h"
#include "iop/cdrom.h"
#include "iop/cdvd.h"
#include "iop/iop_bios.h"
#include "iop/iop_dma.h"
#include "iop/sio.h"
#include "services/log.h"

namespace {

constexpr int iopCpuLogBit = 20;
constexpr int iopBiosLogBit = 23;
constexpr u16 iopCpuLogChannel = 1;
constexpr u16 iopBiosLogChannel = 0;


// A COP2 word with bit 25 set (a GTE command): bits 25-31 are 0100101.
constexpr u32 gteCommandTopMask = 0xFE000000;
constexpr u32 gteCommandTop = 0x4A000000;

// The earlier console's BIOS call vectors, by the low 21 bits of pc.
constexpr u32 biosVectorMask = 0x1FFFFF;
constexpr u32 biosVectorA0 = 0xA0;
constexpr u32 biosVectorB0 = 0xB0;
constexpr u32 biosVectorC0 = 0xC0;

struct IopEvent {
    int n;
    s32 (*handler)();
};

// Served in exactly this order; no other bit is ever served.
constexpr IopEvent iopEvents[] = {
    {iopEventSpu2Dma4, iopDma4Interrupt},  {iopEventSpu2Dma7, iopDma7Interrupt},
    {iopEventSio, sioInterrupt},           {iopEventCdrom, cdrInterrupt},
    {iopEventCdromSector, cdrSectorInterrupt}, {iopEventCdvdSector, cdvdSectorInterrupt},
    {iopEventDev9, dev9IrqEvent},          {iopEventUsb, usbIrqEvent},
};

iopCpuOps* chooseBackend() { return Config.Cpu != 0 ? &iopIntOps : &iopRecOps; }

// The chosen back end, or the interpreter when the recompiler cannot start:
// its init result.
int startBackend() {
    iopCpuOpsActive = chooseBackend();
    int result = iopCpuOpsActive->init();
    if (result == -1 && iopCpuOpsActive != &iopIntOps) {
        configRecompilerFailed();
        iopCpuOpsActive = &iopIntOps;
        result = iopCpuOpsActive->init();
    }
    return result;
}

struct BiosVector {
    char letter;  // 'a', 'b' or 'c' as the trace prints it
    const char* const* names;
    IopBiosHandler* handlers;
};

// Serves a call into the earlier console's BIOS at pc, when pc is a vector.
// Kept out of line: the branch test's common path stays a few compares.
[[gnu::noinline]] void serveBiosCall() {
    BiosVector vector;
    switch (iopRegs.pc & biosVectorMask) {
        case biosVectorA0: vector = {'a', biosA0Names, biosA0Handlers}; break;
        case biosVectorB0: vector = {'b', biosB0Names, biosB0Handlers}; break;
        case biosVectorC0: vector = {'c', biosC0Names, biosC0Handlers}; break;
        default: return;
    }
    const u32 n = iopRegs.GPR[9] & 0xFF;
    // The calls guests make all the time would drown the trace.
    const bool quiet = (vector.letter == 'a' && (n == 0x28 || n == 0x0E)) ||
                       (vector.letter == 'b' && (n == 0x17 || n == 0x0B));
    if (!quiet && (varLog & (1u << iopBiosLogBit))) {
        logChannel = iopBiosLogChannel;
        logCpu = 'I';
        logPrintf("%8.8lx %8.8lx: ", static_cast<unsigned long>(iopRegs.pc),
                  static_cast<unsigned long>(iopRegs.cycle));
        const char* name = vector.names[n] ? vector.names[n] : "";
        logPrintf("Bios call %c0: %s (%x) %x,%x,%x,%x\n", vector.letter, name, n, iopRegs.GPR[4],
                  iopRegs.GPR[5], iopRegs.GPR[6], iopRegs.GPR[7]);
    }
    if (vector.handlers[n]) vector.handlers[n]();
}

}  // namespace

IopRegisterFile iopRegs;
iopCpuOps* iopCpuOpsActive = &iopIntOps;
u32 iopExceptionEntered = 0;

int iopCpuInit() {
    if (Config.PsxClk == 0) Config.PsxClk = configDefaultPsxClk;
    iopCpuOpsActive = chooseBackend();
    Log = 0;
    if (iopMemInit() == -1) return -1;
    return startBackend();
}

void iopCpuReset() {
    iopCpuOpsActive->reset();
    iopMemReset();
    std::memset(&iopRegs, 0, sizeof iopRegs);
    iopRegs.pc = iopResetPc;
    iopRegs.CP0[iopCp0Status] = iopResetStatus;
    iopRegs.CP0[iopCp0PRId] = iopResetPRId;
    iopHwReset();
    iopBiosInit();
}

void iopCpuShutdown() {
    iopMemShutdown();
    iopCpuOpsActive->shutdown();
}

void iopCpuRestart() {
    iopCpuOpsActive->shutdown();
    if (startBackend() == -1) {
        shutdownEmulator();
        std::exit(1);
    }
    iopCpuOpsActive->reset();
}

void iopException(u32 code, u32 inDelaySlot) {
    u32* cp0 = iopRegs.CP0;
    cp0[iopCp0Cause] = code;
    if (inDelaySlot) {
        KORIM_TRACE(iopCpuLogBit, 'I', iopCpuLogChannel, "bd set\n");
        cp0[iopCp0Cause] |= iopCauseBD;
        cp0[iopCp0EPC] = iopRegs.pc - 4;
    } else {
        cp0[iopCp0EPC] = iopRegs.pc;
    }
    iopRegs.pc = (cp0[iopCp0Status] & iopStatusBEV) ? iopVectorBoot : iopVectorGeneral;

    // Interrupts off and kernel mode: the mode stack moves up by one entry.
    const u32 status = cp0[iopCp0Status];
    cp0[iopCp0Status] = (status & ~iopStatusModeStack) | ((status & 0xF) << 2);

    // A GTE command interrupted here would run a second time on return; its
    // bit 25 cleared, the word still dispatches to the same command.
    const u32 epc = cp0[iopCp0EPC];
    if ((iopMemTableRead32(epc) & gteCommandTopMask) == gteCommandTop) {
        const u32 topByte = epc + 3;  // bit 25 is bit 1 of the word's last byte
        if (u8* page = iopPageReadLut[topByte >> 16]) page[topByte & 0xFFFF] &= ~0x02;
    }

    if (cp0[iopCp0Cause] == iopExceptionInterrupt) intcRaise(intcLineIop);
    iopExceptionEntered = 1;
}

void iopScheduleEvent(int n, u32 delay) {
    if (n < 0 || n >= 32) return;
    iopRegs.eventMask |= 1u << n;
    iopRegs.eventStart[n] = iopRegs.cycle;
    iopRegs.eventDelay[n] = delay;
}

void iopTestEvents() {
    for (const IopEvent& event : iopEvents) {
        const u32 bit = 1u << event.n;
        if (!(iopRegs.eventMask & bit)) continue;
        if (iopRegs.cycle - iopRegs.eventStart[event.n] < iopRegs.eventDelay[event.n]) continue;
        if (event.handler() == 1) iopRegs.eventMask &= ~bit;
    }
}

void iopBranchTest() {
    if (iopRegs.cycle - iopRcntNextStart >= iopRcntNextDelta) iopRcntUpdate();
    if (iopRegs.eventMask != 0) iopTestEvents();

    const u32 status = iopRegs.CP0[iopCp0Status];
    if ((iopHwWord(iopHwIREG) & iopHwWord(iopHwIMASK)) != 0 && iopHwWord(iopHwICTRL) != 0 &&
        (status & iopStatusIEc) && (status & iopStatusIM2))
        iopException(iopExceptionInterrupt, 0);

    if (Config.Ps2Out != 0) serveBiosCall();
}
