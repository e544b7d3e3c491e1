/*
 * Fills the settings record that the stub reads through stub_settings(), combining the build's key
 * and banner macros with the mark.
 */
#include "startup/stub_settings.h"

#include "build_config.h"

namespace {

constexpr uint8_t kAdd = NAX_BANNER_ADD_BYTE;
constexpr uint8_t kXor = NAX_BANNER_XOR_BYTE;
constexpr char kBannerText[] = NAX_BANNER_TEXT;
constexpr unsigned kBannerLength = sizeof(kBannerText) - 1;
static_assert(kBannerLength <= kBannerCharacters, "the banner holds at most 74 characters");
constexpr uint8_t kKey[4] = NAX_SCRAMBLE_KEY_BYTES;

// The cast wraps modulo 256, which unscramble_banner_byte undoes in reverse order: with xor 0x20
// and add 0xF0, 0x41 becomes 0x61, then 0x51.
constexpr uint8_t scramble(uint8_t plain) { return static_cast<uint8_t>((plain ^ kXor) + kAdd); }

// Built at compile time, so the banner's plain text never lands in the
// program.
constexpr StubSettings make_settings() {
    StubSettings s{};
    for (unsigned i = 0; i < sizeof s.mark; ++i) s.mark[i] = kStubSettingsMark[i];
    for (unsigned i = 0; i < sizeof s.key; ++i) s.key[i] = kKey[i];
    s.banner_add = kAdd;
    s.banner_xor = kXor;
    // At 74 characters, only index 74 is left for the scrambled end byte.
    for (unsigned i = 0; i < kBannerRoom; ++i)
        s.banner[i] = scramble(i < kBannerLength ? static_cast<uint8_t>(kBannerText[i]) : 0);
    return s;
}

}  // namespace

StubSettings g_stub_settings = make_settings();
