/*
 * Runs one guest block twice from the same captured state, first as freshly translated code and
 * then on the interpreter until the cycle counter has advanced as far, and returns the differences
 * as text. The linker wrap diverts the branch test of both back ends into iopBranchTests, whose
 * pcs are set aside after each run. Both runs work on the global iopRegs and IOP memory, so the
 * result depends on capture and restore being called in the right order. The stream runner feeds
 * this with random code and registers and stops at the first report; the opcode lists at the end
 * supply its choices.
 */
#include "iop_lockstep.h"

#include <cstdio>
#include <cstring>

#include "abi_probe.h"
#include "iop/iop_interp.h"
#include "recompiler/iop_rec.h"

namespace {
// Forwarded unless a lockstep block runs: fixture programs need the real test.
BranchUpdateLog forwardedLog() {
    BranchUpdateLog log;
    log.forward = true;
    return log;
}
}  // namespace

BranchUpdateLog iopBranchTests = forwardedLog();

// With the linker's wrap option, calls to the branch test reach the __wrap_ symbol and __real_
// names the original. The labels spell out the mangled name, so renaming the function or changing
// its parameters means changing both.
void realIopBranchTest() __asm__("__real__Z13iopBranchTestv");
void wrapIopBranchTest() __asm__("__wrap__Z13iopBranchTestv");

// Logs before forwarding, so an entry holds pc and cycle as the caller left them, whatever the
// real test then does.
void wrapIopBranchTest() {
    iopBranchTests.pcs.push_back(iopRegs.pc);
    iopBranchTests.cycles.push_back(iopRegs.cycle);
    if (iopBranchTests.forward) realIopBranchTest();
}

namespace {

std::string hex32(u32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// The table has one entry per 64 KB: 0x00101234 takes entry 0x0010 and offset 0x1234. The pointer
// holds good only up to the end of that page, and a page without an entry gives null.
u8* iopHost(u32 address) {
    u8* page = iopPageReadLut[address >> 16];
    return page ? page + (address & 0xFFFF) : nullptr;
}

}  // namespace

// pc and cycle move on before the handler runs, so a handler sees pc already past its instruction.
// The top six bits pick the handler: 0x24420001 >> 26 is 9, addiu.
void iopInterpretOne() {
    iopRegs.code = iopMemTableRead32(iopRegs.pc);
    iopRegs.pc += 4;
    iopRegs.cycle += 1;
    iopOpTable.primary[iopRegs.code >> 26]();
}

IopLockstep::IopLockstep() {
    if (guest_.recompilerMissing()) {
        whyNot_ = "the IOP recompiler could not start";
        return;
    }
    if (!guest_.ready()) {
        whyNot_ = "the IOP machine did not come up";
        return;
    }
    iopBranchTests = {};
    ready_ = true;
}

IopLockstep::~IopLockstep() { iopBranchTests = forwardedLog(); }

void IopLockstep::writeCode(u32 address, const std::vector<u32>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) iopMemWrite32(address + 4 * static_cast<u32>(i), words[i]);
}

// Only watched ranges are saved. A store outside them is neither undone before the interpreter's
// run nor compared afterwards, so watch whatever the block may write.
IopMachineState IopLockstep::capture() const {
    IopMachineState state;
    state.regs = iopRegs;
    state.memory = captureRanges(watched_, iopHost);
    return state;
}

// The state must come from a capture made with the same watched ranges, since its memory is held
// one entry per range.
void IopLockstep::restore(const IopMachineState& state) const {
    iopRegs = state.regs;
    restoreRanges(watched_, state.memory, iopHost);
}

