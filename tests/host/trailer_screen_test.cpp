// How the host shows comments: code page 437 text and coloured screen
// comments on a terminal, pictures drawn there or saved as PNG, and the
// packer's PNG reader.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>

#include "build_config.h"
#include "packer/picture_comment.h"
#include "terminal_test_support.h"
#include "trailer_test_support.h"

namespace {

using test::between;
using test::Bytes;
using test::run_on_terminal;
using test::Sfx;

// Both strings serve as cut marks for between(): what a test compares is the terminal output after
// the banner and before the key prompt, so neither of them appears in the expected text.
const std::string kBannerEnd = "MS-DOS\r\n";
const std::string kPress = "\r\nPress any key to continue";

TEST(TrailerTerminal, TextCommentBecomesUnicodeGlyphs) {
    test::TempDir dir;
    Sfx s = test::make_sfx();
    // Box drawing, a smiley, an ANSI.SYS clear screen drawn with the
    // terminal's own sequences, a lone ESC dropped; CR LF and BEL act.
    test::add_comment(s, nax::kTextComment, "\xC9\xCD\xBB\x01\x1B[2J\xE1\x1B\r\n\a!");
    // "\0337" and "\0338" in the expected string are ESC 7 and ESC 8, save and restore cursor: an
    // octal escape ends after three digits, so the 7 and the 8 are characters of their own. The
    // added \033[H is there because ANSI.SYS homes the cursor on a clear while a terminal's 2J
    // leaves it in place. The "!" fills the first cell of an 80-column row, hence 79 blanks.
    const std::string out = run_on_terminal(dir, s, "x");
    // Then the blank cells up to the end of the row, from column 1 on.
    EXPECT_EQ(between(out, kBannerEnd, kPress),
              "\u2554\u2550\u2557\u263A\033[2J\033[H\u00DF\r\n\a!\0337\033[0;37;40m" + std::string(79, ' ') + "\0338");
}

TEST(TrailerTerminal, ScreenCommentKeepsItsColours) {
    test::TempDir dir;
    Sfx s = test::make_sfx();
    // Bright white on blue, then bright white on red; the odd last byte is
    // dropped.
    test::add_comment(s, nax::kScreenComment,
                      "A\x1F"
                      "B\x4F"
                      "C");
    // The comment's literal is split after each attribute because a hex escape swallows every hex
    // digit that follows: "\x1FB" would be one escape, not 1F and the letter B.
    const std::string out = run_on_terminal(dir, s, "x");
    const std::string shown = between(out, kBannerEnd, kPress);
    // The high half of an attribute is the background, the low half the foreground. PC colours and
    // terminal colours number red and blue the other way round, so 0x1F (background 1, blue)
    // becomes 44 and 0x4F (background 4, red) becomes 41; foreground 15 becomes 97.
    EXPECT_NE(shown.find("\033[0;97;44mA"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\033[0;97;41mB"), std::string::npos) << shown;
    // The search covers the escape sequences too, so a cursor-right sequence, which ends in C,
    // would also fail this check.
    EXPECT_EQ(shown.find('C'), std::string::npos) << shown;
    // The blank cells from the cursor on in grey on black, the cursor kept.
    EXPECT_NE(shown.find("\0337\033[0;37;40m" + std::string(78, ' ') + "\0338"), std::string::npos) << shown;
}

// Builds a picture comment cut to any length: 768 bytes of palette, 256 entries of red, green and
// blue from 0 to 63, then one palette index per pixel, row by row at 320 a row. The bounds on size
// keep the palette writes inside bodies shorter than the palette; entry 1 gets its red only when
// all of its bytes, 3 to 5, are there.
Bytes picture_body(size_t size, uint8_t pixel) {
    Bytes body(size, pixel);
    for (size_t i = 0; i < 768 && i < size; ++i) body[i] = 0;
    if (size >= 6) body[3] = 63;  // entry 1: bright red; entry 0 black
    return body;
}

TEST(TrailerTerminal, PictureIsDrawnOnTheAlternateScreen) {
    test::TempDir dir;
    Sfx s = test::make_sfx();
    test::add_comment(s, nax::kPictureComment, picture_body(nax::kPictureBodyBytes, 1));
    const std::string out = run_on_terminal(dir, s, "x");
    const std::string shown = between(out, "\033[?1049h", "\033[?1049l");
    // U+2580 is the upper half block: one character cell shows two pixels, the upper in the
    // foreground colour and the lower in the background colour. With both red, each has to be
    // spelled out as 255;0;0, the six-bit 63 widened to eight bits.
    EXPECT_NE(shown.find("\033[38;2;255;0;0;48;2;255;0;0m\u2580"), std::string::npos);
    EXPECT_EQ(shown.find("48;2;0;0;0m"), std::string::npos) << "every pixel is red";
    EXPECT_NE(out.find("No files found!\r\n"), std::string::npos);
}

// The zero size doubles as the sign of a failed read, so a test checks width or height before it
// indexes pixels, or goes through at(), which throws on an empty vector.
struct Png {
    int width = 0;
    int height = 0;
    std::vector<png_color> palette;
    Bytes pixels;  // indices, or RGB triples when the PNG is not paletted
};

// Reads from an open file and leaves closing it to the caller, so read_png closes it on success
// and on error alike. No libpng transformation is set: pixels keep the depth and layout stored in
// the file.
Png read_png_from(FILE* file) {
    Png png;
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(reader);
    // libpng reports an error in any later call by jumping back here with a nonzero value. A fresh
    // Png is returned then, so no half-read picture gets out.
    if (setjmp(png_jmpbuf(reader))) {
        png_destroy_read_struct(&reader, &info, nullptr);
        return Png{};
    }
    png_init_io(reader, file);
    png_read_info(reader, info);
    png.width = static_cast<int>(png_get_image_width(reader, info));
    png.height = static_cast<int>(png_get_image_height(reader, info));
    png_colorp colours = nullptr;
    int count = 0;
    // The palette has to be copied: colours points into memory that belongs to info and goes away
    // with png_destroy_read_struct.
    if (png_get_PLTE(reader, info, &colours, &count) != 0) png.palette.assign(colours, colours + count);
    // Bytes per row as stored: 320 for a 320-pixel row of eight-bit indices, 1920 for 640 RGB
    // pixels.
    const size_t stride = png_get_rowbytes(reader, info);
    png.pixels.resize(stride * static_cast<size_t>(png.height));
    for (int y = 0; y < png.height; ++y)
        png_read_row(reader, png.pixels.data() + stride * static_cast<size_t>(y), nullptr);
    png_destroy_read_struct(&reader, &info, nullptr);
    return png;
}

Png read_png(const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return Png{};
    const Png png = read_png_from(file);
    fclose(file);
    return png;
}

// Writes an eight-bit RGB PNG. The rgb buffer must hold width * height * 3 bytes with no padding
// between rows: at a width of 640, row 2 starts at byte 3840.
void write_png(const std::string& path, int width, int height, const Bytes& rgb) {
    FILE* file = fopen(path.c_str(), "wb");
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    png_init_io(writer, file);
    png_set_IHDR(writer, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    for (int y = 0; y < height; ++y)
        png_write_row(writer, rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3);
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    fclose(file);
}

TEST(TrailerPictures, SavedAsPngWithShortBodiesFilledBlack) {
    const struct {
        const char* what;
        size_t body;
        size_t red_pixels;  // pixels the body covers
    } cases[] = {
        {"whole picture", nax::kPictureBodyBytes, 64000},
        {"body ends inside the pixels", 768 + 1000, 1000},
        {"body ends inside the palette", 6, 0},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        Sfx s = test::make_sfx();
        Bytes body = picture_body(c.body, 1);
        if (c.body > 8) body[8] = 63;  // entry 2 blue when the body reaches it
        test::add_comment(s, nax::kPictureComment, body);
        const test::RunResult r = test::run_sfx(dir, s, "x", {"--save-pictures", dir.path()});
        // The picture itself leaves no trace on standard output here: the banner and the usual
        // message are all there is.
        EXPECT_EQ(r.out, test::banner() + test::kNoFiles) << c.what;
        const Png png = read_png(dir.file("picture-1.png"));
        ASSERT_EQ(png.width, 320) << c.what;
        ASSERT_EQ(png.height, 200) << c.what;
        // The saved palette has its full 256 entries even when the body holds only the first two;
        // the rest are black, as the check of entry 255 shows.
        ASSERT_EQ(png.palette.size(), 256u) << c.what;
        EXPECT_EQ(png.palette[1].red, 255) << c.what;
        EXPECT_EQ(png.palette[2].blue, c.body > 8 ? 255 : 0) << c.what;
        EXPECT_EQ(png.palette[255].red + png.palette[255].green + png.palette[255].blue, 0) << c.what;
        // Counts the pixels of index 1. Pixels past the end of the body come out as index 0, so a
        // body of 768 + 1000 bytes gives exactly 1000.
        size_t red = 0;
        for (uint8_t p : png.pixels) red += p == 1;
        EXPECT_EQ(red, c.red_pixels) << c.what;
        // Index 63999 is the bottom right pixel, 199 * 320 + 319, which only the whole picture
        // covers.
        EXPECT_EQ(png.pixels[63999], c.red_pixels == 64000 ? 1 : 0) << c.what;
    }
}

TEST(TrailerPictures, SavedAlsoInTheShapeAVgaMonitorShows) {
    test::TempDir dir;
    Sfx s = test::make_sfx();
    // Blue rows 0 to 99, red rows 100 to 199: 2.4 rows of the copy to one,
    // so the boundary lies at row 240 of 480.
    Bytes body = picture_body(nax::kPictureBodyBytes, 1);
    body[8] = 63;
    // The first 100 rows get index 2, blue; the rest keep the index 1 that picture_body filled in.
    for (size_t i = 0; i < 320 * 100; ++i) body[768 + i] = 2;
    test::add_comment(s, nax::kPictureComment, body);
    test::run_sfx(dir, s, "x", {"--save-pictures", dir.path()});
    const Png png = read_png(dir.file("picture-1-640x480.png"));
    ASSERT_EQ(png.width, 640);
    ASSERT_EQ(png.height, 480);
    // This copy holds RGB triples instead of indices, which is why the lambda below steps three
    // bytes a pixel: (321, 1) starts at 3 * (640 + 321) = 2883.
    ASSERT_TRUE(png.palette.empty());
    const auto rgb = [&](int x, int y) {
        const size_t at = 3 * (static_cast<size_t>(y) * 640 + static_cast<size_t>(x));
        return std::array<int, 3>{png.pixels[at], png.pixels[at + 1], png.pixels[at + 2]};
    };
    // (row, colour)
    const std::pair<int, std::array<int, 3>> rows[] = {
        {0, {0, 0, 255}}, {238, {0, 0, 255}}, {239, {0, 0, 255}}, {240, {255, 0, 0}}, {479, {255, 0, 0}}};
    // Both edges and a column near the middle are tried. Rows 239 and 240 must hold the pure
    // colours: the enlarged copy has no blended row at the boundary.
    for (const auto& [y, colour] : rows)
        for (int x : {0, 321, 639}) EXPECT_EQ(rgb(x, y), colour) << x << "," << y;
}

// Into a folder the run makes when it is missing.
TEST(TrailerPictures, TwoPicturesAreNumberedInTheOrderShown) {
    test::TempDir dir;
    Sfx s = test::make_sfx();
    test::add_comment(s, nax::kPictureComment, picture_body(nax::kPictureBodyBytes, 0));
    test::add_comment(s, nax::kPictureComment, picture_body(nax::kPictureBodyBytes, 1));
    // Neither shots nor new exists yet, so two levels of folder have to be made.
    const test::RunResult r = test::run_sfx(dir, s, "xx", {"--save-pictures", dir.file("shots/new")});
    EXPECT_EQ(r.exit_code, 0);
    // The comment added last, filled with index 1, is shown first and so becomes picture-1.
    EXPECT_EQ(read_png(dir.file("shots/new/picture-1.png")).pixels.at(0), 1);
    EXPECT_EQ(read_png(dir.file("shots/new/picture-2.png")).pixels.at(0), 0);
}

// A --save-pictures DIR that is a file: a usage error before the run.
TEST(TrailerPictures, AFolderThatIsAFileIsRefused) {
    test::TempDir dir;
    Sfx s = test::make_sfx();
    test::add_comment(s, nax::kPictureComment, picture_body(nax::kPictureBodyBytes, 0));
    test::write_file(dir.file("shots"), "not a folder");
    const test::RunResult r = test::run_sfx(dir, s, "x", {"--save-pictures", dir.file("shots")});
    EXPECT_EQ(r.exit_code, 2);
    // Empty output shows that the refusal comes even before the banner.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--save-pictures " + dir.file("shots") + ": not a folder"), std::string::npos) << r.err;
}

// A picture that does not fit on the disk (a 16 KB tmpfs mounted by the
// test): the file is named, not left half written, and the run ends with
// the code of a failed write.
TEST(TrailerPictures, OneThatCannotBeWrittenFailsTheRunAndIsRemoved) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs takes root";
    test::TempDir dir, shots;
    // An ASSERT, because without the small file system the picture would fit and the rest would
    // test nothing. The checks after the mount are EXPECTs, so a failed one still reaches the
    // umount at the end.
    ASSERT_EQ(std::system(("mount -t tmpfs -o size=16k tmpfs '" + shots.path() + "'").c_str()), 0);
    Sfx s = test::make_sfx();
    Bytes body(nax::kPictureBodyBytes);
    uint32_t x = 7;
    // Pseudo-random bytes, so that PNG compression cannot squeeze the 64000 pixels into 16 KB. The
    // top byte of x is taken because the low bits of such a generator repeat after short periods;
    // the unsigned product wraps by design.
    for (uint8_t& b : body) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
    test::add_comment(s, nax::kPictureComment, body);
    const test::RunResult r = test::run_sfx(dir, s, "x", {"--save-pictures", shots.path()});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, "nax run: cannot write '" + shots.file("picture-1.png") + "': No space left on device\n");
    EXPECT_TRUE(test::list_tree(shots.path()).empty());
    EXPECT_EQ(std::system(("umount '" + shots.path() + "'").c_str()), 0);
}

// ---- the packer's reader ----------------------------------------------------------

Bytes solid(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    Bytes rgb;
    for (int i = 0; i < width * height; ++i) rgb.insert(rgb.end(), {r, g, b});
    return rgb;
}

// Palette index at a screen position, x from 0 to 319 and y from 0 to 199: (109, 74) reads byte
// 768 + 74 * 320 + 109 = 24557.
uint8_t pixel(const Bytes& body, int x, int y) {
    return body[768 + static_cast<size_t>(y) * 320 + static_cast<size_t>(x)];
}

// The parts stay in the palette's range of 0 to 63, so they compare with a PNG's eight-bit values
// divided by 4.
std::array<uint8_t, 3> colour(const Bytes& body, uint8_t index) {
    return {body[3u * index], body[3u * index + 1], body[3u * index + 2]};
}

// The screen is 320x200 pixels shown at 4:3, so a pixel is 1.2 times as tall as wide. The 1280x200
// picture shrinks to 320 by 50 square pixels, about 42 rows, and leaves row 2 black. The 100x50
// one starts at column (320 - 100) / 2 = 110 and row 75, so (109, 74) lies just outside its
// corner. At exactly 320x200 even pixel (0, 0) is covered: that size is not refitted to 4:3.
TEST(TrailerPictures, PngIsFittedToTheScreen) {
    const struct {
        const char* what;
        int width, height;
        int inside_x, inside_y;    // a screen pixel the picture covers
        int outside_x, outside_y;  // one it does not (-1: none)
    } cases[] = {
        {"exactly 320x200", 320, 200, 0, 0, -1, -1},
        {"small: centred as it is", 100, 50, 160, 100, 109, 74},
        {"640x480 fills the 4:3 screen", 640, 480, 319, 199, -1, -1},
        {"wide: scaled, black above and below", 1280, 200, 160, 100, 160, 2},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        write_png(dir.file("in.png"), c.width, c.height, solid(c.width, c.height, 200, 100, 40));
        Bytes body;
        std::string error;
        ASSERT_TRUE(nax::picture_from_png(dir.file("in.png"), body, error)) << c.what << error;
        ASSERT_EQ(body.size(), nax::kPictureBodyBytes) << c.what;
        // 200, 100 and 40 divided by 4. Comparing colours rather than indices leaves the order of
        // the palette free.
        EXPECT_EQ(colour(body, pixel(body, c.inside_x, c.inside_y)), (std::array<uint8_t, 3>{50, 25, 10})) << c.what;
        if (c.outside_x >= 0) {
            EXPECT_EQ(colour(body, pixel(body, c.outside_x, c.outside_y)), (std::array<uint8_t, 3>{0, 0, 0})) << c.what;
        }
        for (uint8_t v : Bytes(body.begin(), body.begin() + 768)) EXPECT_LT(v, 64) << c.what;
    }
}

TEST(TrailerPictures, ManyColoursAreReducedToTheNearest) {
    // The input has the size of the screen, so nothing is resampled and pixel i of the body
    // answers to pixel i of the PNG. Its colours far outnumber the 256 palette entries, and blue
    // jumps from 255 back to 0 along diagonals.
    test::TempDir dir;
    Bytes rgb;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            rgb.insert(rgb.end(), {static_cast<uint8_t>(x * 255 / 319), static_cast<uint8_t>(y * 255 / 199),
                                   static_cast<uint8_t>((x + y) % 256)});
    write_png(dir.file("in.png"), 320, 200, rgb);
    Bytes body;
    std::string error;
    ASSERT_TRUE(nax::picture_from_png(dir.file("in.png"), body, error)) << error;
    int worst = 0;
    for (size_t i = 0; i < 64000; ++i) {
        const std::array<uint8_t, 3> c = colour(body, body[768 + i]);
        // The largest error in any one colour part, not a distance over all three. The bytes are
        // promoted to int, so the difference may be negative before abs.
        for (int k = 0; k < 3; ++k)
            worst = std::max(worst, std::abs(c[static_cast<size_t>(k)] - rgb[3 * i + static_cast<size_t>(k)] / 4));
    }
    EXPECT_LE(worst, 20) << "out of 63";
}

// A smooth gradient of many colours, larger than the screen, through nax
// pack and nax run: resampled and dithered, it shows no band of one colour
// wider than kWidestBand pixels across three rows.  Colours picked without
// dithering leave bands of 25 to 31 pixels here.
TEST(TrailerPictures, AGradientShowsNoBands) {
    constexpr int kWidestBand = 16;
    test::TempDir dir;
    Bytes rgb;
    // Red grows to the right, green downwards, and blue falls along both: 1038 is 639 + 399, the
    // largest x + y, so it ends at 0 in the far corner.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x)
            rgb.insert(rgb.end(), {static_cast<uint8_t>(x * 255 / 639), static_cast<uint8_t>(y * 255 / 399),
                                   static_cast<uint8_t>(255 - (x + y) * 255 / 1038)});
    write_png(dir.file("gradient.png"), 640, 400, rgb);
    std::filesystem::create_directory(dir.file("src"));
    test::write_file(dir.file("src/A.TXT"), std::string("a"));
    ASSERT_EQ(test::run_nax({"pack", "src", "-o", "GAME.EXE", "-q", "--picture", "gradient.png"}, dir.path()).exit_code, 0);
    std::filesystem::create_directory(dir.file("run"));
    test::run_nax({"run", "--save-pictures", dir.path(), dir.file("GAME.EXE")}, dir.file("run"), "x");
    const Png png = read_png(dir.file("picture-1.png"));
    // Also catches a run that saved nothing, since a failed read has width 0.
    ASSERT_EQ(png.width, 320);
    // 640x400 on the 4:3 screen: 320x167, rows 16 to 182.
    const auto at = [&](int x, int y) { return png.pixels[static_cast<size_t>(y) * 320 + static_cast<size_t>(x)]; };
    // 400 rows halved and divided by 1.2 make 167, and (200 - 167) / 2 puts the first at row 16.
    // Row 15 is still border, so the index must change between the two.
    EXPECT_NE(at(160, 15), at(160, 16));
    int widest = 0;
    // Rows 16 and 182 are left out because each row is compared with the one above and the one
    // below, which must both belong to the picture.
    for (int y = 17; y < 182; ++y) {
        // Splits the row into runs of one index, from start to x - 1. x goes one past the last
        // column so that a run touching the right edge is closed as well.
        for (int start = 0, x = 1; x <= 320; ++x) {
            if (x < 320 && at(x, y) == at(start, y)) continue;
            bool band = true;
            // A run counts only if the rows above and below hold the same index over its whole
            // width. A run over columns 10 to 14, closed at x = 15, then gives a band of 5.
            for (int k = start; k < x && band; ++k) band = at(k, y - 1) == at(start, y) && at(k, y + 1) == at(start, y);
            if (band) widest = std::max(widest, x - start);
            start = x;
        }
    }
    EXPECT_LE(widest, kWidestBand);
    // Guards the measurement: 0 would mean that no band, not even one a single pixel wide, was
    // found.
    EXPECT_GT(widest, 0);
}

TEST(TrailerPictures, NotAPngIsRefused) {
    test::TempDir dir;
    test::write_file(dir.file("in.png"), std::string("GIF89a not a png"));
    Bytes body;
    std::string error;
    EXPECT_FALSE(nax::picture_from_png(dir.file("in.png"), body, error));
    EXPECT_NE(error.find("not a PNG"), std::string::npos);
    // A file that does not exist takes the same path: false instead of an exception.
    EXPECT_FALSE(nax::picture_from_png(dir.file("absent.png"), body, error));
}

// A white picture of one bit per pixel, written a row at a time: a huge
// one takes little room on disk and little memory here.
void write_blank_png(const std::string& path, uint32_t width, uint32_t height) {
    FILE* file = fopen(path.c_str(), "wb");
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    png_init_io(writer, file);
    // Lifts libpng's own size limits to the largest side the format allows. This has to come
    // before png_set_IHDR, which checks the size against them.
    png_set_user_limits(writer, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_IHDR(writer, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    // Eight pixels to a byte, rounded up: 4097 columns need 513 bytes. A set bit is white, and the
    // one row is written again for each line.
    const Bytes row((width + 7) / 8, 0xFF);
    for (uint32_t y = 0; y < height; ++y) png_write_row(writer, row.data());
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    fclose(file);
}

// There are two limits, and the cases reach each alone. 16000x16000 keeps within the side limit
// but has 256000000 pixels; 4097x4096 is over by 4096 pixels; 16385x1 has few pixels but too long
// a side. 16384x1 sits exactly on the side limit and is taken.
TEST(TrailerPictures, HugePicturesAreRefusedBeforeTheirPixelsAreRead) {
    const struct {
        uint32_t width, height;
        bool taken;
    } cases[] = {
        {16000, 16000, false},  // 746 KB on disk, 1.75 GB in memory once
        {4097, 4096, false},    // one column beyond the pixels taken
        {16385, 1, false},      // wider than a side may be
        {16384, 1, true},      {4096, 2048, true},
    };
    for (const auto& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        test::TempDir dir;
        write_blank_png(dir.file("in.png"), c.width, c.height);
        Bytes body;
        std::string error;
        EXPECT_EQ(nax::picture_from_png(dir.file("in.png"), body, error), c.taken) << size << ": " << error;
        if (c.taken) {
            EXPECT_EQ(body.size(), nax::kPictureBodyBytes) << size;
        } else {
            EXPECT_EQ(error, "the picture '" + dir.file("in.png") + "' is " + size +
                                 " pixels; pictures of up to 16777216 pixels (4096x4096), at most 16384 a side, are "
                                 "taken");
        }
    }
}

TEST(TrailerPictures, HugePictureStopsNaxPackWithItsSize) {
    test::TempDir dir;
    write_blank_png(dir.file("in.png"), 16000, 16000);
    ASSERT_EQ(mkdir(dir.file("src").c_str(), 0755), 0);
    test::write_file(dir.file("src/A.TXT"), std::string("a"));
    // The same refusal seen from the command line: the message carries the "nax pack: " prefix and
    // the name as typed, and no OUT.EXE is left behind.
    const test::RunResult r = test::run_nax({"pack", "src", "-o", "OUT.EXE", "--picture", "in.png"}, dir.path());
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("nax pack: the picture 'in.png' is 16000x16000 pixels"), std::string::npos) << r.err;
    EXPECT_FALSE(test::file_exists(dir.file("OUT.EXE")));
}

}  // namespace
