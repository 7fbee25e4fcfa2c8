// Host memory of the launcher against a bare WebKitGTK window serving the same page: the PSS
// (with RSS and private memory) of each side's own process, not the web engine's helper
// processes, which both have, a moment after the page has loaded, and the mappings that differ
// most in one round. The launcher's update check makes its TLS handshake
// with a local stand-in first. Needs GLIMRA_BINARY, BARE_WINDOW and openssl; run under a
// display (xvfb-run -a).
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { freshHome, binary } = require('../../tests/e2e/lib/host_process');
const { summary, describe, removeHome } = require('../startup/bench_support');
const { startUpdateStandIn } = require('./update_stand_in');
const { startOwnDisplay } = require('./own_display');

const rounds = Number(process.env.BENCH_MEMORY_ROUNDS || 7);
const settleMs = Number(process.env.BENCH_MEMORY_SETTLE_MS || 3000);
const inTurns = process.env.BENCH_MEMORY_IN_TURNS === '1';
const readyTimeoutMs = 60000;
const bareWindow = process.env.BARE_WINDOW;
if (!bareWindow || !fs.existsSync(bareWindow)) throw new Error('BARE_WINDOW does not name the built bare window');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const mib = (kib) => kib / 1024;

// Resident, proportional and private memory of one process, in KiB.
function memoryOf(pid) {
  const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)[1]);
  return { pss: field('Pss'), rss: field('Rss'), uss: field('Private_Clean') + field('Private_Dirty') };
}

// PSS in KiB by what is mapped: a file's name, or [heap], [stack] and the like, anonymous
// mappings as "[anonymous]".
function pssByMapping(pid) {
  const byName = new Map();
  let name = null;
  for (const line of fs.readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const header = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (header) {
      name = header[1] ? path.basename(header[1]) : '[anonymous]';
      continue;
    }
    const pss = /^Pss:\s+(\d+) kB/.exec(line);
    if (pss && name) byName.set(name, (byName.get(name) || 0) + Number(pss[1]));
  }
  return byName;
}

