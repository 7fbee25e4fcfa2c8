// The real launcher when the engine process behind one of its pages is killed, as an
// out-of-memory kill or a crash ends it: the library and the overlay load their page again,
// still signed in, and a game window whose page ended closes.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { attach, attachWhere } = require('../lib/inspector');
const { freshHome, startHost, stopHost, until, windowsTitled } = require('../lib/host_process');
const { startStandInGames } = require('../lib/stand_in_games');
const { windowGeometry, windowStates } = require('../lib/x_windows');

const TAMSK_PORT = 47819;
const TAMSK_URL = `http://tamsk.test:${TAMSK_PORT}/play/?world=0`;
const WAIT_MS = 20000;
const ADDRESS = '0x1234567890abcdef1234567890abcdef12345678';

const invoke = (page, command, args = {}) =>
  page.settle(`window.__SHELL__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);

// The engine's page processes below the launcher's process.
function webProcesses(root) {
  const parents = new Map();
  const names = new Map();
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      names.set(pid, /^Name:\s*(.*)$/m.exec(status)[1]);
      parents.set(pid, /^PPid:\s*(\d+)$/m.exec(status)[1]);
    } catch (_) { /* gone meanwhile */ }
  }
  const below = (pid) => {
    for (let up = parents.get(pid), depth = 0; up && depth < 6; up = parents.get(up), ++depth)
      if (up === String(root)) return true;
    return false;
  };
  return [...names].filter(([pid, name]) => name.startsWith('WebKitWebProces') && below(pid)).map(([pid]) => Number(pid));
}

// The overlay is the GLIMRA window that the window manager keeps above the others.
async function overlayViewable() {
  for (const id of await windowsTitled('GLIMRA')) {
    if (!(await windowStates(id)).includes('_NET_WM_STATE_ABOVE')) continue;
    const geometry = await windowGeometry(id);
    return Boolean(geometry && geometry.viewable);
  }
  return false;
}

const killAll = (pids) => { for (const pid of pids) process.kill(pid, 'SIGKILL'); };

// A page session on the launcher page again, once the reloaded page answers and is signed in.
async function signedInAgain(host, overlay) {
  return until(async () => {
    let page = null;
    try {
      page = overlay
        ? await attachWhere(host.port, (url) => url.startsWith('app://localhost/'), 'window.__GLIMRA_OVERLAY__ === true', 3000)
        : await attachWhere(host.port, (url) => url.startsWith('app://localhost/'), 'window.__GLIMRA_OVERLAY__ !== true', 3000);
      if (await page.evaluate('document.readyState === "complete" && wallet === ' + JSON.stringify(ADDRESS))) return page;
    } catch (_) { /* the page is still loading again */ }
    if (page) page.close();
    return null;
  }, 'the launcher page to load again and sign back in', WAIT_MS);
}

async function withLauncher(body) {
  const games = await startStandInGames([{ port: TAMSK_PORT, title: 'Tamsk' }]);
  const home = freshHome();
  let host = null;
  const sessions = [];
  try {
    host = await startHost(home);
    await until(() => host.main.evaluate('document.readyState === "complete"'), 'the launcher page', WAIT_MS);
    const signed = await invoke(host.main, 'set_session', {
      token: 'e2e-token', address: ADDRESS, career: 'e2e', expiresAt: Date.now() + 3600000,
    });
    assert.deepEqual(signed, { ok: true, value: null });
    await body({ host, sessions });
  } finally {
    for (const session of sessions) session.close();
    await stopHost(host);
    await games.close();
  }
}

test('a killed library page loads again, signed in, and answers; a killed game closes its window', async () => {
  await withLauncher(async ({ host, sessions }) => {
    assert.deepEqual(await invoke(host.main, 'play', { game: 'tamsk' }), { ok: true, value: null });
    const game = await attach(host.port, (url) => url === TAMSK_URL, WAIT_MS);
    sessions.push(game);
    await until(() => game.evaluate('document.readyState === "complete"'), 'the stand-in game page', WAIT_MS);
    assert.deepEqual(await invoke(host.main, 'games_open'), { ok: true, value: ['tamsk'] });

    const killed = webProcesses(host.child.pid);
    assert.ok(killed.length >= 2, `the library and the game each have their page process: ${killed}`);
    killAll(killed);

    const main = await signedInAgain(host, false);
    sessions.push(main);
    await until(async () => (await invoke(main, 'games_open')).value?.length === 0, 'the game window to close', WAIT_MS);
    // It answers the player again: the friends view opens at a click.
    await main.evaluate('document.querySelector(\'[data-view="friends"]\').click(), true');
    await until(() => main.evaluate('!document.getElementById("view-friends").hidden'), 'the friends view', WAIT_MS);
    assert.equal(host.child.exitCode, null, 'the launcher runs on');
  });
});

test('a killed overlay page loads again over the game, signed in, and the game stays', async () => {
  await withLauncher(async ({ host, sessions }) => {
    const library = webProcesses(host.child.pid);
    assert.deepEqual(await invoke(host.main, 'play', { game: 'tamsk' }), { ok: true, value: null });
    const game = await attach(host.port, (url) => url === TAMSK_URL, WAIT_MS);
    sessions.push(game);
    await until(() => game.evaluate('document.readyState === "complete"'), 'the stand-in game page', WAIT_MS);
    const games = webProcesses(host.child.pid).filter((pid) => !library.includes(pid));
    // A game page alone brings no overlay forward; the launcher's own page may.
    assert.deepEqual(await invoke(host.main, 'toggle_overlay', {}), { ok: true, value: null });
    await until(overlayViewable, 'the overlay to show', WAIT_MS);
    const overlay = await attachWhere(host.port, (url) => url.startsWith('app://localhost/'), 'window.__GLIMRA_OVERLAY__ === true', WAIT_MS);
    await until(() => overlay.evaluate('document.readyState === "complete"'), 'the overlay page', WAIT_MS);
    overlay.close();
    // Every page process but the game's: the overlay's, and the library's where the two share one.
    killAll(webProcesses(host.child.pid).filter((pid) => !games.includes(pid)));

    // One session at a time: a page with a session open does not answer a second one.
    const main = await signedInAgain(host, false);
    assert.deepEqual(await invoke(main, 'games_open'), { ok: true, value: ['tamsk'] });
    main.close();
    const again = await signedInAgain(host, true);
    sessions.push(again);
    assert.ok(await overlayViewable(), 'the overlay is still over the game');
    // It answers again: its close command closes it.
    assert.deepEqual(await again.settle(`window.__SHELL__.invoke('toggle_overlay', {})`), { ok: true, value: null });
    await until(async () => !(await overlayViewable()), 'the overlay to close', WAIT_MS);
  });
});
