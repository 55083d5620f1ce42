// The EE base-instruction translators: integer arithmetic and logic, shifts,
// compares, moves, multiply and divide; branches and jumps; loads and stores.
// Each reads its instruction from eeRegisters.code (eeRecCompilePc points
// past it) and emits code that works on eeRegisters in memory: no general
// register stays in a host register from one instruction to the next.
#pragma once

// Integer. ADDU, DADDU, SUBU, DSUBU, ADDIU and DADDIU share the translators of
// their trapping twins: no overflow exception is raised.
void eeRecADD();
void eeRecSUB();
void eeRecDADD();
void eeRecDSUB();
void eeRecADDI();
void eeRecDADDI();
void eeRecAND();
void eeRecOR();
void eeRecXOR();
void eeRecNOR();
void eeRecANDI();
void eeRecORI();
void eeRecXORI();
void eeRecLUI();
void eeRecSLT();
void eeRecSLTU();
void eeRecSLTI();
void eeRecSLTIU();
void eeRecMFHI();
void eeRecMFLO();
void eeRecMTHI();
void eeRecMTLO();
void eeRecMOVZ();
void eeRecMOVN();
void eeRecMULT();
void eeRecMULTU();
void eeRecDIV();
void eeRecDIVU();
void eeRecSLL();
void eeRecSRL();
void eeRecSRA();
void eeRecSLLV();
void eeRecSRLV();
void eeRecSRAV();
void eeRecDSLL();
void eeRecDSRL();
void eeRecDSRA();
void eeRecDSLL32();
void eeRecDSRL32();
void eeRecDSRA32();
void eeRecDSLLV();
void eeRecDSRLV();

// Branches and jumps.
void eeRecBEQ();
void eeRecBNE();
void eeRecBLEZ();
void eeRecBGTZ();
void eeRecBLTZ();
void eeRecBGEZ();
void eeRecBEQL();
void eeRecBNEL();
void eeRecJ();
void eeRecJAL();
void eeRecJR();
void eeRecJALR();

// Loads and stores.
void eeRecLB();
void eeRecLBU();
void eeRecLH();
void eeRecLHU();
void eeRecLW();
void eeRecLWU();
void eeRecLD();
void eeRecLQ();
void eeRecLWC1();
void eeRecLQC2();
void eeRecSB();
void eeRecSH();
void eeRecSW();
void eeRecSD();
void eeRecSQ();
void eeRecSWC1();
void eeRecSQC2();
