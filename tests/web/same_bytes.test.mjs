// The WebAssembly korvane-fix (the page's core, run here by Node) against
// the native one on every real image and the shipped example: the same lines, exit codes and files,
// byte for byte, for korvane-fix IMAGE and for IMAGE --set NAME with each
// set; the same refusals for files that are no BIOS image; and the facts
// the page lays out (the check and the fix as JSON) are the native ones.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';

import { inParallel, missingBuilds, notImages, romsDir, runNative, setNames, testImages, webDir } from './common.mjs';

const missing = missingBuilds();
const allSets = setNames();

// The page's core with the page's calls: the image in /picked, korvane-fix
// run on its name there.
async function loadCore() {
  const createKorvane = createRequire(import.meta.url)(path.join(webDir, 'korvane-web.js'));
  let lines = [];
  const core = await createKorvane({
    // Node's fetch takes no file path: hand the module over directly.
    wasmBinary: fs.readFileSync(path.join(webDir, 'korvane-web.wasm')),
    print: (line) => lines.push({ err: false, line }),
    printErr: (line) => lines.push({ err: true, line }),
  });
  core.FS.mkdir('/picked');
  core.FS.chdir('/picked');
  const text = (err) => lines.filter((l) => l.err === err).map((l) => `${l.line}\n`).join('');
  const filesBeside = (name) => {
    const files = {};
    for (const file of core.FS.readdir('/picked'))
      if (!['.', '..', name].includes(file)) files[file] = Buffer.from(core.FS.readFile(`/picked/${file}`));
    return files;
  };
  const place = (name, bytes) => {
    for (const file of core.FS.readdir('/picked'))
      if (file !== '.' && file !== '..') core.FS.unlink(`/picked/${file}`);
    core.FS.writeFile(`/picked/${name}`, bytes);
  };
  return {
    // korvane-fix --check IMAGE: its lines, and the same check as JSON.
    check(name, bytes) {
      place(name, bytes);
      lines = [];
      const exitCode = core.ccall('korvane_web_check', 'number', ['string'], [name]);
      const result = { exitCode, stdout: text(false), stderr: text(true), files: filesBeside(name) };
      result.json = JSON.parse(core.ccall('korvane_web_check_json', 'string', ['string'], [name]));
      return result;
    },
    // korvane-fix IMAGE [--set SET]: its lines, its files, and what it did as JSON.
    fix(name, bytes, set = '') {
      place(name, bytes);
      lines = [];
      const json = JSON.parse(core.ccall('korvane_web_fix_json', 'string', ['string', 'string'], [name, set]));
      return { exitCode: json.exitCode, stdout: text(false), stderr: text(true), files: filesBeside(name), json };
    },
    version: () => core.ccall('korvane_web_version', 'string', [], []),
  };
}

// Emscripten's terminal hands over text lines decoded as UTF-8; the native
// lines are bytes. Compare them as the same decoding of each.
function asLines(native) {
  return Buffer.from(native, 'latin1').toString('utf8');
}

function assertSame(web, native, what) {
  assert.equal(web.exitCode, native.exitCode, `${what}: exit code`);
  assert.equal(web.stdout, asLines(native.stdout), `${what}: stdout`);
  assert.equal(web.stderr, asLines(native.stderr), `${what}: stderr`);
  assert.deepEqual(Object.keys(web.files).sort(), Object.keys(native.files).sort(), `${what}: files written`);
  for (const [file, bytes] of Object.entries(native.files))
    assert.ok(bytes.equals(web.files[file]), `${what}: ${file} differs from korvane-fix's`);
}

// The check as JSON says what the native --check lines say.
function assertCheckFacts(json, native, what) {
  const lines = asLines(native.stdout).split('\n').map((line) => line.trim());
  assert.equal(json.refusal, '', `${what}: not refused`);
  assert.ok(lines.includes(`BIOS string: ${json.biosString}`.trim()), `${what}: BIOS string`);
  assert.ok(lines.includes(`BIOS ID:     ${json.biosId}`.trim()), `${what}: BIOS ID`);
  assert.equal(json.faults.length, 3, `${what}: three faults`);
  for (const fault of json.faults) {
    assert.ok(lines.includes(fault.line), `${what}: ${fault.line}`);
    assert.ok(fault.line.startsWith(`${fault.name} (${fault.symptom}): ${fault.found}`), `${what}: ${fault.name} found`);
    if (fault.state === 'present')
      assert.ok((fault.line.endsWith('fixes it') || fault.line.endsWith('fixes it there (korvane-fix patches that member)')) &&
        fault.fixingSets.every((set) => fault.line.includes(set)),
        `${what}: ${fault.name} fixing sets`);
  }
  assert.ok(lines.includes(json.toFix), `${what}: ${json.toFix}`);
  if (json.reachLine) assert.ok(lines.includes(json.reachLine), `${what}: ${json.reachLine}`);
  else assert.ok(!lines.some((line) => line.startsWith('INT 13h after the fix')), `${what}: no INT 13h line`);
}

