#include "nax/file_stub_settings.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "packer/stub_settings_record.h"
#include "startup/stub_settings.h"

namespace nax {
namespace {

// The MZ header's fields that give the image's size.
constexpr size_t kHeaderBytes = 6;

// The bytes of the header's declared image, at most kLargestStubImage: the
// settings record lies inside the image, and a run reads no more of a large
// file than that before the stub starts.
Bytes read_stub_image(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes image(kHeaderBytes);
    in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
    image.resize(static_cast<size_t>(in.gcount()));
    const size_t declared = std::min<size_t>(declared_image_size(image), kLargestStubImage);
    if (declared <= image.size()) return image;
    const size_t have = image.size();
    image.resize(declared);
    in.read(reinterpret_cast<char*>(image.data() + have), static_cast<std::streamsize>(declared - have));
    image.resize(have + static_cast<size_t>(in.gcount()));
    return image;
}

}  // namespace

StubSettingsSource adopt_stub_settings(const std::string& path, const std::optional<ScrambleKey>& key) {
    const Bytes image = read_stub_image(path);
    return adopt_stub_settings(image.data(), image.size(), key);
}

std::optional<StubSettings> stub_settings_in(const uint8_t* file, size_t size) {
    const uint32_t declared = declared_image_size(Bytes(file, file + std::min(size, kHeaderBytes)));
    const size_t image = std::min({size, kLargestStubImage, size_t{declared}});
    const auto found = find_stub_settings(file, image);
    if (!found) return std::nullopt;
    StubSettings settings;
    std::memcpy(&settings, file + found->offset, sizeof settings);
    return settings;
}

StubSettingsSource adopt_stub_settings(const uint8_t* file, size_t size, const std::optional<ScrambleKey>& key) {
    StubSettingsSource source = StubSettingsSource::build;
    if (const auto settings = stub_settings_in(file, size)) {
        g_stub_settings = *settings;
        source = StubSettingsSource::file;
    }
    if (key) std::memcpy(g_stub_settings.key, key->data(), sizeof g_stub_settings.key);
    return source;
}

}  // namespace nax
