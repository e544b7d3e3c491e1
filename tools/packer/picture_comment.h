// Picture comments from PNG files: the 320x200 screen in 256 colours that
// the stub shows.
#pragma once

#include <cstdint>
#include <string>

#include "packer/archive_writer.h"

namespace nax {

// Pictures larger than this are refused before their pixels are read: a
// small PNG may declare a huge image, and the pixels are held in memory
// (seven bytes each, about 115 MB at the limit).
constexpr uint32_t kMaxPictureSide = 16384;
constexpr uint64_t kMaxPicturePixels = uint64_t{4096} * 4096;

// A picture comment's body from a PNG file of any colour type: 768 palette
// bytes (6 bits per component) and 320x200 pixels.  A picture that fits in
// 320x200 is centred on black as it is; a larger one is resampled down
// (each screen pixel the mean of what it covers) to fit the 4:3 DOS screen,
// whose pixels are 1.2 times as tall as wide, then centred.  Up to 256
// colours are kept as they are; more are reduced to 256 with dithering.
// False, with
// `error` set, for a file that is no PNG, a damaged one, or one beyond the
// limits above.
bool picture_from_png(const std::string& path, Bytes& body, std::string& error);

}  // namespace nax
