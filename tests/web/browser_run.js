// Opens the page from its file in Debian's chromium (headless, driven over
// the DevTools protocol by playwright-core), runs one self-extracting file
// in it with keys typed as a person types them, and leaves what a test
// checks in FOLDER:
//
//   node browser_run.js PAGE_DIR ARCHIVE KEYS FOLDER [each]
//
//   key-N.png, key-N.txt   the canvas and the page's screen text at the
//                          N-th wait for a key (from 1), before the key
//   done.txt, status.txt   the screen text and the status line at the end
//   log.txt                the log of what the program printed
//   extracted.zip          "Download all"
//   repaired.exe, .txt     the repaired archive, when the page offers it, and
//                          the text of its button
//   files.json             the file table: path, size, time, result
//   downloads.json         with "each": every file the table offers,
//                          downloaded on its own: its row,
//                          the name it is saved under, the failure (null
//                          when none) and the size saved
// End of KEYS counts as Esc.
"use strict";
const fs = require("fs");
const path = require("path");
const { chromium } = require("playwright-core");

const kKeyNames = { " ": "Space", "\r": "Enter", "\n": "Enter", "\x1b": "Escape" };

async function main() {
    const [pageDir, archive, keys, folder, each] = process.argv.slice(2);
    fs.mkdirSync(folder, { recursive: true });
    const browser = await chromium.launch({
        executablePath: process.env.NAX_CHROMIUM || "/usr/bin/chromium",
        headless: true,
        args: ["--no-sandbox"],
    });
    try {
        const context = await browser.newContext({ acceptDownloads: true, deviceScaleFactor: 1,
            viewport: { width: 1000, height: 900 } });
        const page = await context.newPage();
        const problems = [];
        page.on("pageerror", (e) => problems.push(String(e)));
        page.on("request", (r) => {
            if (!r.url().startsWith("file:") && !r.url().startsWith("data:") && !r.url().startsWith("blob:"))
                problems.push("request: " + r.url());
        });
        await page.goto("file://" + path.resolve(pageDir, "index.html"));
        await page.setInputFiles("#file", archive);
        let typed = 0;
        for (let wait = 1; ; ++wait) {
            await page.waitForFunction(() => ["key", "done"].includes(document.body.dataset.state),
                null, { timeout: 120000 });
            if (await page.evaluate(() => document.body.dataset.state) === "done") break;
            await page.locator("#screen").screenshot({ path: path.join(folder, `key-${wait}.png`) });
            fs.writeFileSync(path.join(folder, `key-${wait}.txt`), await page.locator("#screen-text").textContent());
            const key = typed < keys.length ? keys[typed++] : "\x1b";
            await page.locator("#screen").click();
            await page.keyboard.press(kKeyNames[key] || key);
            await page.waitForFunction(() => document.body.dataset.state !== "key", null, { timeout: 10000 });
        }
        fs.writeFileSync(path.join(folder, "done.txt"), await page.locator("#screen-text").textContent());
        fs.writeFileSync(path.join(folder, "status.txt"), await page.locator("#status").textContent());
        fs.writeFileSync(path.join(folder, "log.txt"), await page.locator("#log").textContent());
        fs.writeFileSync(path.join(folder, "files.json"), JSON.stringify(await page.$$eval("#file-rows tr",
            (trs) => trs.map((tr) => Array.from(tr.children, (td) => td.textContent)))));
        // Each file the table offers, downloaded on its own.
        const offered = [];
        const rows = page.locator("#file-rows tr");
        for (let i = 0; each === "each" && i < await rows.count(); ++i) {
            const button = rows.nth(i).locator("button");
            if (!await button.count()) continue;
            // Chromium drops a download that follows the one before too closely.
            await page.waitForTimeout(300);
            const [download] = await Promise.all([page.waitForEvent("download"), button.click()]);
            const failure = await download.failure();
            const saved = path.join(folder, "download");
            if (!failure) await download.saveAs(saved);
            offered.push([i, download.suggestedFilename(), failure, failure ? null : fs.statSync(saved).size]);
            if (!failure) fs.rmSync(saved);
        }
        if (each === "each") fs.writeFileSync(path.join(folder, "downloads.json"), JSON.stringify(offered));
        if (await page.locator("#download-all").isVisible()) {
            const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download-all")]);
            await download.saveAs(path.join(folder, "extracted.zip"));
        }
        if (await page.locator("#download-archive").isVisible()) {
            fs.writeFileSync(path.join(folder, "repaired.txt"), await page.locator("#download-archive").textContent());
            const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download-archive")]);
            await download.saveAs(path.join(folder, "repaired.exe"));
        }
        if (problems.length) throw new Error(problems.join("\n"));
    } finally {
        await browser.close();
    }
}

main().catch((e) => {
    console.error(e);
    process.exitCode = 1;
});
