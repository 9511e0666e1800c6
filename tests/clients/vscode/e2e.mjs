// Drives the Morvella extension in VS Code for the web through headless Chromium, as a user
// would: open a template, hover, fold, type directives and HTML, read the Problems and the
// Outline. Each step leaves a screenshot.
// Usage: node e2e.mjs <workbench-url> <screenshot-dir> <user-settings-file> <extensions-dir>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';

const [url, shots, settingsFile, extensionsDir] = process.argv.slice(2);
const DIRECTIVES = [
  '@if', '@else', '@elseif', '@end', '@for', '@use', '@each', '@breakIf',
  '@continueIf', '@insert', '@reserve', '@break', '@continue', '@component', '@slot', '@dump',
];
const EACH_DOC = 'Loops over the elements of an array';
const UL_DOC = 'The ul element represents a list of items';
const P_DOC = 'The p element represents a paragraph';
// page.mvl as run.sh writes it; its last line is empty.
const PAGE = ['<ul>', '@each(item in items)', '    <li>Plain text {{ item }}</li>', '@end', '</ul>', ''];

// The table of cases that every kit's test reads.
const CASES = JSON.parse(fs.readFileSync(new URL('../kit_cases.json', import.meta.url), 'utf8'));
const repoFile = (file) => new URL(`../../../${file}`, import.meta.url);

// The table's problem templates, as files of the workspace: a row's `file` under its own name,
// its `lines` as problem-N.mvl.
const workspace = new URL(url).searchParams.get('folder');
const PROBLEMS = CASES.problems.map((row, i) => {
  const name = row.file ? path.basename(row.file) : `problem-${i + 1}.mvl`;
  const text = row.file ? fs.readFileSync(repoFile(row.file), 'utf8') : row.lines.map((line) => `${line}\n`).join('');
  fs.writeFileSync(path.join(workspace, name), text);
  return { ...row, name, lines: text.split('\n') };
});

// What a template author types, each on an empty document, beside the table's rows, and what the
// editor must show then. `type` is a list of text to type, {press: key} and {lines: [...]} (wait
// for the editor to show these lines), {accept: label} (accept that suggestion). Then: `offers`
// labels that the suggest list holds, `accept` the label focused first and the lines after
// accepting it, and `lines` the lines shown at the end.
const TYPING = [
  { name: '"<di": the HTML tag "div"', shot: 'html-tag',
    type: ['<di'], offers: ['div'] },
  // The block's lines are words that nothing completes: Enter would take an offered item (Emmet
  // offers "noframes" for "no", say) instead of ending the line.
  { name: 'Enter after "    @if(ok)" indents; "@else" and "@end" go back to the @if', shot: 'block-indent',
    type: ['    @if(ok)', { press: 'Enter' }, { lines: ['    @if(ok)', '        '] }, 'yes', { press: 'Enter' },
      '@el', { accept: '@else' }, { press: 'Enter' }, { lines: ['    @if(ok)', '        yes', '    @else', '        '] },
      'zero', { press: 'Enter' }, '@end', { press: 'Escape' }],
    lines: ['    @if(ok)', '        yes', '    @else', '        zero', '    @end'] },
  // The snippet's body and @end go with the line to the column of the call that it makes one line.
  { name: '"@i" accepted after a @component call: "@if" goes to the call\'s column, its body and @end with it',
    shot: 'snippet-after-call',
    type: ['@component("card", {})', { press: 'Escape' }, { press: 'Enter' }, { lines: ['@component("card", {})', '    '] }, '@i'],
    accept: ['@if', ['@component("card", {})', '@if(condition)', '    ', '@end']] },
  { name: '"ul>li": the Emmet abbreviation, expanded', shot: 'emmet',
    type: ['ul>li'], accept: ['ul>li', ['<ul>', '    <li></li>', '</ul>']] },
  { name: '"{{" closes with "}}"', shot: 'close-expression',
    type: ['{{'], lines: ['{{}}'] },
  { name: '"{{--" closes with "--}}"', shot: 'close-comment',
    type: ['{{--'], lines: ['{{----}}'] },
];

// A name for a screenshot file.
const slug = (text) => text.replace(/@/g, ' at ').replace(/\t/g, ' tab ').replace(/[^A-Za-z0-9]+/g, '-').replace(/^-|-$/g, '');

