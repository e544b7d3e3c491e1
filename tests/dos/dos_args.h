// Command-line reading for the small DOS test programs: the command tail
// in the PSP (offset 80h: its length, then the text, ended by CR).
#pragma once

#include <stdint.h>

#include "platform/far.h"

namespace dos_args {

constexpr uint16_t kTailBytes = 128;

// Copies the command tail into `buffer` (kTailBytes) as a NUL-terminated
// string and returns it.
inline char* command_tail(char* buffer) {
    const FarPtr psp = far_from_near(nullptr);  // DS holds the PSP segment
    uint8_t length = far_get8(far_add(psp, 0x80));
    if (length > kTailBytes - 1) length = kTailBytes - 1;
    far_copy_out(buffer, far_add(psp, 0x81), length);
    buffer[length] = 0;
    return buffer;
}

inline char* skip_blanks(char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// The next blank-separated word: NUL-terminates it in place, moves *p
// behind it and returns its start ("" at the end).
inline char* next_word(char** p) {
    char* start = skip_blanks(*p);
    char* end = start;
    while (*end != 0 && *end != ' ' && *end != '\t') ++end;
    if (*end != 0) *end++ = 0;
    *p = end;
    return start;
}

// Parses digits in `base` (10 or 16); false for an empty or bad word.
inline bool parse_number(const char* word, uint16_t base, uint16_t* value) {
    uint16_t v = 0;
    if (*word == 0) return false;
    for (; *word != 0; ++word) {
        uint8_t c = static_cast<uint8_t>(*word | 0x20);  // lower case for hex letters
        uint16_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint16_t>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<uint16_t>(c - 'a' + 10);
        else
            return false;
        v = static_cast<uint16_t>(v * base + digit);
    }
    *value = v;
    return true;
}

}  // namespace dos_args
