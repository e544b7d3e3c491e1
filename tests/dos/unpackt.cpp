// UNPACKT IN OUT: decodes the compressed stream in file IN into file OUT
// with the stub's own unpack() and DOS file calls, the way the stub reads
// the archive and writes files: input in 16 KB portions into the work area,
// output straight from the decoder's window.  Exit code: unpack's result
// word (0 or 2); 3 when a file cannot be opened or created, 4 when the work
// area cannot be had, 5 when a write falls short.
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

}  // namespace

void stub_main() {
    char tail[dos_args::kTailBytes];
    char* p = dos_args::command_tail(tail);
    const char* in_path = dos_args::next_word(&p);
    const char* out_path = dos_args::next_word(&p);
    if (!open_file(in_path, Access::read_only, &g_in)) exit_program(3);
    if (!create_file(out_path, kArchiveAttribute, &g_out)) exit_program(3);
    FarPtr work_area;
    if (!allocate_memory(kWorkAreaParagraphs, &work_area)) exit_program(4);
    const uint16_t result = unpack(work_area, read_input, write_output);
    close_file(g_out);
    close_file(g_in);
    exit_program(g_short_write ? 5 : static_cast<uint8_t>(result));
}
