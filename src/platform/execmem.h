// Executable memory at fixed addresses for the recompilers' code areas.
#pragma once

#include <cstddef>

// Reserves size bytes of read/write/execute memory at address. When that
// address cannot be had the block lands where the system chooses: callers
// compare the result with the address they asked for. Null on failure.
void* execMemAlloc(void* address, std::size_t size);
void execMemFree(void* address, std::size_t size);
