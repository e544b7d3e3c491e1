// Shared helpers for host tests: temporary folders, running `nax` and
// little-endian fixture building.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct RunResult {
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error
    int exit_code = -1;
};

// Runs the `nax` binary with `args` in `directory`, feeding `input` on
// standard input (not a terminal).  Standard output goes to `output` when
// one is given (RunResult::out is then empty), as "/dev/full".
RunResult run_nax(const std::vector<std::string>& args, const std::string& directory, const std::string& input = "",
                  const std::string& output = "");

Bytes read_file(const std::string& path);
std::string read_text(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);
void write_file(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);
// Names in `directory`, sorted, recursively, with '/' separators;
// directories end in '/'.
std::vector<std::string> list_tree(const std::string& directory);

void put16(Bytes& out, uint16_t v);
void put32(Bytes& out, uint32_t v);
void append(Bytes& out, const std::string& text);

// A minimal executable image whose header declares `image_size` bytes.
Bytes fake_stub(uint32_t image_size);

// The banner as the stub prints it.
std::string banner();

}  // namespace test

namespace test {
// Runs `body` with the host platform's console output sent to a string.
std::string capture_console(void (*body)());
}  // namespace test
