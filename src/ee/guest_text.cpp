/*
 * Moves strings and little-endian words between guest and host memory, looking up the host address
 * anew for each byte, so no access needs alignment or relies on neighbouring guest bytes being
 * neighbours on the host.
 */
#include "ee/guest_text.h"

#include "ee/memory.h"

bool eeMemReadText(u32 address, char* out, std::size_t capacity) {
    if (capacity == 0) return false;
    std::size_t length = 0;
    bool backed = false;
    while (length + 1 < capacity) {
        const u8* p = eeMemHostAddress(address + static_cast<u32>(length));
        if (!p) break;
        backed = true;
        if (*p == 0) break;
        out[length++] = static_cast<char>(*p);
    }
    out[length] = '\0';
    return backed;
}

bool eeMemReadWords(u32 address, u32* out, u32 count) {
    for (u32 w = 0; w < count; ++w) {
        u32 value = 0;
        for (u32 b = 0; b < 4; ++b) {
            const u8* p = eeMemHostAddress(address + 4 * w + b);
            if (!p) return false;
            value |= static_cast<u32>(*p) << (8 * b);
        }
        out[w] = value;
    }
    return true;
}

bool eeMemPokeWord(u32 address, u32 value) {
    u8* bytes[4];
    // All four addresses are resolved before the first store, so a word that is only partly backed
    // stays unchanged.
    for (u32 b = 0; b < 4; ++b)
        if (!(bytes[b] = eeMemHostAddress(address + b))) return false;
    for (u32 b = 0; b < 4; ++b) *bytes[b] = static_cast<u8>(value >> (8 * b));
    return true;
}
