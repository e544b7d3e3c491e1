// The files `nax run --save-pictures DIR` writes for each picture comment
// shown: picture-N.png, the 320x200 pixels in their 256 colours, and
// picture-N-640x480.png, the same picture in the shape a VGA monitor shows
// it (its pixels 1.2 times as tall as wide).
#pragma once

#include <cstdint>
#include <string>

// `palette`: 768 bytes of 6-bit components; `pixels`: 320x200 colour
// indexes.  Each file is written whole or not at all, and only where a file
// of the user's may be replaced (whole_file.h).  False, with `failed` set
// to a message naming the file, when one cannot be written.
bool save_picture_files(const std::string& directory, int number, const uint8_t* palette, const uint8_t* pixels,
                        std::string& failed);
