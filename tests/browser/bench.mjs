// Timed command: what the browser side adds to a clip. Headless Chromium clips the example
// article and a generated 2 MB page with 20 images of 200 KB through self.clipTab; the time runs
// from the call (the user's click) until the service's window has the clip message and answers.
// With --service the real plclipper and pennloft serve run and the time runs on until the note
// is in the store (`pennloft note list`); without it a listener at the service window's socket
// takes the message and answers at once, so only the browser, the extension and the host are
// measured.
//
//   node bench.mjs [--service] [--runs N]      (PL_BIN: folder of the built programs)
import { spawn, execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';
import puppeteer from 'puppeteer-core';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..', '..');
const bin = resolve(process.env.PL_BIN ?? join(root, 'build', 'release', 'bin'));
const useService = process.argv.includes('--service');
const runsAt = process.argv.indexOf('--runs');
const runs = runsAt > 0 ? Number(process.argv[runsAt + 1]) : 5;
const CHROMIUM_ID = 'hchbepdheolpedlgpgdfgnlampiiijip';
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
const run = (program, args, input) => execFileSync(join(bin, program), args, { env, input, encoding: 'utf8' });
const children = [];
let received = 0;

if (useService) {
  run('pennloft', ['user', 'add', 'bench', '--password-stdin'], 'bench password\n');
  run('pennloft', ['login', 'bench', '--password-stdin'], 'bench password\n');
  children.push(spawn(join(bin, 'pennloft'), ['serve'], { env, stdio: 'ignore' }));
  children.push(spawn(join(bin, 'plclipper'), [], { env, stdio: 'ignore' }));
  const session = join(env.XDG_RUNTIME_DIR, 'pennloft');
  for (let i = 0; !existsSync(join(session, 'windows', 'PLClipperWindow')) || !existsSync(join(session, 'plclipper_pipe0')); i++) {
    if (i > 300) throw new Error('the service did not start');
    await new Promise((r) => setTimeout(r, 100));
  }
} else {
  // The service window's socket, answering every data-copy message with 1 once it has it whole.
  const folder = join(env.XDG_RUNTIME_DIR, 'pennloft', 'windows');
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  net
    .createServer((socket) => {
      const chunks = [];
      let length = 0;
      let expected = -1;
      socket.on('data', (chunk) => {
        chunks.push(chunk);
        length += chunk.length;
        if (expected < 0 && length >= 4) expected = 4 + Buffer.concat(chunks).readUInt32LE(0);
        if (expected >= 0 && length >= expected) {
          received += 1;
          const answer = Buffer.alloc(12);
          answer.writeUInt32LE(8, 0);
          answer.writeBigInt64LE(1n, 4);
          socket.end(answer);
        }
      });
    })
    .listen(join(folder, 'PLClipperWindow'));
}

const profile = join(home, 'profile');
mkdirSync(join(profile, 'NativeMessagingHosts'), { recursive: true });
if (existsSync(join(bin, 'plclip'))) {
  run('plclip', ['install-browser', '--host', join(bin, 'plclipper-host'), '--chromium-dir', join(profile, 'NativeMessagingHosts')]);
} else {
  writeFileSync(
    join(profile, 'NativeMessagingHosts', 'com.pennloft.clipper.json'),
    JSON.stringify({ name: 'com.pennloft.clipper', description: 'bench', path: join(bin, 'plclipper-host'), type: 'stdio', allowed_origins: [`chrome-extension://${CHROMIUM_ID}/`] }),
  );
}
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  userDataDir: profile,
  env,
  ignoreDefaultArgs: ['--disable-extensions'],
  args: [...(process.getuid() === 0 ? ['--no-sandbox'] : []), `--load-extension=${extensionDir}`, `--disable-extensions-except=${extensionDir}`],
});
const target = await browser.waitForTarget((t) => t.type() === 'service_worker' && t.url().startsWith(`chrome-extension://${CHROMIUM_ID}/`));
const worker = await target.worker();
while (!(await worker.evaluate(() => typeof self.clipTab === 'function'))) await new Promise((r) => setTimeout(r, 100));

// CPU seconds used so far by the browser's processes and the hosts it started and reaped: what
// the browser side costs whatever else the machine is doing.
function browserCpu() {
  const tick = 100; // USER_HZ on Linux
  let total = 0;
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      if (!/chrom/i.test(comm)) continue;
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      total += (Number(fields[11]) + Number(fields[12]) + Number(fields[13]) + Number(fields[14])) / tick;
    } catch {
      // the process ended meanwhile
    }
  }
  return total;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const noteCount = () => run('pennloft', ['note', 'list']).split('\n').filter(Boolean).length;

for (const [name, path] of [['example article', '/example/'], ['2 MB page, 20 images of 200 KB', '/big/']]) {
  const page = await browser.newPage();
  await page.goto(origin + path);
  const totals = [];
  const parts = [];
  const cpuBefore = browserCpu();
  for (let i = 0; i < runs; i++) {
    const before = useService ? noteCount() : 0;
    const started = Date.now();
    const answer = await worker.evaluate(
      async (url) => {
        const [tab] = await chrome.tabs.query({ url });
        return self.clipTab(tab.id, 'page', { tag: 1 });
      },
      page.url(),
    );
    if (!answer.ok) throw new Error(JSON.stringify(answer));
    if (useService) while (noteCount() <= before) await new Promise((r) => setTimeout(r, 20));
    totals.push(Date.now() - started);
    parts.push(answer.timing);
  }
  const cpu = ((browserCpu() - cpuBefore) / runs) * 1000;
  const part = (key) => median(parts.map((p) => p[key]));
  console.log(
    `${name}: ${useService ? 'click to note' : 'click to service window'} median ${median(totals)} ms ` +
      `(capture ${part('capture')} ms, image fetch ${part('fetch')} ms, host and hand-over ${part('host')} ms; ` +
      `browser and host CPU ${Math.round(cpu)} ms a clip) over ${runs} runs`,
  );
  await page.close();
}
await browser.close();
for (const child of children) child.kill('SIGTERM');
server.close();
if (process.env.PL_BENCH_KEEP) console.log('kept', home); else rmSync(home, { recursive: true, force: true });
process.exit(0);
