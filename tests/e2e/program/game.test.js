// The real launcher under Xvfb with a game: the game window on a stand-in game page with its
// page scripts, what that page may call, the overlay over it, and exit once the last window goes.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const fs = require('node:fs');
const os = require('node:os');
const { attach, attachWhere } = require('../lib/inspector');
const { freshHome, startHost, stopHost, run, until, windowsTitled } = require('../lib/host_process');
const { startStandInGames } = require('../lib/stand_in_games');
const { windowGeometry, outerGeometry, windowStates, managedWindows, activeWindowName, screenshot } = require('../lib/x_windows');

// The tamsk game in the loopback settings.
const TAMSK_PORT = 47819;
const TAMSK_URL = `http://tamsk.test:${TAMSK_PORT}/play/?world=0`;
// Screenshots go to a scratch folder; GLIMRA_UPDATE_REFERENCES=1 refreshes the committed ones.
const REFERENCE = process.env.GLIMRA_UPDATE_REFERENCES === '1'
  ? path.join(__dirname, '..', 'reference')
  : fs.mkdtempSync(path.join(os.tmpdir(), 'glimra-e2e-shots-'));
const WAIT_MS = 20000;

async function invoke(page, command, args = {}) {
  return page.settle(`window.__SHELL__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
}

async function attachGame(host) {
  const page = await attach(host.port, (url) => url === TAMSK_URL, WAIT_MS);
  await until(() => page.evaluate('document.readyState === "complete"'), 'the stand-in game page to load', WAIT_MS);
  return page;
}

async function gameWindowId() {
  const [id] = await until(async () => {
    const ids = await windowsTitled('Tamsk');
    return ids.length === 1 ? ids : null;
  }, 'one window titled Tamsk', WAIT_MS);
  return id;
}

// Keys go through XTEST to the focused window: GTK drops keys sent to a window id.
async function pressKey(id, key) {
  await run('xdotool', ['windowactivate', '--sync', id]);
  await until(async () => (await run('xdotool', ['getactivewindow'])).stdout.trim() === id, `window ${id} to have the focus`, WAIT_MS);
  const pressed = await run('xdotool', ['key', '--clearmodifiers', key]);
  assert.equal(pressed.code, 0, pressed.stderr);
}
const pressShiftTab = (id) => pressKey(id, 'shift+Tab');
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The overlay is the GLIMRA window that the window manager keeps above the others.
async function overlayWindowId() {
  for (const id of await windowsTitled('GLIMRA')) {
    if ((await windowStates(id)).includes('_NET_WM_STATE_ABOVE')) return id;
  }
  return null;
}

async function overlayShown() {
  const id = await overlayWindowId();
  if (!id) return null;
  const geometry = await windowGeometry(id);
  return geometry && geometry.viewable ? { id, geometry } : null;
}

async function overlayHidden() {
  const id = await overlayWindowId();
  if (!id) return true;
  const geometry = await windowGeometry(id);
  return geometry && !geometry.viewable;
}

async function attachOverlay(host) {
  return attachWhere(host.port, (url) => url === 'app://localhost/index.html', 'window.__GLIMRA_OVERLAY__ === true', WAIT_MS);
}

async function withGame(body) {
  const games = await startStandInGames([{ port: TAMSK_PORT, title: 'Tamsk' }]);
  const home = freshHome();
  let host = null;
  try {
    host = await startHost(home);
    await until(() => host.main.evaluate('document.readyState === "complete"'), 'the launcher page', WAIT_MS);
    await body(host, games);
  } finally {
    await stopHost(host);
    await games.close();
  }
}

test('play opens the game window on the game page with its page scripts in every frame', async () => {
  await withGame(async (host, games) => {
    assert.deepEqual(await invoke(host.main, 'play', { game: 'tamsk' }), { ok: true, value: null });
    const game = await attachGame(host);
    try {
      const id = await gameWindowId();
      assert.ok(games.requests.some((r) => r.url === '/play/?world=0'), 'the game address was loaded');

      // Built fullscreen on the screen it opened on.
      const geometry = await until(async () => {
        const g = await windowGeometry(id);
        return g && g.width === 1280 && g.height === 1024 ? g : null;
      }, 'the game window to fill the screen', WAIT_MS);
      assert.deepEqual([geometry.x, geometry.y], [0, 0]);
      assert.ok((await windowStates(id)).includes('_NET_WM_STATE_FULLSCREEN'));

      const top = await game.evaluate(`({
        version: window.__GLIMRA__,
        absent: ['__GLIMRA_PLAYER__', '__GLIMRA_SESSION__', '__GLIMRA_JOIN__'].filter((k) => !(k in window)).length,
        relays: [typeof window.__glimraJoin, typeof window.__glimraPress, typeof window.__glimraRoom],
        fullscreen: [document.fullscreen, document.fullscreenElement === document.documentElement],
        standIn: document.getElementById('stand-in').textContent,
      })`);
      assert.deepEqual(top, {
        version: '0.7.3',
        absent: 3,
        relays: ['function', 'function', 'function'],
        fullscreen: [true, true],
        standIn: 'Tamsk stand-in game',
      });

      // The init script runs in the child frame too; the game script only in the top document.
      await until(() => game.evaluate(`(() => {
        const w = document.getElementById('child').contentWindow;
        return w && w.document.readyState === 'complete' && w.location.pathname === '/play/frame.html';
      })()`), 'the child frame', WAIT_MS);
      const child = await game.evaluate(`(() => {
        const w = document.getElementById('child').contentWindow;
        return { version: w.__GLIMRA__, relays: [typeof w.__glimraJoin, typeof w.__glimraRoom], fullscreen: w.document.fullscreen };
      })()`);
      assert.deepEqual(child, { version: '0.7.3', relays: ['function', 'undefined'], fullscreen: true });

      // A second play of the same game brings the open window forward instead of a new one.
      assert.deepEqual(await invoke(host.main, 'play', { game: 'tamsk' }), { ok: true, value: null });
      await until(async () => (await activeWindowName()) === 'Tamsk', 'the game window to come forward', WAIT_MS);
      assert.equal((await windowsTitled('Tamsk')).length, 1);
      assert.deepEqual(await invoke(host.main, 'play', { game: 'no-such-game' }), { ok: false, error: 'Unknown game' });
    } finally {
      game.close();
    }
  });
});

test('the game page may toggle the overlay and nothing of the launcher', async () => {
  await withGame(async (host) => {
    assert.deepEqual(await invoke(host.main, 'play', { game: 'tamsk' }), { ok: true, value: null });
    const game = await attachGame(host);
    try {
      await gameWindowId();
      const call = (command, args) => game.settle(`window.__SHELL_IPC__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
      const refused = [
        ['get_settings', {}],
        ['play', { game: 'tamsk' }],
        ['session', {}],
        ['exit_game', {}],
        ['set_session', { token: 't', address: 'a', career: 'c', expiresAt: Date.now() + 3600000 }],
      ];
      for (const [command, args] of refused) {
        assert.deepEqual(await call(command, args), { ok: false, error: `command ${command} is not allowed in this window` }, command);
      }
      assert.equal((await windowsTitled('Tamsk')).length, 1, 'the refused play opened nothing');

      // toggle_overlay is the game's own command, but the page alone opens nothing: the
      // player's Shift+Tab in the game opens the overlay, and the overlay's close again hides it.
      assert.deepEqual(await call('toggle_overlay', {}), { ok: true, value: null });
      await pause(1000);
      assert.equal(await overlayWindowId(), null, 'a call with no press of the player opens nothing');
      await pressShiftTab(await gameWindowId());
      await until(overlayShown, 'the overlay to show', WAIT_MS);
      const overlay = await attachOverlay(host);
      try {
        assert.deepEqual(await overlay.settle(`window.__SHELL__.invoke('toggle_overlay', {})`), { ok: true, value: null });
      } finally {
        overlay.close();
      }
      await until(overlayHidden, 'the overlay to hide', WAIT_MS);
      await until(async () => (await activeWindowName()) === 'Tamsk', 'the game to get the focus back', WAIT_MS);
    } finally {
      game.close();
    }
  });
});

