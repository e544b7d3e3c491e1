/*
 * Turns a path into its full DOS form by working on the text alone. dos_full_path starts from the
 * current folder or the root and takes the path part by part: dots_alone tells whether a part
 * climbs, dos_part_is_no_name whether it is skipped, and dos_name_form shapes a name before it is
 * appended. dos_names_device stands apart and compares the last part with a fixed list. No state
 * is kept between calls.
 */
#include "platform/dos_names.h"

namespace {

bool refused_character(char c) {
    // Without the cast, characters from 0x80 up would be negative where char is signed and be
    // refused as control characters.
    if (static_cast<uint8_t>(c) < 0x20) return true;
    for (const char* r = "\",;=[]<>|"; *r != 0; ++r)
        if (c == *r) return true;
    return false;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "LPT1", "EMMXXXX0"};

// The dots of a part that is dots alone once its blanks are dropped; 0 for
// any other part, and for one of blanks alone.
uint16_t dots_alone(const char* part, uint16_t length) {
    uint16_t dots = 0;
    for (uint16_t i = 0; i < length; ++i) {
        if (part[i] == '.')
            ++dots;
        else if (part[i] != ' ')
            return 0;
    }
    return dots;
}

}  // namespace

bool dos_part_is_no_name(const char* part, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i)
        if (part[i] != ' ' && part[i] != '.') return false;
    return true;
}

bool dos_name_form(const char* part, uint16_t length, char* form) {
    uint16_t base = 0;       // characters kept before the dot
    uint16_t extension = 0;  // characters kept behind it
    bool dot = false;
    uint16_t out = 0;
    for (uint16_t i = 0; i < length; ++i) {
        const char c = part[i];
        if (c == ' ') continue;
        if (refused_character(c)) return false;
        if (c == '.') {
            if (dot) return false;  // a second dot
            dot = true;
            continue;
        }
        // Characters beyond the 8 or 3 are dropped, but only after the checks above: "read me
        // first.text" gives READMEFI.TEX, while a refused character in the cut tail still fails
        // the part.
        if (!dot && base < 8) {
            form[out++] = dos_upper(c);
            ++base;
        } else if (dot && extension < 3) {
            if (extension == 0) form[out++] = '.';
            form[out++] = dos_upper(c);
            ++extension;
        }
    }
    form[out] = 0;
    return true;
}

// On false, `full` may hold a partly built path and *climbed may already be set.
bool dos_full_path(const char* current, const char* path, char* full, uint16_t room, bool* climbed) {
    if (room == 0 || path[0] == ' ') return false;
    uint16_t end = 0;  // length of the full path so far
    if (!is_separator(path[0])) {
        while (current[end] != 0) {
            // Keeps one byte free for the NUL.
            if (end + 1u >= room) return false;
            full[end] = current[end];
            ++end;
        }
    }
    full[end] = 0;
    for (const char* part = path;;) {
        uint16_t length = 0;
        while (part[length] != 0 && !is_separator(part[length])) ++length;
        uint16_t dots = dots_alone(part, length);
        if (dots > 1) {
            // One folder goes per round: "..." on A\B\C leaves A\B, then A.
            for (; dots > 1; --dots) {
                if (end == 0) {
                    *climbed = true;
                    break;
                }
                while (end > 0 && full[end - 1] != '\\') --end;
                if (end > 0) --end;  // the backslash in front of the dropped name
            }
            full[end] = 0;
        } else if (!dos_part_is_no_name(part, length)) {
            char form[kDosFormChars + 1];
            if (!dos_name_form(part, length, form)) return false;
            if (end != 0) {
                if (end + 1u >= room) return false;
                full[end++] = '\\';
            }
            for (const char* f = form; *f != 0; ++f) {
                if (end + 1u >= room) return false;
                full[end++] = *f;
            }
            full[end] = 0;
        }
        // A trailing separator leaves an empty last part, which adds nothing, so "A\" gives A.
        if (part[length] == 0) return true;
        part += length + 1;
    }
}

bool dos_names_device(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != 0; ++p)
        if (is_separator(*p)) name = p + 1;
    for (const char* device : kDevices) {
        const char* d = device;
        const char* n = name;
        for (;; ++n) {
            if (*n == ' ') continue;
            if (*n == 0 || *n == '.') break;
            // At the device's end *d is 0, which no character here equals, so d never runs past
            // it.
            if (dos_upper(*n) != *d) break;
            ++d;
        }
        if ((*n == 0 || *n == '.') && *d == 0) return true;
    }
    return false;
}
