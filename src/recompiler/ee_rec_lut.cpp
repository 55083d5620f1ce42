/*
 * Defines the shared block table pointer, whose null start makes eeRecLUTClearWord return early.
 */
#include "recompiler/ee_rec_lut.h"

EeRecBlockPointer** eeRecLUT = nullptr;
