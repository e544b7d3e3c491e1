// Writing a command's output file whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nax {

// Why `output` may not be replaced, or "" when it may: a new name, or an
// existing regular file that is writable and has no other names.  A rename
// over anything else would put a new file where a device, pipe, symbolic
// link, folder, read-only file or one name of several stood, and lose what
// the user meant by it.
std::string output_refusal(const std::string& output);

// Writes `bytes` to a temporary file beside `output` and renames it into
// place, so that `output` is either the whole new file or left as it was.
// False, with `error` set, when `output` is refused (output_refusal) or the
// write fails; no temporary file is left.
bool write_atomically(const std::string& output, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace nax
