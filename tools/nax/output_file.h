// Writing a command's output file whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packer/file_image.h"
#include "platform/posix/whole_file.h"

namespace nax {

// An output file written as it grows: the bytes go to a temporary file
// beside `output`, which commit() renames into place, so that `output` is
// either the whole new file or left as it was.  A file not committed is
// removed, also when a signal ends nax (pending_files.h).  The FileImage
// operations throw std::runtime_error naming `output` (the temporary file
// is gone by the time the message is read) and the system's reason.
class AtomicOutput : public FileImage {
public:
    // Throws std::runtime_error when `output` is refused (host_output_refusal)
    // or no file can be made beside it.
    explicit AtomicOutput(const std::string& output);
    ~AtomicOutput() override;
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    uint64_t size() const override { return size_; }
    void append(const uint8_t* data, size_t count) override;
    void write_at(uint64_t offset, const uint8_t* data, size_t count) override;
    void read_at(uint64_t offset, uint8_t* out, size_t count) const override;
    using FileImage::append;

    // Makes the file whole on disk and puts it in place; false, with
    // `error` set, when that fails (the temporary file is then gone).
    bool commit(std::string& error);

private:
    [[noreturn]] void fail(const char* what) const;

    std::string output_;
    std::string temp_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Writes `bytes` through an AtomicOutput.  False, with `error` set, when
// `output` is refused (host_output_refusal) or the write fails; no temporary
// file is left.
bool write_atomically(const std::string& output, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace nax
