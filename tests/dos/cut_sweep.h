// The cut sweep of UNPACKT /CUTS and its host twin: a stream cut to each
// even size in turn, fed in 16 KB portions, and a record of what unpack()
// made of each cut.  A stream cut short must stop at the same flush test
// however the decoder's symbol loop is written, and so deliver the same
// bytes.
#pragma once

#include <stdint.h>

namespace cut_sweep {

// Input of at most this many bytes; enough for a few flushes of output.
constexpr uint16_t kCutInput = 4096;

// 12 bytes per cut, little-endian, in the file the sweep writes.
struct Record {
    uint16_t cut;       // bytes of input given
    uint16_t result;    // unpack's result word
    uint32_t bytes;     // bytes delivered
    uint32_t hash;      // FNV-1a of the bytes delivered

    void add(uint8_t byte) {
        ++bytes;
        hash = (hash ^ byte) * 16777619u;
    }
};
static_assert(sizeof(Record) == 12, "records are packed");

struct Sweep {
    Record record;
    uint16_t position;  // input given so far

    void start(uint16_t cut) {
        record = Record{cut, 0, 0, 2166136261u};
        position = 0;
    }
    // The size of the next portion of at most `capacity` bytes; advances.
    uint16_t next_portion(uint16_t capacity) {
        uint16_t n = static_cast<uint16_t>(record.cut - position);
        if (n > capacity) n = capacity;
        position = static_cast<uint16_t>(position + n);
        return n;
    }
};

}  // namespace cut_sweep
