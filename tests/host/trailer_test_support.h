// Self-extracting fixtures with trailer blocks, run through `nax run`.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "packer/archive_writer.h"
#include "packer/picture_comment.h"
#include "packer/trailer_writer.h"
#include "support/test_support.h"

namespace test {

constexpr uint32_t kImageSize = 600;

// A self-extracting file under construction: fake stub, archive, blocks.
struct Sfx {
    Bytes file;
    uint32_t archive_start = kImageSize;
};

struct SfxFile {
    std::string name;
    Bytes data;
};

// Stub and archive holding `files` at the top level; with no files the run
// after the trailers ends in "No files found!\r\n".
inline Sfx make_sfx(const std::vector<SfxFile>& files = {}, uint8_t method = nax::kCompressedMethod) {
    std::vector<nax::DirEntry> entries;
    Bytes data;
    for (const SfxFile& f : files) {
        nax::DirEntry e;
        e.name = f.name;
        e.size = static_cast<uint32_t>(f.data.size());
        e.file_time = 0x6000;
        e.file_date = 0x5A21;
        entries.push_back(e);
        data.insert(data.end(), f.data.begin(), f.data.end());
    }
    nax::ArchiveOptions options;
    options.method = method;
    Sfx sfx;
    sfx.file = fake_stub(kImageSize);
    const Bytes archive = nax::write_archive(data, nax::encode_directory(entries), options);
    sfx.file.insert(sfx.file.end(), archive.begin(), archive.end());
    return sfx;
}

inline void add_comment(Sfx& sfx, uint8_t block_type, const Bytes& content) {
    std::string error;
    if (!nax::append_comment(sfx.file, sfx.archive_start, block_type, content, nax::build_scramble_key(),
                             nax::kDefaultLevel, error))
        throw std::runtime_error(error);
}

inline void add_comment(Sfx& sfx, uint8_t block_type, const std::string& text) {
    add_comment(sfx, block_type, Bytes(text.begin(), text.end()));
}

inline void add_recovery(Sfx& sfx, uint16_t sector_size = 512, uint16_t area_count = 16) {
    std::string error;
    if (!nax::append_recovery_record(sfx.file, sfx.archive_start, sector_size, area_count, error))
        throw std::runtime_error(error);
}

// What the stub prints around a text or screen comment's own output.
inline std::string comment_prompt() { return "\r\nPress any key to continue\r                         \r"; }

inline const std::string kNoFiles = "No files found!\r\n";

// Runs GAME.EXE in `dir`, keys from `keys`.
inline RunResult run_sfx(const TempDir& dir, const Sfx& sfx, const std::string& keys = "x",
                         const std::vector<std::string>& options = {}) {
    write_file(dir.file("GAME.EXE"), sfx.file);
    std::vector<std::string> args{"run"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("GAME.EXE");
    return run_nax(args, dir.path(), keys);
}

inline RunResult run_sfx(const Sfx& sfx, const std::string& keys = "x") {
    TempDir dir;
    return run_sfx(dir, sfx, keys);
}

}  // namespace test
