/*
 * Holds the program-wide settings record, zero-filled until something writes it.
 */
#include "frontend/config.h"

ConfigRecord Config;
