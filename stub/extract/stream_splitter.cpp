// The stream splitter.
//
// For one call the buffer holds stream offsets S up to E (E excluded); the
// current file's stream data run from FS to FE.  A file is begun in the
// first call with FS <= E (so a file that begins exactly at E is opened,
// and one of stream length 0 there completed, in that call) and completed
// in the call with FE <= E.  All comparisons are unsigned 32-bit, so a
// damaged record whose offsets wrap can only make overlaps empty, never
// reach outside the buffer.
#include "extract/stream_splitter.h"

#include "decoder/work_area.h"
#include "extract/directory_walker.h"
#include "extract/file_check.h"
#include "extract/output_file.h"
#include "platform/messages.h"
#include "startup/run_state.h"

uint32_t g_buffer_offset;
uint16_t g_file_total;
bool g_prefix_store_used;
FileHandle g_prefix_store;
bool g_prefix_store_open;
bool g_stream_started;
bool g_files_done;
bool g_file_damaged;

namespace {

// A write that failed or came up short ends the run: the file being
// written and the temporary files are removed by end_run.
[[noreturn]] void write_failed() {
    print_string(msg::cannot_write_file);
    note_outcome(Outcome::write_failed);
    finish_extraction(msg::write_failed);
}

// A file that cannot get its whole prefix is damaged, as one that fails its
// check is: the data pass ends with "Unpack error!".
void prefix_missing() {
    print_string(msg::rep_read_error);
    g_file_damaged = true;
    note_outcome(Outcome::damaged);
}

// Saves the part of the current file's capture window that lies in this
// buffer (`overlap`, `length` bytes: the file's bytes in the buffer) into
// the prefix store at the same offsets the bytes have in the file.
void capture_prefix(FarPtr overlap, uint16_t length) {
    CurrentFile& file = g_current_file;
    if (!g_prefix_store_used || file.capture_remaining == 0) return;
    const uint16_t n = file.capture_remaining < length ? static_cast<uint16_t>(file.capture_remaining) : length;
    const uint32_t offset = file.capture_offset;
    file.capture_remaining -= n;
    file.capture_offset += n;
    // A write of 0 bytes would cut a DOS file at its position.
    if (!g_prefix_store_open || n == 0) return;
    // The store holds the leading bytes of the file before, with no gap.  A
    // capture that would begin behind its end (only a shared prefix longer
    // than the store holds asks for one) is left out: written there, it
    // would make a gap that the prefix copies then read as file data, zeros
    // on the host and whatever the disk held on DOS, and a small archive
    // could fill the disk with it.  Left out, the copy finds the store short
    // and says so.
    uint32_t held;
    if (!seek_file(g_prefix_store, 0, SeekOrigin::end, &held) || offset > held) return;
    // Most captures go on at the store's end, where that seek has left it.
    uint32_t position;
    if (offset < held) seek_file(g_prefix_store, static_cast<int32_t>(offset), SeekOrigin::start, &position);
    uint16_t done;
    // A short store would give the next file a wrong prefix.
    if (!write_file(g_prefix_store, overlap, n, &done) || done != n) {
        print_string(msg::rep_write_error);
        write_failed();
    }
}

// Puts the current file's shared prefix in front of its stream data.
// Without a store (prefixes whose sum wraps to 0, which only a damaged
// directory holds) there is nothing to copy.
void restore_prefix() {
    CurrentFile& file = g_current_file;
    if (g_prefix_store_open) {
        uint32_t position;
        seek_file(g_prefix_store, 0, SeekOrigin::start, &position);
        copy_prefix(g_prefix_store, file.prefix_length);
    } else {
        prefix_missing();
    }
    file.prefix_length = 0;
}

}  // namespace

bool write_output(FarPtr data, uint16_t count) {
    uint16_t done = 0;
    const bool whole = write_file(g_output_file, data, count, &done) && done == count;
    add_to_file_crc(data, count);
    return whole;
}

bool copy_prefix(FileHandle source, uint32_t count) {
    const FarPtr buffer = far_add(g_run.work_area, work_area::kPrefixCopy);
    while (count != 0) {
        const uint16_t chunk =
            count < work_area::kPrefixCopySize ? static_cast<uint16_t>(count) : work_area::kPrefixCopySize;
        uint16_t done = 0;
        if (!read_file(source, buffer, chunk, &done) || done < chunk) {
            // Only a damaged directory asks for more than the store holds.
            prefix_missing();
            return false;
        }
        if (!write_output(buffer, chunk)) {
            print_string(msg::rep_write_error);
            write_failed();
        }
        count -= chunk;
    }
    return true;
}

uint16_t file_write(FarPtr buffer, uint16_t count) {
    g_stream_started = true;
    print_char('.');
    check_break();
    CurrentFile& file = g_current_file;
    const uint32_t start = g_buffer_offset;
    const uint32_t end = start + count;
    for (;;) {
        const uint32_t file_start = file.stream_start;
        const uint32_t file_end = file_start + file.stream_length;
        if (file_start > end) break;  // begins in a later buffer
        const uint32_t from = file_start > start ? file_start : start;
        const uint32_t to = file_end < end ? file_end : end;
        const FarPtr overlap = far_add(buffer, static_cast<uint16_t>(from - start));
        const uint16_t length = to > from ? static_cast<uint16_t>(to - from) : 0;
        // A file whose data lie wholly before this buffer (only a damaged
        // record makes one) is passed without being opened.
        if (file.output_state == OutputState::pending && file_end >= start) {
            open_output();
            g_file_crc = kCrcStart;
        }
        // Behind the file's line, so that a failure is reported on it.
        capture_prefix(overlap, length);
        if (file.output_state == OutputState::skipped) {
            // Stays current while its capture goes on in a later buffer.
            if (file.capture_remaining != 0 && file_end > end) break;
        } else if (file.output_state == OutputState::open) {
            if (file.prefix_length != 0) restore_prefix();
            if (length != 0 && !write_output(overlap, length)) write_failed();
            if (file_end > end) break;  // goes on in the next buffer
            set_file_time(g_output_file, file.file_time, file.file_date);
            file.output_state = OutputState::closed;
            close_file(g_output_file);
            if (!file_crc_matches(static_cast<uint16_t>(g_files_walked - 1))) {
                print_string(msg::crc_error);
                g_file_damaged = true;
                note_outcome(Outcome::damaged);
            }
            print_string(msg::next_moving);
        }
        if (g_file_total != 0 && g_files_walked == g_file_total) {
            g_files_done = true;
            return 1;
        }
        // A directory file that ends before the counting pass's count (a
        // read that failed) leaves the files behind unwritten.
        if (!next_record()) return 1;
    }
    g_buffer_offset = end;
    return 0;
}
