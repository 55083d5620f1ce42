// Shared by the DECI2 tests: message building and a recording connection.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "debug/deci2.h"

namespace deci2test {

using Bytes = std::vector<u8>;

inline std::vector<Bytes>& sent() {
    static std::vector<Bytes> messages;
    return messages;
}

inline int recordSend(const u8* data, u32 size) {
    sent().emplace_back(data, data + size);
    return static_cast<int>(size);
}

// A message: header with length = size of the whole, then the given body bytes from offset 8.
inline Bytes message(u16 protocol, u8 source, u8 destination, Bytes body, u16 reserved = 0) {
    Bytes m(8 + body.size());
    deci2Write16(m.data() + 2, reserved);
    deci2Write16(m.data() + 4, protocol);
    m[6] = source;
    m[7] = destination;
    std::copy(body.begin(), body.end(), m.begin() + 8);
    deci2Write16(m.data(), static_cast<u16>(m.size()));
    return m;
}

inline void put32(Bytes& m, std::size_t offset, u32 value) {
    if (m.size() < offset + 4) m.resize(offset + 4);
    deci2Write32(m.data() + offset, value);
}

inline void setLength(Bytes& m) { deci2Write16(m.data(), static_cast<u16>(m.size())); }

// Places a message in the zeroed request buffer, as a receive would.
inline const u8* request(const Bytes& m) {
    std::memset(deci2RequestBuffer, 0, deci2BufferSize);
    std::memcpy(deci2RequestBuffer, m.data(), m.size());
    return deci2RequestBuffer;
}

inline u16 read16(const Bytes& m, std::size_t offset) { return deci2Read16(m.data() + offset); }
inline u32 read32(const Bytes& m, std::size_t offset) { return deci2Read32(m.data() + offset); }

}  // namespace deci2test
