// `nax pack SOURCE_DIR -o GAME.EXE`: a DOS self-extracting file from a folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "compress/compress.h"
#include "nax/cli.h"
#include "nax/commands.h"
#include "nax/finish_report.h"
#include "nax/output_file.h"
#include "nax/shown_name.h"
#include "packer/archive_writer.h"
#include "packer/dos_names.h"
#include "packer/dos_path_limits.h"
#include "packer/exclude_patterns.h"
#include "packer/file_data_reader.h"
#include "packer/file_checks.h"
#include "packer/pack_tree.h"
#include "packer/picture_comment.h"
#include "packer/progress_line.h"
#include "packer/stub_settings_record.h"
#include "startup/stub_settings.h"
#include "packer/trailer_writer.h"

namespace {

using nax::Bytes;

// Everything the command line can set, filled in while pack parses. The comment actions in
// trailers keep a reference to archive, so the request must neither move nor go away before they
// have run; in pack it is a local that outlives them.
struct PackRequest {
    std::string source;
    std::string output;
    std::string stub_path;  // empty: the stub built with this nax
    nax::ArchiveOptions archive;
    bool share_prefixes = true;
    bool quiet = false;
    bool verbose = false;
    std::string banner;  // as given, with C escapes; empty: the stub's own
    std::vector<std::string> excludes;
    std::string names_path;  // --names FILE
    bool strict = false;
    size_t path_room = nax::kDefaultPathRoom;
    bool file_checks = true;       // --no-crc clears it
    bool default_recovery = true;  // --no-recovery or --recovery clear it
    // The blocks behind the archive, in the order given.  Each option that
    // adds a block (see add_trailer_options) appends its action here, and
    // whether it is a comment.
    std::vector<nax::TrailerAction> trailers;
    // Runs parallel to trailers: entry i says whether trailers[i] adds a comment. in_file_order
    // indexes both with the same number, so an option that appends to one has to append to the
    // other.
    std::vector<bool> comment_blocks;
};

const char kPackDescription[] =
    "usage: nax pack [options] SOURCE_DIR -o GAME.EXE\n"
    "Writes a DOS self-extracting file that, run in a folder, recreates the\n"
    "contents of SOURCE_DIR there: every file and folder, with its time.\n"
    "Names are given DOS 8.3 form (upper case; characters DOS refuses become\n"
    "'_', letters beyond ASCII their plain form, as E for an accented e;\n"
    "long or clashing names get a numbered tail such as LONGNA~1.TXT, in\n"
    "natural order); each name changed beyond its letter case is listed.\n"
    "Packing the same files with the same times twice gives the same bytes.\n"
    "The output file itself is never packed, and a symbolic link that leads\n"
    "nowhere is left out with a warning.";

const char kPackFooter[] =
    "The CRC block comes right behind the archive (unless --no-crc).\n"
    "Comments (--comment, --screen, --picture) are shown in the order given.\n"
    "The stub reads the blocks from the end of the file, so the comments are\n"
    "written in reverse, each into a place where a comment was given; a\n"
    "recovery record stays where it was given and protects the archive and\n"
    "the blocks written before it: given last, it protects every comment.\n"
    "Without --recovery or --no-recovery a recovery record comes last.\n\n"
    "DOS makes folder paths of at most 64 characters and full paths of at\n"
    "most 80, counting the drive and the folder the archive is extracted\n"
    "into: each path that leaves less room than --path-room for that folder\n"
    "is named in a warning (refused with --strict).\n\n"
    "Refused, writing nothing: more than 65535 files, a file of 4 GiB or more,\n"
    "a DOS path over 195 characters, folder paths over 8192 bytes in all, and\n"
    "anything in SOURCE_DIR that is neither a file nor a folder.\n\n"
    "exit codes: 0 written; 1 nothing written (a refusal, a file that cannot\n"
    "be read, a full disk); 2 a wrong command line; 3 written, but the report\n"
    "of it (the names changed, the sizes) did not all reach standard output.\n"
    "Ended by SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE, nax pack removes\n"
    "what it was writing and ends by that signal (128+N to a shell).";

// Options that append a block behind the archive.  Their callbacks run as
// each is parsed, so the blocks keep the order of the command line.
void add_trailer_options(nax::cli::Parser& parser, PackRequest& request) {
    CLI::App& app = parser.app();
    const nax::ArchiveOptions& archive = request.archive;  // --key and the level may come later
    const auto add_comment = [&](const std::string& name, uint8_t type, const std::string& value,
                                 const std::string& description) {
        app.add_option(name, description)
            ->type_name(value)
            ->trigger_on_parse()
            ->each([&request, &archive, type](const std::string& path) {
                // The comment file is not opened while parsing. The action copies path and type,
                // reads the file when it is run, and reports a file it cannot use through why,
                // which ends the pack with nothing put in place.
                request.trailers.push_back([&archive, path, type](nax::FileImage& file, uint32_t start,
                                                                  std::string& why) {
                    Bytes content;
                    if (!(type == nax::kPictureComment ? nax::picture_from_png(path, content, why)
                                                       : nax::read_comment_file(path, content, why)))
                        return false;
                    return nax::append_comment(file, start, type, content, archive.key, archive.level, why);
                });
                request.comment_blocks.push_back(true);
            });
    };
    add_comment("--comment", nax::kTextComment, "FILE", "a text comment: FILE's bytes, shown as code page 437");
    add_comment("--screen", nax::kScreenComment, "FILE",
                "a screen comment: character and attribute pairs from the cursor on, such as a 3840-byte dump "
                "of 24 rows of the 80x25 text screen (a full 25th row scrolls it up)");
    add_comment("--picture", nax::kPictureComment, "FILE.png",
                "a picture comment: any PNG, resampled to fit 320x200, in 256 colours (dithered when it has more)");

    // One text serves as the value of a bare --recovery and as the default named in its help, so
    // the two cannot drift apart.
    const std::string fallback = std::to_string(nax::kDefaultSectorSize) + "," + std::to_string(nax::kDefaultAreaCount);
    CLI::Option* recovery =
        parser
            .add_optional_value("--recovery", fallback, "SECTOR_SIZE,AREAS",
                                "a recovery record here (default " + fallback +
                                    "): sector size a multiple of 4 up to 4096, 1 to 64 areas, their product at "
                                    "most 65535; one bad sector per area can be rebuilt")
            ->each([&request](const std::string& setting) {
            // Parsed at once, unlike the comment files, so that a malformed setting is turned down
            // as a command line error before any packing starts.
            uint16_t sector_size = 0, area_count = 0;
            std::string error;
            if (!nax::parse_recovery_setting(setting, sector_size, area_count, error))
                throw CLI::ValidationError(error);
            request.trailers.push_back([sector_size, area_count](nax::FileImage& file, uint32_t start,
                                                                 std::string& why) {
                return nax::append_recovery_record(file, start, sector_size, area_count, why);
            });
            // The false entry makes in_file_order leave this record where it was given. Clearing
            // default_recovery keeps pack from adding a further record of its own at the end.
            request.comment_blocks.push_back(false);
            request.default_recovery = false;
        });
    app.add_flag_callback(
           "--no-recovery", [&request] { request.default_recovery = false; },
           "no recovery record.  Without this option or --recovery the file ends in one that protects "
           "everything in front of it, its parity about 1.5 % of that (at least 512 bytes)")
        ->excludes(recovery);
    // The leading ! makes CLI11 store false when the flag appears, so --no-crc clears file_checks,
    // which starts out true.
    app.add_flag("!--no-crc", request.file_checks,
                 "no CRC block.  By default the CRC-32 of every file follows the archive, and the stub checks "
                 "each file as it writes it");
}

void add_pack_options(nax::cli::Parser& parser, PackRequest& request) {
    CLI::App& app = parser.app();
    app.add_option("SOURCE_DIR", request.source, "the folder to pack")->required();
    app.add_option("-o,--output", request.output,
                   "the self-extracting file to write (required); it appears only when the whole pack succeeded")
        ->type_name("FILE")
        ->required();
    app.add_option("--level", request.archive.level,
                   "compression level: 1 fastest, 9 smallest (default " + std::to_string(nax::kDefaultLevel) +
                       "); -1 .. -9 say the same")
        ->type_name("N")
        ->check(CLI::Range(nax::kMinLevel, nax::kMaxLevel));
    // -1 to -9 are nine separate flags that set the same field as --level. level is captured by
    // value, because the loop variable is gone when a callback runs, and the empty group keeps the
    // nine out of the help.
    for (int level = nax::kMinLevel; level <= nax::kMaxLevel; ++level)
        app.add_flag_callback("-" + std::to_string(level), [&request, level] { request.archive.level = level; })
            ->group("");
    app.add_option("-j,--jobs", request.archive.threads,
                   "threads that compress at once at -7 to -9 (default: one per processor; 5 at most are used, "
                   "which keeps memory under 128 MB); any number gives the same bytes")
        ->type_name("N")
        ->check(CLI::Range(1, 9999));
    app.add_flag_callback(
        "--store", [&request] { request.archive.method = nax::kStoredMethod; },
        "store the file data uncompressed (the directory is compressed all the same)");
    app.add_flag("!--no-prefix", request.share_prefixes,
                 "do not share leading bytes between consecutive files; the archive then reads as the older "
                 "format 0x12");
    nax::cli::add_key_option(app, request.archive.key,
                             "scramble with this key, eight hex digits, the key's bytes in file order (default: "
                             "the key of the stub built with this nax; it must match the stub's)");
    app.add_option("--stub", request.stub_path,
                   "put this DOS executable in front instead of the stub built with this nax")
        ->type_name("FILE");
    app.add_flag("-q,--quiet", request.quiet, "print nothing but errors");
    app.add_flag("-v,--verbose", request.verbose, "show progress on standard error even when it is not a terminal");
    app.add_option("--banner", request.banner,
                   "the line the stub prints first, at most " + std::to_string(kBannerCharacters) +
                       " characters; C escapes such as \\r\\n are honoured (end it with \\r\\n for a line "
                       "of its own)")
        ->type_name("TEXT")
        ->check(CLI::Validator(
            [](std::string& text) {
                // CLI11 takes an empty string from a validator as success and any other as the
                // error. The limit applies to the text after its escapes are resolved: OK\r\n
                // typed with backslashes is six characters but counts as four. The option keeps
                // the text as typed, so pack resolves it again.
                std::string plain, error;
                if (!nax::unescape_c(text, &plain, &error)) return error;
                if (plain.size() > kBannerCharacters)
                    return "is " + std::to_string(plain.size()) + " characters long; at most " +
                           std::to_string(kBannerCharacters) + " fit";
                // An escape can produce a NUL even though an argument cannot contain one, which is
                // why this looks at plain and not at text.
                if (plain.find('\0') != std::string::npos) return std::string("cannot hold a NUL character");
                return std::string();
            },
            ""));
    app.add_option("--exclude", request.excludes,
                   "leave out what matches this shell pattern, given again for more: a pattern without '/' "
                   "matches a name at any depth (*.bak, .git), one with '/' the path below SOURCE_DIR "
                   "(build/*.o), one ending in '/' only folders; SOURCE_DIR/.naxignore, itself never packed, may hold "
                   "more, one a line")
        ->type_name("PATTERN")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--names", request.names_path,
                   "also write each packed path and its DOS path, one \"PATH -> DOS\\PATH\" a line, into FILE")
        ->type_name("FILE");
    app.add_option("--path-room", request.path_room,
                   "the characters a path should leave for the folder it is extracted into, drive aside "
                   "(default " + std::to_string(nax::kDefaultPathRoom) + ")")
        ->type_name("N");
    app.add_flag("--strict", request.strict, "refuse, instead of warning about, paths that leave too little room");
    add_trailer_options(parser, request);
    app.footer(kPackFooter);
}

