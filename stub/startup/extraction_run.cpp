// The extraction run: the directory unpack into "$DIR$KI$.TM~", the
// counting pass, the extraction pass over the file-data stream, and the
// result and count lines.  end_run removes the temporary files.
#include "decoder/unpack.h"
#include "extract/directory_walker.h"
#include "extract/file_check.h"
#include "extract/stream_splitter.h"
#include "input/archive_read.h"
#include "platform/console.h"
#include "platform/messages.h"
#include "startup/run_state.h"

FileHandle g_directory_file;

bool open_directory_file(bool create) {
    const bool opened = create ? create_file(kDirectoryFileName, kArchiveAttribute, &g_directory_file)
                               : open_file(kDirectoryFileName, Access::read_only, &g_directory_file);
    if (!opened) return false;
    g_run.directory_open = true;
    if (create) g_run.directory_made = true;
    return true;
}

void close_directory_file() {
    g_run.directory_open = false;
    close_file(g_directory_file);
}

void temporary_file_failed() {
    print_string(msg::write_failed);
    end_run(Outcome::write_failed);
}

uint16_t directory_write(FarPtr buffer, uint16_t count) {
    uint16_t done;
    if (!write_file(g_directory_file, buffer, count, &done) || done != count) temporary_file_failed();
    return 0;
}

void finish_extraction(const char* result) {
    clear_line();
    new_line();
    print_string(result);
    print_decimal(g_files_walked);
    print_string(msg::of);
    print_decimal(g_files_walked);
    print_string(msg::files);
    end_run(Outcome::ok);
}

namespace {

[[noreturn]] void no_files_found() {
    print_string(msg::no_files_found);
    end_run(Outcome::ok);
}

// Starts a walk of the directory file at its current position; false when
// it holds no file record.
bool walk_first_file() {
    begin_pass();
    return read_directory_chunk(0, kDirectoryChunkBytes) && first_record();
}

void unpack_directory() {
    if (!open_directory_file(true)) temporary_file_failed();
    g_scramble_position = 0;
    const uint16_t result = unpack(g_run.work_area, archive_read, directory_write);
    close_directory_file();
    if (result != kUnpackOk) {
        print_string(msg::error_unpacking_directory);
        end_run(Outcome::damaged);
    }
    if (!open_directory_file(false)) temporary_file_failed();
}

// Counts the file records and learns whether any shared prefix is in use;
// creates every directory on the way.
void count_files() {
    g_file_total = 0;
    if (!walk_first_file()) no_files_found();
    uint32_t prefix_sum = g_current_file.prefix_length;
    for (;;) {
        // More file records than the count holds: the count would wrap and
        // the data pass stop that many files short of the end.  A directory
        // beyond this limit is refused whole.
        if (++g_file_total == 0) {
            print_string(msg::error_unpacking_directory);
            end_run(Outcome::damaged);
        }
        if (!next_record()) break;
        prefix_sum += g_current_file.prefix_length;
    }
    g_prefix_store_used = prefix_sum != 0;
}

}  // namespace

void extract_archive() {
    unpack_directory();
    count_files();

    uint32_t position;
    seek_file(g_directory_file, 0, SeekOrigin::start, &position);
    if (!walk_first_file()) no_files_found();
    if (!seek_file(g_run.archive, static_cast<int32_t>(g_run.archive_start + sizeof(ArchiveHeader)), SeekOrigin::start,
                   &position)) {
        print_string(msg::bad_archive);
        end_run(Outcome::damaged);
    }
    // Without the store no file could get its shared prefix.
    if (g_prefix_store_used) {
        if (!create_file(kPrefixStoreName, kArchiveAttribute, &g_prefix_store)) temporary_file_failed();
        g_prefix_store_open = true;
    }
    begin_file_checks();
    print_string(msg::moving);
    g_buffer_offset = 0;

    // A stored stream is descrambled from 0 at its first byte, like every
    // other stream.
    g_scramble_position = 0;
    uint16_t result = kUnpackOk;
    if (g_run.header.method == kMethodStored)
        stored_pump(file_write);
    else
        result = unpack(g_run.work_area, archive_read, file_write);
    // A stream of no bytes at all brings no call; one closing call with
    // nothing in it still creates its files, all empty.
    if (result == kUnpackOk && !g_stream_started) file_write(g_run.work_area, 0);

    // A stream that ends, stored or compressed, before the last file is
    // complete has left that file short and the files behind it unwritten:
    // as damaged as one that does not decode.
    const bool complete = result == kUnpackOk && g_files_done;
    if (!complete) note_outcome(Outcome::damaged);
    // A file that failed its check has made the data pass fail too.
    finish_extraction(!complete || g_file_damaged ? msg::unpack_error : msg::ok);
}
