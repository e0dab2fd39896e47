// The page's timings against the native korvane-fix's, for
// bench/page_vs_native.sh, which owns the command: what a visit transfers,
// then, per image, the page's load, check and fix in headless chromium and
// the native korvane-fix --check and fix on the same image, paired (each
// native run right after the page's), as medians over the repetitions with
// the page/native ratios. Not a test: it only measures.
//
//   KORVANE_BUILD_DIR=... KORVANE_WEB_DIR=... node measure_page.mjs RUNS IMAGE...
//
// The page's times are its own (data-check-ms, data-fix-ms: from the file
// pick to the check shown, from the click to the fixed image); the native
// ones are whole processes, started and waited for by Node.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import { chromium } from 'playwright-core';

import { nativeDir, tempFolder, webDir } from './common.mjs';
import { serveFolder } from './static_server.mjs';

const runs = Number(process.argv[2]);
const images = process.argv.slice(3);
if (!(runs >= 1) || images.length === 0) {
  console.error('usage: node measure_page.mjs RUNS IMAGE...');
  process.exit(2);
}
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// What a visit loads (the README beside them only when its link is followed).
const served = ['index.html', 'page.js', 'korvane-web.js', 'korvane-web.wasm'];
let plain = 0, packed = 0;
for (const file of served) {
  const bytes = fs.readFileSync(path.join(webDir, file));
  const gzipped = zlib.gzipSync(bytes, { level: 9 }).length;
  plain += bytes.length;
  packed += gzipped;
  console.log(`${file}: ${bytes.length} bytes, ${gzipped} gzipped`);
}
console.log(`transfer: ${plain} bytes, ${packed} gzipped (-9)`);

// korvane-fix ARGUMENTS... IMAGE in a new folder holding a copy of the image:
// the process's milliseconds and its exit code.
function nativeRun(arguments_, image) {
  const folder = tempFolder('korvane-page-vs-native-');
  const name = path.basename(image);
  fs.copyFileSync(image, path.join(folder, name));
  const start = performance.now();
  const run = spawnSync(path.join(nativeDir, 'korvane-fix'), [...arguments_, name], { cwd: folder, stdio: 'ignore' });
  const ms = performance.now() - start;
  fs.rmSync(folder, { recursive: true, force: true });
  if (run.error) throw run.error;
  return { ms, exitCode: run.status };
}

// One visit: load the page, pick the image, and fix it where the page offers a fix.
async function pageRun(browser, url, image) {
  const page = await browser.newPage();
  const start = performance.now();
  await page.goto(url);
  await page.waitForSelector('body[data-ready="yes"]');
  const load = performance.now() - start;
  await page.setInputFiles('#image', { name: path.basename(image), mimeType: 'application/octet-stream',
    buffer: fs.readFileSync(image) });
  await page.waitForFunction(() => ['checked', 'refused'].includes(document.body.dataset.state));
  const check = Number(await page.getAttribute('body', 'data-check-ms'));
  let fix = null;
  if (await page.isEnabled('#fix')) {
    await page.click('#fix');
    await page.waitForFunction(() => ['fixed', 'fix-refused'].includes(document.body.dataset.state));
    fix = Number(await page.getAttribute('body', 'data-fix-ms'));
  }
  await page.close();
  return { load, check, fix };
}

const server = await serveFolder(webDir);
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/lib/chromium/chromium',
  args: ['--no-sandbox'] });
const times = new Map(images.map((image) => [image, { load: [], check: [], nativeCheck: [], fix: [], nativeFix: [] }]));
try {
  // Repetition by repetition over all images, so that a slow spell of the
  // machine falls on the page and the native program alike.
  for (let run = 0; run < runs; ++run) {
    for (const image of images) {
      const t = times.get(image);
      const visit = await pageRun(browser, server.url, image);
      t.load.push(visit.load);
      t.check.push(visit.check);
      t.nativeCheck.push(nativeRun(['--check'], image).ms);
      if (visit.fix !== null) {
        t.fix.push(visit.fix);
        t.nativeFix.push(nativeRun([], image).ms);
      }
    }
  }
} finally {
  await browser.close();
  await server.close();
}

const ms = (value) => `${value.toFixed(1)} ms`;
console.log(`\nmedians of ${runs} paired run${runs === 1 ? '' : 's'}, page in headless chromium, native korvane-fix from ${nativeDir}`);
for (const image of images) {
  const t = times.get(image);
  const check = median(t.check), nativeCheck = median(t.nativeCheck);
  const line = [`${path.basename(image)}: page load ${ms(median(t.load))}`,
    `check ${ms(check)} (native ${ms(nativeCheck)}, page/native ${(check / nativeCheck).toFixed(1)})`];
  if (t.fix.length) {
    const fix = median(t.fix), nativeFix = median(t.nativeFix);
    line.push(`fix ${ms(fix)} (native ${ms(nativeFix)}, page/native ${(fix / nativeFix).toFixed(1)})`);
  } else {
    line.push('fix: none offered (korvane-fix refuses this image)');
  }
  console.log(line.join(', '));
}
