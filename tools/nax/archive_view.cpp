/*
 * Opens a DOS executable, finds the archive behind its image, and gathers header fields, trailer
 * blocks and directory totals into an ArchiveView. Reading runs in a fixed order: the key is
 * settled first because comments and the directory are decoded with it, then the trailer chain is
 * read, then the directory is decoded once just to count. The records themselves are not kept.
 * Listing them decodes the directory again from the view's file, key and CRC table, and both
 * passes parse records through the same DirectoryWalk.
 */
#include "nax/archive_view.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "nax/file_stub_settings.h"
#include "nax/run_setup.h"

namespace nax {
namespace {

// The stub's pool of folder paths: each with its NUL, keyed by offset.
constexpr uint32_t kPathPoolBytes = 8192;

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Little-endian: bytes 78 56 34 12 give 0x12345678. The high half is widened before the shift, so
// a set top bit does not land in a signed int.
uint32_t get32(const uint8_t* p) { return get16(p) | static_cast<uint32_t>(get16(p + 2)) << 16; }

// The key of the settings record in the file's stub, found as a run finds
// it (stub_settings_in).
std::optional<ScrambleKey> key_in_stub(const FileBytes& file) {
    // The smaller size is taken in 64 bits before narrowing, so a large file costs at most
    // kLargestStubImage bytes of memory here.
    Bytes image(static_cast<size_t>(std::min<uint64_t>(file.size(), kLargestStubImage)));
    if (!file.read(0, image.data(), image.size())) return std::nullopt;
    const auto settings = stub_settings_in(image.data(), image.size());
    if (!settings) return std::nullopt;
    ScrambleKey key;
    std::memcpy(key.data(), settings->key, key.size());
    return key;
}

// Records into entries, with the paths the stub gives them.
struct DirectoryWalk {
    uint8_t version = 0;
    const std::vector<uint32_t>* crcs = nullptr;
    const std::function<void(const ViewEntry&)>* take = nullptr;
    uint8_t record[kDirectoryRecordBytes] = {};
    size_t record_fill = 0;
    // Keys are byte offsets, as the records name their parents: "GAME" at 0 takes 5 bytes with its
    // NUL, so the next folder's path is keyed 5.
    std::map<uint32_t, std::string> pool;
    uint32_t pool_end = 0;
    bool pool_full = false;
    size_t files = 0;
    uint32_t previous_size = 0;  // of the file record before; 0 before the first

    // Decoded chunks may end anywhere, so a record split between two calls is gathered in
    // `record`. Between calls record_fill stays below the record size.
    void add(const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            record[record_fill++] = bytes[i];
            if (record_fill == sizeof record) {
                entry();
                record_fill = 0;
            }
        }
    }

