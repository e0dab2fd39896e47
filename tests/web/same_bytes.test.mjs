// The WebAssembly korvane-fix (the page's core, run here by Node) against
// the native one on every real image: the same lines, exit codes and files,
// byte for byte; and the same refusals for files that are no BIOS image.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';

import { inParallel, missingBuilds, notImages, realImages, romsDir, runNative, webDir } from './common.mjs';

const missing = missingBuilds();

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
  const call = (entry, name) => {
    lines = [];
    const exitCode = core.ccall(entry, 'number', ['string'], [name]);
    return { exitCode, stdout: text(false), stderr: text(true) };
  };
  return {
    run(fix, name, bytes) {
      for (const file of core.FS.readdir('/picked'))
        if (file !== '.' && file !== '..') core.FS.unlink(`/picked/${file}`);
      core.FS.writeFile(`/picked/${name}`, bytes);
      const result = call(fix ? 'korvane_web_fix' : 'korvane_web_check', name);
      result.files = {};
      for (const file of core.FS.readdir('/picked'))
        if (!['.', '..', name].includes(file)) result.files[file] = Buffer.from(core.FS.readFile(`/picked/${file}`));
      return result;
    },
    setToTake: (name) => core.ccall('korvane_web_set_to_take', 'string', ['string'], [name]),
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

test('every real image: the same check, fix, files and refusals as the native korvane-fix', { skip: missing || (realImages().length === 0 && `no real images at ${romsDir}`) || false }, async () => {
  const core = await loadCore();
  const images = realImages();
  // The native runs mostly wait (korvane pauses before it extracts): run many at once.
  const native = await inParallel(images, 8, async (name) => {
    const bytes = fs.readFileSync(path.join(romsDir, name));
    return { check: await runNative(['--check'], name, bytes), fix: await runNative([], name, bytes) };
  });
  let fixed = 0;
  images.forEach((name, at) => {
    const bytes = fs.readFileSync(path.join(romsDir, name));
    assertSame(core.run(false, name, bytes), native[at].check, `${name} --check`);
    const web = core.run(true, name, bytes);
    assertSame(web, native[at].fix, `${name} fix`);
    // The page's button: enabled exactly when korvane-fix writes a new image.
    assert.equal(core.setToTake(name) !== '', web.exitCode === 0, `${name}: the set to take`);
    fixed += web.exitCode === 0;
  });
  // The real images hold some that hang: the fixes themselves were compared.
  assert.ok(fixed > 0, 'no real image was fixed');
});

test('files that are no BIOS image: the same refusals', { skip: missing || false }, async () => {
  const core = await loadCore();
  for (const { name, bytes } of notImages) {
    for (const fix of [false, true]) {
      const native = await runNative(fix ? [] : ['--check'], name, bytes);
      const web = core.run(fix, name, bytes);
      assertSame(web, native, `${name} ${fix ? 'fix' : '--check'}`);
      assert.equal(web.exitCode, 1, `${name}: refused`);
    }
    assert.equal(core.setToTake(name), '');
  }
});
