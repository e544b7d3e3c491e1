// What the web build hands to the page, and what it asks of it: calls
// into the page's script (web_page.cpp declares them with EM_JS, the key
// with EM_ASYNC_JS, so that the run waits for it where it stands).
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

// Console output of the run, the bytes DOS standard output gets.
void page_console(const uint8_t* data, size_t size);
// Waits for the page's next key: character code in bits 0-7, scan code in
// bits 8-15.
uint16_t page_key();
// A file of drive C: the run creates (its DOS path from the root, without
// drive and leading backslash), its data, its time, its end and its
// removal; each is an id the page gives.  A folder the run makes.
int page_file_create(const char* path);
void page_file_write(int id, const uint8_t* data, size_t size);
void page_file_time(int id, uint16_t dos_time, uint16_t dos_date);
void page_file_close(int id);
void page_file_delete(int id);
void page_folder(const char* path);
// The screen: text mode cells (80x25 pairs of character and attribute) and
// the cursor, or a picture (768 palette bytes of 6 bits, 64000 pixels).
void page_text_screen(const uint8_t* cells, int cursor_row, int cursor_column);
void page_picture(const uint8_t* palette, const uint8_t* pixels);
// The run's end, with its exit code; does not return to the stub.
[[noreturn]] void page_exit(int code);

}  // extern "C"
