// What the web tests share: where the builds and the real images are, the
// native korvane-fix run in a folder of its own, and the page's files.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const webDir = process.env.KORVANE_WEB_DIR || path.join(root, 'build-web', 'site');
// Where the page tests leave their screenshots: in the web build, beside the site.
export const shotsDir = process.env.KORVANE_SHOTS_DIR || path.join(webDir, '..', 'screenshots');
export const nativeDir = process.env.KORVANE_BUILD_DIR || path.join(root, 'build');
export const romsDir = process.env.KORVANE_ROMS_DIR || path.join(root, '..', 'shared', 'roms');

export function missingBuilds() {
  if (!fs.existsSync(path.join(webDir, 'korvane-web.wasm'))) return `no page built in ${webDir}`;
  if (!fs.existsSync(path.join(nativeDir, 'korvane-fix'))) return `no native korvane-fix in ${nativeDir}`;
  return null;
}

// The real images, as their manifest lists them (read by the tests' one
// reader of it, tests/support/real_images.py); none when it is absent.
export function realImages() {
  const listed = execFileSync('python3', [path.join(root, 'tests', 'support', 'real_images.py'), romsDir]);
  return listed.toString('utf8').split('\n').filter((name) => name);
}

// Our block sets, the shipped set first, as data/sets/sets.tsv lists them
// (read by the tests' one reader of it, tests/support/set_table.py).
export function setNames() {
  const listed = execFileSync('python3', [path.join(root, 'tests', 'support', 'set_table.py')]);
  return listed.toString('utf8').split('\n').filter((name) => name);
}

// The shipped example image, which the native build makes: one with all
// three faults, fixed on any machine, with or without the real images.
export const sampleImage = { name: 'sample.rom', file: path.join(nativeDir, 'sample.rom') };

// The images to run on: the real ones, then the shipped example, each
// {name, file}; those of them that are there.
export function testImages() {
  return [...realImages().map((name) => ({ name, file: path.join(romsDir, name) })), sampleImage]
    .filter(({ file }) => fs.existsSync(file));
}

export function tempFolder(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// korvane-fix ARGUMENTS... IMAGE AFTER... in a new folder holding only the
// image, as a user runs it there: its lines, its exit code and the files it
// left. With no image (name null) only the arguments are given.
export function runNative(arguments_, name, bytes, after = []) {
  const folder = tempFolder('korvane-web-native-');
  if (name !== null) fs.writeFileSync(path.join(folder, name), bytes);
  const words = name === null ? arguments_ : [...arguments_, name, ...after];
  return new Promise((resolve, reject) => {
    const child = spawn(path.join(nativeDir, 'korvane-fix'), words,
      { cwd: folder, stdio: ['ignore', 'pipe', 'pipe'] });
    const out = [], err = [];
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => err.push(chunk));
    child.on('error', reject);
    child.on('close', (exitCode) => {
      const files = {};
      for (const file of fs.readdirSync(folder))
        if (file !== name) files[file] = fs.readFileSync(path.join(folder, file));
      fs.rmSync(folder, { recursive: true, force: true });
      resolve({ exitCode, stdout: Buffer.concat(out).toString('latin1'),
        stderr: Buffer.concat(err).toString('latin1'), files });
    });
  });
}

// Runs the jobs, at most `width` at a time, and returns their results in order.
export async function inParallel(items, width, job) {
  const results = new Array(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const at = next++;
      results[at] = await job(items[at]);
    }
  };
  await Promise.all(Array.from({ length: Math.min(width, items.length) }, worker));
  return results;
}

// Files that are no BIOS image: the refusals the page must show.
export const notImages = [
  { name: 'notes.txt', bytes: Buffer.from('not a BIOS image\n') },
  { name: 'empty.bin', bytes: Buffer.alloc(0) },
  { name: 'big.bin', bytes: Buffer.alloc(16 * 1024 * 1024, 0x5a) },
];
