'use strict';
// The page's files: exactly the asset list, markup the served policy leaves
// intact, pictures at their sizes, fonts that load, outside addresses that a
// test build can move, and pictures that the generator draws byte for byte.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { startStand } = require('./lib/harness');
const { DEFAULTS, UI, ROOT, PAGE_SCRIPTS } = require('./lib/site');

const LOGOS = ['quillmar', 'kelvo', 'brisna', 'vorniset', 'pettovan', 'aldrune', 'morrowick', 'fennix', 'vessaly', 'orlimb', 'tamsk', 'yuvane', 'brawnix'];
const BANNERS = {
  quillmar: [1920, 1080], kelvo: [1630, 915], brisna: [1762, 1010], vorniset: [1600, 900], morrowick: [720, 300], fennix: [720, 205],
  vessaly: [1440, 480], orlimb: [800, 267], tamsk: [720, 232], yuvane: [800, 267], brawnix: [1440, 430],
};
const FONTS = [
  ['Chakra Petch', 'chakra-petch', 500], ['Chakra Petch', 'chakra-petch', 600], ['Chakra Petch', 'chakra-petch', 700],
  ['IBM Plex Sans', 'ibm-plex-sans', 400], ['IBM Plex Sans', 'ibm-plex-sans', 500], ['IBM Plex Sans', 'ibm-plex-sans', 600],
  ['IBM Plex Mono', 'ibm-plex-mono', 400], ['IBM Plex Mono', 'ibm-plex-mono', 500],
];
const MARKS = ['robinhood', 'ronin', 'polygon', 'sand'];
const ASSETS = [
  'index.html', ...PAGE_SCRIPTS, 'fonts.css',
  ...FONTS.map(([, f, w]) => `fonts/${f}-latin-${w}-normal.woff2`),
  ...MARKS.map((m) => `img/${m}.png`), 'img/ethereum.svg',
  ...LOGOS.map((id) => `${id}-logo.jpg`),
  ...Object.keys(BANNERS).map((id) => `${id}-banner.jpg`),
];

function listFiles(dir, at = '') {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory()
    ? listFiles(path.join(dir, e.name), `${at}${e.name}/`)
    : [`${at}${e.name}`]));
}

function jpegSize(buf) {
  assert.equal(buf.readUInt16BE(0), 0xffd8, 'a JPEG');
  for (let i = 2; i < buf.length;) {
    const marker = buf.readUInt16BE(i);
    const len = buf.readUInt16BE(i + 2);
    if (marker >= 0xffc0 && marker <= 0xffc3) return [buf.readUInt16BE(i + 7), buf.readUInt16BE(i + 5)];
    i += 2 + len;
  }
  throw new Error('no frame header');
}

function pngInfo(buf) {
  assert.equal(buf.subarray(1, 4).toString(), 'PNG');
  return { width: buf.readUInt32BE(16), height: buf.readUInt32BE(20), depth: buf[24], colour: buf[25] };
}

