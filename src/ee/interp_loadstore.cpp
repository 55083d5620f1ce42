// Base loads and stores. Addresses go to the accessors as they are: nothing is
// aligned or checked here except where an instruction itself clears low bits
// (LQ, SQ and the aligned word or doubleword the unaligned forms merge with).
// A failed read has raised the TLB miss and leaves its destination unchanged.
#include "ee/interp_util.h"
#include "ee/memory.h"

using namespace eeInterp;

namespace {

constexpr u32 quadwordMask = ~15u;
constexpr u32 doublewordMask = ~7u;
constexpr u32 wordMask = ~3u;

// Loads into register 0 still read (device side effects, TLB misses) but keep
// their result here.
u64 loadScratch[2];

inline u64* loadDestination() {
    const u32 rt = EE_RT;
    return rt ? eeRegisters.GPR[rt].UD : loadScratch;
}

// LWL/LWR and SWL/SWR by k = address & 3: the bits of the register (load) or
// memory word (store) that survive, and the shift that brings the other part in.
constexpr u32 lwlKeep[4] = {0x00FFFFFF, 0x0000FFFF, 0x000000FF, 0};
constexpr u32 lwlShift[4] = {24, 16, 8, 0};
constexpr u32 lwrKeep[4] = {0, 0xFF000000, 0xFFFF0000, 0xFFFFFF00};
constexpr u32 lwrShift[4] = {0, 8, 16, 24};
constexpr u32 swlKeep[4] = {0xFFFFFF00, 0xFFFF0000, 0xFF000000, 0};
constexpr u32 swlShift[4] = {24, 16, 8, 0};
constexpr u32 swrKeep[4] = {0, 0x000000FF, 0x0000FFFF, 0x00FFFFFF};
constexpr u32 swrShift[4] = {0, 8, 16, 24};

// LDL/LDR and SDL/SDR by k = address & 7.
constexpr u64 ldlKeep(u32 k) { return 0x00FFFFFFFFFFFFFFull >> (8 * k); }
constexpr u32 ldlShift(u32 k) { return 56 - 8 * k; }
constexpr u64 ldrKeep(u32 k) { return ~(~0ull >> (8 * k)); }  // the top 8k bits
constexpr u64 sdlKeep(u32 k) { return k == 7 ? 0 : ~0ull << (8 * (k + 1)); }
constexpr u64 sdrKeep(u32 k) { return (1ull << (8 * k)) - 1; }  // the low 8k bits

}  // namespace

// The accessor's path of a load or store, out of line and taking its
// arguments in registers: the handler then ends in a jump to it, and its
// own RAM path needs no stack frame.
template <auto accessor, typename Destination>
[[gnu::noinline, gnu::regparm(2)]] void throughAccessor(u32 address, Destination destination) {
    accessor(address, destination);
}

// A load of T extended to 64 bits by Wide: RAM and ROM at once, everything
// else through the accessor.
template <typename T, typename Wide, int (*accessor)(u32, u64*)>
inline void load(u32 address) {
    u64* destination = loadDestination();
    T value;
    if (eeMemReadHost(address, &value))
        *destination = static_cast<u64>(static_cast<Wide>(value));
    else
        throughAccessor<accessor>(address, destination);
}

void LB() { load<s8, s64, eeMemRead8s>(effectiveAddress()); }
void LBU() { load<u8, u64, eeMemRead8u>(effectiveAddress()); }
void LH() { load<s16, s64, eeMemRead16s>(effectiveAddress()); }
void LHU() { load<u16, u64, eeMemRead16u>(effectiveAddress()); }
void LW() { load<s32, s64, eeMemRead32s>(effectiveAddress()); }
void LWU() { load<u32, u64, eeMemRead32u>(effectiveAddress()); }
void LD() { load<u64, u64, eeMemRead64>(effectiveAddress()); }

void LQ() {
    const u32 address = effectiveAddress() & quadwordMask;
    u64* destination = loadDestination();
    if (!eeMemReadHost(address, reinterpret_cast<u128*>(destination)))
        throughAccessor<eeMemRead128>(address, destination);
}

