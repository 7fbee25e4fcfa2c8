'use strict';
// A tiny deterministic rasteriser: linear RGBA float canvas, shapes drawn from
// signed distances with one pixel of analytic anti-aliasing.

function mulberry32(seed) {
  let a = seed >>> 0;
  return function rand() {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function hexColor(hex, alpha = 1) {
  const v = parseInt(hex.slice(1), 16);
  return [(v >> 16) & 255, (v >> 8) & 255, v & 255, alpha];
}

function mix(a, b, t) {
  return [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, (a[3] ?? 1) + ((b[3] ?? 1) - (a[3] ?? 1)) * t];
}

const clamp = (x, lo, hi) => (x < lo ? lo : x > hi ? hi : x);
const smooth = (e0, e1, x) => {
  const t = clamp((x - e0) / (e1 - e0), 0, 1);
  return t * t * (3 - 2 * t);
};

class Canvas {
  constructor(w, h, bg = [0, 0, 0, 0]) {
    this.w = w;
    this.h = h;
    this.px = new Float64Array(w * h * 4);
    for (let i = 0; i < w * h; i++) this.px.set(bg, i * 4);
  }

  // Paints colour(x, y) over every pixel with the coverage that cover(x, y) gives.
  paint(cover, colour, box) {
    const [x0, y0, x1, y1] = box ?? [0, 0, this.w, this.h];
    const xa = clamp(Math.floor(x0), 0, this.w), xb = clamp(Math.ceil(x1), 0, this.w);
    const ya = clamp(Math.floor(y0), 0, this.h), yb = clamp(Math.ceil(y1), 0, this.h);
    const fixed = Array.isArray(colour) ? colour : null;
    for (let y = ya; y < yb; y++) {
      for (let x = xa; x < xb; x++) {
        const cx = x + 0.5, cy = y + 0.5;
        const c = cover(cx, cy);
        if (c <= 0) continue;
        const col = fixed ?? colour(cx, cy);
        const a = clamp(c * (col[3] ?? 1), 0, 1);
        if (a <= 0) continue;
        const i = (y * this.w + x) * 4;
        const da = this.px[i + 3];
        const oa = a + da * (1 - a);
        for (let k = 0; k < 3; k++) {
          this.px[i + k] = oa > 0 ? (col[k] * a + this.px[i + k] * da * (1 - a)) / oa : 0;
        }
        this.px[i + 3] = oa;
      }
    }
  }

  // Fills with an SDF shape: d(x, y) < 0 inside, in pixels.
  shape(d, colour, box) {
    this.paint((x, y) => clamp(0.5 - d(x, y), 0, 1), colour, box);
  }

  fill(colour) {
    this.paint(() => 1, colour);
  }

  grain(rand, amount) {
    for (let i = 0; i < this.w * this.h; i++) {
      const n = (rand() - 0.5) * amount;
      for (let k = 0; k < 3; k++) this.px[i * 4 + k] = clamp(this.px[i * 4 + k] + n, 0, 255);
    }
  }

  rgba() {
    const out = Buffer.alloc(this.w * this.h * 4);
    for (let i = 0; i < this.px.length; i++) {
      out[i] = clamp(Math.round(i % 4 === 3 ? this.px[i] * 255 : this.px[i]), 0, 255);
    }
    return out;
  }

  // Flattens onto an opaque colour, for JPEG output.
  opaqueRgba(under = [0, 0, 0]) {
    const out = Buffer.alloc(this.w * this.h * 4);
    for (let p = 0; p < this.w * this.h; p++) {
      const a = this.px[p * 4 + 3];
      for (let k = 0; k < 3; k++) {
        out[p * 4 + k] = clamp(Math.round(this.px[p * 4 + k] * a + under[k] * (1 - a)), 0, 255);
      }
      out[p * 4 + 3] = 255;
    }
    return out;
  }
}

// Signed distance helpers (negative inside).
const sd = {
  circle: (cx, cy, r) => (x, y) => Math.hypot(x - cx, y - cy) - r,
  ring: (cx, cy, r, half) => (x, y) => Math.abs(Math.hypot(x - cx, y - cy) - r) - half,
  box: (cx, cy, hw, hh, r = 0) => (x, y) => {
    const qx = Math.abs(x - cx) - hw + r, qy = Math.abs(y - cy) - hh + r;
    return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
  },
  segment: (ax, ay, bx, by, half) => (x, y) => {
    const px = x - ax, py = y - ay, vx = bx - ax, vy = by - ay;
    const t = clamp((px * vx + py * vy) / (vx * vx + vy * vy), 0, 1);
    return Math.hypot(px - vx * t, py - vy * t) - half;
  },
  polygon: (pts) => (x, y) => {
    let d = Infinity, s = 1;
    for (let i = 0, j = pts.length - 1; i < pts.length; j = i, i++) {
      const [xi, yi] = pts[i], [xj, yj] = pts[j];
      const ex = xj - xi, ey = yj - yi, wx = x - xi, wy = y - yi;
      const t = clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0, 1);
      d = Math.min(d, Math.hypot(wx - ex * t, wy - ey * t));
      const c1 = y >= yi, c2 = y < yj, c3 = ex * wy > ey * wx;
      if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
    }
    return s * d;
  },
  union: (...fs) => (x, y) => Math.min(...fs.map((f) => f(x, y))),
  cut: (a, b) => (x, y) => Math.max(a(x, y), -b(x, y)),
  meet: (a, b) => (x, y) => Math.max(a(x, y), b(x, y)),
  outline: (f, half) => (x, y) => Math.abs(f(x, y)) - half,
};

function regular(cx, cy, r, n, turn = 0) {
  const pts = [];
  for (let i = 0; i < n; i++) {
    const a = turn + (i * 2 * Math.PI) / n;
    pts.push([cx + r * Math.cos(a), cy + r * Math.sin(a)]);
  }
  return pts;
}

// One-dimensional value noise with smooth interpolation, for ridge lines.
function ridge(rand, octaves) {
  const tables = octaves.map(() => Array.from({ length: 257 }, () => rand()));
  return (u) => {
    let v = 0, amp = 0;
    octaves.forEach(([freq, weight], k) => {
      const p = u * freq, i = Math.floor(p), f = p - i;
      const t = tables[k];
      const a = t[((i % 256) + 256) % 256], b = t[(((i + 1) % 256) + 256) % 256];
      v += (a + (b - a) * f * f * (3 - 2 * f)) * weight;
      amp += weight;
    });
    return v / amp;
  };
}

module.exports = { Canvas, sd, regular, ridge, mulberry32, hexColor, mix, clamp, smooth };