// Every origin of the defaults moved somewhere else, so that a literal that
// was built from pieces, or left out, shows.
function everyOriginMoved(serviceOrigin) {
  const s = structuredClone(DEFAULTS);
  const move = (o, at) => {
    for (const [k, v] of Object.entries(o)) {
      if (typeof v === 'string' && /^https:\/\//.test(v)) o[k] = `https://${`${at}${k}`.replace(/[^a-z0-9]/gi, '-')}.moved.test`;
      else if (v && typeof v === 'object') move(v, `${at}${k}-`);
    }
  };
  move(s, '');
  s.game_service = serviceOrigin;
  return s;
}

let stand;
before(async () => { stand = await startStand({ makeSettings: everyOriginMoved }); });
after(() => stand.close());

test('ui/ holds exactly the 48 asset files', () => {
  assert.equal(ASSETS.length, 48);
  assert.deepEqual(listFiles(UI).sort(), [...ASSETS].sort());
});

test('the markup: no inline script, no style attribute, two nonce-marked style elements, scripts in order', () => {
  const html = fs.readFileSync(path.join(UI, 'index.html'), 'utf8');
  assert.doesNotMatch(html, /\sstyle\s*=/i, 'style attributes are void under the served policy');
  assert.doesNotMatch(html, /\son[a-z]+\s*=/i, 'inline handlers never run');
  assert.doesNotMatch(html, /<script(?![^>]*\ssrc=)[^>]*>/i, 'every script is a file');
  const styles = [...html.matchAll(/<style([^>]*)>/g)].map((m) => m[1].trim());
  assert.deepEqual(styles, ['nonce="__SHELL_STYLE_NONCE__"', 'nonce="__SHELL_STYLE_NONCE__"']);
  const head = html.slice(0, html.indexOf('</head>'));
  assert.ok(head.indexOf('</style>') < head.indexOf('href="fonts.css"') && head.indexOf('href="fonts.css"') < head.lastIndexOf('<style'), 'fonts.css between the style elements');
  assert.deepEqual([...html.matchAll(/<script src="([^"]+)"><\/script>/g)].map((m) => m[1]), PAGE_SCRIPTS);
  assert.match(html, /<html lang="en">/);
  assert.match(html, /<meta charset="utf-8">/);
  assert.match(html, /<meta name="viewport" content="width=device-width,initial-scale=1">/);
  assert.match(html, /<title>GLIMRA<\/title>/);
  const ids = [...html.matchAll(/\sid="([^"]+)"/g)].map((m) => m[1]);
  assert.equal(new Set(ids).size, ids.length, 'ids are unique');
});

test('pictures have the sizes the page was laid out for', () => {
  for (const id of LOGOS) {
    const s = id === 'vessaly' ? 256 : 128;
    assert.deepEqual(jpegSize(fs.readFileSync(path.join(UI, `${id}-logo.jpg`))), [s, s], id);
  }
  for (const [id, size] of Object.entries(BANNERS)) {
    assert.deepEqual(jpegSize(fs.readFileSync(path.join(UI, `${id}-banner.jpg`))), size, id);
  }
  for (const m of MARKS) {
    assert.deepEqual(pngInfo(fs.readFileSync(path.join(UI, 'img', `${m}.png`))), { width: 96, height: 96, depth: 8, colour: 6 }, m);
  }
  assert.match(fs.readFileSync(path.join(UI, 'img', 'ethereum.svg'), 'utf8'), /<svg [^>]*viewBox="0 0 32 32"/);
});

test('fonts.css declares the eight faces in order, each a WOFF2 file with swap display', () => {
  const css = fs.readFileSync(path.join(UI, 'fonts.css'), 'utf8');
  const faces = [...css.matchAll(/@font-face\s*{([^}]*)}/g)].map((m) => {
    const get = (k) => (m[1].match(new RegExp(`${k}:\\s*([^;]+);`)) ?? [])[1];
    return [get('font-family'), get('font-weight'), get('font-style'), get('font-display'), get('src')];
  });
  assert.deepEqual(faces, FONTS.map(([family, file, w]) => [`'${family}'`, String(w), 'normal', 'swap', `url(fonts/${file}-latin-${w}-normal.woff2) format('woff2')`]));
  for (const [, file, w] of FONTS) {
    assert.equal(fs.readFileSync(path.join(UI, 'fonts', `${file}-latin-${w}-normal.woff2`)).subarray(0, 4).toString(), 'wOF2');
  }
});

test('in the page every picture and all eight fonts load', async () => {
  await stand.withPage({}, async (h) => {
    const faces = await h.eval(async () => {
      await Promise.all([...document.fonts].map((f) => f.load().catch(() => null)));
      return [...document.fonts].map((f) => `${f.family} ${f.weight} ${f.status}`);
    });
    assert.deepEqual(faces, FONTS.map(([family, , w]) => `${family} ${w} loaded`));
    // Pictures of every pane and view, not only those on screen.
    const broken = await h.eval(async () => {
      const imgs = [...document.images];
      await Promise.all(imgs.map((i) => (i.complete ? null : new Promise((r) => { i.onload = r; i.onerror = r; }))));
      return imgs.filter((i) => !i.complete || i.naturalWidth === 0).map((i) => i.getAttribute('src'));
    });
    assert.deepEqual(broken, []);
    const used = await h.eval(() => [getComputedStyle(document.querySelector('.brand')).fontFamily, getComputedStyle(document.body).fontFamily]);
    assert.match(used[0], /^"Chakra Petch"/);
    assert.match(used[1], /^"IBM Plex Sans"/);
  });
});

test('GAMES and the rail agree: ids, key order, rail order, names and logos', async () => {
  await stand.withPage({}, async (h) => {
    assert.deepEqual(await h.eval(() => Object.keys(GAMES)), ['quillmar', 'kelvo', 'brisna', 'vorniset', 'aldrune', 'pettovan', 'morrowick', 'fennix', 'orlimb', 'tamsk', 'brawnix', 'vessaly', 'yuvane']);
    const rail = await h.eval(() => [...document.querySelectorAll('.rail .game')].map((b) => [b.id, b.querySelector('.gname').textContent, b.querySelector('img').getAttribute('src'), b.querySelector('img').alt]));
    const railOrder = ['quillmar', 'kelvo', 'brisna', 'vorniset', 'pettovan', 'aldrune', 'morrowick', 'orlimb', 'tamsk', 'brawnix', 'fennix', 'vessaly', 'yuvane'];
    const names = await h.eval(() => Object.fromEntries(Object.entries(GAMES).map(([k, g]) => [k, g.name])));
    assert.deepEqual(rail, railOrder.map((id) => [`game-${id}`, names[id], `${id}-logo.jpg`, '']));
    assert.equal(await h.text('.rail h2'), 'Games (13)');
    assert.deepEqual(await h.eval(() => [...document.querySelectorAll('.rail .nsfw')].map((t) => [t.closest('.game').id, t.textContent, t.title])), [['game-vessaly', 'NSFW', 'Adult content (18+)']]);
    assert.deepEqual(await h.eval(() => [...document.querySelectorAll('main > section')].map((s) => s.id)), ['view-library', 'view-friends', 'view-social', 'view-profile', 'view-settings', 'view-wallet']);
  });
});

test('every outside address follows the build settings', async () => {
  const s = stand.settings;
  const h5 = s.hosts.html5;
  const expected = {
    quillmar: `${s.game_site}/play`,
    kelvo: `${s.hosts.engine_studio}/play/${s.game_paths.kelvo_experience}`,
    brisna: `${s.hosts.engine_studio}/play/${s.game_paths.brisna_experience}`,
    vorniset: `${s.game_site}/vorniset/`,
    aldrune: `${s.hosts.remix}/g/aldrune`,
    pettovan: `${s.hosts.remix}/g/${s.game_paths.pettovan_slug}`,
    morrowick: `${s.hosts.shared}/morrowick/game.html`,
    fennix: `${s.hosts.shared}/fennix/`,
    orlimb: `${s.hosts.orlimb}/`,
    tamsk: `${s.hosts.tamsk}/play/?world=0`,
    brawnix: `${s.hosts.brawnix}/index.html`,
    vessaly: `${h5}/html/${s.game_paths.vessaly_upload}/index.html`,
    yuvane: `${h5}/html/${s.game_paths.yuvane_upload}/WebGL/index.html`,
  };
  await stand.withPage({}, async (h) => {
    assert.equal(await h.eval(() => API), `${s.game_service}/api`);
    assert.equal(await h.eval(() => HANDOFF_API), `${s.game_service}/api/handoff`);
    assert.equal(await h.eval(() => WALLET_PAGE), `${s.game_site}/wallet`);
    assert.deepEqual(await h.eval(() => RPC), s.rpc);
    assert.deepEqual(await h.eval(() => Object.fromEntries(Object.entries(GAMES).map(([k, g]) => [k, g.play]))), expected);
    const trailers = await h.eval(() => Object.values(GAMES).filter((g) => g.video).map((g) => new URL(g.video).origin));
    for (const o of trailers) assert.ok(o === s.product_site || o === s.hosts.remix, o);
    // The quillmar pane's site links move with the game site too.
    const siteLinks = await h.eval(() => [...document.querySelectorAll('#pane-overview-quillmar a')].map((a) => new URL(a.href).origin));
    assert.deepEqual([...new Set(siteLinks)], [s.game_site]);
  });
  // Nothing in the scripts still names a default origin after the move.
  const app = fs.readFileSync(path.join(UI, 'app.js'), 'utf8');
  for (const text of [DEFAULTS.game_service, DEFAULTS.game_site, DEFAULTS.product_site, ...Object.values(DEFAULTS.hosts), ...Object.values(DEFAULTS.rpc).flat()]) {
    assert.ok(app.includes(text), `app.js names ${text} as one literal`);
  }
});

test('the picture generator draws the committed pictures byte for byte', { timeout: 120000 }, () => {
  const gen = path.join(ROOT, 'tools', 'gen_pictures');
  assert.ok(fs.existsSync(path.join(gen, 'node_modules')), 'run.sh installs the generator’s packages first');
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'glimra-pictures-'));
  try {
    execFileSync(process.execPath, [path.join(gen, 'gen.js'), out], { stdio: 'inherit' });
    const drawn = listFiles(out).sort();
    assert.deepEqual(drawn, ASSETS.filter((a) => /\.(jpg|png|svg)$/.test(a)).sort());
    for (const f of drawn) assert.ok(fs.readFileSync(path.join(out, f)).equals(fs.readFileSync(path.join(UI, f))), f);
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
});
