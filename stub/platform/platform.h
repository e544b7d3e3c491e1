// The operating-system, BIOS and VGA services the stub core uses.
//
// Every operation is a free function; the implementation is chosen when the
// program is linked (platform/dos for the real stub, platform/posix for the
// host build).  Operations that can fail return true on success and hand
// their value back through an out-parameter.  No operation prints anything
// on its own.
//
// Paths are NUL-terminated DOS paths with backslashes, relative to the
// current drive and directory unless they begin with a backslash.
#pragma once

#include <stdint.h>

#include "platform/far.h"

using FileHandle = uint16_t;

enum class Access : uint8_t { read_only = 0, read_write = 2 };
enum class SeekOrigin : uint8_t { start = 0, current = 1, end = 2 };

constexpr uint8_t kArchiveAttribute = 0x20;

// ---- files -----------------------------------------------------------------
bool open_file(const char* path, Access access, FileHandle* handle);
// Creates an empty file (an existing one is truncated).
bool create_file(const char* path, uint8_t attributes, FileHandle* handle);
void close_file(FileHandle handle);
// Reads up to `count` bytes into `buffer`; *done gets the number read
// (0 at end of file).
bool read_file(FileHandle handle, FarPtr buffer, uint16_t count, uint16_t* done);
bool write_file(FileHandle handle, FarPtr buffer, uint16_t count, uint16_t* done);
// Moves the file position; *position gets the new position from the start.
bool seek_file(FileHandle handle, int32_t offset, SeekOrigin origin, uint32_t* position);
// Reads `count` bytes from file position `at`, leaving the file position
// where it was; false when fewer could be read.
bool read_file_at(FileHandle handle, uint32_t at, FarPtr buffer, uint16_t count);
void delete_file(const char* path);
void set_file_attributes(const char* path, uint8_t attributes);
void set_file_time(FileHandle handle, uint16_t dos_time, uint16_t dos_date);
// Writes into `identity` (kFileIdentityBytes) a NUL-terminated string that
// tells the file `path` reaches from every other: two paths reach the same
// file when their identities are equal (DOS: the true name; host: device
// and inode).  False when none can be had.
constexpr uint16_t kFileIdentityBytes = 128;
bool file_identity(const char* path, char* identity);

// ---- directories and drives ------------------------------------------------
// An existing directory counts as a failure.
bool make_directory(const char* path);
bool change_directory(const char* path);
// 0 for drive A.
uint8_t get_current_drive();
// `drive` is 1 for A.  Fills `buffer` (64 bytes) with the current directory
// of that drive, without drive letter and leading backslash.
bool get_current_directory(uint8_t drive, char* buffer);

// ---- memory (sizes in 16-byte paragraphs) ----------------------------------
bool resize_program_memory(uint16_t paragraphs);
bool allocate_memory(uint16_t paragraphs, FarPtr* block);
void free_memory(FarPtr block);

// The process environment block: NUL-terminated strings, an empty string, a
// 16-bit count and the full path of the running program.
FarPtr environment_block();

// ---- console, keyboard, process --------------------------------------------
// Prints text ended by '$' (the '$' is not printed).
void print_string(const char* text);
// CR, LF and BEL act as control characters.
void print_char(char c);

struct Key {
    uint8_t character;  // 0 for keys that have none
    uint8_t scan;       // 1 for Esc
};
// Waits for a key.  Ctrl-C and Ctrl-Break stop the run as the break
// handler does, and do not return.
Key read_key();
// Ctrl-C or Ctrl-Break waiting as the next key stops the run here, as at a
// prompt; any other key stays where it is.  Called between the buffers of
// the extraction, where DOS itself looks for Ctrl-C only when the output
// goes to the screen.
void check_break();

// The questions whose answer the host may give itself (its overwrite and
// repair policies); DOS always reads the keyboard for them.  A damaged
// recovery record's question (go on checking, unpack, quit) goes with the
// repair policy.
enum class Question : uint8_t { overwrite, repair, damaged_record };
Key read_answer(Question question);

// Whether the file or folder at this stored DOS path is to be extracted
// (the host's selection by patterns); true on DOS.  A file not selected is
// passed over without its line or a question, its data decoded all the
// same; a folder not selected is not made.
bool entry_selected(const char* path);

[[noreturn]] void exit_program(uint8_t code);

// From here on Ctrl-C and Ctrl-Break (on the host SIGINT, SIGTERM, SIGHUP,
// SIGQUIT and SIGPIPE) call stop_requested: with kStopExitCode, or 128 +
// the signal's number on the host.
void install_break_handler();
constexpr uint8_t kStopExitCode = 4;

// Provided by the stub core for the break handling: cleans up as every end
// of the run does, removing the file being written, and ends the program
// with `exit_code`.  Returns only when the run is already ending.
void stop_requested(uint8_t exit_code);

// ---- screen ----------------------------------------------------------------
constexpr uint8_t kVideoModeText = 0x03;
constexpr uint8_t kVideoModePicture = 0x13;
constexpr uint16_t kPaletteBytes = 768;
constexpr uint16_t kPictureBytes = 64000;

// The screen is cleared and put in that mode.
void set_video_mode(uint8_t mode);
// Writes `count` copies of the character in that attribute from the cursor
// on (display page 0); the cursor stays.
void write_char_attr(uint8_t character, uint8_t attribute, uint16_t count);
// Writes the character at the cursor and advances it; control characters act.
void teletype_char(uint8_t character);
// 256 triples red, green, blue of 6 bits each, from colour index 0.
void set_palette(const uint8_t* rgb);
// 64000 bytes, one per pixel, rows top to bottom.
void copy_to_video_memory(FarPtr pixels);
