// The page's wiring: hands the picked file to korvane-fix (korvane-web.js,
// WebAssembly) on the page's in-memory file system and lays out what it
// answers. Every fact shown comes from korvane-fix: its lines, and the same
// facts as JSON from korvane_web.cpp.
'use strict';

const folder = '/picked';
const $ = (id) => document.getElementById(id);
let korvane = null;
let lines = [];     // the lines of the current run, each {err, text}
let picked = null;  // { name: as korvane-fix is given it, file: its file in folder, check: the check's JSON }
const urls = [];

function setState(state) {
  document.body.dataset.state = state;
}

function runLines(entry, types, args) {
  lines = [];
  const start = performance.now();
  const answer = korvane.ccall(entry, types[0], types.slice(1), args);
  return { answer, lines, ms: performance.now() - start };
}

function text(run, err) {
  return run.lines.filter((line) => line.err === err).map((line) => line.text).join('\n');
}

function element(tag, content, className) {
  const made = document.createElement(tag);
  if (content !== undefined) made.append(content);
  if (className) made.className = className;
  return made;
}

function tag(content, kind) {
  return element('span', content, `tag ${kind}`);
}

// "a", "a and b", "a, b and c"
function spoken(items, joint = 'and') {
  return items.length < 2 ? items.join('') : `${items.slice(0, -1).join(', ')} ${joint} ${items[items.length - 1]}`;
}

function removeFiles(keep) {
  for (const name of korvane.FS.readdir(folder))
    if (name !== '.' && name !== '..' && name !== keep) korvane.FS.unlink(`${folder}/${name}`);
  while (urls.length) URL.revokeObjectURL(urls.pop());
}

function downloadLink(path, name, mime, label) {
  const url = URL.createObjectURL(new Blob([korvane.FS.readFile(`${folder}/${path}`)], { type: mime }));
  urls.push(url);
  const link = element('a', label);
  link.href = url;
  link.download = name;
  return link;
}

function hideResults() {
  for (const id of ['refused', 'checked', 'choose', 'result', 'run']) $(id).hidden = true;
  $('downloads').replaceChildren();
}

// Moves the reader (and a screen reader) to what just appeared.
function announce(heading) {
  heading.tabIndex = -1;
  heading.focus();
}

// kind: 'refusal', or 'info' where nothing is wrong (nothing to fix).
function showRefusal(title, plain, why, kind = 'refusal') {
  $('refused').className = `box ${kind}`;
  $('refused-title').textContent = title;
  $('refused-plain').textContent = plain;
  $('refusal').textContent = why;
  $('refused').hidden = false;
  announce($('refused-title'));
}

