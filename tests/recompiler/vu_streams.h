// Random VU1 pair streams for the lockstep harness.
//
// A stream is a program of segments. Each segment settles the pipelines
// (three pairs without pipeline entries, two flag-setting ADDs and three
// more, so that nothing from the block before is still to be published when
// its body reads flags, the sticky status bits come from the segment, and
// the FMAC entries are taken from an empty pipeline as the recompiler's model
// of a block takes them), runs a random body, waits for Q and P, and ends with a branch or jump (random delay slot,
// sometimes a branch too) whose every path reaches the next segment; the last
// segment ends with an E bit.
//
// Values keep the comparison meaningful: registers are drawn from pools.
//   VF1-VF12   arithmetic: written by everything, read by the FMAC instructions
//   VF13-VF20  exact small dyadic values, never written
//   VF21-VF23  special patterns (denormals, -0, exponent 255), never written
//   VF24-VF29  results of instructions that read patterns or integers
//   VF30-VF31  divisors (powers of four), never written
// so that float-to-integer paths (FTOI, MTIR, RINIT, CLIP, the DIV unit's
// inputs) only see values both back ends hold bit for bit.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lockstep.h"

struct VuStreamChoice {
    std::string mnemonic;
    std::function<u32(EeStreamRandom&)> encode;
};

// The encoders of every upper and lower instruction, by mnemonic; the
// branches and jumps (which only end segments) are in vuStreamBranches.
const std::vector<VuStreamChoice>& vuStreamUppers();
const std::vector<VuStreamChoice>& vuStreamLowers();
const std::vector<VuStreamChoice>& vuStreamBranches();
// The choices whose words a predicate accepts (vu1RecUpperInline, ...).
std::vector<VuStreamChoice> vuStreamSelect(const std::vector<VuStreamChoice>& from, bool (*keep)(u32 word));

// count streams from seed, each run to its end under both back ends;
// returns the first failing stream's report, or empty.
std::string runVu1RandomStreams(EeLockstep& machine, const std::vector<VuStreamChoice>& uppers,
                                const std::vector<VuStreamChoice>& lowers, u32 count, u32 seed,
                                Vu1Compare mode = Vu1Compare::exact);
// Fills VU1's registers and data memory for a stream (the pools above).
void vuStreamRandomState(EeStreamRandom& random);
