/*
 * Keeps a grid of cells and a cursor that stays inside it: writes stop at the last cell, and
 * moving below the last row scrolls instead.
 */
#include "screen/text_screen.h"

namespace nax {

void TextScreen::write_char_attr(uint8_t character, uint8_t attribute, uint16_t count) {
    int at = row_ * kColumns + column_;
    for (uint16_t i = 0; i < count && at < kRows * kColumns; ++i, ++at)
        cells_[at / kColumns][at % kColumns] = TextCell{character, attribute};
}

void TextScreen::set_cursor(int row, int column) {
    row_ = row < 0 ? 0 : row < kRows ? row : kRows - 1;
    column_ = column < 0 ? 0 : column < kColumns ? column : kColumns - 1;
}

void TextScreen::line_feed() {
    if (++row_ < kRows) return;
    row_ = kRows - 1;
    // Going from the top down, each row is copied up before it is overwritten itself.
    for (int r = 1; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) cells_[r - 1][c] = cells_[r][c];
    for (TextCell& cell : cells_[kRows - 1]) cell = TextCell{};
}

void TextScreen::teletype(uint8_t character) {
    switch (character) {
    case 7:
        return;
    case 8:
        if (column_ > 0) --column_;
        return;
    case 10:
        line_feed();
        return;
    case 13:
        column_ = 0;
        return;
    default:
        cells_[row_][column_].character = character;
        if (++column_ == kColumns) {
            column_ = 0;
            line_feed();
        }
    }
}

void TextScreen::show_screen_comment(const uint8_t* body, size_t size) {
    for (size_t i = 0; i + 1 < size; i += 2) {
        // The attribute has to be set first, as teletype changes only the character. For a control
        // byte this leaves its glyph in the cell, while teletype just acts on the cursor.
        write_char_attr(body[i], body[i + 1], 1);
        teletype(body[i]);
    }
    write_char_attr(' ', 0x07, 160);
}

}  // namespace nax
