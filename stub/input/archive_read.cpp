// The descrambling reader and the stored-data pump.
//
// Stream byte p is stored XORed with key byte p mod 4.  The key comes from
// the stub settings record.
#include "input/archive_read.h"

#include "startup/run_state.h"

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
    descramble(buffer, n, g_scramble_position);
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
