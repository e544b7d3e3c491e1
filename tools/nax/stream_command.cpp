// nax stream: raw compressed streams, without an archive around them.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "compress/compress.h"
#include "compress/decompress.h"
#include "nax/cli.h"
#include "nax/commands.h"
#include "nax/output_file.h"
#include "screen/dos_text.h"

namespace {

const char kStreamDescription[] =
    "usage: nax stream compress [options] IN OUT\n"
    "       nax stream decompress IN OUT\n"
    "compress writes IN as one stream the stub decodes; decompress decodes such\n"
    "a stream with the stub's own decoder.  OUT is written whole or not at all.\n"
    "'-' for IN is standard input, for OUT standard output, which gets the bytes\n"
    "as they come (on a terminal, decompress shows them as the glyphs DOS shows;\n"
    "compress does not write to one).";

const char kCompressDescription[] =
    "usage: nax stream compress [options] IN OUT\n"
    "writes IN as one stream the stub decodes ('-': standard input, output)";

const char kDecompressDescription[] =
    "usage: nax stream decompress IN OUT\n"
    "decodes such a stream with the stub's own decoder ('-': standard input, output)";

// Compared with the whole path, so a file of that very name can still be given as "./-".
const std::string kStandardStream = "-";

// Returns 1, the exit code for an OUT not written; 2 stays with wrong command lines.
int fail(const std::string& message) {
    std::fprintf(stderr, "nax stream: %s\n", message.c_str());
    return 1;
}

// Appends all of IN to `bytes`, for decompress, whose decoder takes its input as one buffer:
// memory grows with the compressed size. On false, `error` is set and `bytes` may hold a part.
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
    // fread gives 0 at the end of the input and on an error alike; only ferror tells them apart,
    // and it must be asked before fclose ends the stream.
    const bool failed = std::ferror(f) != 0;
    if (!from_stdin) std::fclose(f);
    if (failed) error = "cannot read '" + (from_stdin ? std::string("standard input") : path) + "'";
    return !failed;
}

