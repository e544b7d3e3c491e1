// The stub settings record (key and banner) inside a stub image: found by
// its mark, read, and rewritten with a new banner.  The layout is the one
// stub/startup/stub_settings.h defines for the stub itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "packer/archive_writer.h"

namespace nax {

struct StubSettingsFound {
    size_t offset = 0;  // of the record's mark in the image
    ScrambleKey key{};
    std::string banner;  // plain text, without its end byte
};

// The record in the first `image_size` bytes of `file` (the stub image of a
// self-extracting file), or nothing when there is no record, more than one
// mark, or the record is not well formed (its banner has no end byte).  A
// file from outside is taken as it is: nothing here trusts more than the
// mark and the end byte.
std::optional<StubSettingsFound> find_stub_settings(const uint8_t* file, size_t image_size);

// Rewrites the banner of the record in `image` with `text` (74 characters
// at the most, taken byte for byte).  False, with `error` set, when the
// image has no record or the text is too long.
bool set_stub_banner(Bytes& image, const std::string& text, std::string* error);

// The text of a C string literal's body with its escapes resolved: \r \n
// \t \a \b \f \v \e \\ \" \' \? \xHH and octal \NNN.  False, with `error`
// set, for an unknown or incomplete escape.
bool unescape_c(const std::string& text, std::string* out, std::string* error);

}  // namespace nax
