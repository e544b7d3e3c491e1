// Escape sequences in text comments: the stub core drops keyboard
// reassignments (ESC [ ... p) on every platform; the host reads the rest as
// ANSI.SYS does, draws what ANSI.SYS acts on with the terminal's own
// sequences and drops every other escape sequence, on a terminal and in a
// transcript alike.  The files' bytes of nax run -p reach a terminal as
// glyphs.
#include <gtest/gtest.h>

#include <string>

#include "ansi/ansi_parser.h"
#include "terminal_test_support.h"
#include "trailer/comment_text.h"
#include "trailer_test_support.h"

namespace {

using test::Sfx;

const std::string kPrompt = test::comment_prompt();

std::string g_comment;
void print_comment() {
    begin_comment_text();
    for (const char c : g_comment) print_comment_char(static_cast<uint8_t>(c));
}

// What the core passes on.  Standard output is no terminal here, and the
// host keeps ANSI.SYS sequences of a transcript as they came, so these
// cases show the core's filter (except where a case says otherwise).
TEST(CommentText, KeyboardReassignmentsAreDroppedEverythingElsePasses) {
    const struct {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"plain text and control characters", "Hi\r\n\a\t\x01\xC9!", "Hi\r\n\a\t\x01\xC9!"},
        {"colours kept as they came", "Hi \x1B[1;31mRED\x1B[0m", "Hi \x1B[1;31mRED\x1B[0m"},
        {"a cursor position kept", "\x1B[5;10H*", "\x1B[5;10H*"},
        {"a reassignment by numbers", "a\x1B[65;81pb", "ab"},
        {"F10 typing DIR and Enter: the string holds a final byte", "a\x1B[0;68;\"dir\";13pb", "ab"},
        {"a string in single quotes", "a\x1B[0;68;'del *.*';13pb", "ab"},
        {"a string holding ESC [ and a final byte", "a\x1B[0;59;\"\x1B[m\";13pb", "ab"},
        {"a string with no reassignment still goes whole", "a\x1B[\"x\"mb", "ab"},
        {"a reassignment without parameters", "a\x1B[pb", "ab"},
        {"an ESC inside a sequence drops it and starts anew", "\x1B[0;68\x1B[31mR\x1B[1\x1B[13pX", "\x1B[31mRX"},
        {"a sequence longer than the filter holds is dropped up to its final",
         "a\x1B[" + std::string(30, '1') + "mb\x1B[1;" + std::string(19, '2') + "mc",
         "ab\x1B[1;" + std::string(19, '2') + "mc"},
        {"a sequence left open at the end goes", "A\x1B[0;68;", "A"},
        {"ESC and a byte other than [ pass the core (the host drops ESC p)",
         "help \x1B"
         "p",
         "help "},
    };
    for (const auto& c : cases) {
        g_comment = c.in;
        EXPECT_EQ(test::capture_console(print_comment), c.out) << c.what;
    }
}

std::string describe(const AnsiAction& a) {
    static const char* const kNames[] = {"text", "sgr",  "cup",     "up", "down", "forward",
                                         "back", "save", "restore", "ed", "el"};
    if (a.op == AnsiOp::text) return std::string(1, static_cast<char>(a.byte));
    std::string d = std::string("<") + kNames[static_cast<int>(a.op)];
    for (uint8_t i = 0; i < a.param_count && i < kAnsiMaxParams; ++i) d += " " + std::to_string(a.params[i]);
    return d + ">";
}

std::string parse(const std::string& in) {
    AnsiParser parser;
    AnsiAction a{};
    std::string out;
    for (const char c : in)
        if (ansi_feed(parser, static_cast<uint8_t>(c), a)) out += describe(a);
    return out;
}

