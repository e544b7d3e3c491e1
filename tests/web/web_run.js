// Runs a self-extracting file in the web build under node, as the page
// runs it, and leaves what `nax run` leaves:
//
//   node web_run.js NAX_JS ARCHIVE KEYS FOLDER [ARCHIVE_AFTER]
//
// The transcript goes to standard output and the exit code is the run's.
// KEYS (one character a key, latin-1, end of keys counting as Esc as for
// `nax run`) are handed out as the run asks; the files of drive C: are
// written into FOLDER with their DOS times as local times, and the archive
// as the run left it to ARCHIVE_AFTER.
"use strict";
const fs = require("fs");
const path = require("path");
const { naxRun, naxKeyCode } = require(path.join(__dirname, "../../web/page/nax_session.js"));

function dosTime(time, date) {
    return new Date(1980 + (date >> 9), ((date >> 5) & 0x0F) - 1, date & 0x1F, time >> 11, (time >> 5) & 0x3F,
        (time & 0x1F) * 2);
}

async function main() {
    const [naxJs, archivePath, keys, folder, archiveAfter] = process.argv.slice(2);
    fs.mkdirSync(folder, { recursive: true });
    const createModule = require(path.resolve(naxJs));
    const files = new Map();
    let next = 1;
    const out = [];
    let key = 0;
    // The DOS bytes of a name as the bytes of the host's name, as `nax run`
    // writes them.
    const local = (p) => Buffer.concat([Buffer.from(folder + path.sep), Buffer.from(p.split("\\").join(path.sep), "latin1")]);
    const host = {
        console(bytes) { out.push(Buffer.from(bytes)); },
        key() { return Promise.resolve(key < keys.length ? naxKeyCode(keys[key++]) : 0x011B); },
        listedKey() { return key < keys.length ? naxKeyCode(keys[key++]) : 0x011B; },
        fileCreate(p) {
            const id = next++;
            files.set(id, { path: p, fd: fs.openSync(local(p), "w"), when: null });
            return id;
        },
        fileWrite(id, bytes) { fs.writeSync(files.get(id).fd, bytes); },
        fileTime(id, time, date) { files.get(id).when = dosTime(time, date); },
        fileClose(id) {
            const f = files.get(id);
            fs.closeSync(f.fd);
            f.fd = null;
            if (f.when) fs.utimesSync(local(f.path), f.when, f.when);
        },
        fileDelete(id) {
            const f = files.get(id);
            if (f.fd !== null) fs.closeSync(f.fd);
            fs.rmSync(local(f.path));
            files.delete(id);
        },
        folder(p) { fs.mkdirSync(local(p)); },
        textScreen() {},
        picture() {},
    };
    const run = await naxRun(createModule, fs.readFileSync(archivePath), host);
    process.stdout.write(Buffer.concat(out));
    if (archiveAfter) fs.writeFileSync(archiveAfter, run.archive);
    process.exitCode = run.code;
}

main().catch((e) => {
    console.error(e);
    process.exitCode = 100;
});
