// The directory walker.
//
// The buffer keeps a one-record look-ahead: whenever a file record is
// processed, the record behind it in the directory (or the zero record at
// the end) stands behind it in the buffer, so that its shared_prefix field
// can serve as the file's next prefix.  When the last record held becomes
// current, it is moved to the buffer's start and the rest of the buffer is
// refilled behind it before it is processed.
//
// Limits the format leaves open end in a refusal, never a write past a
// buffer: a file whose path does not fit is skipped; a directory whose path
// cannot be built (a name without its NUL in 13 bytes, a parent_offset that
// is not the start of a stored path, a full pool) closes the pool, so that
// it and every later directory are refused and nothing lands in a directory
// other than the one its record names.
#include "extract/directory_walker.h"

#include "extract/stream_splitter.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/platform.h"
#include "startup/run_outcome.h"
#include "startup/run_state.h"

CurrentFile g_current_file;
uint8_t g_directory_buffer[kDirectoryChunkBytes + kRecordBytes];
char g_path_pool[kPathPoolBytes];
uint16_t g_pool_end;
uint32_t g_running_offset;
uint16_t g_files_walked;

namespace {

uint16_t g_current;        // buffer offset of the record being processed
uint16_t g_data_end;       // one past the last byte read
bool g_pool_closed;        // a directory path could not be built in this pass
uint32_t g_previous_size;  // of the file record walked last in this pass; 0 before the first
uint32_t g_previous_end;   // stream offset behind that file's data; 0 before the first

const DirectoryRecord* record_at(uint16_t offset) {
    return reinterpret_cast<const DirectoryRecord*>(g_directory_buffer + offset);
}

bool is_directory(const DirectoryRecord* r) { return (r->attributes & kDirectoryAttribute) != 0; }

uint32_t prefix_in_force(const DirectoryRecord* r) {
    return g_run.header.version >= kPrefixVersion ? r->shared_prefix : 0;
}

// Length of `text` up to its NUL, or `limit` when none comes before it.
uint16_t bounded_length(const char* text, uint16_t limit) {
    uint16_t n = 0;
    while (n < limit && text[n] != 0) ++n;
    return n;
}

// True when a stored path begins at pool offset `offset`.
bool path_stored_at(uint16_t offset) { return offset < g_pool_end && (offset == 0 || g_path_pool[offset - 1] == 0); }

// Writes the record's path (the parent's path, a backslash and the name, or
// the name alone at the top level) with its NUL to `destination`, which has
// `room` bytes.  Returns the position behind the NUL, or nullptr when the
// path cannot be built there.
char* build_path(char* destination, uint16_t room, const DirectoryRecord* r) {
    const uint16_t name_length = bounded_length(r->name, sizeof r->name);
    if (name_length == sizeof r->name) return nullptr;
    uint32_t needed = name_length + 1u;
    const char* parent = nullptr;
    if (r->parent_offset != kTopLevel) {
        if (!path_stored_at(r->parent_offset)) return nullptr;
        parent = g_path_pool + r->parent_offset;
        needed += bounded_length(parent, static_cast<uint16_t>(g_pool_end - r->parent_offset)) + 1u;
    }
    if (needed > room) return nullptr;
    char* end = destination;
    if (parent != nullptr) {
        end = copy_string(destination, parent);
        end[-1] = '\\';
    }
    return copy_string(end, r->name);
}

void walk_directory(const DirectoryRecord* r) {
    char* path = g_path_pool + g_pool_end;
    char* end = g_pool_closed ? nullptr : build_path(path, static_cast<uint16_t>(kPathPoolBytes - g_pool_end), r);
    if (end == nullptr) {
        g_pool_closed = true;
        note_outcome(Outcome::entry_not_written);
        return;
    }
    g_pool_end = static_cast<uint16_t>(end - g_path_pool);
    // Fails when the directory exists, from the counting pass or an
    // earlier run: not looked at.  A refused entry that the host's patterns
    // leave out is no entry left unwritten.
    if (!entry_selected(path)) return;
    if (path_refused(path))
        note_outcome(Outcome::entry_not_written);
    else
        make_directory(path);
}

void walk_file(const DirectoryRecord* r) {
    CurrentFile& file = g_current_file;
    ++g_files_walked;
    const uint32_t p = prefix_in_force(r);
    const uint32_t q = prefix_in_force(record_at(static_cast<uint16_t>(g_current + kRecordBytes)));
    const bool built = build_path(file.path, kCurrentPathBytes, r) != nullptr;
    if (!built) file.path[0] = 0;
    file.stream_start = g_running_offset;
    file.stream_length = r->size - p;
    file.output_state = OutputState::pending;
    if (!built || path_refused(file.path)) {
        file.output_state = OutputState::skipped;
        if (entry_selected(file.path)) note_outcome(Outcome::entry_not_written);
    }
    // A shared prefix is at most as long as the file and the file before
    // it, and the first file has none.  The files' data follow each other
    // in the stream, which ends below 4 GiB: a size that runs past it wraps
    // the file's end round to the stream's start, and one a directory
    // record adds can wrap the offset of every file behind it.  A record
    // that claims more is damaged, and the data pass fails: the prefix it
    // gets is short or an older file's bytes, and a wrapped range hands a
    // file bytes that an earlier file has had, or none where it claims many.
    const uint32_t stream_end = file.stream_start + file.stream_length;
    if (p > r->size || p > g_previous_size || stream_end < file.stream_start || file.stream_start < g_previous_end) {
        g_file_damaged = true;
        note_outcome(Outcome::damaged);
    }
    g_previous_size = r->size;
    g_previous_end = stream_end;
    file.prefix_length = p;
    file.capture_remaining = q >= p ? q - p : 0;
    file.capture_offset = p;
    file.file_time = r->file_time;
    file.file_date = r->file_date;
}

// Steps past the current record; refills the buffer when the record that
// becomes current is the last one held.  False at the end of the directory.
bool step() {
    const DirectoryRecord* r = record_at(g_current);
    g_running_offset += is_directory(r) ? r->size : r->size - prefix_in_force(r);
    g_current = static_cast<uint16_t>(g_current + kRecordBytes);
    if (g_current >= g_data_end) return false;
    if (g_current + kRecordBytes >= g_data_end) {
        for (uint16_t i = 0; i < kRecordBytes; ++i) g_directory_buffer[i] = g_directory_buffer[g_current + i];
        read_directory_chunk(kRecordBytes, kRefillBytes);
        g_current = 0;
    }
    return true;
}

// Processes records from the current one on until a file record is done.
bool walk_to_file() {
    for (;;) {
        const DirectoryRecord* r = record_at(g_current);
        if (!is_directory(r)) {
            walk_file(r);
            return true;
        }
        walk_directory(r);
        if (!step()) return false;
    }
}

}  // namespace

