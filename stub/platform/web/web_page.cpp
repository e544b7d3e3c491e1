// The calls into the page's script (web_page.h).  The page's object
// Module.naxPage answers them (web/page/nax_session.js); page_key waits for
// its promise, the run's stack kept aside meanwhile (Asyncify), and
// page_exit throws, which ends the run where it stands.
//
// A path goes to the page as its DOS bytes, one character each (0-255):
// names may hold any byte from 0x80 up, which is code page 437 text, not
// UTF-8, and the page shows them as such.
#include "platform/web/web_page.h"

#include <emscripten/emscripten.h>

EM_JS(void, page_console, (const uint8_t* data, size_t size),
      { Module.naxPage.console(HEAPU8.slice(data, data + size)); });

#if defined(NAX_WEB_LISTED_KEYS)
// The build without Asyncify, for measuring what it costs: the keys come
// from a list the page gave before the run.
EM_JS(uint16_t, page_listed_key, (), { return Module.naxPage.listedKey(); });
uint16_t page_key() { return page_listed_key(); }
#else
EM_ASYNC_JS(uint16_t, page_next_key, (), { return await Module.naxPage.key(); });
uint16_t page_key() { return page_next_key(); }
#endif

EM_JS(int, page_file_create, (const char* path), {
    return Module.naxPage.fileCreate(String.fromCharCode.apply(null, HEAPU8.subarray(path, HEAPU8.indexOf(0, path))));
});

EM_JS(void, page_file_write, (int id, const uint8_t* data, size_t size),
      { Module.naxPage.fileWrite(id, HEAPU8.subarray(data, data + size)); });

EM_JS(void, page_file_time, (int id, uint16_t dos_time, uint16_t dos_date),
      { Module.naxPage.fileTime(id, dos_time, dos_date); });

EM_JS(void, page_file_close, (int id), { Module.naxPage.fileClose(id); });

EM_JS(void, page_file_delete, (int id), { Module.naxPage.fileDelete(id); });

EM_JS(void, page_folder, (const char* path), {
    Module.naxPage.folder(String.fromCharCode.apply(null, HEAPU8.subarray(path, HEAPU8.indexOf(0, path))));
});

EM_JS(void, page_text_screen, (const uint8_t* cells, int cursor_row, int cursor_column),
      { Module.naxPage.textScreen(HEAPU8.slice(cells, cells + 4000), cursor_row, cursor_column); });

EM_JS(void, page_picture, (const uint8_t* palette, const uint8_t* pixels),
      { Module.naxPage.picture(HEAPU8.slice(palette, palette + 768), HEAPU8.slice(pixels, pixels + 64000)); });

// 'unwind' is the value the module's runtime takes for a run that stops
// on purpose.
EM_JS(void, page_exit, (int code), {
    Module.naxPage.exit(code);
    throw 'unwind';
});
