// The platform operations over POSIX, giving the stub core the results the
// DOS services would give: console, keys, memory and process here; files
// and directories in posix_files.cpp over the DOS paths of host_names.cpp,
// where the directory that is current when the run starts acts as the root
// of drive C:.  Keys come from the terminal in raw mode or, when standard
// input is not a terminal, one byte per key.
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/flat/flat_memory.h"
#include "platform/platform.h"
#include "platform/posix/decode_ahead.h"
#include "platform/posix/host_break.h"
#include "platform/posix/host_names.h"
#include "platform/posix/host_platform.h"
#include "platform/posix/host_sink.h"

namespace {

constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kEscapeScan = 1;
constexpr uint8_t kCtrlC = 3;

HostOptions g_options;
std::string g_environment;  // the synthesized environment block

char g_out[4096];
size_t g_out_used = 0;
// Set when a signal broke off a write of the console output.
bool g_out_abandoned = false;

// Whether the console can take a write without waiting (a pipe then has
// room for at least the 4096 bytes of a flush).
bool console_ready(int fd) {
    struct pollfd pfd {};
    pfd.fd = fd;
    pfd.events = POLLOUT;
    return poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLOUT) != 0;
}

// The console may wait on a pipe nobody reads (`nax run GAME.EXE | less`,
// paused).  A signal ends the run all the same: a write it breaks off is
// given up, with the rest of the output, and once it has ended the run,
// output the console cannot take at once is dropped.
void write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        if (host_break_taken() && !console_ready(fd)) g_out_abandoned = true;
        if (g_out_abandoned) return;
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            g_out_abandoned = host_break_pending();
            continue;
        }
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void put_out(char c) {
    if (g_out_used == sizeof g_out) host_flush_output();
    g_out[g_out_used++] = c;
}

// One byte of standard input; false at its end, and when it cannot be
// read (closed, or a terminal hung up).  A signal that breaks off the wait
// ends the run.
bool read_input_byte(uint8_t* byte) {
    for (;;) {
        const ssize_t n = ::read(0, byte, 1);
        if (n == 1) return true;
        if (n == 0 || errno != EINTR) return false;
        host_check_break();
    }
}

bool input_waiting(int milliseconds) {
    struct pollfd pfd {};
    pfd.fd = 0;
    pfd.events = POLLIN;
    return poll(&pfd, 1, milliseconds) > 0;
}

Key key_from_byte(uint8_t byte) {
    if (byte == kEscape) return {kEscape, kEscapeScan};
    // A terminal's Enter arrives as LF (ICRNL), a piped one as CR.
    if (byte == '\n' || byte == '\r') return {'\r', 0x1C};  // Enter
    return {byte, 0};
}

// A key from a terminal in raw mode.  An escape sequence (arrow and
// function keys) is one key without a character code, as on DOS.
Key read_terminal_key() {
    host_terminal_raw();
    uint8_t byte = kEscape;
    Key key{kEscape, kEscapeScan};
    if (read_input_byte(&byte)) {
        key = key_from_byte(byte);
        if (byte == kEscape && input_waiting(30)) {
            key = {0, 0x48};
            while (input_waiting(5) && read_input_byte(&byte)) {
            }
        }
    }
    host_terminal_restore();
    return key;
}

// A key from a pipe or a file.  A DOS keyboard never sends LF, so the LF
// ending a line ("y\n") is passed over; false at the end of input.
bool read_piped_key(Key* key) {
    uint8_t byte = '\n';
    while (byte == '\n')
        if (!read_input_byte(&byte)) return false;
    *key = key_from_byte(byte);
    return true;
}

}  // namespace

void host_platform_init(const HostOptions& options) {
    g_options = options;
    decode_ahead_enable(options.decode_ahead);
    host_names_init();
    flat_memory_init(options.free_paragraphs);
    // One string, the empty one, the count 1 and the program's path.
    g_environment = std::string("PATH=C:\\", 9) + '\0' + std::string("\x01\x00", 2);
    g_environment += options.own_path != nullptr ? options.own_path : "";
    // The stub copies 128 bytes from the path on, as it finds them in
    // memory on DOS: pad the block so that the copy stays inside it.
    g_environment += std::string(128, '\0');
}

void host_write_output(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) put_out(data[i]);
}

int host_console_fd() { return g_options.console_fd; }

void host_flush_output() {
    if (g_options.console_fd >= 0) write_all(g_options.console_fd, g_out, g_out_used);
    g_out_used = 0;
}

FarPtr environment_block() { return FarPtr{reinterpret_cast<uint8_t*>(&g_environment[0])}; }

// ---- console, keyboard, process ------------------------------------------------

void print_string(const char* text) {
    host_check_break();
    sink_note_message(text);
    for (; *text != '$'; ++text) host_console_byte(static_cast<uint8_t>(*text));
}

void print_char(char c) {
    host_check_break();
    host_console_byte(static_cast<uint8_t>(c));
}

Key read_key() {
    host_check_break();
    host_flush_output();
    // At the end of input every key is Esc: nothing is overwritten or
    // repaired by accident.
    Key key{kEscape, kEscapeScan};
    if (isatty(0))
        key = read_terminal_key();
    else
        read_piped_key(&key);
    // Ctrl-C as a byte of piped input stops the run as the key does on DOS.
    if (key.character == kCtrlC) stop_requested(kStopExitCode);
    return key;
}

void check_break() { host_check_break(); }

namespace {
uint8_t (*g_exit_hook)(uint8_t code) = nullptr;
}  // namespace

void host_on_exit(uint8_t (*hook)(uint8_t code)) { g_exit_hook = hook; }

void exit_program(uint8_t code) {
    decode_ahead_stop();
    host_flush_output();
    if (g_exit_hook != nullptr) code = g_exit_hook(code);
    exit(code);
}