std::string IopLockstep::differences(const IopMachineState& rec, const IopMachineState& interp) const {
    std::string text;
    auto word = [&](const std::string& what, u32 a, u32 b) {
        if (a != b) text += "  " + what + ": recompiler " + hex32(a) + ", interpreter " + hex32(b) + "\n";
    };
    auto words = [&](const char* what, const u32* a, const u32* b, int n) {
        for (int i = 0; i < n; ++i) word(std::string(what) + "[" + std::to_string(i) + "]", a[i], b[i]);
    };
    const IopRegisterFile& a = rec.regs;
    const IopRegisterFile& b = interp.regs;
    words("GPR", a.GPR, b.GPR, 32);
    word("LO", a.LO, b.LO);
    word("HI", a.HI, b.HI);
    words("CP0", a.CP0, b.CP0, 32);
    words("CP2D", a.CP2D, b.CP2D, 32);
    words("CP2C", a.CP2C, b.CP2C, 32);
    word("pc", a.pc, b.pc);
    word("cycle", a.cycle, b.cycle);
    word("eventMask", a.eventMask, b.eventMask);
    words("eventStart", a.eventStart, b.eventStart, 32);
    words("eventDelay", a.eventDelay, b.eventDelay, 32);
    words("sifFlag20Writer", a.sifFlag20Writer, b.sifFlag20Writer, 32);
    words("sifFlag30Writer", a.sifFlag30Writer, b.sifFlag30Writer, 32);
    return text + rangeDifferences(watched_, rec.memory, interp.memory);
}

std::string IopLockstep::runOneBlock() {
    const IopMachineState before = capture();
    blockPc_ = iopRegs.pc;
    // An address outside the block tables, such as 0x1F801000, has no slot and is reported before
    // the log or any state is touched.
    IopRecBlockPointer* slot = iopRecBlockSlot(blockPc_);
    if (!slot) return "no block-pointer slot for " + hex32(blockPc_) + "\n";

    std::string problems;
    iopBranchTests.clear();
    iopBranchTests.forward = false;
    {
        // The probe lives through the compile and the translated run and ends before the
        // interpreter starts. Emptying the slot discards an earlier translation of this pc.
        AbiCallProbe probe;
        *slot = nullptr;
        if (!iopRecCompileBlock()) return "the block at " + hex32(blockPc_) + " did not compile\n";
        // The entry is read from the slot after compiling, because a compile that finds the area
        // full starts again at its base; the emit position from before would then be wrong.
        const u8* entry = *slot;
        hostAddress_ = static_cast<u32>(reinterpret_cast<std::uintptr_t>(entry));
        // Host bytes and guest words are both copied before the block runs, since a store in it
        // may overwrite its own code. iopRecCompilePc is the exclusive end: three words from
        // 0x00100000 end at 0x0010000C.
        hostCode_.assign(entry, static_cast<const u8*>(iopRecEmitPos));
        blockWords_.clear();
        for (u32 address = blockPc_; address != iopRecCompilePc; address += 4)
            blockWords_.push_back(iopMemTableRead32(address));
        const AbiReport report = abiRunBlock(entry);
        problems += report.problems() + probe.problems();
    }
    const IopMachineState recompiled = capture();
    recompiledTests_ = iopBranchTests.pcs;
    iopBranchTests.clear();

    restore(before);
    // The u32 difference survives a wrap of the counter: from 0xFFFFFFFE to 0x00000003 is 5
    // cycles.
    const u32 cycles = recompiled.regs.cycle - before.regs.cycle;
    // Guards against an interpreter that never reaches the count.
    for (u32 steps = 0; iopRegs.cycle - before.regs.cycle < cycles && steps < cycles; ++steps) iopInterpretOne();
    const IopMachineState interpreted = capture();
    // Kept for the caller and not compared here, because the recompiler also tests after branches
    // not taken.
    interpretedTests_ = iopBranchTests.pcs;

    const std::string diff = differences(recompiled, interpreted);
    // The interpreter's run has overwritten the state, so the recompiler's is put back, even after
    // a mismatch; the next call goes on from there.
    restore(recompiled);
    if (diff.empty() && problems.empty()) return "";
    return "block at " + hex32(blockPc_) + ":\n" + problems + diff + lastBlockListing();
}

// Passes the address the code ran at along with the copied bytes, since relative jump and call
// targets can only be worked out from it.
std::string IopLockstep::lastBlockListing() const {
    return blockListing(blockPc_, blockWords_, "mips:3000", hostAddress_, hostCode_);
}

// ---- random streams ----

