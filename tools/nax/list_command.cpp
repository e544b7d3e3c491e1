// `nax list FILE.EXE...`: what self-extracting files hold, without running
// any DOS code or writing anything but the screens and pictures asked for.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "nax/archive_view.h"
#include "nax/cli.h"
#include "nax/commands.h"
#include "nax/finish_report.h"
#include "nax/list_json.h"
#include "nax/output_file.h"
#include "nax/shown_name.h"
#include "platform/posix/host_platform.h"
#include "screen/dos_text.h"
#include "screen/screen_png.h"
#include "screen/text_screen.h"

namespace {

const char kListDescription[] =
    "usage: nax list [options] FILE.EXE...\n"
    "Shows the archive behind each DOS self-extracting FILE.EXE: its header, its\n"
    "files and folders with sizes, times and stored CRC-32s, its comments, and\n"
    "whether a recovery record is present and the archive intact.  Nothing is\n"
    "extracted.";

const char kListFooter[] =
    "exit codes: 0 when everything shown is intact; 1 when an archive is damaged\n"
    "or cannot be read: the directory does not decode (or the key is wrong) or\n"
    "holds more than 65535 files, a comment does not decode, a recovery record\n"
    "reports bad sectors, is damaged itself or cannot be used, the CRC block\n"
    "does not fit the directory, or a file record claims a longer shared prefix\n"
    "than the files have; 2 for a wrong command line; 3 when the listing did not\n"
    "all reach standard output or a screen could not be written (a full disk).\n"
    "A screen is written whole or not at all, and never through a symbolic\n"
    "link or over anything but a writable regular file with no other names.";

// What the command line asked for. json wins over the other two flags, because list_command then
// goes on to the next file before they are looked at. screens is the folder for the PNGs and works
// with either form of listing; empty means that none are written.
struct ListOptions {
    bool json = false;
    bool comments = false;
    bool names_only = false;
    std::string screens;
};

// Overwrites the separator at index 10, right behind the ten characters of the date:
// 1994-05-17T08:30:00 becomes 1994-05-17 08:30:00. That is 19 characters, the width of the
// modified column in print_entries. The string has to be longer than ten characters for the
// assignment to be valid.
std::string dos_stamp(uint16_t time, uint16_t date) {
    std::string iso = nax::iso_dos_time(time, date);
    iso[10] = ' ';
    return iso;
}

void print_entries(const nax::ArchiveView& view) {
    const bool crcs = view.has_crcs;
    if (crcs)
        std::printf("%10s  %-19s  %-8s  %s\n", "size", "modified", "crc32", "name");
    else
        std::printf("%10s  %-19s  %s\n", "size", "modified", "name");
    // Ten blanks stand in for eight hex digits and the two spaces behind them, so that the name of
    // a folder, or of a file without a CRC, still lines up under its heading.
    const char* no_crc = crcs ? "          " : "";
    nax::walk_entries(view, [&](const nax::ViewEntry& entry) {
        const std::string stamp = dos_stamp(entry.dos_time, entry.dos_date);
        const std::string path = nax::shown_name(entry.path);
        if (entry.pool_full_from_here)
            std::printf(
                "(the folder paths from here on do not fit the stub's 8192-byte path pool: it makes none of "
                "these folders)\n");
        if (entry.folder) {
            std::printf("%10s  %-19s  %s%s\\\n", "<dir>", stamp.c_str(), no_crc, path.c_str());
            return;
        }
        std::printf("%10u  %-19s  ", entry.size, stamp.c_str());
        if (entry.crc)
            std::printf("%08X  ", *entry.crc);
        else
            std::printf("%s", no_crc);
        std::printf("%s", path.c_str());
        if (entry.shared_too_long)
            std::printf("  (first %u bytes shared with the file before: more than the files have, a damaged record)",
                        entry.shared);
        else if (entry.shared != 0)
            std::printf("  (first %u bytes shared with the file before)", entry.shared);
        std::printf("\n");
    });
    std::printf("%zu files, %zu folders, %llu bytes\n", view.files, view.folders,
                static_cast<unsigned long long>(view.bytes));
    if (crcs && view.crcs.size() != view.files)
        std::printf("file CRCs: %zu stored for %zu files, so they belong to another directory\n", view.crcs.size(),
                    view.files);
}

// Describes each block on one line that is put together from several printf calls, so each branch
// has to end its line itself before it goes on to the next block.
void print_blocks(const nax::ArchiveView& view) {
    if (view.blocks.empty()) {
        std::printf("no comments, no recovery record\n");
        return;
    }
    std::printf("blocks behind the archive, in the order the stub handles them:\n");
    for (const nax::ViewBlock& block : view.blocks) {
        // A recovery record is either unusable, usable but not scanned, or scanned. The first two
        // cases end early, because a verdict on the sectors is printed only where a scan stands
        // behind it.
        if (block.type == nax::kRecoveryRecord) {
            std::printf("  recovery record: ");
            const nax::RecoveryReport& report = block.report;
            if (!report.usable) {
                std::printf("unusable (sector size %u, %u areas)\n", block.sector_size, block.area_count);
                continue;
            }
            if (!block.scanned) {
                std::printf("%u-byte sectors, %u areas: not read (a run reads the first record's only)\n",
                            block.sector_size, block.area_count);
                continue;
            }
            std::printf("%u-byte sectors, %u areas, protects %u sectors: ", block.sector_size, block.area_count,
                        report.sector_count);
            if (block.bad_sector_count == 0)
                std::printf("archive intact");
            else
                std::printf("%zu bad sector(s), %s", block.bad_sector_count,
                            report.repairable ? "repairable" : "not all repairable (several in one area)");
            std::printf(report.record_intact ? "\n" : "; the record itself is damaged\n");
            continue;
        }
        if (block.type == nax::kFileChecks) {
            if (block.intact)
                std::printf("  file CRCs, %zu entries (%u stored)\n", block.crc_entries, block.stored);
            else
                std::printf("  file CRCs, %u bytes stored: the table does not lie inside the block\n", block.stored);
            continue;
        }
        // Recovery records and CRC tables are dealt with by now. A block that does not decode
        // shows its stored length alone, so the lines below can use the decoded size.
        if (!block.intact) {
            std::printf("  %s, %u bytes stored: does not decode\n", nax::block_name(block.type), block.stored);
            continue;
        }
        std::printf("  %s", nax::block_name(block.type));
        if (block.type != nax::kTextComment && block.type != nax::kScreenComment && block.type != nax::kPictureComment)
            std::printf(" (%u)", block.type);
        std::printf(", %llu bytes (%u stored)", static_cast<unsigned long long>(block.size), block.stored);
        // A cell is a character byte and an attribute byte: 3840 bytes are 1920 cells, 24 rows of
        // 80.
        if (block.type == nax::kScreenComment)
            std::printf(", %llu cells", static_cast<unsigned long long>(block.size / 2));
        if (block.type == nax::kPictureComment && block.size < nax::kPictureBodyBytes)
            std::printf(", shorter than a whole picture");
        std::printf("\n");
    }
}

// The comments' contents, in the order the stub shows them: text as the
// terminal shows DOS text (or plain UTF-8 off a terminal), screens as
// coloured or plain text.
void print_comments(const nax::ArchiveView& view) {
    const bool terminal = isatty(1) != 0;
    int number = 0;
    for (const nax::ViewBlock& block : view.blocks) {
        // Pictures are left out here, as are comments that do not decode. The number in the
        // heading grows only for a comment that is shown, so the headings run 1, 2, 3 without
        // gaps.
        if (!block.intact || (block.type != nax::kTextComment && block.type != nax::kScreenComment)) continue;
        std::printf("--- %s %d ---\n", nax::block_name(block.type), ++number);
        // The heading leaves stdio's buffer here, in case host_console_byte sends its output by
        // another route and would overtake it.
        nax::flush_report();
        if (block.type == nax::kScreenComment) {
            nax::TextScreen screen;
            screen.show_screen_comment(block.content.data(), block.content.size());
            std::fputs(nax::screen_text(screen, terminal).c_str(), stdout);
        } else if (terminal) {
            // The run's own console: code page 437 glyphs and ANSI.SYS
            // drawn with the terminal's sequences.
            for (const uint8_t c : block.content) host_console_byte(c);
            // Any bytes the console code still holds have to go out before the reset sequence,
            // which clears colours the comment may have left on, so that the rest of the listing
            // is not drawn in them.
            host_flush_output();
            std::printf("\x1b[0m\n");
        } else {
            std::fputs(nax::plain_comment_text(block.content.data(), block.content.size()).c_str(), stdout);
            std::printf("\n");
        }
        if (block.size > block.content.size())
            std::printf("(cut: the first %zu of %llu bytes)\n", block.content.size(),
                        static_cast<unsigned long long>(block.size));
    }
}

// Writes each screen comment as DIR/NAME-screen-N.png, whole or not at all
// (output_file.h); false after a message when one cannot be written.  NAME
// is the file's name without its extension, made NAME-2, NAME-3, ... when
// an earlier file of this listing took it (two GAME.EXE from two folders),
// so that no file's screens replace another's.
bool save_screens(const nax::ArchiveView& view, const std::string& directory, std::set<std::string>& names_taken) {
    int number = 0;
    const std::string name = std::filesystem::path(view.path).stem().string();
    std::string stem = name;
    // With GAME and GAME-2 already taken, n = 2 fails and n = 3 gives GAME-3. Each candidate is
    // checked against the whole set, so an earlier file that is itself called GAME-2.EXE keeps its
    // name. The name is then taken even if this archive turns out to have no screens.
    for (int n = 2; names_taken.count(stem) != 0; ++n) stem = name + "-" + std::to_string(n);
    names_taken.insert(stem);
    for (const nax::ViewBlock& block : view.blocks) {
        if (!block.intact || block.type != nax::kScreenComment) continue;
        nax::TextScreen screen;
        screen.show_screen_comment(block.content.data(), block.content.size());
        const std::string path = directory + "/" + stem + "-screen-" + std::to_string(++number) + ".png";
        const std::vector<uint8_t> png =
            nax::rgb_png(nax::kScreenWidth, nax::kScreenHeight, nax::draw_text_screen(screen));
        // Set ahead of the call because an empty png ends the condition before write_atomically
        // runs, leaving this text as the message. When the write itself fails, write_atomically
        // replaces it with its own reason.
        std::string error = "cannot write '" + path + "': out of memory";
        if (png.empty() || !nax::write_atomically(path, png, error)) {
            // Puts out the listing so far, so that the message appears in its place. Screens
            // already written stay, and the remaining ones of this archive are not tried.
            nax::flush_report();
            std::fprintf(stderr, "nax list: %s\n", nax::shown_name(error).c_str());
            return false;
        }
    }
    return true;
}

void print_text(const nax::ArchiveView& view, const ListOptions& options) {
    if (!view.error.empty()) {
        nax::flush_report();
        std::fprintf(stderr, "nax list: '%s' %s\n", nax::shown_name(view.path).c_str(), view.error.c_str());
        return;
    }
    // Returns before the header, blocks and comments, so --comments has no effect together with
    // -1.
    if (options.names_only) {
        nax::walk_entries(view, [](const nax::ViewEntry& entry) {
            std::printf("%s%s\n", nax::shown_name(entry.path).c_str(), entry.folder ? "\\" : "");
        });
        return;
    }
    std::printf("%s: archive at offset %u, version 0x%02X, method %u (%s), directory at %u\n",
                nax::shown_name(view.path).c_str(), view.stub_bytes, view.version, view.method,
                view.method < nax::kStoredMethod    ? "compressed"
                : view.method == nax::kStoredMethod ? "stored"
                                                    : "unknown: the stub refuses it",
                view.directory_offset);
    // A directory error takes the place of the table only. The blocks and comments are still
    // printed, since they come from view.blocks and not from the directory.
    if (!view.directory_error.empty())
        std::printf("directory: %s\n", view.directory_error.c_str());
    else
        print_entries(view);
    print_blocks(view);
    if (options.comments) print_comments(view);
}

}  // namespace

