// nax stream: raw compressed streams, without an archive around them.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compress/compress.h"
#include "compress/decompress.h"
#include "nax/cli.h"
#include "nax/commands.h"
#include "nax/output_file.h"

namespace {

const char kStreamDescription[] =
    "usage: nax stream compress [options] IN OUT\n"
    "       nax stream decompress IN OUT\n"
    "compress writes IN as one stream the stub decodes; decompress decodes such\n"
    "a stream with the stub's own decoder.  OUT is written whole or not at all.\n"
    "'-' for IN is standard input, for OUT standard output.";

const char kCompressDescription[] =
    "usage: nax stream compress [options] IN OUT\n"
    "writes IN as one stream the stub decodes ('-': standard input, output)";

const char kDecompressDescription[] =
    "usage: nax stream decompress IN OUT\n"
    "decodes such a stream with the stub's own decoder ('-': standard input, output)";

const std::string kStandardStream = "-";

int fail(const std::string& message) {
    std::fprintf(stderr, "nax stream: %s\n", message.c_str());
    return 1;
}

bool read_all(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    const bool from_stdin = path == kStandardStream;
    FILE* f = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    uint8_t chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool failed = std::ferror(f) != 0;
    if (!from_stdin) std::fclose(f);
    if (failed) error = "cannot read '" + (from_stdin ? std::string("standard input") : path) + "'";
    return !failed;
}

// Standard output takes the bytes as they come: there is no file to
// replace whole, but a short write is still a failure.
bool write_stdout(const std::vector<uint8_t>& bytes, std::string& error) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::string("cannot write standard output: ") + std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void add_paths(CLI::App& command, std::string& in, std::string& out) {
    command.add_option("IN", in, "the input file, or '-'")->required();
    command.add_option("OUT", out, "the output file, or '-'")->required();
}

}  // namespace

int stream_command(int argc, char** argv) {
    int level = nax::kDefaultLevel;
    std::string in, out;
    nax::cli::Parser parser("nax stream", kStreamDescription);
    CLI::App& app = parser.app();
    app.require_subcommand(1);
    CLI::App* compress = app.add_subcommand("compress", kCompressDescription);
    add_paths(*compress, in, out);
    compress
        ->add_option(
            "--level", level,
            "1 fastest, 9 smallest (default " + std::to_string(nax::kDefaultLevel) + "); -1 .. -9 say the same")
        ->type_name("N")
        ->check(CLI::Range(nax::kMinLevel, nax::kMaxLevel));
    for (int n = nax::kMinLevel; n <= nax::kMaxLevel; ++n)
        compress->add_flag_callback("-" + std::to_string(n), [&level, n] { level = n; })->group("");
    CLI::App* decompress = app.add_subcommand("decompress", kDecompressDescription);
    add_paths(*decompress, in, out);
    if (const std::optional<int> done = parser.parse(argc, argv)) return *done;

    std::string error;
    std::vector<uint8_t> input;
    if (!read_all(in, input, error)) return fail(error);
    std::vector<uint8_t> output;
    if (compress->parsed()) {
        output = nax::compress(input.data(), input.size(), level);
    } else {
        switch (nax::decompress(input.data(), input.size(), output)) {
            case nax::DecodeResult::ok:
                break;
            case nax::DecodeResult::bad_stream:
                return fail("'" + in + "' is not a valid stream: a block header was rejected");
            case nax::DecodeResult::truncated:
                return fail("'" + in + "' ends before its end-of-stream bit");
        }
    }
    if (out == kStandardStream ? !write_stdout(output, error) : !nax::write_atomically(out, output, error))
        return fail(error);
    return 0;
}
