'use strict';
// Our own abstract marks, one per game and one per chain or token. Each draws
// onto a canvas around (cx, cy) within radius r.
const { sd, regular } = require('./raster');

const game = {
  // A quill's nib: a sharp split chevron inside a thin ring.
  quillmar(c, cx, cy, r, p) {
    c.shape(sd.ring(cx, cy, r * 0.92, r * 0.035), p.b);
    const nib = sd.polygon([[cx, cy - r * 0.72], [cx + r * 0.42, cy + r * 0.18], [cx, cy + r * 0.66], [cx - r * 0.42, cy + r * 0.18]]);
    const slit = sd.segment(cx, cy - r * 0.2, cx, cy + r * 0.7, r * 0.045);
    c.shape(sd.cut(nib, slit), p.a);
    c.shape(sd.circle(cx, cy - r * 0.08, r * 0.09), p.bg0);
  },
  // Drift: three slanted speed bars of growing length.
  kelvo(c, cx, cy, r, p) {
    for (let i = 0; i < 3; i++) {
      const y = cy + (i - 1) * r * 0.42, len = r * (0.5 + i * 0.22);
      c.shape(sd.segment(cx - len + r * 0.25, y + r * 0.12, cx + len * 0.55 + r * 0.25, y - r * 0.12, r * 0.11), i === 2 ? p.a : p.b);
    }
  },
  // Hollow: a ring broken by a triangular notch, a dot at its heart.
  brisna(c, cx, cy, r, p) {
    const notch = sd.polygon([[cx, cy], [cx + r * 1.1, cy - r * 0.55], [cx + r * 1.1, cy + r * 0.55]]);
    c.shape(sd.cut(sd.ring(cx, cy, r * 0.7, r * 0.16), notch), p.a);
    c.shape(sd.circle(cx, cy, r * 0.18), p.b);
  },
  // A hexagon outline holding a smaller solid hexagon.
  vorniset(c, cx, cy, r, p) {
    c.shape(sd.outline(sd.polygon(regular(cx, cy, r * 0.82, 6, Math.PI / 6)), r * 0.07), p.a);
    c.shape(sd.polygon(regular(cx, cy, r * 0.36, 6, Math.PI / 6)), p.b);
  },
  // A disc with a bite taken out of it.
  pettovan(c, cx, cy, r, p) {
    const bite = sd.union(sd.circle(cx + r * 0.62, cy - r * 0.42, r * 0.3), sd.circle(cx + r * 0.78, cy - r * 0.02, r * 0.26));
    c.shape(sd.cut(sd.circle(cx, cy, r * 0.78), bite), p.a);
    c.shape(sd.circle(cx - r * 0.22, cy + r * 0.12, r * 0.12), p.bg0);
    c.shape(sd.circle(cx + r * 0.14, cy + r * 0.3, r * 0.08), p.bg0);
  },
  // A rune: one stave with two branching strokes.
  aldrune(c, cx, cy, r, p) {
    const w = r * 0.09;
    c.shape(sd.segment(cx, cy - r * 0.8, cx, cy + r * 0.8, w), p.a);
    c.shape(sd.segment(cx, cy - r * 0.35, cx + r * 0.5, cy - r * 0.75, w), p.a);
    c.shape(sd.segment(cx, cy + r * 0.05, cx - r * 0.5, cy - r * 0.35, w), p.b);
    c.shape(sd.segment(cx, cy + r * 0.45, cx + r * 0.5, cy + r * 0.05, w), p.a);
  },
  // An octagon with a bar across: a halt sign of our own.
  morrowick(c, cx, cy, r, p) {
    const oct = sd.polygon(regular(cx, cy, r * 0.84, 8, Math.PI / 8));
    c.shape(oct, p.a);
    c.shape(sd.box(cx, cy, r * 0.5, r * 0.12, r * 0.04), p.bg0);
  },
  // A trail of dots along an arc, growing towards its head.
  fennix(c, cx, cy, r, p) {
    for (let i = 0; i < 7; i++) {
      const t = i / 6, a = Math.PI * (1.05 - t * 0.95);
      const x = cx + Math.cos(a) * r * 0.7, y = cy + Math.sin(a) * r * 0.42 + r * 0.12 - t * r * 0.3;
      c.shape(sd.circle(x, y, r * (0.05 + t * 0.13)), i === 6 ? p.a : p.b);
    }
  },
  // A shield with a four-pointed star.
  vessaly(c, cx, cy, r, p) {
    const shield = sd.polygon([[cx - r * 0.66, cy - r * 0.72], [cx + r * 0.66, cy - r * 0.72], [cx + r * 0.66, cy + r * 0.05], [cx, cy + r * 0.85], [cx - r * 0.66, cy + r * 0.05]]);
    c.shape(sd.outline(shield, r * 0.06), p.a);
    const s = r * 0.36, k = r * 0.09;
    c.shape(sd.polygon([[cx, cy - s - r * 0.05], [cx + k, cy - k - r * 0.05], [cx + s, cy - r * 0.05], [cx + k, cy + k - r * 0.05], [cx, cy + s - r * 0.05], [cx - k, cy + k - r * 0.05], [cx - s, cy - r * 0.05], [cx - k, cy - k - r * 0.05]]), p.b);
  },
  // A planet with a tilted orbit.
  orlimb(c, cx, cy, r, p) {
    const tilt = -0.35, cs = Math.cos(tilt), sn = Math.sin(tilt);
    const orbit = (x, y) => {
      const u = (x - cx) * cs - (y - cy) * sn, v = (x - cx) * sn + (y - cy) * cs;
      return Math.abs(Math.hypot(u / 1.0, v / 0.34) - r * 0.86) * 0.34 - r * 0.03;
    };
    const back = (x, y) => ((x - cx) * sn + (y - cy) * cs < 0 ? orbit(x, y) : 1e9);
    const front = (x, y) => ((x - cx) * sn + (y - cy) * cs >= 0 ? orbit(x, y) : 1e9);
    c.shape(back, p.b);
    c.shape(sd.circle(cx, cy, r * 0.46), p.a);
    c.shape(sd.circle(cx - r * 0.14, cy - r * 0.14, r * 0.14), [255, 255, 255, 0.18]);
    c.shape(front, p.b);
  },
  // Stacked blocks, offset like a stair.
  tamsk(c, cx, cy, r, p) {
    const s = r * 0.3;
    c.shape(sd.box(cx - s, cy + s, s * 0.9, s * 0.9, s * 0.15), p.b);
    c.shape(sd.box(cx + s, cy + s, s * 0.9, s * 0.9, s * 0.15), p.a);
    c.shape(sd.box(cx, cy - s, s * 0.9, s * 0.9, s * 0.15), p.a);
  },
  // A half sun over three horizon lines.
  yuvane(c, cx, cy, r, p) {
    const sun = sd.meet(sd.circle(cx, cy + r * 0.1, r * 0.62), (x, y) => y - (cy + r * 0.1));
    c.shape(sun, p.a);
    for (let i = 0; i < 3; i++) {
      const y = cy + r * (0.28 + i * 0.2), hw = r * (0.8 - i * 0.18);
      c.shape(sd.box(cx, y, hw, r * 0.045, r * 0.04), p.b);
    }
  },
  // Two crossed bars inside a heavy ring.
  brawnix(c, cx, cy, r, p) {
    c.shape(sd.ring(cx, cy, r * 0.74, r * 0.1), p.b);
    const k = r * 0.42;
    c.shape(sd.segment(cx - k, cy - k, cx + k, cy + k, r * 0.13), p.a);
    c.shape(sd.segment(cx + k, cy - k, cx - k, cy + k, r * 0.13), p.a);
  },
};

