// Host-only controls of the POSIX platform layer, used by `nax run` and tests.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct HostOptions {
    // The stub's own file, as the environment block will name it.
    const char* own_path = nullptr;
    // Conventional memory left for the program, in paragraphs (the DOS
    // picture: what the program may keep plus what it may allocate).
    uint32_t free_paragraphs = 0x9000;
    // Where the console goes: standard output, standard error when the
    // files' bytes go to standard output, or -1 for nowhere.
    int console_fd = 1;
    // Whether unpack() decodes on a second thread while the write callback
    // runs (decode_ahead.h).
    bool decode_ahead = false;
};

// Sets up the layer; the current directory becomes the root of the
// emulated drive, where a path that begins with a backslash starts.
void host_platform_init(const HostOptions& options);
// Called when the run ends, with the exit code it ends with; gives the
// code the process exits with.
void host_on_exit(uint8_t (*hook)(uint8_t code));
// The console's descriptor (HostOptions::console_fd).
int host_console_fd();
// Writes out what print_char and print_string have buffered.
void host_flush_output();

// Appends bytes to the buffered console output, in order with what
// print_char and print_string have buffered.
void host_write_output(const char* data, size_t size);
// One byte of print_char / print_string output, as the terminal is to show
// it (posix_screen.cpp: code page 437 glyphs on a terminal, raw otherwise).
void host_console_byte(uint8_t c);
// Each picture comment shown is also written into `directory` as
// picture-N.png, N counting from 1 (nullptr or "": none).
void host_save_pictures(const char* directory);
// Whether a picture file could not be written (it is named on standard
// error and not left behind).
bool host_pictures_failed();
