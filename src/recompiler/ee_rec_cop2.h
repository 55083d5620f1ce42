// The COP2 translators: VU0 in macro mode from inside EE blocks.
//
// The VU0 instructions go through the shared VU translators bound to VU0,
// with a pair record that asks for no flag code: their arithmetic is SSE
// single precision under whatever MXCSR the EE code around them has loaded,
// without clamping, and they compute no MAC or status flags (CLIP and the DIV
// unit publish VI18 and VI22 at once, as the interpreter does). No VU0
// register stays in an XMM register from one EE instruction to the next.
// The moves are inline, waiting for VU0 first where the interlock bit asks;
// CTC2 keeps the interpreter's per-register rules; the BC2 branches and the
// micro-program calls are interpreter calls.
#pragma once

#include <array>

#include "recompiler/ee_rec_dispatch.h"
#include "vector/cop2.h"

// Indexed as the interpreter's COP2 tables.
struct EeRecCop2Tables {
    std::array<EeRecTranslator, 32> rs;         // bits 21-25
    std::array<EeRecTranslator, 32> bc2;        // bits 16-20
    std::array<EeRecTranslator, 64> funct;      // bits 0-5
    std::array<EeRecTranslator, 128> functExt;  // bits 6-10 * 4 + bits 0-1
};
extern const EeRecCop2Tables eeRecCop2Table;

// eeRecCOP2 (declared with the dispatch) takes the rs slot; these the others.
void eeRecBC2();
void eeRecCop2Funct();
void eeRecCop2FunctExt();
// Every slot without an instruction: "Cop2 bad opcode:%x" on the console at
// translation time, no code.
void eeRecCop2BadOpcode();

void eeRecQMFC2();
void eeRecCFC2();
void eeRecQMTC2();
void eeRecCTC2();
void eeRecBC2F();
void eeRecBC2T();
void eeRecBC2FL();
void eeRecBC2TL();
void eeRecVCALLMS();
void eeRecVCALLMSR();

// One translator per macro instruction, eeRecV plus the mnemonic.
#define EE_REC_COP2_DECLARE(m) void eeRecV##m();
COP2_FMAC_OPS(EE_REC_COP2_DECLARE)
COP2_CLIP_OPS(EE_REC_COP2_DECLARE)
COP2_FDIV_OPS(EE_REC_COP2_DECLARE)
COP2_PLAIN_OPS(EE_REC_COP2_DECLARE)
#undef EE_REC_COP2_DECLARE