const white = [255, 255, 255, 1];

// The chain and token marks: a coloured disc with a white sign on transparency.
const chain = {
  robinhood(c, s, col) {
    const m = s / 2;
    c.shape(sd.circle(m, m, s * 0.47), col);
    // A leaf: two arcs meeting at the tips, with a stem.
    const leaf = sd.meet(sd.circle(m - s * 0.13, m + s * 0.1, s * 0.3), sd.circle(m + s * 0.13, m - s * 0.1, s * 0.3));
    c.shape(leaf, white);
    c.shape(sd.segment(m - s * 0.2, m + s * 0.22, m + s * 0.08, m - s * 0.06, s * 0.022), col);
  },
  ronin(c, s, col) {
    const m = s / 2;
    c.shape(sd.circle(m, m, s * 0.47), col);
    const shield = sd.polygon([[m - s * 0.22, m - s * 0.26], [m + s * 0.22, m - s * 0.26], [m + s * 0.22, m + s * 0.08], [m, m + s * 0.3], [m - s * 0.22, m + s * 0.08]]);
    c.shape(shield, white);
    c.shape(sd.box(m, m - s * 0.08, s * 0.14, s * 0.03), col);
    c.shape(sd.box(m, m + s * 0.06, s * 0.1, s * 0.03), col);
  },
  polygon(c, s, col) {
    const m = s / 2;
    c.shape(sd.circle(m, m, s * 0.47), col);
    c.shape(sd.outline(sd.polygon(regular(m - s * 0.09, m + s * 0.04, s * 0.17, 6, 0)), s * 0.028), white);
    c.shape(sd.outline(sd.polygon(regular(m + s * 0.09, m - s * 0.04, s * 0.17, 6, 0)), s * 0.028), white);
  },
  sand(c, s, col) {
    const m = s / 2;
    c.shape(sd.circle(m, m, s * 0.47), col);
    const w = s * 0.05;
    c.shape(sd.segment(m - s * 0.2, m - s * 0.06, m, m - s * 0.24, w), white);
    c.shape(sd.segment(m, m - s * 0.24, m + s * 0.2, m - s * 0.06, w), white);
    c.shape(sd.segment(m - s * 0.2, m + s * 0.06, m, m + s * 0.24, w), white);
    c.shape(sd.segment(m, m + s * 0.24, m + s * 0.2, m + s * 0.06, w), white);
  },
};

// A faceted gem of our own for the Ethereum token stat, as a 32x32 SVG.
const ethereumSvg = [
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32" width="32" height="32">',
  '<circle cx="16" cy="16" r="15" fill="#3b4a6b"/>',
  '<polygon points="16,5 9,15 16,12" fill="#c9d3ea"/>',
  '<polygon points="16,5 23,15 16,12" fill="#8d9dc4"/>',
  '<polygon points="9,15 16,12 16,19" fill="#eef2fb"/>',
  '<polygon points="23,15 16,12 16,19" fill="#b1bedf"/>',
  '<polygon points="9,17 16,27 16,21" fill="#c9d3ea"/>',
  '<polygon points="23,17 16,27 16,21" fill="#8d9dc4"/>',
  '</svg>',
  '',
].join('\n');

module.exports = { game, chain, ethereumSvg };
