// Draws the page's raster pictures (backgrounds, frames, the header animation and the icon).
// Run once with `node tools/make-images.mjs`; the results are committed under public/.
// Canvas drawing happens in headless Chromium; the GIF and ICO containers are written here.
import { writeFileSync } from 'node:fs';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const publicDir = path.join(here, '..', 'public');
const imagesDir = path.join(publicDir, 'images');

function drawAll() {
  const out = {};
  const canvas = (w, h) => {
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    return [c, c.getContext('2d')];
  };

  // bj.jpg: a deep blue night with a faint grid and a glow low in the middle.
  {
    const [c, g] = canvas(1600, 900);
    const sky = g.createLinearGradient(0, 0, 0, 900);
    sky.addColorStop(0, '#020b1f');
    sky.addColorStop(1, '#06284d');
    g.fillStyle = sky;
    g.fillRect(0, 0, 1600, 900);
    const glow = g.createRadialGradient(800, 700, 20, 800, 700, 700);
    glow.addColorStop(0, 'rgba(0,180,255,0.35)');
    glow.addColorStop(1, 'rgba(0,180,255,0)');
    g.fillStyle = glow;
    g.fillRect(0, 0, 1600, 900);
    g.strokeStyle = 'rgba(0,200,255,0.08)';
    g.lineWidth = 1;
    for (let x = 0; x <= 1600; x += 40) { g.beginPath(); g.moveTo(x, 0); g.lineTo(x, 900); g.stroke(); }
    for (let y = 0; y <= 900; y += 40) { g.beginPath(); g.moveTo(0, y); g.lineTo(1600, y); g.stroke(); }
    out['images/bj.jpg'] = c.toDataURL('image/jpeg', 0.6);
  }

  // d.png: a radar-like disc that the sign-in page turns slowly.
  {
    const [c, g] = canvas(400, 400);
    g.translate(200, 200);
    g.strokeStyle = 'rgba(0,216,255,0.75)';
    for (const r of [60, 110, 160, 190]) {
      g.lineWidth = r === 190 ? 3 : 1.5;
      g.beginPath(); g.arc(0, 0, r, 0, Math.PI * 2); g.stroke();
    }
    g.lineWidth = 1;
    for (let a = 0; a < 360; a += 10) {
      const t = (a * Math.PI) / 180;
      const inner = a % 30 === 0 ? 170 : 180;
      g.beginPath(); g.moveTo(Math.cos(t) * inner, Math.sin(t) * inner); g.lineTo(Math.cos(t) * 190, Math.sin(t) * 190); g.stroke();
    }
    const sweep = g.createLinearGradient(0, 0, 160, 0);
    sweep.addColorStop(0, 'rgba(0,216,255,0.5)');
    sweep.addColorStop(1, 'rgba(0,216,255,0)');
    g.fillStyle = sweep;
    g.beginPath(); g.moveTo(0, 0); g.arc(0, 0, 160, -0.5, 0); g.closePath(); g.fill();
    g.strokeStyle = 'rgba(0,216,255,0.35)';
    g.beginPath(); g.moveTo(-190, 0); g.lineTo(190, 0); g.moveTo(0, -190); g.lineTo(0, 190); g.stroke();
    out['images/d.png'] = c.toDataURL('image/png');
  }

  // e.png: the sign-in panel, a translucent card with bright corners.
  {
    const [c, g] = canvas(300, 320);
    g.fillStyle = 'rgba(4,30,66,0.7)';
    g.fillRect(6, 6, 288, 308);
    g.strokeStyle = 'rgba(0,216,255,0.45)';
    g.lineWidth = 1;
    g.strokeRect(6.5, 6.5, 287, 307);
    g.strokeStyle = '#00d8ff';
    g.lineWidth = 3;
    const corner = (x, y, dx, dy) => { g.beginPath(); g.moveTo(x + dx * 24, y); g.lineTo(x, y); g.lineTo(x, y + dy * 24); g.stroke(); };
    corner(4, 4, 1, 1); corner(296, 4, -1, 1); corner(4, 316, 1, -1); corner(296, 316, -1, -1);
    out['images/e.png'] = c.toDataURL('image/png');
  }

  // b.png: the frame behind an entry row; a.png: the frame behind the button row.
  for (const [name, fill] of [['images/b.png', 'rgba(0,40,80,0.55)'], ['images/a.png', 'rgba(0,150,220,0.55)']]) {
    const [c, g] = canvas(400, 50);
    g.fillStyle = fill;
    g.fillRect(1, 1, 398, 48);
    g.strokeStyle = 'rgba(0,216,255,0.8)';
    g.lineWidth = 2;
    g.strokeRect(1, 1, 398, 48);
    out[name] = c.toDataURL('image/png');
  }

  // favicon: a small tile grid with a download arrow, at 32 and 16 pixels.
  for (const size of [32, 16]) {
    const [c, g] = canvas(size, size);
    const s = size / 32;
    g.fillStyle = '#0a3d7a';
    g.fillRect(0, 0, size, size);
    g.fillStyle = '#00b4ff';
    for (const [x, y] of [[3, 3], [17, 3], [3, 17], [17, 17]]) g.fillRect(x * s, y * s, 12 * s, 12 * s);
    g.fillStyle = '#ffffff';
    g.beginPath();
    g.moveTo(16 * s, 26 * s); g.lineTo(9 * s, 17 * s); g.lineTo(13 * s, 17 * s); g.lineTo(13 * s, 6 * s);
    g.lineTo(19 * s, 6 * s); g.lineTo(19 * s, 17 * s); g.lineTo(23 * s, 17 * s); g.closePath(); g.fill();
    out[`icon${size}.png`] = c.toDataURL('image/png');
  }
  return out;
}

