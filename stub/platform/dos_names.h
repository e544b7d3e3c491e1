// DOS's rules for the names in a path, free of any platform: what DOS makes
// of one name part, which parts it refuses, which names reach a device, and
// how long a full path may be.  The DOS stub gets these results from DOS
// itself; a platform layer that stands in for DOS (the host's) applies them
// to every path the core hands it, so that both give the same result.
//
// A name part is the text between two separators ('\' or '/') of a path,
// given by its first character and its length; it holds no separator.
#pragma once

#include <stdint.h>

// The longest DOS form of a name part: 8 characters, a dot and 3 more.
constexpr uint16_t kDosFormChars = 12;

// DOSBox, the DOS the tests run on, finds no file or directory whose full
// path (from the root, without drive and leading backslash) has 80
// characters or more.
constexpr uint16_t kLongestFullPath = 79;

// ASCII letters in upper case, as DOS stores and compares names.
inline char dos_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

// The name DOS makes of a part: upper case, the text before the first dot
// cut to 8 characters and the extension to 3, a dot with no extension
// dropped.  `form` gets it with a NUL (kDosFormChars + 1 bytes).  False for
// a part DOS refuses: a second dot, a control character or one of
// " , ; = [ ] < > |.
bool dos_name_form(const char* part, uint16_t length, char* form);

// True when the last part of `path` (NUL-terminated) names a character
// device, which DOS reaches by its name with any extension and in any
// folder: the devices that every DOS has and DOSBox has too, and the
// expanded-memory driver's that DOSBox installs.
bool dos_names_device(const char* path);