// Each completion row: typed on an empty document, with the suggest list asked for by Ctrl+Space
// when typing did not open it. VS Code closes "<li>" and "{{" as they are typed, so the accepted
// line is what it shows up to what it closed.
async function completionRow(page, row) {
  await clearEditor(page);
  for (const part of row.typed.split(/(\t|[^\t]*?>)/)) {
    if (part === '\t') await page.keyboard.press('Tab');
    else if (part) await page.keyboard.type(part, { delay: 100 });
    // The HTML features write the closing tag a moment after the ">"; typing on before it came
    // would end up behind it.
    const tag = /<([A-Za-z][\w-]*)[^>]*>$/.exec(part);
    if (tag) await waitForLines(page, [`${row.typed.slice(0, row.typed.indexOf(part) + part.length)}</${tag[1]}>`]);
  }
  const shotName = `typed-${slug(row.typed)}`;
  if (row.offers.length === 0) {
    const labels = await invokedSuggestLabels(page);
    await screenshot(page, shotName);
    assert.deepEqual(labels.filter((label) => label.startsWith('@')), [], `the list: ${labels.join(' ')}`);
    return;
  }
  const offers = row.offers === 'all' ? DIRECTIVES : row.offers;
  const shown = await suggestWidget(page).locator('.monaco-list-row').first()
    .waitFor({ timeout: 3000 }).then(() => true, () => false);
  if (!shown) await page.keyboard.press('Control+Space');
  const { labels } = await suggestList(page, offers[0]);
  await screenshot(page, shotName);
  const directives = [...labels.keys()].filter((label) => label.startsWith('@'));
  // VS Code filters loosely ("@ea" also lists "@break" further down): the table's offers come first.
  assert.deepEqual(directives.slice(0, offers.length).sort(), [...offers].sort(), `the list: ${[...labels.keys()].join(' ')}`);
  for (const label of directives) assert.equal(labels.get(label), 'snippet', `the icon of ${label}`);
  if (row.accepted !== undefined) {
    await acceptSuggestion(page, offers[0]);
    const deadline = Date.now() + 10_000;
    let [line] = await editorLines(page);
    while (!line.startsWith(row.accepted) && Date.now() < deadline) {
      await sleep(100);
      [line] = await editorLines(page);
    }
    assert.ok(line.startsWith(row.accepted), `the line reads ${JSON.stringify(line)}`);
    await screenshot(page, `${shotName}-accepted`);
  }
}

// `line` with its indentation halved.
const halved = (line) => ' '.repeat(line.match(/^ */)[0].length / 2) + line.trimStart();

// Sets the document's indentation to `width` spaces through the status bar, as an author does.
async function indentUsingSpaces(page, width) {
  await page.locator('.statusbar-item', { hasText: /^Spaces: \d$/ }).click();
  await page.locator('.quick-input-widget .monaco-list-row', { hasText: 'Indent Using Spaces' }).click();
  // The list of widths, one of which is marked as the configured or current tab size.
  await page.locator('.quick-input-widget .monaco-list-row', { hasText: /Tab Size/ }).first().waitFor();
  await page.keyboard.type(String(width));
  await page.keyboard.press('Enter');
  await page.locator('.statusbar-item', { hasText: new RegExp(`^Spaces: ${width}$`) }).waitFor();
}

// How many of a block row's lines go in as pasted: VS Code writes a tag's closing tag as its opening
// tag is typed, so the lines up to the one after a row's last tag are pasted (a paste that ends in
// a tag gets its closing tag too), and the rest typed. Rows with nothing left to type are left out.
const pastedLines = (lines) => {
  const lastTag = lines.findLastIndex((line) => line.includes('<'));
  return lastTag < 0 ? 0 : lastTag + 2;
};