// Standard output takes the bytes as they come: there is no file to
// replace whole, but a short write is still a failure.
bool write_stdout(const uint8_t* bytes, size_t size, std::string& error) {
    // write may take fewer bytes than it is given: when 1000 of 4096 go out, the next turn offers
    // the 3096 behind them.
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so EIO stands in for it; going round again instead
        // could loop without end.
        if (n <= 0) {
            error = std::string("cannot write standard output: ") + std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads a file, or standard input, as it is compressed.
class FileSource : public nax::ByteSource {
public:
    // Keeps a reference to the name and does not own the file: both must outlive the source, and
    // the caller closes the file.
    FileSource(FILE* file, const std::string& name) : file_(file), name_(name) {}
    size_t read(uint8_t* buffer, size_t capacity) override {
        const size_t n = std::fread(buffer, 1, capacity, file_);
        // Returning 0 means the end of the input. Without the throw, a read error would pass for
        // it and a stream of half the file would be taken as complete.
        if (n == 0 && std::ferror(file_) != 0) throw std::runtime_error("cannot read '" + name_ + "'");
        return n;
    }

private:
    FILE* file_;
    const std::string& name_;
};

// Hands the stream to standard output as it grows.
class StdoutSink : public nax::ByteSink {
public:
    // This interface has no return value for a failure, so the exception carries the message out
    // through nax::compress to the catch in compress_file.
    void write(const uint8_t* data, size_t size) override {
        std::string error;
        if (!write_stdout(data, size, error)) throw std::runtime_error(error);
    }
};

// The input passes through the compressor's window and the stream goes
// straight out, so that memory stays bounded whatever the input's size.
bool compress_file(const std::string& in, const std::string& out, const nax::CompressOptions& options,
                   std::string& error) {
    const bool from_stdin = in == kStandardStream;
    FILE* f = from_stdin ? stdin : std::fopen(in.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot open '" + in + "': " + std::strerror(errno);
        return false;
    }
    // Declared outside the try block because FileSource refers to it for its message.
    const std::string name = from_stdin ? std::string("standard input") : in;
    bool done = false;
    try {
        FileSource source(f, name);
        if (out == kStandardStream) {
            StdoutSink sink;
            nax::compress(source, sink, options);
            // There is nothing to commit here. When the compressor throws instead, `done` stays
            // false, though bytes already sent to standard output cannot be taken back.
            done = true;
        } else {
            // Made only after IN has opened, so a missing input fails before OUT is touched. An
            // exception skips the commit that would put the new file in place.
            nax::AtomicOutput output(out);
            nax::ImageSink sink(output);
            nax::compress(source, sink, options);
            done = output.commit(error);
        }
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    // Reached after success and after a caught error alike, so the input is closed on both paths;
    // standard input was not opened here and is left open.
    if (!from_stdin) std::fclose(f);
    return done;
}

// Decodes `input` (read from `in`) into `out` as it decodes, so that memory
// stays bounded however much the stream makes: a file is put in place once
// the stream has decoded whole; standard output gets the bytes as they come,
// and on a terminal as the glyphs DOS shows for them.
bool decompress_to(const std::vector<uint8_t>& input, const std::string& in, const std::string& out,
                   std::string& error) {
    const bool to_stdout = out == kStandardStream;
    const bool to_terminal = to_stdout && ::isatty(STDOUT_FILENO) == 1;
    // Stays empty for standard output, so each use of it below comes after a test of `to_stdout`.
    std::optional<nax::AtomicOutput> file;
    try {
        if (!to_stdout) file.emplace(out);
    } catch (const std::runtime_error& e) {
        error = e.what();
        return false;
    }
    // Called by the decoder with each run of decoded bytes; false makes it stop. Exceptions from
    // the file are turned into `error` and false here, so that they do not pass through the
    // decoder.
    const nax::DecodedBytes take = [&](const uint8_t* bytes, size_t count) {
        if (to_terminal) {
            // Code page 437 has one byte per character, so a run may end anywhere without
            // splitting a glyph. The UTF-8 text can be longer than `count`, hence its own size.
            const std::string shown = nax::cp437_to_utf8(bytes, count);
            return write_stdout(reinterpret_cast<const uint8_t*>(shown.data()), shown.size(), error);
        }
        if (to_stdout) return write_stdout(bytes, count, error);
        try {
            file->append(bytes, count);
            return true;
        } catch (const std::runtime_error& e) {
            error = e.what();
            return false;
        }
    };
    // Each result but ok returns before the commit below, so a damaged stream does not replace
    // OUT. With standard output, what was decoded before the damage has already gone out.
    switch (nax::decompress(input.data(), input.size(), take)) {
        case nax::DecodeResult::ok:
            break;
        case nax::DecodeResult::stopped:
            // The callback has already set `error` to the reason for the failed write; a message
            // here would overwrite it.
            return false;
        case nax::DecodeResult::bad_stream:
            error = "'" + in + "' is not a valid stream: a block header was rejected";
            return false;
        case nax::DecodeResult::truncated:
            error = "'" + in + "' ends before its end-of-stream bit";
            return false;
    }
    // The test comes first because `file` is empty for standard output. For a file, a failed
    // commit is a failure of the whole command.
    return to_stdout || file->commit(error);
}

// Both subcommands bind the same two strings, which works because one command line runs only one
// of them.
void add_paths(CLI::App& command, std::string& in, std::string& out) {
    command.add_option("IN", in, "the input file, or '-'")->required();
    command.add_option("OUT", out, "the output file, or '-'")->required();
}

}  // namespace

int stream_command(int argc, char** argv) {
    // The parser writes into these variables through references, so they must live until parse
    // returns; the values set here are the defaults when no option is given.
    int level = nax::kDefaultLevel;
    int threads = nax::hardware_threads();
    std::string in, out;
    nax::cli::Parser parser("nax stream", kStreamDescription);
    CLI::App& app = parser.app();
    // Exactly one subcommand has to be given, which lets the code after the parse take "not
    // compress" to mean decompress.
    app.require_subcommand(1);
    app.footer(
        "exit codes: 0 OUT written; 1 OUT not written (an input that cannot be\n"
        "read or does not decode, a full disk); 2 a wrong command line.  Ended by\n"
        "SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE, nax stream removes what it\n"
        "was writing and ends by that signal (128+N to a shell).");
    CLI::App* compress = app.add_subcommand("compress", kCompressDescription);
    add_paths(*compress, in, out);
    compress
        ->add_option(
            "--level", level,
            "1 fastest, 9 smallest (default " + std::to_string(nax::kDefaultLevel) + "); -1 .. -9 say the same")
        ->type_name("N")
        ->check(CLI::Range(nax::kMinLevel, nax::kMaxLevel));
    // Makes each level a flag of its own, so that -9 sets `level` as --level 9 does. `n` is
    // captured by value because the callbacks run during the parse, after the loop has ended; the
    // empty group keeps the flags out of the help.
    for (int n = nax::kMinLevel; n <= nax::kMaxLevel; ++n)
        compress->add_flag_callback("-" + std::to_string(n), [&level, n] { level = n; })->group("");
    compress
        ->add_option("-j,--jobs", threads,
                     "threads that compress at once at levels 7 to 9 (default: one per processor; 5 at most are "
                     "used, which keeps memory under 128 MB); any number gives the same bytes")
        ->type_name("N")
        ->check(CLI::Range(1, 9999));
    CLI::App* decompress = app.add_subcommand("decompress", kDecompressDescription);
    add_paths(*decompress, in, out);
    // A value here means the command line has settled the matter, and it is the exit code to
    // return; no input has been opened yet.
    if (const std::optional<int> done = parser.parse(argc, argv)) return *done;

    std::string error;
    if (compress->parsed()) {
        // Checked before IN is opened, and answered with 2 as a wrong command line, since nothing
        // was tried that could fail.
        if (out == kStandardStream && ::isatty(STDOUT_FILENO) == 1) {
            std::fprintf(stderr,
                         "nax stream: a stream is not written to a terminal: give a file for OUT, or redirect it\n");
            return 2;
        }
        if (!compress_file(in, out, nax::CompressOptions{level, threads}, error)) return fail(error);
        return 0;
    }
    // Only the compressed side is held in memory whole; decompress_to passes the decoded bytes on
    // as they come.
    std::vector<uint8_t> input;
    if (!read_all(in, input, error)) return fail(error);
    if (!decompress_to(input, in, out, error)) return fail(error);
    return 0;
}
