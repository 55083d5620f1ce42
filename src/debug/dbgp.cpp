// DBGP: registers, memory, breakpoint tables and run control of the EE and
// the IOP for the debugger host. Runs on the server's network thread; its
// machine accesses are made under deci2MachineLock, between two steps of the
// run thread.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "debug/deci2.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "iop/iop.h"
#include "vector/vu.h"

// Turns a DBGP request into its reply. dbgpHandler starts the reply as a copy of the request with
// the type raised by one, the result set to done and the addresses swapped, and the case for the
// request type then changes what differs. Register requests resolve their entries to host
// locations, memory requests go through page lookups or the vector units' arrays, and run control
// changes the deci2 state shared with the run thread. dbgpSendBreak builds its message without a
// request.
DbgpBreakpointTable dbgpBreakpoints[2];
// Log text of the request at hand: dbgpHandler empties it, textAppend adds to it, and the finished
// text goes into the log line.
char dbgpText[deci2LineSize];

// Copied as it stands behind the header of a GETCONF reply, so the order of the words is the
// message layout.
const u32 dbgpConfigEe[dbgpConfigWords] = {3,    0,    deci2ProtocolDbgpEe, 0,     0x041F, 1, 7,          32,   32,
                                           1,    255,  255,                 0x1F,  0x400,  2, 0x80020C70, 0x100};
const u32 dbgpConfigIop[dbgpConfigWords] = {3, 0, deci2ProtocolDbgpIop, 0, 0x000F, 1,      5, 62, 32,
                                            1, 0, 0,                    7, 0x200,  1,      0x0001E670, 0x100};