    void entry() {
        const uint8_t* r = record;
        ViewEntry e;
        // Records of versions before kPrefixVersion do not have their first four bytes read as a
        // prefix length.
        e.shared = version >= kPrefixVersion ? get32(r) : 0;
        const uint16_t parent = get16(r + 4);
        const char* raw = reinterpret_cast<const char*>(r + 6);
        // A name that fills its field has no NUL, hence the bounded length.
        e.path.assign(raw, strnlen(raw, kNameFieldBytes));
        if (parent != kTopLevelParent) {
            // Only a folder already walked and kept in the pool can be found, so folder records
            // must come before their contents. A parent that was not kept, or an offset inside
            // another path, shows as "?".
            const auto it = pool.find(parent);
            e.path = (it != pool.end() ? it->second : "?") + "\\" + e.path;
        }
        e.folder = (r[19] & kDirectoryAttributes) != 0;
        e.dos_time = get16(r + 20);
        e.dos_date = get16(r + 22);
        if (e.folder) {
            // Folders carry no prefix and leave previous_size alone, so a file behind a folder is
            // still measured against the file before that folder.
            e.shared = 0;
            // The NUL counts too: at pool_end 8180 a path of 11 characters just fits and one of 12
            // does not. Once one fails, pool_full refuses shorter ones as well, and only that
            // first folder is flagged.
            if (!pool_full && pool_end + e.path.size() + 1 <= kPathPoolBytes) {
                pool[pool_end] = e.path;
                pool_end += static_cast<uint32_t>(e.path.size() + 1);
            } else if (!pool_full) {
                pool_full = true;
                e.pool_full_from_here = true;
            }
        } else {
            e.size = get32(r + 24);
            // With 100 bytes in the file before, a 300-byte file sharing 120 is flagged. For the
            // first file previous_size is 0, so any prefix at all is flagged.
            e.shared_too_long = e.shared > e.size || e.shared > previous_size;
            previous_size = e.size;
            // The CRC table is indexed by file number, folders not counted; a file beyond its end
            // gets no CRC.
            if (crcs != nullptr && files < crcs->size()) e.crc = (*crcs)[files];
            ++files;
        }
        (*take)(e);
    }
};

void read_blocks(ArchiveView& view, ViewDepth depth) {
    size_t kept = 0;       // of all comments so far
    bool scanned = false;  // a recovery record's sectors have been read
    for (const ChainEntry& chain : read_trailer_chain(*view.file, view.stub_bytes)) {
        const Trailer& t = chain.trailer;
        if (depth == ViewDepth::records && t.block_type != kFileChecks) continue;
        ViewBlock block;
        block.type = t.block_type;
        block.stored = chain.trailer_position - chain.block_start;
        block.sector_size = t.sector_size;
        block.area_count = t.area_count;
        // Reached only after a usable record was verified. An unusable one leaves `scanned` false,
        // so the next record is verified in full and replaces it in view.recovery.
        if (t.block_type == kRecoveryRecord && scanned) {
            block.scanned = false;
            block.report.usable = recovery_limits_error(t.sector_size, t.area_count).empty();
            block.intact = block.report.usable;
        } else if (t.block_type == kRecoveryRecord) {
            view.recovery.present = true;
            view.recovery.sector_size = t.sector_size;
            view.recovery.area_count = t.area_count;
            view.recovery.report = verify_recovery_record(*view.file, view.stub_bytes, chain);
            block.intact = view.recovery.intact();
            const RecoveryReport& report = view.recovery.report;
            block.report.usable = report.usable;
            block.report.record_intact = report.record_intact;
            block.report.sector_count = report.sector_count;
            block.report.repairable = report.repairable;
            block.bad_sector_count = report.bad_sectors.size();
            scanned = report.usable;
        } else if (t.block_type == kFileChecks) {
            std::vector<uint32_t> crcs;
            block.intact = read_file_checks(*view.file, chain, crcs);
            block.crc_entries = crcs.size();
            // The first intact table wins; a damaged one is passed over for a later one. The entry
            // count is taken before the move empties `crcs`.
            if (block.intact && !view.has_crcs) {
                view.has_crcs = true;
                view.crcs = std::move(crcs);
            }
        } else {
            // With 3.5 MiB kept, the next comment may keep 0.5 MiB. No block adds more than
            // `most`, so `kept` cannot pass the total and the subtraction cannot wrap. At zero
            // room, decoding still goes on for the size and the verdict.
            const size_t most = std::min(kKeptCommentBytes, kKeptCommentsBytes - kept);
            block.intact = decode_stream_at(*view.file, chain.block_start, view.key, [&](const uint8_t* b, size_t n) {
                block.size += n;
                const size_t room = most - block.content.size();
                block.content.insert(block.content.end(), b, b + std::min(n, room));
                return true;
            });
            kept += block.content.size();
        }
        view.blocks.push_back(std::move(block));
    }
}

}  // namespace

const char* block_name(uint8_t type) {
    switch (type) {
        case kTextComment:
            return "text comment";
        case kScreenComment:
            return "screen comment";
        case kPictureComment:
            return "picture comment";
        case kRecoveryRecord:
            return "recovery record";
        case kFileChecks:
            return "file CRCs";
        default:
            return "block of unknown type";
    }
}

bool ArchiveView::intact() const {
    if (!error.empty() || !directory_error.empty() || prefixes_too_long != 0) return false;
    if (method > kStoredMethod) return false;
    // Recovery damage is covered here through its block's flag. A view read with
    // ViewDepth::records holds only CRC blocks, so its answer says nothing about comments or
    // recovery records.
    for (const ViewBlock& block : blocks)
        if (!block.intact) return false;
    return !has_crcs || crcs.size() == files;
}

bool walk_entries(const ArchiveView& view, const std::function<void(const ViewEntry&)>& take) {
    if (!view.error.empty() || !view.directory_error.empty()) return false;
    DirectoryWalk walk;
    walk.version = view.version;
    walk.crcs = view.has_crcs ? &view.crcs : nullptr;
    walk.take = &take;
    // `take` may already have received records when this returns false, as decoding can fail part
    // way.
    return decode_stream_at(*view.file, uint64_t{view.stub_bytes} + view.directory_offset, view.key,
                            [&](const uint8_t* b, size_t n) {
                                walk.add(b, n);
                                return true;
                            });
}

