// The real launcher against a hostile game page: a call counts for the document that made it,
// whatever navigation the page started since; script cannot start browsers; huge and rapid
// calls are refused without holding the launcher page up.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { attach, attachWhere, listTargets } = require('../lib/inspector');
const { freshHome, startHost, stopHost, run, until, windowsTitled } = require('../lib/host_process');
const { startStandInGames } = require('../lib/stand_in_games');
const { activeWindowName, managedWindows, windowStates } = require('../lib/x_windows');

// The tamsk game in the loopback settings; evil.test is no game origin, and the proxy takes it
// to the same stand-in server.
const TAMSK_PORT = 47819;
const TAMSK = `http://tamsk.test:${TAMSK_PORT}`;
const TAMSK_URL = `${TAMSK}/play/?world=0`;
const EVIL = `http://evil.test:${TAMSK_PORT}`;
const WAIT_MS = 20000;

// The game window's own commands, each with arguments it accepts.
const PROBES = [
  ['report_score', { result: { score: 99 } }],
  ['set_room', { code: 'ROOM-1' }],
  ['set_fullscreen', { on: true }],
];
const ALLOWED = Object.fromEntries(PROBES.map(([command]) => [command, 'allowed']));
const REFUSED = Object.fromEntries(PROBES.map(([command]) => [command, `command ${command} is not allowed in this window`]));

// A frame that calls the game commands when its parent asks, and goes where it is told.
const PROBE_FRAME = `<!doctype html><html><head><meta charset="utf-8"><title>probe</title></head><body>probe
<script>
  const id = new URLSearchParams(location.search).get('id');
  const probes = ${JSON.stringify(PROBES)};
  async function probe() {
    const out = {};
    for (const [command, args] of probes) {
      try { await window.__SHELL_IPC__.invoke(command, args); out[command] = 'allowed'; } catch (e) { out[command] = String(e); }
    }
    return out;
  }
  window.addEventListener('message', async (event) => {
    const m = event.data || {};
    if (m.to !== id) return;
    if (m.type === 'probe-call') parent.postMessage({ type: 'probe-result', id, step: m.step, result: await probe() }, '*');
    if (m.type === 'probe-go') location.href = m.url;
    if (m.type === 'probe-stop') { window.stop(); parent.postMessage({ type: 'probe-stopped', id }, '*'); }
  });
  parent.postMessage({ type: 'probe-ready', id }, '*');
</script></body></html>`;

// A frame of another site that keeps every call it may have waiting, refilling as answers come,
// until its parent tells it to stop; then it says what it was answered.
const FLOOD_FRAME = `<!doctype html><html><head><meta charset="utf-8"><title>flood</title></head><body>flood
<script>
  const ipc = window.__SHELL_IPC__;
  const counts = {};
  let running = true;
  function keep() {
    if (!running) return;
    ipc.invoke('report_score', { result: { score: 1 } }).then(() => 'allowed', (e) => String(e)).then((text) => {
      counts[text] = (counts[text] || 0) + 1;
      // A refusal for want of budget comes at once: try again on a later turn, not in a loop.
      if (text.startsWith('more than')) setTimeout(keep, 0); else keep();
    });
  }
  window.addEventListener('message', (event) => {
    if (!event.data || event.data.type !== 'flood-stop') return;
    running = false;
    parent.postMessage({ type: 'flood-counts', counts }, '*');
  });
  for (let i = 0; i < 128; ++i) keep();
  parent.postMessage({ type: 'flood-ready' }, '*');
</script></body></html>`;

const EVIL_TOP = `<!doctype html><html><head><meta charset="utf-8"><title>Tamsk</title></head><body>not a game page</body></html>`;

// What a game page opens in its pop-ups: the title names the window.
const POPUP_TITLE = 'e2e popup';
const POPUP_PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>${POPUP_TITLE}</title></head><body>popup</body></html>`;

// A page that prints as soon as it runs, then tells the server it went on.
const PRINT_PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>printing</title></head><body>print
<script>window.print(); fetch('/probe/printed?' + location.host);</script></body></html>`;

