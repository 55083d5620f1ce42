/*
 * Runs one translated EE block, puts the machine back as it was, lets the interpreter cover the
 * same number of cycles and reports as text where the two outcomes differ; an empty string means
 * they agree. Random streams drawn from a seeded generator feed that comparison one block at a
 * time. Whole guest programs run under one back end per call, and a separate function compares the
 * two results. All of it works on the global machine state (eeRegisters, fpuRegisterFile, VU0,
 * branchUpdates), which the harness object brings up and takes down, so only one harness can live
 * at a time. The range and listing helpers take the host-address function or the disassembler's
 * machine name as a parameter, so they are not tied to the EE.
 */
#include "lockstep.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "abi_probe.h"
#include "cop2_reference.h"
#include "fpu_reference.h"
#include "ee/backend.h"
#include "ee/core.h"
#include "ee/exceptions.h"
#include "ee/hw.h"
#include "ee/interpreter.h"
#include "ee/memory.h"
#include "recompiler/ee_rec.h"
#include "recompiler/emitter/cpu_detect.h"
#include "services/config.h"
#include "support/ee_guest.h"
#include "support/files.h"
#include "vector/vu.h"

BranchUpdateLog branchUpdates;

// The labels follow the convention of ld's --wrap option for the mangled name of
// cpuBranchUpdate(): calls to it land in the __wrap_ symbol, and the __real_ symbol reaches the
// function itself. A change to that function's name or parameters changes the mangled name and has
// to be repeated in both labels.
void realBranchUpdate() __asm__("__real__Z15cpuBranchUpdatev");
void wrapBranchUpdate() __asm__("__wrap__Z15cpuBranchUpdatev");

