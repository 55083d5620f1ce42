// The lockstep harness: the EE recompiler checked against the interpreter.
//
// From one state (EE registers, FPU registers, VU0, the watched guest memory)
// one block runs under the recompiler, through the ABI trampoline and with
// the call probe on; then, from the same state, the interpreter runs the same
// number of instructions (the cycles the block counted). Both results are
// compared field by field; a report names every difference and shows the
// guest block and its host code (objdump).
//
//   EeLockstep machine;                 // memory map, hardware, VUs, recompiler (Cpu 0)
//   if (!machine.ready()) GTEST_SKIP() << machine.whyNot();
//   machine.writeCode(0x00100000, {word, word, ...});
//   eeRegisters.pc = 0x00100000;
//   EXPECT_EQ(machine.runOneBlock(), "");
//
// Random streams (randomStreams) draw instructions from a list of encoders,
// so each recompiler issue adds its opcodes to the list it checks.
//
// FPU arithmetic and, with the VU recompilers on, VU0's macro arithmetic are
// the deliberate differences: the interpreter's run follows the rule of the
// translated forms in use (fpu_reference.h, cop2_reference.h), so that their
// results too compare bit for bit.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <random>
#include <string>
#include <vector>

#include "cop2_reference.h"
#include "ee/registers.h"
#include "fpu_reference.h"
#include "support/ee_guest.h"
#include "vector/vu.h"
#include "types.h"

// The per-branch update as translated and interpreted code call it: each call
// is recorded (pc and cycle at the call); it runs the real update only while
// forward is set. Unforwarded, a block's update changes nothing, so the two
// back ends' states compare bit for bit.
struct BranchUpdateLog {
    bool forward = false;
    std::vector<u32> pcs;
    std::vector<u32> cycles;
    void clear() {
        pcs.clear();
        cycles.clear();
    }
};
extern BranchUpdateLog branchUpdates;

struct GuestRange {
    u32 address;
    u32 size;
};

struct EeMachineState {
    EeRegisterFile ee;
    FpuRegisterFile fpu;
    VectorUnitState vu0;  // flags, pipelines, Q and P (the pointers stay the unit's own)
    u128 vu0Vf[32];
    u32 vu0Vi[32];
    std::vector<u8> vu0Mem;
    std::vector<std::vector<u8>> memory;  // one per watched range
    int tlbProbeCounter;                  // TLBP's count, kept outside the registers
};

// What a comparison leaves out, each with its reason.
enum class EeCompare {
    exact,
    // Translated code counts cycles per block, after the block's per-branch
    // update: the update's IOP catch-up fields lag, and the counters and
    // events fire at other instructions, so Count, cycle and those fields
    // are left out.
    blockTiming,
};

// VU1: from one snapshot of VU1 (VF, VI, ACC, Q and P, the flag fields, data
// and micro memory, TPC) a micro program runs to its end under the
// interpreter (eeInterpRunVU1) and under the recompiler (executeVU1Block
// until VPU-STAT bit 8 clears, each block through the ABI trampoline with the
// call probe on); then the two results are compared.
//
//   machine.loadVu1Program(0, {{lower, upper}, ...});
//   EXPECT_EQ(machine.runVu1Program(0), "");
struct Vu1MachineState {
    VectorUnitState vu1;  // fields, pipelines, Q and P (the pointers stay the unit's own)
    u128 vf[32];
    u32 vi[32];
    std::vector<u8> data;
    std::vector<u8> micro;
    u32 vpuStat;
    u32 vif1Stat;
    std::string console;               // what the run printed
    std::vector<std::array<u32, 5>> kicks;  // GS path-1 packets handed over: offset and first four words
};

enum class Vu1Compare {
    // Every register, field and memory word bit for bit.
    exact,
    // Translated arithmetic runs in single precision, rounded toward zero and
    // without clamping: float lanes of VF, ACC, Q, P and data memory agree to a
    // relative 2^-16 (exponent-255 patterns of the interpreter against any
    // large value); everything else bit for bit.
    singlePrecision,
};

class EeLockstep {
public:
    EeLockstep();
    ~EeLockstep();
    EeLockstep(const EeLockstep&) = delete;
    EeLockstep& operator=(const EeLockstep&) = delete;

    bool ready() const { return ready_; }
    const std::string& whyNot() const { return whyNot_; }

    // Memory that capture and restore take along and that comparisons look at.
    void watch(GuestRange range) { watched_.push_back(range); }
    // Written through the EE accessors, so translations of the old words go.
    void writeCode(u32 address, const std::vector<u32>& words);

