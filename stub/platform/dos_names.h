// DOS's rules for the names in a path, free of any platform: what DOS makes
// of one name part and of a whole path, which parts it refuses, which names
// reach a device, and how long a full path may be.  The DOS stub gets these
// results from DOS itself; a platform layer that stands in for DOS (the
// host's) applies them to every path the core hands it, so that both give
// the same result.  As DOS (and DOSBox, the DOS the tests run on) reads a
// path:
//
//   - a path that begins with a blank names nothing; every other blank is
//     dropped, wherever it stands ("A B.TXT" is AB.TXT, ". ." is "..");
//   - parts are separated by '\' or '/'; an empty part and "." are skipped;
//   - a part of dots alone climbs one folder per dot after the first
//     ("..." is two folders up), and stops at the root;
//   - any other part is a name in 8.3 form: upper case, the text before
//     the dot cut to 8 characters and the extension to 3, a dot with no
//     extension dropped; a second dot, a control character or one of
//     " , ; = [ ] < > | makes DOS refuse the path;
//   - a name whose text before the dot is a device's (CON, NUL, ...) reaches
//     that device in every folder, whatever its extension;
//   - DOSBox finds nothing whose full path has more than kLongestFullPath
//     characters.
//
// A name part is the text between two separators of a path, given by its
// first character and its length; it holds no separator.
#pragma once

#include <stdint.h>

// The longest DOS form of a name part: 8 characters, a dot and 3 more.
constexpr uint16_t kDosFormChars = 12;

// The longest full path DOSBox finds (from the root, without drive and
// leading backslash).
constexpr uint16_t kLongestFullPath = 79;

// ASCII letters in upper case, as DOS stores and compares names.
inline char dos_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

// True when DOS reads the part as no name at all: with its blanks dropped
// it is empty or dots alone (".", "..", "...").  A path that holds such a
// part stays in its folder or climbs out of it.
bool dos_part_is_no_name(const char* part, uint16_t length);

// The name DOS makes of a part that is not dots alone: blanks dropped, then
// upper case, cut to 8.3.  `form` gets it with a NUL (kDosFormChars + 1
// bytes).  False for a part DOS refuses.
bool dos_name_form(const char* part, uint16_t length, char* form);

// The full path DOS makes of `path`, as DOS reads it (above), from the root
// when it begins with a backslash and from `current` (the current folder
// from the root, without drive and leading backslash, '\' between its DOS
// names) otherwise: names in their DOS form, '\' between them, no leading
// backslash, "" for the root.  `full` has `room` bytes.  *climbed is set when
// a part of dots went above the root (where DOS stays), left alone
// otherwise.  False when DOS refuses the path or the result does not fit.
bool dos_full_path(const char* current, const char* path, char* full, uint16_t room, bool* climbed);

// True when the last part of `path` (NUL-terminated) names a character
// device: the devices that every DOS has and DOSBox has too, and the
// expanded-memory driver's that DOSBox installs.
bool dos_names_device(const char* path);