bool read_stub(const std::string& path, Bytes& stub, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open the stub '" + path + "': " + std::strerror(errno);
        return false;
    }
    stub.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read the stub '" + path + "'";
        return false;
    }
    return true;
}

// Returns the exit code as well as printing, so that a refusal is a single return statement in
// pack and pack_command.
int fail(const std::string& message) {
    std::fprintf(stderr, "nax pack: %s\n", message.c_str());
    return 1;
}

// Warnings name the files being packed: their bytes go out as shown_name
// shows them.
void warn(const std::string& message) {
    std::fprintf(stderr, "nax pack: warning: %s\n", nax::shown_name(message).c_str());
}

// The stub reads the blocks from the end of the file and shows the
// comments as it meets them: the comments go into the places given to
// comments in reverse, so that they show in the order given.  Recovery
// records keep their places.
std::vector<nax::TrailerAction> in_file_order(const PackRequest& request) {
    std::vector<nax::TrailerAction> blocks = request.trailers;
    std::vector<size_t> places;
    for (size_t i = 0; i < blocks.size(); ++i)
        if (request.comment_blocks[i]) places.push_back(i);
    // Takes each action from the untouched list, as places in the copy may be overwritten already.
    // For --comment A --recovery --comment B the list is A, R, B and places is 0, 2: place 0 gets
    // B and place 2 gets A, giving B, R, A. Read from the end, A is met before B, as asked for.
    // One comment or none leaves the order as it was.
    for (size_t k = 0; k < places.size(); ++k) blocks[places[k]] = request.trailers[places[places.size() - 1 - k]];
    return blocks;
}

