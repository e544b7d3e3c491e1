// unpack() on DOS: the decoder runs with DS = ES = SS = the work area's
// segment and its own stack inside the work area, so that its near
// pointers (work area = offset 0) reach the whole 64 KB without segment
// loads.  Its two callbacks run back in the program's segment and stack:
// decoder_read and decoder_write switch over, call the ReadCallback or
// WriteCallback with a FarPtr into the work area, and switch back.
//
// The program's stack position at the call and the callbacks' addresses
// are kept in the work area itself (the program's data are out of reach
// while the decoder runs); a callback's frames go below the saved stack
// position, where nothing of unpack's caller lives.
#include "decoder/decoder_io.h"
#include "decoder/unpack.h"

namespace {

// Work-area offsets this frame owns.
constexpr uint16_t kSavedStackSegment = 0x8302;
constexpr uint16_t kSavedStackPointer = 0x8304;
constexpr uint16_t kReadCallback = 0xD618;   // offset, then code segment
constexpr uint16_t kWriteCallback = 0xD61C;  // offset, then code segment
constexpr uint16_t kDecoderStackTop = 0xE7F8;

// Switches from the decoder's stack to the program's, calls the callback
// at `callback` (an offset in the program's code segment) with
// FarPtr{offset, work segment} and `count`, and switches back.  Runs with
// DS = SS = the work segment; the callback returns with the program's DS,
// ES and SS as it found them.
inline uint16_t call_out(uint16_t callback, uint16_t offset, uint16_t count) {
    uint32_t result;
    uint32_t far_offset = offset;
    uint32_t count32 = count;
    asm volatile(
        "movw %%ss, %%bx\n\t"
        "movw %%sp, %%si\n\t"
        "movw %c[saved_ss], %%ss\n\t"
        "movw %c[saved_sp], %%sp\n\t"
        "pushw %%bx\n\t"
        "pushw %%si\n\t"
        "movw %%ss, %%si\n\t"
        "movw %%si, %%ds\n\t"
        "movw %%si, %%es\n\t"
        "movl %%ebx, %%eax\n\t"
        "shll $16, %%eax\n\t"
        "movw %%dx, %%ax\n\t"
        "movl %%ecx, %%edx\n\t"
        "calll *%%edi\n\t"
        "popw %%si\n\t"
        "popw %%bx\n\t"
        "movw %%bx, %%ss\n\t"
        "movw %%si, %%sp\n\t"
        "movw %%bx, %%ds\n\t"
        "movw %%bx, %%es"
        : "=a"(result), "+d"(far_offset), "+c"(count32)
        : "D"(uint32_t{callback}), [saved_ss] "i"(kSavedStackSegment), [saved_sp] "i"(kSavedStackPointer)
        : "ebx", "esi", "memory", "cc");
    return static_cast<uint16_t>(result);
}

// The decoder's entry on its own stack.  The work area is offset 0 of DS,
// and passing it as a constant lets the optimiser fold it into every field
// access of the decoder (this is decode_stream's only caller): absolute
// addresses instead of a base register, about 250 bytes less code and one more
// free register.
uint16_t decode_on_work_stack() { return decode_stream(nullptr); }

uint16_t callback_at(const uint8_t* work_area, uint16_t slot) {
    return static_cast<uint16_t>(work_area[slot] | work_area[slot + 1] << 8);
}

}  // namespace

int16_t decoder_read(uint8_t* work_area, uint16_t buffer_offset, uint16_t capacity) {
    return static_cast<int16_t>(call_out(callback_at(work_area, kReadCallback), buffer_offset, capacity));
}

uint16_t decoder_write(uint8_t* work_area, uint16_t buffer_offset, uint16_t count) {
    return call_out(callback_at(work_area, kWriteCallback), buffer_offset, count);
}

// The work area must begin on a paragraph: the decoder addresses it from
// offset 0 of its own segment.
uint16_t unpack(FarPtr work_area, ReadCallback read, WriteCallback write) {
    const uint16_t segment = static_cast<uint16_t>(work_area.segment + work_area.offset / 16);
    uint32_t result;
    asm volatile(
        "movw %w[segment], %%es\n\t"
        "movw %%ss, %%es:%c[saved_ss]\n\t"
        "movw %%sp, %%es:%c[saved_sp]\n\t"
        "movw %w[read], %%es:%c[read_at]\n\t"
        "movw %%cs, %%es:%c[read_at]+2\n\t"
        "movw %w[write], %%es:%c[write_at]\n\t"
        "movw %%cs, %%es:%c[write_at]+2\n\t"
        "movw %w[segment], %%ds\n\t"
        "movw %w[segment], %%ss\n\t"
        "movl $%c[stack_top], %%esp\n\t"
        "calll %P[decode]\n\t"
        "movw %c[saved_ss], %%ss\n\t"
        "movw %c[saved_sp], %%sp\n\t"
        "movw %%ss, %%dx\n\t"
        "movw %%dx, %%ds\n\t"
        "movw %%dx, %%es"
        : "=&a"(result)
        : [segment] "r"(segment), [read] "r"(read), [write] "r"(write), [decode] "i"(decode_on_work_stack),
          [saved_ss] "i"(kSavedStackSegment), [saved_sp] "i"(kSavedStackPointer), [read_at] "i"(kReadCallback),
          [write_at] "i"(kWriteCallback), [stack_top] "i"(uint32_t{kDecoderStackTop})
        : "ecx", "edx", "memory", "cc");
    return static_cast<uint16_t>(result);
}