test('Shift+Tab in the game opens the overlay over it, and Return to game hides it', async () => {
  await withGame(async (host) => {
    assert.deepEqual(await invoke(host.main, 'play', { game: 'tamsk' }), { ok: true, value: null });
    const game = await attachGame(host);
    let overlay = null;
    try {
      const id = await gameWindowId();
      const gameGeometry = await until(async () => {
        const g = await windowGeometry(id);
        return g && g.viewable && g.width === 1280 ? g : null;
      }, 'the game window on screen', WAIT_MS);
      assert.equal(await overlayWindowId(), null, 'no overlay before the first Shift+Tab');
      await pressShiftTab(id);
      const shown = await until(overlayShown, 'the overlay to show over the game', WAIT_MS);
      // The page saw Tab with Shift, not an unidentified key.
      assert.deepEqual(await game.evaluate('window.__standInKeys.filter((k) => k.code === "Tab")'),
        [{ key: 'Tab', code: 'Tab', shift: true }]);
      await until(() => game.evaluate('window.__standInMessages.some((m) => m.type === "glimra:pad-hold" && m.on === true)'),
        'the game page to be told to hold the pads', WAIT_MS);

      // Over the game's rectangle, above it, out of the taskbar, with the focus.
      const { x, y, width, height } = shown.geometry;
      assert.deepEqual({ x, y, width, height },
        { x: gameGeometry.x, y: gameGeometry.y, width: gameGeometry.width, height: gameGeometry.height });
      const { stdout: info } = await run('xwininfo', ['-id', shown.id]);
      assert.match(info, /Depth: 32\b/, 'the overlay has an alpha channel');
      const states = await windowStates(shown.id);
      assert.ok(states.includes('_NET_WM_STATE_SKIP_TASKBAR'), states.join(' '));
      await until(async () => {
        const { stdout } = await run('xdotool', ['getactivewindow']);
        return stdout.trim() === shown.id;
      }, 'the overlay to have the focus', WAIT_MS);

      overlay = await attachOverlay(host);
      await until(() => overlay.evaluate('document.readyState === "complete"'), 'the overlay page', WAIT_MS);
      const page = await until(() => overlay.evaluate(`(() => {
        const bar = document.getElementById('ovbar');
        const name = document.getElementById('ov-game');
        if (!bar || bar.hidden || !name || name.textContent === '') return null;
        return { name: name.textContent, overlay: document.body.classList.contains('overlay'),
          guide: document.body.classList.contains('guide'), close: document.getElementById('ov-close').textContent };
      })()`), 'the overlay page to name the game', WAIT_MS);
      assert.deepEqual(page, { name: 'Tamsk', overlay: true, guide: true, close: 'Return to game' });

      // The picture: the game behind, the launcher's guide panel over it.
      await until(async () => (await overlay.settle(`new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(
        document.getAnimations().every((a) => a.playState !== 'running')))))`)).value, 'the overlay to finish entering', WAIT_MS);
      await screenshot(path.join(REFERENCE, 'game-with-overlay.png'));

      await overlay.evaluate('document.getElementById("ov-close").click()');
      await until(overlayHidden, 'the overlay to hide', WAIT_MS);
      await until(async () => (await activeWindowName()) === 'Tamsk', 'the game to get the focus back', WAIT_MS);
      await until(() => game.evaluate('window.__standInMessages.some((m) => m.type === "glimra:pad-hold" && m.on === false)'),
        'the game page to get its pads back', WAIT_MS);
      await screenshot(path.join(REFERENCE, 'game-after-return.png'));

      // The next Shift+Tab shows the same overlay window again, with its event.
      await overlay.evaluate(`window.__e2eShown = [];
        window.__SHELL__.listen('glimra://overlay-shown', (e) => window.__e2eShown.push(e.payload))`);
      await pressShiftTab(id);
      const again = await until(overlayShown, 'the overlay to show again', WAIT_MS);
      assert.equal(again.id, shown.id, 'the overlay window is kept between showings');
      assert.deepEqual(await until(() => overlay.evaluate('window.__e2eShown.length ? window.__e2eShown : null'),
        'the shown event', WAIT_MS), ['tamsk']);
      // Shift+Tab on the overlay closes it as well.
      await pressShiftTab(again.id);
      await until(overlayHidden, 'Shift+Tab on the overlay to hide it', WAIT_MS);
    } finally {
      if (overlay) overlay.close();
      game.close();
    }
  });
});

