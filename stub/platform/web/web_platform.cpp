// The platform operations of the web build that are not the drive's
// (web_drive.cpp) or the screen's (web_screen.cpp): console, keys, memory,
// environment and process, and the run's entry from the page.
//
// Console output is read as ANSI.SYS reads it: the page gets the bytes that
// DOS's standard output would get, less the escape sequences ANSI.SYS does
// not act on (as `nax run` gives them when its output is not a terminal),
// and the screen draws them.
#include <emscripten/emscripten.h>
#include <string.h>

#include "ansi/ansi_parser.h"
#include "ansi/cp437.h"
#include "nax/file_stub_settings.h"
#include "platform/flat/flat_memory.h"
#include "platform/flat/flat_unpack.h"
#include "platform/platform.h"
#include "platform/web/web_console.h"
#include "platform/web/web_drive.h"
#include "platform/web/web_page.h"
#include "platform/web/web_screen.h"
#include "screen/vga_font.h"
#include "startup/run_state.h"

namespace {

constexpr uint8_t kCtrlC = 3;

// One string, the empty one, the count 1 and the program's path; the stub
// copies 128 bytes from the path on, as it finds them in memory on DOS.
constexpr char kEnvironment[] = "PATH=C:\\\0\0\x01\0D:\\ARCHIVE.EXE";
uint8_t g_environment[sizeof kEnvironment + kOwnPathBytes];

uint8_t g_out[4096];
size_t g_out_used = 0;
AnsiParser g_ansi;

void put_out(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (g_out_used == sizeof g_out) web_console_flush();
        g_out[g_out_used++] = data[i];
    }
}

void console_byte(uint8_t byte) {
    AnsiAction a;
    if (!ansi_feed(g_ansi, byte, a)) return;
    if (a.op == AnsiOp::text)
        put_out(&a.byte, 1);
    else
        put_out(a.raw, a.raw_size);
    web_console_action(a);
}

}  // namespace

void web_console_flush() {
    if (g_out_used > 0) page_console(g_out, g_out_used);
    g_out_used = 0;
}

static_assert(sizeof kWebArchivePath <= sizeof kEnvironment, "the archive's path is in the environment");

FarPtr environment_block() { return FarPtr{g_environment}; }

void print_string(const char* text) {
    for (; *text != '$'; ++text) console_byte(static_cast<uint8_t>(*text));
}

void print_char(char c) { console_byte(static_cast<uint8_t>(c)); }

Key read_key() {
    web_console_flush();
    web_screen_show();
    const uint16_t key = page_key();
    // Ctrl-C stops the run as the key does on DOS.
    if (static_cast<uint8_t>(key) == kCtrlC) stop_requested(kStopExitCode);
    return Key{static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8)};
}

// The run holds the page's only thread between two keys: nothing can ask
// it to stop there but a key.
void check_break() {}
void install_break_handler() {}

// The page has no policies: DOS asks the keyboard, and so does the page.
Key read_answer(Question /*question*/) { return read_key(); }

bool entry_selected(const char* /*path*/) { return true; }

// The page runs on one thread: the decoder calls the callbacks itself, and
// decodes nothing ahead.
uint16_t unpack(FarPtr work_area, ReadCallback read, WriteCallback write) {
    return flat_unpack(work_area, read, write);
}
void expect_unpack(uint32_t) {}

void exit_program(uint8_t code) {
    web_console_flush();
    web_screen_show();
    page_exit(code);
}

// ---- the page's entry points -----------------------------------------------

// Runs the stub over `archive` (size bytes in the module's memory, which
// the repair may rewrite), with `free_paragraphs` of conventional memory;
// ends by page_exit.
extern "C" EMSCRIPTEN_KEEPALIVE void nax_web_run(uint8_t* archive, uint32_t size, uint32_t free_paragraphs) {
    memset(g_environment, 0, sizeof g_environment);
    memcpy(g_environment, kEnvironment, sizeof kEnvironment);
    g_out_used = 0;
    g_ansi = AnsiParser{};
    flat_memory_init(free_paragraphs);
    web_drive_reset(archive, size);
    web_screen_reset();
    nax::adopt_stub_settings(archive, size, std::nullopt);
    stub_main();
}

// The VGA font (256 glyphs of 16 rows) and code page 437 as Unicode, for
// the page's drawing and its text.
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* nax_web_font() { return &nax::kVgaFont[0][0]; }
extern "C" EMSCRIPTEN_KEEPALIVE const uint16_t* nax_web_cp437() { return kCp437; }
