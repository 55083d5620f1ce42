// The per-branch update, the EE timed events and the interrupt tests.
#pragma once

#include "types.h"

// EE timed events: bit n of eeRegisters.eventMask, tested in this order.
enum EeEvent : int {
    eeEventVif0Dma = 0,
    eeEventVif1Dma = 1,
    eeEventGifDma = 2,
    eeEventIpuInDma = 4,
    eeEventIntc = 30,
    eeEventDmac = 31,
};
// The handler of each event, in test order: 1 retires the event, 0 keeps it
// pending. No other bit is ever served.
struct EeEventHandler {
    int event;
    int (*handler)();
};
constexpr int eeEventHandlerCount = 6;
extern EeEventHandler eeEventHandlers[eeEventHandlerCount];

// Cycles from an allowed INTC or DMAC request to its exception.
constexpr u32 eeInterruptEventDelay = 4;
// EE cycles per IOP cycle at a PsxClk of 1 Hz: the ratio is this / PsxClk.
constexpr s32 eeIopClockRatioBase = 294912000;

// The machine's heartbeat, run at every branch and jump: counters, timed
// events, the lost-interrupt diagnostic, the IOP catch-up and the VU runs.
void cpuBranchUpdate();
// Fires the due timed events in bit order.
void cpuTestEvents();
// Queues (or restarts) event n, due delay EE cycles from now.
void eeScheduleEvent(int event, u32 delay);

// Queue the INTC (30) or DMAC (31) event when the request is pending and its
// Status mask bit allows it.
void cpuTestIntcInterrupt();
void cpuTestDmacInterrupt();
// The same, only while interrupts are enabled.
void cpuTestIntcIfEnabled();
void cpuTestDmacIfEnabled();
// The COP0 timer: run after every Status change.
void cpuTestTimerInterrupt();
// A diagnostic line for an allowed request that has no event queued.
void cpuCheckLostInterrupts();
