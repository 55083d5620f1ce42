// Guest code from the GNU assembler, for tests that want a few instructions
// written as source rather than as encoded words.
#pragma once

#include <string>
#include <vector>

#include "types.h"

// The .text words of source assembled for the machine given ("r3000" for
// the IOP), little-endian, in the noreorder and noat modes; the section's
// padding at the end included. Fails the test and returns nothing when the
// tools fail.
std::vector<u32> assembleMips(const std::string& source, const std::string& march = "r3000");
