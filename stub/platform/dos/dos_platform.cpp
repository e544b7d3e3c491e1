// The platform operations over the MS-DOS and BIOS services.
//
// Each operation is one software interrupt: INT 21h for files, directories,
// drives, memory, console output and exit, INT 16h for the keyboard.  DOS
// reports failure with the carry flag, which the asm hands back through a
// flag output.  Near pointers are offsets in the program's segment, which
// DS and ES always hold outside these asm blocks; a far buffer is reached
// by loading its segment into DS (or ES) for the one call and restoring it.
#include "platform/platform.h"

namespace {

// Where the PSP (at offset 0 of DS) holds the environment block's segment.
constexpr uint16_t kPspEnvironmentSegment = 0x2C;

// INT 21h with AX, BX, CX and DS:DX; returns AX through *ax_out and true
// when the carry flag is clear.
bool dos_call(uint16_t ax, uint16_t bx, uint16_t cx, const void* dx, uint16_t* ax_out) {
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "b"(bx), "c"(cx), "d"(dx) : "memory");
    *ax_out = ax;
    return !carry;
}

// INT 21h on a buffer in another segment: AH, BX, CX and seg:DX.
bool dos_far_call(uint16_t ax, uint16_t bx, uint16_t cx, FarPtr buffer, uint16_t* ax_out) {
    bool carry;
    asm volatile(
        "pushw %%ds\n\t"
        "movw %w[segment], %%ds\n\t"
        "int $0x21\n\t"
        "popw %%ds"
        : "+a"(ax), "=@ccc"(carry)
        : "b"(bx), "c"(cx), "d"(buffer.offset), [segment] "r"(buffer.segment)
        : "memory");
    *ax_out = ax;
    return !carry;
}

// INT 21h AH=3Dh (open) or 3Ch (create) of a file, refusing a character
// device: DOS reaches a device (CON, NUL, AUX, a driver's name) by its name
// in any folder and with any extension, and a name from an archive must
// never send file data there.  IOCTL AX=4400h sets bit 7 of DX for a
// device, which is closed again.  `function` holds AX in its low half and
// CX in its high half, so that the three arguments travel in registers
// (82 bytes less code than four).
__attribute__((noinline)) bool open_handle(uint32_t function, const char* path, FileHandle* handle) {
    uint16_t ax = static_cast<uint16_t>(function);
    bool carry;
    asm volatile(
        "int $0x21\n\t"
        "jc 1f\n\t"
        "movw %%ax, %%bx\n\t"
        "movw $0x4400, %%ax\n\t"
        "int $0x21\n\t"
        "movw %%bx, %%ax\n\t"
        "testb $0x80, %%dl\n\t"
        "jz 1f\n\t"
        "movb $0x3E, %%ah\n\t"
        "int $0x21\n\t"
        "stc\n"
        "1:"
        : "+a"(ax), "=@ccc"(carry), "+d"(path)
        : "c"(static_cast<uint16_t>(function >> 16))
        : "bx", "memory");
    *handle = ax;
    return !carry;
}

}  // namespace

// ---- files -----------------------------------------------------------------

bool open_file(const char* path, Access access, FileHandle* handle) {
    return open_handle(0x3D00u | static_cast<uint8_t>(access), path, handle);
}

bool create_file(const char* path, uint8_t attributes, FileHandle* handle) {
    return open_handle(uint32_t{attributes} << 16 | 0x3C00u, path, handle);
}

// Out of line, as the calls are many and the body is larger than a call.
__attribute__((noinline)) void close_file(FileHandle handle) {
    uint16_t ignored;
    dos_call(0x3E00, handle, 0, nullptr, &ignored);
}

bool read_file(FileHandle handle, FarPtr buffer, uint16_t count, uint16_t* done) {
    return dos_far_call(0x3F00, handle, count, buffer, done);
}

bool write_file(FileHandle handle, FarPtr buffer, uint16_t count, uint16_t* done) {
    return dos_far_call(0x4000, handle, count, buffer, done);
}

bool seek_file(FileHandle handle, int32_t offset, SeekOrigin origin, uint32_t* position) {
    uint16_t low = static_cast<uint16_t>(0x4200 | static_cast<uint8_t>(origin));
    uint16_t high = static_cast<uint16_t>(static_cast<uint32_t>(offset));
    bool carry;
    asm volatile("int $0x21"
                 : "+a"(low), "+d"(high), "=@ccc"(carry)
                 : "b"(handle), "c"(static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16))
                 : "memory");
    *position = static_cast<uint32_t>(high) << 16 | low;
    return !carry;
}