function faultRow(fault, chosenSet) {
  const row = element('tr', undefined, fault.state);
  const name = element('th', fault.name);
  name.scope = 'row';
  name.append(element('span', fault.symptom, 'symptom'));
  const found = element('td', fault.found);
  const by = element('td');
  if (fault.state === 'present') {
    by.append(`set ${spoken(fault.fixingSets.map((set) => (set === chosenSet ? `${set} (korvane-fix's pick)` : set)), 'or')}`);
  } else {
    by.append('—');
  }
  row.append(name, found, by);
  return row;
}

function showCheck(check) {
  $('checked-name').textContent = picked.file;
  $('checked-size').textContent = `${picked.size.toLocaleString('en')} bytes`;
  $('bios-string').textContent = check.biosString;
  $('bios-id').textContent = check.biosId;
  $('faults').tBodies[0].replaceChildren(...check.faults.map((fault) => faultRow(fault, check.chosenSet)));
  $('to-fix').textContent = `korvane-fix --check: ${check.toFix}`;
  $('reach').textContent = check.reachLine;
  $('reach').hidden = !check.reachLine;
  $('checked').hidden = false;
}

function choiceLabel(choice, check) {
  const label = element('label', element('strong', `set ${choice.set}`));
  label.append(choice.asked ? ` — also fits (--set ${choice.asked})` : " — korvane-fix's pick");
  const fixes = choice.fixes.length ? `fixes the ${spoken(choice.fixes)}` : check.toFix;
  label.append(element('small', fixes), element('small', choice.reachLine));
  return label;
}

function selectedChoice() {
  const input = $('sets').querySelector('input:checked');
  return input ? picked.check.choices[Number(input.value)] : null;
}

// A new choice: what the page showed of an earlier fix is for another set.
function choose() {
  $('result').hidden = true;
  $('run').hidden = true;
  $('refused').hidden = true;
  showSelected();
  $('status').textContent = `${picked.file}: set ${selectedChoice().set} chosen.`;
}

function showSelected() {
  const choice = selectedChoice();
  const check = picked.check;
  $('reach').textContent = choice.reachLine;
  $('reach').hidden = false;
  $('command').textContent = `korvane-fix ${picked.name}${choice.asked ? ` --set ${choice.asked}` : ''}`;
  $('fix').textContent = `Fix with set ${choice.set}: write ${check.outputName} and ${check.logName}`;
  $('fix').disabled = false;
}

function showChoices(check) {
  const offered = check.choices.map((choice, at) => ({ choice, at })).filter(({ choice }) => !choice.refusal);
  const fieldset = $('sets');
  fieldset.replaceChildren(element('legend', 'Block set'));
  offered.forEach(({ choice, at }, index) => {
    const row = element('div', undefined, 'choice');
    const input = element('input');
    input.type = 'radio';
    input.name = 'set';
    input.value = String(at);
    input.id = `set-${choice.set}`;
    input.checked = index === 0;
    input.addEventListener('change', choose);
    const label = choiceLabel(choice, check);
    label.htmlFor = input.id;
    row.append(input, label);
    fieldset.append(row);
  });
  const refused = check.choices.filter((choice) => choice.refusal && choice.set);
  $('not-offered').querySelector('ul').replaceChildren(
    ...refused.map((choice) => {
      const item = element('li', element('strong', `set ${choice.set}`));
      item.append(`: ${choice.refusal}`);
      return item;
    }));
  $('not-offered').hidden = refused.length === 0;
  $('choose').hidden = false;
  showSelected();
}

async function pick(file, { dropped = false } = {}) {
  if (!korvane || !file) return;
  // The file input names only a file picked through it.
  if (dropped) $('image').value = '';
  hideResults();
  $('fix').disabled = true;
  $('status').textContent = `Reading ${file.name}…`;
  setState('checking');
  const started = performance.now();
  const bytes = new Uint8Array(await file.arrayBuffer());
  removeFiles();
  // A name starting with '-' would read as an option, as on a command line.
  const name = file.name.startsWith('-') ? `./${file.name}` : file.name;
  korvane.FS.writeFile(`${folder}/${file.name}`, bytes);
  let check;
  try {
    const run = runLines('korvane_web_check', ['number', 'string'], [name]);
    $('check').textContent = text(run, false);
    check = JSON.parse(korvane.ccall('korvane_web_check_json', 'string', ['string'], [name]));
  } catch (error) {
    // korvane-fix itself broke off (it aborted): say so rather than wait.
    check = { refusal: `it stopped with an error: ${error}` };
  }
  picked = { name, file: file.name, size: bytes.length, check };
  const checkMs = performance.now() - started;
  document.body.dataset.checkMs = checkMs.toFixed(1);
  if (check.refusal) {
    showRefusal('korvane-fix cannot use this file',
      `${file.name} is not a BIOS image that korvane-fix can read, so there is nothing to check or fix. Its reason:`,
      check.refusal);
    $('status').textContent = `${file.name} was refused.`;
    setState('refused');
    return;
  }
  showCheck(check);
  const offered = check.choices.filter((choice) => !choice.refusal);
  if (offered.length) {
    showChoices(check);
    $('status').textContent = `Checked ${file.name} in ${checkMs.toFixed(0)} ms: there is something to fix.`;
  } else {
    const present = check.faults.some((fault) => fault.state === 'present');
    showRefusal(present ? 'korvane-fix would not fix this image' : 'Nothing to fix',
      present ? 'korvane-fix found a fault, but it would refuse every way to fix it, and write nothing. Its reason:'
        : 'korvane-fix finds nothing to fix in this image, so it would write nothing. Its reason:',
      check.choices[0].refusal, present ? 'refusal' : 'info');
    $('status').textContent = `Checked ${file.name} in ${checkMs.toFixed(0)} ms: nothing to fix.`;
  }
  setState('checked');
}

// Lets the page show what it is about to do before the run takes the thread.
const nextPaint = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

function showFixed(result) {
  $('result-title').textContent = `Fixed with set ${result.set}: ${result.outputName}`;
  $('outcome').tBodies[0].replaceChildren(...result.faults.map((fault) => {
    const row = element('tr');
    const name = element('th', fault.name);
    name.scope = 'row';
    name.append(element('span', fault.symptom, 'symptom'));
    const kind = fault.outcome === 'fixed' ? 'fixed' : fault.outcome === 'not fixed' ? 'not-fixed' : 'other';
    const outcome = element('td', tag(fault.outcome, kind));
    if (fault.why) outcome.append(' ', fault.why);
    row.append(name, outcome);
    return row;
  }));
  $('own-patches').replaceChildren(...result.ownPatches.map((line) => element('li', line)));
  $('result-reach').textContent = result.reachLine;
  const image = downloadLink(result.output, result.outputName, 'application/octet-stream',
    `Download ${result.outputName} again`);
  image.id = 'download-image';
  const log = downloadLink(result.log, result.logName, 'text/plain', `Download the log, ${result.logName}`);
  log.id = 'download-log';
  $('downloaded').textContent = `${result.outputName}, the fixed image, is downloading: your browser saves it ` +
    `with your downloads. Its log, ${result.logName}, says what korvane, readd and korvane-fix did.`;
  $('downloads').replaceChildren(image, log);
  $('result').hidden = false;
  announce($('result-title'));
  image.click();
}

async function fixPicked() {
  const choice = selectedChoice();
  if (!choice) return;
  const fix = $('fix');
  fix.disabled = true;
  $('result').hidden = true;
  $('refused').hidden = true;
  $('downloads').replaceChildren();
  $('status').textContent = `Fixing ${picked.file} with set ${choice.set}…`;
  setState('fixing');
  await nextPaint();
  // Each run writes its files anew: korvane-fix never replaces one.
  removeFiles(picked.file);
  let run, result;
  try {
    run = runLines('korvane_web_fix_json', ['string', 'string', 'string'], [picked.name, choice.asked]);
    result = JSON.parse(run.answer);
  } catch (error) {
    // korvane-fix itself broke off (it aborted): nothing it wrote is handed out.
    removeFiles(picked.file);
    run = { lines, ms: 0 };
    result = { exitCode: 1, refusal: `it stopped with an error: ${error}` };
  }
  document.body.dataset.fixMs = run.ms.toFixed(1);
  $('transcript').textContent = text(run, false);
  $('run').hidden = false;
  fix.disabled = false;
  if (result.exitCode !== 0) {
    showRefusal('Not fixed: korvane-fix refused, and wrote nothing',
      `korvane-fix stopped before it wrote ${picked.check.outputName}, so there is nothing to download. Its reason:`,
      result.refusal);
    $('status').textContent = `korvane-fix refused to fix ${picked.file}; nothing written.`;
    setState('fix-refused');
    return;
  }
  $('status').textContent = `Fixed ${picked.file} with set ${result.set} in ${run.ms.toFixed(0)} ms.`;
  showFixed(result);
  setState('fixed');
}

// Opened from the disk: say how to serve the folder instead.
function showNoServer() {
  const path = decodeURIComponent(location.pathname);
  const here = path.slice(0, path.lastIndexOf('/') + 1) || '/';
  const windows = /^\/[A-Za-z]:\//.test(here);
  $('serve-command').textContent = `cd "${windows ? here.slice(1) : here}"\n` +
    `${windows ? 'py' : 'python3'} -m http.server 8000`;
  $('no-server').hidden = false;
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
    pick(event.dataTransfer.files[0], { dropped: true });
  });
}

wire();
const fromDisk = location.protocol === 'file:';
if (fromDisk) showNoServer();
createKorvane({
  print: (line) => lines.push({ err: false, text: line }),
  printErr: (line) => lines.push({ err: true, text: line }),
}).then((module) => {
  korvane = module;
  korvane.FS.mkdir(folder);
  korvane.FS.chdir(folder);
  $('no-server').hidden = true;
  $('version').textContent = korvane.ccall('korvane_web_version', 'string', [], []);
  $('after-version').hidden = false;
  $('status').textContent = 'Ready: pick or drop an image.';
  document.body.dataset.ready = 'yes';
  setState('ready');
}, (error) => {
  $('image').disabled = true;
  if (fromDisk) {
    $('status').textContent = 'korvane-fix cannot start from a file on disk: see above.';
    setState('no-server');
  } else {
    $('status').textContent = `korvane could not be loaded: ${error}.`;
    setState('load-failed');
  }
});
