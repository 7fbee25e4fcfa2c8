// The real launcher while a game page floods it with calls that answer at once: the library's
// own calls keep their pace, and the game window ends in the fullscreen state last asked.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { attach, attachWhere, listTargets } = require('../lib/inspector');
const { freshHome, startHost, stopHost, until, windowsTitled } = require('../lib/host_process');
const { startStandInGames } = require('../lib/stand_in_games');
const { windowStates } = require('../lib/x_windows');

// The tamsk game in the loopback settings; evil.test is no game origin, and the proxy takes it
// to the same stand-in server.
const TAMSK_PORT = 47819;
const TAMSK = `http://tamsk.test:${TAMSK_PORT}`;
const TAMSK_URL = `${TAMSK}/play/?world=0`;
const EVIL = `http://evil.test:${TAMSK_PORT}`;
const WAIT_MS = 20000;
const FLOOD_MS = 10000;
const IDLE_SAMPLES = 12;
const SAMPLE_PAUSE_MS = 250;

// An ad frame of another site: it may not call the host, but it posts the message of its
// address to the top frame as fast as it can (its "on" flipping each time) until told to stop,
// and then says how many it posted.
const AD_FRAME = `<!doctype html><html><head><meta charset="utf-8"><title>ad</title></head><body>ad
<script>
  let running = true;
  let posted = 0;
  let on = false;
  const message = JSON.parse(new URLSearchParams(location.search).get('message'));
  function burst() {
    if (!running) return;
    for (let i = 0; i < 100; ++i, ++posted) {
      on = !on;
      top.postMessage('on' in message ? { ...message, on } : message, '*');
    }
    setTimeout(burst, 0);
  }
  window.addEventListener('message', (event) => {
    if (!event.data || event.data.type !== 'ad-stop') return;
    running = false;
    parent.postMessage({ type: 'ad-stopped', posted }, '*');
  });
  burst();
  parent.postMessage({ type: 'ad-ready' }, '*');
</script></body></html>`;

// The flood, run in the game's top document: bridge calls of `command` kept in flight from many
// chains, and `message` to its own window in bursts (an "on" in either flips each time), both
// for `ms`; then the ad frame stops, and last of all the page asks for `last` (fullscreen
// only). Resolves to what it sent.
const FLOOD = `async ({ command, args, message, ms, last }) => {
  const ipc = window.__SHELL_IPC__;
  const deadline = Date.now() + ms;
  const sent = { calls: 0, allowed: 0, posts: 0, resizes: 0 };
  window.addEventListener('resize', () => { sent.resizes++; });
  let on = false;
  const flipped = (value) => ('on' in value ? { ...value, on } : value);
  const call = () => {
    on = !on;
    sent.calls++;
    return ipc.invoke(command, flipped(args));
  };
  async function chain() {
    while (Date.now() < deadline) {
      try { await call(); sent.allowed++; } catch (_) { await new Promise((r) => setTimeout(r, 0)); }
    }
  }
  const posting = new Promise((resolve) => {
    (function burst() {
      if (Date.now() >= deadline) { resolve(); return; }
      for (let i = 0; i < 100; ++i, ++sent.posts) {
        on = !on;
        window.postMessage(flipped(message), '*');
      }
      setTimeout(burst, 0);
    })();
  });
  await Promise.all([...Array.from({ length: 32 }, chain), posting]);
  const ad = document.getElementById('ad');
  const stopped = new Promise((resolve) => window.addEventListener('message', function heard(event) {
    if (!event.data || event.data.type !== 'ad-stopped') return;
    window.removeEventListener('message', heard);
    resolve(event.data.posted);
  }));
  ad.contentWindow.postMessage({ type: 'ad-stop' }, '*');
  sent.adPosts = await stopped;
  if (last !== null) window.postMessage({ type: 'glimra:fs', on: last }, '*');
  return sent;
}`;

// The library page times get_settings every SAMPLE_PAUSE_MS until told to stop.
const TIMING = `(() => {
  const timing = window.__e2eTiming = { samples: [], running: true };
  (async () => {
    while (timing.running) {
      const started = performance.now();
      await window.__SHELL__.invoke('get_settings', {});
      timing.samples.push(Math.round(performance.now() - started));
      await new Promise((resolve) => setTimeout(resolve, ${SAMPLE_PAUSE_MS}));
    }
  })();
  return true;
})()`;

