// The live page of `widget-host serve` in headless Chromium, as a person uses
// it: the three widgets as images with text alternatives, the arrows as
// labelled buttons that work from the keyboard and the mouse, a shopping row
// added by `mealplan` appearing without reloading the page, and a switch to
// dark and back that keeps the day and the shopping page each widget shows.
//
// Run by CTest:  node live_page.test.mjs WIDGET_HOST MEALPLAN ARTIFACT_DIR
// Exits 77 (skipped) only when Chromium cannot start. Every wait is for a
// state of the page, bounded by a timeout; nothing waits a fixed time.

import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const [widgetHost, mealplan, artifacts] = process.argv.slice(2);
if (!widgetHost || !mealplan || !artifacts) {
  console.error('usage: live_page.test.mjs WIDGET_HOST MEALPLAN ARTIFACT_DIR');
  process.exit(2);
}
const chromium = process.env.MENSARO_CHROMIUM || '/usr/bin/chromium';

let puppeteer;
try {
  puppeteer = createRequire(import.meta.url)('puppeteer-core');
} catch {
  console.error('live page test: puppeteer-core is not installed in tests/e2e (run scripts/setup.sh --deps)');
  process.exit(1);
}

const home = mkdtempSync(path.join(tmpdir(), 'mensaro-live-page-'));
mkdirSync(artifacts, { recursive: true });
const env = { ...process.env, MENSARO_HOME: home, TZ: 'UTC', LANG: 'en_US.UTF-8', LANGUAGE: 'en' };
delete env.MENSARO_CLOUD_URL;

function run(...args) {
  execFileSync(mealplan, args, { env, stdio: ['ignore', 'ignore', 'inherit'], timeout: 60_000 });
}

// "Mon, Dec 14": the day header of the day widget for `date` (UTC).
function header(date) {
  const weekday = date.toLocaleDateString('en-US', { weekday: 'short', timeZone: 'UTC' });
  const month = date.toLocaleDateString('en-US', { month: 'short', timeZone: 'UTC' });
  return `${weekday}, ${month} ${date.getUTCDate()}`;
}
const isoDay = (date) => date.toISOString().slice(0, 10);
const today = new Date();
const tomorrow = new Date(today.getTime() + 86_400_000);

// The server, on a free port; its first line names the URL.
const server = spawn(widgetHost, ['serve', '--port', '0'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
const url = await new Promise((resolve, reject) => {
  let out = '';
  server.stdout.on('data', (chunk) => {
    out += chunk;
    const match = out.match(/http:\/\/127\.0\.0\.1:\d+\//);
    if (match) resolve(match[0]);
  });
  server.on('exit', (code) => reject(new Error(`widget-host serve ended with ${code}`)));
});

let browser;
let failed = false;
try {
  try {
    browser = await puppeteer.launch({
      executablePath: chromium,
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
    });
  } catch (error) {
    console.error(`live page test skipped: Chromium cannot start (${chromium}): ${error.message.split('\n')[0]}`);
    process.exitCode = 77;
    throw null;
  }
  const page = await browser.newPage();
  await page.setViewport({ width: 1160, height: 560 });
  await page.goto(url);

  const figure = (w, f) => `figure[data-w="${w}"][data-f="${f}"]`;
  const alt = (w, f) => page.$eval(`${figure(w, f)} img`, (img) => img.alt);
  // Waits until the widget's text alternative holds every text of `present`
  // and none of `absent`, with its picture loaded.
  async function waitForWidget(w, f, present, absent = []) {
    try {
      await page.waitForFunction(
        (selector, present, absent) => {
          const img = document.querySelector(`${selector} img`);
          return img && img.complete && img.naturalWidth > 0 &&
                 present.every((t) => img.alt.includes(t)) && !absent.some((t) => img.alt.includes(t));
        },
        { timeout: 30_000, polling: 100 }, figure(w, f), present, absent);
    } catch {
      throw new Error(`${w} ${f}: expected ${JSON.stringify(present)} without ${JSON.stringify(absent)}, ` +
                      `the page says: ${await alt(w, f)}`);
    }
  }

  // The three widgets as images, today on the day widgets, the empty list.
  await waitForWidget('day', 'medium', [header(today)]);
  await waitForWidget('day', 'large', [header(today)]);
  await waitForWidget('cart', 'large', ['Nothing on the shopping list']);

  // A row added by the companion appears without reloading the page.
  run('shop', 'add', 'E2E oat milk', '--quantity', '1 l');
  await waitForWidget('cart', 'large', ['E2E oat milk (1 l)']);

  // A fuller plan: the demo household, a dinner tomorrow, a lunch today (last,
  // so once it shows, no reload of these saves is still to come).
  run('demo', '--force');
  run('plan', 'set', isoDay(tomorrow), 'dinner', 'E2E dinner tomorrow');
  run('plan', 'set', isoDay(today), 'lunch', 'E2E lunch today');
  await waitForWidget('day', 'medium', ['E2E lunch today']);
  await waitForWidget('cart', 'large', [], ['E2E oat milk']);

  // The arrows are labelled buttons: forward on the medium day widget, by keyboard.
  const mediumNext = `${figure('day', 'medium')} button[data-button="next"]`;
  assert.match(await page.$eval(mediumNext, (b) => b.getAttribute('aria-label')), /^Next day/);
  assert.equal((await page.$$(`${figure('day', 'medium')} button[data-button="prev"]`)).length, 1);
  await page.focus(mediumNext);
  await page.keyboard.press('Enter');
  await waitForWidget('day', 'medium', [header(tomorrow), 'E2E dinner tomorrow'], [header(today)]);

  // The second page of the shopping list, by mouse.
  const cartRowsPageOne = await alt('cart', 'large');
  await page.click(`${figure('cart', 'large')} button[data-button="next"]`);
  await page.waitForFunction((s, before) => document.querySelector(`${s} img`).alt !== before,
                             { timeout: 30_000 }, figure('cart', 'large'), cartRowsPageOne);
  await waitForWidget('cart', 'large', []);
  const cartPageTwo = await alt('cart', 'large');
  assert.equal((await page.$$(`${figure('cart', 'large')} button[data-button="prev"]`)).length, 1);

  // Dark and back: each widget keeps its day and page.
  for (const scheme of ['dark', 'light']) {
    const generation = await page.$eval(figure('cart', 'large'), (f) => f.dataset.generation);
    await page.click(`button[data-scheme="${scheme}"]`);
    await page.waitForFunction(
      (s, g) => [...document.querySelectorAll('figure')].every((f) => f.dataset.generation !== g),
      { timeout: 30_000 }, figure('cart', 'large'), generation);
    await waitForWidget('day', 'medium', [header(tomorrow), 'E2E dinner tomorrow']);
    assert.equal(await alt('cart', 'large'), cartPageTwo, `the shopping page after switching to ${scheme}`);
    assert.equal(await page.$eval(`button[data-scheme="${scheme}"]`, (b) => b.getAttribute('aria-pressed')), 'true');
    await page.screenshot({ path: path.join(artifacts, `live-page-${scheme}.png`) });
  }
  console.log(`live page test passed; screenshots in ${artifacts}`);
} catch (error) {
  if (error !== null) {
    failed = true;
    console.error(`live page test failed: ${error.stack || error}`);
  }
} finally {
  if (browser) await browser.close();
  server.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true });
}
if (failed) process.exitCode = 1;
