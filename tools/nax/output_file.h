// Writing a command's output file whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nax {

// Writes `bytes` to a temporary file beside `output` and renames it into
// place, so that `output` is either the whole new file or left as it was.
// False, with `error` set, when that fails; no temporary file is left.
bool write_atomically(const std::string& output, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace nax
