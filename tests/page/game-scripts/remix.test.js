'use strict';
// The Remix page scripts, as the host fills them, in Chromium on stand-in Remix pages:
// the site's page on the build's Remix host with its game frame on a subdomain of its
// games domain.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { chromium } = require('playwright-core');
const { gameScripts, remixWindowScripts, isAddress } = require('./lib/host_texts');

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
  '--host-resolver-rules=MAP *.test 127.0.0.1, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
];
const T0 = Date.UTC(2025, 0, 15, 12, 0, 0);

// The texts of the two Remix game windows and of the sign-in window, and the site's host.
function filledScripts() {
  const signIn = remixWindowScripts();
  return {
    site: signIn.url.hostname,
    games: { pettovan: gameScripts('pettovan').scripts, aldrune: gameScripts('aldrune').scripts },
    signInWindow: signIn.scripts,
  };
}

// The Remix site's game page: the download link, the sign-in prompt, the game frame
// inside a wrapper that would be a containing block, other content and a dialog.
function sitePage(gameHost, port) {
  return `<!doctype html><html><head><meta charset="utf-8"><title>Remix</title>
<style>#wrap { transform: translateZ(0); width: 500px; margin: 40px; } #side { height: 200px; }</style></head>
<body>
<header id="bar"><a id="download" href="/download">Get the app</a>
<button id="prompt" type="button"><span>Save Progress</span></button></header>
<main id="main"><div id="wrap"><iframe id="game" src="http://${gameHost}:${port}/frame" width="400" height="300"></iframe></div>
<section id="side">other games</section></main>
<div id="portal"><div role="dialog" id="dialog">Pick a name</div></div>
</body></html>`;
}

const FRAME_PAGE = '<!doctype html><html><head><meta charset="utf-8"></head><body><div id="stage">game</div></body></html>';

// Runs first in every document: stands in for the shell's IPC object and records its calls.
function standIn() {
  const calls = [];
  Object.defineProperty(window, '__calls', { value: calls });
  Object.defineProperty(window, '__SHELL_IPC__', {
    value: Object.freeze({
      invoke(name, args) {
        calls.push({ name, args: JSON.parse(JSON.stringify(args)) });
        return Promise.reject(new Error('the host answers nothing here'));
      },
    }),
  });
  window.addEventListener('error', (e) => calls.push({ name: 'page-error', args: String(e.message) }));
}

// Host-name rules need a name: a build whose settings give a bare address skips them.
function remixTest(name, body) {
  test(name, async (t) => {
    if (isAddress(SITE)) {
      t.skip('the build names no Remix host');
      return;
    }
    await body();
  });
}

const topOnly = (text) => `if (window === window.top) {\n${text}\n}\n`;

let SITE;
let server;
let port;
let browser;
let scripts;

before(async () => {
  scripts = filledScripts();
  SITE = scripts.site;
  server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const host = (req.headers.host || '').split(':')[0];
    if (url.pathname === '/frame') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(FRAME_PAGE);
    } else if (url.pathname.startsWith('/g/')) {
      const game = url.pathname.slice(3);
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' })
        .end(sitePage(`${game}.games.${host.endsWith(SITE) ? SITE : host}`, port));
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  port = server.address().port;
  browser = await chromium.launch({ executablePath: CHROMIUM, args: FLAGS, headless: true });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => server?.close(resolve));
});

// Opens a window's page with that window's scripts, on the fake clock.
async function open(list, { host, game = 'aldrune', session = {} } = {}) {
  host = host ?? SITE;
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  const errors = [];
  context.on('page', (p) => p.on('pageerror', (e) => errors.push(e.message)));
  await context.clock.install({ time: T0 });
  await context.clock.pauseAt(T0 + 1000);
  await context.addInitScript(standIn);
  if (Object.keys(session).length) {
    await context.addInitScript((items) => {
      try {
        for (const [k, v] of Object.entries(items)) sessionStorage.setItem(k, v);
      } catch (_) { /* the first blank document has no storage */ }
    }, session);
  }
  for (const script of list) {
    await context.addInitScript({ content: script.frames === 'main' ? topOnly(script.source) : script.source });
  }
  const page = await context.newPage();
  await page.goto(`http://${host}:${port}/g/${game}`);
  const h = {
    page,
    errors,
    frame: () => page.frames().find((f) => f !== page.mainFrame()),
    calls: (name) => page.evaluate((n) => window.__calls.filter((c) => c.name === n).map((c) => c.args), name),
    tick: (ms) => page.clock.runFor(ms),
    guest: () => page.evaluate(() => sessionStorage.getItem('glimra.remixGuest')),
    clicks: () => page.evaluate(() => window.__clicks || 0),
    async close() {
      assert.deepEqual(errors, [], 'page errors');
      assert.deepEqual(await h.calls('page-error'), [], 'script errors');
      await context.close();
    },
  };
  await page.evaluate(() => {
    document.getElementById('prompt').addEventListener('click', () => { window.__clicks = (window.__clicks || 0) + 1; });
  });
  return h;
}

