// The decoder where far memory is flat (the host and the web build): the
// work area is a plain pointer, so the callbacks are kept here and get
// work-area offsets turned back into pointers.
#include "platform/flat/flat_unpack.h"

#include "decoder/decoder_io.h"

namespace {

// Per thread: the host may decode two streams at once (decode_ahead.cpp).
thread_local ReadCallback g_read = nullptr;
thread_local WriteCallback g_write = nullptr;
bool g_fast_loop = true;

}  // namespace

void set_unpack_fast_loop(bool allowed) { g_fast_loop = allowed; }

int16_t decoder_read(uint8_t* work_area, uint16_t buffer_offset, uint16_t capacity) {
    return g_read(FarPtr{work_area + buffer_offset}, capacity);
}

uint16_t decoder_write(uint8_t* work_area, uint16_t buffer_offset, uint16_t count) {
    return g_write(FarPtr{work_area + buffer_offset}, count);
}

uint16_t flat_unpack(FarPtr work_area, ReadCallback read, WriteCallback write) {
    g_read = read;
    g_write = write;
    const uint16_t result = g_fast_loop ? decode_stream(work_area.address) : decode_stream_plain(work_area.address);
    g_read = nullptr;
    g_write = nullptr;
    return result;
}