test('over a windowed game the overlay covers the whole outer frame, title bar included', async () => {
  await withGame(async (host) => {
    assert.deepEqual(await invoke(host.main, 'play', { game: 'tamsk' }), { ok: true, value: null });
    const game = await attachGame(host);
    try {
      const id = await gameWindowId();
      await until(async () => (await windowStates(id)).includes('_NET_WM_STATE_FULLSCREEN'), 'the game to start fullscreen', WAIT_MS);
      await pressKey(id, 'F11');
      await until(async () => !(await windowStates(id)).includes('_NET_WM_STATE_FULLSCREEN'), 'the game to leave fullscreen', WAIT_MS);
      // A rectangle of its own, so that covering the screen would not pass for covering the game.
      await run('wmctrl', ['-i', '-r', id, '-b', 'remove,maximized_vert,maximized_horz']);
      await run('xdotool', ['windowsize', '--sync', id, '1000', '600']);
      await run('xdotool', ['windowmove', '--sync', id, '120', '90']);
      const outer = await until(async () => {
        const g = await outerGeometry(id);
        return g && g.top > 0 && g.width < 1280 && g.height < 1024 && g.x > 0 ? g : null;
      }, 'the game window on a rectangle of its own with a frame', WAIT_MS);
      await pressShiftTab(id);
      const shown = await until(overlayShown, 'the overlay to show', WAIT_MS);
      const { x, y, width, height } = shown.geometry;
      assert.deepEqual({ x, y, width, height }, { x: outer.x, y: outer.y, width: outer.width, height: outer.height });
      const overlay = await attachOverlay(host);
      try {
        await until(() => overlay.evaluate('document.getElementById("ov-game").textContent === "Tamsk"'), 'the overlay page to name the game', WAIT_MS);
        await until(async () => (await overlay.settle(`new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(
          document.getAnimations().every((a) => a.playState !== 'running')))))`)).value, 'the overlay to finish entering', WAIT_MS);
        await screenshot(path.join(REFERENCE, 'windowed-game-with-overlay.png'));
      } finally {
        overlay.close();
      }
    } finally {
      game.close();
    }
  });
});