const signIn = (h) => h.page.evaluate(() => document.getElementById('prompt').remove());
const signOut = (h) => h.page.evaluate(() => {
  const b = document.createElement('button');
  b.id = 'prompt';
  b.setAttribute('aria-label', 'SAVE PROGRESS to your account');
  document.getElementById('bar').append(b);
});

remixTest('the sign-in window: a signed-out player is marked, prompted once, and a sign-in seen twice closes it', async () => {
  const h = await open(scripts.signInWindow);
  await h.tick(1500);
  assert.equal(await h.guest(), '1', 'the guest mark');
  assert.equal(await h.clicks(), 1, 'the prompt is clicked at the first check');
  assert.deepEqual(await h.calls('set_remix'), [], 'one reading is not yet a state');
  await h.tick(1500);
  assert.deepEqual(await h.calls('set_remix'), [{ connected: false, done: false }]);
  await h.tick(4500);
  assert.equal(await h.clicks(), 1, 'once per page load');
  assert.equal((await h.calls('set_remix')).length, 1, 'an unchanged state is not reported again');

  await signIn(h);
  await h.tick(1500);
  assert.equal((await h.calls('set_remix')).length, 1, 'a single reading of the sign-in is not enough');
  await h.tick(1500);
  assert.deepEqual(await h.calls('set_remix'), [{ connected: false, done: false }, { connected: true, done: true }]);
  await h.close();
});

remixTest('the sign-in window: a player already signed in is reported after two readings, not done', async () => {
  const h = await open(scripts.signInWindow);
  await signIn(h);
  await h.tick(2999);
  assert.deepEqual(await h.calls('set_remix'), []);
  await h.tick(1);
  assert.deepEqual(await h.calls('set_remix'), [{ connected: true, done: false }]);
  assert.equal(await h.guest(), null, 'never seen signed out');
  await h.close();
});

remixTest('the sign-in window: the guest mark of an earlier page load makes a sign-in done', async () => {
  const h = await open(scripts.signInWindow, { session: { 'glimra.remixGuest': '1' } });
  await signIn(h);
  await h.tick(3000);
  assert.deepEqual(await h.calls('set_remix'), [{ connected: true, done: true }]);
  await h.close();
});

remixTest('without the "/download" link nothing is read, clicked or reported', async () => {
  const h = await open(scripts.signInWindow);
  await h.page.evaluate(() => document.getElementById('download').setAttribute('href', '/download/'));
  await h.tick(9000);
  assert.deepEqual(await h.calls('set_remix'), []);
  assert.equal(await h.clicks(), 0);
  assert.equal(await h.guest(), null);
  await h.page.evaluate(() => document.getElementById('download').setAttribute('href', '/download'));
  await h.tick(1500);
  assert.equal(await h.clicks(), 1);
  assert.deepEqual(await h.calls('set_remix'), [], 'the skipped checks counted for nothing');
  await h.tick(1500);
  assert.deepEqual(await h.calls('set_remix'), [{ connected: false, done: false }]);
  await h.close();
});

remixTest('a game window reports sign-outs and sign-ins, never done, never marking or clicking', async () => {
  for (const game of ['aldrune', 'pettovan']) {
    const h = await open(scripts.games[game], { game });
    await signIn(h);
    await h.tick(3000);
    assert.deepEqual(await h.calls('set_remix'), [{ connected: true, done: false }], game);
    // The prompt shows for one check while the site redraws: not a sign-out.
    await signOut(h);
    await h.tick(1500);
    await signIn(h);
    await h.tick(4500);
    assert.equal((await h.calls('set_remix')).length, 1, `${game}: a flip for one reading`);
    await signOut(h);
    await h.tick(3000);
    await signIn(h);
    await h.tick(3000);
    assert.deepEqual(await h.calls('set_remix'), [
      { connected: true, done: false }, { connected: false, done: false }, { connected: true, done: false },
    ], game);
    assert.equal(await h.clicks(), 0);
    assert.equal(await h.guest(), null);
    await h.close();
  }
});

const layout = (h) => h.page.evaluate(() => {
  const box = (id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return [r.left, r.top, r.width, r.height];
  };
  const vis = (id) => getComputedStyle(document.getElementById(id)).visibility;
  return {
    frame: box('game'),
    bar: vis('bar'), side: vis('side'), prompt: vis('prompt'), wrap: vis('wrap'),
    dialog: vis('dialog'), dialogZ: getComputedStyle(document.getElementById('dialog')).zIndex,
    body: getComputedStyle(document.body).overflow,
  };
});

