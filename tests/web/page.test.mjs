// The page in Debian's chromium, headless, driven by playwright-core: pick
// an image, read the check's table and the sets offered, fix with the set
// korvane-fix takes and with another, take the downloads and compare them
// with the native korvane-fix; refusals for files that are no image, for an
// image with nothing to fix and for a fix korvane-fix refuses; no request
// once the page has loaded, which then works offline; the README link; and
// the page opened from the disk. Each state reached is kept as a screenshot.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';

import { missingBuilds, notImages, realImages, romsDir, runNative, sampleImage, setNames, shotsDir, webDir } from './common.mjs';
import { serveFolder } from './static_server.mjs';

// Real images: a set-ab one on which set ab255 fits too, a set-c one, and
// one with nothing to fix (dropped); then the shipped example, on which set
// ab255 fits too, so that a machine without the real images still fixes.
const nothingToFix = '5ax__5AX.F3';
const real = ['p65up5__TD5I0201.AWD', 'p55t2p4__0207_j2.bin', nothingToFix];
const withChoice = [real[0], sampleImage.name];
const picks = [...(realImages().length ? real.map((name) => ({ name, file: path.join(romsDir, name) })) : []),
  ...(fs.existsSync(sampleImage.file) ? [sampleImage] : [])];
const allSets = setNames();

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
const noImages = (picks.length === 0 && `no real images at ${romsDir}, no shipped example ${sampleImage.file}`) || false;

let server, browser, context, page;
let afterLoad = null;  // requests made since the page was ready
const timings = [];

// New contexts wait for page states as long as they take: no test here
// stops on the clock.
async function newContext(options = {}) {
  const made = await browser.newContext({ viewport: { width: 1000, height: 800 }, ...options });
  made.setDefaultTimeout(0);
  return made;
}

async function shot(onPage, name) {
  fs.mkdirSync(shotsDir, { recursive: true });
  await onPage.screenshot({ path: path.join(shotsDir, `${name}.png`), fullPage: true });
}

const stateIs = (onPage, ...states) =>
  onPage.waitForFunction((wanted) => wanted.includes(document.body.dataset.state), states);

