// Executable memory at fixed addresses for the recompilers' code areas.
#pragma once

#include <cstddef>

// Reserves size bytes of read/write/execute memory at address. When that
// address cannot be had the block lands where the system chooses: callers
// compare the result with the address they asked for. Null on failure.
void* execMemAlloc(void* address, std::size_t size);
void execMemFree(void* address, std::size_t size);
// Makes size bytes at address (page-aligned, inside a block from
// execMemAlloc) inaccessible, so that running into them faults at once
// instead of writing past a code area. False when the system refuses.
bool execMemGuard(void* address, std::size_t size);
