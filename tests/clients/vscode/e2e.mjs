// Drives the Morvella extension in VS Code for the web through headless Chromium, as a user
// would: open a template, hover, type a directive. Each step leaves a screenshot.
// Usage: node e2e.mjs <workbench-url> <screenshot-dir>
import assert from 'node:assert/strict';
import path from 'node:path';
import { chromium } from 'playwright-core';

const [url, shots] = process.argv.slice(2);
const DIRECTIVES = [
  '@if', '@else', '@elseif', '@end', '@for', '@use', '@each', '@breakIf',
  '@continueIf', '@insert', '@reserve', '@break', '@continue', '@component', '@slot', '@dump',
];
const EACH_DOC = 'Loops over the elements of an array';
// page.mvl as run.sh writes it; its last line is empty.
const PAGE = ['<ul>', '@each(item in items)', '  <li>Plain text {{ item }}</li>', '@end', '</ul>', ''];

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
// suggest list closes.
async function waitForLines(page, expected, timeout = 10_000) {
  const deadline = Date.now() + timeout;
  let shown = await editorLines(page);
  while (JSON.stringify(shown) !== JSON.stringify(expected) && Date.now() < deadline) {
    await sleep(100);
    shown = await editorLines(page);
  }
  assert.deepEqual(shown, expected);
}

// Every label of the open suggest list, read by walking it with the arrow key: the list only
// renders the rows in view.
async function suggestLabels(page) {
  const focused = page.locator('.suggest-widget .monaco-list-row.focused .label-name');
  const labels = new Set();
  for (let i = 0; i < 40; i++) {
    labels.add((await focused.textContent({ timeout: 5000 })).trim());
    await page.keyboard.press('ArrowDown');
  }
  return labels;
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
    // The server starts with the editor; hover again until it answers.
    const deadline = Date.now() + 60_000;
    for (;;) {
      await hoverAt(page, '@each', 2);
      const shown = await visibleHovers(page)
        .filter({ hasText: EACH_DOC })
        .waitFor({ timeout: 3000 })
        .then(() => true, () => false);
      if (shown) break;
      assert.ok(Date.now() < deadline, 'no hover document for @each within 60 s');
    }
    await screenshot(page, 'hover-directive');
  }],

  ['hover HTML text: no hover, no lasting "Loading..."', async () => {
    await hoverAt(page, '  <li>Plain text', 8);
    await sleep(2000);
    const hovers = await visibleHovers(page).allTextContents();
    await screenshot(page, 'hover-html-text');
    assert.deepEqual(hovers.filter((text) => text.trim() !== ''), [], 'a hover is still on screen');
  }],

  ['type "@" at the start of a line: the sixteen directives', async () => {
    await page.mouse.move(5, 5);
    await page.locator('.monaco-editor .view-line', { hasText: '</ul>' }).click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('@');
    await page.locator('.suggest-widget.visible .monaco-list-row', { hasText: '@each' }).first().waitFor();
    await screenshot(page, 'complete-at');
    const labels = await suggestLabels(page);
    for (const directive of DIRECTIVES) {
      assert.ok(labels.has(directive), `${directive} missing from ${[...labels].join(' ')}`);
    }
  }],

  ['type on to "@ea": "@each" is still offered', async () => {
    await page.keyboard.type('ea', { delay: 150 });
    await page.locator('.suggest-widget.visible .monaco-list-row.focused', { hasText: '@each' }).waitFor();
    await screenshot(page, 'complete-ea');
  }],

  ['accept it: the line reads "@each"', async () => {
    await page.keyboard.press('Enter');
    await page.locator('.suggest-widget.visible').waitFor({ state: 'hidden' });
    await waitForLines(page, [...PAGE.slice(0, -1), '@each']);
    await screenshot(page, 'accepted');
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
