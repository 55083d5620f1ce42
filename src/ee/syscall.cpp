/*
 * Runs the guest's SYSCALL instruction: it works out the call number from v1, traces it when the
 * log bit is set, does host-side work for two of the calls, and then raises the exception whatever
 * happened before. Deci2Call is the call with state here: its open function records the guest
 * address of a send area, and later sends read text through that area and print it on the console.
 * Guest memory that cannot be read makes the output be skipped, not the call.
 */
#include "ee/syscall.h"

#include <cstring>

#include "ee/exceptions.h"
#include "ee/guest_text.h"
#include "ee/interpreter.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "services/log.h"

// The position in the list is the call number, so inserting or removing a name shifts every later
// one. Counting from 0, "print" is 117 and the sceSifSetDma entry is 119, the value of
// callSifSetDma.
const char* const biosCallNames[256] = {
    "RFU000_FullReset", "ResetEE", "SetGsCrt", "RFU003", "Exit", "RFU005", "LoadExecPS2", "ExecPS2",
    "RFU008", "RFU009", "AddSbusIntcHandler", "RemoveSbusIntcHandler", "Interrupt2Iop",
    "SetVTLBRefillHandler", "SetVCommonHandler", "SetVInterruptHandler", "AddIntcHandler",
    "RemoveIntcHandler", "AddDmacHandler", "RemoveDmacHandler", "_EnableIntc", "_DisableIntc",
    "_EnableDmac", "_DisableDmac", "_SetAlarm", "_ReleaseAlarm", "_iEnableIntc", "_iDisableIntc",
    "_iEnableDmac", "_iDisableDmac", "_iSetAlarm", "_iReleaseAlarm", "CreateThread", "DeleteThread",
    "StartThread", "ExitThread", "ExitDeleteThread", "TerminateThread", "iTerminateThread",
    "DisableDispatchThread", "EnableDispatchThread", "ChangeThreadPriority", "iChangeThreadPriority",
    "RotateThreadReadyQueue", "iRotateThreadReadyQueue", "ReleaseWaitThread", "iReleaseWaitThread",
    "GetThreadId", "ReferThreadStatus", "iReferThreadStatus", "SleepThread", "WakeupThread",
    "_iWakeupThread", "CancelWakeupThread", "iCancelWakeupThread", "SuspendThread", "iSuspendThread",
    "ResumeThread", "iResumeThread", "JoinThread", "RFU060", "RFU061", "EndOfHeap", "RFU063",
    "CreateSema", "DeleteSema", "SignalSema", "iSignalSema", "WaitSema", "PollSema", "iPollSema",
    "ReferSemaStatus", "iReferSemaStatus", "RFU073", "SetOsdConfigParam", "GetOsdConfigParam",
    "GetGsHParam", "GetGsVParam", "SetGsHParam", "SetGsVParam", "RFU080_CreateEventFlag",
    "RFU081_DeleteEventFlag", "RFU082_SetEventFlag", "RFU083_iSetEventFlag", "RFU084_ClearEventFlag",
    "RFU085_iClearEventFlag", "RFU086_WaitEventFlag", "RFU087_PollEventFlag", "RFU088_iPollEventFlag",
    "RFU089_ReferEventFlagStatus", "RFU090_iReferEventFlagStatus", "RFU091_GetEntryAddress",
    "EnableIntcHandler_iEnableIntcHandler", "DisableIntcHandler_iDisableIntcHandler",
    "EnableDmacHandler_iEnableDmacHandler", "DisableDmacHandler_iDisableDmacHandler", "KSeg0",
    "EnableCache", "DisableCache", "GetCop0", "FlushCache", "RFU101", "CpuConfig", "iGetCop0",
    "iFlushCache", "RFU105", "iCpuConfig", "sceSifStopDma", "SetCPUTimerHandler", "SetCPUTimer",
    "SetOsdConfigParam2", "SetOsdConfigParam2", "GsGetIMR_iGsGetIMR", "GsGetIMR_iGsPutIMR",
    "SetPgifHandler", "SetVSyncFlag", "RFU116", "print", "sceSifDmaStat_isceSifDmaStat",
    "sceSifSetDma_isceSifSetDma", "sceSifSetDChain_isceSifSetDChain", "sceSifSetReg", "sceSifGetReg",
    "ExecOSD", "Deci2Call", "PSMode", "MachineType", "GetMemorySize",
};

