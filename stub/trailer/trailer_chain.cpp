// The trailer chain behind the archive: every block ends in a 16-byte
// TrailerBlock, the last of them forms the end of the file, and the trailer
// of the block in front stands in the 16 bytes in front of each body.  The
// walk goes from the end of the file towards the archive, showing comments
// and handing recovery records to the recovery check.
#include "extract/file_check.h"
#include "input/archive_read.h"
#include "platform/messages.h"
#include "startup/run_state.h"
#include "trailer/comment_text.h"
#include "trailer/trailer.h"

TrailerBlock g_trailer;

namespace {

constexpr uint8_t kBlank = ' ';
constexpr uint8_t kGreyOnBlack = 0x07;
constexpr uint16_t kBlankCells = 160;
constexpr uint32_t kTrailerBytes = sizeof(TrailerBlock);
constexpr uint32_t kPaletteAndPicture = uint32_t{kPaletteBytes} + kPictureBytes;
static_assert(kPaletteBytes <= kCopyBufferBytes, "the palette is read into the copy buffer");

// Reads the 16 bytes at the archive handle's position into g_trailer;
// false unless all of them came and they end in "NAXC".
bool read_trailer() {
    if (read_bytes(g_run.archive, far_from_near(&g_trailer), sizeof(TrailerBlock)) < sizeof(TrailerBlock)) return false;
    uint32_t magic;
    __builtin_memcpy(&magic, g_trailer.magic, sizeof magic);  // little-endian, as the stub's targets are
    return magic == kTrailerMagic;
}

// Text (type 1) and screen (type 2) comments, 4096 bytes at a time, then
// the blank cells, the prompt and the key wait.  Text goes through the
// filter of keyboard reassignments.
void show_text(FileHandle body, uint8_t block_type) {
    begin_comment_text();
    for (;;) {
        const uint16_t n = read_bytes(body, far_from_near(g_copy_buffer), kCopyBufferBytes);
        if (n == 0) break;
        if (block_type == kBlockTextComment) {
            for (uint16_t i = 0; i < n; ++i) print_comment_char(g_copy_buffer[i]);
            continue;
        }
        // Character and attribute pairs; chunks are even, so only the
        // body's odd last byte is ever dropped.
        const uint16_t pairs = n / 2;
        if (pairs == 0) break;
        for (uint16_t i = 0; i < pairs; ++i) {
            const uint8_t character = g_copy_buffer[2 * i];
            write_char_attr(character, g_copy_buffer[2 * i + 1], 1);
            teletype_char(character);
        }
    }
    write_char_attr(kBlank, kGreyOnBlack, kBlankCells);
    print_string(msg::press_any_key);
    read_key();
    print_string(msg::blank_prompt);
}

// A picture comment: 768 palette bytes, then 64000 pixels.  What a short
// body does not cover is black: palette entries 0, pixels colour index 0.
void show_picture(FileHandle body) {
    set_video_mode(kVideoModePicture);
    for (uint16_t i = read_bytes(body, far_from_near(g_copy_buffer), kPaletteBytes); i < kPaletteBytes; ++i)
        g_copy_buffer[i] = 0;
    set_palette(g_copy_buffer);
    far_zero(g_run.work_area, read_bytes(body, g_run.work_area, kPictureBytes), kPictureBytes);
    copy_to_video_memory(g_run.work_area);
    read_key();
    set_video_mode(kVideoModeText);
}

// Decodes the body at the archive handle's position into the directory
// file and shows it.  False when the directory file cannot be created,
// which ends the walk.
bool handle_comment(uint8_t block_type) {
    if (!open_directory_file(true)) return false;
    g_scramble_position = 0;
    const uint16_t result = unpack(g_run.work_area, archive_read, directory_write);
    close_directory_file();
    if (result != kUnpackOk) {
        print_string(msg::error_unpacking_comment);
        note_outcome(Outcome::damaged);
        return true;
    }
    if (block_type != kBlockTextComment && block_type != kBlockScreenComment && block_type != kBlockPictureComment) {
        print_string(msg::unknown_comment_type);
        return true;
    }
    if (!open_directory_file(false)) return true;
    if (block_type == kBlockPictureComment)
        show_picture(g_directory_file);
    else
        show_text(g_directory_file, block_type);
    close_directory_file();
    return true;
}

}  // namespace

static_assert(kPaletteAndPicture == 64768, "a picture body is 64,768 bytes");

uint16_t read_bytes(FileHandle handle, FarPtr buffer, uint16_t count) {
    uint16_t done = 0;
    return read_file(handle, buffer, count, &done) ? done : 0;
}

bool seek_from_start(FileHandle handle, uint32_t offset) {
    uint32_t position = 0;
    return seek_file(handle, static_cast<int32_t>(offset), SeekOrigin::start, &position);
}

uint32_t file_position(FileHandle handle) {
    uint32_t position = 0;
    seek_file(handle, 0, SeekOrigin::current, &position);
    return position;
}

void far_zero(FarPtr block, uint16_t from, uint16_t to) {
    for (uint16_t i = 0; i < kCopyBufferBytes; ++i) g_copy_buffer[i] = 0;
    while (from < to) {
        const uint16_t step = to - from < kCopyBufferBytes ? static_cast<uint16_t>(to - from) : kCopyBufferBytes;
        far_copy_in(far_add(block, from), g_copy_buffer, step);
        from = static_cast<uint16_t>(from + step);
    }
}

void walk_trailers() {
    // The first recovery record whose sectors are read protects all that
    // lies in front of it, the records further in included, so those are
    // only checked for their values.  Scanning each of them would read the
    // file once per record: thousands of records in a few kilobytes would
    // take hours and print millions of lines.
    bool scanned = false;
    uint32_t trailer_position = 0;
    if (!seek_file(g_run.archive, -static_cast<int32_t>(kTrailerBytes), SeekOrigin::end, &trailer_position)) return;
    for (;;) {
        if (!read_trailer()) return;
        const uint32_t block_start = g_run.archive_start + g_trailer.block_offset;
        // The next trailer must lie in front of this one, or the walk could
        // go round the same blocks for ever.
        if (block_start > trailer_position || block_start < kTrailerBytes) return;
        if (!seek_from_start(g_run.archive, block_start)) return;
        if (g_trailer.block_type == kBlockRecoveryRecord)
            scanned = check_recovery_record(!scanned) || scanned;
        else if (g_trailer.block_type == kBlockFileChecks)
            note_file_checks(block_start, trailer_position);
        else if (!handle_comment(g_trailer.block_type))
            return;
        trailer_position = block_start - kTrailerBytes;
        if (!seek_from_start(g_run.archive, trailer_position)) return;
    }
}
