// Draws the extension's icons (a note page with a folded corner and a clip, on a rounded
// square) at the sizes the browsers ask for, and writes them as PNG files into ../icons.
// Run with `npm run icons` from tests/browser; the PNGs are committed.
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

// Shapes in a 0..1 square; each returns whether the point is inside.
const roundedRect = (x0, y0, x1, y1, r) => (x, y) => {
  if (x < x0 || x > x1 || y < y0 || y > y1) return false;
  const cx = Math.min(Math.max(x, x0 + r), x1 - r);
  const cy = Math.min(Math.max(y, y0 + r), y1 - r);
  return (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
};
const background = roundedRect(0.02, 0.02, 0.98, 0.98, 0.2);
const page = (x, y) => roundedRect(0.24, 0.16, 0.76, 0.86, 0.04)(x, y) && x + (0.16 - y) < 0.58 + 0.0;
const fold = (x, y) => x >= 0.58 && y <= 0.34 && x - 0.58 <= y - 0.16 + 0.0001 && x <= 0.76 && y >= 0.16;
const line = (y0) => roundedRect(0.33, y0, 0.67, y0 + 0.05, 0.02);
const lines = [line(0.46), line(0.58), line(0.7)];
// The clip: a rounded loop over the page's left edge.
const clipOuter = roundedRect(0.2, 0.08, 0.36, 0.44, 0.08);
const clipInner = roundedRect(0.245, 0.13, 0.315, 0.39, 0.035);

const TEAL = [31, 111, 139, 255];
const WHITE = [255, 255, 255, 255];
const PALE = [198, 226, 235, 255];
const INK = [31, 111, 139, 255];
const ORANGE = [242, 140, 40, 255];

function colourAt(x, y) {
  if (clipOuter(x, y) && !clipInner(x, y)) return ORANGE;
  if (fold(x, y)) return PALE;
  if (page(x, y)) return lines.some((l) => l(x, y)) ? INK : WHITE;
  if (background(x, y)) return TEAL;
  return [0, 0, 0, 0];
}

function draw(size) {
  const samples = 4;
  const pixels = Buffer.alloc(size * size * 4);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      const sum = [0, 0, 0, 0];
      for (let sy = 0; sy < samples; sy++) {
        for (let sx = 0; sx < samples; sx++) {
          const c = colourAt((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size);
          for (let i = 0; i < 3; i++) sum[i] += c[i] * c[3];
          sum[3] += c[3];
        }
      }
      const at = (py * size + px) * 4;
      const alpha = sum[3] / (samples * samples);
      for (let i = 0; i < 3; i++) pixels[at + i] = sum[3] ? Math.round(sum[i] / sum[3]) : 0;
      pixels[at + 3] = Math.round(alpha);
    }
  }
  return pixels;
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
function png(size, pixels) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8); // 8-bit RGBA
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) pixels.copy(rows, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

for (const size of [16, 32, 48, 128]) {
  writeFileSync(join(here, '..', 'icons', `icon-${size}.png`), png(size, draw(size)));
}
