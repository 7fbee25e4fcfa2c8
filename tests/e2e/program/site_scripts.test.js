// The real launcher under Xvfb with the games that carry scripts of their own: a site
// script (orlimb), a controller adapter (morrowick) and a room script with the player's name
// (brawnix) each run in their game window, on stand-in pages at the games' loopback addresses.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { attach } = require('../lib/inspector');
const { freshHome, startHost, stopHost, until, windowsTitled } = require('../lib/host_process');

const WAIT_MS = 20000;
const SETTINGS = JSON.parse(fs.readFileSync(path.join(__dirname, '..', '..', '..', 'context', 'settings', 'loopback.json'), 'utf8'));
const ORLIMB = new URL('/', SETTINGS.hosts.orlimb);
const MORROWICK = new URL('/morrowick/game.html', SETTINGS.hosts.shared);
const BRAWNIX = new URL('/index.html', SETTINGS.hosts.brawnix);

// Every stand-in page first notes each error its scripts raise later.
const page = (title, body, head = '') => `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title>
<script>
  window.__errors = [];
  addEventListener('error', (e) => window.__errors.push(String(e.message)));
  addEventListener('unhandledrejection', (e) => window.__errors.push(String(e.reason)));
</script>${head}</head><body>${body}</body></html>`;

const PAGES = new Map([
  [ORLIMB.href, page('orlimb', '<header>site header</header><canvas id="react-unity-webgl-canvas-1"></canvas>')],
  [MORROWICK.href, page('morrowick', '<canvas width="320" height="180"></canvas>', '<script>window.__game = { ready: true };</script>')],
  [BRAWNIX.href, page('brawnix', `<div id="private-lobby" data-state="lobby">
     <div class="pl-invite"><input value="${BRAWNIX.href}?join=Room_42"></div><span class="pl-count">1 / 4</span></div>`)],
]);

// One stand-in server per game port; the page is found by the address it was asked for.
async function startPages() {
  const ports = [...new Set([ORLIMB, MORROWICK, BRAWNIX].map((u) => Number(u.port)))];
  const servers = [];
  for (const port of ports) {
    const server = http.createServer((request, response) => {
      const address = new URL(request.url, `http://${request.headers.host}`);
      const body = PAGES.get(`${address.origin}${address.pathname}`);
      response.writeHead(body ? 200 : 404, { 'content-type': 'text/html; charset=utf-8' });
      response.end(body ?? 'not here');
    });
    try {
      await new Promise((resolve, reject) => {
        server.once('error', (error) => reject(new Error(`stand-in port ${port}: ${error.message}`)));
        server.listen(port, '127.0.0.1', resolve);
      });
    } catch (error) {
      // The servers already listening would keep the test process alive until its time-out.
      await closeAll(servers);
      throw error;
    }
    servers.push(server);
  }
  return () => closeAll(servers);
}

function closeAll(servers) {
  return Promise.all(servers.map((s) => new Promise((resolve) => { s.closeAllConnections(); s.close(resolve); })));
}

async function withHost(body) {
  const closePages = await startPages();
  let host = null;
  try {
    host = await startHost(freshHome());
    await until(() => host.main.evaluate('document.readyState === "complete"'), 'the launcher page', WAIT_MS);
    await body(host);
  } finally {
    await stopHost(host);
    await closePages();
  }
}

const invoke = (host, command, args) =>
  host.main.settle(`window.__SHELL__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);

async function openGame(host, game, address, args = {}) {
  assert.deepEqual(await invoke(host, 'play', { game, ...args }), { ok: true, value: null }, game);
  const session = await attach(host.port, (url) => url === address.href, WAIT_MS);
  await until(() => session.evaluate('document.readyState === "complete"'), `the ${game} stand-in page`, WAIT_MS);
  return session;
}

// Let the scripts' timers and animation frames run for a while, then read the page's errors.
async function errorsAfterAWhile(session) {
  await new Promise((resolve) => setTimeout(resolve, 2000));
  return session.evaluate('window.__errors');
}

test('a site script and a controller adapter run in their game windows without a page error', async () => {
  await withHost(async (host) => {
    const orlimb = await openGame(host, 'orlimb', ORLIMB);
    const morrowick = await openGame(host, 'morrowick', MORROWICK);
    try {
      assert.equal((await windowsTitled('Orlimb Station')).length, 1);
      assert.equal((await windowsTitled('Morrowick Halt')).length, 1);
      // The site script fitted the page and watches the game's backend calls.
      assert.deepEqual(await orlimb.evaluate(`({
        version: window.__GLIMRA__,
        sheets: document.adoptedStyleSheets.length,
        header: getComputedStyle(document.querySelector('header')).display,
        canvas: getComputedStyle(document.querySelector('canvas')).position,
        fetchWatched: !/\\[native code\\]/.test(Function.prototype.toString.call(window.fetch)),
      })`), { version: '0.7.3', sheets: 1, header: 'none', canvas: 'fixed', fetchWatched: true });
      // The adapter matched the game's address and emulates the pointer lock, idle without a pad.
      assert.deepEqual(await morrowick.evaluate(`({
        version: window.__GLIMRA__,
        lock: Object.getOwnPropertyDescriptor(document, 'pointerLockElement') !== undefined,
        locked: document.pointerLockElement,
      })`), { version: '0.7.3', lock: true, locked: null });
      assert.deepEqual(await errorsAfterAWhile(orlimb), []);
      assert.deepEqual(await errorsAfterAWhile(morrowick), []);
    } finally {
      orlimb.close();
      morrowick.close();
    }
  });
});

test('the brawnix window stores the player name and reports its open lobby as a room', async () => {
  await withHost(async (host) => {
    const brawnix = await openGame(host, 'brawnix', BRAWNIX, { name: 'Ann' });
    try {
      assert.equal(await brawnix.evaluate('localStorage.getItem("brawnex.username.v1")'), 'Ann');
      const rooms = await until(async () => {
        const answer = await invoke(host, 'game_rooms', {});
        return answer.ok && answer.value.brawnix ? answer.value : null;
      }, 'the lobby code to reach the host', WAIT_MS);
      assert.deepEqual(rooms, { brawnix: 'Room_42' });
      assert.deepEqual(await errorsAfterAWhile(brawnix), []);
    } finally {
      brawnix.close();
    }
  });
});