// The unaligned loads merge into rt's low word and clear the word above it
// (no sign extension); with rt = 0 they read nothing at all.
void LWL() {
    const u32 rt = EE_RT;
    if (rt == 0) return;
    const u32 address = effectiveAddress();
    u32 memory;
    if (eeMemRead32(address & wordMask, &memory) != 0) return;
    const u32 k = address & 3;
    gpr64(rt) = (gprLow(rt) & lwlKeep[k]) | (memory << lwlShift[k]);
}

void LWR() {
    const u32 rt = EE_RT;
    if (rt == 0) return;
    const u32 address = effectiveAddress();
    u32 memory;
    if (eeMemRead32(address & wordMask, &memory) != 0) return;
    const u32 k = address & 3;
    gpr64(rt) = (gprLow(rt) & lwrKeep[k]) | (memory >> lwrShift[k]);
}

void LDL() {
    const u32 rt = EE_RT;
    if (rt == 0) return;
    const u32 address = effectiveAddress();
    u64 memory;
    if (eeMemRead64(address & doublewordMask, &memory) != 0) return;
    const u32 k = address & 7;
    gpr64(rt) = (gpr64(rt) & ldlKeep(k)) | (memory << ldlShift(k));
}

void LDR() {
    const u32 rt = EE_RT;
    if (rt == 0) return;
    const u32 address = effectiveAddress();
    u64 memory;
    if (eeMemRead64(address & doublewordMask, &memory) != 0) return;
    const u32 k = address & 7;
    gpr64(rt) = (gpr64(rt) & ldrKeep(k)) | (memory >> (8 * k));
}

// Stores take rt's value even when rt is 0; the accessor's path reads it
// from the register itself, so only two words go to it.
template <typename T, void (*accessor)(u32, T)>
[[gnu::noinline, gnu::regparm(2)]] void storeThroughAccessor(u32 address, const T* value) {
    accessor(address, *value);
}

template <typename T, void (*accessor)(u32, T)>
inline void store(u32 address, const T* value) {
    if (!eeMemWriteHost(address, *value)) storeThroughAccessor<T, accessor>(address, value);
}

void SB() { store<u8, eeMemWrite8>(effectiveAddress(), &eeRegisters.GPR[EE_RT].UC[0]); }
void SH() { store<u16, eeMemWrite16>(effectiveAddress(), &eeRegisters.GPR[EE_RT].US[0]); }
void SW() { store<u32, eeMemWrite32>(effectiveAddress(), &eeRegisters.GPR[EE_RT].UL[0]); }
void SD() { store<u64, eeMemWrite64>(effectiveAddress(), &eeRegisters.GPR[EE_RT].UD[0]); }

void SQ() {
    const u32 address = effectiveAddress() & quadwordMask;
    const u128& value = eeRegisters.GPR[EE_RT];
    if (!eeMemWriteHost(address, value)) throughAccessor<eeMemWrite128>(address, value.UD);
}

// The unaligned stores read the aligned word or doubleword, merge and write it
// back; when the read fails nothing is written.
void SWL() {
    const u32 address = effectiveAddress();
    const u32 aligned = address & wordMask;
    u32 memory;
    if (eeMemRead32(aligned, &memory) != 0) return;
    const u32 k = address & 3;
    eeMemWrite32(aligned, (rtLow() >> swlShift[k]) | (memory & swlKeep[k]));
}

void SWR() {
    const u32 address = effectiveAddress();
    const u32 aligned = address & wordMask;
    u32 memory;
    if (eeMemRead32(aligned, &memory) != 0) return;
    const u32 k = address & 3;
    eeMemWrite32(aligned, (rtLow() << swrShift[k]) | (memory & swrKeep[k]));
}

void SDL() {
    const u32 address = effectiveAddress();
    const u32 aligned = address & doublewordMask;
    u64 memory;
    if (eeMemRead64(aligned, &memory) != 0) return;
    const u32 k = address & 7;
    eeMemWrite64(aligned, (rt64() >> (56 - 8 * k)) | (memory & sdlKeep(k)));
}

void SDR() {
    const u32 address = effectiveAddress();
    const u32 aligned = address & doublewordMask;
    u64 memory;
    if (eeMemRead64(aligned, &memory) != 0) return;
    const u32 k = address & 7;
    eeMemWrite64(aligned, (rt64() << (8 * k)) | (memory & sdrKeep(k)));
}