function fromDataUrl(url) {
  return Buffer.from(url.slice(url.indexOf(',') + 1), 'base64');
}

// An ICO container whose entries are PNG images.
function ico(pngs) {
  const header = Buffer.alloc(6 + 16 * pngs.length);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(pngs.length, 4);
  let offset = header.length;
  pngs.forEach(({ size, data }, i) => {
    const e = 6 + 16 * i;
    header.writeUInt8(size >= 256 ? 0 : size, e);
    header.writeUInt8(size >= 256 ? 0 : size, e + 1);
    header.writeUInt16LE(1, e + 4);
    header.writeUInt16LE(32, e + 6);
    header.writeUInt32LE(data.length, e + 8);
    header.writeUInt32LE(offset, e + 12);
    offset += data.length;
  });
  return Buffer.concat([header, ...pngs.map((p) => p.data)]);
}

// An animated GIF with a 64-colour palette. The LZW stream uses literal codes only and
// restarts its table often, so the code width stays at 7 bits: larger, but simple.
function gif(width, height, palette, frames, delayCs) {
  const bytes = [];
  const push = (...b) => bytes.push(...b);
  const u16 = (v) => push(v & 255, v >> 8);
  push(...Buffer.from('GIF89a'));
  u16(width); u16(height);
  push(0xf5, 0, 0); // global table of 64 colours
  for (const [r, g, b] of palette) push(r, g, b);
  push(0x21, 0xff, 11, ...Buffer.from('NETSCAPE2.0'), 3, 1, 0, 0, 0); // loop forever
  const clear = 64, end = 65;
  for (const frame of frames) {
    push(0x21, 0xf9, 4, 0x09, delayCs & 255, delayCs >> 8, 0, 0); // restore to background, index 0 transparent
    push(0x2c); u16(0); u16(0); u16(width); u16(height); push(0);
    push(6);
    const codes = [clear];
    frame.forEach((p, i) => {
      if (i > 0 && i % 60 === 0) codes.push(clear);
      codes.push(p);
    });
    codes.push(end);
    const data = [];
    let acc = 0, bits = 0;
    for (const c of codes) {
      acc |= c << bits; bits += 7;
      while (bits >= 8) { data.push(acc & 255); acc >>= 8; bits -= 8; }
    }
    if (bits > 0) data.push(acc & 255);
    for (let i = 0; i < data.length; i += 255) {
      const block = data.slice(i, i + 255);
      push(block.length, ...block);
    }
    push(0);
  }
  push(0x3b);
  return Buffer.from(bytes);
}

// head.gif: a thin cyan line with a bright pulse running across it.
function headGif() {
  const width = 360, height = 12, frameCount = 8;
  const palette = [[0, 0, 0]];
  for (let i = 1; i < 64; i++) palette.push([Math.round((i / 63) * 200), Math.round(120 + (i / 63) * 135), 255]);
  const frames = [];
  for (let f = 0; f < frameCount; f++) {
    const centre = ((f + 0.5) / frameCount) * width;
    const frame = new Array(width * height).fill(0);
    for (let y = 0; y < height; y++) {
      const dy = Math.abs(y - height / 2 + 0.5);
      for (let x = 0; x < width; x++) {
        const fade = 1 - Math.abs(x - width / 2) / (width / 2);
        const pulse = Math.exp(-(((x - centre) / 40) ** 2));
        const line = dy < 1 ? 0.5 * fade : 0;
        const halo = Math.exp(-((dy / 3) ** 2)) * pulse;
        const level = Math.min(1, line + halo);
        frame[y * width + x] = level < 0.06 ? 0 : Math.max(1, Math.round(level * 63));
      }
    }
    frames.push(frame);
  }
  return gif(width, height, palette, frames, 12);
}

const profile = mkdtempSync(path.join(tmpdir(), 'vx-images-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
try {
  const page = await browser.newPage();
  const drawn = await page.evaluate(drawAll);
  for (const [name, url] of Object.entries(drawn)) {
    if (name.startsWith('images/')) writeFileSync(path.join(publicDir, name), fromDataUrl(url));
  }
  writeFileSync(
    path.join(publicDir, 'favicon.ico'),
    ico([
      { size: 32, data: fromDataUrl(drawn['icon32.png']) },
      { size: 16, data: fromDataUrl(drawn['icon16.png']) },
    ]),
  );
  writeFileSync(path.join(imagesDir, 'head.gif'), headGif());
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