    EeMachineState capture() const;
    void restore(const EeMachineState& state) const;
    // Every difference between two states, one line each; empty when equal.
    std::string differences(const EeMachineState& recompiled, const EeMachineState& interpreted,
                            EeCompare mode = EeCompare::exact) const;

    // One block at eeRegisters.pc, recompiled freshly, then the interpreter.
    // Empty when everything compared equal, the trampoline found every
    // register given back and every call out had an aligned stack and the
    // host's control state. The recompiler's result stays in place.
    std::string runOneBlock();
    // The last block's guest words and host code, disassembled.
    std::string lastBlockListing() const;
    // The recompiler's state after the last runOneBlock.
    const EeMachineState& recompiledState() const { return recompiled_; }
    // VU1 (vu_lockstep.cpp).
    void loadVu1Program(u32 offset, const std::vector<std::pair<u32, u32>>& pairs) const;
    Vu1MachineState captureVu1() const;
    void restoreVu1(const Vu1MachineState& state) const;
    std::string vu1Differences(const Vu1MachineState& recompiled, const Vu1MachineState& interpreted,
                               Vu1Compare mode) const;
    // Starts VU1 at tpc (vu1ExecMicro) from the current state and runs it to its
    // end under both back ends. Empty when both agreed, the trampoline found
    // every register given back and every call out had an aligned stack and the
    // host's control state. The recompiler's result stays in place.
    std::string runVu1Program(u32 tpc, Vu1Compare mode = Vu1Compare::exact);
    const Vu1MachineState& vu1RecompiledState() const { return vu1Recompiled_; }
    const Vu1MachineState& vu1InterpretedState() const { return vu1Interpreted_; }
    // executeVU1Block calls the recompiler's run of the last runVu1Program took.
    u32 vu1Calls() const { return vu1Calls_; }

    // The rule runOneBlock holds macro arithmetic to, where cop2RuleInUse's
    // does not fit (FPU arithmetic before it in the block loads the FPU's MXCSR).
    void setCop2Rule(Cop2Rule rule) { cop2Rule_ = rule; }

    // The pc at each per-branch update of the last runOneBlock, per back end.
    const std::vector<u32>& recompiledUpdates() const { return recompiledUpdates_; }
    const std::vector<u32>& interpretedUpdates() const { return interpretedUpdates_; }

private:
    bool ready_ = false;
    std::string whyNot_;
    std::vector<GuestRange> watched_;
    EeMachineState recompiled_;
    std::vector<u32> recompiledUpdates_;
    std::vector<u32> interpretedUpdates_;
    u32 blockPc_ = 0;
    std::vector<u32> blockWords_;
    std::vector<u8> hostCode_;
    u32 hostAddress_ = 0;
    Vu1MachineState vu1Recompiled_;
    Vu1MachineState vu1Interpreted_;
    u32 vu1Calls_ = 0;
    std::optional<Cop2Rule> cop2Rule_;
};

// The words as mipsel objdump disassembles them at address, one line each.
std::string guestDisassembly(u32 address, const std::vector<u32>& words);
// Pieces of the reports, shared by the EE and VU1 harnesses.
std::string lockstepHex32(u32 value);
std::string lockstepHex128(const u128& value);
// The instruction lines objdump (command: the tool and its options) prints for bytes.
std::string lockstepDisassembly(const std::string& command, const std::vector<u8>& bytes);
// Host code at address, disassembled.
std::string lockstepHostListing(u32 address, const std::vector<u8>& code);

// Random instruction streams.
class EeStreamRandom {
public:
    explicit EeStreamRandom(u32 seed) : engine_(seed) {}
    u32 below(u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(engine_); }
    bool chance(u32 oneIn) { return below(oneIn) == 0; }
    u32 word() { return static_cast<u32>(engine_()); }
    // A register of a small pool, r0 included, so that operands alias often.
    u32 reg();
    // A 16-bit immediate: 0 and the extremes often, else anything.
    u32 imm16();
    // A shift amount: 0, 31 and small ones often.
    u32 shift();
    // A 64-bit value with the patterns that matter (0, -1, sign boundaries) often.
    u64 value64();

private:
    std::mt19937 engine_;
};

// The general registers streams use as bases of loads and stores: they hold
// addresses inside the data window (r28 through KUSEG, r29 through KSEG0) or,
// r27, an address without memory.
constexpr u32 streamDataWindow = 0x00200000;
constexpr u32 streamDataWindowSize = 0x2000;
constexpr u32 streamCodeAddress = 0x00100000;
constexpr int streamBaseKuseg = 28;
constexpr int streamBaseKseg0 = 29;
constexpr int streamBaseUnmapped = 27;

