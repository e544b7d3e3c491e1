// An 80x25 colour text screen as the BIOS keeps it, for showing screen
// comments off DOS: cells of character and attribute, a cursor, and the
// two video calls a screen comment is shown with.
//
// The rules are the BIOS's in text mode 3 (display page 0):
// - write_char_attr puts `count` copies of a character in an attribute
//   from the cursor on, across rows, never past the last cell; the cursor
//   stays.  Control characters are shown as their glyphs.
// - teletype writes a character at the cursor in the attribute the cell
//   already has and moves the cursor on, to the next row after the last
//   column.  BEL (7) makes no mark, BS (8) moves the cursor back within
//   its row, LF (10) moves it down, CR (13) to the row's start.  Leaving
//   the last row scrolls the screen up one row; the new row is blank in
//   grey on black (attribute 7).
#pragma once

#include <cstddef>
#include <cstdint>

namespace nax {

struct TextCell {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;
};

class TextScreen {
public:
    static constexpr int kColumns = 80;
    static constexpr int kRows = 25;

    void write_char_attr(uint8_t character, uint8_t attribute, uint16_t count);
    void teletype(uint8_t character);

    // A screen comment's body shown as the stub shows it on a cleared
    // screen: each pair (character, attribute) written at the cursor and
    // then teletyped; an odd last byte is dropped; then 160 blank cells in
    // grey on black from the cursor on, where the key prompt goes.
    void show_screen_comment(const uint8_t* body, size_t size);

    // Moves the cursor to a cell (row and column from 0, kept on the screen).
    void set_cursor(int row, int column);

    const TextCell& cell(int row, int column) const { return cells_[row][column]; }
    int cursor_row() const { return row_; }
    int cursor_column() const { return column_; }

private:
    void line_feed();

    TextCell cells_[kRows][kColumns];
    int row_ = 0;
    int column_ = 0;
};

}  // namespace nax