async function until(check, what) {
  const deadline = Date.now() + readyTimeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// One side, started in a fresh home: { child, ready(), stop() }.
function start(side) {
  const home = freshHome();
  const child = spawn(side.command, side.args, { env: { ...home.env, ...side.env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '', stderr = '';
  child.stdout.on('data', (chunk) => { stdout += chunk; });
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const alive = () => {
    if (child.exitCode !== null || child.signalCode !== null) throw new Error(`${side.command} ended early: ${stderr}`);
    return true;
  };
  const startedAt = Date.now();
  return {
    child,
    alive,
    ready: async () => {
      await until(() => alive() && side.ready(child.pid, stdout), `${side.name} to be ready`);
      return Date.now() - startedAt;
    },
    stop: async () => {
      child.kill('SIGTERM');
      await exited;
      removeHome(home);
    },
  };
}

// Side by side (the default), each on a display of its own, so that what else on the machine
// maps the same libraries at that moment shares their pages with both alike, each sampled a
// moment after both are ready; the two then also share the web engine's pages with each other,
// which weighs what only the launcher maps a little more. In turns (BENCH_MEMORY_IN_TURNS=1), each runs alone, as a user
// runs it, which is fair only on a quiet machine.
async function sampleRound(sides, detail, round) {
  if (!inTurns) return sampleTogether(sides, ['launcher', 'bare'], detail);
  const order = round % 2 ? ['bare', 'launcher'] : ['launcher', 'bare'];
  const taken = {};
  for (const name of order) Object.assign(taken, await sampleTogether(sides, [name], detail));
  return taken;
}

async function sampleTogether(sides, names, detail) {
  const running = Object.fromEntries(names.map((name) => [name, start(sides[name])]));
  try {
    const times = await Promise.all(names.map((name) => running[name].ready()));
    const readyAfter = Object.fromEntries(names.map((name, i) => [name, times[i]]));
    await sleep(settleMs);
    const taken = {};
    for (const [name, side] of Object.entries(running)) {
      side.alive();
      taken[name] = { ...memoryOf(side.child.pid), readyAfter: readyAfter[name],
        mappings: detail ? pssByMapping(side.child.pid) : null };
    }
    return taken;
  } finally {
    await Promise.all(Object.values(running).map((side) => side.stop()));
  }
}

function largestDifferences(launcher, bare, count) {
  const names = new Set([...launcher.keys(), ...bare.keys()]);
  return [...names].map((name) => ({ name, diff: (launcher.get(name) || 0) - (bare.get(name) || 0) }))
    .filter((d) => Math.abs(d.diff) >= 64)
    .sort((a, b) => Math.abs(b.diff) - Math.abs(a.diff)).slice(0, count);
}

function maps(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/maps`, 'utf8');
  } catch (_) {
    return '';
  }
}

async function main() {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'glimra-bench-memory-'));
  const stand = await startUpdateStandIn(scratch);
  const displays = inTurns ? [] : await Promise.all([startOwnDisplay(), startOwnDisplay()]);
  const displayOf = (i) => (displays[i] ? { DISPLAY: displays[i].display } : {});
  const taken = { launcher: [], bare: [] };
  let detail = null;
  try {
    // The release settings' endpoints, as a CONNECT names them.
    const settings = JSON.parse(fs.readFileSync(path.join(__dirname, '../../context/settings/default.json'), 'utf8'));
    const endpoints = [settings.updates.product_site, settings.updates.game_site].map((site) => `${new URL(site).hostname}:443`);
    let endedBefore = 0;
    // The bare page asks no update endpoint; the launcher's page asks only its game service.
    const checked = () => endpoints.every((host) => stand.ended.slice(endedBefore).includes(host));
    const sides = {
      // Ready once its page has loaded (the gamepad thread, which loads SDL2, starts then) and
      // its update check is over: it has closed its connections to both endpoints.
      launcher: { name: 'the launcher', command: binary(), args: [], env: { ...stand.env, ...displayOf(0) },
        ready: (pid) => maps(pid).includes('libSDL2') && checked() },
      // Ready once its page has loaded: it prints the page's timing then.
      bare: { name: 'the bare window', command: bareWindow, args: ['--stay'], env: { ...stand.env, ...displayOf(1) },
        ready: (pid, stdout) => stdout.includes('\n') },
    };
    for (let round = 0; round < rounds; ++round) {
      const last = round === rounds - 1;
      endedBefore = stand.ended.length;
      const now = await sampleRound(sides, last, round);
      for (const side of ['launcher', 'bare']) taken[side].push(now[side]);
      if (last) detail = largestDifferences(now.launcher.mappings, now.bare.mappings, 12);
    }
  } finally {
    await Promise.all(displays.map((d) => d.close()));
    await stand.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  const figures = {};
  console.log(`host process memory ${settleMs / 1000} s after the page has loaded (${rounds} rounds, ` +
    `${inTurns ? 'each side alone, in turns' : 'both sides running side by side'}; ` +
    `load average ${os.loadavg().map((v) => v.toFixed(1)).join(' ')}):`);
  for (const [field, label] of [['pss', 'PSS'], ['rss', 'RSS'], ['uss', 'private (USS)']]) {
    const l = summary(taken.launcher.map((r) => mib(r[field]))), b = summary(taken.bare.map((r) => mib(r[field])));
    figures[field] = { launcher: l, bare: b, ratio: l.median / b.median };
    console.log(`  ${label}`);
    console.log(`    launcher          ${describe(l, 'MiB')}`);
    console.log(`    bare WebKitGTK    ${describe(b, 'MiB')}`);
    console.log(`    ratio launcher / bare (medians)  ${(l.median / b.median).toFixed(3)}`);
    // Each round's two samples are taken at the same moment: their ratio is the steadier figure.
    const ratios = summary(taken.launcher.map((r, i) => r[field] / taken.bare[i][field]));
    figures[field].roundRatio = ratios;
    console.log(`    ratio launcher / bare of each round  median ${ratios.median.toFixed(3)}, ` +
      `min ${ratios.min.toFixed(3)}, max ${ratios.max.toFixed(3)}`);
  }
  const ready = (side) => summary(taken[side].map((r) => r.readyAfter)).median.toFixed(0);
  console.log(`  ready after exec (medians): launcher ${ready('launcher')} ms, bare ${ready('bare')} ms`);
  console.log('largest PSS differences by mapping, launcher - bare, last round:');
  for (const d of detail) console.log(`  ${(d.diff >= 0 ? '+' : '') + mib(d.diff).toFixed(2)} MiB  ${d.name}`);
  console.log(JSON.stringify({ memory: { ...figures, settleMs,
    runs: Object.fromEntries(Object.entries(taken).map(([side, runs]) => [side, runs.map(({ mappings, ...r }) => r)])) } }));
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
