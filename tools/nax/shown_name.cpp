/*
 * Turns a name into text fit for a terminal: ASCII from 0x20 to 0x7E passes as it is, a longer
 * character passes whole once its bytes are decoded and found printable, and a byte left over
 * becomes an escape.
 */
#include "nax/shown_name.h"

#include <cstdint>
#include <cstdio>

namespace nax {

size_t printable_utf8_length(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                         : 0;
    if (length == 0 || at + length > text.size()) return 0;
    // The shift leaves the lead's payload bits: mask 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4.
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    // The smallest code each length may carry: E0 80 AF decodes to 0x2F, below 0x800, and is
    // refused.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return code < 0xA0 ? 0 : length;
}

std::string shown_name(const std::string& name) {
    std::string shown;
    for (size_t i = 0; i < name.size();) {
        const auto c = static_cast<uint8_t>(name[i]);
        if (c >= 0x20 && c < 0x7F) {
            shown += name[i++];
            continue;
        }
        if (const size_t n = printable_utf8_length(name, i); n != 0) {
            shown.append(name, i, n);
            i += n;
            continue;
        }
        // Four characters and the NUL.
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        shown += escaped;
        ++i;
    }
    return shown;
}

}  // namespace nax
