#include "platform/console.h"

#include "build_config.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t kAdd = NAX_BANNER_ADD_BYTE;
constexpr uint8_t kXor = NAX_BANNER_XOR_BYTE;
constexpr char kBannerText[] = NAX_BANNER_TEXT;
constexpr unsigned kBannerLength = sizeof(kBannerText) - 1;
static_assert(kBannerLength <= 74, "the banner holds at most 74 characters and its end byte");

constexpr uint8_t scramble(uint8_t plain) { return static_cast<uint8_t>((plain ^ kXor) + kAdd); }

struct StoredBanner {
    uint8_t bytes[kBannerLength + 1];
};

// Built at compile time, so the plain text never lands in the program.
constexpr StoredBanner make_stored_banner() {
    StoredBanner stored{};
    for (unsigned i = 0; i < kBannerLength; ++i) stored.bytes[i] = scramble(static_cast<uint8_t>(kBannerText[i]));
    stored.bytes[kBannerLength] = scramble(0);
    return stored;
}

constexpr StoredBanner kStored = make_stored_banner();

}  // namespace

const uint8_t* stored_banner() { return kStored.bytes; }

uint8_t unscramble_banner_byte(uint8_t stored) { return static_cast<uint8_t>((stored - kAdd) ^ kXor); }

void print_banner() {
    for (const uint8_t* p = kStored.bytes;; ++p) {
        const uint8_t c = unscramble_banner_byte(*p);
        if (c == 0) return;
        print_char(static_cast<char>(c));
    }
}

void print_decimal(uint16_t value) {
    const uint16_t quotient = value / 10;
    if (quotient != 0) print_decimal(quotient);
    print_char(static_cast<char>('0' + value % 10));
}

void clear_line() {
    print_char('\r');
    for (int i = 0; i < 79; ++i) print_char(' ');
    print_char('\r');
}

char* copy_string(char* destination, const char* source) {
    while ((*destination++ = *source++) != 0) {
    }
    return destination;
}
