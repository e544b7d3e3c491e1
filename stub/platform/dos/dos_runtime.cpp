// The few C library functions GCC may emit calls to in freestanding code
// (struct copies, zero-initialised arrays).  They use DS:SI and ES:DI, so
// they work in whatever segment the caller runs in, the decoder's included.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
    void* to = destination;
    asm volatile("rep movsb" : "+D"(to), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    if (destination <= source) return memcpy(destination, source, count);
    // Backwards from the last byte, so that an overlap reads each byte
    // before it is overwritten.
    uint8_t* to = static_cast<uint8_t*>(destination) + count - 1;
    const uint8_t* from = static_cast<const uint8_t*>(source) + count - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    void* to = destination;
    asm volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
    return destination;
}

int memcmp(const void* a, const void* b, size_t count) {
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    for (; count != 0; --count, ++x, ++y)
        if (*x != *y) return *x - *y;
    return 0;
}

}  // extern "C"
