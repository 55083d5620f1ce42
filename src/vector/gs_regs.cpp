// The GS privileged registers: every access goes to the GS plug-in; the core
// keeps its own copies of CSR and IMR beside it.
#include "vector/gs_regs.h"

#include <cstring>

#include "ee/dmac.h"
#include "ee/hw.h"
#include "services/config.h"
#include "iop/plugin_callbacks.h"
#include "services/log.h"
#include "services/plugins.h"

// Forwards guest accesses to the plug-in function of the same width, if there is one, and keeps
// the state in gsPrivRegs in step. A write reaches the plug-in first; then the 8-, 32- and 64-bit
// forms apply the CSR rule, and the 32- and 64-bit forms the IMR rule. CSR reads OR the copy into
// the plug-in's answer, or use the copy alone once GSsetCSR exists, while other addresses return
// the plug-in's value unchanged.
GsPrivRegs gsPrivRegs = {0, gsCsrResetValue, gsImrResetValue};

namespace {

constexpr u32 csrBytes = 4;  // CSR's byte window for 8-bit accesses
constexpr u32 csrHighHalf = GS_CSR + 2;

// The subtraction is unsigned, so an address below GS_CSR wraps to a huge value and one comparison
// checks both ends.
bool isCsrByte(u32 address) { return address - GS_CSR < csrBytes; }

// While the plug-in keeps the CSR copy itself, CSR reads take the copy alone.
bool csrFromCopyAlone() { return GSsetCSR != nullptr; }

// The interlace hack: each whole-register CSR read flips FIELD after it is taken.
void csrReadDone() {
    if (Config.InterlaceHack) gsPrivRegs.csr ^= gsCsrField;
}

template <typename T, typename Fn>
T pluginRead(Fn read, u32 address) {
    // Without a plug-in reader the result is 0, which leaves a CSR read with just the copy's bits.
    return read ? static_cast<T>(read(address)) : T{0};
}

// Writing 0xFF00 stores 0 because bit 15 is set, while 0x7F00 is stored as it is; gsRegsReset sets
// 0xFF00 directly, past this rule.
void gsRegWriteIMR(u32 value) { gsPrivRegs.imr = (value & gsImrWriteClears) ? 0 : value; }

}  // namespace

void gsRegsReset() {
    gsPrivRegs.csr = gsCsrResetValue;
    gsPrivRegs.imr = gsImrResetValue;
}

void gsRegWriteCSR(u32 value) {
    // Recorded ahead of the reset test, since byte writes build their word from it.
    gsPrivRegs.csrWrite = value;
    if (value & gsCsrWriteReset) {
        gsRegsReset();
        return;
    }
    // Writing 1 clears: with the copy at 0xC, a write of 0x8 leaves 0x4.
    if (value & gsCsrVsint) gsPrivRegs.csr &= ~gsCsrVsint;
    if (value & gsCsrHsint) gsPrivRegs.csr &= ~gsCsrHsint;
}

void gsRegWrite8(u32 address, u8 value) {
    if (GSwrite8) GSwrite8(address, value);
    if (isCsrByte(address)) {
        const u32 shift = (address - GS_CSR) * 8;
        // One byte replaces its part of the last written word. With csrWrite at 0, writing 0x02 to
        // 0x12001001 shifts by 8 and gives 0x200, the reset bit.
        gsRegWriteCSR((gsPrivRegs.csrWrite & ~(0xFFu << shift)) | (u32{value} << shift));
    }
    KORIM_HW_TRACE("GS write 8 at %8.8lx with data %8.8lx\n", static_cast<unsigned long>(address),
                   static_cast<unsigned long>(value));
}

void gsRegWrite16(u32 address, u16 value) {
    if (GSwrite16) GSwrite16(address, value);
    KORIM_HW_TRACE("GS write 16 at %8.8lx with data %8.8lx\n", static_cast<unsigned long>(address),
                   static_cast<unsigned long>(value));
}

