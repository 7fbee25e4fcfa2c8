// The real launcher while a game page floods it with calls that answer at once: the library's
// own calls keep their pace, and the game window ends in the fullscreen state last asked.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { attach } = require('../lib/inspector');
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

// An ad frame of another site: it may not call the host, but it posts to the top frame as fast
// as it can until told to stop, and then says how many it posted.
const AD_FRAME = `<!doctype html><html><head><meta charset="utf-8"><title>ad</title></head><body>ad
<script>
  let running = true;
  let posted = 0;
  let on = false;
  const type = new URLSearchParams(location.search).get('type');
  function burst() {
    if (!running) return;
    for (let i = 0; i < 100; ++i, ++posted) {
      on = !on;
      top.postMessage(type === 'glimra:fs' ? { type, on } : { type, code: 'ROOM-AD' }, '*');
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

// The flood, run in the game's top document: bridge calls kept in flight from many chains, and
// messages to its own window in bursts, both for `ms`; then the ad frame stops, and last of all
// the page asks for `last` (fullscreen only). Resolves to what it sent.
const FLOOD = `async ({ kind, ms, last }) => {
  const ipc = window.__SHELL_IPC__;
  const deadline = Date.now() + ms;
  const sent = { calls: 0, allowed: 0, posts: 0, resizes: 0 };
  window.addEventListener('resize', () => { sent.resizes++; });
  let on = false;
  const call = () => {
    on = !on;
    sent.calls++;
    return kind === 'fullscreen' ? ipc.invoke('set_fullscreen', { on }) : ipc.invoke('set_room', { code: 'ROOM-1' });
  };
  async function chain() {
    while (Date.now() < deadline) {
      try { await call(); sent.allowed++; } catch (_) { await new Promise((r) => setTimeout(r, 0)); }
    }
  }
  const type = kind === 'fullscreen' ? 'glimra:fs' : 'glimra:room';
  const posting = new Promise((resolve) => {
    (function burst() {
      if (Date.now() >= deadline) { resolve(); return; }
      for (let i = 0; i < 100; ++i, ++sent.posts) {
        on = !on;
        window.postMessage(type === 'glimra:fs' ? { type, on } : { type, code: 'ROOM-2' }, '*');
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

const cases = [
  { kind: 'fullscreen', type: 'glimra:fs', last: false },
  { kind: 'room', type: 'glimra:room', last: null },
];

for (const c of cases) {
  test(`a game page flooding ${c.kind} calls and ${c.type} messages leaves the library's calls on time`, async () => {
    await withGame(async ({ host, game, id }) => {
      await game.evaluate(`(() => {
        const frame = document.createElement('iframe');
        frame.id = 'ad';
        frame.src = ${JSON.stringify(`${EVIL}/ad/frame.html?type=${c.type}`)};
        document.body.appendChild(frame);
        return true;
      })()`);
      await until(() => game.evaluate(`window.__standInMessages.some((m) => m.type === 'ad-ready')`), 'the ad frame to start', WAIT_MS);
      // The ad frame posts already; the idle time is the library's pace before the game's own flood.
      await host.main.evaluate(TIMING);
      await until(() => host.main.evaluate(`window.__e2eTiming.samples.length >= ${IDLE_SAMPLES}`), 'the idle samples', WAIT_MS);
      const idle = await host.main.evaluate('window.__e2eTiming.samples.splice(0)');

      const flood = game.settle(`(${FLOOD})(${JSON.stringify({ kind: c.kind, ms: FLOOD_MS, last: c.last })})`, FLOOD_MS + WAIT_MS);
      const sent = await flood;
      const during = await host.main.evaluate('(window.__e2eTiming.running = false, window.__e2eTiming.samples.splice(0))');
      assert.equal(sent.ok, true, JSON.stringify(sent));
      const report = JSON.stringify({ idle, during, sent: sent.value });
      console.log(`${c.kind}: idle median ${median(idle)} ms, flood max ${Math.max(...during)} ms, ${report}`);
      // The library was answered all along, each time within a few hundred ms of its idle pace.
      const limit = allowedDelay(idle);
      assert.ok(during.every((ms) => ms <= limit), `a get_settings took over ${limit} ms: ${report}`);
      assert.ok(during.length >= (FLOOD_MS / SAMPLE_PAUSE_MS) / 4, `too few samples during the flood: ${report}`);
      // The flood was one: calls answered and thousands of messages posted.
      assert.ok(sent.value.allowed > 100 && sent.value.posts > 1000 && sent.value.adPosts > 1000, report);

      if (c.last !== null) {
        // The window ends in the state last asked, and stays there.
        await until(async () => (await isFullscreen(id)) === c.last, `the game window to end ${c.last ? 'fullscreen' : 'windowed'}`, WAIT_MS);
        await new Promise((resolve) => setTimeout(resolve, 1500));
        assert.equal(await isFullscreen(id), c.last);
      } else {
        assert.equal(await isFullscreen(id), true, 'room calls leave the window fullscreen');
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
