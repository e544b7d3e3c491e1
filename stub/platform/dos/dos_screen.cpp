// The screen operations over the BIOS video services (INT 10h) and the VGA
// adapter: the colour registers at ports 3C8h/3C9h and the 320x200 frame
// buffer at segment A000h.
#include "platform/platform.h"

namespace {

constexpr uint16_t kDacWriteIndexPort = 0x3C8;  // 3C9h, the data port, follows it
constexpr uint16_t kFrameBufferSegment = 0xA000;

}  // namespace

void set_video_mode(uint8_t mode) {
    uint16_t ax = mode;
    asm volatile("int $0x10" : "+a"(ax) : : "cc", "memory");
}

// AH=09h writes at the cursor on page BH and leaves the cursor in place.
void write_char_attr(uint8_t character, uint8_t attribute, uint16_t count) {
    uint16_t ax = static_cast<uint16_t>(0x0900 | character);
    asm volatile("int $0x10" : "+a"(ax) : "b"(uint16_t{attribute}), "c"(count) : "cc");
}

// AH=0Eh on page 0; BL (the foreground in graphics modes) is left at 0.
void teletype_char(uint8_t character) {
    uint16_t ax = static_cast<uint16_t>(0x0E00 | character);
    asm volatile("int $0x10" : "+a"(ax) : "b"(uint16_t{0}) : "cc");
}

// Index 0 to the write index port, then the 768 components to the data
// port; the adapter advances the index after every third byte.
void set_palette(const uint8_t* rgb) {
    uint16_t count = kPaletteBytes;
    asm volatile(
        "xorb %%al, %%al\n\t"
        "outb %%al, %%dx\n\t"
        "incw %%dx\n\t"
        "rep outsb"
        : "+S"(rgb), "+c"(count)
        : "d"(kDacWriteIndexPort)
        : "eax", "memory");
}

void copy_to_video_memory(FarPtr pixels) {
    uint16_t words = kPictureBytes / 2;
    uint16_t source = pixels.offset;
    uint16_t destination = 0;
    asm volatile(
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movw %w[frame], %%es\n\t"
        "movw %w[segment], %%ds\n\t"
        "rep movsw\n\t"
        "popw %%es\n\t"
        "popw %%ds"
        : "+S"(source), "+D"(destination), "+c"(words)
        : [segment] "r"(pixels.segment), [frame] "r"(kFrameBufferSegment)
        : "memory");
}
