#include "platform/posix/dos_wildcard.h"

#include <string.h>

namespace {

char fold(char c) {
    if (c == '/') return '\\';
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c;
}

// Matches pattern [p, p_end) against the whole of text [t, t_end).
bool match(const char* p, const char* p_end, const char* t, const char* t_end) {
    while (p != p_end) {
        if (*p == '*') {
            ++p;
            // The star takes as much as it can of the current path part
            // and gives back one character at a time.
            const char* part_end = t;
            while (part_end != t_end && *part_end != '\\') ++part_end;
            for (const char* rest = part_end;; --rest) {
                if (match(p, p_end, rest, t_end)) return true;
                if (rest == t) return false;
            }
        }
        if (t == t_end) return false;
        if (*p == '?' ? *t == '\\' : fold(*p) != fold(*t)) return false;
        ++p;
        ++t;
    }
    return t == t_end;
}

bool match_with_dos_extension(const char* pattern, const char* text) {
    const char* p_end = pattern + strlen(pattern);
    const char* t_end = text + strlen(text);
    if (match(pattern, p_end, text, t_end)) return true;
    // NAME.* takes NAME as well.
    const bool star_extension = p_end - pattern >= 2 && p_end[-1] == '*' && p_end[-2] == '.';
    if (!star_extension) return false;
    const char* last_part = t_end;
    while (last_part != text && last_part[-1] != '\\') --last_part;
    return memchr(last_part, '.', static_cast<size_t>(t_end - last_part)) == nullptr &&
           match(pattern, p_end - 2, text, t_end);
}

}  // namespace

bool dos_wildcard_match(const char* pattern, const char* path) {
    if (match_with_dos_extension(pattern, path)) return true;
    const char* name = strrchr(path, '\\');
    return name != nullptr && match_with_dos_extension(pattern, name + 1);
}