// The fix as JSON holds the native run's report: what it fixed, what it
// patched of INT 13h, and what the board then reaches.
function assertFixFacts(json, native, name, what) {
  const report = [...json.faults.map((fault) => fault.line), ...json.ownPatches, json.reachLine].join('\n');
  assert.ok(asLines(native.stdout).includes(`\n${report}\n`), `${what}: the report\n${report}`);
  for (const fault of json.faults)
    assert.equal(fault.line, `${fault.outcome}: ${fault.name} (${fault.symptom})${fault.why ? `: ${fault.why}` : ''}`);
  assert.deepEqual([json.outputName, json.logName].sort(), Object.keys(native.files).sort(), `${what}: the files`);
  assert.equal(json.refusal, '');
}

test('every image and set: the same check, fixes, files and refusals as the native korvane-fix, and the page\'s facts are theirs',
  { skip: missing || (testImages().length === 0 && `no real images at ${romsDir}, no shipped example`) || false }, async () => {
    const core = await loadCore();
    const images = testImages();
    // The native runs mostly wait (korvane pauses before it extracts): run many at once.
    const native = await inParallel(images, 12, async ({ name, file }) => {
      const bytes = fs.readFileSync(file);
      const runs = { check: await runNative(['--check'], name, bytes), fix: await runNative([], name, bytes), sets: {} };
      for (const set of allSets) runs.sets[set] = await runNative([], name, bytes, ['--set', set]);
      return runs;
    });
    let fixed = 0, alternatives = 0;
    images.forEach(({ name, file }, at) => {
      const bytes = fs.readFileSync(file);
      const check = core.check(name, bytes);
      assertSame(check, native[at].check, `${name} --check`);
      assertCheckFacts(check.json, native[at].check, `${name} --check`);
      const [taken, ...others] = check.json.choices;
      const web = core.fix(name, bytes);
      assertSame(web, native[at].fix, `${name} fix`);
      // The page offers korvane-fix IMAGE exactly when it writes a new image,
      // and shows its refusal otherwise.
      assert.equal(taken.asked, '');
      assert.equal(taken.refusal === '', web.exitCode === 0, `${name}: korvane-fix IMAGE offered`);
      if (web.exitCode === 0) assertFixFacts(web.json, native[at].fix, name, `${name} fix`);
      else assert.equal(`korvane-fix: ${taken.refusal}\n`, asLines(native[at].fix.stderr), `${name}: the refusal`);
      fixed += web.exitCode === 0;
      for (const set of allSets) {
        const what = `${name} --set ${set}`;
        const ran = native[at].sets[set];
        const withSet = core.fix(name, bytes, set);
        assertSame(withSet, ran, what);
        // The check's own set is the one korvane-fix IMAGE takes: no second offer of it.
        const choice = set === check.json.chosenSet ? taken : others.find((other) => other.asked === set);
        assert.ok(choice, `${what}: a choice`);
        assert.equal(choice.set, set, `${what}: its set`);
        assert.equal(choice.refusal === '', ran.exitCode === 0, `${what}: offered exactly when korvane-fix runs it`);
        if (ran.exitCode === 0) {
          assertFixFacts(withSet.json, ran, name, what);
          assert.ok(asLines(ran.stdout).split('\n').map((line) => line.trim()).includes(choice.reachLine),
            `${what}: ${choice.reachLine}`);
          alternatives += choice !== taken;
        } else {
          assert.equal(`korvane-fix: ${choice.refusal}\n`, asLines(ran.stderr), `${what}: the refusal`);
        }
      }
    });
    // The example, and some real images, hang: the fixes themselves were compared.
    assert.ok(fixed > 0, 'no image was fixed');
    assert.ok(alternatives > 0, 'no image was fixed with a set other than the check\'s');
  });

test('files that are no BIOS image: the same refusals', { skip: missing || false }, async () => {
  const core = await loadCore();
  for (const { name, bytes } of notImages) {
    const check = core.check(name, bytes);
    const nativeCheck = await runNative(['--check'], name, bytes);
    assertSame(check, nativeCheck, `${name} --check`);
    assert.equal(check.exitCode, 1, `${name}: refused`);
    assert.equal(`korvane-fix: ${check.json.refusal}\n`, asLines(nativeCheck.stderr), `${name}: the check's refusal`);
    const web = core.fix(name, bytes);
    const native = await runNative([], name, bytes);
    assertSame(web, native, `${name} fix`);
    assert.equal(`korvane-fix: ${web.json.refusal}\n`, asLines(native.stderr), `${name}: the fix's refusal`);
  }
});

test('the version is korvane-fix --version\'s', { skip: missing || false }, async () => {
  const core = await loadCore();
  const native = await runNative(['--version'], null);
  assert.equal(`${core.version()}\n`, native.stdout);
});
