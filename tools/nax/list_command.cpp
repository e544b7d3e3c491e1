// `nax list FILE.EXE`: what a self-extracting file holds, without running
// any DOS code or writing anything.  The directory stream and the comments
// are decoded in memory with the stub's decoder; a recovery record is
// checked against the archive as the stub's scan would check it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "nax/cli.h"
#include "nax/commands.h"
#include "packer/archive_writer.h"
#include "packer/trailer_writer.h"

namespace {

using nax::Bytes;

const char kListDescription[] =
    "usage: nax list [options] FILE.EXE\n"
    "Shows the archive behind the DOS self-extracting FILE.EXE: its header, its\n"
    "files and folders with sizes and times, its comments, and whether a\n"
    "recovery record is present and the archive intact.  Nothing is extracted\n"
    "or written.";

uint16_t get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t get32(const Bytes& b, size_t at) { return get16(b, at) | static_cast<uint32_t>(get16(b, at + 2)) << 16; }

std::string dos_stamp(uint16_t time, uint16_t date) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (date >> 9), (date >> 5) & 15, date & 31,
                  time >> 11, (time >> 5) & 63, (time & 31) * 2);
    return text;
}

const char* block_name(uint8_t type) {
    switch (type) {
        case nax::kTextComment:
            return "text comment";
        case nax::kScreenComment:
            return "screen comment";
        case nax::kPictureComment:
            return "picture comment";
        case nax::kRecoveryRecord:
            return "recovery record";
        default:
            return "block of unknown type";
    }
}

// The directory's records, one line each; false when the stream does not
// decode.
bool list_directory(const Bytes& file, size_t offset, uint8_t version, const nax::ScrambleKey& key) {
    Bytes directory;
    if (!nax::decode_stream_at(file, offset, key, directory)) {
        std::printf("directory: does not decode\n");
        return false;
    }
    std::map<uint32_t, std::string> pool;  // pool offset -> directory path, as the stub builds them
    uint32_t pool_end = 0;
    size_t files = 0, folders = 0;
    uint64_t bytes = 0;
    std::printf("%10s  %-19s  %s\n", "size", "modified", "name");
    for (size_t at = 0; at + nax::kDirectoryRecordBytes <= directory.size(); at += nax::kDirectoryRecordBytes) {
        const uint32_t shared = version >= nax::kPrefixVersion ? get32(directory, at) : 0;
        const uint16_t parent = get16(directory, at + 4);
        const char* raw = reinterpret_cast<const char*>(&directory[at + 6]);
        const std::string name(raw, strnlen(raw, nax::kNameFieldBytes));
        const bool is_folder = (directory[at + 19] & nax::kDirectoryAttributes) != 0;
        std::string path = name;
        if (parent != nax::kTopLevelParent) {
            const auto it = pool.find(parent);
            path = (it != pool.end() ? it->second : "?") + "\\" + name;
        }
        const std::string stamp = dos_stamp(get16(directory, at + 20), get16(directory, at + 22));
        if (is_folder) {
            pool[pool_end] = path;
            pool_end += static_cast<uint32_t>(path.size() + 1);
            ++folders;
            std::printf("%10s  %-19s  %s\\\n", "<dir>", stamp.c_str(), path.c_str());
        } else {
            const uint32_t size = get32(directory, at + 24);
            ++files;
            bytes += size;
            std::printf("%10u  %-19s  %s", size, stamp.c_str(), path.c_str());
            if (shared != 0) std::printf("  (first %u bytes shared with the file before)", shared);
            std::printf("\n");
        }
    }
    std::printf("%zu files, %zu folders, %llu bytes\n", files, folders, static_cast<unsigned long long>(bytes));
    return true;
}