// Parses the options, prepares the screens folder, then handles the files one at a time: read,
// note damage, save screens, list. An archive that cannot be read does not stop the ones after it.
int list_command(int argc, char** argv) {
    std::vector<std::string> files;
    ListOptions options;
    nax::ScrambleKey key{};
    nax::cli::Parser parser("nax list", kListDescription);
    CLI::App& app = parser.app();
    app.add_option("FILE.EXE", files, "the self-extracting files")->required();
    CLI::Option* key_option = nax::cli::add_key_option(
        app, key, "the scramble key, for files whose stub is not ours (default: each file's own stub's)");
    app.add_flag("--json", options.json, "one JSON document for all the files, for scripts");
    app.add_flag("--comments", options.comments, "also show the text and screen comments");
    app.add_flag("-1", options.names_only, "the stored paths only, one per line (folders end in \\)");
    app.add_option("--save-screens", options.screens,
                   "write each screen comment as a PNG of the 80x25 text screen into DIR, as "
                   "NAME-screen-1.png, ... (NAME-2-screen-1.png for a second file named NAME)")
        ->type_name("DIR");
    app.footer(kListFooter);
    if (const std::optional<int> done = parser.parse(argc, argv)) return *done;
    // count() tells a key the user gave from one that was just initialised. Without one the empty
    // optional lets read_archive_view go by each file's own stub.
    const std::optional<nax::ScrambleKey> key_given =
        key_option->count() != 0 ? std::optional<nax::ScrambleKey>(key) : std::nullopt;
    // The error from create_directories is not looked at, because the test for a directory
    // decides: a folder that was there already passes, and one that could not be made fails, as
    // does a name held by a plain file. This comes before any archive is read.
    if (!options.screens.empty()) {
        std::error_code error;
        std::filesystem::create_directories(options.screens, error);
        if (!std::filesystem::is_directory(options.screens)) {
            std::fprintf(stderr, "nax list: --save-screens %s: not a folder\n",
                         nax::shown_name(options.screens).c_str());
            return nax::cli::kUsageError;
        }
    }

    int code = 0;
    std::set<std::string> screen_names;
    // Constructing it writes nothing, so a text listing is not disturbed; the output starts with
    // the first add.
    nax::JsonListing json(stdout);
    for (size_t i = 0; i < files.size(); ++i) {
        const nax::ArchiveView view = nax::read_archive_view(files[i], key_given);
        if (!view.intact()) code = 1;
        if (!options.screens.empty() && view.error.empty() && !save_screens(view, options.screens, screen_names))
            code = std::max(code, nax::kReportNotWritten);
        if (options.json) {
            json.add(view);
            continue;
        }
        // Separates the archives by an empty line, except with -1, where each line has to be a
        // path.
        if (i != 0 && !options.names_only) std::printf("\n");
        print_text(view, options);
    }
    // Needed even when some files failed, or the JSON document would stay unclosed.
    if (options.json) json.finish();
    return nax::finish_report("nax list", code);
}
