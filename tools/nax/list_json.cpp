/*
 * Writes the archives as one JSON document in pieces: each call of add puts out one archive and
 * finish closes the array, so finish has to come last. add gathers an archive's facts in a json
 * object, writes that text without its closing brace, and then appends the entries one by one as
 * walk_entries delivers them, so the directory is never held as a whole JSON tree. What ties the
 * calls together is archives_, which decides whether an opening or a comma is due.
 */
#include "nax/list_json.h"

#include <nlohmann/json.hpp>

#include "screen/dos_text.h"
#include "screen/text_screen.h"

namespace nax {
namespace {

using nlohmann::json;

// Keeps leading zeros, so 0x1A2B becomes 00001A2B. The buffer has room for the eight digits and
// the NUL.
std::string hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Text from an archive: code page 437 as UTF-8, so that every byte is valid.
std::string dos_utf8(const std::string& text) {
    return cp437_to_utf8(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

const char* comment_kind(uint8_t type) {
    switch (type) {
        case kTextComment:
            return "text";
        case kScreenComment:
            return "screen";
        case kPictureComment:
            return "picture";
        default:
            return "unknown";
    }
}

json recovery_json(const ViewRecovery& recovery) {
    if (!recovery.present) return nullptr;
    const RecoveryReport& r = recovery.report;
    // The first test that holds wins: a damaged record with bad sectors is called "record
    // damaged", and the bad sectors show only in their own member.
    const char* verdict = !r.usable                 ? "unusable"
                          : !r.record_intact        ? "record damaged"
                          : r.bad_sectors.empty()   ? "intact"
                          : r.repairable            ? "repairable"
                                                    : "not repairable";
    return {{"sector_size", recovery.sector_size}, {"areas", recovery.area_count},
            {"sectors", r.sector_count},           {"bad_sectors", r.bad_sectors},
            {"repairable", r.repairable},          {"record_intact", r.record_intact},
            {"verdict", verdict}};
}

// Recovery records and CRC tables are skipped because add reports them in members of their own.
// The text member is there only for text and screen comments that decode; others have just the
// facts.
json comments_json(const ArchiveView& view) {
    json comments = json::array();
    for (const ViewBlock& block : view.blocks) {
        if (block.type == kRecoveryRecord || block.type == kFileChecks) continue;
        json comment = {{"kind", comment_kind(block.type)}, {"type", block.type},     {"stored", block.stored},
                        {"size", block.size},               {"decodes", block.intact}, {"cut", block.size > block.content.size()}};
        if (block.intact && block.type == kTextComment)
            comment["text"] = plain_comment_text(block.content.data(), block.content.size());
        if (block.intact && block.type == kScreenComment) {
            TextScreen screen;
            screen.show_screen_comment(block.content.data(), block.content.size());
            comment["text"] = screen_text(screen, false);
        }
        comments.push_back(std::move(comment));
    }
    return comments;
}

// `object`'s text.  A file's name is the host's, any bytes at all: those of
// no UTF-8 character become U+FFFD, where a plain dump() would throw.
std::string text_of(const json& object) { return object.dump(-1, ' ', false, json::error_handler_t::replace); }

// `object`'s text without its closing brace, so that more members follow.
std::string open_object(const json& object) {
    // An object's text ends in its brace, so {"a":1} becomes {"a":1 without it. The object must
    // not be empty, as what add writes next begins with a comma.
    std::string text = text_of(object);
    text.pop_back();
    return text;
}

}  // namespace

void JsonListing::add(const ArchiveView& view) {
    // The separator goes in front of each archive, so none is left over behind the last. An
    // unreadable archive counts as well, since it gets an object too.
    std::fputs(archives_++ == 0 ? "{\"archives\": [\n" : ",\n", out_);
    json head = {{"file", view.path}, {"error", view.error.empty() ? json(nullptr) : json(view.error)}};
    if (!view.error.empty()) {
        head["intact"] = false;
        std::fputs(text_of(head).c_str(), out_);
        return;
    }
    head["stub_bytes"] = view.stub_bytes;
    head["header"] = {{"version", view.version}, {"method", view.method}, {"directory_offset", view.directory_offset}};
    head["key_from_file"] = view.key_from_file;
    head["directory_error"] = view.directory_error.empty() ? json(nullptr) : json(view.directory_error);
    head["comments"] = comments_json(view);
    head["recovery_record"] = recovery_json(view.recovery);
    // null means that no CRC table was stored, which differs from a table with 0 entries.
    head["crcs_stored"] = view.has_crcs ? json(view.crcs.size()) : json(nullptr);
    head["intact"] = view.intact();
    std::fputs((open_object(head) + ",\"entries\":[").c_str(), out_);
    bool first = true;
    walk_entries(view, [&](const ViewEntry& entry) {
        json e = {{"path", dos_utf8(entry.path)},
                  {"kind", entry.folder ? "folder" : "file"},
                  {"size", entry.size},
                  {"time", iso_dos_time(entry.dos_time, entry.dos_date)},
                  {"shared", entry.shared},
                  {"crc", entry.crc ? json(hex8(*entry.crc)) : json(nullptr)}};
        // Only on a damaged record, so that sound listings stay as they were.
        if (entry.shared_too_long) e["shared_too_long"] = true;
        std::fputs(first ? "\n" : ",\n", out_);
        std::fputs(text_of(e).c_str(), out_);
        first = false;
    });
    std::fputs("]}", out_);
}

void JsonListing::finish() { std::fputs(archives_ == 0 ? "{\"archives\": []}\n" : "\n]}\n", out_); }

}  // namespace nax
