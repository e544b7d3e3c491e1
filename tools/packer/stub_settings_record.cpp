/*
 * Finds the StubSettings record in a block of bytes by searching for its mark, then reads its key
 * and banner or writes a new banner in place. Both directions go through find_marks and go on only
 * when exactly one complete record turns up. The banner is stored scrambled with two bytes that
 * lie in the record itself, so reader and writer take them from there. unescape_c works apart from
 * the record: it turns escaped text into plain bytes.
 */
#include "packer/stub_settings_record.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>

#include "startup/stub_settings.h"

namespace nax {
namespace {

constexpr size_t kKeyOffset = offsetof(StubSettings, key);
constexpr size_t kAddOffset = offsetof(StubSettings, banner_add);
constexpr size_t kXorOffset = offsetof(StubSettings, banner_xor);
constexpr size_t kBannerOffset = offsetof(StubSettings, banner);

// Offsets of every mark that has a whole record behind it.
std::vector<size_t> find_marks(const uint8_t* file, size_t size) {
    std::vector<size_t> found;
    const uint8_t* const end = file + size;
    for (const uint8_t* p = file; size >= sizeof(StubSettings);) {
        p = std::search(p, end, std::begin(kStubSettingsMark), std::end(kStubSettingsMark));
        if (p == end) break;
        // A mark too close to the end to have a whole record behind it is passed over, so it does
        // not count against the single match the callers ask for.
        if (static_cast<size_t>(end - p) >= sizeof(StubSettings)) found.push_back(static_cast<size_t>(p - file));
        // Going on one byte further, rather than a whole mark, also finds marks that overlap.
        ++p;
    }
    return found;
}

// Undoes scramble_byte, in reverse order and modulo 256. With add 0x10 and x 0x22, plain 0x41
// becomes 0x63, then 0x73 in storage; subtracting gives 0x63 again and the xor 0x41.
uint8_t unscramble(uint8_t stored, uint8_t add, uint8_t x) { return static_cast<uint8_t>((stored - add) ^ x); }
uint8_t scramble_byte(uint8_t plain, uint8_t add, uint8_t x) { return static_cast<uint8_t>((plain ^ x) + add); }

}  // namespace

std::optional<StubSettingsFound> find_stub_settings(const uint8_t* file, size_t image_size) {
    const std::vector<size_t> marks = find_marks(file, image_size);
    if (marks.size() != 1) return std::nullopt;
    const uint8_t* record = file + marks[0];
    StubSettingsFound found;
    found.offset = marks[0];
    std::memcpy(found.key.data(), record + kKeyOffset, found.key.size());
    const uint8_t add = record[kAddOffset], x = record[kXorOffset];
    for (size_t i = 0; i < kBannerRoom; ++i) {
        const uint8_t c = unscramble(record[kBannerOffset + i], add, x);
        // Only a zero byte within the banner's room makes the record acceptable; running through
        // the whole room without one returns nothing.
        if (c == 0) return found;
        found.banner.push_back(static_cast<char>(c));
    }
    return std::nullopt;
}

bool set_stub_banner(Bytes& image, const std::string& text, std::string* error) {
    if (text.size() > kBannerCharacters) {
        *error = "the banner is " + std::to_string(text.size()) + " characters long; at most " +
                 std::to_string(kBannerCharacters) + " fit";
        return false;
    }
    // find_stub_settings stops at the first zero byte, so a NUL inside the text would cut the
    // banner short when read back.
    if (text.find('\0') != std::string::npos) {
        *error = "the banner cannot hold a NUL character";
        return false;
    }
    const std::vector<size_t> marks = find_marks(image.data(), image.size());
    if (marks.size() != 1) {
        *error = "the stub image has no settings record to hold a banner";
        return false;
    }
    uint8_t* record = image.data() + marks[0];
    const uint8_t add = record[kAddOffset], x = record[kXorOffset];
    // The whole room is written, not just the text: the scrambled zeros behind it end the banner
    // and wipe what remains of a longer old one.
    for (size_t i = 0; i < kBannerRoom; ++i)
        record[kBannerOffset + i] = scramble_byte(i < text.size() ? static_cast<uint8_t>(text[i]) : 0, add, x);
    return true;
}

bool unescape_c(const std::string& text, std::string* out, std::string* error) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out->push_back(text[i]);
            continue;
        }
        if (++i == text.size()) {
            *error = "the text ends in a lone backslash";
            return false;
        }
        const char c = text[i];
        // Pairs of escape letter and resulting byte. A letter sits at an even offset, so a raw
        // carriage return after a backslash, which matches at offset 1, is refused. strchr also
        // matches the string's own terminator, at an even offset too, hence the separate test for
        // NUL.
        static const char kSimple[] = "r\rn\nt\ta\ab\bf\fv\ve\x1b\\\\\"\"''??";
        const char* simple = std::strchr(kSimple, c);
        if (simple != nullptr && (simple - kSimple) % 2 == 0 && c != '\0') {
            out->push_back(simple[1]);
        } else if (c == 'x') {
            unsigned value = 0, digits = 0;
            // Two digits at most are taken, so \x414 yields the byte 0x41 followed by the
            // character 4.
            while (digits < 2 && i + 1 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
                const char d = text[++i];
                value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(d)) ? d - '0'
                                                                                                       : (d | 0x20) - 'a' + 10);
                ++digits;
            }
            if (digits == 0) {
                *error = "\\x needs a hex digit";
                return false;
            }
            out->push_back(static_cast<char>(value));
        } else if (c >= '0' && c <= '7') {
            unsigned value = static_cast<unsigned>(c - '0'), digits = 1;
            while (digits < 3 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7') {
                value = value * 8 + static_cast<unsigned>(text[++i] - '0');
                ++digits;
            }
            // Three octal digits can reach 511, more than a byte holds: \377 is 255 and passes,
            // \400 is 256 and does not.
            if (value > 0xFF) {
                *error = "an octal escape above \\377";
                return false;
            }
            out->push_back(static_cast<char>(value));
        } else {
            *error = std::string("unknown escape \\") + c;
            return false;
        }
    }
    return true;
}

}  // namespace nax
