// The extension end to end in real browsers: headless Chromium and Firefox ESR load it, clip the
// example article from a local web server as a page, a selection and an article, and the notes
// turn up in the Pennloft store with their titles, source address and both images bound; with
// the service stopped, the extension says that it is not running.
//
// Needs the built programs (PL_BIN, default build/asan/bin) and the Debian browsers; installs
// nothing and downloads nothing. Each browser gets its own home, profile and XDG folders.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..', '..');
const bin = resolve(process.env.PL_BIN ?? join(root, 'build', 'asan', 'bin'));
const extensionDir = join(root, 'extension');
const exampleDir = process.env.PL_EXAMPLE_DIR ?? join(root, 'examples', 'article');
const CHROMIUM_ID = 'hchbepdheolpedlgpgdfgnlampiiijip';
const GECKO_ID = 'clipper@pennloft.com';
const GECKO_UUID = '5b0c8e9e-7f0e-4c59-9a59-4e1d2b7c1f00';
const PAGE_PATH = '/weather/harrow-fell/';
const IMAGES = ['hillside-at-dawn.png', 'rainfall-by-month.png'];
const isRoot = process.getuid?.() === 0;
// The service and the store come from their own branches; until they are built the tests say so
// and are skipped.
const PROGRAMS = ['plclipper-host', 'plclip', 'plclipper', 'pennloft'];
const missing = PROGRAMS.filter((name) => !existsSync(join(bin, name)));
const skip = missing.length ? `not built in ${bin}: ${missing.join(', ')}` : false;

// A page with everything a clip must leave behind, beside what it must keep.
const HOSTILE_PAGE = `<!doctype html><html><head><title>Furniture</title>
<script>window.leak = 1;</script><style>.gone { display: none }</style></head><body>
<p id="keep" onclick="steal()" onmouseover="steal()">Kept <a href="../other/page.html">relative</a>
<a href="/root/a.html?b=1#c">rooted</a> <a href="/root/../up/./b.html">dotted</a>
<a href="javascript:steal()">script link</a> <img src="pic.png" onerror="steal()" srcset="big.png 2x"></p>
<div hidden>hidden attribute</div><div class="gone">hidden by style</div>
<div style="visibility:hidden">invisible</div>
<iframe src="https://example.org/frame"></iframe><form><input value="typed secret"></form>
<svg><script>steal()</script></svg><noscript>no script</noscript>
<p id="second">Second paragraph <b>bold</b></p></body></html>`;

