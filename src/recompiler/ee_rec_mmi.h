// The EE MMI translators translated inline. Each picks its form at
// translation time from the host: SSE2 (or SSE for the moves and bitwise
// operations) on XMM0 and XMM1 straight from and to the register file, else
// MMX on the two 64-bit halves, ending with EMMS. The XMM forms first take
// XMM0 and XMM1 back from the XMM cache, writing back what it holds there.
// The other MMI instructions are interpreter calls (ee_rec_tables.cpp).
#pragma once

void eeRecMFHI1();
void eeRecMTHI1();
void eeRecMFLO1();
void eeRecMTLO1();
void eeRecMULT1();
void eeRecMULTU1();
void eeRecDIV1();
void eeRecDIVU1();
void eeRecPSLLH();
void eeRecPSRLH();
void eeRecPSRAH();
void eeRecPSLLW();
void eeRecPSRLW();
void eeRecPSRAW();

void eeRecPADDW();
void eeRecPSUBW();
void eeRecPCGTW();
void eeRecPADDH();
void eeRecPSUBH();
void eeRecPCGTH();
void eeRecPMAXH();
void eeRecPADDB();
void eeRecPSUBB();
void eeRecPCGTB();
void eeRecPEXTLW();
void eeRecPADDSH();
void eeRecPSUBSH();
void eeRecPADDSB();
void eeRecPSUBSB();

void eeRecPCEQW();
void eeRecPCEQH();
void eeRecPMINH();
void eeRecPCEQB();
void eeRecPEXTUW();
void eeRecPADDUH();
void eeRecPADDUB();

void eeRecPMFHI();
void eeRecPMFLO();
void eeRecPCPYLD();
void eeRecPAND();
void eeRecPXOR();

void eeRecPMTHI();
void eeRecPMTLO();
void eeRecPCPYUD();
void eeRecPOR();
void eeRecPNOR();
void eeRecPCPYH();