// Pastes `text` at the cursor, as from the clipboard.
async function paste(page, text) {
  await page.evaluate((text) => {
    const data = new DataTransfer();
    data.setData('text/plain', text);
    document.activeElement.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

// Each block row, typed line by line after the lines that are pasted.
async function blockRow(page, row, width) {
  const lines = (row.lines ?? row).map((line) => (width === 2 ? halved(line) : line));
  const pasted = pastedLines(lines);
  await clearEditor(page);
  if (pasted > 0) {
    await paste(page, lines.slice(0, pasted).join('\n'));
    await waitForLines(page, lines.slice(0, pasted));
    await page.keyboard.press('Enter');
  }
  for (const [i, line] of lines.entries()) {
    if (i < pasted) continue;
    const text = line.trimStart();
    if (i === lines.length - 1 && row.menu) {
      await page.keyboard.type(row.menu, { delay: 100 });
      await acceptSuggestion(page, text);
    } else {
      await page.keyboard.type(text, { delay: 100 });
      // The list may be open on a directive typed in full: Escape closes it, Enter ends the line.
      await page.keyboard.press('Escape');
      if (i < lines.length - 1) await page.keyboard.press('Enter');
    }
  }
  // The directive accepted from the menu is a snippet: its arguments follow the row's line.
  await waitForLines(page, lines, 10_000, row.menu ? withoutArguments : undefined);
  await screenshot(page, `block-${width}-${slug(lines.join(' '))}`.slice(0, 60));
}

let shot = 0;
async function screenshot(page, name) {
  // Hovers and lists fade in; let them settle first.
  await sleep(400);
  shot += 1;
  const file = path.join(shots, `${String(shot).padStart(2, '0')}-${name}.png`);
  await page.screenshot({ path: file });
  console.log(`   screenshot ${file}`);
}

async function sleep(ms) {
  await new Promise((resolve) => setTimeout(resolve, ms));
}

// The page coordinates of a column in the first editor line that starts with `prefix`.
async function pointAt(page, prefix, column) {
  const point = await page.evaluate(
    ([prefix, column]) => {
      for (const line of document.querySelectorAll('.monaco-editor .view-lines .view-line')) {
        const text = line.textContent.replace(/\u00a0/g, ' ');
        const span = line.firstElementChild;
        if (!text.startsWith(prefix) || !span) continue;
        const box = span.getBoundingClientRect();
        const charWidth = box.width / text.length;
        return { x: box.left + charWidth * (column + 0.5), y: box.top + box.height / 2 };
      }
      return null;
    },
    [prefix, column]
  );
  assert.ok(point, `no editor line starts with ${JSON.stringify(prefix)}`);
  return point;
}

async function hoverAt(page, prefix, column) {
  await page.mouse.move(5, 5);
  await sleep(200);
  const { x, y } = await pointAt(page, prefix, column);
  await page.mouse.move(x - 2, y);
  await page.mouse.move(x, y);
}

const visibleHovers = (page) => page.locator('.monaco-editor .monaco-hover').filter({ visible: true });

// The editor's lines as it shows them, in the order of their style's top.
// Hovers at `prefix` + `column` until a hover showing `doc` appears: the server that answers
// starts with the editor, so the first hovers may come too early.
async function hoverUntilShown(page, prefix, column, doc) {
  const deadline = Date.now() + 60_000;
  for (;;) {
    await hoverAt(page, prefix, column);
    const shown = await visibleHovers(page)
      .filter({ hasText: doc })
      .waitFor({ timeout: 3000 })
      .then(() => true, () => false);
    if (shown) return;
    assert.ok(Date.now() < deadline, `no hover showing "${doc}" at ${prefix} within 60 s`);
  }
}

async function editorLines(page) {
  return page
    .locator('.monaco-editor .view-lines > .view-line')
    .evaluateAll((lines) =>
      lines
        .map((line) => ({
          top: parseFloat(line.style.top),
          text: line.textContent.replace(/\u00a0/g, ' '),
        }))
        .sort((a, b) => a.top - b.top)
        .map((line) => line.text)
    );
}

// Waits until the editor shows `expected`, line for line, and fails with what it showed last.
// The editor renders an edit a frame or more after it: on a busy machine, later than the
// suggest list closes. `reading` gives the last line as the row writes it.
async function waitForLines(page, expected, timeout = 10_000, reading = (line) => line) {
  const deadline = Date.now() + timeout;
  const read = async () => (await editorLines(page)).map((line, i, all) => (i === all.length - 1 ? reading(line) : line));
  let shown = await read();
  while (JSON.stringify(shown) !== JSON.stringify(expected) && Date.now() < deadline) {
    await sleep(100);
    shown = await read();
  }
  assert.deepEqual(shown, expected);
}

// A directive's line without the arguments that its snippet wrote: "@elseif(condition)" reads
// "@elseif".
const withoutArguments = (line) => line.replace(/^([\t ]*@\w+)\(.*\)$/, '$1');

const suggestWidget = (page) => page.locator('.suggest-widget.visible');

// Every label of the open suggest list with its icon's kind, read by walking it with the arrow
// key: the list only renders the rows in view. Waits for the list to show `first` when given.
async function suggestList(page, first) {
  const rows = suggestWidget(page).locator('.monaco-list-row');
  if (first) await rows.filter({ hasText: first }).first().waitFor();
  else await rows.first().waitFor();
  const size = Number(await rows.first().getAttribute('aria-setsize'));
  const focused = suggestWidget(page).locator('.monaco-list-row.focused');
  const labels = new Map();
  for (let i = 0; i < size; i++) {
    const label = (await focused.locator('.label-name').textContent({ timeout: 5000 })).trim();
    // A file or folder shows the file icon theme's icon in place of its kind's.
    const kind = await focused.evaluate((row) => {
      const icon = row.querySelector('.suggest-icon')?.className.match(/codicon-symbol-(\w+)/)?.[1];
      const label = row.querySelector('.monaco-icon-label')?.classList;
      return icon ?? (label?.contains('folder-icon') ? 'folder' : label?.contains('file-icon') ? 'file' : undefined);
    });
    labels.set(label, kind);
    // With one row, the arrow key would leave the list and move the cursor instead.
    if (size > 1) await page.keyboard.press('ArrowDown');
  }
  return { size, labels };
}

// The labels of the list asked for with Ctrl+Space: none when it says "No suggestions."
async function invokedSuggestLabels(page) {
  await page.keyboard.press('Control+Space');
  const rows = suggestWidget(page).locator('.monaco-list-row');
  const empty = suggestWidget(page).locator('.message', { hasText: 'No suggestions.' });
  await rows.first().or(empty).waitFor();
  return (await empty.isVisible()) ? [] : [...(await suggestList(page)).labels.keys()];
}

// Accepts the suggestion `label` once the list has it focused, with a screenshot of the list.
async function acceptSuggestion(page, label, shot) {
  await suggestWidget(page).locator('.monaco-list-row.focused .label-name', { hasText: new RegExp(`^${label}$`) }).waitFor();
  if (shot) await screenshot(page, shot);
  await page.keyboard.press('Enter');
  await suggestWidget(page).waitFor({ state: 'hidden' });
}

// The fixture workspace's templates lie at the top of the test's workspace (run.sh copies them).
const FIXTURE = 'tests/clients/fixtures/workspace';
const inWorkspace = (file) => path.relative(FIXTURE, file);

// Opens the workspace's file at `relative` through Quick Open, as typed there.
async function openPath(page, relative) {
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+P');
  await page.keyboard.type(relative, { delay: 30 });
  await page.locator('.quick-input-widget .monaco-list-row.focused', { hasText: path.basename(relative) }).waitFor();
  await page.keyboard.press('Enter');
  await activeEditorIs(page, relative);
}

// Waits until the active editor's tab is the workspace's file at `relative`.
async function activeEditorIs(page, relative) {
  const tab = page.locator('.tab.active', { hasText: path.basename(relative) });
  await tab.waitFor();
  const title = await tab.getAttribute('title');
  assert.ok(title?.endsWith(`/${relative}`) ?? true, `the tab shows ${title}`);
}

// The cursor on line `line` (from 1) inside the first `on` of that line, through Go to Line.
async function placeCursor(page, lines, line, on) {
  const column = lines[line - 1].indexOf(on) + 2;
  await page.locator('.monaco-editor .view-lines').first().click();
  await page.keyboard.press('Control+G');
  await page.keyboard.type(`${line}:${column}`, { delay: 30 });
  await page.keyboard.press('Enter');
  await cursorAt(page, line, column);
}

// Waits until the status bar shows the cursor on `line`, and at `column` when given.
async function cursorAt(page, line, column) {
  const where = new RegExp(`^Ln ${line}, Col ${column ?? '\\d+'}$`);
  await page.locator('.statusbar-item', { hasText: where }).waitFor({ timeout: 10_000 }).catch(async () => {
    const shown = await page.locator('.statusbar-item', { hasText: /^Ln \d+/ }).allTextContents();
    assert.fail(`the cursor is at ${shown.join(' ')}, not on line ${line}`);
  });
}

// Each definition row: F12 with the cursor on the name opens the file that it names, there.
async function definitionRow(page, row) {
  const lines = fs.readFileSync(repoFile(row.file), 'utf8').split('\n');
  await openPath(page, inWorkspace(row.file));
  await placeCursor(page, lines, row.line, row.on);
  await page.keyboard.press('F12');
  await activeEditorIs(page, inWorkspace(row.goes));
  await cursorAt(page, row.at);
  await screenshot(page, `definition-${slug(row.on)}`);
}

// Each names row: typed on a new line at the end of the file, completion asked for, the first
// offer accepted; the line is taken out and the file saved as it was after.
async function namesRow(page, row) {
  const lines = fs.readFileSync(repoFile(row.file), 'utf8').split('\n');
  await openPath(page, inWorkspace(row.file));
  await page.locator('.monaco-editor .view-lines').first().click();
  await page.keyboard.press('Control+End');
  if (lines.at(-1) !== '') await page.keyboard.press('Enter');
  await page.keyboard.type(row.typed, { delay: 100 });
  // In a string the list opens by itself as letters are typed, but with no row chosen; asked
  // for, it has its first chosen.
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+Space');
  const { labels } = await suggestList(page, row.offers[0]);
  await screenshot(page, `names-${slug(row.typed)}`);
  assert.deepEqual([...labels.keys()], row.offers);
  for (const [label, icon] of labels) assert.ok(['file', 'folder', 'field'].includes(icon), `the icon of ${label}: ${icon}`);
  await acceptSuggestion(page, row.offers[0]);
  // VS Code closed the quote and the "(" as they were typed.
  const typedLine = lines.at(-1) === '' ? lines.length : lines.length + 1;
  const deadline = Date.now() + 10_000;
  let line = (await editorLines(page))[typedLine - 1];
  while (!line?.startsWith(row.accepted) && Date.now() < deadline) {
    await sleep(100);
    line = (await editorLines(page))[typedLine - 1];
  }
  assert.ok(line?.startsWith(row.accepted), `the line reads ${JSON.stringify(line)}`);
  await screenshot(page, `names-${slug(row.typed)}-accepted`);
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+End');
  await page.keyboard.press('Shift+Home');
  await page.keyboard.press('Backspace');
  await waitForLines(page, lines);
  await page.keyboard.press('Control+S');
  await page.locator('.tab.active.dirty').waitFor({ state: 'detached' });
}

async function openFile(page, name) {
  await page.locator('.explorer-folders-view .monaco-list-row', { hasText: name }).click();
  await page.locator('.tab.active', { hasText: name }).waitFor();
}

// Runs a command from the command palette, as typed there.
async function runCommand(page, title) {
  await page.locator('.quick-input-widget').waitFor({ state: 'hidden' });
  await page.keyboard.press('F1');
  await page.keyboard.type(title, { delay: 30 });
  await page.locator('.quick-input-widget .monaco-list-row.focused', { hasText: title }).waitFor();
  await page.keyboard.press('Enter');
}

// The processes of the server that the extension carries.
function serverPids() {
  return fs.readdirSync('/proc').filter((pid) => /^\d+$/.test(pid)).filter((pid) => {
    try {
      return fs.readlinkSync(`/proc/${pid}/exe`).startsWith(extensionsDir);
    } catch {
      return false;
    }
  }).map(Number);
}

// The server's process id, once the one server runs.
async function runningServer() {
  const deadline = Date.now() + 30_000;
  let pids = serverPids();
  while (pids.length !== 1 && Date.now() < deadline) {
    await sleep(100);
    pids = serverPids();
  }
  assert.equal(pids.length, 1, `servers running: ${pids.join(' ')}`);
  return pids[0];
}

async function clearEditor(page) {
  await page.keyboard.press('Escape');
  await page.locator('.monaco-editor .view-lines').click();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await waitForLines(page, ['']);
}

async function typeRow(page, row) {
  await clearEditor(page);
  for (const action of row.type) {
    if (typeof action === 'string') await page.keyboard.type(action, { delay: 100 });
    else if (action.press) await page.keyboard.press(action.press);
    else if (action.accept) await acceptSuggestion(page, action.accept);
    else await waitForLines(page, action.lines);
  }
  if (row.offers) {
    const { labels } = await suggestList(page, row.offers[0]);
    await screenshot(page, row.shot);
    for (const label of row.offers) {
      assert.ok(labels.has(label), `${label} missing from ${[...labels.keys()].join(' ')}`);
    }
  }
  if (row.accept) {
    const [label, lines] = row.accept;
    await acceptSuggestion(page, label, row.shot);
    await waitForLines(page, lines);
    await screenshot(page, `${row.shot}-accepted`);
  }
  if (row.lines) {
    await waitForLines(page, row.lines);
    await screenshot(page, row.shot);
  }
}

// The folding controls in the editor's margin: the text of each one's line, and its centre.
async function foldControls(page) {
  return page.evaluate(() => {
    const textAt = new Map();
    for (const line of document.querySelectorAll('.monaco-editor .view-lines > .view-line')) {
      textAt.set(line.style.top, line.textContent.replace(/\u00a0/g, ' '));
    }
    const controls = {};
    for (const margin of document.querySelectorAll('.monaco-editor .margin-view-overlays > div')) {
      const control = margin.querySelector('.codicon-folding-expanded');
      if (!control) continue;
      const box = control.getBoundingClientRect();
      controls[textAt.get(margin.style.top)] = { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    }
    return controls;
  });
}

// The Problems panel's entries for the file `name`, as [line, severity, message], read from
// each row's accessible label ("Error generated by morvella: ... at line 3 and character 9.").
async function problemsOf(page, name) {
  const rows = await page.locator('.markers-panel .monaco-list-row').evaluateAll((rows) =>
    rows.map((row) => ({ level: row.getAttribute('aria-level'), label: row.getAttribute('aria-label') ?? '' })));
  const shown = [];
  let inFile = false;
  for (const { level, label } of rows) {
    if (level === '1') {
      inFile = new RegExp(`\\b${name.replace(/\./g, '\\.')}\\b`).test(label);
    } else if (inFile) {
      const marker = /^(Error|Warning|Info)\b.*?: (.*) at line (\d+) and character \d+/s.exec(label);
      assert.ok(marker, `a row of the Problems panel reads ${JSON.stringify(label)}`);
      shown.push([Number(marker[3]), marker[1].toLowerCase(), marker[2]]);
    }
  }
  return shown;
}

// Each row of the Outline view as [depth, name], in the order shown; a group of entries has a
// name but no icon.
async function outlineRows(page) {
  return page.locator('.outline-pane .monaco-list-row').evaluateAll((rows) =>
    rows.sort((a, b) => a.dataset.index - b.dataset.index).map((row) => [
      Number(row.getAttribute('aria-level')),
      (row.querySelector('.label-name') ?? row.querySelector('.monaco-tl-contents')).textContent.trim(),
    ]));
}

// The rows as the table's outline: [name, entries in it] for each entry.
function nested(rows, depth = 1) {
  const entries = [];
  while (rows.length > 0 && rows[0][0] >= depth) {
    const [[, name]] = rows.splice(0, 1);
    entries.push([name, nested(rows, depth + 1)]);
  }
  return entries;
}

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  chromiumSandbox: process.getuid?.() !== 0,
  timeout: 60_000,
  args: [
    '--disable-gpu',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
  ],
});
const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
page.setDefaultTimeout(30_000);

const steps = [
  ['open page.mvl', async () => {
    await page.goto(url, { timeout: 60_000 });
    await page.locator('.monaco-workbench').waitFor({ timeout: 60_000 });
    await page.locator('.explorer-folders-view .monaco-list-row', { hasText: 'page.mvl' }).click({ timeout: 60_000 });
    await waitForLines(page, PAGE, 30_000);
    await page.locator('.statusbar-item', { hasText: /^Morvella$/ }).waitFor();
    await screenshot(page, 'open');
  }],

  ['hover a directive: its document shows', async () => {
    await hoverUntilShown(page, '@each', 2, EACH_DOC);
    await screenshot(page, 'hover-directive');
  }],

  ['hover HTML text: nothing shows, and no "Loading..." (the server answers null at once)', async () => {
    await hoverAt(page, '    <li>Plain text', 10);
    await sleep(2000);
    const hovers = await visibleHovers(page).allTextContents();
    await screenshot(page, 'hover-html-text');
    assert.deepEqual(hovers.filter((text) => text.trim() !== ''), [], 'a hover is still on screen');
  }],

  ['hover an HTML tag: its HTML documentation shows', async () => {
    await hoverUntilShown(page, '<ul>', 1, UL_DOC);
    await screenshot(page, 'hover-html-tag');
  }],

  ['Format Document: the HTML formatter leaves the template alone', async () => {
    await page.locator('.monaco-editor .view-lines').click();
    await page.keyboard.press('F1');
    await page.keyboard.type('Format Document', { delay: 50 });
    await page.locator('.quick-input-widget .monaco-list-row.focused', { hasText: /Format Document(?! With)/ }).waitFor();
    await page.keyboard.press('Enter');
    await page.locator('.monaco-dialog-box', { hasText: 'cannot format' }).waitFor();
    await screenshot(page, 'format-document');
    await page.keyboard.press('Escape');
    await page.locator('.monaco-dialog-box').waitFor({ state: 'hidden' });
    await waitForLines(page, PAGE);
  }],

  ['fold: both the <ul> element and the @each block', async () => {
    const expected = ['<ul>', '@each(item in items)'];
    const deadline = Date.now() + 30_000;
    let controls = await foldControls(page);
    while (!expected.every((line) => line in controls) && Date.now() < deadline) {
      await sleep(200);
      controls = await foldControls(page);
    }
    assert.deepEqual(Object.keys(controls).sort(), expected.sort());
    await page.mouse.click(controls['@each(item in items)'].x, controls['@each(item in items)'].y);
    await waitForLines(page, ['<ul>', '@each(item in items)', '@end', '</ul>', '']);
    await screenshot(page, 'folded-each');
  }],

  ...CASES.completion.map((row) => [`typing ${JSON.stringify(row.typed)}: the table's offers`, () => completionRow(page, row)]),
  ...[4, 2].flatMap((width) => [
    [`indentation: ${width} spaces`, () => indentUsingSpaces(page, width)],
    ...CASES.blocks
      .filter((row) => pastedLines(row.lines ?? row) < (row.lines ?? row).length)
      .map((row) => [`typing ${JSON.stringify((row.lines ?? row).join('|'))} at a width of ${width} indents it`,
        () => blockRow(page, row, width)]),
  ]),
  ['indentation: 4 spaces again', () => indentUsingSpaces(page, 4)],
  ...TYPING.map((row) => [row.name, () => typeRow(page, row)]),

  ['a template of exactly 1 MiB keeps the HTML help: a tag shows its documentation', async () => {
    await openFile(page, 'edge.mvl');
    await page.locator('.statusbar-item', { hasText: /^Morvella$/ }).waitFor();
    await hoverUntilShown(page, '<p>', 1, P_DOC);
    await screenshot(page, 'hover-edge');
  }],

  ['a template of a line more: no HTML help, and hover on a directive at its end shows its document', async () => {
    await openFile(page, 'big.mvl');
    await page.locator('.statusbar-item', { hasText: /^Morvella \(no HTML help\)$/ }).waitFor();
    await hoverAt(page, '<p>', 1);
    await sleep(3000);
    assert.equal(await visibleHovers(page).filter({ hasText: P_DOC }).count(), 0, 'the HTML hover shows');
    await page.locator('.monaco-editor .view-lines').click();
    await page.keyboard.press('Control+End');
    await hoverUntilShown(page, '@each', 2, EACH_DOC);
    await screenshot(page, 'hover-big');
  }],

  [`the Outline view of ${CASES.outline.file}: the table's entries, nested`, async () => {
    await openFile(page, path.basename(CASES.outline.file));
    await page.setViewportSize({ width: 1280, height: 1400 });
    await runCommand(page, 'Explorer: Focus on Outline View');
    // The list shows only the rows in view: the folder's section gives it the room.
    const folders = page.locator('.pane-header', { hasText: /^Workspace/i });
    await folders.click();
    const expected = JSON.stringify(CASES.outline.symbols);
    const deadline = Date.now() + 30_000;
    let shown = nested(await outlineRows(page));
    // Beside the HTML language features' outline, each provider's entries come as a group.
    const ours = (entries) => entries.find(([name]) => name === 'Morvella')?.[1] ?? entries;
    while (JSON.stringify(ours(shown)) !== expected && Date.now() < deadline) {
      await sleep(200);
      shown = nested(await outlineRows(page));
    }
    await screenshot(page, 'outline');
    assert.deepEqual(ours(shown), CASES.outline.symbols, JSON.stringify(shown));
    await folders.click();
    await page.setViewportSize({ width: 1280, height: 800 });
  }],

  [`fold: the table's directive folds of ${CASES.folds.file}`, async () => {
    const lines = fs.readFileSync(repoFile(CASES.folds.file), 'utf8').split('\n');
    await page.setViewportSize({ width: 1280, height: 1000 });
    await page.locator('.explorer-folders-view .monaco-list-row', { hasText: path.basename(CASES.folds.file) }).click();
    await waitForLines(page, lines, 30_000);
    for (const [first, last] of CASES.folds.ranges) {
      const deadline = Date.now() + 30_000;
      let control = (await foldControls(page))[lines[first - 1]];
      while (!control && Date.now() < deadline) {
        await sleep(200);
        control = (await foldControls(page))[lines[first - 1]];
      }
      assert.ok(control, `no folding control on line ${first}`);
      await page.mouse.click(control.x, control.y);
      await waitForLines(page, [...lines.slice(0, first), ...lines.slice(last)]);
      if (first === CASES.folds.ranges[0][0]) await screenshot(page, 'folded-nested');
      await page.mouse.click(control.x, control.y);
      await waitForLines(page, lines);
    }
    await page.setViewportSize({ width: 1280, height: 800 });
  }],

  ...CASES.definition.map((row) => [`F12 on "${row.on}" in ${inWorkspace(row.file)}: ${inWorkspace(row.goes)}, line ${row.at}`,
    () => definitionRow(page, row)]),

  ['Ctrl+click on the layout\'s name, a link: the layout opens', async () => {
    const [row] = CASES.definition;
    await openPath(page, inWorkspace(row.file));
    const link = page.locator('.monaco-editor .view-lines .detected-link', { hasText: row.on });
    await link.waitFor();
    const lines = fs.readFileSync(repoFile(row.file), 'utf8').split('\n');
    const line = lines[row.line - 1];
    const { x, y } = await pointAt(page, line, line.indexOf(row.on) + 1);
    await page.keyboard.down('Control');
    await page.mouse.move(x, y);
    await page.mouse.click(x, y);
    await page.keyboard.up('Control');
    await activeEditorIs(page, inWorkspace(row.goes));
    await screenshot(page, 'ctrl-click-link');
  }],

  ['hover the layout\'s name: its path and what it reserves', async () => {
    const [row] = CASES.definition;
    await openPath(page, inWorkspace(row.file));
    const line = fs.readFileSync(repoFile(row.file), 'utf8').split('\n')[row.line - 1];
    await hoverUntilShown(page, line, line.indexOf(row.on) + 1, 'Reserves:');
    const text = (await visibleHovers(page).filter({ hasText: 'Reserves:' }).first().textContent()).replace(/\s+/g, ' ');
    await screenshot(page, 'hover-layout');
    assert.match(text, new RegExp(`${inWorkspace(row.goes)}.*Reserves: title, body`));
  }],

  ...CASES.names.map((row) => [`typing ${JSON.stringify(row.typed)} in ${inWorkspace(row.file)}: the table's names`,
    () => namesRow(page, row)]),

  ['the Problems panel opens', async () => {
    await runCommand(page, 'View: Toggle Problems');
    await page.locator('.markers-panel').waitFor();
  }],

  ...PROBLEMS.map((row) => [`problems of ${row.name}: ${JSON.stringify(row.shows)}`, async () => {
    await openFile(page, row.name);
    // A directive's hover shows once the server has the template; its problems come next.
    const line = row.lines.find((text) => /@\w/.test(text));
    await hoverUntilShown(page, line.slice(0, line.indexOf('@') + 2), line.indexOf('@') + 1, /\S/);
    await sleep(1000);
    const expected = row.shows.map((p) => [p.line, p.severity]);
    const deadline = Date.now() + 10_000;
    let shown = await problemsOf(page, row.name);
    while (JSON.stringify(shown.map(([line, severity]) => [line, severity])) !== JSON.stringify(expected) && Date.now() < deadline) {
      await sleep(200);
      shown = await problemsOf(page, row.name);
    }
    await screenshot(page, `problems-${slug(row.name)}`);
    assert.deepEqual(shown.map(([line, severity]) => [line, severity]), expected, JSON.stringify(shown));
    for (const [i, problem] of row.shows.entries()) {
      assert.ok(shown[i][2].includes(problem.names), `${JSON.stringify(shown[i][2])} names ${problem.names}`);
    }
  }]),

  ['the Problems panel closes', () => runCommand(page, 'View: Hide Panel')],

  ['the server killed five times: started again four times, then one sentence, and no "true" in the Output', async () => {
    await openFile(page, 'nested.mvl');
    const line = '            @each(entry';
    for (let kill = 1; kill <= 5; kill += 1) {
      await hoverUntilShown(page, line, 13, EACH_DOC);
      process.kill(await runningServer(), 'SIGKILL');
    }
    await page.locator('.notification-toast', {
      hasText: 'Morvella: morvella-lsp stopped 5 times within 3 minutes and is left stopped',
    }).waitFor();
    await sleep(3000);
    await screenshot(page, 'server-gave-up');
    assert.equal(serverPids().length, 0, 'a server runs again');
    const toasts = await page.locator('.notification-toast').filter({ hasText: /server|morvella/i }).allTextContents();
    assert.equal(toasts.length, 1, toasts.join('\n'));
    await runCommand(page, 'Output: Show Output Channels...');
    // The palette gives way to the list of channels.
    await sleep(1000);
    await page.keyboard.type('Morvella', { delay: 50 });
    await page.locator('.quick-input-widget .monaco-list-row.focused', { hasText: 'Morvella' }).waitFor();
    await page.keyboard.press('Enter');
    const output = page.locator('.part.panel .monaco-editor .view-lines');
    await output.filter({ hasText: 'morvella-lsp stopped; starting it again.' }).waitFor();
    // All of it in view.
    await runCommand(page, 'View: Toggle Maximized Panel');
    await output.filter({ hasText: 'Morvella: morvella-lsp stopped 5 times' }).waitFor();
    const shown = await output.locator('.view-line').allTextContents();
    await screenshot(page, 'server-output');
    assert.deepEqual(shown.filter((text) => /^\s*(true|false)\s*$/.test(text)), [], shown.join('\n'));
    await runCommand(page, 'View: Hide Panel');
  }],

  ['"Morvella: Restart Server" from the command palette: hover works again', async () => {
    await runCommand(page, 'Morvella: Restart Server');
    await hoverUntilShown(page, '            @each(entry', 13, EACH_DOC);
    assert.equal(serverPids().length, 1);
    await screenshot(page, 'restarted');
  }],

  ['a server path that names nothing: one sentence on what to install, as the window opens', async () => {
    const settings = JSON.parse(fs.readFileSync(settingsFile, 'utf8'));
    settings['morvella.server.path'] = '/nonexistent/morvella-lsp';
    fs.writeFileSync(settingsFile, JSON.stringify(settings, null, 2));
    // A new window, as after a restart: the template opens again and the extension starts.
    await page.reload();
    await page.locator('.notification-toast', {
      hasText: 'Morvella: /nonexistent/morvella-lsp was not found; install morvella-lsp',
    }).waitFor();
    await screenshot(page, 'missing-server');
  }],
];

// Each step builds on the one before, so the first failure ends the run.
let passed = 0;
let failed = 0;
try {
  for (const [name, run] of steps) {
    console.log(`-- ${name}`);
    try {
      await run();
      passed += 1;
    } catch (error) {
      failed += 1;
      console.error(`FAILED: ${name}\n${error.stack ?? error}`);
      await screenshot(page, 'failed').catch(() => undefined);
      break;
    }
  }
} finally {
  await browser.close();
}
const skipped = steps.length - passed - failed;
console.log(`vscode: ${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ''}`);
process.exitCode = failed ? 1 : 0;
