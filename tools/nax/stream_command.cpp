// nax stream: raw compressed streams, without an archive around them.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compress/compress.h"
#include "compress/decompress.h"
#include "nax/commands.h"
#include "nax/output_file.h"

namespace {

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: nax stream compress [-1..-9 | --level N] IN OUT\n"
                 "       nax stream decompress IN OUT\n"
                 "\n"
                 "compress writes IN as one stream the stub decodes (level 1 fastest,\n"
                 "9 smallest, default %d); decompress decodes such a stream with the\n"
                 "stub's own decoder.  OUT is written whole or not at all.\n",
                 nax::kDefaultLevel);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "nax stream: %s\n", message.c_str());
    return 1;
}

bool read_all(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    uint8_t chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) error = "cannot read '" + path + "'";
    return !failed;
}

// "-N" or "--level N"; returns false on anything else.
bool parse_level(int argc, char** argv, int& i, int& level) {
    const char* arg = argv[i];
    const char* digits = nullptr;
    if (std::strcmp(arg, "--level") == 0) {
        if (i + 1 >= argc) return false;
        digits = argv[++i];
    } else if (arg[0] == '-' && arg[1] != '\0') {
        digits = arg + 1;
    } else {
        return false;
    }
    if (digits[0] < '0' + nax::kMinLevel || digits[0] > '0' + nax::kMaxLevel || digits[1] != '\0') return false;
    level = digits[0] - '0';
    return true;
}

}  // namespace

int stream_command(int argc, char** argv) {
    if (argc >= 1 && (std::strcmp(argv[0], "--help") == 0 || std::strcmp(argv[0], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc < 1) {
        usage(stderr);
        return 2;
    }
    const std::string mode = argv[0];
    const bool compressing = mode == "compress";
    if (!compressing && mode != "decompress") {
        std::fprintf(stderr, "nax stream: unknown mode '%s'\n", mode.c_str());
        usage(stderr);
        return 2;
    }
    int level = nax::kDefaultLevel;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-' && argv[i][1] != '\0') {
            if (!compressing || !parse_level(argc, argv, i, level)) {
                std::fprintf(stderr, "nax stream: unknown option '%s'\n", argv[i]);
                usage(stderr);
                return 2;
            }
            continue;
        }
        paths.push_back(argv[i]);
    }
    if (paths.size() != 2) {
        usage(stderr);
        return 2;
    }

    std::string error;
    std::vector<uint8_t> input;
    if (!read_all(paths[0], input, error)) return fail(error);
    std::vector<uint8_t> output;
    if (compressing) {
        output = nax::compress(input.data(), input.size(), level);
    } else {
        switch (nax::decompress(input.data(), input.size(), output)) {
            case nax::DecodeResult::ok:
                break;
            case nax::DecodeResult::bad_stream:
                return fail("'" + paths[0] + "' is not a valid stream: a block header was rejected");
            case nax::DecodeResult::truncated:
                return fail("'" + paths[0] + "' ends before its end-of-stream bit");
        }
    }
    if (!nax::write_atomically(paths[1], output, error)) return fail(error);
    return 0;
}
