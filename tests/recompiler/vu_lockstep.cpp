// The lockstep harness's VU1 side: a micro program from one snapshot, run to
// its end by the interpreter and by the recompiler, compared as its mode says.
#include <cmath>
#include <cstring>
#include <sstream>

#include "abi_probe.h"
#include "debug/disasm.h"
#include "ee/interpreter.h"
#include "lockstep.h"
#include "recompiler/ee_rec.h"
#include "recompiler/vu_rec.h"
#include "services/config.h"
#include "services/plugins.h"
#include "support/sinks.h"

namespace {

// A program that has not ended after this many executeVU1Block calls is reported.
constexpr u32 vu1CallLimit = 1u << 23;

// The GS hook is a plain function without a context argument, so recordKick reaches its log
// through this pointer. Each run points it at its own local vector before the program starts;
// while it is null, packets are dropped.
std::vector<std::array<u32, 5>>* kickLog = nullptr;
// Set for the recompiler's run alone, the one that enters blocks through callThroughTrampoline.
std::string* blockProblems = nullptr;

// Takes the place of GSgifTransfer1 in both runs and keeps each packet's offset and first four
// words, enough to compare the order, place and start of the packets.
KORIM_STDCALL void recordKick(u32* memory, u32 offset) {
    if (!kickLog) return;
    std::array<u32, 5> kick{offset};
    // The address wraps at 16 KB: from offset 0x3FF8 the four words come from 0x3FF8, 0x3FFC, 0
    // and 4.
    for (u32 i = 0; i < 4; ++i) kick[i + 1] = memory[((offset + 4 * i) & 0x3FFF) / 4];
    kickLog->push_back(kick);
}

// vu1RecRunOnce gets this as its way into a block. Reports are appended, so one program's text
// gathers the problems of all its blocks.
void callThroughTrampoline(const void* block) {
    const AbiReport report = abiRunBlock(block);
    if (blockProblems) *blockProblems += report.problems();
}

// The console lines both back ends must print alike: the recompiler warns of
// pair conflicts once, when it translates, the interpreter at every run.
std::string runLines(const std::string& console) {
    std::string kept;
    std::istringstream in(console);
    // getline takes the line end off and the loop puts it back, so a last line without one
    // compares equal to one that has it.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("*KORIM*: Warning", 0) != 0 && line.rfind("*KORIM*: the VU1 block", 0) != 0) kept += line + "\n";
    return kept;
}

u32 exponentOf(u32 bits) { return (bits >> 23) & 0xFF; }

// Copies the pattern, since a cast would convert the integer's value. Double holds each float
// exactly and leaves range for the difference and the tolerance.
double asDouble(u32 bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return static_cast<double>(f);
}

bool lanesAgree(u32 rec, u32 interp, Vu1Compare mode) {
    // Equal patterns end it here, which also lets a NaN agree with the same NaN.
    if (rec == interp) return true;
    if (mode == Vu1Compare::exact) return false;
    if ((rec ^ interp) & 0x80000000u) return exponentOf(rec) == 0 && exponentOf(interp) == 0;
    // The interpreter clamps at 2^127 what single precision takes to infinity.
    if (exponentOf(interp) == 0xFF) return exponentOf(rec) >= 0xFE;
    if (exponentOf(rec) == 0xFF) return false;
    const double a = asDouble(rec), b = asDouble(interp);
    // The tolerance is relative, 2^-16 of the larger magnitude, plus 2^-120 for values next to
    // zero. Around 1.0 that is 128 steps of the last bit: 0x3F800080 still agrees with 0x3F800000,
    // 0x3F800081 does not.
    return std::fabs(a - b) <= std::ldexp(std::fmax(std::fabs(a), std::fabs(b)), -16) + std::ldexp(1.0, -120);
}

u32 bitsOf(float f) {
    u32 u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

}  // namespace

// The offset is in bytes and pairs wrap: two pairs loaded at 0x3FF8 end up at 0x3FF8 and 0. Micro
// memory is written directly, without eeRecClearVU1, so a caller that has already translated
// blocks there must drop them; runVu1Program does so itself.
void EeLockstep::loadVu1Program(u32 offset, const std::vector<std::pair<u32, u32>>& pairs) const {
    for (const auto& [lower, upper] : pairs) {
        std::memcpy(VU1.Micro + (offset & 0x3FFF), &lower, 4);
        std::memcpy(VU1.Micro + ((offset + 4) & 0x3FFF), &upper, 4);
        offset += 8;
    }
}

// VPU-STAT lives among VU0's registers and VIF1 STAT outside the unit, so both are taken
// separately. The console and kicks stay empty here; runVu1Program fills them in.
Vu1MachineState EeLockstep::captureVu1() const {
    Vu1MachineState state;
    state.vu1 = VU1;
    std::memcpy(state.vf, VU1.VF, sizeof state.vf);
    std::memcpy(state.vi, VU1.VI, sizeof state.vi);
    state.data.assign(VU1.Mem, VU1.Mem + vu1MemSize);
    state.micro.assign(VU1.Micro, VU1.Micro + vu1MicroSize);
    state.vpuStat = VU0.VI[vpuStatRegister];
    state.vif1Stat = vuVifRegister(VU1, vifStatOffset);
    return state;
}

void EeLockstep::restoreVu1(const Vu1MachineState& state) const {
    // The structure goes first, because the copies below go through the VF, VI, Mem and Micro
    // members it sets.
    VU1 = state.vu1;
    std::memcpy(VU1.VF, state.vf, sizeof state.vf);
    std::memcpy(VU1.VI, state.vi, sizeof state.vi);
    std::memcpy(VU1.Mem, state.data.data(), vu1MemSize);
    std::memcpy(VU1.Micro, state.micro.data(), vu1MicroSize);
    VU0.VI[vpuStatRegister] = state.vpuStat;
    vuVifRegister(VU1, vifStatOffset) = state.vif1Stat;
}

// Returns one line per difference, or an empty string when the states agree. The recompiler's
// state must come first, as the labels depend on the order.
std::string EeLockstep::vu1Differences(const Vu1MachineState& rec, const Vu1MachineState& interp,
                                       Vu1Compare mode) const {
    std::string text;
    auto line = [&](const std::string& what, const std::string& a, const std::string& b) {
        text += "  " + what + ": recompiler " + a + ", interpreter " + b + "\n";
    };
    // For integers and control state, which must match exactly in both modes.
    auto word = [&](const std::string& what, u32 a, u32 b) {
        if (a != b) line(what, lockstepHex32(a), lockstepHex32(b));
    };
    auto lane = [&](const std::string& what, u32 a, u32 b) {
        if (!lanesAgree(a, b, mode)) line(what, lockstepHex32(a), lockstepHex32(b));
    };
    // One lane that disagrees prints the whole register, once.
    auto vector = [&](const std::string& what, const u128& a, const u128& b) {
        for (int c = 0; c < 4; ++c)
            if (!lanesAgree(a.UL[c], b.UL[c], mode)) {
                line(what, lockstepHex128(a), lockstepHex128(b));
                return;
            }
    };
    for (int r = 0; r < 32; ++r) vector("VF[" + std::to_string(r) + "]", rec.vf[r], interp.vf[r]);
    vector("ACC", rec.vu1.ACC, interp.vu1.ACC);
    // Status, MACflag and ClipFlag are compared where instructions read them
    // (their results are in the other registers); Q and P where published.
    for (int r = 0; r < 32; ++r) {
        if (r == vuRegStatus || r == vuRegMac || r == vuRegClip) continue;
        // While the interpreter's unit is still busy its VI copy is the old value, but the block
        // has already published the new one. The results themselves are still compared below, as q
        // and p.
        if ((r == vuRegQ && interp.vu1.fdiv.enable) || (r == vuRegP && interp.vu1.efu.enable)) continue;
        const std::string name = "VI[" + std::to_string(r) + "]";
        if (r == vuRegQ || r == vuRegP) lane(name, rec.vi[r], interp.vi[r]);
        else word(name, rec.vi[r], interp.vi[r]);
    }
    lane("q", bitsOf(rec.vu1.q), bitsOf(interp.vu1.q));
    lane("p", bitsOf(rec.vu1.p), bitsOf(interp.vu1.p));
    word("branch", rec.vu1.branch, interp.vu1.branch);
    if (interp.vu1.branch) word("branch target", rec.vu1.branchTarget, interp.vu1.branchTarget);
    word("VPU-STAT", rec.vpuStat, interp.vpuStat);
    word("VIF1 STAT", rec.vif1Stat, interp.vif1Stat);
    int shown = 0;
    // Nothing tells floats from integers in data memory, so each word is compared by the mode's
    // rule. The list stops after eight differences.
    for (u32 i = 0; i < vu1MemSize && shown < 8; i += 4) {
        u32 a, b;
        std::memcpy(&a, &rec.data[i], 4);
        std::memcpy(&b, &interp.data[i], 4);
        if (lanesAgree(a, b, mode)) continue;
        line("data " + lockstepHex32(i), lockstepHex32(a), lockstepHex32(b));
        ++shown;
    }
    if (rec.micro != interp.micro) text += "  micro memory differs\n";
    if (runLines(rec.console) != runLines(interp.console))
        text += "  console: recompiler\n" + rec.console + "  interpreter\n" + interp.console;
    bool kicksAgree = rec.kicks.size() == interp.kicks.size();
    for (std::size_t k = 0; kicksAgree && k < rec.kicks.size(); ++k) {
        // Packets are compared in order and their offsets exactly; only the data words get the
        // mode's tolerance.
        kicksAgree = rec.kicks[k][0] == interp.kicks[k][0];
        for (int i = 1; i < 5; ++i) kicksAgree = kicksAgree && lanesAgree(rec.kicks[k][i], interp.kicks[k][i], mode);
    }
    if (!kicksAgree) {
        auto show = [](const std::array<u32, 5>& k) {
            std::string t;
            for (u32 w : k) t += " " + lockstepHex32(w);
            return t;
        };
        text += "  GS packets differ:\n";
        for (const auto& k : rec.kicks) text += "    recompiler" + show(k) + "\n";
        for (const auto& k : interp.kicks) text += "    interpreter" + show(k) + "\n";
    }
    return text;
}

// Returns an empty string on agreement, otherwise the problems, differences, micro code and host
// code. The machine is left in the recompiler's final state.
std::string EeLockstep::runVu1Program(u32 tpc, Vu1Compare mode) {
    const int ps2Out = Config.Ps2Out;
    Config.Ps2Out = 1;
    auto* const gsKick = gsFuncs.GSgifTransfer1;
    gsFuncs.GSgifTransfer1 = recordKick;
    // Taken before vu1ExecMicro touches the unit, so that both runs start from the same state.
    const Vu1MachineState before = captureVu1();
    const u8* const codeStart = vu1RecCodeArea;

    std::string problems;
    // Drops blocks of earlier programs, which could be stale, and starts the code area over, so
    // that the bytes from codeStart to the emit position belong to this program alone.
    eeRecResetVU1();
    {
        RecordingConsole console;
        std::vector<std::array<u32, 5>> kicks;
        kickLog = &kicks;
        blockProblems = &problems;
        AbiCallProbe probe;
        vu1ExecMicro(tpc);
        vu1Calls_ = 0;
        // Each pass runs one block; the running bit in VPU-STAT falls when the program ends.
        while ((VU0.VI[vpuStatRegister] & vpuStatVu1Running) && vu1Calls_ < vu1CallLimit) {
            vu1RecRunOnce(callThroughTrampoline);
            ++vu1Calls_;
        }
        if (vu1Calls_ == vu1CallLimit) problems += "the program did not end under the recompiler\n";
        problems += probe.problems();
        blockProblems = nullptr;
        vu1Recompiled_ = captureVu1();
        vu1Recompiled_.console = console.output;
        vu1Recompiled_.kicks = kicks;
    }
    const std::vector<u8> hostCode(codeStart, static_cast<const u8*>(vu1RecEmitPos));

    restoreVu1(before);
    {
        RecordingConsole console;
        std::vector<std::array<u32, 5>> kicks;
        kickLog = &kicks;
        vu1ExecMicro(tpc);
        // A single call runs the whole program, so no loop or call limit is needed here.
        eeInterpRunVU1();
        vu1Interpreted_ = captureVu1();
        vu1Interpreted_.console = console.output;
        vu1Interpreted_.kicks = kicks;
    }
    kickLog = nullptr;
    gsFuncs.GSgifTransfer1 = gsKick;
    Config.Ps2Out = ps2Out;

    const std::string diff = vu1Differences(vu1Recompiled_, vu1Interpreted_, mode);
    // The machine holds the interpreter's result at this point; the caller gets the recompiler's,
    // whether or not the two agreed.
    restoreVu1(vu1Recompiled_);
    if (diff.empty() && problems.empty()) return "";

    // The pairs up to the second E bit after tpc, each as its words and mnemonics.
    std::string listing = "micro code from " + lockstepHex32(tpc) + ":\n";
    // Keeps what lies between the first ": " and the next comma: "x: ADD, y" gives "ADD". Text
    // without ": " is returned whole.
    auto mnemonic = [](const char* text) {
        const std::string t = text;
        const std::size_t from = t.find(": ");
        const std::size_t to = t.find(',', from);
        return from == std::string::npos ? t : t.substr(from + 2, to == std::string::npos ? std::string::npos : to - from - 2);
    };
    int ends = 0;
    // Aligns and wraps the start, 0x5008 to 0x1008 for example, then lists in address order
    // without following branches, for at most 48 pairs.
    for (u32 pc = tpc & 0x3FF8, n = 0; n < 48 && pc < vu1MicroSize && ends < 2; pc += 8, ++n) {
        u32 lower, upper;
        std::memcpy(&lower, before.micro.data() + pc, 4);
        std::memcpy(&upper, before.micro.data() + pc + 4, 4);
        listing += "  " + lockstepHex32(pc) + "  " + lockstepHex32(lower) + " " + lockstepHex32(upper) + "  " +
                   mnemonic(disasmVU1Upper(upper, pc)) + " | ";
        listing += (upper & vuUpperIBit) ? "I = " + lockstepHex32(lower) : mnemonic(disasmVU1Lower(lower, pc));
        listing += "\n";
        if (upper & vuUpperEBit) ++ends;
    }
    return "VU1 program at " + lockstepHex32(tpc) + ":\n" + problems + diff + listing + "host code:\n" +
           lockstepHostListing(static_cast<u32>(reinterpret_cast<std::uintptr_t>(codeStart)), hostCode);
}
