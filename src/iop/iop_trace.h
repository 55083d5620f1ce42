// Trace lines of the IOP devices that carry the IOP program counter and
// cycle in front of their text.
#pragma once

#include "iop/iop.h"
#include "services/log.h"

inline void iopTraceHead(u16 channel) {
    logChannel = channel;
    logCpu = 'I';
    logPrintf("%8.8lx %8.8lx: ", static_cast<unsigned long>(iopRegs.pc), static_cast<unsigned long>(iopRegs.cycle));
}

#define KORIM_IOP_TRACE(bit, channel, ...)   \
    do {                                     \
        if (varLog & (1u << (bit))) {        \
            iopTraceHead(channel);           \
            logPrintf(__VA_ARGS__);          \
        }                                    \
    } while (0)

// The earlier console's CD-ROM and MDEC trace into one area.
constexpr u32 iopLegacyTraceBit = 27;
constexpr u16 iopLegacyTraceChannel = 8;
#define KORIM_LEGACY_TRACE(...) KORIM_IOP_TRACE(iopLegacyTraceBit, iopLegacyTraceChannel, __VA_ARGS__)
