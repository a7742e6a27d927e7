// Timed command: what the browser side adds to a clip. Headless Chromium and Firefox ESR clip the
// example article and a generated 2 MB page with 20 images of 200 KB through the extension's
// self.clipTab, as the popup does.
//
// 1. Browser side alone: a listener at the service window's socket takes the clip message and
//    answers at once; the time runs from the call (the user's click) until the host has its
//    answer, with the processor time of each kind of process of the browser's process tree and
//    of the host (the browser reaps it, so its time is what the browser's own process gained
//    from reaped children).
// 2. With the real service (plclipper and pennloft serve, unless --browser-only): click to note
//    in the store, beside the service's own clip-to-note time of the same message (the one the
//    listener of step 1 kept, sent straight to the service window), runs of the two taken in
//    turns and both found in the store the same way (`pennloft note list`, every 20 ms). The
//    difference is what the browser side adds.
//
//   node bench.mjs [--browser chromium|firefox|both] [--runs N] [--browser-only]
//   (PL_BIN: folder of the built programs; CHROMIUM, FIREFOX: the browsers' programs)
import { spawn, execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os, { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';
import puppeteer from 'puppeteer-core';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..', '..');
const bin = resolve(process.env.PL_BIN ?? join(root, 'build', 'release', 'bin'));
const withService = !process.argv.includes('--browser-only');
const runsAt = process.argv.indexOf('--runs');
const runs = runsAt > 0 ? Number(process.argv[runsAt + 1]) : 5;
const browserAt = process.argv.indexOf('--browser');
const browsers = browserAt > 0 ? process.argv[browserAt + 1] : 'both';
if (!['chromium', 'firefox', 'both'].includes(browsers)) {
  console.error('--browser takes chromium, firefox or both');
  process.exit(2);
}
const CHROMIUM_ID = 'hchbepdheolpedlgpgdfgnlampiiijip';
const GECKO_ID = 'clipper@pennloft.com';
const GECKO_UUID = '5b0c8e9e-7f0e-4c59-9a59-4e1d2b7c1f00';
const WM_COPYDATA = 0x4a;
const extensionDir = join(root, 'extension');
const exampleDir = process.env.PL_EXAMPLE_DIR ?? join(root, 'examples', 'article');

// A PNG of noise of about the given size (noise does not compress).
function noisePng(bytes) {
  const side = Math.ceil(Math.sqrt(bytes / 3));
  const rows = Buffer.alloc(side * (side * 3 + 1));
  randomBytes(rows.length).copy(rows);
  for (let y = 0; y < side; y++) rows[y * (side * 3 + 1)] = 0;
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length);
    head.write(type, 4);
    const crc = Buffer.alloc(4); // left 0: nothing here checks it
    return Buffer.concat([head, data, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows, { level: 0 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// The 2 MB page: paragraphs of text with 20 images among them.
function bigPage() {
  const words = 'rain gauge fell ridge beck wind westerly cold sheepfold morning notebook cylinder'.split(' ');
  let html = '<!doctype html><html><head><meta charset="utf-8"><title>Two megabytes</title></head><body><article><h1>Two megabytes</h1>';
  let image = 0;
  while (html.length < 2 * 1024 * 1024) {
    let text = '';
    for (let i = 0; i < 120; i++) text += words[(i * 7 + html.length) % words.length] + ' ';
    html += `<p>${text}<a href="/x/${html.length}">link</a></p>`;
    if (image < 20 && html.length > (image + 1) * 90000) html += `<p><img src="img${image++}.png" width="200" height="200"></p>`;
  }
  return html + '</article></body></html>';
}

const files = new Map();
for (const name of ['index.html', 'hillside-at-dawn.png', 'rainfall-by-month.png']) {
  files.set(`/example/${name}`, readFileSync(join(exampleDir, name)));
}
files.set('/big/index.html', Buffer.from(bigPage()));
for (let i = 0; i < 20; i++) files.set(`/big/img${i}.png`, noisePng(200 * 1024));

const server = http.createServer((request, response) => {
  let path = new URL(request.url, 'http://x').pathname;
  if (path.endsWith('/')) path += 'index.html';
  const body = files.get(path);
  if (!body) return response.writeHead(404).end();
  response.writeHead(200, { 'content-type': path.endsWith('.png') ? 'image/png' : 'text/html; charset=utf-8' });
  response.end(body);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const origin = `http://127.0.0.1:${server.address().port}`;

const home = mkdtempSync(join(tmpdir(), 'plbench-'));
const env = {
  ...process.env,
  HOME: home,
  XDG_CONFIG_HOME: join(home, '.config'),
  XDG_DATA_HOME: join(home, '.local', 'share'),
  XDG_RUNTIME_DIR: join(home, 'run'),
};
delete env.DISPLAY;
mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
const windowSocket = join(env.XDG_RUNTIME_DIR, 'pennloft', 'windows', 'PLClipperWindow');
const run = (program, args, input) => execFileSync(join(bin, program), args, { env, input, encoding: 'utf8' });
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Processor seconds used so far by each process of the trees under the given process ids, by
// "kind:pid". A root's own time is "browser"; what it gained from children it reaped is "host"
// (a browser reaps the native hosts it starts, while its pages' processes live for the whole
// run). Other processes are named by kind(pid, name, command line).
function cpuByProcess(roots, kind) {
  const tick = 100; // USER_HZ on Linux
  const processes = new Map();
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      processes.set(Number(pid), {
        name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')),
        parent: Number(fields[1]),
        own: (Number(fields[11]) + Number(fields[12])) / tick,
        reaped: (Number(fields[13]) + Number(fields[14])) / tick,
      });
    } catch {
      // the process ended meanwhile
    }
  }
  const rootOf = (pid) => {
    for (let at = pid, depth = 0; at > 1 && depth < 64; at = processes.get(at)?.parent ?? 0, depth++) {
      if (roots.includes(at)) return at;
    }
    return 0;
  };
  const out = new Map();
  for (const [pid, p] of processes) {
    const root = rootOf(pid);
    if (!root) continue;
    if (pid === root) {
      out.set(`browser:${pid}`, p.own);
      out.set(`host:${pid}`, p.reaped);
      continue;
    }
    let args = '';
    try {
      args = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    } catch {
      continue;
    }
    out.set(`${p.name === 'plclipper-host' ? 'host' : kind(pid, p.name, args)}:${pid}`, p.own + p.reaped);
  }
  return out;
}
// Per kind of process: seconds between two readings. A process gone by the second reading was
// reaped by one in the tree, which gained its time: what it had at the first is taken off.
function cpuDelta(before, after) {
  const kinds = new Map();
  const add = (key, seconds) => {
    const kind = key.split(':')[0];
    kinds.set(kind, (kinds.get(kind) ?? 0) + seconds);
  };
  for (const [key, value] of after) add(key, value - (before.get(key) ?? 0));
  for (const [key, value] of before) if (!after.has(key)) add(key, -value);
  return kinds;
}
const sumDelta = (before, after) => [...cpuDelta(before, after).values()].reduce((a, b) => a + b, 0);

// The service window's socket for step 1: answers every data-copy message with 1 once it has it
// whole, and keeps the last message.
let lastMessage = null;
function fakeServiceWindow() {
  mkdirSync(dirname(windowSocket), { recursive: true, mode: 0o700 });
  const server = net.createServer((socket) => {
    const chunks = [];
    let length = 0;
    let expected = -1;
    socket.on('data', (chunk) => {
      chunks.push(chunk);
      length += chunk.length;
      if (expected < 0 && length >= 4) expected = 4 + Buffer.concat(chunks).readUInt32LE(0);
      if (expected >= 0 && length >= expected) {
        // Length, message number, wParam, lParam (the tag), then the message.
        lastMessage = Buffer.concat(chunks).subarray(24, expected);
        const answer = Buffer.alloc(12);
        answer.writeUInt32LE(8, 0);
        answer.writeBigInt64LE(1n, 4);
        socket.end(answer);
      }
    });
  });
  server.listen(windowSocket);
  return server;
}

// Sends a clip message to the service window as a data-copy message with tag 1 (add without
// asking) and resolves to the window's answer.
function sendToServiceWindow(message) {
  return new Promise((resolve, reject) => {
    const socket = net.createConnection(windowSocket);
    const answer = [];
    socket.on('connect', () => {
      const head = Buffer.alloc(24);
      head.writeUInt32LE(20 + message.length, 0);
      head.writeUInt32LE(WM_COPYDATA, 4);
      head.writeBigUInt64LE(0n, 8);
      head.writeBigUInt64LE(1n, 16);
      socket.write(Buffer.concat([head, message]));
    });
    // The answer: its length (8), then the window's result.
    socket.on('data', (chunk) => {
      answer.push(chunk);
      const bytes = Buffer.concat(answer);
      if (bytes.length >= 12) {
        socket.destroy();
        resolve(bytes.readBigInt64LE(4));
      }
    });
    socket.on('error', reject);
  });
}

if (withService) {
  // Before the browsers start: signing up and in takes a while, and the worker would idle out.
  run('pennloft', ['user', 'add', 'bench', '--password-stdin'], 'bench password\n');
  run('pennloft', ['login', 'bench', '--password-stdin'], 'bench password\n');
}
const isRoot = process.getuid() === 0;

// A browser with the extension, driven as the popup drives it: open(url) loads a page in a tab
// of its own and resolves to a function that clips that tab whole and resolves to the
// extension's answer.
async function launchChromium() {
  const profile = join(home, 'chromium-profile');
  mkdirSync(join(profile, 'NativeMessagingHosts'), { recursive: true });
  run('plclip', ['install-browser', '--host', join(bin, 'plclipper-host'), '--chromium-dir', join(profile, 'NativeMessagingHosts')]);
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    userDataDir: profile,
    env,
    ignoreDefaultArgs: ['--disable-extensions'],
    args: [...(isRoot ? ['--no-sandbox'] : []), `--load-extension=${extensionDir}`, `--disable-extensions-except=${extensionDir}`],
  });
  // The extension's service worker; the browser stops it when it idles, and the extension's page
  // starts it again.
  const isWorker = (t) => t.type() === 'service_worker' && t.url().startsWith(`chrome-extension://${CHROMIUM_ID}/`);
  let worker;
  async function attachWorker() {
    for (let attempt = 0; ; attempt++) {
      const target = browser.targets().find(isWorker);
      try {
        if (!target) throw new Error('no worker');
        worker = await target.worker();
        while (!(await worker.evaluate(() => typeof self.clipTab === 'function'))) await sleep(100);
        return;
      } catch (error) {
        if (attempt > 5) throw error;
        const page = await browser.newPage();
        await page.goto(`chrome-extension://${CHROMIUM_ID}/popup.html`);
        await sleep(500);
        await page.close();
      }
    }
  }
  async function inWorker(fn, ...args) {
    try {
      return await worker.evaluate(fn, ...args);
    } catch (error) {
      if (!/detached|closed|context/i.test(error.message)) throw error;
      await attachWorker();
      return worker.evaluate(fn, ...args);
    }
  }
  await browser.waitForTarget(isWorker);
  await attachWorker();
  // An extension call now and then keeps the worker from idling out while the service starts.
  const keepAlive = setInterval(() => worker.evaluate(() => chrome.runtime.getPlatformInfo()).catch(() => {}), 5000);
  return {
    name: `Chromium ${(await browser.version()).replace(/^\D*/, '')}`,
    pid: browser.process().pid,
    // Renderers of pages, of the extension, the GPU and utility processes, the zygotes.
    kind: (pid, name, args) => (/--extension-process/.test(args) ? 'extension' : /--type=([a-z-]+)/.exec(args)?.[1] ?? name),
    async open(url) {
      const page = await browser.newPage();
      await page.goto(url);
      return () =>
        inWorker(
          async (url) => {
            const [tab] = await chrome.tabs.query({ url });
            return self.clipTab(tab.id, 'page', { tag: 1 });
          },
          page.url(),
        );
    },
    async close() {
      clearInterval(keepAlive);
      await browser.close();
    },
  };
}

// Firefox loads the extension as a temporary add-on from a copy whose manifest also lets the
// benchmark's pages open the popup page (WebDriver BiDi does not navigate to extension pages);
// the background page is reached from there, as the end-to-end test does.
async function launchFirefox() {
  run('plclip', ['install-browser', '--host', join(bin, 'plclipper-host'), '--firefox-dir', join(home, '.mozilla', 'native-messaging-hosts')]);
  const copy = join(home, 'firefox-extension');
  cpSync(extensionDir, copy, { recursive: true });
  const manifest = JSON.parse(readFileSync(join(copy, 'manifest.json'), 'utf8'));
  manifest.web_accessible_resources = [{ resources: ['popup.html'], matches: ['http://127.0.0.1/*'] }];
  writeFileSync(join(copy, 'manifest.json'), JSON.stringify(manifest));
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX ?? '/usr/bin/firefox-esr',
    headless: true,
    env,
    extraPrefsFirefox: {
      'extensions.webextensions.uuids': JSON.stringify({ [GECKO_ID]: GECKO_UUID }),
      // The background page stays while the service starts (the user's click would wake it).
      'extensions.background.idle.enabled': false,
    },
  });
  await browser.installExtension(copy);
  const own = await browser.newPage();
  await own.goto(`${origin}/blank`);
  await own.evaluate((url) => {
    location.href = url;
  }, `moz-extension://${GECKO_UUID}/popup.html`);
  for (let i = 0; ; i++) {
    const ready = await own
      .evaluate(async () => typeof (await browser.runtime.getBackgroundPage())?.clipTab === 'function')
      .catch(() => false);
    if (ready) break;
    if (i > 300) throw new Error('the extension did not load in Firefox');
    await sleep(100);
  }
  return {
    name: `Firefox ${(await browser.version()).replace(/^\D*/, '')}`,
    pid: browser.process().pid,
    // Firefox names its child processes by what they hold: "WebExtensions" (the extension's
    // background page), "Isolated Web Co" (the pages), "Socket Process", "RDD Process", ...
    kind: (pid, name) => (name === 'WebExtensions' ? 'extension' : name),
    async open(url) {
      const page = await browser.newPage();
      await page.goto(url);
      return () =>
        own.evaluate(async (url) => {
          const background = await browser.runtime.getBackgroundPage();
          // Match patterns cannot hold a port: the tab is looked up by its address.
          const tab = (await browser.tabs.query({})).find((t) => t.url === url);
          return JSON.parse(JSON.stringify(await background.clipTab(tab.id, 'page', { tag: 1 })));
        }, page.url());
    },
    close: () => browser.close(),
  };
}

const PAGES = [
  ['example article', '/example/'],
  ['2 MB page, 20 images of 200 KB', '/big/'],
];
const ms = (seconds) => Math.round(seconds * 1000);
const load = () => os.loadavg().map((l) => l.toFixed(2)).join(' ');
const sessionDir = join(env.XDG_RUNTIME_DIR, 'pennloft');
const servicePids = [];
const serviceCpu = () => cpuByProcess(servicePids, () => 'service');

async function startService() {
  rmSync(windowSocket, { force: true });
  rmSync(join(sessionDir, 'plclipper_pipe0'), { force: true });
  const children = [
    spawn(join(bin, 'pennloft'), ['serve'], { env, stdio: 'ignore' }),
    spawn(join(bin, 'plclipper'), [], { env, stdio: 'ignore' }),
  ];
  servicePids.splice(0, servicePids.length, ...children.map((c) => c.pid));
  for (let i = 0; !existsSync(windowSocket) || !existsSync(join(sessionDir, 'plclipper_pipe0')); i++) {
    if (i > 300) throw new Error('the service did not start');
    await sleep(100);
  }
  return children;
}

async function stopService(children) {
  for (const child of children.reverse()) {
    if (child.exitCode !== null) continue;
    const exited = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    await exited;
  }
  servicePids.length = 0;
}

async function bench(launch) {
  const browser = await launch();
  const cpu = () => cpuByProcess([browser.pid], browser.kind);
  const pages = [];
  for (const [name, path] of PAGES) pages.push({ name, clip: await browser.open(origin + path) });
  console.log(`\n${browser.name}, ${os.cpus().length} processors, load average ${load()}; medians of ${runs} runs`);

  // 1. The browser side alone.
  rmSync(windowSocket, { force: true });
  const fake = fakeServiceWindow();
  console.log('1. Click to the clip message in the service window (a listener that answers at once):');
  for (const entry of pages) {
    await entry.clip(); // warms the page's cache of styles and the extension's code
    const walls = [];
    const parts = [];
    const cpus = [];
    for (let i = 0; i < runs; i++) {
      const before = cpu();
      const started = performance.now();
      const answer = await entry.clip();
      walls.push(performance.now() - started);
      if (!answer.ok) throw new Error(JSON.stringify(answer));
      parts.push(answer.timing);
      await sleep(200); // the host ends and is reaped
      cpus.push(cpuDelta(before, cpu()));
    }
    entry.message = lastMessage;
    const part = (key) => median(parts.map((p) => p[key]));
    const kinds = [...new Set(cpus.flatMap((c) => [...c.keys()]))];
    const byKind = kinds
      .map((kind) => [kind, median(cpus.map((c) => c.get(kind) ?? 0))])
      .filter(([, seconds]) => seconds >= 0.005)
      .map(([kind, seconds]) => `${kind} ${ms(seconds)}`)
      .join(', ');
    const totals = cpus.map((c) => [...c.values()].reduce((a, b) => a + b, 0));
    console.log(
      `  ${entry.name} (message ${(entry.message.length / 1e6).toFixed(1)} MB): wall ${ms(median(walls) / 1000)} ms ` +
        `(page serialised at ${part('capture')} ms, images handed to the host at ${part('fetch')} ms, ` +
        `answer ${part('host')} ms later); CPU ${ms(median(totals))} ms: ${byKind}`,
    );
  }
  fake.close();
  rmSync(windowSocket, { force: true });

  // 2. Click to note beside the service's own clip to note.
  if (withService) {
    const children = await startService();
    const noteCount = () => run('pennloft', ['note', 'list']).split('\n').filter(Boolean).length;
    // Runs one clip and waits for its note: wall and CPU seconds (of the browser, the host and the
    // service, or of the service alone).
    const measure = async (start, withBrowser) => {
      const reading = () => new Map([...(withBrowser ? cpu() : []), ...serviceCpu()]);
      const count = noteCount();
      const before = reading();
      const started = performance.now();
      await start();
      while (noteCount() <= count) {
        if (performance.now() - started > 120000) throw new Error(`no note after two minutes; the service's log is in ${home}`);
        await sleep(20);
      }
      const wall = (performance.now() - started) / 1000;
      await sleep(200);
      return { wall, cpu: sumDelta(before, reading()) };
    };
    console.log('2. Click to note in the store, beside the service alone with the same message:');
    for (const entry of pages) {
      const clicks = [];
      const alone = [];
      const clip = async () => {
        const answer = await entry.clip();
        if (!answer.ok) throw new Error(JSON.stringify(answer));
      };
      const direct = async () => {
        if ((await sendToServiceWindow(entry.message)) !== 1n) throw new Error('the service refused the clip');
      };
      // The first of each stores the images (later notes share them) and warms the service.
      await measure(clip, true);
      await measure(direct, false);
      for (let i = 0; i < runs; i++) {
        clicks.push(await measure(clip, true));
        alone.push(await measure(direct, false));
      }
      const wall = [median(clicks.map((r) => r.wall)), median(alone.map((r) => r.wall))];
      const used = [median(clicks.map((r) => r.cpu)), median(alone.map((r) => r.cpu))];
      const added = median(clicks.map((r, i) => r.wall - alone[i].wall));
      console.log(
        `  ${entry.name}: click to note ${ms(wall[0])} ms (CPU ${ms(used[0])} ms); service alone ${ms(wall[1])} ms ` +
          `(CPU ${ms(used[1])} ms); the browser side adds ${ms(added)} ms wall (median of the pairs), ` +
          `${ms(used[0] - used[1])} ms CPU`,
      );
    }
    await stopService(children);
  }
  await browser.close();
}

for (const launch of browsers === 'both' ? [launchChromium, launchFirefox] : browsers === 'firefox' ? [launchFirefox] : [launchChromium]) {
  await bench(launch);
}
console.log(`\nload average at the end ${load()}`);
server.close();
if (process.env.PL_BENCH_KEEP) console.log('kept', home);
else rmSync(home, { recursive: true, force: true });
process.exit(0);
