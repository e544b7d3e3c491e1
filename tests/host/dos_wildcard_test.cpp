/*
 * Runs dos_wildcard_match() over a table of patterns and paths; a row that fails is reported with
 * its pattern and path and does not stop the rows after it.
 */
#include "platform/posix/dos_wildcard.h"

#include <gtest/gtest.h>

namespace {

TEST(DosWildcard, Cases) {
    // By these rows a pattern without a backslash is tried on the bare name, so *.TXT takes
    // DOCS\SUB\A.TXT. With a backslash the folders must agree too, so DOCS\*.TXT refuses A.TXT.
    const struct {
        const char* pattern;
        const char* path;
        bool matches;
    } cases[] = {
        {"README.TXT", "README.TXT", true},
        {"readme.txt", "README.TXT", true},
        {"README.TXT", "DOCS\\README.TXT", true},  // the bare name
        {"*.TXT", "DOCS\\SUB\\A.TXT", true},
        {"*.TXT", "A.DOC", false},
        {"DOCS\\*.TXT", "DOCS\\A.TXT", true},
        {"docs/*.txt", "DOCS\\A.TXT", true},
        {"DOCS\\*.TXT", "DOCS\\SUB\\A.TXT", false},  // '*' stays within a part
        {"DOCS\\*.TXT", "A.TXT", false},
        {"DOCS*", "DOCS\\A.TXT", false},
        {"*\\A.TXT", "DOCS\\A.TXT", true},
        {"?.TXT", "A.TXT", true},
        {"?.TXT", "AB.TXT", false},
        {"DOCS?A.TXT", "DOCS\\A.TXT", false},  // '?' is no backslash
        {"A*B*C", "AXXBYYC", true},
        {"A*B*C", "AXXBYY", false},
        {"*", "GAME.EXE", true},
        {"*.*", "README", true},  // as on DOS
        {"README.*", "README", true},
        {"README.*", "README.TXT", true},
        {"READ.*", "README", false},
        {"*.*", "DOCS\\README", true},
        {"", "A.TXT", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dos_wildcard_match(c.pattern, c.path), c.matches) << c.pattern << " against " << c.path;
}

}  // namespace
