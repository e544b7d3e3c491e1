#include "platform/dos_names.h"

namespace {

bool refused_character(char c) {
    if (static_cast<uint8_t>(c) < 0x20) return true;
    for (const char* r = "\",;=[]<>|"; *r != 0; ++r)
        if (c == *r) return true;
    return false;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "LPT1", "EMMXXXX0"};

}  // namespace

bool dos_name_form(const char* part, uint16_t length, char* form) {
    uint16_t dot = length;
    for (uint16_t i = 0; i < length; ++i) {
        if (refused_character(part[i])) return false;
        if (part[i] != '.') continue;
        if (dot != length) return false;  // a second dot
        dot = i;
    }
    uint16_t out = 0;
    for (uint16_t i = 0; i < dot && i < 8; ++i) form[out++] = dos_upper(part[i]);
    if (dot + 1 < length) {
        form[out++] = '.';
        for (uint16_t i = static_cast<uint16_t>(dot + 1); i < length && i < dot + 4; ++i) form[out++] = dos_upper(part[i]);
    }
    form[out] = 0;
    return true;
}

bool dos_names_device(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != 0; ++p)
        if (is_separator(*p)) name = p + 1;
    uint16_t base = 0;
    while (name[base] != 0 && name[base] != '.') ++base;
    for (const char* device : kDevices) {
        uint16_t i = 0;
        while (i < base && device[i] != 0 && dos_upper(name[i]) == device[i]) ++i;
        if (i == base && device[i] == 0) return true;
    }
    return false;
}
