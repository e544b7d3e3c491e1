// The key and banner a self-extracting file's own stub holds, taken for a
// host run of that file.
#pragma once

#include <optional>
#include <string>

#include "packer/archive_writer.h"
#include "startup/stub_settings.h"

namespace nax {

// A DOS stub that declares more than this is no stub of ours; the search
// for its settings stays bounded for any file.
constexpr size_t kLargestStubImage = 640 * 1024;

enum class StubSettingsSource { file, build };

// Reads the stub settings record of `path`'s stub image and makes it the
// run's (g_stub_settings), so that the file shows its own banner and
// descrambles with its own key.  A file whose stub has no record keeps this
// build's settings.  `key`, when given, replaces the key either way.
// Returns where the settings came from.
StubSettingsSource adopt_stub_settings(const std::string& path, const std::optional<ScrambleKey>& key);
// The settings record of the stub at the front of `file` (`size` bytes),
// searched within the image its MZ header declares, at most
// kLargestStubImage bytes of it; none when it has no record.
std::optional<StubSettings> stub_settings_in(const uint8_t* file, size_t size);

// The same for a file held in memory (`size` bytes).
StubSettingsSource adopt_stub_settings(const uint8_t* file, size_t size, const std::optional<ScrambleKey>& key);

}  // namespace nax
