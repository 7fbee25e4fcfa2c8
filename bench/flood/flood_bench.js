// A game page floods the host while the launcher page keeps asking get_settings; prints how
// long the slowest get_settings took during each flood. Needs GLIMRA_BINARY from a build made
// with the loopback settings (the game window shows a stand-in page on a game host there) and
// a display (xvfb-run -a). Fixed loopback ports: run it where no test runs at the same time.
'use strict';
const { freshHome, startHost, stopHost, until } = require('../../tests/e2e/lib/host_process');
const { attach } = require('../../tests/e2e/lib/inspector');
const { startStandInGames } = require('../../tests/e2e/lib/stand_in_games');
const { summary, describe, removeHome } = require('../startup/bench_support');

const TAMSK_PORT = 47819;
const TAMSK_URL = `http://tamsk.test:${TAMSK_PORT}/play/?world=0`;
const rounds = Number(process.env.BENCH_FLOOD_ROUNDS || 3);

// Each flood is one burst of calls from the game page, made without waiting for any answer;
// the page then waits until every call has settled.
const FLOODS = [
  // The yardstick: the same probe while the game page sends nothing for a second.
  { name: 'no flood (1 s of quiet)', expression: `[new Promise((resolve) => setTimeout(resolve, 1000))]` },
  { name: '200 refused calls of 1 MB', expression: `(() => {
      const pad = 'x'.repeat(1 << 20);
      return Array.from({ length: 200 }, () => window.__SHELL_IPC__.invoke('get_settings', { pad }));
    })()` },
  { name: 'one call of 64 MB', expression: `[window.__SHELL_IPC__.invoke('set_fullscreen', { on: true, pad: 'x'.repeat(64 << 20) })]` },
  { name: '10000 set_fullscreen calls', expression: `Array.from({ length: 10000 }, () => window.__SHELL_IPC__.invoke('set_fullscreen', { on: true }))` },
  { name: '10000 refused calls', expression: `Array.from({ length: 10000 }, () => window.__SHELL_IPC__.invoke('play', { game: 'tamsk' }))` },
  { name: '2000 async set_remix calls', expression: `Array.from({ length: 2000 }, () => window.__SHELL_IPC__.invoke('set_remix', { connected: false, done: false }))` },
  { name: '10000 set_fullscreen calls, each after the last answer', expression: `[(async () => {
      for (let i = 0; i < 10000; ++i) await window.__SHELL_IPC__.invoke('set_fullscreen', { on: true });
    })()]` },
];

// The launcher page asks get_settings every 2 ms until told to stop, and keeps each time.
const PROBE_START = `(() => {
  window.__floodProbe = { stop: false, times: [], failures: 0 };
  const probe = window.__floodProbe;
  (async () => {
    while (!probe.stop) {
      const start = performance.now();
      try { await window.__SHELL__.invoke('get_settings', {}); } catch (_) { probe.failures++; }
      probe.times.push(performance.now() - start);
      await new Promise((resolve) => setTimeout(resolve, 2));
    }
    probe.done = true;
  })();
  return true;
})()`;

async function floodOnce(host, game, flood) {
  await host.main.evaluate(PROBE_START);
  await new Promise((resolve) => setTimeout(resolve, 200));
  const started = Date.now();
  const outcome = await game.settle(`Promise.allSettled(${flood.expression}).then((all) => ({
      answered: all.filter((r) => r.status === 'fulfilled').length,
      refused: all.filter((r) => r.status === 'rejected').length,
      reasons: [...new Set(all.filter((r) => r.status === 'rejected').map((r) => String(r.reason)))].slice(0, 3),
    }))`, 600000);
  const floodMs = Date.now() - started;
  await new Promise((resolve) => setTimeout(resolve, 200));
  await host.main.evaluate('window.__floodProbe.stop = true');
  await until(() => host.main.evaluate('window.__floodProbe.done === true'), 'the probe to stop', 20000);
  const probe = await host.main.evaluate('({ times: window.__floodProbe.times, failures: window.__floodProbe.failures })');
  if (!outcome.ok) throw new Error(`${flood.name}: ${outcome.error}`);
  const sorted = [...probe.times].sort((a, b) => a - b);
  const p99 = sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.99))];
  return { floodMs, ...outcome.value, slowest: sorted[sorted.length - 1], p99, calls: sorted.length, failures: probe.failures };
}

async function main() {
  const games = await startStandInGames([{ port: TAMSK_PORT, title: 'Tamsk' }]);
  const home = freshHome();
  let host = null;
  let game = null;
  const results = Object.fromEntries(FLOODS.map((f) => [f.name, []]));
  try {
    host = await startHost(home);
    await until(() => host.main.evaluate('document.readyState === "complete"'), 'the launcher page', 20000);
    const played = await host.main.settle(`window.__SHELL__.invoke('play', { game: 'tamsk' })`);
    if (!played.ok) throw new Error(`play: ${played.error}`);
    game = await attach(host.port, (url) => url === TAMSK_URL, 20000);
    await until(() => game.evaluate('document.readyState === "complete"'), 'the game page', 20000);
    for (let round = 0; round < rounds; ++round) {
      for (const flood of FLOODS) results[flood.name].push(await floodOnce(host, game, flood));
    }
  } finally {
    if (game) game.close();
    await stopHost(host);
    await games.close();
    removeHome(home);
  }
  console.log(`the launcher page's slowest get_settings while a game page floods the host (${rounds} rounds):`);
  for (const flood of FLOODS) {
    const runs = results[flood.name];
    const last = runs[runs.length - 1];
    console.log(`  ${flood.name}`);
    console.log(`    slowest get_settings  ${describe(summary(runs.map((r) => r.slowest)), 'ms')}`);
    console.log(`    99th percentile       ${describe(summary(runs.map((r) => r.p99)), 'ms')}`);
    console.log(`    flood settled in      ${describe(summary(runs.map((r) => r.floodMs)), 'ms')}`);
    console.log(`    answers               ${last.answered} answered, ${last.refused} refused ${JSON.stringify(last.reasons)}; ` +
      `${last.calls} get_settings meanwhile, ${last.failures} failed`);
  }
  console.log(JSON.stringify({ flood: results }));
}

main().then(() => process.exit(0), (error) => { console.error(error.stack || String(error)); process.exit(1); });