namespace {

// DbgpHeader, behind the DECI2 header.
constexpr u32 idOffset = 8;
constexpr u32 typeOffset = 10;
constexpr u32 codeOffset = 11;
constexpr u32 resultOffset = 12;
constexpr u32 countOffset = 13;
constexpr u32 dataOffset = 16;
constexpr u32 headerSize = 16;

enum DbgpType : u8 {
    dbgpGetConf = 0,
    dbgpType2 = 2,
    dbgpGetReg = 4,
    dbgpPutReg = 6,
    dbgpRdMem = 8,
    dbgpWrMem = 10,
    dbgpGetBrkpt = 16,
    dbgpPutBrkpt = 18,
    dbgpBreak = 20,
    dbgpContinue = 22,
    dbgpRun = 24,
};
// Requests have even types and replies the next odd one, so this is also the type of the reply to
// a BREAK.
constexpr u8 dbgpTypeBreakReport = 21;

// DbgpMemRequest.
constexpr u32 memSpaceOffset = 16;
constexpr u32 memAlignOffset = 17;
constexpr u32 memAddressOffset = 20;
constexpr u32 memLengthOffset = 24;
constexpr u32 memHeaderSize = 28;
// 2^align must stay a sane block size.
constexpr u32 memMaxAlign = 15;

// Kind and number lie in the first four bytes, the value behind them: 4 + 16 bytes here, 4 + 4 for
// the IOP.
constexpr u32 eeEntrySize = 20;
constexpr u32 iopEntrySize = 8;
constexpr u32 entryValueOffset = 4;

constexpr u32 cop0Epc = 14;
constexpr u32 gprGp = 28;
// The MIPS BREAK instruction with code 0. WRMEM marks its log line when a write of four bytes
// carries this word.
constexpr u32 breakInstruction = 0x0000000D;

// RUN body.
constexpr u32 runEntryOffset = 16;
constexpr u32 runGpOffset = 20;
constexpr u32 runArgcOffset = 32;
constexpr u32 runLengthsOffset = 36;

// Appends at the current end of dbgpText. vsnprintf cuts off what does not fit and still ends the
// string, so a long text is shortened, and a full buffer takes nothing more.
void textAppend(const char* format, ...) __attribute__((format(printf, 1, 2)));
void textAppend(const char* format, ...) {
    const std::size_t used = std::strlen(dbgpText);
    if (used + 1 >= sizeof dbgpText) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(dbgpText + used, sizeof dbgpText - used, format, args);
    va_end(args);
}

// Serves the log text only, where any id above 1 reads as VU1.
const char* idName(u16 id) { return id == 0 ? "CPU" : id == 1 ? "VU0" : "VU1"; }

// One register: where it lives and how many bytes of the value field it fills.
// The host reaches the pc as COP0 register 14; the guest's own EPC is left as
// the guest set it, so that stepping through an exception handler still
// returns where the guest expects.
struct RegisterSlot {
    // Null means the register is not served; registerTransfer then passes over the entry.
    u8* bytes = nullptr;
    u32 width = 0;
};

// The width comes from the field's own type, so the 32-bit pc moves four bytes. The slot points at
// the live register, and a copy into it changes the machine directly.
template <typename T>
RegisterSlot slotOf(T& value, u32 width = sizeof(T)) {
    return {reinterpret_cast<u8*>(&value), width};
}

// Register numbers above the file's end are not served.
RegisterSlot eeRegister(u8 kind, u8 number) {
    if (number > 31) return {};
    switch (kind) {
    case 0: return slotOf(eeRegisters.GPR[number]);
    case 1:
        // HI and LO are served as separate halves: numbers 0 and 1 are the low halves, 2 and 3 the
        // upper ones.
        switch (number) {
        case 0: return slotOf(eeRegisters.HI.UD[0]);
        case 1: return slotOf(eeRegisters.LO.UD[0]);
        case 2: return slotOf(eeRegisters.HI.UD[1]);
        case 3: return slotOf(eeRegisters.LO.UD[1]);
        case 4: return slotOf(eeRegisters.sa);
        default: return {};
        }
    case 2: return number == cop0Epc ? slotOf(eeRegisters.pc) : slotOf(eeRegisters.CP0[number]);
    case 5: return slotOf(fpuRegisterFile.fpr[number].UL);
    case 6: return slotOf(fpuRegisterFile.fcr[number]);
    // A unit whose register pointer is null gives an empty slot, so nothing is indexed through it.
    case 7: return VU0.VF ? slotOf(VU0.VF[number]) : RegisterSlot{};
    case 8: return VU0.VI ? slotOf(VU0.VI[number]) : RegisterSlot{};
    case 9: return VU1.VF ? slotOf(VU1.VF[number]) : RegisterSlot{};
    case 10: return VU1.VI ? slotOf(VU1.VI[number]) : RegisterSlot{};
    default: return {};
    }
}

// The kinds are numbered differently from the EE's: general registers are kind 2 here and 0 there,
// COP0 is 3 here and 2 there. LO and HI also swap places, with LO as number 0.
RegisterSlot iopRegister(u8 kind, u8 number) {
    if (number > 31) return {};
    switch (kind) {
    case 1:
        if (number == 0) return slotOf(iopRegs.LO);
        if (number == 1) return slotOf(iopRegs.HI);
        return {};
    case 2: return slotOf(iopRegs.GPR[number]);
    case 3: return number == cop0Epc ? slotOf(iopRegs.pc) : slotOf(iopRegs.CP0[number]);
    case 6: return slotOf(iopRegs.CP2D[number]);
    case 7: return slotOf(iopRegs.CP2C[number]);
    default: return {};
    }
}

// Entries follow the header back to back: the EE's entry 2 starts at 16 + 2 * 20 = 56 and its
// value at 60. The reply already holds a copy of the request, so a read fills in only the values
// and a write leaves the reply alone.
void registerTransfer(bool iop, bool write, const u8* request, u8* reply) {
    const u32 count = request[countOffset];
    const u32 entrySize = iop ? iopEntrySize : eeEntrySize;
    for (u32 i = 0; i < count; ++i) {
        const u32 entry = dataOffset + i * entrySize;
        const u8 kind = request[entry];
        const u8 number = request[entry + 1];
        const RegisterSlot slot = iop ? iopRegister(kind, number) : eeRegister(kind, number);
        if (!slot.bytes) continue;  // not served: the value stays as received
        if (write)
            std::memcpy(slot.bytes, request + entry + entryValueOffset, slot.width);
        else
            std::memcpy(reply + entry + entryValueOffset, slot.bytes, slot.width);
    }
}

// The host bytes of a guest memory block: a page table lookup per page of
// the transfer. False, with nothing touched, when any page has no memory.
template <typename PageOf>
bool pagedTransfer(u32 address, u32 length, u32 pageSize, PageOf pageOf, u8* data, bool write) {
    // This pass only looks the pages up. Copying in the same loop would leave a transfer half done
    // when a later page turned out to be missing.
    for (u32 done = 0; done < length;) {
        const u32 at = address + done;
        // Up to the end of the page or of the transfer, whichever comes first. With 4 KB pages,
        // address 0x1FF0 and length 0x20 give two chunks of 0x10. The mask needs a page size that
        // is a power of two.
        const u32 chunk = std::min(length - done, pageSize - (at & (pageSize - 1)));
        if (!pageOf(at)) return false;
        done += chunk;
    }
    for (u32 done = 0; done < length;) {
        const u32 at = address + done;
        const u32 chunk = std::min(length - done, pageSize - (at & (pageSize - 1)));
        u8* host = pageOf(at) + (at & (pageSize - 1));
        if (write)
            std::memcpy(host, data + done, chunk);
        else
            std::memcpy(data + done, host, chunk);
        done += chunk;
    }
    return true;
}

u8* eePage(u32 address) {
    // Before the memory map exists there is no table to look in; the request then ends in an
    // address error.
    if (!eeMemReadLUT) return nullptr;
    // KSEG0 and KSEG1 fold onto the physical pages; the scratchpad keeps its own.
    const u32 page = (address & 0xF0000000) == scratchpadBase ? address >> eeMemPageShift
                                                               : (address >> eeMemPageShift) & 0x1FFFF;
    const uintptr_t entry = eeMemReadLUT[page];
    // An entry that is no host page has no bytes to copy from or to, so it counts as a page
    // without memory.
    return eeMemIsHostPage(entry) ? reinterpret_cast<u8*>(entry) : nullptr;
}

u8* iopPage(u32 address) {
    // The mask drops the segment bits, so the cached and uncached views of an address share one
    // entry. With 64 KB pages, 0xBFC00000 and 0x1FC00000 both give 0x1FC0.
    return iopPageReadLut[(address >> iopPageShift) & 0x1FFF];
}

// RDMEM and WRMEM. Returns the reply length.
u32 memoryTransfer(bool iop, bool write, const u8* request, u8* reply) {
    const u32 requestLength = deci2MessageLength(request);
    const u16 id = deci2Read16(request + idOffset);
    const u8 space = request[memSpaceOffset];
    const u32 align = request[memAlignOffset];
    const u32 address = deci2Read32(request + memAddressOffset);
    const u32 length = deci2Read32(request + memLengthOffset);
    // align is an exponent: 4 asks for an address and a length in multiples of 16. Its range is
    // tested first because the shifts behind it are only defined for small values.
    if (align > memMaxAlign || address % (1u << align) != 0 || length % (1u << align) != 0) {
        reply[resultOffset] = dbgpResultInvalid;
        textAppend(" ALIGN ERROR");
        return requestLength;
    }
    // The data starts at the first multiple of the block size behind the 28-byte header: align 4
    // gives (28 + 15) & ~15 = 32. Up to align 2 the header's end already fits.
    const u32 d = align <= 2 ? memHeaderSize : (memHeaderSize + (1u << align) - 1) & ~((1u << align) - 1);
    // A read's reply carries the data, a write's only the header. The sum can wrap for a huge
    // length, but the check below returns before it is used.
    const u32 doneLength = write ? memHeaderSize : d + length;
    // The data must fit one message: its length field is 16 bits.
    if (length > deci2MaxMessage - d) {
        reply[resultOffset] = dbgpResultAddress;
        textAppend(" ADDRESS ERROR");
        return requestLength;
    }
    // Data the message does not carry would read as the buffer's zeros and
    // be written into guest memory.
    if (write && d + length > requestLength) {
        reply[resultOffset] = dbgpResultInvalid;
        textAppend(" LENGTH ERROR");
        return requestLength;
    }
    // The const is cast away only so that both directions can share one pointer; a write just
    // reads through it.
    u8* data = write ? const_cast<u8*>(request) + d : reply + d;
    // For the IOP the space and id fields play no part.
    if (iop) {
        if (!pagedTransfer(address, length, iopPageSize, iopPage, data, write)) {
            reply[resultOffset] = dbgpResultAddress;
            textAppend(" ADDRESS ERROR");
            return requestLength;
        }
        return doneLength;
    }
    if (space == 0) {
        if (!pagedTransfer(address, length, eeMemPageSize, eePage, data, write)) {
            reply[resultOffset] = dbgpResultAddress;
            textAppend(" ADDRESS ERROR");
        }
        return doneLength;
    }
    if (space == 1 || space == 2) {
        const bool vu0 = id == 1;
        const VectorUnitState& unit = vu0 ? VU0 : VU1;
        u8* block = space == 1 ? unit.Mem : unit.Micro;
        const u32 size = space == 1 ? (vu0 ? vu0MemSize : vu1MemSize) : (vu0 ? vu0MicroSize : vu1MicroSize);
        // Sizes must be powers of two here. The address wraps within the unit's memory, so with a
        // size of 0x1000 address 0x1010 becomes 0x10; the length does not wrap and is checked
        // next.
        const u32 offset = address & (size - 1);
        // A transfer may not run past the unit's memory.
        if (!block || length > size - offset) {
            reply[resultOffset] = dbgpResultAddress;
            textAppend(" ADDRESS ERROR");
            return doneLength;
        }
        if (write)
            std::memcpy(block + offset, data, length);
        else
            std::memcpy(data, block + offset, length);
    }
    return doneLength;
}

// Sets pc and gp, then copies the argument bytes to the start of EE RAM. The body holds argc, that
// many lengths, and the bytes back to back. A return from one of the checks skips only the copy:
// pc and gp are set by then, and dbgpHandler goes on to start the run.
void runRequest(const u8* request) {
    const u32 requestLength = deci2MessageLength(request);
    const u32 entry = deci2Read32(request + runEntryOffset);
    eeRegisters.pc = entry;
    eeRegisters.GPR[gprGp].UL[0] = deci2Read32(request + runGpOffset);
    // The argument bytes are copied only when the lengths and the bytes lie inside the message.
    const u32 argc = deci2Read32(request + runArgcOffset);
    // argc is bounded before it is multiplied, since 4 * 0x40000000 would wrap to 0 and pass the
    // second test.
    if (argc > (deci2MaxMessage - runLengthsOffset) / 4 || runLengthsOffset + 4 * argc > requestLength) return;
    const u32 bytesOffset = runLengthsOffset + 4 * argc;
    // 64 bits wide, so that a few large lengths cannot wrap round to a small total.
    u64 total = 0;
    for (u32 i = 0; i < argc; ++i) total += deci2Read32(request + runLengthsOffset + 4 * i);
    // The subtraction cannot go below zero, as the check on argc has put bytesOffset within the
    // message.
    if (total > requestLength - bytesOffset || !eeRam) return;
    std::memcpy(eeRam, request + bytesOffset, static_cast<std::size_t>(total));
}

}  // namespace

