// Which VU instructions the recompiler translates inline and which it leaves
// to the interpreter's routines, per unit; the per-unit entries and the
// shared translators they apply.
#pragma once

#include "vector/vu_ops.h"

// Inline on VU1.
#define VU1_REC_TRANSLATED(X)
// Interpreter calls on VU1.
#define VU1_REC_INTERPRETED(X) VU_UPPER_OPS(X) VU_LOWER_OPS(X) VU_LOWER_VU1_OPS(X)
// VU0 (no XTOP or XGKICK).
#define VU0_REC_TRANSLATED(X)
#define VU0_REC_INTERPRETED(X) VU_UPPER_OPS(X) VU_LOWER_OPS(X)

// The shared translators: emit the instruction in the unit's code field.
#define VU_REC_DECLARE_TRANSLATOR(m) void vuRec##m(VectorUnitState& unit);
VU1_REC_TRANSLATED(VU_REC_DECLARE_TRANSLATOR)
VU0_REC_TRANSLATED(VU_REC_DECLARE_TRANSLATOR)
#undef VU_REC_DECLARE_TRANSLATOR

// The per-unit entries: no arguments, the unit's code field holds the word.
#define VU_REC_DECLARE_VU1_ENTRY(m) void vu1Rec##m();
#define VU_REC_DECLARE_VU0_ENTRY(m) void vu0Rec##m();
VU1_REC_TRANSLATED(VU_REC_DECLARE_VU1_ENTRY)
VU1_REC_INTERPRETED(VU_REC_DECLARE_VU1_ENTRY)
VU0_REC_TRANSLATED(VU_REC_DECLARE_VU0_ENTRY)
VU0_REC_INTERPRETED(VU_REC_DECLARE_VU0_ENTRY)
#undef VU_REC_DECLARE_VU1_ENTRY
#undef VU_REC_DECLARE_VU0_ENTRY
void vu1RecUnknown();
void vu0RecUnknown();
