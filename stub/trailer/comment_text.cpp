// Keyboard reassignments dropped from text comments.
//
// ANSI.SYS reads ESC [ parameters final, and a sequence that ends in 'p'
// redefines a key: a comment could make Enter type a command.  The filter
// reads the same sequences:
//
//   sequence  = ESC '[' { parameter } final
//   final     = a byte 0x40..0x7E
//   parameter = any other byte; a quote ('"' or '\'') opens a string that
//               runs to the next quote, which may hold any bytes
//
// Text outside sequences passes at once.  The bytes of a sequence are held
// until its final byte: with 'p' they are dropped, with any other final
// they are printed as they came.  A sequence is dropped whole, up to its
// final byte outside strings, when it holds a quote (strings belong to
// reassignments), an ESC (the held bytes go and the ESC starts a new
// sequence) or more bytes than the hold buffer takes.
//
// Why nothing printed can make ANSI.SYS see a reassignment: the bytes
// released together are ESC '[', parameters without quote or ESC, and one
// final byte other than 'p'.  So they hold no 'p', no string that could
// run on into the text behind, and no second sequence start; wherever
// ANSI.SYS ends such a sequence, it is back in plain text by the end of
// them.  Dropped bytes never reach it at all.
#include "trailer/comment_text.h"

#include "platform/platform.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
// Colour and cursor sequences of DOS comments take some 10 to 15 bytes
// ("ESC[0;1;33;44m" is 14).
constexpr uint8_t kHeldBytes = 24;

// CommentText::state: 0 in plain text, 1 to kHeldBytes the number of bytes
// held (held[0] is the ESC), or dropping a sequence, inside a string or not.
constexpr uint8_t kDropping = 0xFE;
constexpr uint8_t kDroppingString = 0xFF;

struct CommentText {
    uint8_t held[kHeldBytes];
    uint8_t state;
};

CommentText g_text;

bool is_final(uint8_t c) { return c >= 0x40 && c <= 0x7E; }
bool is_quote(uint8_t c) { return c == '"' || c == '\''; }

}  // namespace

void begin_comment_text() { g_text.state = 0; }

// Kept out of line: inlined into the display loop it cost 160 more bytes
// of the DOS image.
__attribute__((noinline)) void print_comment_char(uint8_t c) {
    CommentText& t = g_text;
    uint8_t n = t.state;
    if (n >= kDropping) {
        if (is_quote(c))
            n ^= kDropping ^ kDroppingString;
        else if (n == kDropping && is_final(c))
            n = 0;
        t.state = n;
        return;
    }
    bool ends = true;  // plain text is held and printed at once
    if (c == kEsc) {
        n = 0;  // an unfinished sequence in front is dropped
        ends = false;
    } else if (n == 1) {
        ends = c != '[';  // ESC and another byte: no sequence
    } else if (n > 1) {
        if (is_quote(c) || n == kHeldBytes) {
            t.state = is_quote(c) ? kDroppingString : kDropping;
            return;
        }
        if (c == 'p') {
            t.state = 0;
            return;
        }
        ends = is_final(c);
    }
    t.held[n++] = c;
    t.state = n;
    if (!ends) return;
    for (uint8_t i = 0; i < n; ++i) print_char(static_cast<char>(t.held[i]));
    t.state = 0;
}