remixTest('the page script: the game frame fills the window, the rest hides but the dialog, and a dropped sheet comes back', async () => {
  const h = await open(scripts.games.pettovan, { game: 'pettovan' });
  const filled = {
    frame: [0, 0, 1200, 800], bar: 'hidden', side: 'hidden', prompt: 'hidden', wrap: 'visible',
    dialog: 'visible', dialogZ: '2147483647', body: 'hidden',
  };
  assert.deepEqual(await layout(h), filled);
  // The site replaces the document's adopted sheets.
  await h.page.evaluate(() => { document.adoptedStyleSheets = []; });
  assert.notDeepEqual((await layout(h)).frame, filled.frame, 'the site\'s own layout while the sheet is gone');
  await h.tick(1000);
  assert.deepEqual(await layout(h), filled, 'back within 1000 ms');
  assert.equal(await h.page.evaluate(() => document.adoptedStyleSheets.length), 1, 'adopted once');
  await h.close();
});

remixTest('outside the Remix site the page and sign-in scripts do nothing', async () => {
  for (const host of [`${SITE}.other.test`, `not${SITE}`]) {
    const h = await open([...scripts.games.aldrune, ...scripts.signInWindow], { host });
    await h.tick(6000);
    assert.deepEqual(await h.calls('set_remix'), [], host);
    assert.equal(await h.clicks(), 0, host);
    assert.equal(await h.page.evaluate(() => document.adoptedStyleSheets.length), 0, host);
    assert.notDeepEqual((await layout(h)).frame, [0, 0, 1200, 800], host);
    assert.equal((await layout(h)).bar, 'visible', host);
    await h.close();
  }
});

// The room as the site's game interface gives it, in the game frame.
const setRoom = (h, room) => h.frame().evaluate((r) => {
  window.RemixSDK = r === undefined ? undefined : { realtime: { room: r } };
}, room);

remixTest('aldrune: a room with 10 others is open, with 11 it is withdrawn once', async () => {
  const h = await open(scripts.games.aldrune);
  const peers = (n) => Array.from({ length: n }, (_, i) => ({ id: `p${i}` }));
  await setRoom(h, { code: 'ALD-room_1', peers: peers(10) });
  await h.tick(1500);
  assert.deepEqual(await h.calls('set_room'), [{ code: 'ALD-room_1' }]);
  await setRoom(h, { code: 'ALD-room_1', peers: peers(11) });
  await h.tick(4500);
  assert.deepEqual(await h.calls('set_room'), [{ code: 'ALD-room_1' }, { code: '' }]);
  await setRoom(h, { code: 'ALD-room_2' }); // no peer list: nobody else yet
  await h.tick(1500);
  assert.deepEqual((await h.calls('set_room')).at(-1), { code: 'ALD-room_2' });
  await h.close();
});

remixTest('pettovan: the code is posted while the lobby shows and withdrawn when it hides or goes', async () => {
  const h = await open(scripts.games.pettovan, { game: 'pettovan' });
  const lobby = (how) => h.frame().evaluate((w) => {
    let el = document.querySelector('.vf-staging-lobby');
    if (w === 'add') {
      el = document.createElement('div');
      el.className = 'vf-staging-lobby';
      document.body.append(el);
    } else if (w === 'hide') el.hidden = true;
    else if (w === 'show') el.hidden = false;
    else if (w === 'remove') el.remove();
  }, how);
  await setRoom(h, { code: 'PET-1', peers: [] });
  await h.tick(1500);
  assert.deepEqual(await h.calls('set_room'), [{ code: '' }], 'the first check posts, the empty text too');
  await lobby('add');
  await h.tick(3000);
  await lobby('hide');
  await h.tick(3000);
  await lobby('show');
  await h.tick(3000);
  await lobby('remove');
  await h.tick(3000);
  assert.deepEqual(await h.calls('set_room'), [
    { code: '' }, { code: 'PET-1' }, { code: '' }, { code: 'PET-1' }, { code: '' },
  ]);
  await h.close();
});

remixTest('an ended room, a missing interface or a room that throws withdraws the code once', async () => {
  const h = await open(scripts.games.aldrune);
  await setRoom(h, { code: 'ALD-3', peers: [] });
  await h.tick(1500);
  await setRoom(h, { code: 'ALD-3', peers: [], ended: true });
  await h.tick(4500);
  assert.deepEqual(await h.calls('set_room'), [{ code: 'ALD-3' }, { code: '' }]);
  await setRoom(h, { code: 'ALD-4', peers: [] });
  await h.tick(1500);
  await h.frame().evaluate(() => {
    window.RemixSDK = { realtime: Object.defineProperty({}, 'room', { get() { throw new Error('gone'); } }) };
  });
  await h.tick(3000);
  await setRoom(h, undefined);
  await h.tick(3000);
  assert.deepEqual(await h.calls('set_room'), [{ code: 'ALD-3' }, { code: '' }, { code: 'ALD-4' }, { code: '' }]);
  await h.close();
});
