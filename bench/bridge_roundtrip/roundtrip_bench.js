// The page-to-host-and-back round trip of get_settings in the launcher against a bare
// script-message round trip in the same WebKitGTK build. Both loops run inside the page and are
// timed there with performance.now(), in batches (the clock is coarse, a batch is not).
// Needs GLIMRA_BINARY and BARE_ROUNDTRIP; run under a display (xvfb-run -a).
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const { freshHome, startHost, stopHost } = require('../../tests/e2e/lib/host_process');
const { attach } = require('../../tests/e2e/lib/inspector');
const { summary, describe, removeHome } = require('../startup/bench_support');

const rounds = Number(process.env.BENCH_ROUNDTRIP_ROUNDS || 4);
const batches = Number(process.env.BENCH_ROUNDTRIP_BATCHES || 8);
const perBatch = Number(process.env.BENCH_ROUNDTRIP_PER_BATCH || 250);
const bareProgram = process.env.BARE_ROUNDTRIP;
if (!bareProgram || !fs.existsSync(bareProgram)) throw new Error('BARE_ROUNDTRIP does not name the built bare program');

// Mean µs per call of each batch, after a warm-up; every answer is checked so a failing call
// cannot pass for a fast one.
function loop(call, check) {
  return `(async () => {
    const call = ${call};
    const check = ${check};
    for (let i = 0; i < 200; ++i) check(await call());
    const means = [];
    for (let b = 0; b < ${batches}; ++b) {
      const start = performance.now();
      for (let i = 0; i < ${perBatch}; ++i) check(await call());
      means.push((performance.now() - start) * 1000 / ${perBatch});
    }
    return means;
  })()`;
}

async function waitLoaded(page) {
  for (let tries = 0; tries < 400; ++tries) {
    if (await page.evaluate('document.readyState') === 'complete') return;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error('page never finished loading');
}

const launcherCall = loop(`() => window.__SHELL__.invoke('get_settings', {})`,
  `(answer) => { if (!answer || typeof answer !== 'object') throw new Error('get_settings gave ' + JSON.stringify(answer)); }`);
const bareCall = loop(
  `() => window.webkit.messageHandlers.bench.postMessage({ cmd: 'get_settings', args: {} })`,
  `(answer) => { if (!answer || answer.cmd !== 'get_settings') throw new Error('echo gave ' + JSON.stringify(answer)); }`);

async function timeIn(page, expression, what) {
  const outcome = await page.settle(expression, 300000);
  if (!outcome.ok) throw new Error(`${what} loop failed: ${outcome.error}`);
  return outcome.value;
}

async function startBare(home) {
  const port = 47900 + (process.pid % 50);
  const child = spawn(bareProgram, [], {
    env: { ...home.env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` }, stdio: ['ignore', 'ignore', 'inherit'],
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const stop = async () => { child.kill('SIGTERM'); await exited; };
  try {
    return { page: await attach(port, (url) => url.startsWith('app://localhost/')), stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

// Both programs stay up and take turns, so a change in the machine's load falls on both.
async function roundTrips() {
  const launcherHome = freshHome();
  const bareHome = freshHome();
  let host;
  let bare;
  try {
    host = await startHost(launcherHome);
    bare = await startBare(bareHome);
    await waitLoaded(host.main);
    await waitLoaded(bare.page);
    const launcher = [];
    const plain = [];
    for (let round = 0; round < rounds; ++round) {
      launcher.push(...await timeIn(host.main, launcherCall, 'get_settings'));
      plain.push(...await timeIn(bare.page, bareCall, 'bare'));
    }
    return { launcher, plain };
  } finally {
    await stopHost(host);
    if (bare) { bare.page.close(); await bare.stop(); }
    removeHome(launcherHome);
    removeHome(bareHome);
  }
}

async function main() {
  const times = await roundTrips();
  const launcher = summary(times.launcher);
  const bare = summary(times.plain);
  console.log(`bridge round trip, page to host and back (${rounds} alternating rounds of ${batches} batches of ${perBatch}, µs per call, per-batch means):`);
  console.log(`  launcher get_settings   ${describe(launcher, 'µs')}`);
  console.log(`  bare script message     ${describe(bare, 'µs')}`);
  console.log(`  ratio launcher / bare (medians)  ${(launcher.median / bare.median).toFixed(2)}`);
  console.log(JSON.stringify({ roundTrip: { launcher, bare, ratio: launcher.median / bare.median } }));
}

main().then(() => process.exit(0), (error) => { console.error(error.stack || String(error)); process.exit(1); });