void begin_pass() {
    g_pool_end = 0;
    g_pool_closed = false;
    g_running_offset = 0;
    g_files_walked = 0;
    g_previous_size = 0;
    g_previous_end = 0;
}

bool read_directory_chunk(uint16_t place, uint16_t count) {
    uint16_t n = 0;
    if (!read_file(g_directory_file, far_from_near(g_directory_buffer + place), count, &n)) n = 0;
    // Every read starts at a whole record of the file, so only the file's
    // last read can end in a fragment; it holds no record and is dropped.
    n = static_cast<uint16_t>(n - n % kRecordBytes);
    g_current = place;
    g_data_end = static_cast<uint16_t>(place + n);
    for (uint16_t i = 0; i < kRecordBytes; ++i) g_directory_buffer[g_data_end + i] = 0;
    return n != 0;
}

bool first_record() { return walk_to_file(); }

bool next_record() { return step() && walk_to_file(); }

// A leading backslash makes an empty first component.  DOS reads a
// component of blanks and dots as no name (an empty one or "." stays, ".."
// and "..." climb), whatever the blanks: none is a name an entry may have.
bool path_refused(const char* path) {
    const char* component = path;
    for (const char* p = path;; ++p) {
        const char c = *p;
        if (c == ':' || c == '/') return true;
        if (c == '\\' || c == 0) {
            if (dos_part_is_no_name(component, static_cast<uint16_t>(p - component))) return true;
            if (c == 0) return false;
            component = p + 1;
        }
    }
}