const md5 = (bytes) => createHash('md5').update(bytes).digest('hex');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function poll(what, fn, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

// One isolated user: home, XDG folders, a Pennloft account, pennloft serve and plclipper.
class Desk {
  constructor(name) {
    this.home = mkdtempSync(join(tmpdir(), `plclip-${name}-`));
    this.env = {
      ...process.env,
      HOME: this.home,
      XDG_CONFIG_HOME: join(this.home, '.config'),
      XDG_DATA_HOME: join(this.home, '.local', 'share'),
      XDG_CACHE_HOME: join(this.home, '.cache'),
      XDG_RUNTIME_DIR: join(this.home, 'run'),
    };
    delete this.env.DISPLAY;
    delete this.env.WAYLAND_DISPLAY;
    mkdirSync(this.env.XDG_RUNTIME_DIR, { mode: 0o700 });
    this.children = [];
  }
  run(program, args, input) {
    return execFileSync(join(bin, program), args, { env: this.env, input, encoding: 'utf8', timeout: 60000 });
  }
  start(program, args = []) {
    const child = spawn(join(bin, program), args, { env: this.env, stdio: ['ignore', 'ignore', 'inherit'] });
    this.children.push(child);
    return child;
  }
  async stop(child) {
    if (child.exitCode !== null) return;
    const exited = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    await exited;
  }
  async startService() {
    this.run('pennloft', ['user', 'add', 'clipper', '--password-stdin'], 'correct horse battery\n');
    this.run('pennloft', ['login', 'clipper', '--password-stdin'], 'correct horse battery\n');
    this.pennloft = this.start('pennloft', ['serve']);
    this.plclipper = this.start('plclipper');
    await poll('the service', () => {
      try {
        this.run('plclip', ['ping']);
        return true;
      } catch {
        return false;
      }
    });
  }
  notes() {
    return this.run('pennloft', ['note', 'list'])
      .split('\n')
      .filter(Boolean)
      .map((line) => {
        const [id, notebook, title, resources] = line.split('\t');
        return { id, notebook, title, resources: Number(resources) };
      });
  }
  async close() {
    for (const child of this.children) await this.stop(child);
    rmSync(this.home, { recursive: true, force: true });
  }
}

let server;
let origin;
const served = {};
const HIDDEN_IMAGE = 'unseen.png';
let hiddenImage;

before(async () => {
  if (!existsSync(exampleDir)) return;
  for (const image of IMAGES) served[image] = md5(readFileSync(join(exampleDir, image)));
  hiddenImage = Buffer.concat([readFileSync(join(exampleDir, IMAGES[0])), Buffer.from('hidden')]);
  const types = { '.html': 'text/html; charset=utf-8', '.png': 'image/png' };
  server = http.createServer((request, response) => {
    const path = new URL(request.url, 'http://x').pathname;
    if (path === '/furniture/page.html') {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(HOSTILE_PAGE);
      return;
    }
    // The article with a hidden picture added at its end: the extension fetches and sends it
    // before it has read the page, and it must stay out of every clip.
    if (path === PAGE_PATH) {
      const html = readFileSync(join(exampleDir, 'index.html'), 'utf8');
      response.writeHead(200, { 'content-type': types['.html'] });
      response.end(html.replace('</body>', `<img hidden src="${HIDDEN_IMAGE}"></body>`));
      return;
    }
    if (path === PAGE_PATH + HIDDEN_IMAGE) {
      response.writeHead(200, { 'content-type': types['.png'] }).end(hiddenImage);
      return;
    }
    const file = path.startsWith(PAGE_PATH) ? path.slice(PAGE_PATH.length) : null;
    if (!file || file.includes('/') || !existsSync(join(exampleDir, file))) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(join(exampleDir, file)));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  origin = `http://127.0.0.1:${server.address().port}`;
});

after(() => server?.close());

// Firefox loads a copy of the extension whose manifest also lets the test server's pages open
// the popup page (only the test can drive the extension's pages that way; the copy is otherwise
// the same extension).
function firefoxCopy(desk) {
  const copy = join(desk.home, 'extension');
  cpSync(extensionDir, copy, { recursive: true });
  const manifest = JSON.parse(readFileSync(join(copy, 'manifest.json'), 'utf8'));
  manifest.web_accessible_resources = [{ resources: ['popup.html'], matches: ['http://127.0.0.1/*'] }];
  writeFileSync(join(copy, 'manifest.json'), JSON.stringify(manifest));
  return copy;
}

// Selects the article from its first picture to the end of its second one.
function selectFigures() {
  const figures = document.querySelectorAll('figure');
  const range = document.createRange();
  range.setStartBefore(figures[0]);
  range.setEndAfter(figures[1]);
  getSelection().removeAllRanges();
  getSelection().addRange(range);
}

// Clips the page three ways and checks the notes in the store; then stops the service and
// checks that the extension says so. clip(mode, options) runs self.clipTab in the browser.
async function clipThreeWaysAndCheck(desk, clip, lists) {
  const { notebooks } = await lists();
  assert.equal(notebooks.ok, true, JSON.stringify(notebooks));
  const notebook = notebooks.notebooks[0];

  const cases = [
    { mode: 'page', options: { tag: 1, title: 'Whole page' }, title: 'Whole page', status: 'queued' },
    { mode: 'selection', options: { title: 'The two figures' }, title: 'The two figures', status: 'queued' },
    {
      mode: 'article',
      options: { tag: 1, tags: ['rain', 'harrow fell'], notebook: notebook.uid },
      title: 'A Year of Rain on Harrow Fell',
      status: 'added',
    },
  ];
  for (const c of cases) {
    const answer = await clip(c.mode, c.options);
    assert.equal(answer.ok, true, `${c.mode}: ${JSON.stringify(answer)}`);
    assert.equal(answer.status, c.status, c.mode);
    assert.equal(answer.images, 2, `${c.mode}: both images fetched`);
  }

  const notes = await poll('three notes', () => {
    const list = desk.notes();
    return list.length >= 3 && list;
  });
  assert.deepEqual(notes.map((n) => n.title).sort(), cases.map((c) => c.title).sort());
  for (const note of notes) {
    assert.equal(note.resources, 2, `${note.title}: two resources`);
    const markup = desk.run('pennloft', ['note', 'show', note.id]);
    assert.equal(markup.split('\n')[0], `Source: ${origin}${PAGE_PATH}`, `${note.title}: the page's address`);
    for (const image of IMAGES) {
      assert.match(markup, new RegExp(`<pl-media[^>]*hash="${served[image]}"`), `${note.title}: ${image} bound`);
    }
    assert.doesNotMatch(markup, /<script|onclick|console\.log/i, `${note.title}: no script`);
    assert.ok(!markup.includes(md5(hiddenImage)), `${note.title}: the hidden picture is left out`);
  }
  const article = notes.find((n) => n.title === 'A Year of Rain on Harrow Fell');
  assert.equal(article.notebook, notebook.name);
  // The page's relative links point at the page's own site.
  const page = notes.find((n) => n.title === 'Whole page');
  assert.ok(desk.run('pennloft', ['note', 'show', page.id]).includes(`href="${origin}/weather/"`));

  await desk.stop(desk.plclipper);
  const refused = await clip('page', { tag: 1 });
  assert.equal(refused.ok, false);
  assert.equal(refused.error, 'not-running');
  assert.match(refused.message, /not running.*plclipper/s);
}

test('the clipped HTML keeps the content and leaves scripts, handlers and hidden parts behind', { timeout: 120000 }, async () => {
  const home = mkdtempSync(join(tmpdir(), 'plclip-capture-'));
  let browser;
  try {
    browser = await puppeteer.launch({
      executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
      headless: true,
      userDataDir: join(home, 'profile'),
      env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_CACHE_HOME: join(home, '.cache') },
      ignoreDefaultArgs: ['--disable-extensions'],
      args: [...(isRoot ? ['--no-sandbox'] : []), `--load-extension=${extensionDir}`, `--disable-extensions-except=${extensionDir}`],
    });
    const target = await browser.waitForTarget(
      (t) => t.type() === 'service_worker' && t.url().startsWith(`chrome-extension://${CHROMIUM_ID}/`),
      { timeout: 30000 },
    );
    const worker = await target.worker();
    await poll('the worker', () => worker.evaluate(() => typeof capturePage === 'function'), 30000);
    const page = await browser.newPage();
    await page.goto(`${origin}/furniture/page.html`);
    await page.evaluate(() => {
      const range = document.createRange();
      range.setStart(document.querySelector('#second').firstChild, 7);
      range.setEnd(document.querySelector('#second b').firstChild, 2);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
    });
    const capture = (mode) =>
      worker.evaluate(
        async (url, mode) => {
          const [tab] = await chrome.tabs.query({ url });
          const [result] = await chrome.scripting.executeScript({ target: { tabId: tab.id }, func: capturePage, args: [mode] });
          return result.result;
        },
        page.url(),
        mode,
      );
    const left = ['<script', 'leak', 'steal', 'onclick', 'onmouseover', 'onerror', 'srcset', 'hidden attribute',
      'hidden by style', 'invisible', '<iframe', 'typed secret', '<svg', 'no script', '<style'];
    const cases = [
      { mode: 'page', kept: ['Kept', `href="${origin}/other/page.html"`, `href="${origin}/root/a.html?b=1#c"`, `href="${origin}/up/b.html"`, `src="${origin}/furniture/pic.png"`, 'Second paragraph <b>bold</b>'], images: [`${origin}/furniture/pic.png`] },
      { mode: 'selection', kept: ['paragraph <b>bo</b>'], images: [], absent: ['Kept', 'Second '] },
    ];
    for (const c of cases) {
      const captured = await capture(c.mode);
      assert.equal(captured.url, page.url(), c.mode);
      assert.equal(captured.title, 'Furniture', c.mode);
      for (const part of c.kept) assert.ok(captured.html.includes(part), `${c.mode} keeps ${part}: ${captured.html}`);
      for (const part of [...left, ...(c.absent ?? [])]) assert.ok(!captured.html.includes(part), `${c.mode} leaves ${part}: ${captured.html}`);
      assert.deepEqual(captured.images, c.images, c.mode);
    }
  } finally {
    await browser?.close();
    rmSync(home, { recursive: true, force: true });
  }
});

test('Chromium clips the page, the selection and the article into the store', { timeout: 240000, skip }, async () => {
  const desk = new Desk('chromium');
  const profile = join(desk.home, 'profile');
  let browser;
  try {
    await desk.startService();
    desk.run('plclip', ['install-browser', '--chromium-dir', join(profile, 'NativeMessagingHosts')]);
    browser = await puppeteer.launch({
      executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
      headless: true,
      userDataDir: profile,
      env: desk.env,
      ignoreDefaultArgs: ['--disable-extensions'],
      args: [
        ...(isRoot ? ['--no-sandbox'] : []),
        `--load-extension=${extensionDir}`,
        `--disable-extensions-except=${extensionDir}`,
      ],
    });
    const target = await browser.waitForTarget(
      (t) => t.type() === 'service_worker' && t.url().startsWith(`chrome-extension://${CHROMIUM_ID}/`),
      { timeout: 30000 },
    );
    const worker = await target.worker();
    await poll('the worker', () => worker.evaluate(() => typeof self.clipTab === 'function'), 30000);
    const page = await browser.newPage();
    await page.goto(`${origin}${PAGE_PATH}`);
    await page.evaluate(selectFigures);
    const clip = (mode, options) =>
      worker.evaluate(
        async (url, mode, options) => {
          const [tab] = await chrome.tabs.query({ url });
          return self.clipTab(tab.id, mode, options);
        },
        page.url(),
        mode,
        options,
      );
    const lists = () => worker.evaluate(() => self.clipperLists());
    await clipThreeWaysAndCheck(desk, clip, lists);

    // The popup tells the user too.
    const popup = await browser.newPage();
    await popup.goto(`chrome-extension://${CHROMIUM_ID}/popup.html`);
    await popup.waitForFunction(() => document.getElementById('status').textContent.includes('not running'), {
      timeout: 30000,
    });
  } finally {
    await browser?.close();
    await desk.close();
  }
});

test('Firefox ESR clips the page, the selection and the article into the store', { timeout: 240000, skip }, async () => {
  const desk = new Desk('firefox');
  let browser;
  try {
    await desk.startService();
    desk.run('plclip', ['install-browser', '--firefox-dir', join(desk.home, '.mozilla', 'native-messaging-hosts')]);
    browser = await puppeteer.launch({
      browser: 'firefox',
      executablePath: process.env.FIREFOX ?? '/usr/bin/firefox-esr',
      headless: true,
      env: desk.env,
      extraPrefsFirefox: { 'extensions.webextensions.uuids': JSON.stringify({ [GECKO_ID]: GECKO_UUID }) },
    });
    await browser.installExtension(firefoxCopy(desk));
    const page = await browser.newPage();
    await page.goto(`${origin}${PAGE_PATH}`);
    await page.evaluate(selectFigures);
    // WebDriver BiDi does not navigate to extension pages; a page of the test server opens the
    // extension's popup page in its own tab, and the background page is reached from there.
    const own = await browser.newPage();
    await own.goto(`${origin}/blank`);
    await own.evaluate((url) => {
      location.href = url;
    }, `moz-extension://${GECKO_UUID}/popup.html`);
    await poll('the background page', () =>
      own
        .evaluate(async () => typeof (await browser.runtime.getBackgroundPage())?.clipTab === 'function')
        .catch(() => false),
    );
    const clip = (mode, options) =>
      own.evaluate(
        async (url, mode, options) => {
          const background = await browser.runtime.getBackgroundPage();
          // Match patterns cannot hold a port: look the tab up by its address.
          const tab = (await browser.tabs.query({})).find((t) => t.url === url);
          return JSON.parse(JSON.stringify(await background.clipTab(tab.id, mode, options)));
        },
        page.url(),
        mode,
        options,
      );
    const lists = () =>
      own.evaluate(async () => {
        const background = await browser.runtime.getBackgroundPage();
        return JSON.parse(JSON.stringify(await background.clipperLists()));
      });
    await clipThreeWaysAndCheck(desk, clip, lists);
  } finally {
    await browser?.close();
    await desk.close();
  }
});
