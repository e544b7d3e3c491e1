#include "extract/output_file.h"

#include "extract/directory_walker.h"
#include "extract/stream_splitter.h"
#include "platform/console.h"
#include "platform/messages.h"
#include "startup/archive_format.h"
#include "startup/run_outcome.h"
#include "startup/run_state.h"

FileHandle g_output_file;
bool g_overwrite_all;

namespace {

// The current directory as get_current_directory gives it (at most 64
// bytes), behind a backslash so that it can be changed back to.
constexpr uint16_t kSavedDirectoryBytes = 1 + 64;

bool create_output(const char* path) { return create_file(path, kArchiveAttribute, &g_output_file); }

char g_identities[2 * kFileIdentityBytes];

// True when both paths reach one existing file.
bool same_file(const char* path, const char* other) {
    char* target = g_identities;
    char* kept = target + kFileIdentityBytes;
    if (!file_identity(path, target) || !file_identity(other, kept)) return false;
    for (;; ++target, ++kept) {
        if (*target != *kept) return false;
        if (*target == 0) return true;
    }
}

// True when `path` reaches a file that an output must never empty: the
// stub's own file, from which the archive is still read, or one of the
// run's temporary files in the start folder, the directory file being
// walked and the prefix store being copied from.  An entry of the same
// name, or one that DOS cuts down to it, would otherwise truncate it.
bool names_kept_file(const char* path) {
    return same_file(path, g_run.own_path) || same_file(path, kDirectoryFileName) ||
           (g_prefix_store_open && same_file(path, kPrefixStoreName));
}

// The walk of make_path; stops at the last component, the file's name.
bool enter_components(char* path) {
    if (*path == '\\') {
        change_directory("\\");
        ++path;
    }
    for (char* component = path;;) {
        char* end = component;
        while (*end != 0 && *end != '\\') ++end;
        if (*end == 0) return true;
        *end = 0;
        const bool entered = change_directory(component) || (make_directory(component) && change_directory(component));
        *end = '\\';
        if (!entered) return false;
        component = end + 1;
    }
}

}  // namespace

bool make_path(char* path) {
    char saved[kSavedDirectoryBytes];
    saved[0] = '\\';
    get_current_directory(static_cast<uint8_t>(get_current_drive() + 1), saved + 1);
    const bool made = enter_components(path);
    change_directory(saved);
    return made;
}

void open_output() {
    CurrentFile& file = g_current_file;
    if (!entry_selected(file.path)) {
        file.output_state = OutputState::skipped;
        return;
    }
    clear_line();
    print_string(msg::extracting);
    // The path goes out as stored, but for its control bytes, which no DOS
    // name holds: at the console ESC would begin an ANSI.SYS sequence (one
    // that reassigns a key can make Enter type a command), and CR, LF or
    // BS would write over what the line shows.
    for (const char* p = file.path; *p != 0; ++p) print_char(static_cast<uint8_t>(*p) < 0x20 ? '?' : *p);
    print_string(msg::extracting_end);

    FileHandle existing;
    bool kept_file = false;
    if (open_file(file.path, Access::read_only, &existing)) {
        close_file(existing);
        if (g_overwrite_all) {
            print_string(msg::overwrite);
        } else {
            new_line();
            print_string(msg::file_exists);
            uint8_t answer = read_answer(Question::overwrite).character;
            if (answer >= 'a' && answer <= 'z') answer = static_cast<uint8_t>(answer - 0x20);
            if (answer == 'A') {
                g_overwrite_all = true;
            } else if (answer == 'Y') {
                print_string(msg::overwrite);
            } else {
                print_string(msg::file_skipped);
                file.output_state = OutputState::skipped;
                return;
            }
        }
        kept_file = names_kept_file(file.path);
    }
    bool created = false;
    if (!kept_file) {
        created = create_output(file.path);
        if (!created) {
            make_path(file.path);
            created = create_output(file.path);
        }
    }
    if (!created) {
        print_string(msg::cannot_create_file);
        note_outcome(Outcome::entry_not_written);
    }
    file.output_state = created ? OutputState::open : OutputState::skipped;
}
