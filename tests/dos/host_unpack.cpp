// host_unpack [/CUTS] IN OUT: the host twin of the DOS program UNPACKT
// (unpackt.cpp), with the host build's unpack().  Without /CUTS it writes
// every byte unpack() delivers to OUT, also from a damaged stream; exit
// code: unpack's result word (0 or 2), 3 when a file cannot be opened.
// With /CUTS it writes the same cut sweep as UNPACKT.  The DOS tests hold
// UNPACKT's results against this program's.
#include <cstdio>
#include <cstring>
#include <vector>

#include "cut_sweep.h"
#include "decoder/unpack.h"

namespace {

FILE* g_in;
FILE* g_out;

int16_t read_input(FarPtr buffer, uint16_t capacity) {
    return static_cast<int16_t>(std::fread(buffer.address, 1, capacity, g_in));
}

uint16_t write_output(FarPtr buffer, uint16_t count) {
    return std::fwrite(buffer.address, 1, count, g_out) == count ? 0 : 1;
}

uint8_t g_cut_input[cut_sweep::kCutInput];
cut_sweep::Sweep g_sweep;

int16_t read_cut(FarPtr buffer, uint16_t capacity) {
    const uint16_t n = g_sweep.next_portion(capacity);
    std::memcpy(buffer.address, g_cut_input + g_sweep.position - n, n);
    return static_cast<int16_t>(n);
}

uint16_t hash_output(FarPtr buffer, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) g_sweep.record.add(buffer.address[i]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool cuts = argc == 4 && std::strcmp(argv[1], "/CUTS") == 0;
    if (argc != 3 && !cuts) {
        std::fprintf(stderr, "usage: host_unpack [/CUTS] IN OUT\n");
        return 3;
    }
    g_in = std::fopen(argv[argc - 2], "rb");
    g_out = std::fopen(argv[argc - 1], "wb");
    if (g_in == nullptr || g_out == nullptr) return 3;
    // The tests use streams of even size: the byte behind an odd-sized
    // input is whatever the work area held, which the two programs do not
    // share.
    std::vector<uint8_t> work_area(65536, 0);
    uint16_t result = 0;
    if (cuts) {
        const size_t size = std::fread(g_cut_input, 1, sizeof g_cut_input, g_in);
        for (size_t cut = 0; cut <= size; cut += 2) {
            g_sweep.start(static_cast<uint16_t>(cut));
            g_sweep.record.result = unpack(FarPtr{work_area.data()}, read_cut, hash_output);
            std::fwrite(&g_sweep.record, sizeof g_sweep.record, 1, g_out);
        }
    } else {
        result = unpack(FarPtr{work_area.data()}, read_input, write_output);
    }
    std::fclose(g_in);
    return std::fclose(g_out) == 0 ? result : 3;
}
