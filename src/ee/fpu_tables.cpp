// The COP1 group of the primary table and its dispatch tables: the group by rs,
// the BC1 subgroup by rt, the S and W subgroups by funct.
#include <array>

#include "debug/disasm.h"
#include "ee/fpu.h"
#include "ee/interpreter.h"
#include "ee/registers.h"
#include "services/log.h"

namespace {

constexpr int fpuTraceBit = 6;
constexpr u16 fpuTraceChannel = 1;

using FpuHandler = void (*)();

template <std::size_t size>
constexpr std::array<FpuHandler, size> unknownSlots() {
    std::array<FpuHandler, size> table{};
    table.fill(fpuUnknownOp);
    return table;
}

void BC1();
void COP1_S();
void COP1_W();

constexpr auto cop1Table = [] {
    auto t = unknownSlots<32>();
    t[0] = MFC1;
    t[2] = CFC1;
    t[4] = MTC1;
    t[6] = CTC1;
    t[8] = BC1;
    t[16] = COP1_S;
    t[20] = COP1_W;
    return t;
}();

constexpr auto bc1Table = [] {
    auto t = unknownSlots<32>();
    t[0] = BC1F;
    t[1] = BC1T;
    t[2] = BC1FL;
    t[3] = BC1TL;
    return t;
}();

constexpr auto sTable = [] {
    auto t = unknownSlots<64>();
    t[0] = ADDs;
    t[1] = SUBs;
    t[2] = MULs;
    t[3] = DIVs;
    t[4] = SQRTs;
    t[5] = ABSs;
    t[6] = MOVs;
    t[7] = NEGs;
    t[22] = RSQRTs;
    t[24] = ADDAs;
    t[25] = SUBAs;
    t[26] = MULAs;
    t[28] = MADDs;
    t[29] = MSUBs;
    t[30] = MADDAs;
    t[31] = MSUBAs;
    t[36] = CVTWs;
    t[40] = MAXs;
    t[41] = MINs;
    t[48] = CFs;
    t[50] = CEQs;
    t[52] = CLTs;
    t[54] = CLEs;
    return t;
}();

constexpr auto wTable = [] {
    auto t = unknownSlots<64>();
    t[32] = CVTSw;
    return t;
}();

void BC1() { bc1Table[EE_RT](); }
void COP1_S() { sTable[EE_FUNCT](); }
void COP1_W() { wTable[EE_FUNCT](); }

}  // namespace

void COP1() {
    // pc already holds the instruction's address + 4, as the trace shows it.
    KORIM_TRACE(fpuTraceBit, 'E', fpuTraceChannel, "%s\n",
                disasmR5900Trace(eeRegisters.code, eeRegisters.pc));
    cop1Table[EE_RS]();
}

void fpuUnknownOp() {
    KORIM_TRACE(fpuTraceBit, 'E', fpuTraceChannel, "Unknown FPU opcode called\n");
}
