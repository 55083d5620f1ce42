/*
 * Maps, frees and guards private anonymous memory through mmap, munmap and mprotect.
 */
#include "platform/execmem.h"

#include <sys/mman.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

void* execMemAlloc(void* address, std::size_t size) {
    const int protection = PROT_READ | PROT_WRITE | PROT_EXEC;
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS;
    // Unlike plain MAP_FIXED, this flag fails on an occupied range instead of silently replacing
    // the mapping there.
    void* block = mmap(address, size, protection, flags | MAP_FIXED_NOREPLACE, -1, 0);
    if (block != MAP_FAILED) return block;
    // The address is taken: any address will do, the caller sees the difference.
    block = mmap(nullptr, size, protection, flags, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void execMemFree(void* address, std::size_t size) {
    // A null from a failed execMemAlloc may be passed; size must be the one allocated.
    if (address) munmap(address, size);
}

bool execMemGuard(void* address, std::size_t size) { return mprotect(address, size, PROT_NONE) == 0; }
