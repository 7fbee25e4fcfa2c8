#!/usr/bin/env node
'use strict';
// Draws the launcher page's pictures: game logos and banners, chain and token
// marks. Same code, same bytes: no clock, no unseeded randomness.
//
//   node gen.js [out-dir]        (out-dir defaults to the repository's ui/)

const fs = require('fs');
const path = require('path');
const { PNG } = require('pngjs');
const jpeg = require('jpeg-js');
const { Canvas, sd, ridge, mulberry32, hexColor, mix, clamp, smooth } = require('./raster');
const marks = require('./marks');

const JPEG_QUALITY = 86;

// bg0/bg1: logo backdrop, a/b: the mark, sky: banner sky top to horizon, land: ridge colours far to near.
const PALETTES = {
  quillmar: { bg0: '#08090c', bg1: '#1c1f26', a: '#ff3b30', b: '#f2f3f5', sky: ['#07080c', '#1a1216', '#5a1b1a'], land: ['#2a1518', '#1a0e11', '#0d0809'] },
  kelvo: { bg0: '#0a1a2a', bg1: '#14405a', a: '#ff9f43', b: '#7fd8ff', sky: ['#0b1d33', '#1f5a7a', '#f0a35e'], land: ['#27506b', '#163449', '#0a1a28'] },
  brisna: { bg0: '#0b1a12', bg1: '#1e4a32', a: '#7bd88f', b: '#e8f6e4', sky: ['#06140e', '#174030', '#6fae7c'], land: ['#1d4a35', '#123024', '#081a12'] },
  vorniset: { bg0: '#140b24', bg1: '#33205a', a: '#b48cff', b: '#f2b233', sky: ['#0d0820', '#2e1c58', '#8a5fc8'], land: ['#2a1c4a', '#1a1130', '#0c0818'] },
  pettovan: { bg0: '#2a1605', bg1: '#6b3a0e', a: '#ffc94a', b: '#ff7a59', sky: ['#3a1c08', '#a2521a', '#ffcf6e'], land: ['#7a3d14', '#4f260b', '#2a1405'] },
  aldrune: { bg0: '#061722', bg1: '#123a4e', a: '#5fe0d2', b: '#c7f2ff', sky: ['#04101a', '#0f3246', '#3f8fa0'], land: ['#143c4d', '#0b2633', '#05131b'] },
  morrowick: { bg0: '#1a0707', bg1: '#4a1212', a: '#e5463b', b: '#f6e7d8', sky: ['#120505', '#3d0f0f', '#b0442c'], land: ['#3b1210', '#240a09', '#120404'] },
  fennix: { bg0: '#1f0f04', bg1: '#4e2a0c', a: '#ff7b1a', b: '#ffd9a8', sky: ['#180b04', '#5a2c0c', '#f08a2e'], land: ['#5a2f10', '#3a1d09', '#1c0e04'] },
  vessaly: { bg0: '#1d0718', bg1: '#4c1242', a: '#ff5fb8', b: '#ffe3f4', sky: ['#14040f', '#4a0f3c', '#d0488f'], land: ['#40123a', '#280a23', '#130411'] },
  orlimb: { bg0: '#050d1f', bg1: '#12285a', a: '#4c8dff', b: '#d4e3ff', sky: ['#02061a', '#0e1f52', '#3a62b8'], land: ['#15295e', '#0c1a3e', '#050c20'] },
  tamsk: { bg0: '#0e1a06', bg1: '#2b4a12', a: '#a8e23c', b: '#e9f8cf', sky: ['#0a1405', '#24401a', '#8fc95a'], land: ['#284a18', '#18300f', '#0b1806'] },
  yuvane: { bg0: '#1d0a14', bg1: '#52203a', a: '#ff8a5c', b: '#ffc6d9', sky: ['#1a0718', '#5b1f4a', '#ff8a5c'], land: ['#4a1a3a', '#2e1026', '#170814'] },
  brawnix: { bg0: '#170d04', bg1: '#402810', a: '#f2b233', b: '#e5695e', sky: ['#120a04', '#3b2410', '#c27a2a'], land: ['#3e2612', '#27170a', '#130b05'] },
};

// Pixel sizes the page was laid out for.
const LOGOS = { quillmar: 128, kelvo: 128, brisna: 128, vorniset: 128, pettovan: 128, aldrune: 128, morrowick: 128, fennix: 128, vessaly: 256, orlimb: 128, tamsk: 128, yuvane: 128, brawnix: 128 };
const BANNERS = {
  quillmar: [1920, 1080], kelvo: [1630, 915], brisna: [1762, 1010], vorniset: [1600, 900], morrowick: [720, 300], fennix: [720, 205],
  vessaly: [1440, 480], orlimb: [800, 267], tamsk: [720, 232], yuvane: [800, 267], brawnix: [1440, 430],
};
const CHAIN_MARKS = { robinhood: '#1f9d3a', ronin: '#1768e5', polygon: '#7b3fe4', sand: '#0a9fe0' };

function seedOf(text) {
  let h = 2166136261;
  for (const ch of text) h = Math.imul(h ^ ch.charCodeAt(0), 16777619) >>> 0;
  return h;
}