async function withGame(body) {
  const games = await startStandInGames([{ port: TAMSK_PORT, title: 'Tamsk', pages: { '/ad/frame.html': AD_FRAME } }]);
  const home = freshHome();
  let host = null;
  let game = null;
  try {
    host = await startHost(home);
    await until(() => host.main.evaluate('document.readyState === "complete"'), 'the launcher page', WAIT_MS);
    const played = await host.main.settle(`window.__SHELL__.invoke('play', { game: 'tamsk' })`);
    assert.deepEqual(played, { ok: true, value: null });
    game = await attach(host.port, (url) => url === TAMSK_URL, WAIT_MS);
    await until(() => game.evaluate('document.readyState === "complete"'), 'the stand-in game page to load', WAIT_MS);
    const [id] = await until(async () => {
      const ids = await windowsTitled('Tamsk');
      return ids.length === 1 ? ids : null;
    }, 'one window titled Tamsk', WAIT_MS);
    await until(async () => (await windowStates(id)).includes('_NET_WM_STATE_FULLSCREEN'), 'the game to start fullscreen', WAIT_MS);
    await body({ host, game, id });
  } finally {
    if (game) game.close();
    await stopHost(host);
    await games.close();
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const isFullscreen = async (id) => (await windowStates(id)).includes('_NET_WM_STATE_FULLSCREEN');

// A few hundred ms over the slowest idle time, which on a loaded machine is noisy itself.
const allowedDelay = (idle) => Math.max(...idle) + 600;

// Every command a game window may call, each with the page message that its scripts relay to
// it; tamsk keeps no score and no Remix account, so those two act on nothing.
const cases = [
  { kind: 'fullscreen', command: 'set_fullscreen', args: { on: true }, message: { type: 'glimra:fs', on: true }, last: false, ms: FLOOD_MS },
  { kind: 'room', command: 'set_room', args: { code: 'ROOM-1' }, message: { type: 'glimra:room', code: 'ROOM-2' }, last: null, ms: FLOOD_MS },
  { kind: 'overlay', command: 'toggle_overlay', args: {}, message: { type: 'glimra:overlay' }, last: null, ms: FLOOD_MS },
  { kind: 'score', command: 'report_score', args: { result: { score: 1 } }, message: { type: 'glimra:score', result: { score: 2 } }, last: null, ms: FLOOD_MS / 2 },
  { kind: 'remix', command: 'set_remix', args: { connected: true, done: true }, message: { type: 'glimra:f11' }, last: true, ms: FLOOD_MS / 2 },
];

test('the flood table has a case for every command a game window may call', () => {
  const permissions = require('../../../context/capabilities/games.json');
  const commands = new Set();
  JSON.stringify(permissions, (key, value) => {
    if (typeof value === 'string' && value.startsWith('allow-')) commands.add(value.slice(6).replace(/-/g, '_'));
    return value;
  });
  assert.deepEqual(cases.map((c) => c.command).sort(), [...commands].sort());
});

for (const c of cases) {
  test(`a game page flooding ${c.command} calls and ${c.message.type} messages leaves the library's calls on time`, async () => {
    await withGame(async ({ host, game, id }) => {
      await game.evaluate(`(() => {
        const frame = document.createElement('iframe');
        frame.id = 'ad';
        frame.src = ${JSON.stringify(`${EVIL}/ad/frame.html?message=${encodeURIComponent(JSON.stringify(c.message))}`)};
        document.body.appendChild(frame);
        return true;
      })()`);
      await until(() => game.evaluate(`window.__standInMessages.some((m) => m.type === 'ad-ready')`), 'the ad frame to start', WAIT_MS);
      // The ad frame posts already; the idle time is the library's pace before the game's own flood.
      await host.main.evaluate(TIMING);
      await until(() => host.main.evaluate(`window.__e2eTiming.samples.length >= ${IDLE_SAMPLES}`), 'the idle samples', WAIT_MS);
      const idle = await host.main.evaluate('window.__e2eTiming.samples.splice(0)');

      const flood = game.settle(`(${FLOOD})(${JSON.stringify({ command: c.command, args: c.args, message: c.message, ms: c.ms, last: c.last })})`, c.ms + WAIT_MS);
      const sent = await flood;
      const during = await host.main.evaluate('(window.__e2eTiming.running = false, window.__e2eTiming.samples.splice(0))');
      assert.equal(sent.ok, true, JSON.stringify(sent));
      const report = JSON.stringify({ idle, during, sent: sent.value });
      console.log(`${c.kind}: idle median ${median(idle)} ms, flood median ${median(during)} ms, max ${Math.max(...during)} ms, ${report}`);
      // The library was answered all along, each time within a few hundred ms of its idle pace.
      const limit = allowedDelay(idle);
      assert.ok(during.every((ms) => ms <= limit), `a get_settings took over ${limit} ms: ${report}`);
      assert.ok(during.length >= (c.ms / SAMPLE_PAUSE_MS) / 4, `too few samples during the flood: ${report}`);
      // The flood was one: calls answered and thousands of messages posted.
      assert.ok(sent.value.allowed > 100 && sent.value.posts > 1000 && sent.value.adPosts > 1000, report);

      if (c.last !== null) {
        // The window ends in the state last asked, and stays there.
        await until(async () => (await isFullscreen(id)) === c.last, `the game window to end ${c.last ? 'fullscreen' : 'windowed'}`, WAIT_MS);
        await new Promise((resolve) => setTimeout(resolve, 1500));
        assert.equal(await isFullscreen(id), c.last);
      } else {
        assert.equal(await isFullscreen(id), true, `${c.kind} calls leave the window fullscreen`);
      }
      // No press of the player, no overlay: the launcher page shows in the main window only.
      assert.equal((await listTargets(host.port)).filter((t) => t.url.startsWith('app://')).length, 1, 'no overlay opened');
    });
  });
}

// A view fetching a picture of the launcher's files 32 at a time for `ms`: what it got and what
// was refused.
const APP_FLOOD = `async ({ url, ms }) => {
  const deadline = Date.now() + ms;
  const got = { answered: 0, refused: 0 };
  async function chain() {
    while (Date.now() < deadline) {
      try {
        const response = await fetch(url, { mode: 'no-cors', cache: 'no-store' });
        await response.arrayBuffer();
        got.answered++;
      } catch (_) {
        got.refused++;
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    }
  }
  await Promise.all(Array.from({ length: 32 }, chain));
  return got;
}`;

const BANNER = 'app://localhost/quillmar-banner.jpg';

// The game's page is refused every file, at no cost to the library.
for (const flooder of ['game']) {
  test(`the ${flooder} window fetching the launcher's largest picture in a flood leaves the library's calls on time`, async () => {
    await withGame(async ({ host, game }) => {
      let page = game;
      let overlay = null;
      if (flooder === 'overlay') {
        assert.deepEqual(await host.main.settle(`window.__SHELL__.invoke('toggle_overlay', {})`), { ok: true, value: null });
        overlay = await attachWhere(host.port, (url) => url === 'app://localhost/index.html', 'window.__GLIMRA_OVERLAY__ === true', WAIT_MS);
        await until(() => overlay.evaluate('document.readyState === "complete"'), 'the overlay page', WAIT_MS);
        page = overlay;
      }
      try {
        await host.main.evaluate(TIMING);
        await until(() => host.main.evaluate(`window.__e2eTiming.samples.length >= ${IDLE_SAMPLES}`), 'the idle samples', WAIT_MS);
        const idle = await host.main.evaluate('window.__e2eTiming.samples.splice(0)');
        const flood = await page.settle(`(${APP_FLOOD})(${JSON.stringify({ url: BANNER, ms: FLOOD_MS * 0.8 })})`, FLOOD_MS + WAIT_MS);
        const during = await host.main.evaluate('(window.__e2eTiming.running = false, window.__e2eTiming.samples.splice(0))');
        assert.equal(flood.ok, true, JSON.stringify(flood));
        const report = JSON.stringify({ idle, during, got: flood.value });
        console.log(`app: flood from ${flooder}: idle median ${median(idle)} ms, flood median ${median(during)} ms, max ${Math.max(...during)} ms, ${report}`);
        const limit = allowedDelay(idle);
        assert.ok(during.every((ms) => ms <= limit), `a get_settings took over ${limit} ms: ${report}`);
        assert.ok(during.length >= (FLOOD_MS * 0.8 / SAMPLE_PAUSE_MS) / 4, `too few samples during the flood: ${report}`);
        if (flooder === 'game') assert.ok(flood.value.answered === 0 && flood.value.refused > 100, report);
        else assert.ok(flood.value.answered > 32 && flood.value.refused === 0, report);
      } finally {
        if (overlay) overlay.close();
      }
    });
  });
}

// A name of 256 Mi characters: converting it for the host takes the page's process a long
// while and as much memory again; refused by its length alone it costs nothing.
test('a call too large by its length is refused before any of it is converted', async () => {
  await withGame(async ({ game }) => {
    const outcome = await game.settle(`(async () => {
      const ipc = window.__SHELL_IPC__;
      const name = 'x'.repeat(1 << 28);
      const times = [];
      let answer = null;
      for (let i = 0; i < 3; ++i) {
        const started = performance.now();
        answer = await ipc.invoke(name, {}).then(() => 'allowed', (e) => String(e));
        times.push(performance.now() - started);
      }
      return { answer, slowest: Math.round(Math.max(...times)), times };
    })()`, 60000);
    assert.equal(outcome.ok, true, JSON.stringify(outcome));
    console.log(`huge call refused in ${JSON.stringify(outcome.value.times)} ms`);
    assert.equal(outcome.value.answer, 'the call is larger than 64 KiB');
    assert.ok(outcome.value.slowest < 100, `the refusal took ${outcome.value.slowest} ms`);
  });
});