void list_blocks(const Bytes& file, uint32_t archive_start, const nax::ScrambleKey& key) {
    const std::vector<nax::ChainEntry> chain = nax::read_trailer_chain(file, archive_start);
    if (chain.empty()) {
        std::printf("no comments, no recovery record\n");
        return;
    }
    std::printf("blocks behind the archive, in the order the stub handles them:\n");
    for (const nax::ChainEntry& entry : chain) {
        const nax::Trailer& t = entry.trailer;
        const uint32_t stored = entry.trailer_position - entry.block_start;
        if (t.block_type == nax::kRecoveryRecord) {
            std::printf("  recovery record: ");
            const nax::RecoveryReport report = nax::verify_recovery_record(file, archive_start, entry);
            if (!report.usable) {
                std::printf("unusable (sector size %u, %u areas)\n", t.sector_size, t.area_count);
                continue;
            }
            std::printf("%u-byte sectors, %u areas, protects %u sectors: ", t.sector_size, t.area_count,
                        report.sector_count);
            if (report.bad_sectors.empty())
                std::printf("archive intact");
            else
                std::printf("%zu bad sector(s), %s", report.bad_sectors.size(),
                            report.repairable ? "repairable" : "not all repairable (several in one area)");
            std::printf(report.record_intact ? "\n" : "; the record itself is damaged\n");
            continue;
        }
        Bytes content;
        if (!nax::decode_comment(file, entry, key, content)) {
            std::printf("  %s, %u bytes stored: does not decode\n", block_name(t.block_type), stored);
            continue;
        }
        std::printf("  %s", block_name(t.block_type));
        if (t.block_type != nax::kTextComment && t.block_type != nax::kScreenComment &&
            t.block_type != nax::kPictureComment)
            std::printf(" (%u)", t.block_type);
        std::printf(", %zu bytes (%u stored)", content.size(), stored);
        if (t.block_type == nax::kScreenComment) std::printf(", %zu cells", content.size() / 2);
        if (t.block_type == nax::kPictureComment && content.size() < nax::kPictureBodyBytes)
            std::printf(", shorter than a whole picture");
        std::printf("\n");
    }
}

}  // namespace

int list_command(int argc, char** argv) {
    std::string path_text;
    nax::ScrambleKey key = nax::build_scramble_key();
    nax::cli::Parser parser("nax list", kListDescription);
    CLI::App& app = parser.app();
    app.add_option("FILE.EXE", path_text, "the self-extracting file")->required();
    nax::cli::add_key_option(app, key,
                             "the scramble key, eight hex digits (default: the key of the stub built with this nax)");
    if (const std::optional<int> done = parser.parse(argc, argv)) return *done;
    const char* path = path_text.c_str();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "nax list: cannot open '%s': %s\n", path, std::strerror(errno));
        return 1;
    }
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() > 0xFFFFFFFFull) {
        std::fprintf(stderr, "nax list: '%s' is larger than a DOS file can be\n", path);
        return 1;
    }
    const uint32_t archive_start = nax::declared_image_size(file);
    if (file.size() < 2 || file[0] != 'M' || file[1] != 'Z') {
        std::fprintf(stderr, "nax list: '%s' is not a DOS executable\n", path);
        return 1;
    }
    if (archive_start > file.size() || file.size() - archive_start < nax::kArchiveHeaderBytes ||
        std::memcmp(&file[archive_start], "NAX>", 4) != 0) {
        std::fprintf(stderr, "nax list: '%s' holds no archive behind its executable image\n", path);
        return 1;
    }
    const uint8_t version = file[archive_start + 4];
    const uint8_t method = file[archive_start + 5];
    const uint32_t directory_offset = get32(file, archive_start + 6);
    std::printf("%s: archive at offset %u, version 0x%02X, method %u (%s), directory at %u\n", path, archive_start,
                version, method,
                method < nax::kStoredMethod    ? "compressed"
                : method == nax::kStoredMethod ? "stored"
                                               : "unknown: the stub refuses it",
                directory_offset);
    const uint64_t directory_at = uint64_t{archive_start} + directory_offset;
    bool ok = method <= nax::kStoredMethod;
    if (directory_at >= file.size()) {
        std::printf("directory: lies behind the end of the file\n");
        ok = false;
    } else if (!list_directory(file, static_cast<size_t>(directory_at), version, key)) {
        ok = false;
    }
    list_blocks(file, archive_start, key);
    return ok ? 0 : 1;
}