before(async () => {
  if (skip) return;
  server = await serveFolder(webDir);
  browser = await playwright.chromium.launch({ executablePath: chromiumPath(), args: ['--no-sandbox'], timeout: 0 });
  context = await newContext({ acceptDownloads: true });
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
  await stateIs(page, 'checked', 'refused');
  return page.evaluate(() => {
    const shown = (id) => !document.getElementById(id).hidden;
    const faults = [...document.getElementById('faults').tBodies[0].rows].map((row) => ({
      name: row.cells[0].firstChild.textContent,
      symptom: row.cells[0].querySelector('.symptom').textContent,
      found: row.cells[1].textContent,
      by: row.cells[2].textContent,
    }));
    return {
      state: document.body.dataset.state,
      check: document.getElementById('check').textContent,
      checked: shown('checked'),
      faults,
      reach: shown('reach') ? document.getElementById('reach').textContent : '',
      toFix: document.getElementById('to-fix').textContent,
      refused: shown('refused'),
      refusedTitle: document.getElementById('refused-title').textContent,
      refusedKind: document.getElementById('refused').className,
      inputNames: [...document.getElementById('image').files].map((file) => file.name),
      refusal: document.getElementById('refusal').textContent,
      choose: shown('choose'),
      offered: shown('choose') ? [...document.querySelectorAll('#sets input')].map((input) => input.id) : [],
      picked: document.querySelector('#sets input:checked')?.id || '',
      notOffered: [...document.querySelectorAll('#not-offered li')].map((item) => item.textContent),
      fixEnabled: shown('choose') && !document.getElementById('fix').disabled,
      fixLabel: document.getElementById('fix').textContent,
      command: document.getElementById('command').textContent,
      checkMs: Number(document.body.dataset.checkMs),
    };
  });
}

const shown = (lines) => Buffer.from(lines, 'latin1').toString('utf8').replace(/\n$/, '');
const trimmedLines = (lines) => shown(lines).split('\n').map((line) => line.trim());

// The table holds each fault's native check line: its name and symptom, what
// the module holds, and for a fault present the sets that fix it.
function assertTable(seen, native, name) {
  const lines = trimmedLines(native.stdout);
  assert.equal(seen.faults.length, 3, `${name}: three faults`);
  for (const { name: fault, symptom, found, by } of seen.faults) {
    const line = lines.find((candidate) => candidate.startsWith(`${fault} (${symptom}): `));
    assert.ok(line, `${name}: a check line for ${fault}`);
    assert.ok(line.startsWith(`${fault} (${symptom}): ${found}`), `${name}: ${found} in ${line}`);
    if (found.startsWith('present')) {
      const sets = by.replace(/ \(korvane-fix's pick\)/, '').replace(/^set /, '');
      assert.ok(line.endsWith(`; set ${sets} fixes it`), `${name}: ${by} in ${line}`);
    } else {
      assert.equal(by, '—', `${name}: nothing fixes ${fault}`);
    }
  }
}

// Clicks the fix button and waits for its end; the image comes as a
// download at once, the log by its link.
async function fixAndDownload(nativeRun, name, what) {
  const written = Object.keys(nativeRun.files).sort();
  const imageDownload = page.waitForEvent('download');
  await page.click('#fix');
  await stateIs(page, 'fixed', 'fix-refused');
  assert.equal(await page.getAttribute('body', 'data-state'), 'fixed', `${what}: fixed`);
  assert.equal(await page.textContent('#transcript'), shown(nativeRun.stdout), `${what}: the fix run's lines`);
  const image = await imageDownload;
  const logDownload = page.waitForEvent('download');
  await page.click('#download-log');
  const log = await logDownload;
  const downloads = [image, log];
  assert.deepEqual(downloads.map((download) => download.suggestedFilename()).sort(), written, `${what}: downloads`);
  for (const download of downloads) {
    const bytesDown = fs.readFileSync(await download.path());
    assert.ok(bytesDown.equals(nativeRun.files[download.suggestedFilename()]),
      `${what}: ${download.suggestedFilename()} differs from korvane-fix's`);
  }
  // What was fixed: the report's lines of the native run.
  const result = await page.evaluate(() => ({
    title: document.getElementById('result-title').textContent,
    outcome: [...document.getElementById('outcome').tBodies[0].rows].map((row) =>
      [row.cells[0].firstChild.textContent, row.cells[1].textContent]),
    ownPatches: [...document.querySelectorAll('#own-patches li')].map((item) => item.textContent),
    reach: document.getElementById('result-reach').textContent,
    again: document.getElementById('download-image').textContent,
  }));
  const lines = trimmedLines(nativeRun.stdout);
  for (const [fault, outcome] of result.outcome) {
    const [word, ...why] = outcome.split(' ');
    const kind = ['not', 'left'].includes(word) ? `${word} ${why.shift()}` : word;
    assert.ok(lines.some((line) => line.startsWith(`${kind}: ${fault} (`) &&
      (why.length === 0 || line.endsWith(`): ${why.join(' ')}`))), `${what}: ${outcome}`);
  }
  for (const line of result.ownPatches) assert.ok(lines.includes(line), `${what}: ${line}`);
  assert.ok(lines.includes(result.reach), `${what}: ${result.reach}`);
  assert.ok(result.title.includes(written.find((file) => !file.endsWith('.log'))), `${what}: the title names the image`);
  return result;
}

test('the page when ready: korvane-fix\'s version and the README link', { skip }, async () => {
  const version = await runNative(['--version'], null);
  assert.equal(`${await page.textContent('#version')}\n`, version.stdout);
  assert.equal(await page.getAttribute('header a', 'href'), 'README.md');
  await shot(page, '1-ready');
});

test('a picked image: the check\'s table, the sets offered, the fix and its downloads are korvane-fix\'s',
  { skip: skip || noImages }, async () => {
    for (const [at, { name, file }] of picks.entries()) {
      const bytes = fs.readFileSync(file);
      const check = await runNative(['--check'], name, bytes);
      const fix = await runNative([], name, bytes);
      const withSets = {};
      for (const set of allSets) withSets[set] = await runNative([], name, bytes, ['--set', set]);
      // The image with nothing to fix comes by drop.
      const seen = await pick(name, bytes, { dropped: name === nothingToFix });
      assert.equal(seen.state, 'checked', `${name}: checked`);
      assert.equal(seen.check, shown(check.stdout), `${name}: the check's lines`);
      assert.ok(seen.checked, `${name}: the check shown`);
      // A dropped file is not left named as another one picked before.
      assert.deepEqual(seen.inputNames, name === nothingToFix ? [] : [name], `${name}: the file input`);
      assertTable(seen, check, name);
      const lines = trimmedLines(check.stdout);
      assert.ok(lines.includes(seen.toFix.replace(/^korvane-fix --check: /, '')), `${name}: ${seen.toFix}`);
      const reachLine = lines.find((line) => line.startsWith('INT 13h after the fix: ')) || '';
      assert.equal(seen.reach, reachLine, `${name}: the INT 13h line`);
      // Offered: each set korvane-fix runs, its own pick first; no other.
      const runs = allSets.filter((set) => withSets[set].exitCode === 0);
      assert.deepEqual([...seen.offered].sort(), runs.map((set) => `set-${set}`).sort(), `${name}: the sets offered`);
      assert.equal(seen.fixEnabled, fix.exitCode === 0, `${name}: the fix button`);
      for (const set of allSets.filter((set) => withSets[set].exitCode !== 0 && fix.exitCode === 0))
        assert.ok(seen.notOffered.includes(`set ${set}: ${shown(withSets[set].stderr).replace(/^korvane-fix: /, '')}`),
          `${name}: why set ${set} is not offered`);
      await shot(page, `2-checked-${at + 1}-${name}`);
      if (!seen.fixEnabled) {
        assert.ok(seen.refused && seen.refusedTitle === 'Nothing to fix', `${name}: nothing to fix`);
        assert.equal(seen.refusedKind, 'box info', `${name}: told as news, not as an error`);
        assert.equal(`korvane-fix: ${seen.refusal}`, shown(fix.stderr), `${name}: korvane-fix IMAGE's refusal`);
        continue;
      }
      const pickedSet = seen.picked.replace(/^set-/, '');
      assert.equal(seen.command, `korvane-fix ${name}`, `${name}: korvane-fix's own pick first`);
      for (const file of Object.keys(fix.files)) assert.ok(seen.fixLabel.includes(file), `${name}: the button names ${file}`);
      assert.ok(seen.fixLabel.includes(`set ${pickedSet}`), `${name}: the button names the set`);
      await fixAndDownload(fix, name, `${name} fix`);
      await shot(page, `4-fixed-${at + 1}-${name}`);
      timings.push({ image: name, checkMs: seen.checkMs, fixMs: Number(await page.getAttribute('body', 'data-fix-ms')) });

      // Another set that fits: chosen, its INT 13h line shown, and fixed as --set NAME.
      const other = runs.find((set) => set !== pickedSet);
      if (withChoice.includes(name)) assert.ok(other, `${name}: another set offered`);
      if (!other) continue;
      await page.check(`#set-${other}`);
      const choice = await page.evaluate(() => ({
        reach: document.getElementById('reach').textContent,
        command: document.getElementById('command').textContent,
        label: document.getElementById('fix').textContent,
        earlierResult: !document.getElementById('result').hidden,
      }));
      assert.equal(choice.command, `korvane-fix ${name} --set ${other}`);
      assert.equal(choice.earlierResult, false, `${name}: the earlier fix's result put away`);
      assert.ok(choice.label.includes(`set ${other}`));
      assert.ok(trimmedLines(withSets[other].stdout).includes(choice.reach), `${name} --set ${other}: ${choice.reach}`);
      await shot(page, `3-set-choice-${name}-${other}`);
      await fixAndDownload(withSets[other], name, `${name} --set ${other}`);
      await shot(page, `4-fixed-${name}-${other}`);
    }
  });

test('files that are no image are refused as korvane-fix refuses them, and the page goes on', { skip }, async () => {
  for (const { name, bytes } of notImages) {
    const native = await runNative(['--check'], name, bytes);
    const started = Date.now();
    const seen = await pick(name, bytes);
    assert.equal(seen.state, 'refused', `${name}: refused`);
    assert.equal(`korvane-fix: ${seen.refusal}`, shown(native.stderr), `${name}: the refusal`);
    assert.equal(seen.check, shown(native.stdout), `${name}: no check`);
    assert.equal(seen.checked, false, `${name}: no table`);
    assert.equal(seen.fixEnabled, false, `${name}: nothing to fix`);
    if (name === notImages[0].name) await shot(page, '5-refused-not-an-image');
    // The page still answers at once: the refusal did not hold its thread.
    await page.evaluate(() => document.getElementById('status').textContent);
    timings.push({ refused: name, pageMs: seen.checkMs, withTransferMs: Date.now() - started });
  }
});

test('a fix that korvane-fix refuses: its reason, and nothing to download', { skip: skip || noImages }, async () => {
  // An image named NAME.log: its fixed image would take the log's name.
  const name = 'board.log';
  const bytes = fs.readFileSync(picks[0].file);
  const native = await runNative([], name, bytes);
  assert.equal(native.exitCode, 1);
  const seen = await pick(name, bytes);
  assert.ok(seen.fixEnabled, `${name}: the check offers a fix`);
  const downloads = [];
  page.on('download', (download) => downloads.push(download));
  await page.click('#fix');
  await stateIs(page, 'fixed', 'fix-refused');
  page.removeAllListeners('download');
  const refused = await page.evaluate(() => ({
    state: document.body.dataset.state,
    shown: !document.getElementById('refused').hidden,
    title: document.getElementById('refused-title').textContent,
    refusal: document.getElementById('refusal').textContent,
    result: !document.getElementById('result').hidden,
    links: document.querySelectorAll('#downloads a, a[download]').length,
  }));
  assert.equal(refused.state, 'fix-refused');
  assert.ok(refused.shown && refused.title.startsWith('Not fixed'), 'the refusal shown');
  assert.equal(`korvane-fix: ${refused.refusal}`, shown(native.stderr), 'korvane-fix\'s reason');
  assert.equal(refused.result, false, 'no result');
  assert.equal(refused.links, 0, 'nothing offered to download');
  assert.deepEqual(downloads, [], 'nothing downloaded');
  assert.equal(await page.textContent('#transcript'), shown(native.stdout), 'the fix run\'s lines');
  await shot(page, '6-fix-refused');
});

test('no request after the page loaded, and it worked offline', { skip }, async () => {
  const outside = afterLoad.filter((url) => !url.startsWith('blob:') && !url.startsWith('data:'));
  assert.deepEqual(outside, []);
  assert.deepEqual([...new Set(server.served)].sort(), ['/', '/korvane-web.js', '/korvane-web.wasm', '/page.js']);
});

test('the site folder holds only what is served', { skip }, () => {
  assert.deepEqual(fs.readdirSync(webDir).sort(), ['README.md', 'index.html', 'korvane-web.js', 'korvane-web.wasm', 'page.js']);
});

test('the README link opens the project\'s README, served beside the page', { skip }, async () => {
  const online = await newContext();
  const reader = await online.newPage();
  await reader.goto(server.url);
  await reader.waitForSelector('body[data-ready="yes"]');
  await Promise.all([reader.waitForURL(`${server.url}README.md`), reader.click('header a')]);
  const text = await reader.textContent('body');
  assert.equal(text, fs.readFileSync(path.join(webDir, 'README.md'), 'utf8'));
  assert.ok(text.startsWith('# korvane\n'));
  await online.close();
});

test('opened from the disk: the page says to serve its folder', { skip }, async () => {
  const local = await newContext();
  const opened = await local.newPage();
  await opened.goto(pathToFileURL(path.join(webDir, 'index.html')).href);
  await stateIs(opened, 'no-server', 'ready');
  const seen = await opened.evaluate(() => ({
    state: document.body.dataset.state,
    warning: !document.getElementById('no-server').hidden,
    command: document.getElementById('serve-command').textContent,
    status: document.getElementById('status').textContent,
    pickable: !document.getElementById('image').disabled,
  }));
  assert.equal(seen.state, 'no-server');
  assert.ok(seen.warning, 'the warning shown');
  assert.equal(seen.command, `cd "${path.resolve(webDir)}/"\npython3 -m http.server 8000`);
  assert.equal(seen.pickable, false, 'no file to pick');
  await shot(opened, '7-opened-from-disk');
  await local.close();
});