void iopRandomRegisterState(EeStreamRandom& random) {
    iopRegs.GPR[0] = 0;
    for (int r = 1; r < 32; ++r) iopRegs.GPR[r] = static_cast<u32>(random.value64());
    iopRegs.HI = static_cast<u32>(random.value64());
    iopRegs.LO = static_cast<u32>(random.value64());
    for (u32& r : iopRegs.CP2D) r = random.chance(4) ? static_cast<u32>(random.value64()) : random.word();
    for (u32& r : iopRegs.CP2C) r = random.chance(4) ? static_cast<u32>(random.value64()) : random.word();
    // Any mode stack for RFE; BEV chooses the vector SYSCALL goes to.
    iopRegs.CP0[iopCp0Status] = random.word();
    iopRegs.CP0[iopCp0Cause] = 0;
    iopRegs.CP0[iopCp0EPC] = 0;
    // The bases are set last, over the random values. They point to the middle of the window
    // because load and store offsets are signed and reach both ways.
    iopRegs.GPR[streamBaseKuseg] = streamDataWindow + streamDataWindowSize / 2;
    iopRegs.GPR[streamBaseKseg0] = 0x80000000 | (streamDataWindow + streamDataWindowSize / 2);
    // Gives a 16-byte aligned address from 0x20000000 to 0x2FFFFFF0: 0xDEADBEEF becomes
    // 0x2EADBEE0.
    iopRegs.GPR[streamBaseUnmapped] = 0x20000000 | (random.word() & 0x0FFFFFF0);
}

std::string runIopRandomStreams(IopLockstep& machine, const std::vector<EeOpcodeChoice>& body,
                                const std::vector<EeOpcodeChoice>& ends, u32 count, u32 seed, u32 maxBody) {
    // One generator draws both code and registers, so stream 7 depends on the seven before it.
    // Replaying it takes the same seed, lists and maxBody, and a count of at least 8.
    EeStreamRandom random(seed);
    for (u32 n = 0; n < count; ++n) {
        const RandomStream stream = drawRandomStream(random, body, ends, maxBody);
        machine.writeCode(streamCodeAddress, stream.words);
        iopRandomRegisterState(random);
        iopRegs.pc = streamCodeAddress;
        const std::string report = machine.runOneBlock();
        if (!report.empty())
            return "stream " + std::to_string(n) + " (seed " + std::to_string(seed) + "): " + stream.mnemonics +
                   "\n" + report;
    }
    return "";
}

namespace {

// rs, rt, rd and the function, the other bits random: what each word's
// handler must ignore.
EeOpcodeChoice specialWord(const char* mnemonic, u32 funct) { return eeWordOp(mnemonic, funct, 0x03FFFFC0); }

}  // namespace

// For immediate forms the number is the primary opcode; for register and shift forms it is the
// function field under primary opcode 0.
std::vector<EeOpcodeChoice> iopIntegerOps() {
    return {
        eeImmediateOp("addi", 8),   eeImmediateOp("addiu", 9), eeImmediateOp("slti", 10),
        eeImmediateOp("sltiu", 11), eeImmediateOp("andi", 12), eeImmediateOp("ori", 13),
        eeImmediateOp("xori", 14),  eeImmediateOp("lui", 15),  eeSpecialOp("add", 32),
        eeSpecialOp("addu", 33),    eeSpecialOp("sub", 34),    eeSpecialOp("subu", 35),
        eeSpecialOp("and", 36),     eeSpecialOp("or", 37),     eeSpecialOp("xor", 38),
        eeSpecialOp("nor", 39),     eeSpecialOp("slt", 42),    eeSpecialOp("sltu", 43),
        eeShiftOp("sll", 0),        eeShiftOp("srl", 2),       eeShiftOp("sra", 3),
        eeSpecialOp("sllv", 4),     eeSpecialOp("srlv", 6),    eeSpecialOp("srav", 7),
        eeSpecialOp("mult", 24),    eeSpecialOp("multu", 25),  eeSpecialOp("div", 26),
        eeSpecialOp("divu", 27),    eeSpecialOp("mfhi", 16),   eeSpecialOp("mthi", 17),
        eeSpecialOp("mflo", 18),    eeSpecialOp("mtlo", 19),
    };
}

