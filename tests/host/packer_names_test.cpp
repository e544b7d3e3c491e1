// Host names to DOS 8.3 names: single names, clashes within a folder, and
// the names the stub's temporary files take.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "packer/dos_names.h"

namespace {

using Names = std::vector<std::string>;

struct NameCase {
    const char* host;
    const char* dos;
};

TEST(PackerNames, SingleNames) {
    const NameCase cases[] = {
        {"README.TXT", "README.TXT"},                  // fits already
        {"readme.txt", "README.TXT"},                  // letter case only: no tail
        {"A", "A"},                                    // no extension
        {"LONGFI~1.TXT", "LONGFI~1.TXT"},              // a tail of its own fits
        {"$x_y-{1}.!", "$X_Y-{1}.!"},                  // DOS's other name characters
        {"longfilename.txt", "LONGFI~1.TXT"},          // long base
        {"notes.markdown", "NOTES~1.MAR"},             // long extension
        {"long file name.text", "LONGFI~1.TEX"},       // spaces dropped
        {"a+b.c", "A_B~1.C"},                          // a character DOS refuses
        {"x[1];=,.c", "X_1___~1.C"},                   // several of them
        {"archive.tar.gz", "ARCHIV~1.GZ"},             // inner dots dropped, last one kept
        {".profile", "PROFIL~1"},                      // leading dot dropped
        {"x.", "X~1"},                                 // trailing dot dropped
        {"...", "_~1"},                                // nothing left of the name
        {"r\xC3\xA9sum\xC3\xA9.doc", "RESUME.DOC"},    // letters beyond ASCII: their plain form
        {"\xE2\x82\xAC.txt", "_~1.TXT"},             // another character beyond ASCII: one '_'
        {"\xE9t\xE9.txt", "_T_~1.TXT"},             // bytes that are not UTF-8: one '_' each
        {"con.txt", "CON~1.TXT"},                      // device names would reach the device
        {"NUL", "NUL~1"},
        {"clock$", "CLOCK$~1"},
        {"lpt1.prn", "LPT1~1.PRN"},
        {"com0", "COM0"},        // not a device
        {"com10.c", "COM10.C"},  // not a device either
    };
    for (const NameCase& c : cases) {
        const Names mapped = nax::map_dos_names({c.host});
        ASSERT_EQ(mapped.size(), 1u);
        EXPECT_EQ(mapped[0], c.dos) << "host name '" << c.host << "'";
        EXPECT_TRUE(nax::is_dos_name(mapped[0])) << mapped[0];
    }
}

struct FolderCase {
    const char* what;
    Names host;
    Names taken;
    Names dos;  // in the order of `host`
};

TEST(PackerNames, ClashesInOneFolder) {
    const FolderCase cases[] = {
        {"two long names share a base",
         {"longfilename2.txt", "longfilename1.txt"},
         {},
         {"LONGFI~2.TXT", "LONGFI~1.TXT"}},
        {"a fitting name keeps its form before any tail is given",
         {"longfilename.txt", "LONGFI~1.TXT"},
         {},
         {"LONGFI~2.TXT", "LONGFI~1.TXT"}},
        {"names equal but for case: the first in byte order keeps it",
         {"readme.txt", "Readme.txt", "README.TXT"},
         {},
         {"README~2.TXT", "README~1.TXT", "README.TXT"}},
        {"different extensions do not clash",
         {"longfilename.txt", "longfilename.doc"},
         {},
         {"LONGFI~1.TXT", "LONGFI~1.DOC"}},
        {"a file and a folder share one namespace", {"Data", "DATA"}, {}, {"DATA~1", "DATA"}},
        {"taken names are avoided",
         {"$dir$ki$.tm~", "$REP$TMP.TM~"},
         {"$DIR$KI$.TM~", "$REP$TMP.TM~"},
         {"$DIR$K~1.TM~", "$REP$T~1.TM~"}},
        {"taken names elsewhere change nothing", {"$DIR$KI$.TM~"}, {}, {"$DIR$KI$.TM~"}},
        {"the tenth tail shortens the base by one more character",
         {"longname01.txt", "longname02.txt", "longname03.txt", "longname04.txt", "longname05.txt", "longname06.txt",
          "longname07.txt", "longname08.txt", "longname09.txt", "longname10.txt"},
         {},
         {"LONGNA~1.TXT", "LONGNA~2.TXT", "LONGNA~3.TXT", "LONGNA~4.TXT", "LONGNA~5.TXT", "LONGNA~6.TXT",
          "LONGNA~7.TXT", "LONGNA~8.TXT", "LONGNA~9.TXT", "LONGN~10.TXT"}},
    };
    for (const FolderCase& c : cases) EXPECT_EQ(nax::map_dos_names(c.host, c.taken), c.dos) << c.what;
}

TEST(PackerNames, ManySimilarNamesStayDistinctAndValid) {
    Names host;
    for (int i = 0; i < 2000; ++i) host.push_back("similar name " + std::to_string(i) + ".data");
    host.push_back("SIMILA~1.DAT");
    const Names dos = nax::map_dos_names(host);
    const std::set<std::string> distinct(dos.begin(), dos.end());
    EXPECT_EQ(distinct.size(), host.size());
    for (const std::string& name : dos) EXPECT_TRUE(nax::is_dos_name(name)) << name;
    EXPECT_EQ(dos.back(), "SIMILA~1.DAT");
}

TEST(PackerNames, WhatCountsAsADosName) {
    const std::pair<const char*, bool> cases[] = {
        {"A", true},      {"ABCDEFGH.IJK", true}, {"A~1.B", true}, {"ABCDEFGHI", false}, {"A.BCDE", false},
        {"A.B.C", false}, {"a.txt", false},       {"", false},     {".TXT", false},      {"A.", false},
        {"A B", false},   {"A/B", false},         {"CON", false},  {"CON.TXT", false},   {"COM3", false},
    };
    for (const auto& [name, valid] : cases) EXPECT_EQ(nax::is_dos_name(name), valid) << "'" << name << "'";
}

TEST(PackerNames, ChangedMeansMoreThanLetterCase) {
    EXPECT_FALSE(nax::dos_name_changed("readme.txt", "README.TXT"));
    EXPECT_FALSE(nax::dos_name_changed("README.TXT", "README.TXT"));
    EXPECT_TRUE(nax::dos_name_changed("longfilename.txt", "LONGFI~1.TXT"));
    EXPECT_TRUE(nax::dos_name_changed("readme.txt", "README~1.TXT"));
    EXPECT_TRUE(nax::dos_name_changed("a+b", "A_B"));
}

}  // namespace