struct EeOpcodeChoice {
    const char* mnemonic;
    std::function<u32(EeStreamRandom&)> encode;
    bool endsStream = false;  // a branch or jump: only as the last word before its delay slot
};

// Encoders of the common shapes.
EeOpcodeChoice eeSpecialOp(const char* mnemonic, u32 funct);          // rd, rs, rt
EeOpcodeChoice eeShiftOp(const char* mnemonic, u32 funct);            // rd, rt, sa
EeOpcodeChoice eeImmediateOp(const char* mnemonic, u32 opcode);       // rt, rs, imm
EeOpcodeChoice eeMemoryOp(const char* mnemonic, u32 opcode);          // rt, offset(base)
EeOpcodeChoice eeBranchOp(const char* mnemonic, u32 opcode, u32 rt);  // rs, rt (or a REGIMM rt), offset
EeOpcodeChoice eeWordOp(const char* mnemonic, u32 word, u32 randomMask, bool endsStream = false);

// One stream: up to maxBody words drawn from body, then a word from ends (a
// branch or jump) with a delay slot from body, then two zero words (a branch
// not taken goes on at its delay slot's successor). mnemonics names them.
struct RandomStream {
    std::vector<u32> words;
    std::string mnemonics;
};
RandomStream drawRandomStream(EeStreamRandom& random, const std::vector<EeOpcodeChoice>& body,
                              const std::vector<EeOpcodeChoice>& ends, u32 maxBody);

// Pieces every back end's harness uses. The guest memory of a range is
// reached through the host address of each byte (null: no memory there).
using GuestHostAddress = u8* (*)(u32);
std::vector<std::vector<u8>> captureRanges(const std::vector<GuestRange>& ranges, GuestHostAddress host);
void restoreRanges(const std::vector<GuestRange>& ranges, const std::vector<std::vector<u8>>& memory,
                   GuestHostAddress host);
// The first differing words of each range, one line each.
std::string rangeDifferences(const std::vector<GuestRange>& ranges, const std::vector<std::vector<u8>>& recompiled,
                             const std::vector<std::vector<u8>>& interpreted);
// A block's guest words (objdump for the MIPS machine named, e.g. "mips:5900")
// and its host code, disassembled.
std::string blockListing(u32 guestPc, const std::vector<u32>& guestWords, const char* mipsMachine, u32 hostAddress,
                         const std::vector<u8>& hostCode);

// count streams from seed: each a random register state, up to maxBody words
// drawn from body, then a word from ends (a branch or jump) with a delay slot
// from body. Returns the first failing stream's report, or empty. moreState,
// when given, adds to each stream's random state.
std::string runRandomStreams(EeLockstep& machine, const std::vector<EeOpcodeChoice>& body,
                             const std::vector<EeOpcodeChoice>& ends, u32 count, u32 seed, u32 maxBody = 8,
                             const std::function<void(EeStreamRandom&)>& moreState = {});
// Fills the general registers (r0 aside), HI, LO, SA, the FPU registers and
// VU0's VF registers and accumulator with random values and points the
// stream bases at the data window.
void randomRegisterState(EeStreamRandom& random);

// ---- guest fixture programs under both back ends ----

// The state a fixture program leaves: registers (VU0's too) and all of EE RAM.
struct EeProgramResult {
    EeRegisterFile ee;
    FpuRegisterFile fpu;
    std::vector<u8> ram;
    u128 vu0Vf[32];
    u32 vu0Vi[32];
    u128 vu0Acc;
    bool ran = false;
    std::vector<u32> interpretedFpu;   // recompiled: FPU arithmetic the interpreter did
    std::vector<u32> interpretedCop2;  // and VU0 macro arithmetic
};

// Runs a fixture program to its `done` under one back end, from the state of
// program start (TLB and vector units as at power-on). prepare, when given,
// runs after the load (to put operands into memory). An interpreted run
// against a recompiled result holds the FPU arithmetic to the reference of
// the form in use (fpu_reference.h) and the macro arithmetic to the
// translated rule (cop2_reference.h). skipped is set when the recompiler's
// code areas could not be had.
EeProgramResult runEeProgram(const std::string& program, EeGuestBackend backend, bool& skipped,
                             const std::function<void(EeGuest&)>& prepare = {},
                             const EeProgramResult* recompiled = nullptr);
// The differences between two results, one line each; Count, cycle and the
// IOP catch-up are left out (translated code counts them per block).
std::string programDifferences(const EeProgramResult& recompiled, const EeProgramResult& interpreted);
