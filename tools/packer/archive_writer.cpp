#include "packer/archive_writer.h"

#include <cstring>

#include "build_config.h"
#include "compress/compress.h"
#include "packer/little_endian.h"

namespace nax {

// The DOS stub's bytes, generated at build time by embed_stub.cmake; empty
// when the build made no DOS stub.
extern const uint8_t kEmbeddedStub[];
extern const size_t kEmbeddedStubSize;

namespace {

void append_scrambled(Bytes& out, Bytes stream, const ScrambleKey& key) {
    scramble(stream.data(), stream.size(), key, 0);
    out.insert(out.end(), stream.begin(), stream.end());
}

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

Bytes write_archive(const Bytes& file_data, const Bytes& directory, const ArchiveOptions& options) {
    const Bytes data_stream = options.method == kStoredMethod ? file_data : compress(file_data, options.level);
    Bytes out;
    out.reserve(kArchiveHeaderBytes + data_stream.size() + directory.size() / 2 + 64);
    out.insert(out.end(), {'N', 'A', 'X', '>'});
    out.push_back(options.version);
    out.push_back(options.method);
    put32(out, static_cast<uint32_t>(kArchiveHeaderBytes + data_stream.size()));
    // Every stream, the stored one included, meets key byte 0 at its first
    // byte: the stub sets its scramble position to 0 before each stream.
    append_scrambled(out, data_stream, options.key);
    append_scrambled(out, compress(directory, options.level), options.key);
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

bool assemble_self_extractor(const Bytes& stub, const Bytes& archive, const std::vector<TrailerAction>& trailers,
                             Bytes& file, std::string& error) {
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
    file.clear();
    file.reserve(stub.size() + archive.size());
    file.insert(file.end(), stub.begin(), stub.end());
    file.insert(file.end(), archive.begin(), archive.end());
    for (const TrailerAction& action : trailers)
        if (!action(file, declared, error)) return false;
    return true;
}

}  // namespace nax
