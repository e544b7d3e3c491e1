// What ANSI.SYS acts on in console output, and everything else dropped.
//
//   output    = { text | sequence | dropped }
//   sequence  = ESC '[' [ number ] { ';' [ number ] } final
//   number    = digit { digit }                 (saturates at 65535)
//   final     = 'm' SGR | 'H' | 'f' cursor position | 'A' 'B' 'C' 'D' moves
//             | 's' save | 'u' restore | 'J' erase display | 'K' erase line
//   dropped   = ESC '[' { 0x20..0x3F } 0x40..0x7E   any other CSI: another
//                                    final, a private mark (< = > ?) or an
//                                    intermediate byte (mode switches,
//                                    status reports that answer back, ...)
//             | ESC (']' | 'P' | 'X' | '^' | '_') { byte } (BEL | ESC '\')
//                                    string controls: window titles, ...
//             | ESC { 0x20..0x2F } 0x30..0x7E   other escapes (reset, ...)
//             | ESC                 before any other byte, which is then read
//                                    anew
//   text      = any other byte, control characters included: the caller
//               shows or acts on them
//
// A CSI that meets a byte outside 0x20..0x7E, or that grows beyond
// kAnsiMaxSequenceBytes, is dropped as far as it came, and the byte is read
// anew.  Parameters behind the 16th are ignored.  The DOS stub has already
// taken out keyboard reassignments (ESC [ ... p) of comments; they are
// dropped here as any unknown final.
#include "ansi/ansi_parser.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBel = 0x07;

enum State : uint8_t {
    kText = 0,
    kEscape,        // behind ESC
    kCsi,           // behind ESC [
    kCsiDropped,    // a CSI that is not acted on, up to its final byte
    kEscDropped,    // ESC and intermediates, up to the final byte
    kString,        // a string control, up to BEL (OSC) or ESC '\'
    kStringEscape,  // ESC inside a string control
};

AnsiOp op_of(uint8_t final, bool* known) {
    *known = true;
    switch (final) {
        case 'm':
            return AnsiOp::sgr;
        case 'H':
        case 'f':
            return AnsiOp::cursor_position;
        case 'A':
            return AnsiOp::cursor_up;
        case 'B':
            return AnsiOp::cursor_down;
        case 'C':
            return AnsiOp::cursor_forward;
        case 'D':
            return AnsiOp::cursor_back;
        case 's':
            return AnsiOp::save_cursor;
        case 'u':
            return AnsiOp::restore_cursor;
        case 'J':
            return AnsiOp::erase_display;
        case 'K':
            return AnsiOp::erase_line;
        default:
            *known = false;
            return AnsiOp::text;
    }
}

void start_sequence(AnsiParser& p) {
    p.state = kEscape;
    p.raw[0] = kEsc;
    p.raw_count = 1;
}

}  // namespace

bool ansi_feed(AnsiParser& p, uint8_t c, AnsiAction& action) {
    switch (p.state) {
        case kText:
            break;
        case kEscape:
            if (c == '[') {
                p.state = kCsi;
                p.raw[p.raw_count++] = c;
                p.param_count = 0;
                p.private_mark = false;
                for (uint16_t& v : p.params) v = 0;
                return false;
            }
            if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
                p.state = kString;
                return false;
            }
            if (c >= 0x20 && c <= 0x2F) {
                p.state = kEscDropped;
                return false;
            }
            p.state = kText;
            if (c >= 0x30 && c <= 0x7E) return false;  // a two-byte escape, dropped
            break;                                     // the lone ESC goes; c is read anew
        case kCsi:
        case kCsiDropped:
            if (c < 0x20 || c > 0x7E) {
                p.state = kText;  // broken off: dropped, c read anew
                break;
            }
            if (c >= 0x40) {
                bool known = false;
                const AnsiOp op = op_of(c, &known);
                const bool acted = p.state == kCsi && known && p.raw_count < kAnsiMaxSequenceBytes;
                p.state = kText;
                if (!acted) return false;
                p.raw[p.raw_count++] = c;
                action.op = op;
                action.byte = c;
                action.param_count = p.param_count;
                for (uint8_t i = 0; i < kAnsiMaxParams; ++i) action.params[i] = p.params[i];
                action.raw = p.raw;
                action.raw_size = p.raw_count;
                return true;
            }
            if (p.state == kCsiDropped) return false;
            if (p.raw_count == kAnsiMaxSequenceBytes - 1 || c < '0' || c > ';' || c == ':') {
                p.state = kCsiDropped;  // too long, an intermediate, a private mark
                return false;
            }
            p.raw[p.raw_count++] = c;
            if (p.param_count == 0) p.param_count = 1;
            if (c == ';') {
                if (p.param_count < 0xFF) ++p.param_count;
            } else if (p.param_count <= kAnsiMaxParams) {
                uint16_t& v = p.params[p.param_count - 1];
                const uint32_t next = uint32_t{v} * 10 + (c - '0');
                v = next > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(next);
            }
            return false;
        case kEscDropped:
            if (c >= 0x20 && c <= 0x2F) return false;
            p.state = kText;
            if (c >= 0x30 && c <= 0x7E) return false;
            break;
        case kString:
            if (c == kBel) p.state = kText;
            if (c == kEsc) p.state = kStringEscape;
            return false;
        case kStringEscape:
            p.state = c == '\\' ? kText : kString;
            if (c == kEsc) p.state = kStringEscape;
            return false;
    }
    if (c == kEsc) {
        start_sequence(p);
        return false;
    }
    action.op = AnsiOp::text;
    action.byte = c;
    action.param_count = 0;
    action.raw = nullptr;
    action.raw_size = 0;
    return true;
}

uint16_t ansi_param(const AnsiAction& action, uint8_t index, uint16_t fallback) {
    if (index >= action.param_count || index >= kAnsiMaxParams || action.params[index] == 0) return fallback;
    return action.params[index];
}

uint8_t ansi_sgr_attribute(uint8_t attribute, const AnsiAction& action) {
    // ANSI colour numbers (red first) to the BIOS colour order (blue first).
    static constexpr uint8_t kBios[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const uint8_t count = action.param_count == 0 ? 1 : action.param_count;
    for (uint8_t i = 0; i < count && i < kAnsiMaxParams; ++i) {
        const uint16_t n = action.params[i];
        if (n == 0) {
            attribute = kAnsiDefaultAttribute;
        } else if (n == 1) {
            attribute |= 0x08;
        } else if (n == 5) {
            attribute |= 0x80;
        } else if (n == 7) {
            attribute = static_cast<uint8_t>((attribute & 0x88) | (attribute & 0x07) << 4 | (attribute >> 4 & 0x07));
        } else if (n == 8) {
            attribute = static_cast<uint8_t>((attribute & 0xF0) | (attribute >> 4 & 0x07));
        } else if (n == 22) {
            attribute &= 0xF7;
        } else if (n == 25) {
            attribute &= 0x7F;
        } else if (n >= 30 && n <= 37) {
            attribute = static_cast<uint8_t>((attribute & 0xF8) | kBios[n - 30]);
        } else if (n >= 40 && n <= 47) {
            attribute = static_cast<uint8_t>((attribute & 0x8F) | kBios[n - 40] << 4);
        }
    }
    return attribute;
}
