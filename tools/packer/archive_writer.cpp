#include "packer/archive_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "build_config.h"
#include "compress/compress.h"
#include "packer/little_endian.h"

namespace nax {

// The DOS stub's bytes, generated at build time by embed_stub.cmake; empty
// when the build made no DOS stub.
extern const uint8_t kEmbeddedStub[];
extern const size_t kEmbeddedStubSize;

namespace {

// Scrambles a stream from key byte 0 at its first byte on its way into the
// file, and counts its bytes.
class ScramblingSink : public ByteSink {
public:
    ScramblingSink(FileImage& file, const ScrambleKey& key) : file_(file), key_(key) {}
    void write(const uint8_t* data, size_t size) override {
        while (size > 0) {
            const size_t n = std::min(size, sizeof buffer_);
            std::memcpy(buffer_, data, n);
            scramble(buffer_, n, key_, static_cast<uint32_t>(written_ % 4));
            file_.append(buffer_, n);
            written_ += n;
            data += n;
            size -= n;
        }
    }
    uint64_t written() const { return written_; }

private:
    FileImage& file_;
    const ScrambleKey& key_;
    uint64_t written_ = 0;
    uint8_t buffer_[1 << 16];
};

}  // namespace

ScrambleKey build_scramble_key() { return ScrambleKey NAX_SCRAMBLE_KEY_BYTES; }

Bytes encode_directory(const std::vector<DirEntry>& entries) {
    Bytes out;
    out.reserve(entries.size() * kDirectoryRecordBytes);
    for (const DirEntry& e : entries) {
        put32(out, e.shared_prefix);
        put16(out, e.parent_offset);
        // 13 bytes: the name, NUL-padded.  A longer name is cut so that the
        // record keeps its size; the packer never makes one.
        for (size_t i = 0; i < kNameFieldBytes; ++i)
            out.push_back(i < e.name.size() && i + 1 < kNameFieldBytes ? static_cast<uint8_t>(e.name[i]) : 0);
        out.push_back(e.attributes);
        put16(out, e.file_time);
        put16(out, e.file_date);
        put32(out, e.size);
    }
    return out;
}

void scramble(uint8_t* data, size_t size, const ScrambleKey& key, uint32_t start) {
    for (size_t i = 0; i < size; ++i) data[i] ^= key[(start + i) % 4];
}

void write_archive(FileImage& file, ByteSource& file_data, const std::function<Bytes()>& directory,
                   const ArchiveOptions& options) {
    const uint64_t header_at = file.size();
    Bytes header = {'N', 'A', 'X', '>', options.version, options.method};
    put32(header, 0);  // the directory's offset, known once the file data are in
    file.append(header);
    // Every stream, the stored one included, meets key byte 0 at its first
    // byte: the stub sets its scramble position to 0 before each stream.
    ScramblingSink data_sink(file, options.key);
    if (options.method == kStoredMethod) {
        uint8_t buffer[1 << 16];
        while (const size_t n = file_data.read(buffer, sizeof buffer)) data_sink.write(buffer, n);
    } else {
        compress(file_data, data_sink, CompressOptions{options.level, options.threads});
    }
    // The stub reads the offset as 32 bits; build_directory refuses file
    // data beyond them, and a stream of those is no longer by much.
    const uint64_t directory_offset = kArchiveHeaderBytes + data_sink.written();
    if (directory_offset > 0xFFFFFFFFu) throw std::runtime_error("the file data stream outgrew 4 GiB");
    header.resize(6);
    put32(header, static_cast<uint32_t>(directory_offset));
    file.write_at(header_at, header.data(), header.size());
    const Bytes records = directory();
    ScramblingSink directory_sink(file, options.key);
    MemorySource records_source(records.data(), records.size());
    compress(records_source, directory_sink, CompressOptions{options.level, 1});
}

Bytes write_archive(const Bytes& file_data, const Bytes& directory, const ArchiveOptions& options) {
    Bytes out;
    BytesImage image(out);
    MemorySource source(file_data.data(), file_data.size());
    write_archive(image, source, [&] { return directory; }, options);
    return out;
}

Bytes placeholder_stub() {
    // A 32-byte header (2 paragraphs, no relocations, 256 bytes of stack
    // behind the image), then: push cs; pop ds; mov dx,14; mov ah,9;
    // int 21h; mov ax,4C01h; int 21h; and the '$'-terminated message.
    static const char kMessage[] = "This file holds no DOS stub.\r\n$";
    const uint8_t code[] = {0x0E, 0x1F, 0xBA, 14, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
    Bytes image;
    put16(image, 0x5A4D);  // "MZ"
    const size_t size = 32 + sizeof code + sizeof kMessage - 1;
    put16(image, static_cast<uint16_t>(size % 512));
    put16(image, static_cast<uint16_t>((size + 511) / 512));
    put16(image, 0);       // relocations
    put16(image, 2);       // header paragraphs
    put16(image, 0x10);    // minimum extra paragraphs: the stack
    put16(image, 0xFFFF);  // maximum extra paragraphs
    put16(image, 0);       // SS
    put16(image, 0x100);   // SP
    put16(image, 0);       // checksum
    put16(image, 0);       // IP
    put16(image, 0);       // CS
    put16(image, 0x1C);    // relocation table
    put16(image, 0);       // overlay
    image.resize(32, 0);
    image.insert(image.end(), code, code + sizeof code);
    image.insert(image.end(), kMessage, kMessage + sizeof kMessage - 1);
    return image;
}

const Bytes& stub_image() {
    static const Bytes image =
        kEmbeddedStubSize != 0 ? Bytes(kEmbeddedStub, kEmbeddedStub + kEmbeddedStubSize) : placeholder_stub();
    return image;
}

uint32_t declared_image_size(const Bytes& stub) {
    if (stub.size() < 6 || stub[0] != 'M' || stub[1] != 'Z') return 0;
    const uint32_t last = uint32_t{stub[2]} | uint32_t{stub[3]} << 8;
    const uint32_t pages = uint32_t{stub[4]} | uint32_t{stub[5]} << 8;
    if (pages == 0) return 0;
    return last == 0 ? pages * 512 : (pages - 1) * 512 + last;
}

bool append_stub(FileImage& file, const Bytes& stub, std::string& error) {
    const uint32_t declared = declared_image_size(stub);
    if (declared == 0) {
        error = "the stub is not a DOS executable (no \"MZ\" header)";
        return false;
    }
    // The stub finds the archive at the size its header declares, so the
    // archive must start exactly there: a stub with bytes behind its image,
    // or one shorter than it says, would put the archive out of its reach.
    if (declared != stub.size()) {
        error = "the stub's header declares " + std::to_string(declared) + " bytes but the stub holds " +
                std::to_string(stub.size());
        return false;
    }
    file.append(stub);
    return true;
}

bool append_trailers(FileImage& file, uint32_t archive_start, const std::vector<TrailerAction>& trailers,
                     std::string& error) {
    for (const TrailerAction& action : trailers)
        if (!action(file, archive_start, error)) return false;
    return true;
}

bool assemble_self_extractor(const Bytes& stub, const Bytes& archive, const std::vector<TrailerAction>& trailers,
                             Bytes& file, std::string& error) {
    file.clear();
    BytesImage image(file);
    if (!append_stub(image, stub, error)) return false;
    image.append(archive);
    return append_trailers(image, static_cast<uint32_t>(stub.size()), trailers, error);
}

}  // namespace nax
