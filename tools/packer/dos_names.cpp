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
    for (char c : name) {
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
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });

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