// Four calls in one block: where the handle stands (AX=4201h), to `at`
// (4200h), the read (3Fh) into ES:DX, and back (4200h).  Operands are
// taken before anything is pushed, as some may be addressed from SP.  The
// read leaves CX as it was, so a short one shows as AX below CX.
bool read_file_at(FileHandle handle, uint32_t at, FarPtr buffer, uint16_t count) {
    uint16_t ax = 0x4201;
    bool carry;
    asm volatile(
        "movw %[segment], %%es\n\t"
        "xorw %%cx, %%cx\n\t"
        "xorw %%dx, %%dx\n\t"
        "int $0x21\n\t"
        "shll $16, %%edx\n\t"
        "movw %%ax, %%dx\n\t"
        "xchgl %%edx, %%esi\n\t"
        "movl %%edx, %%ecx\n\t"
        "shrl $16, %%ecx\n\t"
        "movw $0x4200, %%ax\n\t"
        "int $0x21\n\t"
        "movb $0x3F, %%ah\n\t"
        "movw %[count], %%cx\n\t"
        "movw %%di, %%dx\n\t"
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "popw %%ds\n\t"
        "int $0x21\n\t"
        "popw %%ds\n\t"
        "jc 1f\n\t"
        "cmpw %%cx, %%ax\n"
        "1:\n\t"
        "pushfw\n\t"
        "pushw %%ds\n\t"
        "popw %%es\n\t"
        "movl %%esi, %%ecx\n\t"
        "movw %%si, %%dx\n\t"
        "shrl $16, %%ecx\n\t"
        "movw $0x4200, %%ax\n\t"
        "int $0x21\n\t"
        "popfw"
        : "+a"(ax), "=@ccc"(carry), "+S"(at)
        : "b"(handle), "D"(buffer.offset), [segment] "rm"(buffer.segment), [count] "rm"(count)
        : "cx", "dx", "memory");
    return !carry;
}

__attribute__((noinline)) void delete_file(const char* path) {
    uint16_t ignored;
    dos_call(0x4100, 0, 0, path, &ignored);
}

void set_file_attributes(const char* path, uint8_t attributes) {
    uint16_t ignored;
    dos_call(0x4301, 0, attributes, path, &ignored);
}

// INT 21h AH=60h: the true name, the full path DOS resolves `path` to (drive,
// SUBST and JOIN undone, upper case, "." and ".." gone).
bool file_identity(const char* path, char* identity) {
    uint16_t ax = 0x6000;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "S"(path), "D"(identity) : "memory");
    return !carry;
}

void set_file_time(FileHandle handle, uint16_t dos_time, uint16_t dos_date) {
    uint16_t ax = 0x5701;
    asm volatile("int $0x21" : "+a"(ax) : "b"(handle), "c"(dos_time), "d"(dos_date) : "memory", "cc");
}

// ---- directories and drives ------------------------------------------------

bool make_directory(const char* path) {
    uint16_t ignored;
    return dos_call(0x3900, 0, 0, path, &ignored);
}

bool change_directory(const char* path) {
    uint16_t ignored;
    return dos_call(0x3B00, 0, 0, path, &ignored);
}

uint8_t get_current_drive() {
    uint16_t ax = 0x1900;
    asm volatile("int $0x21" : "+a"(ax) : : "cc");
    return static_cast<uint8_t>(ax);
}

bool get_current_directory(uint8_t drive, char* buffer) {
    uint16_t ax = 0x4700;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "d"(uint16_t{drive}), "S"(buffer) : "memory");
    return !carry;
}

// ---- memory ------------------------------------------------------------------

// The program's block starts at its PSP, whose segment ES holds.
bool resize_program_memory(uint16_t paragraphs) {
    uint16_t ignored;
    return dos_call(0x4A00, paragraphs, 0, nullptr, &ignored);
}

bool allocate_memory(uint16_t paragraphs, FarPtr* block) {
    block->offset = 0;
    return dos_call(0x4800, paragraphs, 0, nullptr, &block->segment);
}

void free_memory(FarPtr block) {
    uint16_t ax = 0x4900;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w[segment], %%es\n\t"
        "int $0x21\n\t"
        "popw %%es"
        : "+a"(ax)
        : [segment] "r"(block.segment)
        : "memory", "cc");
}

FarPtr environment_block() {
    uint16_t segment;
    asm("movw %c1, %0" : "=r"(segment) : "i"(kPspEnvironmentSegment));
    return FarPtr{0, segment};
}

// ---- console, keyboard, process ------------------------------------------------

// Out of line: a call is 12 bytes at each of its many sites, the INT 21h
// sequence about 20.
__attribute__((noinline)) void print_string(const char* text) {
    uint16_t ax = 0x0900;
    asm volatile("int $0x21" : "+a"(ax) : "d"(text) : "memory", "cc");
}

void print_char(char c) {
    uint16_t ax = 0x0200;
    asm volatile("int $0x21" : "+a"(ax) : "d"(static_cast<uint16_t>(static_cast<uint8_t>(c))) : "cc");
}

// The BIOS hands Ctrl-C over as character 3 and Ctrl-Break as 0000h, which
// DOS does not see at this call: the break handler is called for both, as
// DOS would call it.
Key read_key() {
    uint16_t ax = 0x0000;
    asm volatile("int $0x16" : "+a"(ax) : : "cc");
    if (ax == 0 || static_cast<uint8_t>(ax) == 3) asm volatile("int $0x23" : : : "memory");
    return Key{static_cast<uint8_t>(ax), static_cast<uint8_t>(ax >> 8)};
}

// INT 16h AH=01h shows the next key without taking it (ZF set: none).
void check_break() {
    uint16_t ax = 0x0100;
    bool none;
    asm volatile("int $0x16" : "+a"(ax), "=@ccz"(none) : : "cc");
    if (!none && (ax == 0 || static_cast<uint8_t>(ax) == 3)) read_key();
}

Key read_answer(Question) { return read_key(); }

bool entry_selected(const char*) { return true; }

void exit_program(uint8_t code) {
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | code)));
    __builtin_unreachable();
}