namespace {

std::string hex32(u32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// Highest word first, so the text reads as one number: UL = {1, 2, 3, 4} gives
// 00000004_00000003_00000002_00000001.
std::string hex128(const u128& value) {
    return hex32(value.UL[3]) + "_" + hex32(value.UL[2]) + "_" + hex32(value.UL[1]) + "_" + hex32(value.UL[0]);
}

bool same128(const u128& a, const u128& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

std::string lockstepHex32(u32 value) { return hex32(value); }
std::string lockstepHex128(const u128& value) { return hex128(value); }

// The file name is appended last, so the command has to carry all its options already. A command
// that fails yields its own output as the result instead of an error, since the text only ends up
// in a test's message.
std::string lockstepDisassembly(const std::string& command, const std::vector<u8>& bytes) {
    TempDir dir;
    const std::string file = dir.file("code.bin");
    writeFileBytes(file, bytes);
    std::string output;
    if (runCommand(command + " " + file, &output) != 0) return "(" + command + " failed)\n" + output;
    // Only the instruction lines.
    std::string lines;
    // objdump puts a colon and a tab after the address of an instruction line; its headers and
    // section titles lack that pair and drop out.
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.find(":\t") != std::string::npos) lines += line + "\n";
    return lines;
}

// The bytes are a raw image without an address of their own. Shifting the listing to where the
// code really lay makes the targets of relative jumps and calls come out as true addresses.
std::string lockstepHostListing(u32 address, const std::vector<u8>& code) {
    char vma[32];
    std::snprintf(vma, sizeof vma, "0x%x", address);
    return lockstepDisassembly(std::string("objdump -D -b binary -m i386 -M intel --adjust-vma=") + vma, code);
}

// Logs pc and cycle before passing the call on, because the real update may change both. With
// forward off the call is only logged, so no event handling mixes into the comparison of a single
// block.
void wrapBranchUpdate() {
    branchUpdates.pcs.push_back(eeRegisters.pc);
    branchUpdates.cycles.push_back(eeRegisters.cycle);
    if (branchUpdates.forward) realBranchUpdate();
}

// Any failure leaves ready_ false with the reason in whyNot_. The constructor still returns
// normally then, so the destructor runs after a partial start as well.
EeLockstep::EeLockstep() {
    Config.Cpu = 0;  // stores clear translations, as with the recompiler installed
    Config.Vurec = 1;
    Config.PsxClk = 36864000;
    // In eeCoreInit's order: the units point at the VIF registers, the map at the units.
    if (eeHwInit() != 0 || vu0Create() != 0 || vu1Create() != 0 || eeMemInit() != 0) {
        whyNot_ = "the EE machine did not come up";
        return;
    }
    eeHwReset();
    vu0ResetUnit();
    vu1ResetUnit();
    // The register files are cleared as a whole first, then the few registers with a reset value
    // other than zero are set. Swapping the two steps would lose those values.
    std::memset(&eeRegisters, 0, sizeof eeRegisters);
    std::memset(&fpuRegisterFile, 0, sizeof fpuRegisterFile);
    eeRegisters.pc = eeResetPc;
    eeRegisters.CP0[cop0Status] = eeResetStatus;
    eeRegisters.CP0[cop0PRId] = eeResetPRId;
    fpuRegisterFile.fcr[0] = fpuResetFCR0;
    fpuRegisterFile.fcr[31] = fpuResetFCR31;
    x86DetectCpu();
    if (eeRecBackend.init() != 0) {
        whyNot_ = "the recompiler's code areas could not be had at their addresses";
        return;
    }
    eeRecBackend.reset();
    eeInterpBackend.reset();
    cpuBackendActive = &eeRecBackend;
    // Cleared after the resets, so the log starts empty whatever they called.
    branchUpdates = {};
    ready_ = true;
}

// Takes things down in the reverse order, and makes the interpreter the active back end so that
// nothing later calls into the recompiler after its shutdown.
EeLockstep::~EeLockstep() {
    eeRecBackend.shutdown();
    cpuBackendActive = &eeInterpBackend;
    eeHwShutdown();
    eeMemShutdown();
    vu1Destroy();
    vu0Destroy();
    Config.Cpu = 1;
    branchUpdates = {};
}

// Goes through the guest store routine on purpose: with Config.Cpu at 0 such a store also drops
// translations of the words it replaces, so new code at an old address is not run from a stale
// block.
void EeLockstep::writeCode(u32 address, const std::vector<u32>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) eeMemWrite32(address + 4 * static_cast<u32>(i), words[i]);
}

// Takes the CPU, FPU and VU0 state plus the watched ranges, and no other guest RAM. VF, VI and the
// data memory get copies of their own beside the VU0 structure, so their contents are kept even
// where the structure only refers to them.
EeMachineState EeLockstep::capture() const {
    EeMachineState state;
    state.ee = eeRegisters;
    state.fpu = fpuRegisterFile;
    state.vu0 = VU0;
    std::memcpy(state.vu0Vf, VU0.VF, sizeof state.vu0Vf);
    std::memcpy(state.vu0Vi, VU0.VI, sizeof state.vu0Vi);
    // The whole block VU0's data addresses reach: VU1's registers (CMSAR1's TPC) with it.
    state.vu0Mem.assign(VU0.Mem, VU0.Mem + vu0DataBlockSize);
    state.tlbProbeCounter = tlbProbeCounter;
    state.memory = captureRanges(watched_, eeMemHostAddress);
    return state;
}

// The VU0 structure goes back first, because the three copies after it write through the VF, VI
// and Mem it holds. Guest memory outside the watched ranges is not put back, so a test has to
// watch every range its block may store to. The watch list must also be the same as at capture,
// since ranges and saved bytes are paired by position.
void EeLockstep::restore(const EeMachineState& state) const {
    eeRegisters = state.ee;
    fpuRegisterFile = state.fpu;
    VU0 = state.vu0;
    std::memcpy(VU0.VF, state.vu0Vf, sizeof state.vu0Vf);
    std::memcpy(VU0.VI, state.vu0Vi, sizeof state.vu0Vi);
    std::memcpy(VU0.Mem, state.vu0Mem.data(), state.vu0Mem.size());
    tlbProbeCounter = state.tlbProbeCounter;
    restoreRanges(watched_, state.memory, eeMemHostAddress);
}

// Builds one line per differing register or word. In blockTiming mode the COP0 Count register and
// the cycle and event fields are left out, for runs where the two sides may count their cycles at
// different points; exact mode compares those too.
std::string EeLockstep::differences(const EeMachineState& rec, const EeMachineState& interp, EeCompare mode) const {
    std::string text;
    auto line = [&](const std::string& what, const std::string& a, const std::string& b) {
        text += "  " + what + ": recompiler " + a + ", interpreter " + b + "\n";
    };
    auto word = [&](const std::string& what, u32 a, u32 b) {
        if (a != b) line(what, hex32(a), hex32(b));
    };
    auto wide = [&](const std::string& what, const u128& a, const u128& b) {
        if (!same128(a, b)) line(what, hex128(a), hex128(b));
    };
    const EeRegisterFile& a = rec.ee;
    const EeRegisterFile& b = interp.ee;
    for (int r = 0; r < 32; ++r) wide("GPR[" + std::to_string(r) + "]", a.GPR[r], b.GPR[r]);
    wide("HI", a.HI, b.HI);
    wide("LO", a.LO, b.LO);
    for (int r = 0; r < 32; ++r)
        if (!(mode == EeCompare::blockTiming && r == cop0Count)) word("CP0[" + std::to_string(r) + "]", a.CP0[r], b.CP0[r]);
    word("pc", a.pc, b.pc);
    word("sa", a.sa, b.sa);
    word("inDelaySlot", a.inDelaySlot, b.inDelaySlot);
    word("eventMask", a.eventMask, b.eventMask);
    word("tlbProbeCounter", static_cast<u32>(rec.tlbProbeCounter), static_cast<u32>(interp.tlbProbeCounter));
    if (mode == EeCompare::exact) {
        word("cycle", a.cycle, b.cycle);
        word("iopCycleDebt", static_cast<u32>(a.iopCycleDebt), static_cast<u32>(b.iopCycleDebt));
        word("lastEeCycle", a.lastEeCycle, b.lastEeCycle);
        word("lastIopCycle", a.lastIopCycle, b.lastIopCycle);
        for (int e = 0; e < 32; ++e) {
            word("eventDelay[" + std::to_string(e) + "]", a.eventDelay[e], b.eventDelay[e]);
            word("eventStart[" + std::to_string(e) + "]", a.eventStart[e], b.eventStart[e]);
        }
    }
    for (int r = 0; r < 32; ++r) word("FPR[" + std::to_string(r) + "]", rec.fpu.fpr[r].UL, interp.fpu.fpr[r].UL);
    for (int r = 0; r < 32; ++r) word("FCR[" + std::to_string(r) + "]", rec.fpu.fcr[r], interp.fpu.fcr[r]);
    word("FPU ACC", rec.fpu.ACC.UL, interp.fpu.ACC.UL);
    for (int r = 0; r < 32; ++r) wide("VF[" + std::to_string(r) + "]", rec.vu0Vf[r], interp.vu0Vf[r]);
    for (int r = 0; r < 32; ++r) word("VI[" + std::to_string(r) + "]", rec.vu0Vi[r], interp.vu0Vi[r]);
    const VectorUnitState& u = rec.vu0;
    const VectorUnitState& v = interp.vu0;
    wide("VU0 ACC", u.ACC, v.ACC);
    word("VU0 statusFlag", u.statusFlag, v.statusFlag);
    word("VU0 macFlag", u.macFlag, v.macFlag);
    word("VU0 clipFlag", u.clipFlag, v.clipFlag);
    word("VU0 flags", u.flags, v.flags);
    word("VU0 cycle", u.cycle, v.cycle);
    word("VU0 branch", u.branch, v.branch);
    // Q and P are compared as bit patterns. As floats, two identical NaNs would count as different
    // and +0 and -0 as equal.
    u32 uq, vq, up, vp;
    std::memcpy(&uq, &u.q, 4);
    std::memcpy(&vq, &v.q, 4);
    std::memcpy(&up, &u.p, 4);
    std::memcpy(&vp, &v.p, 4);
    word("VU0 Q", uq, vq);
    word("VU0 P", up, vp);
    if (std::memcmp(u.fmac, v.fmac, sizeof u.fmac) != 0 || std::memcmp(&u.fdiv, &v.fdiv, sizeof u.fdiv) != 0 ||
        std::memcmp(&u.efu, &v.efu, sizeof u.efu) != 0)
        text += "  VU0 pipelines differ\n";
    if (rec.vu0Mem != interp.vu0Mem) text += "  VU0 data memory (with VU1's registers) differs\n";
    return text + rangeDifferences(watched_, rec.memory, interp.memory);
}

// Order matters here: the recompiled run comes first, because its cycle count sets how far the
// interpreter goes and its lists of interpreted calls are handed to the reference objects. On
// return the machine holds the recompiled outcome, whether or not the two agreed.
std::string EeLockstep::runOneBlock() {
    const EeMachineState before = capture();
    blockPc_ = eeRegisters.pc;
    EeRecBlockPointer* slot = eeRecBlockSlot(blockPc_);
    if (!slot) return "no block-pointer slot for " + hex32(blockPc_) + "\n";

    std::string problems;
    branchUpdates.clear();
    std::vector<u32> interpretedFpu, interpretedCop2;
    {
        // The probes live only for this scope, so they watch the compile and the recompiled run
        // but not the interpreter's run below. Their lists are copied out before the scope ends.
        AbiCallProbe probe;
        FpuInterpretedCalls interpreted;
        Cop2InterpretedCalls interpretedMacros;
        *slot = nullptr;
        // The slot was emptied just above, so the entry read from it next is the block compiled
        // here and not one left from an earlier run at this pc.
        if (!eeRecCompileBlock()) return "the block at " + hex32(blockPc_) + " did not compile\n";
        const u8* entry = *slot;
        hostAddress_ = static_cast<u32>(reinterpret_cast<std::uintptr_t>(entry));
        // The host code is taken as everything from the entry up to the emitter's position, which
        // holds as long as nothing else is emitted between the compile and this copy.
        hostCode_.assign(entry, static_cast<const u8*>(eeRecEmitPos));
        blockWords_.clear();
        // After the compile, eeRecCompilePc stands behind the last guest word translated. The
        // words are read before the block runs, so the listing shows what was translated even if
        // the block stores over itself. A word without host memory is listed as 0.
        for (u32 address = blockPc_; address != eeRecCompilePc; address += 4) {
            const u8* host = eeMemHostAddress(address);
            u32 w = 0;
            if (host) std::memcpy(&w, host, 4);
            blockWords_.push_back(w);
        }
        const AbiReport report = abiRunBlock(entry);
        problems += report.problems() + probe.problems();
        interpretedFpu = interpreted.pcs();
        interpretedCop2 = interpretedMacros.pcs();
    }
    recompiled_ = capture();
    recompiledUpdates_ = branchUpdates.pcs;
    branchUpdates.clear();

    // Both runs have to start from the same state; without this the interpreter would continue
    // from where the translated block ended.
    restore(before);
    // The budget for the interpreter. If the block added 12 cycles, instructions are interpreted
    // until the counter has moved by at least 12, and 12 of them at most. The differences are
    // unsigned, so a counter that wraps past zero during the block still gives the right distance.
    const u32 cycles = recompiled_.ee.cycle - before.ee.cycle;
    {
        FpuReference reference(fpuRuleInUse(), interpretedFpu);
        Cop2Reference macros(cop2Rule_.value_or(cop2RuleInUse()), interpretedCop2);
        // Guards against an interpreter that never reaches the count.
        for (u32 steps = 0; eeRegisters.cycle - before.ee.cycle < cycles && steps < cycles; ++steps)
            eeExecInstruction();
    }
    const EeMachineState interpreted = capture();
    // The branch-update pcs of both runs are kept beside the comparison; differences does not look
    // at them.
    interpretedUpdates_ = branchUpdates.pcs;

    const std::string diff = differences(recompiled_, interpreted);
    // Done before the result is judged, so the caller sees the recompiled registers and memory and
    // can check them directly.
    restore(recompiled_);
    if (diff.empty() && problems.empty()) return "";
    return "block at " + hex32(blockPc_) + ":\n" + problems + diff + lastBlockListing();
}

namespace {
std::string guestListing(u32 address, const std::vector<u32>& words, const char* mipsMachine) {
    std::vector<u8> guest(words.size() * 4);
    // An empty vector may give a null data pointer, which memcpy does not accept even for zero
    // bytes. The words are copied in host order, which on x86 is the little-endian order that -EL
    // names.
    if (!guest.empty()) std::memcpy(guest.data(), words.data(), guest.size());
    char vma[32];
    std::snprintf(vma, sizeof vma, "0x%x", address);
    return lockstepDisassembly(std::string("mipsel-linux-gnu-objdump -D -b binary -m ") + mipsMachine +
                           " -EL --adjust-vma=" + vma,
                       guest);
}
}  // namespace

std::string guestDisassembly(u32 address, const std::vector<u32>& words) {
    return guestListing(address, words, "mips:5900");
}

std::string EeLockstep::lastBlockListing() const {
    return blockListing(blockPc_, blockWords_, "mips:5900", hostAddress_, hostCode_);
}

// ---- random streams ----

u32 EeStreamRandom::reg() {
    // A small pool makes instructions of one stream share registers often, which brings out
    // dependencies between them. Register 0, which reads as zero, and register 31, which linking
    // calls write, are in it on purpose.
    static const u32 pool[] = {0, 1, 2, 3, 4, 5, 6, 31};
    return pool[below(sizeof pool / sizeof pool[0])];
}

// Favours the edges of sign extension: 0x7FFF stays 32767, 0x8000 becomes -32768 and 0xFFFF
// becomes -1 where an instruction extends the sign.
u32 EeStreamRandom::imm16() {
    switch (below(6)) {
    case 0: return 0;
    case 1: return 0xFFFF;
    case 2: return 0x8000;
    case 3: return 0x7FFF;
    case 4: return below(16);
    default: return word() & 0xFFFF;
    }
}

// Besides the two ends 0 and 31, one case favours small counts: 1 + below(4) gives 1 to 4.
u32 EeStreamRandom::shift() {
    switch (below(4)) {
    case 0: return 0;
    case 1: return 31;
    case 2: return 1 + below(4);
    default: return below(32);
    }
}

// Mixes edge patterns with small, sign-extended and fully random values. In the third case the
// word 0x80000001 becomes 0xFFFFFFFF80000001, the form in which 64-bit MIPS registers hold 32-bit
// results; the last case gives upper halves that do not match the lower ones.
u64 EeStreamRandom::value64() {
    static const u64 patterns[] = {0,
                                   0xFFFFFFFFFFFFFFFF,
                                   0x0000000080000000,
                                   0xFFFFFFFF80000000,
                                   0x000000007FFFFFFF,
                                   0x7FFFFFFFFFFFFFFF,
                                   0x8000000000000000,
                                   0x00000000FFFFFFFF,
                                   0xFFFFFFFF00000000,
                                   1,
                                   0x0000000100000000};
    switch (below(4)) {
    case 0: return patterns[below(sizeof patterns / sizeof patterns[0])];
    case 1: return below(64);  // small, for shifts and counts
    case 2: return static_cast<u64>(static_cast<s64>(static_cast<s32>(word())));  // a sign-extended word
    default: return (u64{word()} << 32) | word();
    }
}

namespace {

u32 rType(EeStreamRandom& r, u32 funct) { return (r.reg() << 21) | (r.reg() << 16) | (r.reg() << 11) | funct; }

// An offset that stays inside the data window from either mapped base.
u32 memoryOffset(EeStreamRandom& r) {
    // The base registers point at the middle of the window, so the offset runs from -span to span
    // - 1. With a window of 0x1000 bytes, span is 0x7F0 and addresses lie from 0x10 to 0xFEF
    // inside it, which leaves room for a 16-byte access at the top. The mask turns a negative
    // offset into its 16-bit field: -4 becomes 0xFFFC.
    const u32 span = streamDataWindowSize / 2 - 16;
    return (r.below(2 * span) - span) & 0xFFFF;
}

u32 memoryBase(EeStreamRandom& r) {
    if (r.chance(8)) return streamBaseUnmapped;
    return r.chance(2) ? streamBaseKuseg : streamBaseKseg0;
}

}  // namespace

EeOpcodeChoice eeSpecialOp(const char* mnemonic, u32 funct) {
    return {mnemonic, [funct](EeStreamRandom& r) { return rType(r, funct); }};
}

EeOpcodeChoice eeShiftOp(const char* mnemonic, u32 funct) {
    return {mnemonic, [funct](EeStreamRandom& r) { return (r.reg() << 16) | (r.reg() << 11) | (r.shift() << 6) | funct; }};
}

EeOpcodeChoice eeImmediateOp(const char* mnemonic, u32 opcode) {
    return {mnemonic, [opcode](EeStreamRandom& r) { return (opcode << 26) | (r.reg() << 21) | (r.reg() << 16) | r.imm16(); }};
}

// The base comes from the reserved base registers rather than from the random pool, so that the
// address is one the harness has prepared. The offset is not aligned, so misaligned accesses are
// drawn too.
EeOpcodeChoice eeMemoryOp(const char* mnemonic, u32 opcode) {
    return {mnemonic, [opcode](EeStreamRandom& r) {
                return (opcode << 26) | (memoryBase(r) << 21) | (r.reg() << 16) | memoryOffset(r);
            }};
}

EeOpcodeChoice eeBranchOp(const char* mnemonic, u32 opcode, u32 rt) {
    return {mnemonic,
            [opcode, rt](EeStreamRandom& r) {
                // For these opcodes the rt field is not a second operand: under opcode 1 it
                // selects which branch is meant, and the others compare with zero. They take the
                // rt passed in; the remaining branches, such as beq, draw a second register.
                const u32 t = opcode == 1 || opcode == 6 || opcode == 7 || opcode == 22 || opcode == 23 ? rt : r.reg();
                return (opcode << 26) | (r.reg() << 21) | (t << 16) | (r.word() & 0xFFFF);
            },
            true};
}

// Random bits are only added under the mask, never cleared from the word. With word 0x70000000 and
// mask 0x001F0000 just the rt field varies.
EeOpcodeChoice eeWordOp(const char* mnemonic, u32 word, u32 randomMask, bool endsStream) {
    return {mnemonic, [word, randomMask](EeStreamRandom& r) { return word | (r.word() & randomMask); }, endsStream};
}

// Register 0 of both the GPRs and VF is kept out of the random fill, because the hardware holds it
// constant and translated code may rely on that.
void randomRegisterState(EeStreamRandom& random) {
    eeRegisters.GPR[0] = {};
    for (int r = 1; r < 32; ++r) {
        eeRegisters.GPR[r].UD[0] = random.value64();
        eeRegisters.GPR[r].UD[1] = (u64{random.word()} << 32) | random.word();
    }
    eeRegisters.HI.UD[0] = random.value64();
    eeRegisters.HI.UD[1] = random.value64();
    eeRegisters.LO.UD[0] = random.value64();
    eeRegisters.LO.UD[1] = random.value64();
    eeRegisters.sa = random.below(128);
    // The narrowed 64-bit values bring the edge patterns' lower halves into the FPU, for example
    // 0x80000000, which is -0 as a float.
    for (FpuRegister& f : fpuRegisterFile.fpr) f.UL = random.chance(4) ? random.word() : static_cast<u32>(random.value64());
    fpuRegisterFile.ACC.UL = random.word();
    for (int r = 1; r < 32; ++r)
        for (u32& lane : VU0.VF[r].UL) lane = random.word();
    for (u32& lane : VU0.ACC.UL) lane = random.word();
    // Set last, since the loop above has filled these registers with random values. The first two
    // address the same middle of the window through two views; the third lies between 0x20000000
    // and 0x2FFFFFF0, aligned to 16 bytes.
    eeRegisters.GPR[streamBaseKuseg].UD[0] = streamDataWindow + streamDataWindowSize / 2;
    eeRegisters.GPR[streamBaseKseg0].UD[0] = 0x80000000 | (streamDataWindow + streamDataWindowSize / 2);
    eeRegisters.GPR[streamBaseUnmapped].UD[0] = 0x20000000 | (random.word() & 0x0FFFFFF0);
}

// Stops at the first stream whose report is not empty. One generator serves all streams, so stream
// n depends on every draw before it: to repeat a failure, run again with the reported seed and at
// least n + 1 streams.
std::string runRandomStreams(EeLockstep& machine, const std::vector<EeOpcodeChoice>& body,
                             const std::vector<EeOpcodeChoice>& ends, u32 count, u32 seed, u32 maxBody,
                             const std::function<void(EeStreamRandom&)>& moreState) {
    EeStreamRandom random(seed);
    for (u32 n = 0; n < count; ++n) {
        const RandomStream stream = drawRandomStream(random, body, ends, maxBody);
        const std::string& mnemonics = stream.mnemonics;
        machine.writeCode(streamCodeAddress, stream.words);
        randomRegisterState(random);
        // Runs after the random fill, so it can replace registers, but before the COP0 fields and
        // pc below, which it therefore cannot change.
        if (moreState) moreState(random);
        // Exceptions start from a clean COP0 state.
        eeRegisters.CP0[cop0Status] = eeResetStatus & ~0x2u;
        // Keeps an exception in one stream from showing in the next. Bit 1 of Status, cleared
        // above, is EXL on MIPS: while it is set, a new exception does not write EPC.
        eeRegisters.CP0[cop0Cause] = 0;
        eeRegisters.CP0[cop0EPC] = 0;
        eeRegisters.inDelaySlot = 0;
        eeRegisters.pc = streamCodeAddress;
        const std::string report = machine.runOneBlock();
        if (!report.empty())
            return "stream " + std::to_string(n) + " (seed " + std::to_string(seed) + "): " + mnemonics + "\n" + report;
    }
    return "";
}

// ---- guest fixture programs ----

EeProgramResult runEeProgram(const std::string& program, EeGuestBackend backend, bool& skipped,
                             const std::function<void(EeGuest&)>& prepare, const EeProgramResult* recompiled) {
    // To compare two back ends, call this for the recompiler first and pass its result as
    // recompiled to the interpreter's call. The interpreter then follows the arithmetic rules in
    // use for translated code, except where the recompiled run called the interpreter itself.
    // Without that argument it keeps its own rules.
    EeProgramResult result;
    // As at program start, for each back end alike.
    tlbProbeCounter = 0;
    std::memset(tlb, 0, sizeof tlb);
    // Has to come before the create calls below, as it would wipe whatever they set up in the
    // structures.
    VU0 = {};  // the units' flags outlive a destroy and a reset
    VU1 = {};
    EeGuest guest(backend);
    if (guest.recompilerMissing()) {
        // Only ever set, never cleared, so one flag can be passed through several runs. The units
        // are not created yet at this point, so the early return has nothing to destroy.
        skipped = true;
        return result;
    }
    // After the hardware registers, whose VIF blocks the units point at.
    EXPECT_EQ(vu0Create(), 0);
    EXPECT_EQ(vu1Create(), 0);
    vu0ResetUnit();
    vu1ResetUnit();
    if (guest.ready() && guest.loadElf(program)) {
        // The guest harness sets only the EE registers to their power-on state.
        std::memset(&fpuRegisterFile, 0, sizeof fpuRegisterFile);
        fpuRegisterFile.fcr[0] = fpuResetFCR0;
        fpuRegisterFile.fcr[31] = fpuResetFCR31;
        // Called after the ELF is loaded and the FPU is reset, so it can look up symbols and
        // override the starting state.
        if (prepare) prepare(guest);
        if (backend == EeGuestBackend::recompiler) {
            FpuInterpretedCalls interpreted;
            Cop2InterpretedCalls interpretedMacros;
            result.ran = guest.runTo("done");
            result.interpretedFpu = interpreted.pcs();
            result.interpretedCop2 = interpretedMacros.pcs();
        } else {
            FpuReference reference(recompiled ? fpuRuleInUse() : FpuRule::interpreter,
                                   recompiled ? recompiled->interpretedFpu : std::vector<u32>{});
            Cop2Reference macros(recompiled ? cop2RuleInUse() : Cop2Rule::interpreter,
                                 recompiled ? recompiled->interpretedCop2 : std::vector<u32>{});
            result.ran = guest.runTo("done");
        }
        EXPECT_TRUE(result.ran) << program << ": pc stopped at 0x" << std::hex << guest.pc();
        result.ee = eeRegisters;
        result.fpu = fpuRegisterFile;
        result.ram.assign(eeRam, eeRam + eeRamSize);
        // VU0's registers have to be copied here, before the units are destroyed below.
        std::memcpy(result.vu0Vf, VU0.VF, sizeof result.vu0Vf);
        std::memcpy(result.vu0Vi, VU0.VI, sizeof result.vu0Vi);
        result.vu0Acc = VU0.ACC;
    }
    vu1Destroy();
    vu0Destroy();
    return result;
}

// Compares final states only. COP0 Count and the cycle fields are left out, because the back ends
// need not count alike over a whole program.
std::string programDifferences(const EeProgramResult& rec, const EeProgramResult& interp) {
    std::string text;
    auto line = [&](const std::string& what, const std::string& a, const std::string& b) {
        text += "  " + what + ": recompiler " + a + ", interpreter " + b + "\n";
    };
    auto wide = [&](const std::string& what, const u128& a, const u128& b) {
        if (!same128(a, b)) line(what, hex128(a), hex128(b));
    };
    auto word = [&](const std::string& what, u32 a, u32 b) {
        if (a != b) line(what, hex32(a), hex32(b));
    };
    for (int r = 0; r < 32; ++r) wide("GPR[" + std::to_string(r) + "]", rec.ee.GPR[r], interp.ee.GPR[r]);
    wide("HI", rec.ee.HI, interp.ee.HI);
    wide("LO", rec.ee.LO, interp.ee.LO);
    for (int r = 0; r < 32; ++r)
        if (r != cop0Count) word("CP0[" + std::to_string(r) + "]", rec.ee.CP0[r], interp.ee.CP0[r]);
    word("pc", rec.ee.pc, interp.ee.pc);
    word("sa", rec.ee.sa, interp.ee.sa);
    for (int r = 0; r < 32; ++r) word("FPR[" + std::to_string(r) + "]", rec.fpu.fpr[r].UL, interp.fpu.fpr[r].UL);
    for (int r = 0; r < 32; ++r) word("FCR[" + std::to_string(r) + "]", rec.fpu.fcr[r], interp.fpu.fcr[r]);
    word("FPU ACC", rec.fpu.ACC.UL, interp.fpu.ACC.UL);
    for (int r = 0; r < 32; ++r) wide("VF[" + std::to_string(r) + "]", rec.vu0Vf[r], interp.vu0Vf[r]);
    for (int r = 0; r < 32; ++r) word("VI[" + std::to_string(r) + "]", rec.vu0Vi[r], interp.vu0Vi[r]);
    wide("VU0 ACC", rec.vu0Acc, interp.vu0Acc);
    int shown = 0;
    // Stops after eight differing words, so one stray copy loop does not flood the message. The
    // bounds cover both images; a run that never loaded has empty RAM and shows up through the
    // size check after the loop.
    for (u32 i = 0; i + 4 <= rec.ram.size() && i + 4 <= interp.ram.size() && shown < 8; i += 4) {
        u32 a, b;
        std::memcpy(&a, &rec.ram[i], 4);
        std::memcpy(&b, &interp.ram[i], 4);
        if (a == b) continue;
        line("RAM " + hex32(i), hex32(a), hex32(b));
        ++shown;
    }
    if (rec.ram.size() != interp.ram.size()) text += "  RAM sizes differ\n";
    return text;
}

// The layout is body, ending instruction, delay slot, two zero words, which are nops on MIPS. A
// body length of 2 gives 6 words in all, and a length of 0 is possible. Both lists must hold at
// least one choice. The endsStream mark is not consulted, so a body list with branches can put one
// in the middle or in the delay slot.
RandomStream drawRandomStream(EeStreamRandom& random, const std::vector<EeOpcodeChoice>& body,
                              const std::vector<EeOpcodeChoice>& ends, u32 maxBody) {
    RandomStream stream;
    const u32 length = random.below(maxBody + 1);
    for (u32 i = 0; i < length; ++i) {
        const EeOpcodeChoice& op = body[random.below(static_cast<u32>(body.size()))];
        stream.words.push_back(op.encode(random));
        stream.mnemonics += std::string(op.mnemonic) + " ";
    }
    const EeOpcodeChoice& end = ends[random.below(static_cast<u32>(ends.size()))];
    stream.words.push_back(end.encode(random));
    const EeOpcodeChoice& slot = body[random.below(static_cast<u32>(body.size()))];
    stream.words.push_back(slot.encode(random));
    stream.mnemonics += std::string(end.mnemonic) + " / " + slot.mnemonic;
    // Room after the stream: a branch not taken goes on at its delay slot's successor.
    stream.words.push_back(0);
    stream.words.push_back(0);
    return stream;
}

std::vector<std::vector<u8>> captureRanges(const std::vector<GuestRange>& ranges, GuestHostAddress host) {
    std::vector<std::vector<u8>> memory;
    for (const GuestRange& range : ranges) {
        std::vector<u8> bytes(range.size);
        // The host address is asked for byte by byte, so a range may cross pages that are not
        // adjacent in host memory. Bytes without memory behind them read as 0 on both sides and so
        // never count as a difference.
        for (u32 i = 0; i < range.size; ++i) {
            const u8* at = host(range.address + i);
            bytes[i] = at ? *at : 0;
        }
        memory.push_back(std::move(bytes));
    }
    return memory;
}

void restoreRanges(const std::vector<GuestRange>& ranges, const std::vector<std::vector<u8>>& memory,
                   GuestHostAddress host) {
    // Host bytes directly: a store through the accessors would forget translations.
    for (std::size_t r = 0; r < ranges.size() && r < memory.size(); ++r)
        for (u32 i = 0; i < ranges[r].size; ++i)
            if (u8* at = host(ranges[r].address + i)) *at = memory[r][i];
}

// Compares word by word and shows at most eight words for each range, so a range with many
// differences does not hide those of the next.
std::string rangeDifferences(const std::vector<GuestRange>& ranges, const std::vector<std::vector<u8>>& recompiled,
                             const std::vector<std::vector<u8>>& interpreted) {
    std::string text;
    for (std::size_t m = 0; m < ranges.size() && m < recompiled.size() && m < interpreted.size(); ++m) {
        int shown = 0;
        for (u32 i = 0; i + 4 <= ranges[m].size && shown < 8; i += 4) {
            u32 x, y;
            std::memcpy(&x, &recompiled[m][i], 4);
            std::memcpy(&y, &interpreted[m][i], 4);
            if (x == y) continue;
            text += "  memory " + hex32(ranges[m].address + i) + ": recompiler " + hex32(x) + ", interpreter " +
                    hex32(y) + "\n";
            ++shown;
        }
    }
    return text;
}

std::string blockListing(u32 guestPc, const std::vector<u32>& guestWords, const char* mipsMachine, u32 hostAddress,
                         const std::vector<u8>& hostCode) {
    std::string text = "guest block:\n" + guestListing(guestPc, guestWords, mipsMachine);
    text += "host code:\n" + lockstepHostListing(hostAddress, hostCode);
    return text;
}