// Both buffers must span deci2BufferSize bytes, since the whole buffer is copied and not just the
// message. The four status strings show the machine as the request left it.
void dbgpHandler(const u8* request, u8* reply, char* line, char* eePcText, char* iopPcText, char* eeCycleText,
                 char* iopCycleText) {
    const bool iop = request[7] == deci2NodeIop;
    const u16 id = deci2Read16(request + idOffset);
    const u8 type = request[typeOffset];
    const u8 code = request[codeOffset];
    const u8 count = request[countOffset];
    const char* name = idName(id);
    std::memcpy(reply, request, deci2BufferSize);
    reply[typeOffset] = static_cast<u8>(type + 1);
    reply[resultOffset] = dbgpResultDone;
    deci2SwapAddresses(reply);
    // Cases whose reply is as long as the request, such as GETREG with its value fields already
    // laid out, keep this length; the others replace it.
    u32 length = deci2MessageLength(request);
    // Entry 0 is the EE's table, entry 1 the IOP's.
    DbgpBreakpointTable& table = dbgpBreakpoints[iop ? 1 : 0];
    dbgpText[0] = '\0';

    // Held until the function returns, so the status strings come from the same state the case
    // worked on.
    std::unique_lock<std::mutex> machine(deci2MachineLock);
    switch (type) {
    case dbgpGetConf:
        textAppend("%s/GETCONF", name);
        if (iop)
            std::memcpy(reply + dataOffset, dbgpConfigIop, sizeof dbgpConfigIop);
        else if (id <= 2)
            std::memcpy(reply + dataOffset, dbgpConfigEe, sizeof dbgpConfigEe);
        break;
    case dbgpType2:
        textAppend("%s/2", name);
        break;
    case dbgpGetReg:
        textAppend("%s/GETREG count=%d kind[0]=%d number[0]=%d", name, count, request[16], request[17]);
        registerTransfer(iop, false, request, reply);
        break;
    case dbgpPutReg: {
        u64 high, low;
        // The first entry's value, for the log only: it starts at 16 + 4 = 20, low half first. An
        // IOP value has four bytes, so there the printed digits run on into what follows it.
        std::memcpy(&high, request + 28, 8);
        std::memcpy(&low, request + 20, 8);
        textAppend("%s/PUTREG count=%d kind[0]=%d number[0]=%d value=%016llX_%016llX", name, count, request[16],
                   request[17], static_cast<unsigned long long>(high), static_cast<unsigned long long>(low));
        registerTransfer(iop, true, request, reply);
        break;
    }
    case dbgpRdMem:
        textAppend("%s/RDMEM %08X/%X", name, deci2Read32(request + memAddressOffset),
                   deci2Read32(request + memLengthOffset));
        length = memoryTransfer(iop, false, request, reply);
        break;
    case dbgpWrMem: {
        textAppend("%s/WRMEM %08X/%X", name, deci2Read32(request + memAddressOffset),
                   deci2Read32(request + memLengthOffset));
        const u32 align = request[memAlignOffset];
        // The same data offset as in memoryTransfer. An align out of range must not reach the
        // shift, so it falls back to the header size, and memoryTransfer then refuses the request.
        const u32 d = align <= 2 || align > memMaxAlign ? memHeaderSize
                                                        : (memHeaderSize + (1u << align) - 1) & ~((1u << align) - 1);
        if (deci2Read32(request + memLengthOffset) == 4 && deci2Read32(request + d) == breakInstruction)
            textAppend(" BREAKPOINT");
        length = memoryTransfer(iop, true, request, reply);
        break;
    }
    case dbgpGetBrkpt:
        textAppend("%s/GETBRKPT count=%d", name, count);
        reply[countOffset] = static_cast<u8>(table.count);
        for (u32 i = 0; i < table.count; ++i) {
            deci2Write32(reply + dataOffset + 8 * i, table.entries[i].address);
            deci2Write32(reply + dataOffset + 8 * i + 4, static_cast<u32>(table.entries[i].count));
        }
        // Eight bytes an entry, address then count: three breakpoints make 16 + 24 = 40 bytes.
        length = headerSize + 8 * table.count;
        break;
    case dbgpPutBrkpt:
        textAppend("%s/PUTBRKPT count=%d", name, count);
        length = headerSize;
        // Tested before the table is touched, so a refused request leaves the old breakpoints in
        // place.
        if (count > dbgpMaxBreakpoints) {
            reply[resultOffset] = dbgpResultInvalid;
            textAppend("TOO MANY");
            break;
        }
        // The list replaces the old one as a whole; a count of 0 empties it.
        table.count = count;
        for (u32 i = 0; i < count; ++i) {
            table.entries[i].address = deci2Read32(request + dataOffset + 8 * i);
            table.entries[i].count = static_cast<s32>(deci2Read32(request + dataOffset + 8 * i + 4));
        }
        reply[countOffset] = 0;
        break;
    case dbgpBreak:
        textAppend("%s/BREAK count=%d", name, count);
        // An IOP BREAK is answered without touching the run state, and so is an IOP CONTINUE.
        if (iop) break;
        // The lock is held, so the run thread is between steps and, with the
        // flag cleared, takes no further one: the reply follows its stop.
        reply[resultOffset] = deci2Running.exchange(0) ? dbgpResultBreakAddress : dbgpResultWasStopped;
        // A CONTINUE the run thread has not yet taken is withdrawn too.
        deci2RunEvent.reset();
        reply[codeOffset] = 0xFF;
        break;
    case dbgpContinue:
        textAppend("%s/CONTINUE code=%s count=%d", name, code == 0 ? "CONT" : code == 1 ? "STEP" : "NEXT", count);
        if (iop) break;
        deci2Running.exchange(0);
        // Count and mode are stored before the event is set, so a thread woken by it finds them in
        // place.
        deci2StepCount = count;
        deci2ContinueMode = code;
        deci2RunEvent.set();
        break;
    case dbgpRun:
        textAppend("%s/RUN code=%d count=%d entry=0x%08X gp=0x%08X argc=%d", name, code, count,
                   deci2Read32(request + runEntryOffset), deci2Read32(request + runGpOffset),
                   deci2Read32(request + runArgcOffset));
        runRequest(request);
        deci2Running.exchange(0);
        // Unlike CONTINUE, RUN takes neither the step count nor the mode from the request.
        deci2StepCount = 0;
        deci2ContinueMode = deci2ModeRun;
        deci2RunEvent.set();
        length = headerSize;
        break;
    default:
        textAppend("type=0x%02X code=%d count=%d [unknown]", type, code, count);
        break;
    }
    std::snprintf(eePcText, deci2StatusSize, "%08X", eeRegisters.pc);
    std::snprintf(iopPcText, deci2StatusSize, "%08X", iopRegs.pc);
    // The cycle counters are printed as signed numbers, so 0x80000000 shows as -2147483648.
    std::snprintf(eeCycleText, deci2StatusSize, "%d", static_cast<int>(eeRegisters.cycle));
    std::snprintf(iopCycleText, deci2StatusSize, "%d", static_cast<int>(iopRegs.cycle));
    std::snprintf(line, deci2LineSize, "[DBGP %c->%c/%04X] %s", request[6], request[7], deci2MessageLength(request),
                  dbgpText);
    // Replaces the length copied from the request, now that the case has settled the final one.
    deci2Write16(reply, static_cast<u16>(length));
    // Still under the machine lock: a CONTINUE's reply goes out before the
    // run thread can take a step and report its stop.
    deci2Send(reply);
}

// Sends a report made up of the header alone. cpu doubles as the sender's node letter in byte 6;
// 'E' selects the EE's protocol and any other letter the IOP's.
void dbgpSendBreak(char cpu, u16 id, u8 code, u8 result, u8 count) {
    // Zeroed because bytes 2, 3, 14 and 15 are not set below.
    u8 message[headerSize] = {};
    deci2Write16(message, headerSize);
    deci2Write16(message + 4, cpu == 'E' ? deci2ProtocolDbgpEe : deci2ProtocolDbgpIop);
    message[6] = static_cast<u8>(cpu);
    message[7] = deci2NodeHost;
    deci2Write16(message + idOffset, id);
    message[typeOffset] = dbgpTypeBreakReport;
    message[codeOffset] = code;
    message[resultOffset] = result;
    message[countOffset] = count;
    deci2Send(message);
}