void gsRegWrite32(u32 address, u32 value) {
    if (GSwrite32) GSwrite32(address, value);
    if (address == GS_CSR)
        gsRegWriteCSR(value);
    else if (address == GS_IMR)
        gsRegWriteIMR(value);
    KORIM_HW_TRACE("GS write 32 at %8.8lx with data %8.8lx\n", static_cast<unsigned long>(address),
                   static_cast<unsigned long>(value));
}

void gsRegWrite64(u32 address, u64 value) {
    if (GSwrite64) GSwrite64(address, value);
    const u32 low = static_cast<u32>(value);
    if (address == GS_CSR)
        gsRegWriteCSR(low);
    else if (address == GS_IMR)
        gsRegWriteIMR(low);
    KORIM_HW_TRACE("GS write 64 at %8.8lx with data %8.8lx_%8.8lx\n", static_cast<unsigned long>(address),
                   static_cast<unsigned long>(value >> 32), static_cast<unsigned long>(low));
}

u8 gsRegRead8(u32 address) {
    if (!isCsrByte(address)) return pluginRead<u8>(GSread8, address);
    const u8 x = csrFromCopyAlone() ? 0 : pluginRead<u8>(GSread8, address);
    // The cast keeps the addressed byte: at 0x12001001 the shift is 8, so FIELD (bit 13) appears
    // as bit 5.
    return static_cast<u8>(x | (gsPrivRegs.csr >> ((address - GS_CSR) * 8)));
}

u16 gsRegRead16(u32 address) {
    if (address != GS_CSR && address != csrHighHalf) return pluginRead<u16>(GSread16, address);
    const u16 x = csrFromCopyAlone() ? 0 : pluginRead<u16>(GSread16, address);
    return static_cast<u16>(x | (gsPrivRegs.csr >> ((address - GS_CSR) * 8)));
}

u32 gsRegRead32(u32 address) {
    if (address != GS_CSR) return pluginRead<u32>(GSread32, address);
    const u32 x = csrFromCopyAlone() ? 0 : pluginRead<u32>(GSread32, address);
    // Taken before csrReadDone, so this read returns the old FIELD and the next one the flipped
    // value.
    const u32 result = x | static_cast<u32>(gsPrivRegs.csr);
    csrReadDone();
    return result;
}

u64 gsRegRead64(u32 address) {
    if (address != GS_CSR) return pluginRead<u64>(GSread64, address);
    const u64 x = csrFromCopyAlone() ? 0 : pluginRead<u64>(GSread64, address);
    const u64 result = x | gsPrivRegs.csr;
    csrReadDone();
    return result;
}

void gsIrqRequest() { intcRaise(intcLineGs); }

int gsRegsFreeze(gzFile stream, int mode) {
    u8 record[gsRegsFreezeSize];
    // Fields are packed at fixed offsets, so struct padding stays out of the record. Filling it
    // before a load also supplies the values that a short stream leaves untouched.
    std::memcpy(record + 0, &gsPrivRegs.csrWrite, 4);
    std::memcpy(record + 4, &gsPrivRegs.csr, 8);
    std::memcpy(record + 12, &gsPrivRegs.imr, 4);
    if (mode == 1) {
        gzwrite(stream, record, sizeof record);
        return 0;
    }
    if (mode != 0) return 0;
    // A short stream loads what it holds; the rest keeps its value.
    const int got = gzread(stream, record, sizeof record);
    // gzread returns -1 on error, reported as 0 bytes. Loading still goes on: after 6 bytes,
    // csrWrite and the low two bytes of csr are new.
    if (got != static_cast<int>(sizeof record))
        consolePrintf("*KORIM*: GS registers: the state holds %d of %u bytes\n", got < 0 ? 0 : got,
                      static_cast<unsigned>(sizeof record));
    std::memcpy(&gsPrivRegs.csrWrite, record + 0, 4);
    std::memcpy(&gsPrivRegs.csr, record + 4, 8);
    std::memcpy(&gsPrivRegs.imr, record + 12, 4);
    return 0;
}
