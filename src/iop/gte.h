// The GTE (COP2): register moves, memory moves and the 22 commands.
#pragma once

void iopMFC2();
void iopCFC2();
void iopMTC2();
void iopCTC2();
void iopLWC2();
void iopSWC2();

void iopRTPS();
void iopNCLIP();
void iopOP();
void iopDPCS();
void iopINTP();
void iopMVMVA();
void iopNCDS();
void iopCDP();
void iopNCDT();
void iopNCCS();
void iopCC();
void iopNCS();
void iopNCT();
void iopSQR();
void iopDCPL();
void iopDPCT();
void iopAVSZ3();
void iopAVSZ4();
void iopRTPT();
void iopGPF();
void iopGPL();
void iopNCCT();
