#include "packer/dos_names.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>

namespace nax {

namespace {

constexpr size_t kBaseChars = 8;
constexpr size_t kExtensionChars = 3;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The letters of U+00C0 to U+017F in their plain upper-case form ("_": no
// letter, such as the multiplication sign).
constexpr char32_t kFirstLatin = 0xC0;
const char* const kLatinLetters[] = {
    "A", "A", "A", "A", "A", "A", "AE", "C",  // U+00C0
    "E", "E", "E", "E", "I", "I", "I", "I",  // U+00C8
    "D", "N", "O", "O", "O", "O", "O", "_",  // U+00D0
    "O", "U", "U", "U", "U", "Y", "TH", "SS",  // U+00D8
    "A", "A", "A", "A", "A", "A", "AE", "C",  // U+00E0
    "E", "E", "E", "E", "I", "I", "I", "I",  // U+00E8
    "D", "N", "O", "O", "O", "O", "O", "_",  // U+00F0
    "O", "U", "U", "U", "U", "Y", "TH", "Y",  // U+00F8
    "A", "A", "A", "A", "A", "A", "C", "C",  // U+0100
    "C", "C", "C", "C", "C", "C", "D", "D",  // U+0108
    "D", "D", "E", "E", "E", "E", "E", "E",  // U+0110
    "E", "E", "E", "E", "G", "G", "G", "G",  // U+0118
    "G", "G", "G", "G", "H", "H", "H", "H",  // U+0120
    "I", "I", "I", "I", "I", "I", "I", "I",  // U+0128
    "I", "I", "IJ", "IJ", "J", "J", "K", "K",  // U+0130
    "K", "L", "L", "L", "L", "L", "L", "L",  // U+0138
    "L", "L", "L", "N", "N", "N", "N", "N",  // U+0140
    "N", "N", "N", "N", "O", "O", "O", "O",  // U+0148
    "O", "O", "OE", "OE", "R", "R", "R", "R",  // U+0150
    "R", "R", "S", "S", "S", "S", "S", "S",  // U+0158
    "S", "S", "T", "T", "T", "T", "T", "T",  // U+0160
    "U", "U", "U", "U", "U", "U", "U", "U",  // U+0168
    "U", "U", "U", "U", "W", "W", "Y", "Y",  // U+0170
    "Y", "Z", "Z", "Z", "Z", "Z", "Z", "S",  // U+0178
};
constexpr char32_t kEndLatin = kFirstLatin + sizeof kLatinLetters / sizeof kLatinLetters[0];

// The code point of the UTF-8 sequence at `text[i]`, moving i past it; 0
// for a byte that starts no well-formed sequence (i moves past that byte).
char32_t next_code_point(const std::string& text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
        ++i;
        return 0;
    }
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms do not count.
    static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[length] || cp > 0x10FFFF) {
        ++i;
        return 0;
    }
    i += length;
    return cp;
}

// `name` with each letter beyond ASCII in its nearest plain form (e to E,
// U to U, sharp s to SS) and anything else beyond ASCII as one '_' per
// character (one per byte that is not UTF-8), which makes the name lossy.
std::string plain_letters(const std::string& name, bool& lossy) {
    std::string plain;
    for (size_t i = 0; i < name.size();) {
        const char32_t cp = next_code_point(name, i);
        const char* letters = cp >= 0x01 && cp < 0x80 ? nullptr
                              : cp >= kFirstLatin && cp < kEndLatin ? kLatinLetters[cp - kFirstLatin]
                                                                     : "_";
        if (letters == nullptr) {
            plain += static_cast<char>(cp);
            continue;
        }
        if (letters[0] == '_') lossy = true;
        plain += letters;
    }
    return plain;
}

// Names in natural order: runs of digits compare by their value, so that
// NAME_2 comes before NAME_10; names equal that way compare byte by byte.
bool natural_less(const std::string& a, const std::string& b) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            size_t si = i, sj = j;  // past leading zeros
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            if (ei - si != ej - sj) return ei - si < ej - sj;
            const int order = a.compare(si, ei - si, b, sj, ej - sj);
            if (order != 0) return order < 0;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return i == a.size();  // the one that ends first
    return a < b;
}

// Characters DOS takes in a name besides letters and digits.
bool is_name_char(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    for (const char* p = "!#$%&'()-@^_`{}~"; *p != 0; ++p)
        if (c == *p) return true;
    return false;
}

