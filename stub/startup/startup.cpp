// The stub's entry: banner, memory, own file, archive header, trailer walk,
// then the extraction run.
#include "decoder/unpack.h"
#include "platform/console.h"
#include "platform/messages.h"
#include "startup/run_state.h"
#include "trailer/trailer.h"

RunState g_run;

FarPtr find_own_path(FarPtr environment) {
    uint16_t offset = 0;
    if (far_get8(environment) == 0) {
        // No strings at all.  DOS puts the count right behind the first NUL;
        // DOSBox writes a second NUL first ("00 00 01 00 path").  A count's
        // low byte is never 0, so a second NUL tells the two apart.
        offset = far_get8(far_add(environment, 1)) == 0 ? 2 : 1;
    } else {
        // Strings up to the empty one: the end is two NULs in a row.
        while (far_get8(far_add(environment, offset)) != 0 || far_get8(far_add(environment, offset + 1)) != 0)
            ++offset;
        offset += 2;
    }
    return far_add(environment, static_cast<uint16_t>(offset + 2));  // skip the count
}

bool find_archive_start(FileHandle archive, uint32_t* start) {
    uint8_t header[kExeHeaderBytesRead] = {};
    uint16_t got = 0;
    // The count is not examined: a short read leaves zeros, and "MZ" decides.
    read_file(archive, far_from_near(header), kExeHeaderBytesRead, &got);
    const uint16_t signature = static_cast<uint16_t>(header[0] | header[1] << 8);
    if (signature != kMzSignature) return false;
    const uint16_t last_page = static_cast<uint16_t>(header[2] | header[3] << 8);
    const uint16_t pages = static_cast<uint16_t>(header[4] | header[5] << 8);
    *start = archive_start_offset(pages, last_page);
    uint32_t position = 0;
    return seek_file(archive, static_cast<int32_t>(*start), SeekOrigin::start, &position);
}

namespace {

// Reads the archive header at the archive handle's position; false when it
// is cut short.
bool read_header() {
    return read_bytes(g_run.archive, far_from_near(&g_run.header), sizeof(ArchiveHeader)) == sizeof(ArchiveHeader);
}

// Ends the run unless the header read last has the archive's magic and a
// known method.
void check_header() {
    uint32_t magic = 0;
    for (int i = 3; i >= 0; --i) magic = magic << 8 | g_run.header.magic[i];
    if (magic != kArchiveMagic) {
        print_string(msg::bad_archive);
        end_run(Outcome::damaged);
    }
    if (g_run.header.method > kMethodStored) {
        print_string(msg::unknown_method);
        end_run(Outcome::damaged);
    }
}

}  // namespace

void claim_memory() {
    if (!resize_program_memory(kKeptParagraphs)) {
        print_string(msg::not_enough_memory);
        end_run(Outcome::no_memory);
    }
}

void stub_main() {
    install_break_handler();
    print_banner();
    claim_memory();
    if (!allocate_memory(kWorkAreaParagraphs, &g_run.work_area)) {
        print_string(msg::not_enough_memory);
        end_run(Outcome::no_memory);
    }
    far_copy_out(g_run.own_path, find_own_path(environment_block()), kOwnPathBytes);
    g_run.own_path[kOwnPathBytes - 1] = 0;

    if (!open_file(g_run.own_path, Access::read_only, &g_run.archive)) {
        print_string(msg::cannot_open_archive);
        end_run(Outcome::damaged);
    }
    if (!find_archive_start(g_run.archive, &g_run.archive_start)) {
        print_string(msg::bad_archive);
        end_run(Outcome::damaged);
    }
    if (!read_header()) end_run(Outcome::damaged);
    check_header();
#if !defined(NAX_DOS)
    // The host starts decoding the file data here; a repair below forgets
    // what was made.
    if (g_run.header.method < kMethodStored) expect_unpack(g_run.archive_start + sizeof(ArchiveHeader));
#endif
    walk_trailers();
    // A repair may have rewritten the header's own sector: the run goes on
    // from the header as it now stands on disk, judged again.
    if (!seek_from_start(g_run.archive, g_run.archive_start) || !read_header()) end_run(Outcome::damaged);
    check_header();
    g_run.header.directory_offset += g_run.archive_start;
    uint32_t position = 0;
    if (!seek_file(g_run.archive, static_cast<int32_t>(g_run.header.directory_offset), SeekOrigin::start,
                   &position)) {
        print_string(msg::bad_archive);
        end_run(Outcome::damaged);
    }
    extract_archive();
}
