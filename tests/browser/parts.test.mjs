// A clip too large for one native message: the extension's background script cuts its JSON into
// parts, and the real plclipper-host joins them again into one clip (with no service running it
// then answers that the service is not running, which it only does for a whole, valid clip).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..', '..');
const bin = resolve(process.env.PL_BIN ?? join(root, 'build', 'asan', 'bin'));
const host = join(bin, 'plclipper-host');

// The background script in a context with just enough of the extension API to load.
function backgroundScript() {
  const listener = { addListener() {} };
  const api = {
    runtime: { onInstalled: listener, onMessage: listener, getURL: (p) => `chrome-extension://x/${p}`, id: 'x' },
    contextMenus: { onClicked: listener },
  };
  const context = vm.createContext({ chrome: api, self: {}, TextEncoder, performance, console });
  vm.runInContext(readFileSync(join(root, 'extension', 'background.js'), 'utf8'), context);
  return context;
}

function frame(message) {
  const body = Buffer.from(JSON.stringify(message), 'utf8');
  const length = Buffer.alloc(4);
  length.writeUInt32LE(body.length);
  return [length, body];
}

test('a clip in parts is joined by the host', { skip: !existsSync(host) && `${host} is not built`, timeout: 300000 }, () => {
  const background = backgroundScript();
  // Two images of 26 MB of base64 and a page with letters outside the BMP around the cuts.
  const image = 'QUJD'.repeat(6.5 * 1024 * 1024);
  const clip = {
    type: 'clip',
    id: 41,
    title: 'Large',
    url: 'https://example.org/large',
    html: `<p>${'\u{1F600}'.repeat(200000)}<img src="a.png"><img src="b.png"></p>`,
    tag: 1,
    resources: [
      { url: 'https://example.org/a.png', mime: 'image/png', data: image },
      { url: 'https://example.org/b.png', mime: 'image/png', data: image + 'QUJD' },
    ],
  };
  const pieces = background.pieces(clip);
  assert.ok(pieces.length > 1, 'sent in parts');
  assert.equal(pieces.map((p) => p.data).join(''), JSON.stringify(clip));
  for (const [index, part] of pieces.entries()) {
    assert.deepEqual([part.type, part.id, part.index, part.count], ['part', 41, index, pieces.length]);
    const last = part.data.charCodeAt(part.data.length - 1);
    assert.ok(!(last >= 0xd800 && last <= 0xdbff), 'no part ends inside a surrogate pair');
    assert.ok(Buffer.byteLength(JSON.stringify(part)) <= 64 * 1024 * 1024, 'each part fits a message');
  }

  const home = mkdtempSync(join(tmpdir(), 'plparts-'));
  try {
    const run = spawnSync(host, ['chrome-extension://hchbepdheolpedlgpgdfgnlampiiijip/'], {
      input: Buffer.concat(pieces.flatMap(frame)),
      env: { ...process.env, XDG_RUNTIME_DIR: home, XDG_DATA_HOME: home },
      maxBuffer: 1 << 20,
    });
    assert.equal(run.status, 0, run.stderr.toString());
    const answer = JSON.parse(run.stdout.subarray(4).toString());
    assert.deepEqual([answer.id, answer.ok, answer.error], [41, false, 'not-running'], JSON.stringify(answer));
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});
