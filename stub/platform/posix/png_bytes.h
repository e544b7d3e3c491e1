// Pictures as the bytes of a PNG file, made in memory so that the caller can
// write the file whole or not at all (whole_file.h).
#pragma once

#include <cstdint>
#include <vector>

// `rows` (height rows of width pixels) as a PNG: with `palette` (256 entries
// of 8-bit red, green, blue) one index a pixel, without one 3 bytes a pixel.
// Empty when libpng cannot make them (no memory).
std::vector<uint8_t> png_bytes(int width, int height, const uint8_t* rows, const uint8_t* palette = nullptr);
