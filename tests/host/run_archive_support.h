// Archives for whole runs through `nax run`, built with the archive writer
// from a list of entries, and the pieces of a run's transcript.
#pragma once

#include <string>
#include <vector>

#include "extract_test_support.h"

namespace test {

// One entry of an archive: a directory record, or a file with its content
// and the number of leading bytes it shares with the file before it.
struct Item {
    nax::DirEntry entry;
    std::string content;
};

inline Item dir(const std::string& name, uint16_t parent = 0xFFFF) { return {test::dir_entry(name, parent), ""}; }
inline Item file(const std::string& name, const std::string& content, uint32_t shared = 0, uint16_t parent = 0xFFFF) {
    return {test::file_entry(name, static_cast<uint32_t>(content.size()), shared, parent), content};
}

struct Archive {
    std::vector<nax::DirEntry> entries;
    Bytes stream;  // the decoded file-data stream
};

inline Archive make_archive(const std::vector<Item>& items, uint8_t version = 0x13) {
    Archive a;
    for (const Item& i : items) {
        a.entries.push_back(i.entry);
        const size_t skip = version >= 0x13 ? i.entry.shared_prefix : 0;
        if (i.entry.attributes != 0x10) a.stream.insert(a.stream.end(), i.content.begin() + skip, i.content.end());
    }
    return a;
}

inline Bytes sfx_from(const Bytes& archive) {
    Bytes f = test::fake_stub(512);
    f.insert(f.end(), archive.begin(), archive.end());
    return f;
}

inline Bytes sfx(const Archive& a, uint8_t method = 2, uint8_t version = 0x13) {
    nax::ArchiveOptions options;
    options.method = method;
    options.version = version;
    return sfx_from(nax::write_archive(a.stream, nax::encode_directory(a.entries), options));
}

const std::string kClear = "\r" + std::string(79, ' ') + "\r";
const std::string kNext = "\r\nMoving.";
inline std::string line(const std::string& path) { return kClear + "Extracting \"" + path + "\" ."; }

}  // namespace test
