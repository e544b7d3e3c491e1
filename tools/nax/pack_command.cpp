// `nax pack SOURCE_DIR -o GAME.EXE`: a DOS self-extracting file from a folder.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "compress/compress.h"
#include "nax/commands.h"
#include "nax/output_file.h"
#include "packer/archive_writer.h"
#include "packer/dos_names.h"
#include "packer/pack_tree.h"
#include "packer/trailer_writer.h"

namespace {

using nax::Bytes;

struct PackRequest {
    std::string source;
    std::string output;
    std::string stub_path;  // empty: the stub built with this nax
    nax::ArchiveOptions archive;
    bool share_prefixes = true;
    bool quiet = false;
    bool verbose = false;
    // The blocks behind the archive, written in this order.  Each option
    // that adds a block (see trailer_option) appends its action here.
    std::vector<nax::TrailerAction> trailers;
};

void pack_usage(FILE* out) {
    std::fprintf(out,
                 "usage: nax pack [options] SOURCE_DIR -o GAME.EXE\n"
                 "Writes a DOS self-extracting file that, run in a folder, recreates the\n"
                 "contents of SOURCE_DIR there: every file and folder, with its time.\n"
                 "Names are given DOS 8.3 form (upper case; characters DOS refuses become\n"
                 "'_'; long or clashing names get a numbered tail such as LONGNA~1.TXT);\n"
                 "each name changed beyond its letter case is listed.  Packing the same\n"
                 "files with the same times twice gives the same bytes.\n\n"
                 "options:\n"
                 "  -o, --output FILE  the self-extracting file to write (required); it\n"
                 "                     appears only when the whole pack succeeded\n"
                 "  -1 .. -9           compression level: -1 fastest, -9 smallest (default -%d)\n"
                 "  --store            store the file data uncompressed (the directory is\n"
                 "                     compressed all the same)\n"
                 "  --no-prefix        do not share leading bytes between consecutive files;\n"
                 "                     the archive then reads as the older format 0x12\n"
                 "  --key HEX8         scramble with this key, eight hex digits, the key's\n"
                 "                     bytes in file order (default: the key of the stub\n"
                 "                     built with this nax; it must match the stub's)\n"
                 "  --stub FILE        put this DOS executable in front instead of the stub\n"
                 "                     built with this nax\n"
                 "  -q, --quiet        print nothing but errors\n"
                 "  -v, --verbose      show progress on standard error even when it is not\n"
                 "                     a terminal\n"
                 "  --comment FILE     a text comment: FILE's bytes, shown as code page 437\n"
                 "  --screen FILE      a screen comment: character and attribute pairs from\n"
                 "                     the cursor on, such as a 3840-byte dump of 24 rows of\n"
                 "                     the 80x25 text screen (a full 25th row scrolls it up)\n"
                 "  --picture FILE.png a picture comment: any PNG, fitted to 320x200 in 256\n"
                 "                     colours\n"
                 "  --recovery [SECTOR_SIZE,AREAS]\n"
                 "                     a recovery record (default 512,16): sector size a\n"
                 "                     multiple of 4 up to 4096, 1 to 64 areas, their product\n"
                 "                     at most 65535; one bad sector per area can be rebuilt\n"
                 "                     Blocks are written in the order given; the stub shows\n"
                 "                     the last one first.  A recovery record protects the\n"
                 "                     archive and every block given before it.\n"
                 "  -h, --help         this text\n\n"
                 "Refused, writing nothing: more than 65535 files, a file of 4 GiB or more,\n"
                 "a DOS path over 195 characters, folder paths over 8192 bytes in all, and\n"
                 "anything in SOURCE_DIR that is neither a file nor a folder.\n",
                 nax::kDefaultLevel);
}

bool parse_key(const std::string& text, nax::ScrambleKey& key) {
    if (text.size() != 8) return false;
    for (size_t i = 0; i < 4; ++i) {
        const std::string pair = text.substr(i * 2, 2);
        char* end = nullptr;
        const unsigned long value = std::strtoul(pair.c_str(), &end, 16);
        if (end != pair.c_str() + 2 || pair[0] == '+' || pair[0] == '-' || pair[0] == ' ') return false;
        key[i] = static_cast<uint8_t>(value);
    }
    return true;
}

// Options that append a block behind the archive.  Given the option at
// argv[i], it either takes it (and any value behind it, moving i on) and
// returns true, or returns false for an option it does not know.  `error`
// set means a known option was given wrongly.
bool trailer_option(int argc, char** argv, int& i, PackRequest& request, std::string& error) {
    const std::string arg = argv[i];
    const nax::ArchiveOptions& archive = request.archive;  // --key and the level may come later
    if ((arg == "--comment" || arg == "--screen" || arg == "--picture") && i + 1 < argc) {
        const std::string path = argv[++i];
        const uint8_t type = arg == "--comment"  ? nax::kTextComment
                             : arg == "--screen" ? nax::kScreenComment
                                                 : nax::kPictureComment;
        request.trailers.push_back([&archive, path, type](Bytes& file, uint32_t start, std::string& why) {
            Bytes content;
            if (!(type == nax::kPictureComment ? nax::picture_from_png(path, content, why)
                                               : nax::read_comment_file(path, content, why)))
                return false;
            return nax::append_comment(file, start, type, content, archive.key, archive.level, why);
        });
        return true;
    }
    if (arg == "--recovery") {
        uint16_t sector_size = nax::kDefaultSectorSize;
        uint16_t area_count = nax::kDefaultAreaCount;
        if (i + 1 < argc && argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9' &&
            !nax::parse_recovery_setting(argv[++i], sector_size, area_count, error))
            return false;
        request.trailers.push_back([sector_size, area_count](Bytes& file, uint32_t start, std::string& why) {
            return nax::append_recovery_record(file, start, sector_size, area_count, why);
        });
        return true;
    }
    return false;
}

enum class Parsed { kGo, kHelp, kBad };

Parsed parse_pack_args(int argc, char** argv, PackRequest& request, std::string& error) {
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "-h" || arg == "--help") return Parsed::kHelp;
        if ((arg == "-o" || arg == "--output") && has_value) {
            request.output = argv[++i];
        } else if (arg.size() == 2 && arg[0] == '-' && arg[1] >= '1' && arg[1] <= '9') {
            request.archive.level = arg[1] - '0';
        } else if (arg == "--store") {
            request.archive.method = nax::kStoredMethod;
        } else if (arg == "--no-prefix") {
            request.share_prefixes = false;
        } else if (arg == "--key" && has_value) {
            if (!parse_key(argv[++i], request.archive.key)) {
                error = "--key wants eight hex digits, not '" + std::string(argv[i]) + "'";
                return Parsed::kBad;
            }
        } else if (arg == "--stub" && has_value) {
            request.stub_path = argv[++i];
        } else if (arg == "-q" || arg == "--quiet") {
            request.quiet = true;
        } else if (arg == "-v" || arg == "--verbose") {
            request.verbose = true;
        } else if (trailer_option(argc, argv, i, request, error)) {
            continue;
        } else if (!error.empty()) {
            return Parsed::kBad;
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option '" + arg + "', or it lacks its value";
            return Parsed::kBad;
        } else if (request.source.empty()) {
            request.source = arg;
        } else {
            error = "one SOURCE_DIR only ('" + request.source + "' and '" + arg + "')";
            return Parsed::kBad;
        }
    }
    if (request.source.empty()) {
        error = "no SOURCE_DIR given";
        return Parsed::kBad;
    }
    if (request.output.empty()) {
        error = "no output file given (-o GAME.EXE)";
        return Parsed::kBad;
    }
    return Parsed::kGo;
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

