// nax list --json: the archives as one JSON document, written as it goes
// (an archive's directory may hold millions of records).
//
//   {"archives": [ {...}, ... ]}, each archive as
//   file, error (null, or why it cannot be read), stub_bytes, header
//   {version, method, directory_offset}, key_from_file, directory_error,
//   entries [{path, kind: "file"|"folder", size, time (ISO 8601), shared,
//   crc (8 hex digits or null)}], comments [{kind, type, stored, size,
//   decodes, text (UTF-8, for text and screen comments), cut}],
//   recovery_record (null, or {sector_size, areas, sectors, bad_sectors,
//   repairable, record_intact, verdict}), crcs_stored, intact.
#pragma once

#include <cstdio>

#include "nax/archive_view.h"

namespace nax {

class JsonListing {
public:
    explicit JsonListing(FILE* out) : out_(out) {}
    void add(const ArchiveView& view);
    // Closes the document.
    void finish();

private:
    FILE* out_;
    size_t archives_ = 0;
};

}  // namespace nax