function palette(id) {
  const p = PALETTES[id];
  const col = (v) => hexColor(v);
  return { bg0: col(p.bg0), bg1: col(p.bg1), a: col(p.a), b: col(p.b), sky: p.sky.map(col), land: p.land.map(col) };
}

function logo(id) {
  const s = LOGOS[id], p = palette(id);
  const c = new Canvas(s, s, [...p.bg0.slice(0, 3), 1]);
  // A soft glow behind the mark, lit from the upper left.
  c.paint(() => 1, (x, y) => mix(p.bg1, p.bg0, clamp(Math.hypot(x - s * 0.38, y - s * 0.34) / (s * 0.9), 0, 1)));
  // Fine diagonal hatching for texture.
  c.paint((x, y) => (Math.floor((x + y) / (s / 32)) % 2 === 0 ? 0.05 : 0), [255, 255, 255, 1]);
  marks.game[id](c, s / 2, s / 2, s * 0.4, p);
  c.grain(mulberry32(seedOf(id + ':logo')), 4);
  return c;
}

function banner(id) {
  const [w, h] = BANNERS[id], p = palette(id), rand = mulberry32(seedOf(id + ':banner'));
  const c = new Canvas(w, h, [0, 0, 0, 1]);
  const horizon = h * 0.76;
  // Sky: three stops from the top to the horizon.
  c.paint(() => 1, (x, y) => {
    const t = clamp(y / horizon, 0, 1);
    return t < 0.55 ? mix(p.sky[0], p.sky[1], t / 0.55) : mix(p.sky[1], p.sky[2], (t - 0.55) / 0.45);
  });
  // A sun-like glow at the focal point.
  const fx = w * 0.6, fy = h * 0.44, glowR = Math.min(w, h) * 0.75;
  c.paint((x, y) => 0.55 * (1 - smooth(0, glowR, Math.hypot(x - fx, y - fy))), [...p.a.slice(0, 3), 1]);
  // Sparse stars in the upper sky.
  for (let i = 0; i < Math.round((w * h) / 9000); i++) {
    const x = rand() * w, y = rand() * horizon * 0.6, r = 0.6 + rand() * 1.2;
    c.shape(sd.circle(x, y, r), [255, 255, 255, 0.25 + rand() * 0.5], [x - 3, y - 3, x + 3, y + 3]);
  }
  // The mark, large, above the ridges.
  const mr = h * 0.22;
  c.paint((x, y) => 0.35 * (1 - smooth(mr * 0.6, mr * 1.9, Math.hypot(x - fx, y - fy))), [...p.b.slice(0, 3), 1]);
  marks.game[id](c, fx, fy, mr, p);
  // Three ridge lines, far to near, each darker and higher in contrast.
  p.land.forEach((col, k) => {
    const line = ridge(rand, [[3 + k * 2, 1], [11 + k * 5, 0.35], [37, 0.12]]);
    const base = horizon + (k - 0.2) * h * 0.07, amp = h * (0.09 + k * 0.04);
    c.paint((x, y) => {
      const top = base - line(x / w) * amp;
      return clamp(y - top + 0.5, 0, 1);
    }, (x, y) => mix(col, p.sky[0], clamp((y - base) / (h * 0.6), 0, 0.6)));
  });
  // Mist along the horizon and a vignette at the edges.
  c.paint((x, y) => 0.18 * Math.exp(-(((y - horizon) / (h * 0.08)) ** 2)), [...p.sky[2].slice(0, 3), 1]);
  c.paint((x, y) => {
    const dx = (x - w / 2) / (w / 2), dy = (y - h / 2) / (h / 2);
    return 0.55 * smooth(0.55, 1.45, Math.hypot(dx, dy));
  }, [0, 0, 0, 1]);
  c.grain(rand, 5);
  return c;
}

function chainMark(id) {
  const c = new Canvas(96, 96, [0, 0, 0, 0]);
  marks.chain[id](c, 96, hexColor(CHAIN_MARKS[id]));
  return c;
}

function writeJpeg(file, canvas) {
  const { data } = jpeg.encode({ data: canvas.opaqueRgba(), width: canvas.w, height: canvas.h }, JPEG_QUALITY);
  fs.writeFileSync(file, data);
}

function writePng(file, canvas) {
  const png = new PNG({ width: canvas.w, height: canvas.h, colorType: 6, inputColorType: 6, bitDepth: 8 });
  canvas.rgba().copy(png.data);
  fs.writeFileSync(file, PNG.sync.write(png, { colorType: 6, deflateLevel: 9 }));
}

function main() {
  const out = path.resolve(process.argv[2] ?? path.join(__dirname, '..', '..', 'ui'));
  fs.mkdirSync(path.join(out, 'img'), { recursive: true });
  for (const id of Object.keys(LOGOS)) writeJpeg(path.join(out, `${id}-logo.jpg`), logo(id));
  for (const id of Object.keys(BANNERS)) writeJpeg(path.join(out, `${id}-banner.jpg`), banner(id));
  for (const id of Object.keys(CHAIN_MARKS)) writePng(path.join(out, 'img', `${id}.png`), chainMark(id));
  fs.writeFileSync(path.join(out, 'img', 'ethereum.svg'), marks.ethereumSvg);
}

main();