TEST(AnsiParser, ActsOnAnsiSysSequencesAndDropsEveryOther) {
    const struct {
        const char* what;
        std::string in, actions;
    } cases[] = {
        {"text, control characters and code page 437 bytes", "A\r\n\a\x9B\xFF", "A\r\n\a\x9B\xFF"},
        {"SGR with parameters, empty ones and none", "\x1B[1;31mx\x1B[;5m\x1B[m", "<sgr 1 31>x<sgr 0 5><sgr>"},
        {"cursor position, both finals", "\x1B[12;40H\x1B[f\x1B[;7f", "<cup 12 40><cup><cup 0 7>"},
        {"moves, save, restore", "\x1B[A\x1B[2B\x1B[3C\x1B[4D\x1B[s\x1B[u",
         "<up><down 2><forward 3><back 4><save><restore>"},
        {"erase display and line", "\x1B[2J\x1B[K\x1B[1K", "<ed 2><el><el 1>"},
        {"a window title, ended by BEL or by ESC \\", "\x1B]0;pwned\aX\x1B]2;t\x1B\\Y", "XY"},
        {"string controls up to ESC \\", "\x1BPq#0\x1B\\A\x1B_app\x1B\\B\x1B^pm\x1B\\C\x1BXsos\x1B\\D", "ABCD"},
        {"status reports that make the terminal answer", "\x1B[6n\x1B[c\x1B[>c\x1B[5n.", "."},
        {"mode switches", "\x1B[?1049h\x1B[?25l\x1B[=7h\x1B[4h\x1B[20l.", "."},
        {"other finals: keyboard reassignment, scrolling region, window ops", "\x1B[65;81p\x1B[1;5r\x1B[8;1;1t.", "."},
        {"an intermediate byte", "\x1B[1 q\x1B[0\"p.", "."},
        {"escapes: reset, charset switch, keypad, index",
         "\x1B"
         "c\x1B(0\x1B)B\x1B=\x1B"
         "D.",
         "."},
        {"a lone ESC goes, the next byte is read anew", "\x1B\r\x1B\x1B[1mA\x1B\x80", "\r<sgr 1>A\x80"},
        {"a CSI broken by a control character or a high byte",
         "\x1B[1\nA\x1B[2\xC9"
         "B",
         "\nA\xC9"
         "B"},
        {"a CSI too long to hold", "\x1B[" + std::string(70, '1') + "mZ", "Z"},
        {"numbers saturate; parameters beyond 16 are ignored", "\x1B[99999;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17m",
         "<sgr 65535 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15>"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.in), c.actions) << c.what;
}

TEST(AnsiParser, KeepsTheRawBytesOfWhatItActsOn) {
    AnsiParser parser;
    AnsiAction a{};
    const std::string in = "\x1B[01;031m";
    bool done = false;
    for (const char c : in) done = ansi_feed(parser, static_cast<uint8_t>(c), a);
    ASSERT_TRUE(done);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.raw), a.raw_size), in);
}

uint8_t sgr(uint8_t attribute, const std::string& sequence) {
    AnsiParser parser;
    AnsiAction a{};
    for (const char c : sequence)
        if (ansi_feed(parser, static_cast<uint8_t>(c), a)) attribute = ansi_sgr_attribute(attribute, a);
    return attribute;
}

TEST(AnsiParser, SgrGivesTheTextAttribute) {
    const struct {
        uint8_t before;
        const char* sequence;
        uint8_t after;
    } cases[] = {
        {0x07, "\x1B[m", 0x07},        {0x1E, "\x1B[0m", 0x07},           {0x07, "\x1B[1m", 0x0F},
        {0x07, "\x1B[5m", 0x87},       {0x8F, "\x1B[22;25m", 0x07},       {0x07, "\x1B[31m", 0x04},
        {0x07, "\x1B[1;33;44m", 0x1E}, {0x07, "\x1B[40;37m", 0x07},       {0x1E, "\x1B[7m", 0x69},
        {0x1E, "\x1B[8m", 0x11},       {0x07, "\x1B[0;1;5;36;41m", 0xCB}, {0x07, "\x1B[4;38;48;99m", 0x07},
    };
    for (const auto& c : cases) EXPECT_EQ(sgr(c.before, c.sequence), c.after) << c.sequence + 1;
}