// Names DOS opens as devices, whatever extension follows: a file named
// CON.TXT would be written to the screen, not to the disk.
bool is_device_name(const std::string& base) {
    static const std::set<std::string> kDevices = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
    if (kDevices.count(base) != 0) return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '1' &&
           base[3] <= '9';
}

bool is_part(const std::string& part, size_t most) {
    return !part.empty() && part.size() <= most && std::all_of(part.begin(), part.end(), is_name_char);
}

// A host name cut into a DOS base and extension.  `lossy` tells whether
// anything beyond letter case was lost or replaced, or the result is a
// device name: such a name takes a numbered tail.
struct ShortForm {
    std::string base;
    std::string extension;
    bool lossy = false;
};

ShortForm short_form(const std::string& name) {
    ShortForm form;
    std::string cleaned;
    for (char c : plain_letters(name, form.lossy)) {
        if (c == ' ') {
            form.lossy = true;
            continue;
        }
        cleaned += upper(c);
    }
    const size_t first = cleaned.find_first_not_of('.');
    if (first != 0) form.lossy = true;
    cleaned.erase(0, std::min(first, cleaned.size()));

    const size_t dot = cleaned.rfind('.');
    std::string base = cleaned.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : cleaned.substr(dot + 1);
    if (dot != std::string::npos && extension.empty()) form.lossy = true;  // a trailing dot

    for (char c : base) {
        if (c == '.') {
            form.lossy = true;
        } else if (!is_name_char(c)) {
            form.lossy = true;
            form.base += '_';
        } else {
            form.base += c;
        }
    }
    for (char c : extension) {
        if (!is_name_char(c)) form.lossy = true;
        form.extension += is_name_char(c) ? c : '_';
    }
    if (form.base.empty()) {
        form.base = "_";
        form.lossy = true;
    }
    if (form.base.size() > kBaseChars || form.extension.size() > kExtensionChars) form.lossy = true;
    if (form.extension.size() > kExtensionChars) form.extension.resize(kExtensionChars);
    if (is_device_name(form.base.substr(0, kBaseChars))) form.lossy = true;
    return form;
}

std::string joined(const std::string& base, const std::string& extension) {
    return extension.empty() ? base : base + "." + extension;
}

}  // namespace

bool is_dos_name(const std::string& name) {
    const size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    if (!is_part(base, kBaseChars) || is_device_name(base)) return false;
    return dot == std::string::npos || is_part(name.substr(dot + 1), kExtensionChars);
}

std::vector<std::string> map_dos_names(const std::vector<std::string>& names, const std::vector<std::string>& taken) {
    std::vector<size_t> order(names.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return natural_less(names[a], names[b]); });

    std::set<std::string> used(taken.begin(), taken.end());
    std::vector<std::string> result(names.size());
    std::vector<ShortForm> forms(names.size());

    // Names that need nothing but upper-casing keep their form first, so
    // that a shortened name never takes the place of one that fits.
    for (size_t i : order) {
        forms[i] = short_form(names[i]);
        if (forms[i].lossy) continue;
        const std::string name = joined(forms[i].base, forms[i].extension);
        if (used.insert(name).second) result[i] = name;
    }

    // The rest: BASE~N.EXT with the lowest N free.  `next_tail` remembers
    // where each base and extension stopped, so that a folder of many
    // similar names does not try every number again for each name.
    std::map<std::string, unsigned> next_tail;
    for (size_t i : order) {
        if (!result[i].empty()) continue;
        const ShortForm& form = forms[i];
        unsigned& n = next_tail[joined(form.base.substr(0, kBaseChars - 2), form.extension)];
        for (;;) {
            const std::string tail = "~" + std::to_string(++n);
            const std::string base = form.base.substr(0, kBaseChars - std::min(tail.size(), kBaseChars - 1)) + tail;
            const std::string name = joined(base, form.extension);
            if (base.size() <= kBaseChars && used.insert(name).second) {
                result[i] = name;
                break;
            }
        }
    }
    return result;
}

bool dos_name_changed(const std::string& host, const std::string& dos) {
    if (host.size() != dos.size()) return true;
    for (size_t i = 0; i < host.size(); ++i)
        if (upper(host[i]) != dos[i]) return true;
    return false;
}

}  // namespace nax
