/*
 * Writes text to the console one print_char at a time, and copies strings.
 */
#include "platform/console.h"

#include "platform/platform.h"
#include "startup/stub_settings.h"

void print_banner() {
    const StubSettings& settings = stub_settings();
    for (const uint8_t* p = settings.banner; p != settings.banner + kBannerRoom; ++p) {
        // The terminator shows only after unscrambling; kBannerRoom bounds a banner without one.
        const uint8_t c = unscramble_banner_byte(settings, *p);
        if (c == 0) return;
        print_char(static_cast<char>(c));
    }
}

void print_decimal(uint16_t value) {
    const uint16_t quotient = value / 10;
    // Recursion puts higher digits first: 507 prints 50, then 7; 0 still prints one digit.
    if (quotient != 0) print_decimal(quotient);
    print_char(static_cast<char>('0' + value % 10));
}

__attribute__((noinline)) void new_line() {
    print_char('\r');
    print_char('\n');
}

void clear_line() {
    print_char('\r');
    // On an 80-column screen an 80th blank would wrap the cursor.
    for (int i = 0; i < 79; ++i) print_char(' ');
    print_char('\r');
}

char* copy_string(char* destination, const char* source) {
    while ((*destination++ = *source++) != 0) {
    }
    return destination;
}
