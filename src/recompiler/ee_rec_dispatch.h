// EE instruction dispatch for the block compiler: the translator tables, the
// interpreter call, the block end and the helpers that finish every
// translated branch and jump.
#pragma once

#include "ee/interpreter.h"
#include "recompiler/emitter/x86_emit.h"
#include "types.h"

// A translator reads its instruction from eeRegisters.code and the address
// of the next one from eeRecCompilePc, and emits its code.
using EeRecTranslator = void (*)();

// Shapes and indexing of the interpreter's tables. A slot without an
// instruction holds emptyFunction: nothing is emitted for it.
struct EeRecOpTables {
    EeRecTranslator primary[64];  // bits 26-31
    EeRecTranslator special[64];  // bits 0-5
    EeRecTranslator regimm[32];   // bits 16-20
    EeRecTranslator cop0[32];     // bits 21-25
    EeRecTranslator bc0[32];      // bits 16-17 (4 used)
    EeRecTranslator c0[64];       // bits 0-5
    EeRecTranslator cop1[32];     // bits 21-25
    EeRecTranslator bc1[32];      // bits 16-20
    EeRecTranslator s[64];        // bits 0-5
    EeRecTranslator w[64];        // bits 0-5
    EeRecTranslator mmi[64];      // bits 0-5
    EeRecTranslator mmi0[32];     // bits 6-10
    EeRecTranslator mmi1[32];
    EeRecTranslator mmi2[32];
    EeRecTranslator mmi3[32];
};
// Built once, in one place (ee_rec_tables.cpp). Each translator that lands
// takes over its slot from the interpreter call that held it.
extern EeRecOpTables eeRecOpTable;

// Sub-dispatchers: the slot of their field.
void eeRecSPECIAL();
void eeRecREGIMM();
void eeRecCOP0();
void eeRecBC0();
void eeRecC0();
void eeRecCOP1();
void eeRecBC1();
void eeRecCOP1_S();
void eeRecCOP1_W();
void eeRecMMI();
void eeRecMMI0();
void eeRecMMI1();
void eeRecMMI2();
void eeRecMMI3();
// Primary 18: the "Recompiling COP2:" trace, then cop2Decode through the
// interpreter call when the VU recompilers are off (Vurec), else eeRecCOP2.
void eeRecCOP2Entry();
// The COP2 rs table (ee_rec_cop2.h).
void eeRecCOP2();

// The interpreter call: stores the instruction word and the next pc, flushes,
// calls the handler. endsBlock: the block ends after it (its cycles counted)
// and goes on at whatever pc the handler left. Otherwise the block resumes,
// unless the handler raised an exception: then it leaves at once, so the
// vector in pc stands and nothing after runs.
void eeRecCallInterpreter(EeHandler handler, bool endsBlock);
template <EeHandler handler>
void eeRecInterpretResume() {
    eeRecCallInterpreter(handler, false);
}
template <EeHandler handler>
void eeRecInterpretEnd() {
    eeRecCallInterpreter(handler, true);
}

// Emitted before every call out of translated code: the XMM cache written
// back and emptied, the host's floating-point control state restored.
void eeRecFlushAll();
// After every stretch of MMX code.
void eeRecEmitEmms();
// The block's cycle accounting (every word from the block start to
// eeRecCompilePc) and its return.
void eeRecBlockEnd();

// Finish a branch or jump; eeRecCompilePc points at the delay slot, which
// they translate in line. The delay-slot fetch replaces eeRegisters.code.
// eeRecBranchStored: the translated code has written the continuation into
// eeRecBranchTarget on every path; conditional: it may not be taken, and its
// code has written eeRecBranchTaken on every path too (conditional branches;
// JALR and the taken path of a branch-likely are not conditional).
void eeRecBranchStored(bool conditional);
// A jump to the low word of general register r, read before the delay slot runs.
void eeRecBranchReg(int r);
// A jump to a known guest address.
void eeRecBranchImm(u32 target);

// True for the words whose handlers branch or jump (base, REGIMM, BC0, BC1, BC2).
bool eeRecWordIsBranch(u32 word);
// Translates the word in eeRegisters.code through the primary table, except a
// branch whose delay slot holds another branch: the interpreter's handler runs
// that pair, whose outcome is the interpreter's own (the inner branch's target
// stands).
void eeRecTranslateInstruction();

// Pieces of the sequences around a call out that can raise a guest exception
// (an accessor, an interpreter handler):
// before it, the state the exception code reads: pc = the instruction's
// address + 4 and, in a delay slot, the delay-slot flag (it uses ECX);
void eeRecEmitExceptionState();
// after it, the delay-slot flag back to 0;
void eeRecEmitExceptionStateEnd();
// leaving the block early: the cycles of every word so far, through the
// per-branch update first when in a delay slot (as a taken branch whose
// slot raised an exception does). The call out before it has flushed.
void eeRecEmitLeaveBlock();
// Leaves the block when EAX (an accessor's result) is nonzero.
void eeRecEmitLeaveBlockOnFailure();

// Operands in the guest register file.
x86Mem eeRecGprLow(int r);
x86Mem eeRecGprHigh(int r);
