// The reference the lockstep harness holds translated COP2 macro arithmetic to.
//
// With the VU recompilers on (Vurec 0) the EE recompiler translates VU0's
// macro instructions on purpose otherwise than the interpreter (which
// computes in double, rounds the multiply-add family twice, clamps and
// publishes the MAC and status flags): the FMAC families as SSE single-
// precision steps under the MXCSR of the EE code around them, without
// clamping and without any MAC or status flag; the DIV unit the same way
// (its zero-divisor case as the interpreter's), publishing only Q; the outer
// products through VU0's interpreter routines, whose flag fields are not
// published. While a Cop2Reference lives, the interpreter's COP2 entry
// (through a linker wrap of this test program) computes those instructions
// by that rule; everything else it runs as it is. So the harness compares
// bit for bit, flag registers included (neither side computes any).
//
// Each step takes fs before the second operand, and ACC before the product;
// the translations order the operands of a commutative step as aliasing
// suits them, which matters only where two different NaNs meet (the streams
// keep FMAC operands from NaN patterns).
#pragma once

#include <vector>

#include "types.h"

enum class Cop2Rule {
    interpreter,        // COP2 as it is
    nearest,            // translated, under the host's MXCSR (rounding to nearest)
    towardZero,         // translated, after the EE block has loaded the FPU's MXCSR
};

// The rule translated code follows when no FPU arithmetic precedes the macro
// instructions in their block: interpreter with Vurec set, else nearest.
Cop2Rule cop2RuleInUse();

// As with the FPU (fpu_reference.h): a recompiled run records the pc of
// every COP2 instruction of those kinds the interpreter ran for it (the
// delay slot of a taken BC2, for one), and the reference run gives those
// executions, in their order, the interpreter's own arithmetic.
class Cop2InterpretedCalls {
public:
    Cop2InterpretedCalls();
    ~Cop2InterpretedCalls();
    Cop2InterpretedCalls(const Cop2InterpretedCalls&) = delete;
    Cop2InterpretedCalls& operator=(const Cop2InterpretedCalls&) = delete;
    const std::vector<u32>& pcs() const;
};

class Cop2Reference {
public:
    explicit Cop2Reference(Cop2Rule rule, std::vector<u32> interpretedPcs = {});
    ~Cop2Reference();
    Cop2Reference(const Cop2Reference&) = delete;
    Cop2Reference& operator=(const Cop2Reference&) = delete;

    // Instructions that took the reference since it began.
    static u32 calls();
};