int fail(const std::string& message) {
    std::fprintf(stderr, "nax pack: %s\n", message.c_str());
    return 1;
}

int pack(int argc, char** argv) {
    PackRequest request;
    std::string error;
    switch (parse_pack_args(argc, argv, request, error)) {
        case Parsed::kHelp:
            pack_usage(stdout);
            return 0;
        case Parsed::kBad:
            std::fprintf(stderr, "nax pack: %s\n'nax pack --help' explains the options.\n", error.c_str());
            return 2;
        case Parsed::kGo:
            break;
    }

    Bytes stub;
    if (request.stub_path.empty())
        stub = nax::stub_image();
    else if (!read_stub(request.stub_path, stub, error))
        return fail(error);

    const bool progress = request.verbose || (!request.quiet && isatty(2));
    nax::PackSettings settings;
    settings.share_prefixes = request.share_prefixes;
    if (progress)
        settings.progress = [](size_t done, size_t total, uint64_t bytes) {
            if (done % 16 == 0 || done == total)
                std::fprintf(stderr, "\rreading files: %zu of %zu, %llu KB", done, total,
                             static_cast<unsigned long long>(bytes / 1024));
        };
    if (!request.share_prefixes) request.archive.version = nax::kNoPrefixVersion;

    nax::PackedTree tree;
    try {
        tree = nax::pack_tree(request.source, settings);
    } catch (const nax::PackError& refusal) {
        if (progress) std::fprintf(stderr, "\n");
        return fail(refusal.what());
    }
    if (progress)
        std::fprintf(stderr, "\n%s %zu bytes...\n",
                     request.archive.method == nax::kStoredMethod ? "storing" : "compressing", tree.file_data.size());

    const Bytes archive = nax::write_archive(tree.file_data, nax::encode_directory(tree.records), request.archive);
    Bytes file;
    if (!nax::assemble_self_extractor(stub, archive, request.trailers, file, error)) return fail(error);
    if (!nax::write_atomically(request.output, file, error)) return fail(error);

    if (tree.file_count == 0)
        std::fprintf(stderr, "nax pack: warning: '%s' holds no files; the archive only makes its folders\n",
                     request.source.c_str());
    if (!request.quiet) {
        for (size_t i = 0; i < tree.items.size(); ++i) {
            const std::string name = tree.items[i].source_path.substr(tree.items[i].source_path.rfind('/') + 1);
            if (nax::dos_name_changed(name, tree.items[i].dos_name))
                std::printf("renamed: %s -> %s\n", tree.items[i].source_path.c_str(),
                            nax::dos_path(tree.items, i).c_str());
        }
        std::printf("%s: %zu files in %zu folders, %llu bytes packed into %zu\n", request.output.c_str(),
                    tree.file_count, tree.directory_count, static_cast<unsigned long long>(tree.source_bytes),
                    file.size());
    }
    return 0;
}

}  // namespace

int pack_command(int argc, char** argv) {
    // Refusals come back as messages; what else can go wrong on the way (a
    // tree larger than memory) still ends with a message and no output.
    try {
        return pack(argc, argv);
    } catch (const std::bad_alloc&) {
        return fail("out of memory: the files are packed in memory, and these do not fit");
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
