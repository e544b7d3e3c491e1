// Decode speed of the web build under node: runs a self-extracting file
// in the module with a host that counts the bytes written and keeps none.
//
//   node web_bench.js NAX_JS ARCHIVE [ROUNDS]
//
// Prints the median time of the rounds and the output rate.
"use strict";
const fs = require("fs");
const path = require("path");
const { naxRun } = require(path.join(__dirname, "../web/page/nax_session.js"));

async function main() {
    const [naxJs, archive, rounds = "3"] = process.argv.slice(2);
    const createModule = require(path.resolve(naxJs));
    const bytes = fs.readFileSync(archive);
    const times = [];
    let written = 0;
    let code = 0;
    for (let i = 0; i < Number(rounds); ++i) {
        written = 0;
        const host = {
            console() {}, key: () => Promise.resolve(0x011B), listedKey: () => 0x011B,
            fileCreate: () => 1, fileWrite(id, data) { written += data.length; }, fileTime() {}, fileClose() {},
            fileDelete() {}, folder() {}, textScreen() {}, picture() {},
        };
        const start = process.hrtime.bigint();
        code = (await naxRun(createModule, bytes, host)).code;
        times.push(Number(process.hrtime.bigint() - start) / 1e9);
    }
    times.sort((a, b) => a - b);
    const median = times[times.length >> 1];
    console.log(`${path.relative(process.cwd(), naxJs)}: exit ${code}, ${(written / 1e6).toFixed(1)} MB written in ` +
        `${median.toFixed(3)} s (median of ${times.length}): ${(written / 1e6 / median).toFixed(0)} MB/s`);
}

main().catch((e) => {
    console.error(e);
    process.exitCode = 1;
});
