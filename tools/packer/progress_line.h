// The line `nax pack` keeps redrawing on a terminal while it packs:
//
//   [##########--------------------]  34%  12.5 MB/s  0:07 left
#pragma once

#include <cstdint>
#include <string>

namespace nax {

// The line for `done` of `total` bytes after `seconds`.  The rate and the
// time left wait for a quarter of a second and for the first bytes; the
// time left is rounded up to whole seconds.
std::string progress_line(uint64_t done, uint64_t total, double seconds);

}  // namespace nax