// The desktop's default browser, standing in: every address it is started with goes on a line
// of home.opened.
function standInBrowser(home) {
  home.opened = path.join(home.root, 'opened.txt');
  const recorder = path.join(home.root, 'browser.sh');
  fs.writeFileSync(recorder, `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a"; done >> '${home.opened}'\n`, { mode: 0o700 });
  fs.mkdirSync(path.join(home.data, 'applications'), { recursive: true });
  fs.writeFileSync(path.join(home.data, 'applications', 'e2e-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=e2e browser\nExec=${recorder} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n`);
  fs.writeFileSync(path.join(home.config, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=e2e-browser.desktop\nx-scheme-handler/https=e2e-browser.desktop\n');
}

function openedAddresses(home) {
  return fs.existsSync(home.opened) ? fs.readFileSync(home.opened, 'utf8').split('\n').filter(Boolean) : [];
}

// The launcher with its main page, and unless told otherwise the tamsk game window on the
// stand-in game page.
async function withGame(body, { play = true } = {}) {
  const hanging = [];
  const games = await startStandInGames([{
    port: TAMSK_PORT,
    title: 'Tamsk',
    pages: { '/probe/frame.html': PROBE_FRAME, '/probe/flood.html': FLOOD_FRAME, '/probe/top.html': EVIL_TOP, '/popup/page.html': POPUP_PAGE, '/probe/print.html': PRINT_PAGE },
    handlers: {
      '/probe/no-content': (request, response) => { response.writeHead(204); response.end(); },
      '/probe/hang': (request, response) => { hanging.push(response); },
      '/probe/download': (request, response) => {
        response.writeHead(200, { 'content-type': 'application/octet-stream', 'content-disposition': 'attachment; filename="probe.bin"' });
        response.end('probe');
      },
    },
  }]);
  const home = freshHome();
  standInBrowser(home);
  let host = null;
  let game = null;
  try {
    host = await startHost(home);
    await until(() => host.main.evaluate('document.readyState === "complete"'), 'the launcher page', WAIT_MS);
    if (play) {
      const played = await host.main.settle(`window.__SHELL__.invoke('play', { game: 'tamsk' })`);
      assert.deepEqual(played, { ok: true, value: null });
      game = await attach(host.port, (url) => url === TAMSK_URL, WAIT_MS);
      await until(() => game.evaluate('document.readyState === "complete"'), 'the stand-in game page to load', WAIT_MS);
    }
    await body({ host, game, games, home });
  } finally {
    if (game) game.close();
    await stopHost(host);
    for (const response of hanging) response.destroy();
    await games.close();
  }
}

// The answers of the top document of a page session to the game commands.
async function probeTop(page) {
  const out = {};
  for (const [command, args] of PROBES) {
    const answer = await page.settle(`window.__SHELL_IPC__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
    out[command] = answer.ok ? 'allowed' : answer.error;
  }
  return out;
}

function filesUnder(folder) {
  return fs.readdirSync(folder, { recursive: true }).map((name) => path.join(folder, name));
}

const requested = (games, host, pathStart) =>
  games.requests.some((r) => r.host === host && r.url.startsWith(pathStart));

// A probe frame of the game page, told what to do through messages.
function probeFrame(game, id) {
  const q = JSON.stringify;
  const tell = (message) => game.evaluate(
    `document.getElementById(${q(`probe-${id}`)}).contentWindow.postMessage(${q({ ...message, to: id })}, '*'), true`);
  const seen = (type, step) => game.evaluate(`(window.__standInMessages.find((m) => m.type === ${q(type)}
    && m.id === ${q(id)} && (${q(step)} === null || m.step === ${q(step)})) || null)`);
  return {
    async add(src, sandbox) {
      await game.evaluate(`(() => {
        const frame = document.createElement('iframe');
        frame.id = ${q(`probe-${id}`)};
        ${sandbox ? `frame.setAttribute('sandbox', ${q(sandbox)});` : ''}
        frame.src = ${q(`${src}?id=${id}`)};
        document.body.appendChild(frame);
        return true;
      })()`);
      await until(() => seen('probe-ready', null), `the ${id} frame to load`, WAIT_MS);
    },
    async probe(step) {
      await tell({ type: 'probe-call', step });
      return (await until(() => seen('probe-result', step), `the ${id} frame's answers (${step})`, WAIT_MS)).result;
    },
    go: (url) => tell({ type: 'probe-go', url }),
    async stop() {
      await tell({ type: 'probe-stop' });
      await until(() => seen('probe-stopped', null), `the ${id} frame to stop`, WAIT_MS);
    },
  };
}

test('a frame is judged by its own document while a navigation of it ends elsewhere, hangs or stops', async () => {
  await withGame(async ({ game, games, home }) => {
    // Each unlisted frame starts a navigation to the game's own host that never becomes its document.
    const cases = [
      { id: 'download', path: '/probe/download', settled: () => filesUnder(home.root).some((f) => path.basename(f).startsWith('probe')) },
      { id: 'hang', path: '/probe/hang', settled: () => true },
      { id: 'stopped', path: '/probe/hang', stop: true, settled: () => true },
    ];
    const after = {};
    for (const c of cases) {
      const frame = probeFrame(game, c.id);
      await frame.add(`${EVIL}/probe/frame.html`);
      assert.deepEqual(await frame.probe('before'), REFUSED, `${c.id}: an unlisted frame`);
      const before = games.requests.length;
      await frame.go(`${TAMSK}${c.path}?id=${c.id}`);
      await until(() => games.requests.slice(before).some((r) => r.host === `tamsk.test:${TAMSK_PORT}` && r.url.startsWith(c.path)),
        `the ${c.id} navigation to reach the game host`, WAIT_MS);
      if (c.stop) await frame.stop();
      await until(c.settled, `the ${c.id} navigation to settle`, WAIT_MS);
      after[c.id] = await frame.probe('after');
    }
    // A sandboxed frame on the game's own host has an opaque origin, which is no listed origin.
    const sandboxed = probeFrame(game, 'sandboxed');
    await sandboxed.add(`${TAMSK}/probe/frame.html`, 'allow-scripts');
    after.sandboxed = await sandboxed.probe('sandboxed');
    // The same frame without the sandbox is the game's own.
    const own = probeFrame(game, 'own');
    await own.add(`${TAMSK}/probe/frame.html`);
    after.own = await own.probe('own');
    assert.deepEqual(after, { download: REFUSED, hang: REFUSED, stopped: REFUSED, sandboxed: REFUSED, own: ALLOWED });
  });
});

test('the top document keeps its own standing after a blocked or empty navigation', async () => {
  await withGame(async ({ host, game, games }) => {
    const seen = { start: await probeTop(game) };
    // The engine refuses to send the top frame to data:; the game page stays and keeps its calls.
    await game.evaluate(`location.href = 'data:text/html,<p>data</p>', true`);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(await game.evaluate('location.href'), TAMSK_URL);
    seen.afterBlockedData = await probeTop(game);

    // On an unlisted host every call is refused, also after a navigation to the game host
    // that answers 204 and so leaves the unlisted page in place.
    await game.evaluate(`location.href = ${JSON.stringify(`${EVIL}/probe/top.html`)}, true`);
    game.close();
    const evil = await attach(host.port, (url) => url.startsWith(EVIL), WAIT_MS);
    try {
      await until(() => evil.evaluate('document.readyState === "complete"'), 'the unlisted page to load', WAIT_MS);
      seen.unlisted = await probeTop(evil);
      await evil.evaluate(`location.href = ${JSON.stringify(`${TAMSK}/probe/no-content`)}, true`);
      await until(() => requested(games, `tamsk.test:${TAMSK_PORT}`, '/probe/no-content'), 'the 204 navigation', WAIT_MS);
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.equal(await evil.evaluate('location.href'), `${EVIL}/probe/top.html`);
      seen.unlistedAfter204 = await probeTop(evil);
      assert.deepEqual(seen, { start: ALLOWED, afterBlockedData: ALLOWED, unlisted: REFUSED, unlistedAfter204: REFUSED });
    } finally {
      evil.close();
    }
  });
});

test('script alone opens no browser and gets no window; a click of the player still opens one', async () => {
  await withGame(async ({ game, home }) => {
    const burst = await game.evaluate(`(() => {
      const got = [];
      for (let i = 0; i < 40; ++i) got.push(window.open(${JSON.stringify(`${TAMSK}/burst/`)} + i));
      for (let i = 0; i < 10; ++i) got.push(window.open(${JSON.stringify(`${TAMSK}/burst-named/`)} + i, 'name' + i));
      return got.map((w) => w === null ? 'null' : typeof w);
    })()`);

    // A real click in the game page: its first window.open is the player's request.
    await game.evaluate(`(() => {
      const button = document.createElement('button');
      button.id = 'open-one';
      button.textContent = 'open';
      button.style.cssText = 'position: fixed; left: 0; top: 0; width: 300px; height: 200px; z-index: 10';
      button.addEventListener('click', () => {
        window.__clicked = window.open(${JSON.stringify(`${TAMSK}/clicked`)});
        for (let i = 0; i < 20; ++i) window.open(${JSON.stringify(`${TAMSK}/after-click/`)} + i);
      });
      document.body.appendChild(button);
      return true;
    })()`);
    const clicked = await run('xdotool', ['mousemove', '--sync', '150', '100', 'click', '1']);
    assert.equal(clicked.code, 0, clicked.stderr);
    await until(() => openedAddresses(home).includes(`${TAMSK}/clicked`), 'the clicked address to reach the browser', WAIT_MS);
    const clickGotNothing = await game.evaluate('window.__clicked === null');
    await new Promise((resolve) => setTimeout(resolve, 500));
    // A refused window.open gets nothing, and the click started the browser once.
    assert.deepEqual({ burst, clickGotNothing, opened: openedAddresses(home) },
      { burst: Array(50).fill('null'), clickGotNothing: true, opened: [`${TAMSK}/clicked`] });
  });
});

test('print() from the game page, an unlisted frame and a pop-up opened without a press shows no dialog and holds nothing up', async () => {
  await withGame(async ({ host, game, games }) => {
    assert.deepEqual(await game.settle('(window.print(), "went on")'), { ok: true, value: 'went on' });
    await game.evaluate(`(() => {
      const frame = document.createElement('iframe');
      frame.src = ${JSON.stringify(`${EVIL}/probe/print.html`)};
      document.body.appendChild(frame);
      return true;
    })()`);
    await until(() => requested(games, `evil.test:${TAMSK_PORT}`, '/probe/printed'), 'the unlisted frame to go on after print()', WAIT_MS);
    await game.evaluate(`window.open(${JSON.stringify(`${TAMSK}/probe/print.html`)}, '_blank', 'width=320,height=240'), true`);
    await until(() => requested(games, `tamsk.test:${TAMSK_PORT}`, '/probe/printed'), 'the pop-up to go on after print()', WAIT_MS);
    assert.deepEqual(await windowsTitled('Print'), [], 'no print dialog came up');
    // The launcher answers, and exit_game closes the game with its pop-up.
    assert.deepEqual(await host.main.settle(`window.__SHELL__.invoke('exit_game', {})`), { ok: true, value: null });
    await until(async () => (await windowsTitled('Tamsk')).length === 0 && (await windowsTitled('printing')).length === 0,
      'the game window and its pop-up to close', WAIT_MS);
    assert.deepEqual(await host.main.settle(`window.__SHELL__.invoke('games_open', {})`), { ok: true, value: [] });
  });
});

test('a huge call and a burst beyond the waiting limit are refused in the page, and main goes on', async () => {
  await withGame(async ({ host, game }) => {
    const outcome = await game.settle(`(async () => {
      const ipc = window.__SHELL_IPC__;
      const text = (p) => p.then(() => 'allowed', (e) => String(e));
      const huge = await text(ipc.invoke('set_fullscreen', { on: true, pad: 'x'.repeat(1 << 20) }));
      const burst = await Promise.all(Array.from({ length: 200 }, () => text(ipc.invoke('set_fullscreen', { on: true }))));
      const counts = {};
      for (const answer of burst) counts[answer] = (counts[answer] || 0) + 1;
      return { huge, counts };
    })()`);
    assert.deepEqual(outcome, { ok: true, value: {
      huge: 'the call is larger than 64 KiB',
      counts: { allowed: 64, 'more than 64 calls of this frame wait for the host': 136 },
    } });
    const settings = await host.main.settle(`window.__SHELL__.invoke('get_settings', {})`);
    assert.deepEqual(settings, { ok: true, value: { fullscreen: false, remix: false } });
    // The page's calls go on once its answers are in.
    assert.deepEqual(await probeTop(game), ALLOWED);
  });
});

test('a frame of another site that keeps its calls waiting leaves the game its own calls', async () => {
  await withGame(async ({ host, game }) => {
    const seenMessage = (type) => game.evaluate(`window.__standInMessages.find((m) => m.type === ${JSON.stringify(type)}) || null`);
    await game.evaluate(`(() => {
      const frame = document.createElement('iframe');
      frame.id = 'flood';
      frame.src = ${JSON.stringify(`${EVIL}/probe/flood.html`)};
      document.body.appendChild(frame);
      return true;
    })()`);
    await until(() => seenMessage('flood-ready'), 'the flooding frame to start', WAIT_MS);
    const own = {};
    try {
      // Bursts of the game's own calls, each as large as a frame's budget, while the other frame's stays full.
      own.bursts = await game.settle(`(async () => {
        const ipc = window.__SHELL_IPC__;
        const text = (p) => p.then(() => 'allowed', (e) => String(e));
        const counts = {};
        for (let round = 0; round < 5; ++round) {
          const burst = await Promise.all(Array.from({ length: 64 }, () => text(ipc.invoke('set_fullscreen', { on: true }))));
          for (const answer of burst) counts[answer] = (counts[answer] || 0) + 1;
          await new Promise((resolve) => setTimeout(resolve, 20));
        }
        return counts;
      })()`, WAIT_MS);
      own.probe = await probeTop(game);
      own.main = await host.main.settle(`window.__SHELL__.invoke('get_settings', {})`);
    } finally {
      await game.evaluate(`document.getElementById('flood').contentWindow.postMessage({ type: 'flood-stop' }, '*'), true`);
    }
    const flood = (await until(() => seenMessage('flood-counts'), 'the flooding frame to stop', WAIT_MS)).counts;
    assert.deepEqual(own, {
      bursts: { ok: true, value: { allowed: 320 } },
      probe: ALLOWED,
      main: { ok: true, value: { fullscreen: false, remix: false } },
    });
    // The other frame did keep its whole budget waiting, and its calls were refused.
    assert.deepEqual(Object.keys(flood).sort(), ['command report_score is not allowed in this window',
      'more than 64 calls of this frame wait for the host'], JSON.stringify(flood));
  });
});

test('a command name is read whole: one with a NUL or a lone surrogate in it is refused as an unknown name', async () => {
  await withGame(async ({ host, game }) => {
    const cases = [
      [game, 'set_fullscreen\u0000', { on: true }],
      [game, 'report_score\u0000x', { result: { score: 1 } }],
      [host.main, 'get_settings\u0000', {}],
      [host.main, '\u0000games_open', {}],
      [host.main, 'session\u0000\u0000', {}],
      [host.main, 'get_settings\uD800', {}],
      [game, 'set_room\uDC00', { code: 'ROOM-1' }],
    ];
    const seen = [];
    const expected = [];
    for (const [page, name, args] of cases) {
      const answer = await page.settle(`window.__SHELL_IPC__.invoke(${JSON.stringify(name)}, ${JSON.stringify(args)})`);
      seen.push([name, answer]);
      expected.push([name, { ok: false, error: `command ${name.toWellFormed().replaceAll('\u0000', '\uFFFD')} is not allowed in this window` }]);
    }
    assert.deepEqual(seen, expected);
    // The same name without the NUL still answers.
    assert.deepEqual(await host.main.settle(`window.__SHELL_IPC__.invoke('get_settings', {})`),
      { ok: true, value: { fullscreen: false, remix: false } });
  });
});

// The launcher page awaits a digest between the click and its window.open.
test('a click on Connect wallet in the launcher page still opens the sign-in page in the browser', async () => {
  await withGame(async ({ host, home }) => {
    const main = await until(async () => (await managedWindows()).find((w) => w.title === 'GLIMRA'), 'the main window', WAIT_MS);
    const id = main.id;
    await run('xdotool', ['windowactivate', '--sync', id]);
    const box = await host.main.evaluate(`(() => {
      const r = document.getElementById('wallet-btn').getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), shown: r.width > 0 };
    })()`);
    assert.ok(box.shown, 'the Connect wallet button is on screen');
    const clicked = await run('xdotool', ['mousemove', '--window', id, '--sync', String(box.x), String(box.y), 'click', '1']);
    assert.equal(clicked.code, 0, clicked.stderr);
    const opened = await until(() => openedAddresses(home).find((a) => a.includes('?h=')), 'the sign-in page to reach the browser', WAIT_MS);
    assert.match(opened, /^http:\/\/www\.glimra\.test:47811\/.*\?h=[0-9a-f]{32}$/);
  }, { play: false });
});

// The game window, in front with the keyboard focus: keys go through XTEST to the focused window.
async function focusGameWindow() {
  const [id] = await until(async () => {
    const ids = await windowsTitled('Tamsk');
    return ids.length === 1 ? ids : null;
  }, 'one window titled Tamsk', WAIT_MS);
  await run('xdotool', ['windowactivate', '--sync', id]);
  await until(async () => (await run('xdotool', ['getactivewindow'])).stdout.trim() === id, 'the game window to have the focus', WAIT_MS);
  return id;
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

test('a key held down is one press of the player, and three presses are three', async () => {
  await withGame(async ({ game, home }) => {
    // Every keydown, its repeats included, asks for the browser.
    await game.evaluate(`(window.__repeats = 0, window.addEventListener('keydown', (e) => {
      if (e.repeat) window.__repeats++;
      window.open(${JSON.stringify(`${TAMSK}/key/`)} + (e.repeat ? 'repeat' : 'press'));
    }), true)`);
    await focusGameWindow();
    const held = await run('xdotool', ['keydown', 'x']);
    assert.equal(held.code, 0, held.stderr);
    await pause(1500);
    await run('xdotool', ['keyup', 'x']);
    const repeats = await game.evaluate('window.__repeats');
    assert.ok(repeats >= 3, `the held key repeated (${repeats} repeats)`);
    await until(() => openedAddresses(home).length >= 1, 'the held key to reach the browser', WAIT_MS);

    const pressed = await run('xdotool', ['key', '--delay', '150', 'x', 'x', 'x']);
    assert.equal(pressed.code, 0, pressed.stderr);
    await until(() => openedAddresses(home).length >= 4, 'three presses to reach the browser', WAIT_MS);
    await pause(500);
    assert.deepEqual(openedAddresses(home), Array(4).fill(`${TAMSK}/key/press`));
  });
});

// The pop-ups of the game on screen, as the window manager lists them.
const popupWindows = async () => (await managedWindows()).filter((w) => w.title === POPUP_TITLE);

test('a pop-up cannot freeze its game, hold a dialog unseen, show the launcher or outlive its game', async () => {
  await withGame(async ({ host, game }) => {
    await game.evaluate('(window.__ticks = 0, setInterval(() => { window.__ticks++; }, 50), true)');
    const q = JSON.stringify;
    // Addresses no pop-up shows: none gets a window, sized or not.
    const refused = await game.evaluate(`(() => {
      const sized = 'width=300,height=200';
      return ${q(['app://localhost/index.html', 'javascript:alert(1)', 'data:text/html,<p>data</p>', 'file:///etc/hostname'])}
        .map((address) => [address, window.open(address, '', sized) === null]);
    })()`);
    assert.deepEqual(Object.fromEntries(refused), {
      'app://localhost/index.html': true, 'javascript:alert(1)': true, 'data:text/html,<p>data</p>': true, 'file:///etc/hostname': true,
    });

    // Dialogs of a pop-up the player cannot see yet are answered at once, as cancelled.
    const answers = await game.evaluate(`(() => {
      const popup = window.__popup = window.open(${q(`${TAMSK}/popup/page.html`)}, '', 'width=300,height=200');
      const started = Date.now();
      const confirmed = popup.confirm('confirm');
      const prompted = popup.prompt('prompt', 'default');
      popup.alert('alert');
      return { confirmed, prompted, quick: Date.now() - started < 1000 };
    })()`);
    assert.deepEqual(answers, { confirmed: false, prompted: null, quick: true });
    const ticks = await game.evaluate('window.__ticks');
    await until(async () => (await game.evaluate('window.__ticks')) > ticks + 5, 'the game page\'s timer to tick on', WAIT_MS);
    await until(async () => (await popupWindows()).length === 1, 'the pop-up to show', WAIT_MS);
    // Sent to the launcher's own page later, the pop-up stays on its page.
    await game.evaluate(`(window.__popup.location.href = 'app://localhost/index.html', true)`);
    await pause(1000);
    assert.equal(await game.evaluate('window.__popup.location.pathname'), '/popup/page.html');
    assert.equal((await listTargets(host.port)).filter((t) => t.url.startsWith('app://')).length, 1, 'only the main window shows the launcher');

    // A dialog of the game itself shows in its window; the library answers meanwhile.
    const id = await focusGameWindow();
    await game.evaluate(`(setTimeout(() => { alert('game'); window.__alertDone = true; }, 0), true)`);
    await pause(500);
    const settings = await host.main.settle(`window.__SHELL__.invoke('get_settings', {})`);
    assert.deepEqual(settings, { ok: true, value: { fullscreen: false, remix: false } });
    await run('xdotool', ['windowactivate', '--sync', id]);
    await run('xdotool', ['key', 'Return']);
    await until(() => game.evaluate('window.__alertDone === true'), 'the player to close the game\'s dialog', WAIT_MS);

    // The pop-up goes with the game window that opened it.
    await run('wmctrl', ['-c', 'Tamsk']);
    await until(async () => (await windowsTitled('Tamsk')).length === 0, 'the game window to close', WAIT_MS);
    await until(async () => (await popupWindows()).length === 0, 'the pop-up to close with its game', WAIT_MS);
  });
});

test('script alone opens at most a few pop-ups, nested ones among them, and a click still opens one', async () => {
  await withGame(async ({ game, games }) => {
    const q = JSON.stringify;
    // The pop-up's own pop-ups count against the game window.
    await game.evaluate(`(window.__first = window.open(${q(`${TAMSK}/popup/page.html`)}, '', 'width=300,height=200'), true)`);
    await until(() => game.evaluate(`window.__first.document.readyState === 'complete' && window.__first.location.pathname === '/popup/page.html'`),
      'the first pop-up to load', WAIT_MS);
    const nested = await game.evaluate(`Array.from({ length: 20 },
      (_, i) => window.__first.open(${q(`${TAMSK}/popup/page.html?nested=`)} + i, '', 'width=200,height=150')).filter((w) => w !== null).length`);
    const flood = await game.evaluate(`Array.from({ length: 100 },
      (_, i) => window.open(${q(`${TAMSK}/popup/page.html?flood=`)} + i, '', 'width=300,height=200')).filter((w) => w !== null).length`);
    await pause(1500);
    const shown = (await popupWindows()).length;
    assert.ok(nested + 1 <= 3 && flood === 0 && shown <= 3, `script opened ${nested} nested and ${flood} more pop-ups; ${shown} on screen`);

    // A real click of the player: its sized pop-up opens. The button is in the corner that the
    // window manager places no pop-up in.
    await game.evaluate(`(() => {
      const button = document.createElement('button');
      button.textContent = 'open';
      button.style.cssText = 'position: fixed; right: 0; bottom: 0; width: 300px; height: 200px; z-index: 10';
      button.addEventListener('click', () => { window.open(${q(`${TAMSK}/popup/page.html?clicked`)}, '', 'width=300,height=200'); });
      document.body.appendChild(button);
      return true;
    })()`);
    const corner = await game.evaluate('[window.innerWidth - 150, window.innerHeight - 100]');
    const clicked = await run('xdotool', ['mousemove', '--sync', ...corner.map(String), 'click', '1']);
    assert.equal(clicked.code, 0, clicked.stderr);
    await until(() => requested(games, `tamsk.test:${TAMSK_PORT}`, '/popup/page.html?clicked'), 'the clicked pop-up to load', WAIT_MS);
    await until(async () => (await popupWindows()).length === shown + 1, 'the clicked pop-up to show', WAIT_MS);
  });
});

test('a key held while the page flicks pop-ups open and shut stays one press of the player', async () => {
  await withGame(async ({ game, home }) => {
    const q = JSON.stringify;
    // Every keydown asks for the browser; a sized pop-up, needing no press, opens every 200 ms
    // and shuts 40 ms later.
    await game.evaluate(`(() => {
      window.__repeats = 0;
      window.__flicks = 0;
      window.__holding = true;
      window.addEventListener('keydown', (e) => {
        if (!window.__holding) return;
        if (e.repeat) window.__repeats++;
        window.open(${q(`${TAMSK}/key/`)} + (e.repeat ? 'repeat' : 'press'));
      });
      window.__flicker = setInterval(() => {
        const popup = window.open(${q(`${TAMSK}/popup/page.html`)}, '', 'width=300,height=200');
        if (popup) { window.__flicks++; setTimeout(() => popup.close(), 40); }
      }, 200);
      return true;
    })()`);
    await focusGameWindow();
    const held = await run('xdotool', ['keydown', 'x']);
    assert.equal(held.code, 0, held.stderr);
    try {
      // As long as 10 s on a quiet machine: 50 pop-ups and the key's repeats all the while.
      await until(() => game.evaluate('window.__flicks >= 50 && window.__repeats >= 50'),
        'fifty pop-ups and fifty repeats', 120000);
    } finally {
      // What the key does once it is let go is another matter.
      await game.evaluate('(window.__holding = false, clearInterval(window.__flicker), true)').catch(() => {});
      await run('xdotool', ['keyup', 'x']);
    }
    await until(() => openedAddresses(home).length >= 1, 'the held key to reach the browser', WAIT_MS);
    await until(async () => (await popupWindows()).length === 0, 'the last pop-up to shut', WAIT_MS);
    assert.deepEqual(openedAddresses(home), [`${TAMSK}/key/press`]);
  });
});

// Which of two X windows the window manager stacks higher: 1 when a lies above b.
async function stackedAbove(a, b) {
  const { stdout } = await run('xprop', ['-root', '_NET_CLIENT_LIST_STACKING']);
  const ids = (stdout.split('#')[1] || '').split(',').map((id) => String(parseInt(id.trim(), 16)));
  return ids.indexOf(a) > ids.indexOf(b) && ids.indexOf(b) >= 0;
}

test('a dialog of a pop-up the player is not using is answered at once, and one on screen stays above the game', async () => {
  await withGame(async ({ game }) => {
    const q = JSON.stringify;
    await game.evaluate('(window.__ticks = 0, setInterval(() => { window.__ticks++; }, 50), true)');
    const gameId = await focusGameWindow();
    // The player clicks the game where no pop-up lies, the bottom left corner; a button for
    // the pop-up comes in the bottom right one.
    const [width, height] = await game.evaluate('[window.innerWidth, window.innerHeight]');
    const away = [40, height - 40].map(String);
    const corner = [width - 40, height - 40].map(String);
    const clickGame = async () => {
      const clicked = await run('xdotool', ['mousemove', '--sync', ...away, 'click', '1']);
      assert.equal(clicked.code, 0, clicked.stderr);
      await until(async () => (await run('xdotool', ['getactivewindow'])).stdout.trim() === gameId,
        'the game window to have the focus', WAIT_MS);
    };
    const openPopup = async (how) => {
      await game.evaluate(how);
      const [popup] = await until(async () => {
        const shown = await popupWindows();
        return shown.length === 1 ? shown : null;
      }, 'the pop-up to show', WAIT_MS);
      await until(() => game.evaluate(`window.__popup.document.readyState === 'complete'
        && window.__popup.location.pathname === '/popup/page.html'`), 'the pop-up to load', WAIT_MS);
      return popup.id;
    };
    const closePopup = async () => {
      await game.evaluate('(window.__popup.close(), true)');
      await until(async () => (await popupWindows()).length === 0, 'the pop-up to close', WAIT_MS);
    };
    const alertAnswersAtOnce = async (what) => {
      const ticks = await game.evaluate('window.__ticks');
      const answer = await game.settle(`new Promise((resolve) => setTimeout(() => {
        const started = Date.now();
        window.__popup.alert('unseen');
        resolve(Date.now() - started < 1000);
      }, 0))`, WAIT_MS);
      assert.deepEqual(answer, { ok: true, value: true }, what);
      await until(async () => (await game.evaluate('window.__ticks')) > ticks + 5, `the game's timer to tick on (${what})`, WAIT_MS);
    };

    // Opened without a press, behind the game the player clicked; then minimised as well.
    const withoutPress = `(window.__popup = window.open(${q(`${TAMSK}/popup/page.html`)}, '', 'width=300,height=200'), true)`;
    await openPopup(withoutPress);
    await clickGame();
    await alertAnswersAtOnce('a pop-up behind the game');
    await closePopup();
    const minimised = await openPopup(withoutPress);
    await clickGame();
    const hidden = await run('xdotool', ['windowminimize', '--sync', minimised]);
    assert.equal(hidden.code, 0, hidden.stderr);
    await alertAnswersAtOnce('a minimised pop-up');
    await closePopup();

    // Opened by the player's click, in use: its dialog shows, and stays above the game when
    // the player clicks the game, until the player answers it.
    await game.evaluate(`(() => {
      const button = document.createElement('button');
      button.id = 'open-popup';
      button.style.cssText = 'position: fixed; right: 0; bottom: 0; width: 120px; height: 120px; z-index: 10';
      button.addEventListener('click', () => {
        window.__popup = window.open(${q(`${TAMSK}/popup/page.html`)}, '', 'width=300,height=200');
      });
      document.body.appendChild(button);
      return true;
    })()`);
    const clicked = await run('xdotool', ['mousemove', '--sync', ...corner, 'click', '1']);
    assert.equal(clicked.code, 0, clicked.stderr);
    const popupId = await openPopup('true');
    await until(async () => (await run('xdotool', ['getactivewindow'])).stdout.trim() === popupId,
      'the clicked pop-up to have the focus', WAIT_MS);
    await game.evaluate(`(setTimeout(() => { window.__popup.alert('shown'); window.__shownDone = true; }, 0), true)`);
    // The page waits for the player now: its timer stands still.
    await until(async () => {
      const before = await game.evaluate('window.__ticks', 3000).catch(() => null);
      await pause(300);
      const after = await game.evaluate('window.__ticks', 3000).catch(() => null);
      return before === null || after === null || after === before;
    }, 'the dialog to show', WAIT_MS);
    await clickGame();
    assert.ok(await stackedAbove(popupId, gameId), 'the pop-up with its dialog stays above the game');
    await run('xdotool', ['windowactivate', '--sync', popupId]);
    await run('xdotool', ['key', 'Return']);
    await until(() => game.evaluate('window.__shownDone === true'), 'the player to answer the dialog', WAIT_MS);
    await closePopup();
  });
});

test('a game page cannot show the launcher page in its window or a frame, and the launcher windows still do', async () => {
  await withGame(async ({ host, game }) => {
    const launcher = 'app://localhost/index.html';
    const q = JSON.stringify;
    const appTargets = async () => (await listTargets(host.port)).filter((t) => t.url.startsWith('app://')).length;
    await game.evaluate(`(() => {
      const frame = document.createElement('iframe');
      frame.id = 'launcher';
      frame.src = ${q(launcher)};
      document.body.appendChild(frame);
      const nested = document.createElement('iframe');
      nested.id = 'nested';
      nested.srcdoc = ${q(`<iframe id="inner" src="${launcher}"></iframe>`)};
      document.body.appendChild(nested);
      return true;
    })()`);
    await game.evaluate(`(location.href = ${q(launcher)}, true)`);
    // A frame that shows the launcher page is of another origin: the game page could not read it.
    const frameAddress = (path) => `(() => { try { return ${path}.contentWindow.location.href; } catch (e) { return 'another origin'; } })()`;
    await pause(1500);
    const seen = {};
    seen.top = await game.evaluate('location.href');
    seen.frame = await game.evaluate(frameAddress(`document.getElementById('launcher')`));
    seen.nested = await game.evaluate(frameAddress(`document.getElementById('nested').contentDocument.getElementById('inner')`));
    seen.appPages = await appTargets();
    assert.deepEqual(seen, { top: TAMSK_URL, frame: 'about:blank', nested: 'about:blank', appPages: 1 });

    // The overlay, opened by the player's Shift+Tab, shows the launcher page over the game,
    // beside the main window's.
    const id = await focusGameWindow();
    const pressed = await run('xdotool', ['key', '--clearmodifiers', 'shift+Tab']);
    assert.equal(pressed.code, 0, pressed.stderr);
    const overlay = await attachWhere(host.port, (url) => url === launcher, 'window.__GLIMRA_OVERLAY__ === true', WAIT_MS);
    try {
      await until(() => overlay.evaluate('document.readyState === "complete"'), 'the overlay to load the launcher page', WAIT_MS);
    } finally {
      overlay.close();
    }
    // The main window's page, the overlay's and no other.
    assert.equal(await appTargets(), 2);
  });
});

// What a game's documents try for the launcher's own files: a picture, a script read by a
// synchronous request, the page fetched. Run in the document, it says what each got.
const APP_PROBE = `async () => {
  const picture = await new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve(image.naturalWidth > 0 ? 'loaded' : 'refused');
    image.onerror = () => resolve('refused');
    image.src = 'app://localhost/quillmar-banner.jpg?' + Math.random();
  });
  let script = 'refused';
  try {
    const request = new XMLHttpRequest();
    request.open('GET', 'app://localhost/app.js', false);
    request.send();
    if (request.status === 200 || request.responseText.length > 0 || request.getAllResponseHeaders() !== '') script = 'read';
  } catch (_) {
    // refused
  }
  const page = await fetch('app://localhost/index.html', { mode: 'no-cors', cache: 'no-store' }).then(() => 'answered', () => 'refused');
  return { picture, script, page };
}`;

test('the launcher\'s files answer none of a game\'s documents, and the launcher\'s windows still get them', async () => {
  await withGame(async ({ host, game }) => {
    const q = JSON.stringify;
    const refused = { picture: 'refused', script: 'refused', page: 'refused' };
    const seen = {};
    seen.top = await game.settle(`(${APP_PROBE})()`);
    await game.evaluate(`(() => {
      const frame = document.createElement('iframe');
      frame.id = 'same';
      frame.srcdoc = '<p>frame</p>';
      document.body.appendChild(frame);
      window.__popup = window.open(${q(`${TAMSK}/popup/page.html`)}, '', 'width=300,height=200');
      return true;
    })()`);
    await until(() => game.evaluate(`(() => { try { return document.getElementById('same').contentDocument.readyState === 'complete'; } catch (_) { return false; } })()`), 'the frame', WAIT_MS);
    seen.frame = await game.settle(`document.getElementById('same').contentWindow.eval(${q(`(${APP_PROBE})()`)})`);
    await until(() => game.evaluate(`(() => { try { return window.__popup.document.readyState === 'complete' && window.__popup.location.pathname === '/popup/page.html'; } catch (_) { return false; } })()`), 'the pop-up', WAIT_MS);
    seen.popup = await game.settle(`window.__popup.eval(${q(`(${APP_PROBE})()`)})`);
    assert.deepEqual(seen, { top: { ok: true, value: refused }, frame: { ok: true, value: refused }, popup: { ok: true, value: refused } });

    // The main window's own page still gets its pictures (its policy lets it fetch none of its
    // files by script).
    const own = await host.main.settle(`(${APP_PROBE})()`);
    assert.equal(own.ok, true, JSON.stringify(own));
    assert.equal(own.value.picture, 'loaded', JSON.stringify(own));
    await game.evaluate('(window.__popup.close(), true)');
  });
});

test('a game in the background cannot bring itself or the overlay forward; the player\'s Shift+Tab in it still does', async () => {
  await withGame(async ({ host, game }) => {
    const id = await focusGameWindow();
    const minimised = await run('xdotool', ['windowminimize', '--sync', id]);
    assert.equal(minimised.code, 0, minimised.stderr);
    await until(async () => {
      for (const main of await windowsTitled('GLIMRA')) await run('xdotool', ['windowactivate', main]);
      return (await activeWindowName()) === 'GLIMRA';
    }, 'the library to be the active window', WAIT_MS);
    const appPages = async () => (await listTargets(host.port)).filter((t) => t.url.startsWith('app://')).length;

    // Each way a page asks, twice over (open, then close again).
    const asks = [
      `window.__SHELL_IPC__.invoke('toggle_overlay', {})`,
      `window.postMessage({ type: 'glimra:overlay' }, '*')`,
      `(() => { const f = document.createElement('iframe'); f.srcdoc = '<script>parent.postMessage({ type: "glimra:overlay" }, "*")<' + '/script>'; document.body.appendChild(f); })()`,
    ];
    for (const ask of asks) {
      for (let i = 0; i < 2; ++i) {
        await game.settle(`Promise.resolve(${ask}).then(() => true, () => true)`);
        await pause(700);
      }
    }
    await pause(1000);
    assert.equal(await activeWindowName(), 'GLIMRA', 'the library keeps the focus');
    assert.ok((await windowStates(id)).includes('_NET_WM_STATE_HIDDEN'), 'the game stays minimised');
    assert.equal(await appPages(), 1, 'no overlay opened');

    // The player's own press in the game, while it is the active window, opens the overlay.
    await focusGameWindow();
    const pressed = await run('xdotool', ['key', '--clearmodifiers', 'shift+Tab']);
    assert.equal(pressed.code, 0, pressed.stderr);
    await until(async () => (await appPages()) === 2, 'the overlay to open on the player\'s press', WAIT_MS);
  });
});