std::vector<EeOpcodeChoice> iopMemoryOps() {
    return {
        eeMemoryOp("lb", 32),  eeMemoryOp("lh", 33),  eeMemoryOp("lwl", 34), eeMemoryOp("lw", 35),
        eeMemoryOp("lbu", 36), eeMemoryOp("lhu", 37), eeMemoryOp("lwr", 38), eeMemoryOp("sb", 40),
        eeMemoryOp("sh", 41),  eeMemoryOp("swl", 42), eeMemoryOp("sw", 43),  eeMemoryOp("swr", 46),
        eeMemoryOp("lwc2", 50), eeMemoryOp("swc2", 58),
    };
}

// Under primary opcode 1 the last number is the rt field, which tells bltz (0) from bgez (1). In
// the word forms the mask marks the random bits: the whole target for j, only rs for jr.
std::vector<EeOpcodeChoice> iopBranchOps() {
    return {
        eeBranchOp("beq", 4, 0),      eeBranchOp("bne", 5, 0),       eeBranchOp("blez", 6, 0),
        eeBranchOp("bgtz", 7, 0),     eeBranchOp("bltz", 1, 0),      eeBranchOp("bgez", 1, 1),
        eeBranchOp("bltzal", 1, 16),  eeBranchOp("bgezal", 1, 17),   eeWordOp("j", 2u << 26, 0x03FFFFFF, true),
        eeWordOp("jal", 3u << 26, 0x03FFFFFF, true), eeWordOp("jr", 8, 0x03E00000, true),
        eeWordOp("jalr", 9, 0x03E0F800, true),
    };
}

// The masks keep the deciding bits fixed: the addiu marker leaves rt out, so its destination stays
// r0, and regimm 2 holds rt at 2 while rs and the immediate vary.
std::vector<EeOpcodeChoice> iopSystemOps() {
    return {
        specialWord("syscall", 12),
        specialWord("break", 13),
        eeWordOp("mfc0", 0x40000000, 0x001FF800),
        eeWordOp("cfc0", 0x40400000, 0x001FF800),
        eeWordOp("mtc0", 0x40800000, 0x001FF800),
        eeWordOp("ctc0", 0x40C00000, 0x001FF800),
        eeWordOp("rfe", 0x42000000, 0x001FFFFF),  // any function field
        eeWordOp("addiu $0 (tracer marker)", 9u << 26, 0x03E0FFFF),
        eeWordOp("cop0 unassigned", 0x40200000, 0x001FFFFF),
        eeWordOp("cop1", 17u << 26, 0x03FFFFFF),
        eeWordOp("cop3", 19u << 26, 0x03FFFFFF),
        eeWordOp("opcode 63", 63u << 26, 0x03FFFFFF),
        specialWord("special 1", 1),
        specialWord("special 44", 44),
        eeWordOp("regimm 2", 0x04020000, 0x03E0FFFF),
    };
}

std::vector<EeOpcodeChoice> iopGteOps() {
    std::vector<EeOpcodeChoice> ops = {
        eeWordOp("mfc2", 0x48000000, 0x001FF800),
        eeWordOp("cfc2", 0x48400000, 0x001FF800),
        eeWordOp("mtc2", 0x48800000, 0x001FF800),
        eeWordOp("ctc2", 0x48C00000, 0x001FF800),
    };
    // Each function code goes into the low six bits of 0x4A000000, so 0x30 gives 0x4A000030 before
    // the random fields. All share one mnemonic; the listing's words tell them apart.
    static const u32 commands[] = {0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1B, 0x1C,
                                   0x1E, 0x20, 0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F};
    // The command's own fields (sf, the matrix and vector selectors, lm) random.
    for (u32 funct : commands) ops.push_back(eeWordOp("gte command", 0x4A000000 | funct, 0x01FFFFC0));
    ops.push_back(eeWordOp("cop2 unassigned function", 0x4A000002, 0x01FFFFC0));
    return ops;
}
