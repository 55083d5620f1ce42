// The two SIF FIFO rings: word copies in and out, clearing and the
// save-state record.
#include <cstring>

#include "iop/sif_dma.h"
#include "services/log.h"
#include "services/savestate.h"

// Static storage starts both rings zeroed, which is the empty state: equal positions and a count
// of 0.
Sif0Fifo sif0;
Sif1Fifo sif1;

namespace {

// A position of 1024 (a transfer that ended at the ring's end) acts as 0.
void ringWrite(u32* fifo, u32& writePos, u32& count, const void* source, u32 words) {
    const u8* bytes = static_cast<const u8*>(source);
    const u32 room = sifFifoWords - writePos;
    // A copy that crosses the ring's end is split in two. With writePos 1020 and 8 words, room is
    // 4: four words fill 1020 to 1023, four go to the start and writePos becomes 4. A copy of
    // exactly room words takes the other branch and leaves 1024, and the next one then has room 0
    // and starts at word 0.
    if (words > room) {
        std::memcpy(fifo + writePos, bytes, room * 4);
        std::memcpy(fifo, bytes + room * 4, (words - room) * 4);
        writePos = words - room;
    } else {
        std::memcpy(fifo + writePos, bytes, words * 4);
        writePos += words;
    }
    count += words;
}

// The mirror of ringWrite. The count falls by words with no check here, so a read of more than is
// held would wrap it to a huge value.
void ringRead(const u32* fifo, u32& readPos, u32& count, void* destination, u32 words) {
    u8* bytes = static_cast<u8*>(destination);
    const u32 room = sifFifoWords - readPos;
    if (words > room) {
        std::memcpy(bytes, fifo + readPos, room * 4);
        std::memcpy(bytes + room * 4, fifo, (words - room) * 4);
        readPos = words - room;
    } else {
        std::memcpy(bytes, fifo + readPos, words * 4);
        readPos += words;
    }
    count -= words;
}

#define KORIM_SIF_TRACE(...) KORIM_TRACE(sifTraceBit, 'E', sifTraceChannel, __VA_ARGS__)

// The limits are inclusive: 1024 is a valid resting position and also the count of a full ring.
template <typename Fifo>
bool ringSound(const Fifo& f) {
    return f.fifoReadPos <= sifFifoWords && f.fifoWritePos <= sifFifoWords && f.fifoCount <= sifFifoWords;
}

}  // namespace

void sif0FifoWrite(const void* source, u32 words) {
    ringWrite(sif0.fifo, sif0.fifoWritePos, sif0.fifoCount, source, words);
    KORIM_SIF_TRACE("  SIF0 + %d = %d (pos=%d)\n", static_cast<int>(words), static_cast<int>(sif0.fifoCount),
                    static_cast<int>(sif0.fifoWritePos));
}

void sif0FifoRead(void* destination, u32 words) {
    ringRead(sif0.fifo, sif0.fifoReadPos, sif0.fifoCount, destination, words);
    KORIM_SIF_TRACE("  SIF0 - %d = %d (pos=%d)\n", static_cast<int>(words), static_cast<int>(sif0.fifoCount),
                    static_cast<int>(sif0.fifoReadPos));
}

void sif1FifoWrite(const void* source, u32 words) {
    ringWrite(sif1.fifo, sif1.fifoWritePos, sif1.fifoCount, source, words);
    KORIM_SIF_TRACE("  SIF1 + %d = %d (pos=%d)\n", static_cast<int>(words), static_cast<int>(sif1.fifoCount),
                    static_cast<int>(sif1.fifoWritePos));
}

void sif1FifoRead(void* destination, u32 words) {
    ringRead(sif1.fifo, sif1.fifoReadPos, sif1.fifoCount, destination, words);
    KORIM_SIF_TRACE("  SIF1 - %d = %d (pos=%d)\n", static_cast<int>(words), static_cast<int>(sif1.fifoCount),
                    static_cast<int>(sif1.fifoReadPos));
}

int sifClearFifos() {
    sif0 = {};
    sif1 = {};
    return 0;
}

int sifFifoFreeze(gzFile stream, int mode) {
    // The records go through the stream in this fixed order, sif0 first, when saving and when
    // loading.
    freezeRecord(stream, mode, &sif0, sizeof sif0);
    freezeRecord(stream, mode, &sif1, sizeof sif1);
    // The ring copies trust the positions and counts: a damaged record must
    // not reach them.
    if (mode == freezeModeRead && (!ringSound(sif0) || !ringSound(sif1))) {
        consolePrintf("*KORIM*: SIF FIFO state out of range, FIFOs emptied\n");
        // One bad ring empties both.
        sifClearFifos();
    }
    return 0;
}
