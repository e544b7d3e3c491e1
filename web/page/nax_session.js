// One run of a self-extracting file in the WebAssembly module (nax.js),
// for the page and for node alike.
//
//   const run = await naxRun(createNaxModule, archiveBytes, host);
//   run.code: the stub's exit code; run.archive: the archive's bytes after
//   the run (a repair rewrites them)
//
// `host` answers the module's calls:
//   console(bytes)                   what DOS standard output gets
//   key() -> Promise<number>         the next key: character | scan << 8
//   fileCreate(path) -> id           a file of C: ("DIR\\NAME.EXT"), a path's
//                                    DOS bytes as characters 0-255 (code page
//                                    437 from 0x80 up, as its names are)
//   fileWrite(id, bytes)             its data, in order (a view: copy it)
//   fileTime(id, dosTime, dosDate), fileClose(id), fileDelete(id)
//   folder(path)                     a folder of C:, its path as fileCreate's
//   textScreen(cells, row, column)   4000 bytes of character and attribute
//   picture(palette, pixels)         768 bytes of 6-bit RGB, 320x200 pixels
// Each run gets a module of its own: a run ends where it stands.
"use strict";

(function (root) {
    // Conventional memory the stub may use, in paragraphs, as `nax run` gives it.
    const kFreeParagraphs = 0x9000;

    async function naxRun(createModule, archiveBytes, host) {
        let exited;
        const done = new Promise((resolve, reject) => {
            exited = resolve;
            host.fail = reject;
        });
        const page = Object.assign({}, host, {
            exit(code) {
                exited(code);
            },
        });
        const module = await createModule({
            naxPage: page,
            print() {},
            printErr() {},
            onAbort(what) {
                host.fail(new Error("the module stopped: " + what));
            },
        });
        const at = module._malloc(archiveBytes.length);
        // The module's memory ends at 2 GB; a file it cannot hold is refused.
        if (!at) throw new Error(`the file (${archiveBytes.length} bytes) does not fit in the page's memory`);
        module.HEAPU8.set(archiveBytes, at);
        try {
            const running = module.ccall("nax_web_run", null, ["number", "number", "number"],
                [at, archiveBytes.length, kFreeParagraphs], { async: true });
            if (running && running.catch) running.catch(stopped);
        } catch (e) {
            stopped(e);
        }
        function stopped(e) {
            if (e !== "unwind") host.fail(e);
        }
        const code = await done;
        return { code, archive: module.HEAPU8.slice(at, at + archiveBytes.length) };
    }

    // The font and code page 437 of the module: 256 glyphs of 16 rows, and
    // the Unicode character of each code.
    async function naxTables(createModule) {
        const module = await createModule({ naxPage: {}, print() {}, printErr() {} });
        const font = module.HEAPU8.slice(module._nax_web_font(), module._nax_web_font() + 4096);
        const cp437 = module.HEAPU16.slice(module._nax_web_cp437() / 2, module._nax_web_cp437() / 2 + 256);
        return { font, cp437: String.fromCharCode.apply(null, cp437) };
    }

    // A key as the page or a test names it: one character (Enter for "\r"
    // or "\n", Esc for "\x1b"), as the keyboard gives it to DOS.
    function naxKeyCode(character) {
        const c = character.charCodeAt(0) & 0xFF;
        if (c === 0x1B) return 0x011B;
        if (c === 0x0A || c === 0x0D) return 0x1C0D;
        return c;
    }

    const api = { naxRun, naxTables, naxKeyCode };
    if (typeof module === "object" && module.exports) module.exports = api;
    else Object.assign(root, api);
})(typeof self !== "undefined" ? self : this);
