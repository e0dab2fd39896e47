// The page in Debian's chromium, headless, driven by playwright-core: pick
// an image, read the check, fix, take the downloads and compare them with
// the native korvane-fix; refusals for files that are no image; and no
// request once the page has loaded, which then works offline.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { missingBuilds, notImages, realImages, romsDir, runNative, webDir } from './common.mjs';
import { serveFolder } from './static_server.mjs';

// A set-ab image, a set-c image, and one with nothing to fix (dropped).
const chosen = ['p65up5__TD5I0201.AWD', 'p55t2p4__0207_j2.bin', '5ax__5AX.F3'];

function chromiumPath() {
  for (const candidate of [process.env.CHROMIUM, '/usr/lib/chromium/chromium', '/usr/bin/chromium'])
    if (candidate && fs.existsSync(candidate)) return candidate;
  return null;
}

let playwright = null;
try {
  playwright = await import('playwright-core');
} catch {
  // no playwright-core installed (npm ci in tests/web): the tests skip
}
const skip = missingBuilds() || (!chromiumPath() && 'no chromium') ||
  (!playwright && 'no playwright-core (npm ci in tests/web)') || false;

let server, browser, context, page;
let afterLoad = null;  // requests made since the page was ready
const timings = [];

before(async () => {
  if (skip) return;
  server = await serveFolder(webDir);
  browser = await playwright.chromium.launch({ executablePath: chromiumPath(), args: ['--no-sandbox'] });
  context = await browser.newContext({ acceptDownloads: true });
  page = await context.newPage();
  const loading = [];
  page.on('request', (request) => (afterLoad || loading).push(request.url()));
  await page.goto(server.url);
  await page.waitForSelector('body[data-ready="yes"]');
  afterLoad = [];
  // Everything came from the page's own folder on 127.0.0.1.
  for (const url of loading) assert.ok(url.startsWith(server.url) || url.startsWith('data:'), `loaded ${url}`);
  await context.setOffline(true);
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  if (timings.length) console.log(`# page timings (ms): ${JSON.stringify(timings)}`);
});

// Hands the file to the page as a user would, through the file input or
// by dropping it; returns what the page shows once it is checked.
async function pick(name, bytes, { dropped = false } = {}) {
  if (dropped) {
    await page.evaluate(({ name, data }) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(data)], name));
      document.getElementById('drop').dispatchEvent(
        new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, { name, data: [...bytes] });
  } else {
    await page.setInputFiles('#image', { name, mimeType: 'application/octet-stream', buffer: bytes });
  }
  await page.waitForFunction(() => ['checked', 'refused'].includes(document.body.dataset.state), null, { timeout: 20000 });
  return page.evaluate(() => ({
    check: document.getElementById('check').textContent,
    refusal: document.getElementById('refusal').textContent,
    fixEnabled: !document.getElementById('fix').disabled,
    fixLabel: document.getElementById('fix').textContent,
    checkMs: Number(document.body.dataset.checkMs),
  }));
}

const shown = (lines) => Buffer.from(lines, 'latin1').toString('utf8').replace(/\n$/, '');

test('a picked image: the check, the fix and its downloads are korvane-fix\'s', { skip: skip || (realImages().length === 0 && `no real images at ${romsDir}`) || false }, async () => {
  for (const name of chosen) {
    const bytes = fs.readFileSync(path.join(romsDir, name));
    const check = await runNative(['--check'], name, bytes);
    const fix = await runNative([], name, bytes);
    // The image with nothing to fix comes by drop.
    const seen = await pick(name, bytes, { dropped: name === chosen[2] });
    assert.equal(seen.check, shown(check.stdout), `${name}: the check`);
    assert.equal(seen.refusal, '', `${name}: no refusal`);
    assert.equal(seen.fixEnabled, fix.exitCode === 0, `${name}: the fix button`);
    if (!seen.fixEnabled) continue;
    const written = Object.keys(fix.files).sort();
    assert.match(seen.fixLabel, /^Fix /);
    for (const file of written) assert.ok(seen.fixLabel.includes(file), `${name}: the button names ${file}`);

    const downloads = [];
    page.on('download', (download) => downloads.push(download));
    await page.click('#fix');
    await page.waitForFunction(() => ['fixed', 'refused'].includes(document.body.dataset.state), null, { timeout: 60000 });
    const transcript = await page.textContent('#transcript');
    assert.equal(transcript, shown(fix.stdout), `${name}: the fix run's lines`);
    for (let waited = 0; downloads.length < written.length && waited < 100; ++waited)
      await new Promise((resolve) => setTimeout(resolve, 100));
    page.removeAllListeners('download');
    assert.deepEqual(downloads.map((download) => download.suggestedFilename()).sort(), written, `${name}: downloads`);
    for (const download of downloads) {
      const bytesDown = fs.readFileSync(await download.path());
      assert.ok(bytesDown.equals(fix.files[download.suggestedFilename()]),
        `${name}: ${download.suggestedFilename()} differs from korvane-fix's`);
    }
    timings.push({ image: name, checkMs: seen.checkMs, fixMs: Number(await page.getAttribute('body', 'data-fix-ms')) });
  }
});

test('files that are no image are refused as korvane-fix refuses them, and the page goes on', { skip }, async () => {
  for (const { name, bytes } of notImages) {
    const native = await runNative(['--check'], name, bytes);
    const started = Date.now();
    const seen = await pick(name, bytes);
    assert.equal(seen.refusal, shown(native.stderr), `${name}: the refusal`);
    assert.equal(seen.check, shown(native.stdout), `${name}: no check`);
    assert.equal(seen.fixEnabled, false, `${name}: nothing to fix`);
    // The page still answers at once: the refusal did not hold its thread.
    await page.evaluate(() => document.getElementById('status').textContent);
    timings.push({ refused: name, pageMs: seen.checkMs, withTransferMs: Date.now() - started });
  }
});

test('no request after the page loaded, and it worked offline', { skip }, async () => {
  const outside = afterLoad.filter((url) => !url.startsWith('blob:') && !url.startsWith('data:'));
  assert.deepEqual(outside, []);
  assert.deepEqual([...new Set(server.served)].sort(), ['/', '/korvane-web.js', '/korvane-web.wasm', '/page.js']);
});
