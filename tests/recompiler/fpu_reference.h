// The reference the lockstep harness holds translated FPU arithmetic to.
//
// The translated FPU rounds on purpose otherwise than the interpreter (which
// computes in double and rounds once to nearest): its SSE form rounds toward
// zero in single precision, its x87 form to nearest in single precision. So
// while an FpuReference lives, the interpreter's arithmetic handlers (ADD.S
// to MSUBA.S and RSQRT.S, through linker wraps of this test program) compute
// by the rule of the form in use instead, everything else about them (the
// zero-divisor and negative-root rules) staying the interpreter's:
//
//   SSE form: each step one host SSE single-precision operation rounding
//   toward zero; x87 form (and the roots of either): each step one host x87
//   operation at 24-bit precision rounding to nearest, stored as a single.
//
// Each step takes its operands in the order the form does (fs before ft, the
// product before ACC in MADD.S, ACC first in the others), because the NaN an
// operation returns depends on it; so the harness compares bit for bit.
#pragma once

#include <vector>

#include "types.h"

enum class FpuRule {
    interpreter,      // the handlers as they are
    sseTowardZero,    // the SSE form
    x87Nearest,       // the x87 form
};

// The rule the recompiler's FPU translations follow now (Regcache, host SSE).
FpuRule fpuRuleInUse();

// Translated code hands some instructions to the interpreter (the delay
// slots of branches it interprets, for one): their arithmetic is the
// interpreter's own. So a recompiled run records the pc of every arithmetic
// handler call it makes, and the reference run gives those executions, in
// their order, the interpreter's arithmetic.
class FpuInterpretedCalls {
public:
    FpuInterpretedCalls();
    ~FpuInterpretedCalls();
    FpuInterpretedCalls(const FpuInterpretedCalls&) = delete;
    FpuInterpretedCalls& operator=(const FpuInterpretedCalls&) = delete;
    // The pcs (past the instruction) of the calls so far.
    const std::vector<u32>& pcs() const;
};

class FpuReference {
public:
    explicit FpuReference(FpuRule rule, std::vector<u32> interpretedPcs = {});
    ~FpuReference();
    FpuReference(const FpuReference&) = delete;
    FpuReference& operator=(const FpuReference&) = delete;

    // Arithmetic handler calls that took the reference since it began.
    static u32 calls();
};

// The single steps of each rule, for the tests of the reference itself.
u32 fpuSseStep(char op, u32 a, u32 b);  // op: + - * /
u32 fpuX87Step(char op, u32 a, u32 b);