test('every opening lays the overlay on the game window as it is now, smaller than before too', async () => {
  await withGame(async (host) => {
    assert.deepEqual(await invoke(host.main, 'play', { game: 'tamsk' }), { ok: true, value: null });
    const game = await attachGame(host);
    try {
      const id = await gameWindowId();
      // The player's Shift+Tab in the game opens it; the library's call closes it again.
      const open = () => pressShiftTab(id);
      const close = () => host.main.settle(`window.__SHELL__.invoke('toggle_overlay', {})`);
      await until(async () => (await windowStates(id)).includes('_NET_WM_STATE_FULLSCREEN'), 'the game to start fullscreen', WAIT_MS);
      // Fullscreen first, then windowed rectangles that shrink down to the game window's
      // smallest width, the last one less tall than the 600 a window gets without a size.
      const rectangles = [null, { x: 120, y: 90, width: 1100, height: 700 }, { x: 200, y: 150, width: 960, height: 560 }];
      for (const wanted of rectangles) {
        if (wanted) {
          if ((await windowStates(id)).includes('_NET_WM_STATE_FULLSCREEN')) {
            await pressKey(id, 'F11');
            await until(async () => !(await windowStates(id)).includes('_NET_WM_STATE_FULLSCREEN'), 'the game to leave fullscreen', WAIT_MS);
            await run('wmctrl', ['-i', '-r', id, '-b', 'remove,maximized_vert,maximized_horz']);
          }
          await run('xdotool', ['windowsize', '--sync', id, String(wanted.width), String(wanted.height)]);
          await run('xdotool', ['windowmove', '--sync', id, String(wanted.x), String(wanted.y)]);
        }
        const outer = await until(async () => {
          const inner = await windowGeometry(id);
          const g = await outerGeometry(id);
          if (!inner || !g) return null;
          if (!wanted) return g.width === 1280 && g.height === 1024 ? g : null;
          return inner.width === wanted.width && inner.height === wanted.height && g.top > 0 ? g : null;
        }, `the game window at ${wanted ? `${wanted.width}x${wanted.height}` : 'fullscreen'}`, WAIT_MS);
        await open();
        const shown = await until(overlayShown, 'the overlay to show', WAIT_MS);
        const { x, y, width, height } = shown.geometry;
        assert.deepEqual({ x, y, width, height }, { x: outer.x, y: outer.y, width: outer.width, height: outer.height });
        assert.deepEqual(await close(), { ok: true, value: null });
        await until(overlayHidden, 'the overlay to hide', WAIT_MS);
      }
    } finally {
      game.close();
    }
  });
});

test('with main closed the game window keeps the host, and closing it ends the host with 0', async () => {
  await withGame(async (host) => {
    // The way a player starts a game: select it in the library and press Play.
    await host.main.evaluate('document.getElementById("game-tamsk").click()');
    await host.main.evaluate('document.getElementById("play").click()');
    const game = await attachGame(host);
    game.close();
    await gameWindowId();

    await run('wmctrl', ['-c', 'GLIMRA']);
    await until(async () => !(await managedWindows()).some((w) => w.title === 'GLIMRA'), 'the main window to close', WAIT_MS);
    // The game window still runs in a live host: the game page answers.
    const still = await attachGame(host);
    assert.equal(await still.evaluate('window.__GLIMRA__'), '0.7.3');
    still.close();
    assert.equal(host.child.exitCode, null, 'the host still runs');

    await run('wmctrl', ['-c', 'Tamsk']);
    const exit = await Promise.race([host.exited, new Promise((r) => setTimeout(() => r(null), WAIT_MS))]);
    assert.ok(exit, 'the host ended');
    assert.equal(exit.code, 0, exit.stderr);
    assert.equal(exit.signal, null);
    host.main.close();
    host.main = null;
  });
});
