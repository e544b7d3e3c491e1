// `nax list FILE.EXE`: what a self-extracting file holds, without running
// any DOS code or writing anything.  The directory stream and the comments
// are decoded with the stub's decoder and taken as they come, never held
// whole: a small hostile file may decode to gigabytes.  A recovery record is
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
#include "nax/shown_name.h"
#include "packer/archive_writer.h"
#include "packer/file_checks.h"
#include "packer/trailer_writer.h"

namespace {

using nax::Bytes;

const char kListDescription[] =
    "usage: nax list [options] FILE.EXE\n"
    "Shows the archive behind the DOS self-extracting FILE.EXE: its header, its\n"
    "files and folders with sizes and times, its comments, and whether a\n"
    "recovery record is present and the archive intact, and each file's stored\n"
    "CRC-32.  Nothing is extracted or written.\n"
    "Exit code 0 when everything shown is intact; 1 when the archive is\n"
    "damaged or cannot be read: the directory does not decode (or the key is\n"
    "wrong), a comment does not decode, a recovery record reports bad sectors,\n"
    "is damaged itself or cannot be used, or the CRC block does not fit the\n"
    "directory; 2 for a wrong command line.";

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
        case nax::kFileChecks:
            return "file CRCs";
        default:
            return "block of unknown type";
    }
}

// Folder paths as the stub keeps them: in a pool of kPathPoolBytes, each
// with its NUL, keyed by pool offset.  From the first path that does not
// fit on, none is kept (the stub makes none of those folders), so that a
// directory of any size holds the pool's size at most.
constexpr uint32_t kPathPoolBytes = 8192;

struct DirectoryListing {
    uint8_t version = 0;
    uint8_t record[nax::kDirectoryRecordBytes] = {};
    size_t record_fill = 0;
    std::map<uint32_t, std::string> pool;  // pool offset -> folder path
    uint32_t pool_end = 0;
    bool pool_full = false;
    size_t files = 0, folders = 0;
    uint64_t bytes = 0;
    const std::vector<uint32_t>* crcs = nullptr;  // the CRC block's entries, if any
};

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) { return get16(p) | static_cast<uint32_t>(get16(p + 2)) << 16; }

void list_record(DirectoryListing& d) {
    const uint8_t* r = d.record;
    const uint32_t shared = d.version >= nax::kPrefixVersion ? get32(r) : 0;
    const uint16_t parent = get16(r + 4);
    const char* raw = reinterpret_cast<const char*>(r + 6);
    const std::string name(raw, strnlen(raw, nax::kNameFieldBytes));
    const bool is_folder = (r[19] & nax::kDirectoryAttributes) != 0;
    std::string path = name;
    if (parent != nax::kTopLevelParent) {
        const auto it = d.pool.find(parent);
        path = (it != d.pool.end() ? it->second : "?") + "\\" + name;
    }
    const std::string stamp = dos_stamp(get16(r + 20), get16(r + 22));
    if (is_folder) {
        if (!d.pool_full && d.pool_end + path.size() + 1 <= kPathPoolBytes) {
            d.pool[d.pool_end] = path;
            d.pool_end += static_cast<uint32_t>(path.size() + 1);
        } else if (!d.pool_full) {
            d.pool_full = true;
            std::printf(
                "(the folder paths from here on do not fit the stub's %u-byte path pool: it makes none of "
                "these folders)\n",
                kPathPoolBytes);
        }
        ++d.folders;
        std::printf("%10s  %-19s  %s%s\\\n", "<dir>", stamp.c_str(), d.crcs != nullptr ? "          " : "",
                    nax::shown_name(path).c_str());
    } else {
        const uint32_t size = get32(r + 24);
        ++d.files;
        d.bytes += size;
        std::printf("%10u  %-19s  ", size, stamp.c_str());
        if (d.crcs != nullptr && d.files - 1 < d.crcs->size())
            std::printf("%08X  ", (*d.crcs)[d.files - 1]);
        else if (d.crcs != nullptr)
            std::printf("          ");
        std::printf("%s", nax::shown_name(path).c_str());
        if (shared != 0) std::printf("  (first %u bytes shared with the file before)", shared);
        std::printf("\n");
    }
}