namespace {

constexpr int biosLogBit = 4;
constexpr u16 biosLogChannel = 0;
constexpr u32 callSifSetDma = 119;
constexpr u32 callDeci2 = 124;
constexpr u32 deci2PrintText = 0x10;
// MIPS exception code 8 (syscall), already shifted to the code field of Cause at bit 2: 8 << 2 =
// 0x20.
constexpr u32 syscallCause = 0x20;
// The unnamed slots still get a line; this stands in for the name.
constexpr const char* unnamedCall = "unknown";

// The guest's Deci2Call send area: kept as a guest address and translated at
// each use, so a later remap of its page is followed.
bool deci2AreaRecorded = false;
// Meaningful only while deci2AreaRecorded is true.
u32 deci2CallArea = 0;
char deci2CallText[256];

// BIOS_LOG does not test this itself, so its callers ask first.
bool biosTraceOn() { return varLog & (1u << biosLogBit); }

// The mask keeps any number inside the 256 names, and a null slot never reaches a %s.
const char* callName(u32 n) { return biosCallNames[n & 0xFF] ? biosCallNames[n & 0xFF] : unnamedCall; }

// Every line of this trace starts with the EE's program counter and cycle.
#define BIOS_LOG(format, ...)                                                                   \
    do {                                                                                        \
        logChannel = biosLogChannel;                                                            \
        logCpu = 'E';                                                                           \
        logPrintf("%8.8lx %8.8lx: " format, static_cast<unsigned long>(eeRegisters.pc),          \
                  static_cast<unsigned long>(eeRegisters.cycle), __VA_ARGS__);                  \
    } while (0)

// Prints a guest text on the console as it is, never as a format.
void printGuestText(u32 address, const char* suffix) {
    char text[consoleBufferSize];
    if (eeMemReadText(address, text, sizeof text)) consolePrintf("%s%s", text, suffix);
}

// Prints the text of one send. The argument block only feeds the trace; the text and its length
// come from the area that open recorded.
void deci2Send(u32 args) {
    u32 block[4];
    const bool blockBacked = eeMemReadWords(args, block, 4);
    u32 area[8];
    // The flag is tested first, so nothing is read through the address before an open has recorded
    // one.
    const bool areaBacked = deci2AreaRecorded && eeMemReadWords(deci2CallArea, area, 8);
    if (biosTraceOn() && areaBacked && blockBacked)
        BIOS_LOG("deci2reqsend: %x,%x,%x,%x: deci2addr: %x,%x,%x,buf=%x %x,%x,len=%x,%x\n", block[3], block[2],
                 block[1], block[0], area[7], area[6], area[5], area[4], area[3], area[2], area[1], area[0]);
    if (!areaBacked) return;
    const u32 length = area[1];
    // The text starts 12 bytes into the buffer and the length counts those bytes too: length 20
    // gives 8 characters, and length 12 or less gives no text.
    if (length > 12 && eeMemHostAddress(area[4] + 12)) {
        // One of the 256 bytes stays free for the terminator, so a length of 1000 is cut to 255
        // characters.
        u32 count = length - 12 < 255 ? length - 12 : 255;
        u32 copied = 0;
        for (; copied < count; ++copied) {
            // Translated for each byte, because guest pages that follow each other need not do so
            // in host memory.
            const u8* p = eeMemHostAddress(area[4] + 12 + copied);
            // An unmapped page ends the text; what was copied up to there is still printed.
            if (!p) break;
            deci2CallText[copied] = static_cast<char>(*p);
        }
        deci2CallText[copied] = '\0';
        consolePrintf("%s", deci2CallText);
    }
    // Clears area[3] in guest memory. This happens for every send with a readable area, also when
    // there was no text to print.
    eeMemPokeWord(deci2CallArea + 12, 0);
}

}  // namespace

// The range tests come before the guest read, so an unknown function never touches args. A known
// function returns 1 even when its block cannot be read.
int biosDeci2Call(int function, u32 args) {
    if (function > 16) return -1;
    if (function <= 0 || (function >= 7 && function <= 15)) return 0;
    u32 block[4];
    const bool backed = eeMemReadWords(args, block, 4);
    switch (function) {
        case 1:  // open
            if (!backed) return 1;
            // An open with an unmapped area address switches sends off until a later open
            // succeeds; an open whose own block is unreadable leaves the earlier area in force.
            deci2AreaRecorded = eeMemHostAddress(block[1]) != nullptr;
            deci2CallArea = block[1];
            if (biosTraceOn()) BIOS_LOG("deci2open: %x,%x,%x,%x\n", block[3], block[2], block[1], block[0]);
            return 1;
        case 3:  // send
            deci2Send(args);
            return 1;
        case 4:  // poll
            if (biosTraceOn() && backed) BIOS_LOG("deci2poll: %x,%x,%x,%x\n", block[3], block[2], block[1], block[0]);
            return 1;
        case 16:
            if (backed) printGuestText(block[0], "");
            return 1;
        default:  // 2, 5, 6
            return 1;
    }
}

void SYSCALL() {
    const u32 v1 = eeRegisters.GPR[3].UL[0];
    // A negative v1 is negated within its low byte: -5 is 0xFFFFFFFB, and 0x100 - 0xFB = 5. The
    // outer mask matters when the low byte is 0, where the subtraction gives 0x100.
    const u32 n = static_cast<s32>(v1) < 0 ? (0x100 - (v1 & 0xFF)) & 0xFF : v1 & 0xFF;
    if (biosTraceOn()) BIOS_LOG("Bios call: %s (%x)\n", callName(n), n);

    const u32 a0 = eeRegisters.GPR[4].UL[0];
    const u32 a1 = eeRegisters.GPR[5].UL[0];
    if (n == callDeci2) {
        if (a0 == deci2PrintText) {
            u32 text;
            if (eeMemReadWords(a1, &text, 1)) printGuestText(text, "");
        } else {
            // The result is dropped here; nothing is written back to the guest's registers.
            biosDeci2Call(static_cast<int>(a0), a1);
        }
    } else if (n == callSifSetDma && biosTraceOn()) {
        // Only the last descriptor is traced. They are 16 bytes each, so a count of 3 reads the
        // one at a0 + 32, and a count of 0 gives -1 and reads nothing.
        const s32 last = static_cast<s32>(a1) - 1;
        u32 descriptor[4];  // src, dest, size, attr
        if (last >= 0 && eeMemReadWords(a0 + static_cast<u32>(last) * 16, descriptor, 4))
            BIOS_LOG("bios_%s: n_transfer=%d, size=%x, attr=%x, dest=%x, src=%x\n", callName(v1 & 0xFF), last,
                     descriptor[2], descriptor[3], descriptor[1], descriptor[0]);
    }
    // Comes last and on every path: the work above only observes the call, which the exception
    // then passes on.
    cpuException(syscallCause, eeRegisters.inDelaySlot);
}
