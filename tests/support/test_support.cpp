/*
 * Gives host tests temporary folders, child runs of the nax binary and small binary fixtures. A
 * run goes through files: the input is written first, the child's standard streams are pointed at
 * the files, and the output is read back once the child has ended. With no pipes, a child that
 * prints a lot cannot block on a parent that is waiting for it. Console capture works in a similar
 * way but inside the test process, by redirecting descriptor 1 and restoring it.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "build_config.h"

namespace fs = std::filesystem;

namespace test {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "naxtest.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error code overloads keep filesystem failures from throwing out of a destructor.
    std::error_code ec;
    // Extracted files may be read-only; make them writable to remove them.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

RunResult run_nax(const std::vector<std::string>& args, const std::string& directory, const std::string& input,
                  const std::string& output) {
    TempDir io;
    const std::string in_path = io.file("stdin");
    const std::string out_path = output.empty() ? io.file("stdout") : output;
    const std::string err_path = io.file("stderr");
    write_file(in_path, input);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The files are opened before chdir, so a relative output path is taken from the test's
        // own folder and not from the one nax runs in.
        const int in = open(in_path.c_str(), O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || chdir(directory.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        std::string binary = NAX_BINARY;
        argv.push_back(binary.data());
        // execv wants pointers to writable characters, so the constant arguments are copied; the
        // copy has to live until the call.
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult result;
    if (output.empty()) result.out = read_text(out_path);
    result.err = read_text(err_path);
    // A child ended by signal 11 gives 139; one that could not be set up or executed gives 127.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string& path) {
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_file(const std::string& path, const std::string& text) { write_file(path, Bytes(text.begin(), text.end())); }

bool file_exists(const std::string& path) { return fs::exists(path); }

std::vector<std::string> list_tree(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        std::string name = fs::relative(entry.path(), directory).generic_string();
        if (entry.is_directory()) name += '/';
        names.push_back(name);
    }
    // Directory iteration has no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

void put16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(Bytes& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v));
    put16(out, static_cast<uint16_t>(v >> 16));
}

void append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

Bytes fake_stub(uint32_t image_size) {
    Bytes stub;
    append(stub, "MZ");
    // Bytes in the last 512-byte page, then the number of pages: 600 gives 88 and 2, as 512 + 88 =
    // 600. A multiple of 512 gives 0 for the first.
    put16(stub, static_cast<uint16_t>(image_size % 512));
    put16(stub, static_cast<uint16_t>((image_size + 511) / 512));
    stub.resize(image_size, 0);
    return stub;
}

std::string banner() { return NAX_BANNER_TEXT; }

}  // namespace test

#include "platform/posix/host_platform.h"

namespace test {

std::string capture_console(void (*body)()) {
    TempDir io;
    const std::string path = io.file("console");
    // Flushed on both sides of the body: output buffered earlier would otherwise land in the
    // capture, and output of the body still buffered when descriptor 1 is restored would miss it.
    host_flush_output();
    const int saved = dup(1);
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    close(out);
    body();
    host_flush_output();
    dup2(saved, 1);
    close(saved);
    return read_text(path);
}

}  // namespace test