// The directory's records, one line each, as the stream decodes, with the
// stored CRC of each file when `crcs` is not null; false when it does not
// decode or the CRCs do not fit its file records.  A first pass only checks
// that it decodes, so that a damaged directory lists nothing but that.
bool list_directory(const Bytes& file, size_t offset, uint8_t version, const nax::ScrambleKey& key,
                    const std::vector<uint32_t>* crcs) {
    if (!nax::decode_stream_at(file, offset, key, [](const uint8_t*, size_t) { return true; })) {
        std::printf("directory: does not decode\n");
        return false;
    }
    DirectoryListing d;
    d.version = version;
    d.crcs = crcs;
    if (crcs != nullptr)
        std::printf("%10s  %-19s  %-8s  %s\n", "size", "modified", "crc32", "name");
    else
        std::printf("%10s  %-19s  %s\n", "size", "modified", "name");
    nax::decode_stream_at(file, offset, key, [&](const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            d.record[d.record_fill++] = bytes[i];
            if (d.record_fill == sizeof d.record) {
                list_record(d);
                d.record_fill = 0;
            }
        }
        return true;
    });
    std::printf("%zu files, %zu folders, %llu bytes\n", d.files, d.folders, static_cast<unsigned long long>(d.bytes));
    if (crcs != nullptr && crcs->size() != d.files) {
        std::printf("file CRCs: %zu stored for %zu files, so they belong to another directory\n", crcs->size(),
                    d.files);
        return false;
    }
    return true;
}

// The table of the CRC block nearest the archive, if any; false when a CRC
// block's table does not lie inside its body.
bool find_file_checks(const Bytes& file, const std::vector<nax::ChainEntry>& chain, std::vector<uint32_t>& crcs,
                      bool& found) {
    found = false;
    bool ok = true;
    for (const nax::ChainEntry& entry : chain) {
        if (entry.trailer.block_type != nax::kFileChecks) continue;
        found = nax::read_file_checks(file, entry, crcs);
        ok = ok && found;
    }
    return ok;
}

// One line per block; false when any block is damaged or cannot be used.
bool list_blocks(const Bytes& file, uint32_t archive_start, const nax::ScrambleKey& key,
                 const std::vector<nax::ChainEntry>& chain) {
    if (chain.empty()) {
        std::printf("no comments, no recovery record\n");
        return true;
    }
    bool intact = true;
    std::printf("blocks behind the archive, in the order the stub handles them:\n");
    for (const nax::ChainEntry& entry : chain) {
        const nax::Trailer& t = entry.trailer;
        const uint32_t stored = entry.trailer_position - entry.block_start;
        if (t.block_type == nax::kRecoveryRecord) {
            std::printf("  recovery record: ");
            const nax::RecoveryReport report = nax::verify_recovery_record(file, archive_start, entry);
            if (!report.usable) {
                std::printf("unusable (sector size %u, %u areas)\n", t.sector_size, t.area_count);
                intact = false;
                continue;
            }
            intact = intact && report.bad_sectors.empty() && report.record_intact;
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
        if (t.block_type == nax::kFileChecks) {
            std::vector<uint32_t> crcs;
            if (nax::read_file_checks(file, entry, crcs)) {
                std::printf("  file CRCs, %zu entries (%u stored)\n", crcs.size(), stored);
            } else {
                std::printf("  file CRCs, %u bytes stored: the table does not lie inside the block\n", stored);
                intact = false;
            }
            continue;
        }
        uint64_t size = 0;
        const bool decoded = nax::decode_stream_at(file, entry.block_start, key, [&](const uint8_t*, size_t count) {
            size += count;
            return true;
        });
        if (!decoded) {
            std::printf("  %s, %u bytes stored: does not decode\n", block_name(t.block_type), stored);
            intact = false;
            continue;
        }
        std::printf("  %s", block_name(t.block_type));
        if (t.block_type != nax::kTextComment && t.block_type != nax::kScreenComment &&
            t.block_type != nax::kPictureComment)
            std::printf(" (%u)", t.block_type);
        std::printf(", %llu bytes (%u stored)", static_cast<unsigned long long>(size), stored);
        if (t.block_type == nax::kScreenComment) std::printf(", %llu cells", static_cast<unsigned long long>(size / 2));
        if (t.block_type == nax::kPictureComment && size < nax::kPictureBodyBytes)
            std::printf(", shorter than a whole picture");
        std::printf("\n");
    }
    return intact;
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
    const std::vector<nax::ChainEntry> chain = nax::read_trailer_chain(file, archive_start);
    std::vector<uint32_t> crcs;
    bool has_crcs = false;
    ok = find_file_checks(file, chain, crcs, has_crcs) && ok;
    if (directory_at >= file.size()) {
        std::printf("directory: lies behind the end of the file\n");
        ok = false;
    } else if (!list_directory(file, static_cast<size_t>(directory_at), version, key, has_crcs ? &crcs : nullptr)) {
        ok = false;
    }
    ok = list_blocks(file, archive_start, key, chain) && ok;
    return ok ? 0 : 1;
}
