// The IOP translators: one per R3000A instruction, the tables that select
// them, and the pieces they share (operands, the interpreter call, leaving a
// block).
//
// A translator reads its instruction from iopRegs.code and the address past
// it from iopRecCompilePc, and emits its code at x86EmitCursor. Every
// translation reads its operands from iopRegs and stores its result there
// before the next instruction's code begins; only the last value EAX held
// is known to the next one (iopRecEaxHolds). EAX, ECX and EDX are the only
// host registers translated code uses besides ESP.
#pragma once

#include "iop/iop_interp.h"
#include "recompiler/emitter/x86_emit.h"
#include "types.h"

using IopRecTranslator = void (*)();

// The interpreter's tables, with translators in place of handlers.
using IopRecOpTables = IopOpTable;
// Built once, in one place (iop_rec_tables.cpp).
extern const IopRecOpTables iopRecOpTable;

// Operands in the register file.
x86Mem iopRecGpr(u32 r);
x86Mem iopRecLo();
x86Mem iopRecHi();
x86Mem iopRecCp0(u32 r);

// What EAX holds at the point of the emitted code, as far as the compiler
// knows: the value of one general register (its word in iopRegs is always
// written as well), or nothing known. A translation that uses the register
// a neighbour has just stored or loaded then takes it from EAX instead of
// waiting for the store to reach memory again.
constexpr u32 iopRecEaxUnknown = 0xFFFFFFFF;
extern u32 iopRecEaxHolds;
// MOV EAX, [r] (XOR EAX, EAX for register 0), left out when EAX holds r.
void iopRecLoadEax(u32 r);
// MOV [r], EAX: EAX then holds r.
void iopRecStoreEax(u32 r);
// After code that changes EAX other than by the two above, and at every
// point reached from more than one place.
inline void iopRecEaxChanged() { iopRecEaxHolds = iopRecEaxUnknown; }
// After code that writes [r] other than from EAX.
inline void iopRecGprWritten(u32 r) {
    if (iopRecEaxHolds == r) iopRecEaxChanged();
}

// The interpreter call: the instruction word and the next pc stored, then the
// handler, which decodes its operands itself.
void iopRecCallInterpreter(IopHandler handler);
template <IopHandler handler>
void iopRecInterpret() {
    iopRecCallInterpreter(handler);
}
// Leaves the block here: the cycles of every word so far, the frame, RET.
void iopRecEmitLeaveBlock();
// The block's end: its cycle count (every word from the block start to
// iopRecCompilePc) and its return.
void iopRecBlockEnd();
// Emitted at a block's entry: the frame of its calls.
void iopRecBlockStart();

// Unassigned words: a console line when translated, nothing at run time.
void recUNK();

// Dispatchers: the slot of their field.
void iopRecSPECIAL();
void iopRecREGIMM();
void iopRecCOP0();
void iopRecCOP2();
void iopRecCOP2MOVE();

// Immediate and register arithmetic, shifts, multiply and divide, HI and LO.
void iopRecADDI();
void iopRecADDIU();
void iopRecSLTI();
void iopRecSLTIU();
void iopRecANDI();
void iopRecORI();
void iopRecXORI();
void iopRecLUI();
void iopRecADD();
void iopRecADDU();
void iopRecSUB();
void iopRecSUBU();
void iopRecAND();
void iopRecOR();
void iopRecXOR();
void iopRecNOR();
void iopRecSLT();
void iopRecSLTU();
void iopRecSLL();
void iopRecSRL();
void iopRecSRA();
void iopRecSLLV();
void iopRecSRLV();
void iopRecSRAV();
void iopRecMULT();
void iopRecMULTU();
void iopRecDIV();
void iopRecDIVU();
void iopRecMFHI();
void iopRecMTHI();
void iopRecMFLO();
void iopRecMTLO();

// Branches, jumps, SYSCALL and BREAK.
void iopRecJ();
void iopRecJAL();
void iopRecJR();
void iopRecJALR();
void iopRecBEQ();
void iopRecBNE();
void iopRecBLEZ();
void iopRecBGTZ();
void iopRecBLTZ();
void iopRecBGEZ();
void iopRecBLTZAL();
void iopRecBGEZAL();
void iopRecSYSCALL();
void iopRecBREAK();

// Loads and stores, COP0.
void iopRecLB();
void iopRecLH();
void iopRecLW();
void iopRecLBU();
void iopRecLHU();
void iopRecSB();
void iopRecSH();
void iopRecSW();
void iopRecMFC0();
void iopRecMTC0();
void iopRecRFE();
