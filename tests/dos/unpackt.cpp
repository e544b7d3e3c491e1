// UNPACKT IN OUT: decodes the compressed stream in file IN into file OUT
// with the stub's own unpack() and DOS file calls, the way the stub reads
// the archive and writes files: input in 16 KB portions into the work area,
// output straight from the decoder's window.  Exit code: unpack's result
// word (0 or 2); 3 when a file cannot be opened or created, 4 when the work
// area cannot be had, 5 when a write falls short.
//
// UNPACKT /CUTS IN OUT: decodes every cut of IN (at most kCutInput bytes)
// to an even number of bytes, from none to all of them, and writes one
// cut_sweep::Record per cut to OUT: where a stream cut short stops is the
// same on every platform.  host_unpack.cpp is the host twin.
#include "cut_sweep.h"
#include "decoder/unpack.h"
#include "dos_args.h"
#include "platform/platform.h"
#include "startup/run_state.h"

namespace {

FileHandle g_in;
FileHandle g_out;
bool g_short_write;

int16_t read_input(FarPtr buffer, uint16_t capacity) {
    uint16_t got = 0;
    if (!read_file(g_in, buffer, capacity, &got)) return 0;
    return static_cast<int16_t>(got);
}

uint16_t write_output(FarPtr buffer, uint16_t count) {
    uint16_t done = 0;
    if (!write_file(g_out, buffer, count, &done) || done != count) {
        g_short_write = true;
        return 1;
    }
    return 0;
}

uint8_t g_cut_input[cut_sweep::kCutInput];
cut_sweep::Sweep g_sweep;

int16_t read_cut(FarPtr buffer, uint16_t capacity) {
    const uint16_t n = g_sweep.next_portion(capacity);
    far_copy_in(buffer, g_cut_input + g_sweep.position - n, n);
    return static_cast<int16_t>(n);
}

uint16_t hash_output(FarPtr buffer, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) g_sweep.record.add(far_get8(far_add(buffer, i)));
    return 0;
}

}  // namespace

void stub_main() {
    char tail[dos_args::kTailBytes];
    char* p = dos_args::command_tail(tail);
    const char* first = dos_args::next_word(&p);
    const bool cuts = first[0] == '/';
    const char* in_path = cuts ? dos_args::next_word(&p) : first;
    const char* out_path = dos_args::next_word(&p);
    if (!open_file(in_path, Access::read_only, &g_in)) exit_program(3);
    if (!create_file(out_path, kArchiveAttribute, &g_out)) exit_program(3);
    FarPtr work_area;
    if (!allocate_memory(kWorkAreaParagraphs, &work_area)) exit_program(4);
    if (cuts) {
        uint16_t size = 0;
        if (!read_file(g_in, far_from_near(g_cut_input), cut_sweep::kCutInput, &size)) exit_program(3);
        for (uint16_t cut = 0; cut <= size; cut = static_cast<uint16_t>(cut + 2)) {
            g_sweep.start(cut);
            g_sweep.record.result = unpack(work_area, read_cut, hash_output);
            uint16_t done = 0;
            if (!write_file(g_out, far_from_near(&g_sweep.record), sizeof g_sweep.record, &done) ||
                done != sizeof g_sweep.record)
                exit_program(5);
        }
        close_file(g_out);
        close_file(g_in);
        exit_program(0);
    }
    const uint16_t result = unpack(work_area, read_input, write_output);
    close_file(g_out);
    close_file(g_in);
    exit_program(g_short_write ? 5 : static_cast<uint8_t>(result));
}
