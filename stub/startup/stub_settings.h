// The stub's settings as its image stores them: the scramble key and the
// banner.
//
// They sit in one record behind a mark, so that host tools find them in a
// built file: `nax run`, `nax test` and `nax list` read the key and banner
// of the file's own stub, and the packer rewrites the banner of the image it
// embeds.  The stub reads the record at run time, never a copy folded into
// its code, so that a rewritten record takes effect.
//
//   offset size
//        0    8  mark: "naxSET", 0x1A, version 1
//        8    4  scramble key, its bytes in file order (all zero: none)
//       12    1  banner add byte
//       13    1  banner xor byte
//       14   75  banner, stored: each byte b as (b ^ xor) + add, ended by
//                the stored form of 0; 74 characters at the most, the room
//                behind the end byte filled with the stored form of 0
#pragma once

#include <stdint.h>

constexpr uint8_t kStubSettingsMark[8] = {'n', 'a', 'x', 'S', 'E', 'T', 0x1A, 1};
constexpr unsigned kBannerCharacters = 74;
constexpr unsigned kBannerRoom = kBannerCharacters + 1;

struct StubSettings {
    uint8_t mark[8];
    uint8_t key[4];
    uint8_t banner_add;
    uint8_t banner_xor;
    uint8_t banner[kBannerRoom];
};
static_assert(sizeof(StubSettings) == 89, "the record's layout is part of the file format");

// The build's own record.  The host may replace it with the record found in
// the file it runs, before the run starts.
extern StubSettings g_stub_settings;

// The record as the run sees it: read through a pointer the compiler cannot
// see through, so that no value of it is folded into code.
inline const StubSettings& stub_settings() {
    const StubSettings* settings = &g_stub_settings;
    __asm__("" : "+r"(settings));
    return *settings;
}

inline uint8_t unscramble_banner_byte(const StubSettings& settings, uint8_t stored) {
    return static_cast<uint8_t>((stored - settings.banner_add) ^ settings.banner_xor);
}
