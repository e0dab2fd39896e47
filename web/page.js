// The page's wiring: hands the picked file to korvane-fix (korvane-web.js,
// WebAssembly) on the page's in-memory file system and shows what it says.
'use strict';

const folder = '/picked';
const $ = (id) => document.getElementById(id);
let korvane = null;
let lines = [];   // the lines of the current run, each {err, text}
let picked = '';  // the image's name in folder
const urls = [];

function call(entry, image) {
  lines = [];
  const start = performance.now();
  const exitCode = korvane.ccall(entry, 'number', ['string'], [image]);
  return { exitCode, lines, ms: performance.now() - start };
}

function text(run, err) {
  return run.lines.filter((line) => line.err === err).map((line) => line.text).join('\n');
}

function clearFolder() {
  for (const name of korvane.FS.readdir(folder))
    if (name !== '.' && name !== '..') korvane.FS.unlink(`${folder}/${name}`);
  while (urls.length) URL.revokeObjectURL(urls.pop());
}

function download(name, mime) {
  const url = URL.createObjectURL(new Blob([korvane.FS.readFile(`${folder}/${name}`)], { type: mime }));
  urls.push(url);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.textContent = `Download ${name} again`;
  $('downloads').append(link);
  link.click();
}

async function pick(file) {
  if (!korvane || !file) return;
  const fix = $('fix');
  fix.disabled = true;
  fix.textContent = 'Fix';
  $('result').hidden = true;
  $('downloads').replaceChildren();
  $('check').textContent = '';
  $('refusal').textContent = '';
  $('status').textContent = `Reading ${file.name}…`;
  document.body.dataset.state = 'checking';
  const started = performance.now();
  const bytes = new Uint8Array(await file.arrayBuffer());
  clearFolder();
  // A name starting with '-' would read as an option, as on a command line.
  picked = file.name.startsWith('-') ? `./${file.name}` : file.name;
  korvane.FS.writeFile(`${folder}/${file.name}`, bytes);
  const run = call('korvane_web_check', picked);
  $('check').textContent = text(run, false);
  $('refusal').textContent = text(run, true);
  const set = korvane.ccall('korvane_web_set_to_take', 'string', ['string'], [picked]);
  const checkMs = performance.now() - started;
  document.body.dataset.checkMs = checkMs.toFixed(1);
  document.body.dataset.state = run.exitCode === 0 ? 'checked' : 'refused';
  if (set) {
    const output = korvane.ccall('korvane_web_output_name', 'string', ['string', 'number'], [picked, 0]);
    const log = korvane.ccall('korvane_web_output_name', 'string', ['string', 'number'], [picked, 1]);
    fix.textContent = `Fix it with set ${set}: write ${output} and ${log}`;
    fix.disabled = false;
    $('status').textContent = `Checked ${file.name} in ${checkMs.toFixed(0)} ms: there is something to fix.`;
  } else {
    $('status').textContent = run.exitCode === 0
      ? `Checked ${file.name} in ${checkMs.toFixed(0)} ms: nothing to fix.`
      : `${file.name} was refused.`;
  }
}

// Lets the page show what it is about to do before the run takes the thread.
const nextPaint = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

async function fixPicked() {
  const fix = $('fix');
  fix.disabled = true;
  $('status').textContent = `Fixing ${picked}…`;
  document.body.dataset.state = 'fixing';
  await nextPaint();
  const run = call('korvane_web_fix', picked);
  document.body.dataset.fixMs = run.ms.toFixed(1);
  $('result').hidden = false;
  $('transcript').textContent = text(run, false);
  $('refusal').textContent = text(run, true);
  if (run.exitCode !== 0) {
    $('status').textContent = `korvane-fix refused; nothing written.`;
    document.body.dataset.state = 'refused';
    return;
  }
  const output = korvane.ccall('korvane_web_output_name', 'string', ['string', 'number'], [picked, 0]);
  const log = korvane.ccall('korvane_web_output_name', 'string', ['string', 'number'], [picked, 1]);
  download(output, 'application/octet-stream');
  download(log, 'text/plain');
  fix.textContent = `Fixed: ${output} and ${log} downloaded`;
  $('status').textContent = `Fixed ${picked} in ${run.ms.toFixed(0)} ms.`;
  document.body.dataset.state = 'fixed';
}

function wire() {
  $('image').addEventListener('change', (event) => pick(event.target.files[0]));
  $('fix').addEventListener('click', fixPicked);
  const drop = $('drop');
  drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    pick(event.dataTransfer.files[0]);
  });
}

wire();
createKorvane({
  print: (line) => lines.push({ err: false, text: line }),
  printErr: (line) => lines.push({ err: true, text: line }),
}).then((module) => {
  korvane = module;
  korvane.FS.mkdir(folder);
  korvane.FS.chdir(folder);
  $('status').textContent = 'Ready: pick or drop an image.';
  document.body.dataset.ready = 'yes';
}, (error) => {
  $('status').textContent = `korvane could not be loaded: ${error}.` +
    (location.protocol === 'file:' ? ' Browsers do not load it from a file on disk: open the page from a web server.' : '');
  $('status').className = 'refusal';
});
