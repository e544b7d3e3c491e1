// The descrambling reader and the stored-data pump.
//
// Stream byte p is stored XORed with key byte p mod 4.  The key comes from
// the stub settings record.
#include "input/archive_read.h"

#include "startup/run_state.h"
#include "startup/stub_settings.h"

uint16_t g_scramble_position;

namespace {

// The stored-data pump's chunk: 56 KB of the work area, so that the word a
// descrambled tail spans behind the data stays inside the block.
constexpr uint16_t kStoredChunkBytes = 57344;

// archive_read with an unsigned count: the pump's 57344-byte chunks do not
// fit the ReadCallback's signed result.
uint16_t read_descrambled(FarPtr buffer, uint16_t capacity) {
    uint16_t n = 0;
    if (!read_file(g_run.archive, buffer, capacity, &n)) return 0;
    uint32_t key;
    __builtin_memcpy(&key, stub_settings().key, sizeof key);
    // The key rotated to the scramble position: byte p of the stream takes
    // key byte p mod 4 (little-endian, so byte 0 is the low byte).
    const unsigned shift = (g_scramble_position & 3) * 8;
    const uint32_t rotated_key = shift == 0 ? key : key >> shift | key << (32 - shift);
    if (rotated_key == 0) return n;  // an unscrambled build
    g_scramble_position = static_cast<uint16_t>(g_scramble_position + n);
    far_xor_key(buffer, n, rotated_key);
    return n;
}

}  // namespace

int16_t archive_read(FarPtr buffer, uint16_t capacity) {
    return static_cast<int16_t>(read_descrambled(buffer, capacity));
}

void stored_pump(WriteCallback write) {
    for (;;) {
        const uint16_t n = read_descrambled(g_run.work_area, kStoredChunkBytes);
        if (n == 0 || write(g_run.work_area, n) != 0) return;
    }
}
