// libFuzzer target for unpack().
//
// Input: byte 0 picks how the ReadCallback cuts its input (low 3 bits) and a
// compression level (high bits); the rest is data.  Each run:
//   1. decodes the data as a stream, handed over in portions, once with the
//      fast loop and once with the plain one: both must make the same
//      callbacks with the same bytes, and end with 0 or 2;
//   2. compresses the data and decodes it again: the output must be the
//      data, with result 0.
// The work area is the 64 KB between two inaccessible pages, so any access
// outside it faults at once.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "compress/compress.h"
#include "decoder/unpack.h"
#include "platform/flat/flat_unpack.h"

namespace {

constexpr size_t kWorkAreaSize = 0x10000;

uint8_t* guarded_work_area() {
    static uint8_t* area = [] {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* block = mmap(nullptr, kWorkAreaSize + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) abort();
        uint8_t* start = static_cast<uint8_t*>(block) + page;
        if (mprotect(start, kWorkAreaSize, PROT_READ | PROT_WRITE) != 0) abort();
        return start;
    }();
    return area;
}

struct Session {
    const uint8_t* next;
    const uint8_t* end;
    size_t portion;
    bool ended;
    std::string trace;
    std::vector<uint8_t> out;
};
Session* g_session = nullptr;

int16_t read_portion(FarPtr buffer, uint16_t capacity) {
    Session& s = *g_session;
    if (s.ended) abort();  // called again after it reported the end
    if (buffer.address != guarded_work_area() + 0x9500 || capacity != 16384) abort();
    size_t n = static_cast<size_t>(s.end - s.next);
    if (n > s.portion) n = s.portion;
    if (n == 0) s.ended = true;
    memcpy(buffer.address, s.next, n);
    s.next += n;
    s.trace += "r" + std::to_string(n) + " ";
    return static_cast<int16_t>(n);
}

uint16_t take_output(FarPtr buffer, uint16_t count) {
    Session& s = *g_session;
    const size_t offset = static_cast<size_t>(buffer.address - guarded_work_area());
    if (offset + count > kWorkAreaSize) abort();
    s.trace += "w" + std::to_string(offset) + ":" + std::to_string(count) + " ";
    s.out.insert(s.out.end(), buffer.address, buffer.address + count);
    return 0;
}

uint16_t run(const uint8_t* data, size_t size, size_t portion, bool fast, Session& session) {
    session = Session{data, data + size, portion, false, {}, {}};
    // The same starting contents for every run, so that odd portions read
    // the same stale bytes.
    memset(guarded_work_area(), 0x5A, kWorkAreaSize);
    g_session = &session;
    set_unpack_fast_loop(fast);
    const uint16_t result = unpack(FarPtr{guarded_work_area()}, read_portion, take_output);
    set_unpack_fast_loop(true);
    g_session = nullptr;
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const size_t kPortions[8] = {16384, 1, 2, 3, 6, 64, 4095, 16383};
    const size_t portion = kPortions[data[0] & 7];
    const int level = 1 + (data[0] >> 3) % 9;
    ++data;
    --size;

    Session fast, plain;
    const uint16_t fast_result = run(data, size, portion, true, fast);
    const uint16_t plain_result = run(data, size, portion, false, plain);
    if (fast_result != 0 && fast_result != 2) abort();
    if (fast_result != plain_result || fast.trace != plain.trace || fast.out != plain.out) {
        fprintf(stderr, "fast and plain loops differ:\n  %s\n  %s\n", fast.trace.c_str(), plain.trace.c_str());
        abort();
    }

    const std::vector<uint8_t> stream = nax::compress(data, size, level);
    Session round;
    if (run(stream.data(), stream.size(), 16384, true, round) != 0 ||
        round.out != std::vector<uint8_t>(data, data + size)) {
        fprintf(stderr, "compress level %d then unpack is not the identity\n", level);
        abort();
    }
    return 0;
}
