// The figures of BENCHMARKS.md "The page": what the page transfers, and how
// long it takes from a file pick to the check and to the fixed image in
// headless chromium, against the native korvane-fix on the same images.
// Not a test: it only measures.
//
//   KORVANE_ROMS_DIR=... node measure_page.mjs [RUNS]   (after tests/web/run.sh)
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import { chromium } from 'playwright-core';

import { nativeDir, romsDir, tempFolder, webDir } from './common.mjs';
import { serveFolder } from './static_server.mjs';

const runs = Number(process.argv[2] || 5);
const images = ['p65up5__TD5I0201.AWD', 'p55t2p4__0207_j2.bin', '5ax__5AX.F3'];
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// What a visit loads (the README beside them only when its link is followed).
const served = ['index.html', 'page.js', 'korvane-web.js', 'korvane-web.wasm'];
let plain = 0, packed = 0;
for (const file of served) {
  const bytes = fs.readFileSync(path.join(webDir, file));
  plain += bytes.length;
  packed += zlib.gzipSync(bytes, { level: 9 }).length;
  console.log(`${file}: ${bytes.length} bytes, ${zlib.gzipSync(bytes, { level: 9 }).length} gzipped`);
}
console.log(`transfer: ${plain} bytes, ${packed} gzipped (-9)`);

function nativeMs(arguments_, name) {
  const times = [];
  for (let i = 0; i < runs; ++i) {
    const folder = tempFolder('korvane-web-measure-');
    fs.copyFileSync(path.join(romsDir, name), path.join(folder, name));
    const start = performance.now();
    spawnSync(path.join(nativeDir, 'korvane-fix'), [...arguments_, name], { cwd: folder, stdio: 'ignore' });
    times.push(performance.now() - start);
    fs.rmSync(folder, { recursive: true, force: true });
  }
  return median(times);
}

const server = await serveFolder(webDir);
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/lib/chromium/chromium',
  args: ['--no-sandbox'] });
for (const name of images) {
  const check = [], fix = [], load = [];
  for (let i = 0; i < runs; ++i) {
    const page = await browser.newPage();
    const start = performance.now();
    await page.goto(server.url);
    await page.waitForSelector('body[data-ready="yes"]');
    load.push(performance.now() - start);
    await page.setInputFiles('#image', { name, mimeType: 'application/octet-stream',
      buffer: fs.readFileSync(path.join(romsDir, name)) });
    await page.waitForFunction(() => ['checked', 'refused'].includes(document.body.dataset.state));
    check.push(Number(await page.getAttribute('body', 'data-check-ms')));
    if (await page.isEnabled('#fix')) {
      await page.click('#fix');
      await page.waitForFunction(() => ['fixed', 'fix-refused'].includes(document.body.dataset.state));
      fix.push(Number(await page.getAttribute('body', 'data-fix-ms')));
    }
    await page.close();
  }
  const line = [`${name}: page load ${median(load).toFixed(0)} ms`,
    `check ${median(check).toFixed(1)} ms (native ${nativeMs(['--check'], name).toFixed(1)} ms)`];
  if (fix.length) line.push(`fix ${median(fix).toFixed(0)} ms (native ${nativeMs([], name).toFixed(0)} ms)`);
  console.log(line.join(', '));
}
await browser.close();
await server.close();