// "source/path -> DOS\PATH", one line for every folder and file packed.
std::string names_text(const std::vector<nax::PackItem>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += items[i].source_path + (items[i].directory ? "/" : "") + " -> " + nax::dos_path(items, i) + "\n";
    return text;
}

// Whether two paths lead to the same place, whether or not a file is there.
bool same_place(const std::string& a, const std::string& b) {
    // weakly_canonical resolves links and dots for the part of a path that exists and normalises
    // the rest, so out.exe and ./out.exe compare equal before either is there. When either path
    // cannot be resolved the answer is false. Two hard links to one file have different paths and
    // count as different places.
    std::error_code a_error, b_error;
    const std::filesystem::path a_path = std::filesystem::weakly_canonical(std::filesystem::absolute(a), a_error);
    const std::filesystem::path b_path = std::filesystem::weakly_canonical(std::filesystem::absolute(b), b_error);
    return !a_error && !b_error && a_path == b_path;
}

// Works in an order that lets refusals come early: options, stub and banner, ignore file and
// output paths, then the tree and its path lengths. Only after these is the output opened, and
// from there the archive, the trailers and the list of names are written and put in place. A
// refusal returns 1 through fail.
int pack(int argc, char** argv) {
    PackRequest request;
    // Set before parsing, so that --jobs overwrites it and its absence leaves this value in force.
    request.archive.threads = nax::hardware_threads();
    nax::cli::Parser parser("nax pack", kPackDescription);
    add_pack_options(parser, request);
    if (const std::optional<int> done = parser.parse(argc, argv)) return *done;

    std::string error;
    Bytes stub;
    if (request.stub_path.empty())
        stub = nax::stub_image();
    else if (!read_stub(request.stub_path, stub, error))
        return fail(error);
    // The validator only checked the banner, so its escapes are resolved here once more. The line
    // is put into the copy of the stub in memory, whether that is the built-in one or came from
    // --stub; an empty banner leaves the stub's own.
    if (!request.banner.empty()) {
        std::string banner;
        if (!nax::unescape_c(request.banner, &banner, &error) || !nax::set_stub_banner(stub, banner, &error))
            return fail(error);
    }

    // On a terminal a bar, redrawn at most ten times a second; with -v
    // elsewhere, a count.
    const bool on_terminal = !request.quiet && isatty(2);
    // --verbose wins over --quiet: with both, on_terminal is false but progress is true, so the
    // plain count is shown even on a terminal.
    const bool progress = request.verbose || on_terminal;
    nax::PackSettings settings;
    settings.share_prefixes = request.share_prefixes;
    const auto started = std::chrono::steady_clock::now();
    double drawn_at = -1;
    if (on_terminal)
        settings.progress = [&](size_t done, size_t total, uint64_t bytes, uint64_t total_bytes) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            // Drops calls less than a tenth of a second after the last drawing, except when done
            // equals total, so that the bar is not left short of its end.
            if (seconds - drawn_at < 0.1 && done != total) return;
            drawn_at = seconds;
            std::fprintf(stderr, "\r%s", nax::progress_line(bytes, total_bytes, seconds).c_str());
        };
    // A value no real count reaches, so that the first call counts as a change even when done is
    // 0.
    size_t counted = SIZE_MAX;
    if (!on_terminal && progress)
        settings.progress = [&counted](size_t done, size_t total, uint64_t bytes, uint64_t) {
            // Calls that report more bytes but the same number of files are ignored. A count is
            // printed at multiples of 16 and at the end: for 40 files, at 16, 32 and 40.
            if (done == counted) return;
            counted = done;
            if (done % 16 == 0 || done == total)
                std::fprintf(stderr, "\rreading files: %zu of %zu, %llu KB", done, total,
                             static_cast<unsigned long long>(bytes / 1024));
        };
    // Has to go with settings.share_prefixes above: without shared prefixes the archive carries
    // the version that says so.
    if (!request.share_prefixes) request.archive.version = nax::kNoPrefixVersion;
    for (const std::string& pattern : request.excludes) settings.excludes.add(pattern);
    if (!settings.excludes.add_file(request.source + "/" + nax::kIgnoreFileName, error)) return fail(error);
    if (!request.names_path.empty()) {
        // Both files are renamed into place at the end, the list second, so under one name the
        // list would replace the archive.
        if (same_place(request.names_path, request.output))
            return fail("--names and -o name the same file, '" + request.output + "'");
        // AtomicOutput makes the same check when names is built, but that is after the whole
        // archive has been written. Asking here turns a bad path down before the work.
        const std::string refusal = host_output_refusal(request.names_path);
        if (!refusal.empty()) return fail(refusal);
    }
    // A former output inside SOURCE_DIR would be packed into the new one.
    for (const std::string& output : {request.output, request.names_path}) {
        struct stat st;
        // Files are known by device and inode rather than by path, so a former output is
        // recognised however its path is spelled or linked. A file that does not exist yet fails
        // stat and needs no entry.
        if (!output.empty() && stat(output.c_str(), &st) == 0) settings.left_out.emplace_back(st.st_dev, st.st_ino);
    }

    nax::PackedTree tree;
    try {
        tree = nax::pack_tree(request.source, settings);
    } catch (const nax::PackError& refusal) {
        return fail(refusal.what());
    }
    for (const std::string& warning : tree.warnings) warn(warning);
    const std::vector<nax::TightPath> tight = nax::tight_paths(tree.items, request.path_room);
    // With --strict each path is named before the refusal below, so that one run shows them all.
    // Without it the same texts are warnings and the pack goes on.
    for (const nax::TightPath& path : tight) {
        if (request.strict)
            std::fprintf(stderr, "nax pack: %s\n", nax::shown_name(nax::describe(path, tree.items)).c_str());
        else
            warn(nax::describe(path, tree.items));
    }
    if (request.strict && !tight.empty())
        return fail(std::to_string(tight.size()) + (tight.size() == 1 ? " path leaves" : " paths leave") +
                    " less than " + std::to_string(request.path_room) +
                    " characters for the folder the archive is extracted into (--strict); nothing written");
    if (progress)
        std::fprintf(stderr, "%s %zu files, %llu bytes...\n",
                     request.archive.method == nax::kStoredMethod ? "storing" : "compressing", tree.file_count,
                     static_cast<unsigned long long>(tree.source_bytes));

    // The CRC block goes first, so that a recovery record behind it covers
    // it; the default recovery record last, so that it covers everything.
    // The actions run once the files have been read and their CRCs taken.
    std::vector<nax::TrailerAction> trailers;
    if (request.file_checks) {
        const nax::ScrambleKey key = request.archive.key;
        // tree is captured by reference, since the CRCs are filled in after this line runs.
        // Folders are skipped, so the list has one CRC per file in the order of tree.items, and a
        // tree without files gives an empty list.
        trailers.push_back([&tree, key](nax::FileImage& file, uint32_t start, std::string& why) {
            std::vector<uint32_t> crcs;
            for (const nax::PackItem& item : tree.items)
                if (!item.directory) crcs.push_back(item.crc32);
            return nax::append_file_checks(file, start, crcs, key, why);
        });
    }
    const std::vector<nax::TrailerAction> given = in_file_order(request);
    trailers.insert(trailers.end(), given.begin(), given.end());
    if (request.default_recovery)
        trailers.push_back([](nax::FileImage& file, uint32_t start, std::string& why) {
            // The size of the protected part is known only when this action runs: the file as
            // written so far less the stub. With a stub of 20000 bytes and a file of 1020000, the
            // setting is chosen for 1000000.
            uint16_t sector_size = 0;
            uint16_t area_count = 0;
            nax::default_recovery_setting(file.size() - start, sector_size, area_count);
            return nax::append_recovery_record(file, start, sector_size, area_count, why);
        });
    // Kept outside the try because output is gone by the time the report is printed.
    uint64_t packed_size = 0;
    try {
        // The files are read as they are compressed and the file is written
        // as it grows, so that memory stays bounded whatever their sizes.
        nax::AtomicOutput output(request.output);
        // Each return from inside this block destroys output, and an output that was not committed
        // removes its temporary file. That is why a failure here needs no cleanup of its own.
        if (!nax::append_stub(output, stub, error)) return fail(error);
        nax::FileDataReader reader(request.source, tree, settings);
        // The directory is passed as a callback, so it is built from tree.items as they stand when
        // write_archive asks for it, not as they are now. Assigning tree.records keeps the records
        // alive beyond the callback.
        nax::write_archive(output, reader, [&] {
            tree.records = nax::build_directory(tree.items);
            return nax::encode_directory(tree.records);
        }, request.archive);
        if (progress) std::fprintf(stderr, "\n");
        for (const std::string& path : reader.changed())
            warn("'" + path + "' changed while it was packed; the archive holds what was read of it");
        if (!nax::append_trailers(output, static_cast<uint32_t>(stub.size()), trailers, error)) return fail(error);
        // The list of names is written whole before the archive is put in
        // place, so that a failure leaves neither.
        std::optional<nax::AtomicOutput> names;
        if (!request.names_path.empty()) {
            names.emplace(request.names_path);
            const std::string text = names_text(tree.items);
            names->append(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        }
        if (!output.commit(error) || (names && !names->commit(error))) return fail(error);
        // Still valid after commit, since size() returns a counter and does not ask the closed
        // file.
        packed_size = output.size();
    } catch (const nax::PackError& refusal) {
        // Ends the progress line, which has no newline of its own, so that the message starts on a
        // fresh line.
        if (progress) std::fprintf(stderr, "\n");
        return fail(refusal.what());
    }

    if (tree.file_count == 0)
        std::fprintf(stderr, "nax pack: warning: '%s' holds no files; the archive only makes its folders\n",
                     request.source.c_str());
    if (!request.quiet) {
        for (size_t i = 0; i < tree.items.size(); ++i) {
            // The last part of the path: sub/a.txt gives a.txt. Without a slash rfind returns
            // npos, and npos + 1 wraps to 0, so the whole path is taken.
            const std::string name = tree.items[i].source_path.substr(tree.items[i].source_path.rfind('/') + 1);
            if (nax::dos_name_changed(name, tree.items[i].dos_name))
                std::printf("renamed: %s -> %s\n", nax::shown_name(tree.items[i].source_path).c_str(),
                            nax::shown_name(nax::dos_path(tree.items, i)).c_str());
        }
        std::printf("%s: %zu files in %zu folders, %llu bytes packed into %llu\n", request.output.c_str(),
                    tree.file_count, tree.directory_count, static_cast<unsigned long long>(tree.source_bytes),
                    static_cast<unsigned long long>(packed_size));
    }
    // The file is in place; the names it renamed are lost with the report.
    return nax::finish_report("nax pack", 0);
}

}  // namespace

int pack_command(int argc, char** argv) {
    // Refusals come back as messages; what else can go wrong on the way (a
    // failed write, no memory) still ends with a message and no output.
    try {
        // bad_alloc is caught ahead of std::exception, from which it derives, to give a message of
        // its own. By the time either handler runs, unwinding has destroyed pack's outputs, which
        // removes temporary files not yet committed.
        return pack(argc, argv);
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
