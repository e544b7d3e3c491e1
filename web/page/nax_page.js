// The page: opens a self-extracting file, runs it in the module
// (nax_session.js), paints the DOS screen on the canvas with the VGA font,
// keeps the screen's text as page text, takes keys, and lists the files
// the run wrote, each to download on its own or all in one zip.
//
// The canvas is 640x480, the 4:3 of a VGA monitor: text mode's 640x400
// pixels and a picture's 320x200 are stretched to it row by row, each
// canvas row showing the source row (y * height / 480), as the monitor
// stretches them.
"use strict";

(function () {
    const kWidth = 640;
    const kHeight = 480;
    // The 16 colours of the VGA's text mode, as its palette sets them.
    const kTextColours = [
        [0, 0, 0], [0, 0, 170], [0, 170, 0], [0, 170, 170], [170, 0, 0], [170, 0, 170], [170, 85, 0],
        [170, 170, 170], [85, 85, 85], [85, 85, 255], [85, 255, 85], [85, 255, 255], [255, 85, 85],
        [255, 85, 255], [255, 255, 85], [255, 255, 255]];
    const kBlinkMilliseconds = 267;

    const canvas = document.getElementById("screen");
    const context = canvas.getContext("2d");
    const image = context.createImageData(kWidth, kHeight);
    const screenText = document.getElementById("screen-text");
    const status = document.getElementById("status");
    const log = document.getElementById("log");
    const rows = document.getElementById("file-rows");

    let tables = null;  // the module's font and code page 437
    let shown = null;  // { cells, row, column } or { palette, pixels }
    let blinkOn = true;
    let keyWaiter = null;
    let running = false;
    let lastArchive = null;

    // ---- the screen ----------------------------------------------------------

    function paintText(cells, cursorRow, cursorColumn) {
        const data = image.data;
        for (let y = 0; y < kHeight; ++y) {
            const source = Math.floor(y * 400 / kHeight);
            const row = source >> 4;
            const line = source & 15;
            for (let column = 0; column < 80; ++column) {
                const character = cells[2 * (row * 80 + column)];
                const attribute = cells[2 * (row * 80 + column) + 1];
                let bits = tables.font[character * 16 + line];
                if ((attribute & 0x80) && !blinkOn) bits = 0;
                if (row === cursorRow && column === cursorColumn && line >= 14 && blinkOn) bits = 0xFF;
                const fg = kTextColours[attribute & 15];
                const bg = kTextColours[(attribute >> 4) & 7];
                for (let x = 0; x < 8; ++x) {
                    const c = bits & (0x80 >> x) ? fg : bg;
                    const at = 4 * (y * kWidth + column * 8 + x);
                    data[at] = c[0];
                    data[at + 1] = c[1];
                    data[at + 2] = c[2];
                    data[at + 3] = 255;
                }
            }
        }
        context.putImageData(image, 0, 0);
    }

    // The VGA's colour registers keep 6 bits; the monitor shows 0-63 as 0-255.
    const eightBit = (v) => ((v & 63) << 2) | ((v & 63) >> 4);

    function paintPicture(palette, pixels) {
        const data = image.data;
        for (let y = 0; y < kHeight; ++y) {
            const source = Math.floor(y * 200 / kHeight);
            for (let x = 0; x < kWidth; ++x) {
                const index = pixels[source * 320 + (x >> 1)];
                const at = 4 * (y * kWidth + x);
                data[at] = eightBit(palette[3 * index]);
                data[at + 1] = eightBit(palette[3 * index + 1]);
                data[at + 2] = eightBit(palette[3 * index + 2]);
                data[at + 3] = 255;
            }
        }
        context.putImageData(image, 0, 0);
    }

    function paint() {
        if (!shown) return;
        if (shown.cells) paintText(shown.cells, shown.row, shown.column);
        else paintPicture(shown.palette, shown.pixels);
    }

    // The screen's characters as text, code page 437 shown as Unicode.
    function textOf(cells) {
        const lines = [];
        for (let row = 0; row < 25; ++row) {
            let line = "";
            for (let column = 0; column < 80; ++column) line += tables.cp437[cells[2 * (row * 80 + column)]];
            lines.push(line.replace(/\s+$/, ""));
        }
        while (lines.length && lines[lines.length - 1] === "") lines.pop();
        return lines.join("\n");
    }

    setInterval(() => {
        blinkOn = !blinkOn;
        if (shown && shown.cells) paint();
    }, kBlinkMilliseconds);

    // ---- keys ----------------------------------------------------------------

    // A key as DOS gets it: character code and scan code.
    const kNamedKeys = {
        Enter: 0x1C0D, Escape: 0x011B, Backspace: 0x0E08, Tab: 0x0F09, " ": 0x3920,
        ArrowUp: 0x4800, ArrowDown: 0x5000, ArrowLeft: 0x4B00, ArrowRight: 0x4D00,
        Home: 0x4700, End: 0x4F00, PageUp: 0x4900, PageDown: 0x5100, Insert: 0x5200, Delete: 0x5300,
    };

    function dosKey(event) {
        // Control and a letter: its control code (Ctrl-C, 3, stops the run).
        if (event.ctrlKey && /^[a-z]$/i.test(event.key)) return event.key.toUpperCase().charCodeAt(0) & 0x1F;
        if (event.key in kNamedKeys) return kNamedKeys[event.key];
        if (event.key.length !== 1) return null;  // Shift, Control and the like
        const code = event.key.charCodeAt(0);
        return code < 0x100 ? code : null;
    }

    document.addEventListener("keydown", (event) => {
        if (!keyWaiter || event.altKey || event.metaKey) return;
        const key = dosKey(event);
        if (key === null || (event.ctrlKey && key > 0x1F)) return;
        event.preventDefault();
        const resolve = keyWaiter;
        keyWaiter = null;
        document.body.dataset.state = "running";
        resolve(key);
    });

    // ---- the files -------------------------------------------------------------

    let files = new Map();
    let nextId = 1;  // ids are never reused: a file removed keeps its own

    // A file's data goes to the browser's blob store (which may keep it on
    // disk) every kFoldBytes as it is written, so that the page itself holds
    // little of it.  The store may refuse what goes beyond its room; such a
    // blob cannot be read, and the page finds that out after the run
    // (keptFiles), for the table and the zip to say so.
    const kFoldBytes = 16 << 20;

    function fold(file) {
        if (file.blob && !file.chunks.length) return;
        const parts = file.blob ? [file.blob, ...file.chunks] : file.chunks;
        file.blob = new Blob(parts, { type: "application/octet-stream" });
        file.chunks = [];
        file.held = 0;
    }

    // Whether the browser kept a blob's bytes.
    async function readable(blob) {
        if (!blob.size) return true;
        try {
            await blob.slice(blob.size - 1).arrayBuffer();
            return true;
        } catch (e) {
            return false;
        }
    }

    // After the run: the files whose data the browser did not keep are
    // marked so and cannot be downloaded.  Gives how many there are.  A blob
    // made of others cannot be read when one of them cannot, so the files
    // are looked at all in one first, and a group that fails in halves.
    async function keptFiles() {
        let lost = 0;
        async function check(group) {
            if (!group.length || await readable(new Blob(group.map((file) => file.blob)))) return;
            if (group.length > 1) {
                await check(group.slice(0, group.length >> 1));
                await check(group.slice(group.length >> 1));
                return;
            }
            const file = group[0];
            file.closed = false;
            file.result = "Not kept: more than the browser holds";
            updateRow(file);
            ++lost;
        }
        await check(Array.from(files.values()).filter((file) => file.closed && file.size));
        return lost;
    }

    function dosDate(time, date) {
        return new Date(1980 + (date >> 9), ((date >> 5) & 15) - 1, date & 31, time >> 11, (time >> 5) & 63,
            (time & 31) * 2);
    }

    function two(n) {
        return String(n).padStart(2, "0");
    }

    function shownTime(when) {
        if (!when) return "";
        return `${when.getFullYear()}-${two(when.getMonth() + 1)}-${two(when.getDate())} ` +
            `${two(when.getHours())}:${two(when.getMinutes())}:${two(when.getSeconds())}`;
    }

    function save(name, blob) {
        const a = document.createElement("a");
        a.href = URL.createObjectURL(blob);
        a.download = name;
        document.body.appendChild(a);
        a.click();
        a.remove();
        setTimeout(() => URL.revokeObjectURL(a.href), 60000);
    }

    // A DOS path as text: its bytes are code page 437, as the screen shows
    // them ("\\" between the names).
    function shownPath(path) {
        return Array.from(path, (c) => tables.cp437[c.charCodeAt(0) & 0xFF]).join("");
    }

    function addRow(file) {
        const tr = document.createElement("tr");
        const cells = [file.name, "", "", "", ""].map((text) => {
            const td = document.createElement("td");
            td.textContent = text;
            tr.appendChild(td);
            return td;
        });
        cells[1].className = "size";
        const button = document.createElement("button");
        button.type = "button";
        button.textContent = "Download";
        button.addEventListener("click", () => save(file.name.split("\\").pop(), file.blob));
        file.row = { tr, cells, button };
        rows.appendChild(tr);
    }

    function updateRow(file) {
        const { cells, button } = file.row;
        cells[1].textContent = String(file.size);
        cells[2].textContent = shownTime(file.when);
        cells[3].textContent = file.result;
        if (file.closed && !button.parentNode) cells[4].appendChild(button);
        if (!file.closed) button.remove();
    }

    // The log: what the program printed, as a terminal shows it (a carriage
    // return goes back over the line, as the progress line does).  A comment
    // may decode to far more text than a page can hold (64 MB from a file of
    // 500 KB), so the log keeps the first kLogHead lines and the last
    // kLogTail to kLogTail * 2, and kLogColumns characters of a line.
    const kLogHead = 20000;
    const kLogTail = 20000;
    const kLogColumns = 1000;
    let logLines = [];
    let logTail = [];
    let logLeftOut = 0;  // lines between the two
    let logLine = [];
    let logColumn = 0;

    function logByte(b) {
        if (b === 10) {
            const line = logLine.join("").replace(/\s+$/, "");
            if (logLines.length < kLogHead) logLines.push(line);
            else logTail.push(line);
            if (logTail.length === 2 * kLogTail) {
                logTail = logTail.slice(kLogTail);
                logLeftOut += kLogTail;
            }
            logLine = [];
            logColumn = 0;
        } else if (b === 13) {
            logColumn = 0;
        } else if (b === 8) {
            if (logColumn > 0) --logColumn;
        } else if (b === 9) {
            do logByte(32); while (logColumn % 8);
        } else if (b !== 7) {
            while (logLine.length < logColumn && logLine.length < kLogColumns) logLine.push(" ");
            if (logColumn < kLogColumns) logLine[logColumn] = tables.cp437[b];
            ++logColumn;
        }
    }

    // The log is put on the page when the run lets the page show anything:
    // at a key and at its end.
    function showLog() {
        const leftOut = logLeftOut ? [`(${logLeftOut} lines left out here)`] : [];
        log.textContent = logLines.concat(leftOut, logTail, [logLine.join("")]).join("\n");
    }

    // The result of each file: what the program printed on its line after
    // the file was created, its progress dots left out (" CRC error!"), or
    // "OK".  The module hands over its output up to the name before it
    // creates the file.
    let lineText = "";
    let lineFile = null;

    function noteConsole(text) {
        for (const c of text) {
            if (c === "\n") {
                finishLine();
            } else if (c !== "\r" && lineFile && lineText.length < kLogColumns) {
                lineText += c;
            }
        }
    }

    function finishLine() {
        if (lineFile) {
            const after = lineText.replace(/Moving\.?/g, "").replace(/^[.\s]+/, "").trim();
            if (after) lineFile.result = after;
            updateRow(lineFile);
        }
        lineText = "";
        lineFile = null;
    }

    const host = {
        console(bytes) {
            for (const b of bytes) logByte(b);
            noteConsole(Array.from(bytes, (b) => (b === 13 || b === 10 ? String.fromCharCode(b) : tables.cp437[b]))
                .join(""));
        },
        key() {
            showLog();
            document.body.dataset.state = "key";
            status.textContent = "Waiting for a key: click the screen and press one.";
            canvas.focus();
            return new Promise((resolve) => {
                keyWaiter = resolve;
            });
        },
        fileCreate(path) {
            const id = nextId++;
            const file = { id, name: shownPath(path), chunks: [], held: 0, blob: null, size: 0, when: null,
                closed: false, result: "OK" };
            files.set(id, file);
            addRow(file);
            lineFile = file;
            lineText = "";
            document.getElementById("files").hidden = false;
            return id;
        },
        fileWrite(id, bytes) {
            const file = files.get(id);
            file.chunks.push(bytes.slice());
            file.size += bytes.length;
            file.held += bytes.length;
            if (file.held >= kFoldBytes) fold(file);
        },
        fileTime(id, time, date) {
            files.get(id).when = dosDate(time, date);
        },
        fileClose(id) {
            const file = files.get(id);
            fold(file);
            file.closed = true;
            updateRow(file);
        },
        fileDelete(id) {
            const file = files.get(id);
            if (file.row) file.row.tr.remove();
            files.delete(id);
        },
        folder(path) {
            files.set("folder:" + path, { folder: true, name: shownPath(path) });
        },
        textScreen(cells, row, column) {
            shown = { cells, row, column };
            screenText.textContent = textOf(cells);
            paint();
        },
        picture(palette, pixels) {
            shown = { palette, pixels };
            screenText.textContent = "(a picture)";
            paint();
        },
    };

    // ---- the zip ---------------------------------------------------------------

    // A zip entry keeps its time as a DOS date, which the zip library takes
    // from 1980 to 2099.  A file time outside (a date of zeros, which reads
    // as 1979, or a year from 2100 on) leaves the entry with the time the zip
    // is made, as a file whose time cannot be set keeps the time it is
    // written at.
    function zipTime(when) {
        return when && when.getFullYear() >= 1980 && when.getFullYear() <= 2099 ? when : undefined;
    }

    // The zip is made of the files' own blobs: each file is read a slice at
    // a time, for its CRC, and the slice the zip hands back as its data (the
    // same array, unchanged) is replaced by the blob slice it came from, so
    // that the page holds one slice of file data at a time instead of every
    // file's bytes.
    async function downloadAll() {
        const parts = [];
        const standIns = new Map();  // a data array pushed -> the blob slice it holds
        let failed = null;
        const zip = new fflate.Zip((error, chunk) => {
            if (error) {
                failed = error;
                return;
            }
            const slice = standIns.get(chunk);
            standIns.delete(chunk);
            parts.push(slice || chunk);
        });
        for (const file of files.values()) {
            const name = file.name.split("\\").join("/");
            if (file.folder) {
                const entry = new fflate.ZipPassThrough(name + "/");
                zip.add(entry);
                entry.push(new Uint8Array(0), true);
                continue;
            }
            if (!file.closed) continue;
            const entry = new fflate.ZipPassThrough(name);
            if (zipTime(file.when)) entry.mtime = file.when;
            zip.add(entry);
            const size = file.blob.size;
            if (size === 0) entry.push(new Uint8Array(0), true);
            for (let at = 0; at < size; at += kFoldBytes) {
                const slice = file.blob.slice(at, at + kFoldBytes);
                const data = new Uint8Array(await slice.arrayBuffer());
                standIns.set(data, slice);
                entry.push(data, at + kFoldBytes >= size);
            }
        }
        zip.end();
        if (failed) throw failed;
        const blob = new Blob(parts, { type: "application/zip" });
        if (!(await readable(blob))) throw new Error(`it is larger (${blob.size} bytes) than the browser holds`);
        save("extracted.zip", blob);
    }

    document.getElementById("download-all").addEventListener("click", () => {
        downloadAll().catch((e) => {
            status.textContent = "The zip could not be made: " + e;
        });
    });
    document.getElementById("download-archive").addEventListener("click", () => {
        if (lastArchive) save(lastArchive.name, new Blob([lastArchive.bytes]));
    });

    // ---- a run -------------------------------------------------------------------

    const kOutcomes = {
        0: "Done: every file was extracted.",
        1: "Done, but some entries were not written.",
        2: "The archive could not be read or is damaged.",
        3: "A write failed.",
        4: "Stopped at a prompt.",
        8: "Not enough memory.",
    };

    async function open(file) {
        if (running) return;
        running = true;
        files = new Map();
        nextId = 1;
        rows.textContent = "";
        log.textContent = "";
        logLines = [];
        logTail = [];
        logLeftOut = 0;
        logLine = [];
        logColumn = 0;
        lineText = "";
        lineFile = null;
        shown = null;
        document.getElementById("files").hidden = true;
        document.getElementById("download-archive").hidden = true;
        document.body.dataset.state = "running";
        status.textContent = "Running " + file.name + " ...";
        try {
            if (!tables) tables = await naxTables(createNaxModule);
            const bytes = new Uint8Array(await file.arrayBuffer());
            const run = await naxRun(createNaxModule, bytes, host);
            finishLine();
            showLog();
            const lost = await keptFiles();
            status.textContent = `Exit code ${run.code}. ${kOutcomes[run.code] || ""}` + (lost
                ? ` ${lost} file(s) were more than the browser holds: they cannot be downloaded.` : "");
            if (run.archive.some((b, i) => b !== bytes[i])) {
                lastArchive = { name: file.name, bytes: run.archive };
                const button = document.getElementById("download-archive");
                // A repair that could not mend every area leaves the archive damaged.
                button.textContent = run.code <= 1 ? "Download the repaired archive"
                    : "Download the archive as the repair left it (still damaged)";
                button.hidden = false;
            }
            document.body.dataset.code = String(run.code);
        } catch (e) {
            showLog();
            status.textContent = "The run failed: " + e;
            document.body.dataset.code = "failed";
        }
        document.body.dataset.state = "done";
        running = false;
    }

    document.getElementById("file").addEventListener("change", (event) => {
        if (event.target.files.length) open(event.target.files[0]);
    });
    const drop = document.getElementById("drop");
    drop.addEventListener("dragover", (event) => {
        event.preventDefault();
        drop.classList.add("over");
    });
    drop.addEventListener("dragleave", () => drop.classList.remove("over"));
    drop.addEventListener("drop", (event) => {
        event.preventDefault();
        drop.classList.remove("over");
        if (event.dataTransfer.files.length) open(event.dataTransfer.files[0]);
    });
})();
