// Resizing 8-bit RGB pictures on the host: each new pixel is the mean of
// the old pixels it covers, weighted by how much of each it covers, taken
// in linear light so that fine patterns keep their brightness.  Used for
// pictures shrunk to the 320x200 screen by the packer and for the 640x480
// copies `nax run --save-pictures` writes.
#pragma once

#include <cstdint>
#include <vector>

// `rgb` holds width x height pixels of 3 bytes, rows top to bottom; the
// result holds new_width x new_height pixels in the same form.
std::vector<uint8_t> resample_area(const uint8_t* rgb, int width, int height, int new_width, int new_height);
