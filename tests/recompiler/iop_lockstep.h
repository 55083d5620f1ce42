// The lockstep harness for the IOP: the IOP recompiler checked against the
// IOP interpreter, with the pieces of the EE harness (lockstep.h): the
// random generator, the opcode choices and stream drawing, the ABI
// trampoline and call probe, the objdump listings.
//
// From one state (iopRegs, the watched IOP memory) one block runs under the
// recompiler, through the ABI trampoline and with the call probe on; then,
// from the same state, the interpreter runs the same number of instructions
// (the cycles the block counted). Both results are compared field by field.
//
//   IopLockstep machine;                 // memory maps, hardware, IOP recompiler (Cpu 0)
//   if (!machine.ready()) GTEST_SKIP() << machine.whyNot();
//   machine.writeCode(0x00100000, {word, word, ...});
//   iopRegs.pc = 0x00100000;
//   EXPECT_EQ(machine.runOneBlock(), "");
#pragma once

#include <string>
#include <vector>

#include "iop/iop.h"
#include "lockstep.h"
#include "support/iop_guest.h"
#include "types.h"

// The IOP branch test as both back ends call it: each call is recorded (pc
// and cycle); the real test runs only while forward is set. The recompiler
// calls it after every branch, the interpreter only after taken ones:
// unforwarded, it changes nothing, so the two states compare bit for bit.
extern BranchUpdateLog iopBranchTests;

struct IopMachineState {
    IopRegisterFile regs;
    std::vector<std::vector<u8>> memory;  // one per watched range
};

class IopLockstep {
public:
    IopLockstep();
    ~IopLockstep();
    IopLockstep(const IopLockstep&) = delete;
    IopLockstep& operator=(const IopLockstep&) = delete;

    bool ready() const { return ready_; }
    const std::string& whyNot() const { return whyNot_; }

    void watch(GuestRange range) { watched_.push_back(range); }
    // Written through iopMemWrite32, so translations of the old words go.
    void writeCode(u32 address, const std::vector<u32>& words);

    IopMachineState capture() const;
    void restore(const IopMachineState& state) const;
    // Every difference, one line each; empty when equal. The instruction
    // word field is left out: translated code stores it only for the
    // routines that read it.
    std::string differences(const IopMachineState& recompiled, const IopMachineState& interpreted) const;

    // One block at iopRegs.pc, recompiled freshly, then the interpreter.
    // Empty when everything compared equal, the trampoline found every
    // register but EAX, ECX and EDX given back and every call out had an
    // aligned stack and the host's control state. The recompiler's result
    // stays in place.
    std::string runOneBlock();
    std::string lastBlockListing() const;
    // The pc at each branch test of the last runOneBlock, per back end.
    const std::vector<u32>& recompiledTests() const { return recompiledTests_; }
    const std::vector<u32>& interpretedTests() const { return interpretedTests_; }

private:
    IopGuest guest_{IopGuestBackend::recompiler};
    bool ready_ = false;
    std::string whyNot_;
    std::vector<GuestRange> watched_;
    std::vector<u32> recompiledTests_;
    std::vector<u32> interpretedTests_;
    u32 blockPc_ = 0;
    std::vector<u32> blockWords_;
    std::vector<u8> hostCode_;
    u32 hostAddress_ = 0;
};

// One instruction under the interpreter, as its run loop executes it.
void iopInterpretOne();

// count streams from seed, each from a random register state; see runRandomStreams.
std::string runIopRandomStreams(IopLockstep& machine, const std::vector<EeOpcodeChoice>& body,
                                const std::vector<EeOpcodeChoice>& ends, u32 count, u32 seed, u32 maxBody = 8);
// Fills the general registers (r0 aside), HI, LO and the GTE registers with
// random values and points the stream bases at the data window.
void iopRandomRegisterState(EeStreamRandom& random);

// The opcode groups the streams draw from.
std::vector<EeOpcodeChoice> iopIntegerOps();
std::vector<EeOpcodeChoice> iopMemoryOps();
std::vector<EeOpcodeChoice> iopBranchOps();
std::vector<EeOpcodeChoice> iopSystemOps();  // SYSCALL, BREAK, COP0, RFE, the tracer marker, unassigned words
std::vector<EeOpcodeChoice> iopGteOps();     // COP2 moves and commands
