/*
 * Turns one 256-colour picture into two PNG files. The palette is first widened to 8-bit
 * components, which both files then share: the first keeps the pixels as colour indexes, the
 * second looks each pixel up as RGB and is resampled to 640x480. The first failure ends the work,
 * with its message in the caller's string.
 */
#include "platform/posix/picture_files.h"

#include <vector>

#include "platform/posix/area_resample.h"
#include "platform/posix/png_bytes.h"
#include "platform/posix/whole_file.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kShownWidth = 640;
constexpr int kShownHeight = 480;

uint8_t dac_to_8bit(uint8_t v) {
    v &= 0x3F;  // the VGA colour registers keep 6 bits
    // The top two bits are repeated at the bottom so that the range reaches both ends: 63 gives
    // 252 | 3 = 255, 32 gives 128 | 2 = 130, and 0 stays 0.
    return static_cast<uint8_t>(v << 2 | v >> 4);
}

// Writes the PNG whole or not at all (whole_file.h).
bool save_png(const std::string& path, int width, int height, const uint8_t* rows, const uint8_t* palette,
              std::string& error) {
    const std::vector<uint8_t> bytes = png_bytes(width, height, rows, palette);
    if (bytes.empty()) {
        error = "cannot write '" + path + "': out of memory";
        return false;
    }
    return host_write_whole(path, bytes, error);
}

}  // namespace

bool save_picture_files(const std::string& directory, int number, const uint8_t* palette, const uint8_t* pixels,
                        std::string& failed) {
    uint8_t colours[256 * 3];
    for (int i = 0; i < 256 * 3; ++i) colours[i] = dac_to_8bit(palette[i]);
    const std::string raw = directory + "/picture-" + std::to_string(number) + ".png";
    if (!save_png(raw, kWidth, kHeight, pixels, colours, failed)) return false;
    // A mix of two colour indexes would name an unrelated colour, so the pixels become RGB before
    // they are scaled.
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    for (size_t i = 0; i < static_cast<size_t>(kWidth) * kHeight; ++i)
        for (int c = 0; c < 3; ++c) rgb[3 * i + c] = colours[3 * pixels[i] + c];
    const std::vector<uint8_t> shown = resample_area(rgb.data(), kWidth, kHeight, kShownWidth, kShownHeight);
    const std::string shaped = directory + "/picture-" + std::to_string(number) + "-640x480.png";
    return save_png(shaped, kShownWidth, kShownHeight, shown.data(), nullptr, failed);
}
