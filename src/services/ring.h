// A bounded ring of fixed capacity: the queue every unit that buffers words
// or quadwords between a producer and a consumer uses. Writes take what fits,
// reads give what is held, both wrap at the end of the storage; nothing ever
// reaches past it, whatever counts a caller asks for.
#pragma once

#include <cstring>

#include "types.h"

template <typename Element, u32 Capacity>
struct BoundedRing {
    static_assert(Capacity > 0);
    static constexpr u32 capacity = Capacity;

    Element slots[Capacity];
    u32 count;
    u32 readPos;   // next element to read
    u32 writePos;  // next element to write

    u32 room() const { return Capacity - count; }
    bool empty() const { return count == 0; }

    // Storage, count and both positions back to zero.
    void clear() {
        std::memset(slots, 0, sizeof slots);
        count = 0;
        readPos = 0;
        writePos = 0;
    }

    // Appends up to n elements; returns how many were taken.
    u32 write(const Element* from, u32 n) {
        if (n > room()) n = room();
        for (u32 done = 0; done < n;) {
            const u32 piece = n - done < Capacity - writePos ? n - done : Capacity - writePos;
            std::memcpy(&slots[writePos], from + done, piece * sizeof(Element));
            done += piece;
            writePos = (writePos + piece) % Capacity;
        }
        count += n;
        return n;
    }

    // Removes up to n elements into to; returns how many were given.
    u32 read(Element* to, u32 n) {
        if (n > count) n = count;
        for (u32 done = 0; done < n;) {
            const u32 piece = n - done < Capacity - readPos ? n - done : Capacity - readPos;
            std::memcpy(to + done, &slots[readPos], piece * sizeof(Element));
            done += piece;
            readPos = (readPos + piece) % Capacity;
        }
        count -= n;
        return n;
    }

    // Whether count and positions describe a ring (for state read from files).
    bool sound() const {
        return count <= Capacity && readPos < Capacity && writePos < Capacity &&
               (readPos + count) % Capacity == writePos;
    }
};