std::vector<std::string> file_paths(const ArchiveView& view, size_t most) {
    std::vector<std::string> paths;
    walk_entries(view, [&](const ViewEntry& e) {
        // `most` limits the list, not the walk: the directory is decoded to its end regardless.
        if (!e.folder && paths.size() < most) paths.push_back(e.path);
    });
    return paths;
}

ArchiveView read_archive_view(const std::string& path, const std::optional<ScrambleKey>& key_given, ViewDepth depth) {
    ArchiveView view;
    view.path = path;
    std::unique_ptr<FileBytes> opened = FileBytes::open(path, view.error);
    if (!opened) return view;
    view.file = std::move(opened);
    const FileBytes& file = *view.file;
    // A file that fails to read part way is shown as one that cannot be
    // read, with nothing else of it.
    const auto unreadable = [&view, &file] {
        ArchiveView failed;
        failed.path = view.path;
        failed.error = file.error();
        return failed;
    };
    // Past this check, positions and lengths within the file fit the view's 32-bit fields.
    if (file.size() > 0xFFFFFFFFull) {
        view.error = "is larger than a DOS file can be";
        return view;
    }
    Bytes header(static_cast<size_t>(std::min<uint64_t>(file.size(), 6)));
    if (!file.read(0, header.data(), header.size())) return unreadable();
    if (header.size() < 2 || header[0] != 'M' || header[1] != 'Z') {
        view.error = "is not a DOS executable";
        return view;
    }
    const uint32_t archive_start = declared_image_size(header);
    uint8_t archive_header[kArchiveHeaderBytes];
    // The order matters: the first test keeps the subtraction from wrapping when the image claims
    // more than the file holds, and the signature is compared only after a successful read.
    if (archive_start > file.size() || file.size() - archive_start < kArchiveHeaderBytes ||
        !file.read(archive_start, archive_header, sizeof archive_header) || std::memcmp(archive_header, "NAX>", 4) != 0) {
        if (!file.error().empty()) return unreadable();
        view.error = "holds no archive behind its executable image";
        return view;
    }
    view.stub_bytes = archive_start;
    view.key = build_scramble_key();
    if (key_given) {
        view.key = *key_given;
    } else if (const auto own = key_in_stub(file)) {
        view.key = *own;
        view.key_from_file = true;
    }
    view.version = archive_header[4];
    view.method = archive_header[5];
    view.directory_offset = get32(archive_header + 6);
    read_blocks(view, depth);
    if (!file.error().empty()) return unreadable();
    // Added in 64 bits: 0x10000 + 0xFFFFFFF0 would wrap to 0xFFF0 in 32 and point back into the
    // image.
    const uint64_t directory_at = uint64_t{archive_start} + view.directory_offset;
    if (directory_at >= file.size()) {
        view.directory_error = "lies behind the end of the file";
        return view;
    }
    // A first pass counts, so that a damaged directory shows nothing but that.
    DirectoryWalk count;
    count.version = view.version;
    const std::function<void(const ViewEntry&)> tally = [&](const ViewEntry& e) {
        if (e.folder) {
            ++view.folders;
        } else {
            ++view.files;
            view.bytes += e.size;
            if (e.shared_too_long) ++view.prefixes_too_long;
        }
    };
    count.take = &tally;
    const bool decoded = decode_stream_at(file, directory_at, view.key, [&](const uint8_t* b, size_t n) {
        count.add(b, n);
        return true;
    });
    // Asked before `decoded`, so that a read error is not reported as a damaged directory.
    if (!file.error().empty()) return unreadable();
    if (!decoded) {
        view.directory_error = "does not decode";
        // The tally has already added the records decoded before the failure, so its totals are
        // cleared.
        view.files = view.folders = view.prefixes_too_long = 0;
        view.bytes = 0;
    } else if (view.files > kMostFiles) {
        // The stub counts the file records in 16 bits and refuses more.
        view.directory_error = "holds " + std::to_string(view.files) + " file records, more than a run takes (" +
                               std::to_string(kMostFiles) + ")";
    }
    return view;
}

std::string iso_dos_time(uint16_t dos_time, uint16_t dos_date) {
    char text[32];
    // Date 0x1C61 is year 14, month 3, day 1, and time 0x63C2 is 12:30 with 2 two-second steps:
    // 1994-03-01T12:30:04. Fields are printed as stored, so a zero date gives 1980-00-00.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", 1980 + (dos_date >> 9), (dos_date >> 5) & 15,
                  dos_date & 31, dos_time >> 11, (dos_time >> 5) & 63, (dos_time & 31) * 2);
    return text;
}

}  // namespace nax
