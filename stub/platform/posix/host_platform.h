// Host-only controls of the POSIX platform layer, used by `nax run` and tests.
#pragma once

#include <stdint.h>

struct HostOptions {
    // The stub's own file, as the environment block will name it.
    const char* own_path = nullptr;
    // Conventional memory left for the program, in paragraphs (the DOS
    // picture: what the program may keep plus what it may allocate).
    uint32_t free_paragraphs = 0x9000;
};

// Sets up the layer; the current directory becomes the root of the
// emulated drive, where a path that begins with a backslash starts.
void host_platform_init(const HostOptions& options);
// Writes out what print_char and print_string have buffered.
void host_flush_output();
