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

#include "platform/platform.h"
#include "platform/posix/host_break.h"
#include "platform/posix/host_names.h"
#include "platform/posix/host_platform.h"

namespace {

constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kEscapeScan = 1;
constexpr uint8_t kCtrlC = 3;

HostOptions g_options;
std::string g_environment;  // the synthesized environment block
uint32_t g_free_paragraphs = 0;
bool g_program_block_resized = false;

char g_out[4096];
size_t g_out_used = 0;

void write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void put_out(char c) {
    if (g_out_used == sizeof g_out) host_flush_output();
    g_out[g_out_used++] = c;
}

// One byte of standard input; false at its end.  A signal that breaks
// off the wait ends the run.
bool read_input_byte(uint8_t* byte) {
    for (;;) {
        const ssize_t n = ::read(0, byte, 1);
        if (n == 1) return true;
        if (n == 0) return false;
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
    host_names_init();
    g_free_paragraphs = options.free_paragraphs;
    g_program_block_resized = false;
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

void host_flush_output() {
    write_all(1, g_out, g_out_used);
    g_out_used = 0;
}

// ---- far memory ------------------------------------------------------------

FarPtr far_add(FarPtr p, uint16_t bytes) { return FarPtr{p.address + bytes}; }
FarPtr far_from_near(void* p) { return FarPtr{static_cast<uint8_t*>(p)}; }
uint8_t far_get8(FarPtr p) { return *p.address; }
uint16_t far_get16(FarPtr p) { return static_cast<uint16_t>(p.address[0] | p.address[1] << 8); }
uint32_t far_get32(FarPtr p) {
    return p.address[0] | p.address[1] << 8 | p.address[2] << 16 | static_cast<uint32_t>(p.address[3]) << 24;
}
void far_copy_out(void* destination, FarPtr source, uint16_t count) { memcpy(destination, source.address, count); }
void far_copy_in(FarPtr destination, const void* source, uint16_t count) { memcpy(destination.address, source, count); }
void far_xor_in(FarPtr destination, const void* source, uint16_t count) {
    const uint8_t* from = static_cast<const uint8_t*>(source);
    for (uint16_t i = 0; i < count; ++i) destination.address[i] ^= from[i];
}
// Eight bytes at a time (the key twice), then the last 0 to 7 one by one.
void far_xor_key(FarPtr buffer, uint16_t count, uint32_t rotated_key) {
    const uint64_t key8 = uint64_t{rotated_key} << 32 | rotated_key;
    uint16_t i = 0;
    for (; count - i >= 8; i = static_cast<uint16_t>(i + 8)) {
        uint64_t chunk;
        memcpy(&chunk, buffer.address + i, 8);
        chunk ^= key8;
        memcpy(buffer.address + i, &chunk, 8);
    }
    for (; i < count; ++i) buffer.address[i] ^= static_cast<uint8_t>(rotated_key >> (8 * (i & 3)));
}

void far_crc32_table(FarPtr table) {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? c >> 1 ^ 0xEDB88320 : c >> 1;
        memcpy(table.address + 4 * n, &c, 4);
    }
}
uint32_t far_crc32(uint32_t crc, FarPtr data, uint16_t count, FarPtr table) {
    for (uint16_t i = 0; i < count; ++i)
        crc = crc >> 8 ^ far_get32(far_add(table, 4 * ((crc ^ data.address[i]) & 0xFF)));
    return crc;
}

// ---- memory ------------------------------------------------------------------

bool resize_program_memory(uint16_t paragraphs) {
    if (paragraphs > g_free_paragraphs) return false;
    g_free_paragraphs -= paragraphs;
    g_program_block_resized = true;
    return true;
}

bool allocate_memory(uint16_t paragraphs, FarPtr* block) {
    if (paragraphs > g_free_paragraphs) return false;
    // The block's size stands in a header paragraph in front of it, so that
    // freeing gives its paragraphs back as DOS does; 16 bytes of slack
    // behind it, as word-wise callers may touch up to 3 bytes past the end.
    uint8_t* memory = static_cast<uint8_t*>(calloc(static_cast<size_t>(paragraphs) * 16 + 32, 1));
    if (memory == nullptr) return false;
    memcpy(memory, &paragraphs, sizeof paragraphs);
    g_free_paragraphs -= paragraphs;
    block->address = memory + 16;
    return true;
}

void free_memory(FarPtr block) {
    uint8_t* memory = block.address - 16;
    uint16_t paragraphs = 0;
    memcpy(&paragraphs, memory, sizeof paragraphs);
    g_free_paragraphs += paragraphs;
    free(memory);
}

FarPtr environment_block() { return FarPtr{reinterpret_cast<uint8_t*>(&g_environment[0])}; }

// ---- console, keyboard, process ------------------------------------------------

void print_string(const char* text) {
    host_check_break();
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
    host_flush_output();
    if (g_exit_hook != nullptr) code = g_exit_hook(code);
    exit(code);
}
