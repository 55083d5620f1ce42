// Operand helpers shared by the base instruction handlers (interpreter-internal).
#pragma once

#include "ee/interpreter.h"
#include "ee/registers.h"

namespace eeInterp {

// The lower doubleword of a general register, the part the base instructions use.
inline u64& gpr64(u32 index) { return eeRegisters.GPR[index].UD[0]; }
inline s64 gprSigned(u32 index) { return eeRegisters.GPR[index].SD[0]; }
inline u32 gprLow(u32 index) { return eeRegisters.GPR[index].UL[0]; }

inline u64 rs64() { return gpr64(EE_RS); }
inline u64 rt64() { return gpr64(EE_RT); }
inline s64 rsSigned() { return gprSigned(EE_RS); }
inline s64 rtSigned() { return gprSigned(EE_RT); }
inline u32 rsLow() { return gprLow(EE_RS); }
inline u32 rtLow() { return gprLow(EE_RT); }

inline u64 sext32(u32 value) { return static_cast<u64>(static_cast<s64>(static_cast<s32>(value))); }

// Effective address of a load or store: low word of rs + simm, wrapping at 32 bits.
inline u32 effectiveAddress() { return rsLow() + static_cast<u32>(EE_SIMM); }

}  // namespace eeInterp