// A comment with an ANSI bomb among colours, a cursor walk, a window title,
// a status report, a mode switch and a reset.
const std::string kHostile =
    "Hi \x1B[1;31mRED\x1B[0m \x1B]0;pwned\a\x1B[6n\x1B[?1049h\x1B"
    "c\x1B[0;68;\"dir\";13p"
    "\x1B[5;10H*\x1B[s\x1B[2A\x1B[u\x1B[K";

TEST(CommentText, TranscriptKeepsAnsiSysSequencesOnly) {
    test::TempDir dir;
    Sfx s = test::make_sfx();
    test::add_comment(s, nax::kTextComment, kHostile);
    test::add_comment(s, nax::kTextComment, "open \x1B[0;68;");
    const test::RunResult r = test::run_sfx(dir, s, "xx");
    EXPECT_EQ(r.out, test::banner() + "open " + kPrompt +
                         "Hi \x1B[1;31mRED\x1B[0m \x1B[5;10H*\x1B[s\x1B[2A\x1B[u\x1B[K" + kPrompt + test::kNoFiles);
}

TEST(CommentText, TerminalDrawsAnsiSysSequencesWithItsOwn) {
    test::TempDir dir;
    Sfx s = test::make_sfx();
    test::add_comment(s, nax::kTextComment, kHostile);
    const std::string out = test::run_on_terminal(dir, s, "x");
    // Bright red on black, the terminal's own colours again; the cursor to
    // row 5 column 10, saved, moved, restored (which restores colours too,
    // so the erase sets them again); the blank cells then go from the
    // restored column 10 to the end of the row.
    EXPECT_EQ(test::between(out, "MS-DOS\r\n", "\r\nPress any key"),
              "Hi \033[0;91;40mRED\033[0m \033[5;10H*\0337\033[2A\0338\033[0m\033[0K\0337\033[0;37;40m" +
                  std::string(70, ' ') + "\0338");
}

TEST(CommentText, ColoursLeftSetAreTheTerminalsOwnAgainAtTheEnd) {
    test::TempDir dir;
    Sfx s = test::make_sfx();
    test::add_comment(s, nax::kTextComment, "\x1B[44mblue");
    const std::string out = test::run_on_terminal(dir, s, "x");
    EXPECT_NE(out.find("\033[0;37;44mblue"), std::string::npos) << out;
    const std::string end = "No files found!\r\n\033[0m";
    ASSERT_GE(out.size(), end.size());
    EXPECT_EQ(out.substr(out.size() - end.size()), end);
}

TEST(CommentText, ScreenCommentEscapesAreGlyphsOnTheTerminal) {
    test::TempDir dir;
    Sfx s = test::make_sfx();
    // ESC ] 0 ; T BEL as characters, grey on black: the BIOS shows ESC as a
    // glyph and rings the bell; nothing reaches the terminal as a sequence.
    test::add_comment(s, nax::kScreenComment,
                      std::string("\x1B\x07]\x07"
                                  "0\x07;\x07T\x07\a\x07",
                                  12));
    const std::string shown = test::between(test::run_on_terminal(dir, s, "x"), "MS-DOS\r\n", "\r\nPress any key");
    EXPECT_NE(shown.find("\u2190"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\033]"), std::string::npos) << shown;
}

// nax run -p: a file's bytes reach a terminal as the glyphs DOS shows for
// them, so that a hostile file cannot drive the terminal; a pipe gets them
// as they are.
TEST(FileBytes, OnATerminalTheyAreShownAsDosShowsThem) {
    test::TempDir dir;
    const std::string bytes(
        "A\x1B]0;T\x07\xB0\xC9\r\nB\tC\0D\x9B"
        "2J",
        19);
    const Sfx s = test::make_sfx({{"HOSTILE.TXT", test::Bytes(bytes.begin(), bytes.end())}});
    EXPECT_EQ(test::run_on_terminal(dir, s, "", {"-p"}), "A\u2190]0;T\u2022\u2591\u2554\r\nB\tC D\u00A22J");
    const test::RunResult piped = test::run_nax({"run", "-p", "GAME.EXE"}, dir.path());
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(piped.out, bytes);
}

}  // namespace
