// Draws docs/images/popup.png for the README: the popup page opened as a tab in headless
// Chromium, over the example article, with the answers of whatever service runs for this user
// (its notebooks and tags, or the note that it is not running).
//
//   node screenshot.mjs            (PL_BIN: folder of the built programs, for the host)
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..', '..');
const bin = resolve(process.env.PL_BIN ?? join(root, 'build', 'release', 'bin'));
const extensionDir = join(root, 'extension');
const profile = mkdtempSync(join(tmpdir(), 'plshot-'));
execFileSync(join(bin, 'plclip'), ['install-browser', '--chromium-dir', join(profile, 'NativeMessagingHosts')]);
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  userDataDir: profile,
  ignoreDefaultArgs: ['--disable-extensions'],
  args: [...(process.getuid() === 0 ? ['--no-sandbox'] : []), `--load-extension=${extensionDir}`, `--disable-extensions-except=${extensionDir}`],
});
const popup = await browser.newPage();
await popup.setViewport({ width: 300, height: 440, deviceScaleFactor: 2 });
await popup.goto('chrome-extension://hchbepdheolpedlgpgdfgnlampiiijip/popup.html');
await popup.waitForFunction(() => document.getElementById('notebook').options.length > 1 || document.getElementById('status').textContent, { timeout: 30000 });
await popup.evaluate(() => {
  document.getElementById('title').value = 'A Year of Rain on Harrow Fell';
  document.querySelector('input[name=mode][value=article]').checked = true;
  document.querySelector('input[name=when][value=now]').click();
  document.getElementById('tags').value = 'weather, harrow fell';
  const notebook = [...document.getElementById('notebook').options].find((o) => o.text.includes('Weather'));
  if (notebook) notebook.selected = true;
});
mkdirSync(join(root, 'docs', 'images'), { recursive: true });
await popup.screenshot({ path: join(root, 'docs', 'images', 'popup.png') });
await browser.close();
rmSync(profile, { recursive: true, force: true });
