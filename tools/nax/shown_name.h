// Names from outside (an archive's records, the files being packed) as they
// may go to a terminal: a name can hold escape sequences that would set the
// terminal's title, switch its modes or make it type.
#pragma once

#include <cstddef>
#include <string>

namespace nax {

// Bytes of the printable UTF-8 character of two bytes or more at `at`
// (U+00A0 on), or 0 when the bytes there are none.
size_t printable_utf8_length(const std::string& text, size_t at);

// `name` with every byte that is not printable ASCII and not part of a
// printable UTF-8 character (U+00A0 on) written as \xHH: control bytes,
// DEL, the C1 controls in either form, and bytes of no valid character
// (such as code page 437 letters in an archive's names).
std::string shown_name(const std::string& name);

}  // namespace nax
