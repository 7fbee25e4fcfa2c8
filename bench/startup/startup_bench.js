// Start-up of the launcher against a bare WebKitGTK window loading the same page, both timed
// from exec to the page's load event (navigation timing read in the page, as epoch ms), and the
// exec-to-exit time of a second start while one instance runs.
// Needs GLIMRA_BINARY and BARE_WINDOW; run under a display (xvfb-run -a).
'use strict';
const { spawn, execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { freshHome, startHost, stopHost } = require('../../tests/e2e/lib/host_process');
const { summary, describe, removeHome } = require('./bench_support');

const repetitions = Number(process.env.BENCH_STARTUP_RUNS || 7);
const secondStartRuns = Number(process.env.BENCH_SECOND_START_RUNS || 30);
const bareWindow = process.env.BARE_WINDOW;
if (!bareWindow || !fs.existsSync(bareWindow)) throw new Error('BARE_WINDOW does not name the built bare window');

const timingExpression = `(() => { const n = performance.getEntriesByType('navigation')[0];
  return { timeOrigin: performance.timeOrigin, loadEventEnd: n ? n.loadEventEnd : 0,
           timingLoadEventEnd: performance.timing.loadEventEnd }; })()`;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function loadedAt(timing) {
  return timing.timeOrigin + timing.loadEventEnd;
}

async function launcherOnce() {
  const home = freshHome();
  const execAt = Date.now();
  const host = await startHost(home);
  try {
    for (let tries = 0; tries < 400; ++tries) {
      const timing = await host.main.evaluate(timingExpression);
      if (timing.loadEventEnd > 0) return loadedAt(timing) - execAt;
      await sleep(25);
    }
    throw new Error('the launcher page never finished loading');
  } finally {
    await stopHost(host);
    removeHome(home);
  }
}

function bareOnce() {
  const home = freshHome();
  return new Promise((resolve, reject) => {
    const execAt = Date.now();
    const child = spawn(bareWindow, [], { env: home.env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => { stdout += chunk; });
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    const timer = setTimeout(() => child.kill('SIGKILL'), 30000);
    child.on('exit', (code) => {
      clearTimeout(timer);
      removeHome(home);
      const line = stdout.split('\n').find((l) => l.startsWith('{'));
      if (code !== 0 || !line) return reject(new Error(`bare window failed (${code}): ${stderr}`));
      const report = JSON.parse(line);
      resolve({ loaded: loadedAt(report.timing) - execAt, finished: report.finishedMs - execAt });
    });
  });
}

function run(command, args, options) {
  return new Promise((resolve) => {
    execFile(command, args, options, (error, stdout, stderr) =>
      resolve({ code: error ? (typeof error.code === 'number' ? error.code : 1) : 0, stdout, stderr }));
  });
}

async function secondStart() {
  const home = freshHome();
  const first = await startHost(home);
  const exported = path.join(home.root, 'second-start.json');
  try {
    const probe = await run(process.env.GLIMRA_BINARY, [], { env: home.env, timeout: 20000 });
    if (probe.code !== 0) throw new Error(`a second start exited with ${probe.code}: ${probe.stderr}`);
    const timed = await run('hyperfine', ['-N', '--warmup', '3', '--runs', String(secondStartRuns),
      '--export-json', exported, process.env.GLIMRA_BINARY], { env: home.env, timeout: 120000 });
    if (timed.code !== 0) throw new Error(`hyperfine failed: ${timed.stderr}`);
    const result = JSON.parse(fs.readFileSync(exported, 'utf8')).results[0];
    if (first.child.exitCode !== null) throw new Error('the first instance did not survive the second starts');
    return summary(result.times.map((seconds) => seconds * 1000));
  } finally {
    await stopHost(first);
    removeHome(home);
  }
}

async function main() {
  // One of each first, untimed, so neither side pays for a cold file cache.
  await launcherOnce();
  await bareOnce();
  const launcher = [];
  const bareLoaded = [];
  const bareFinished = [];
  for (let i = 0; i < repetitions; ++i) {
    launcher.push(await launcherOnce());
    const bare = await bareOnce();
    bareLoaded.push(bare.loaded);
    bareFinished.push(bare.finished);
  }
  const l = summary(launcher);
  const b = summary(bareLoaded);
  const f = summary(bareFinished);
  const second = await secondStart();
  console.log('start-up, exec to the launcher page\'s load event (loadEventEnd):');
  console.log(`  launcher          ${describe(l, 'ms')}`);
  console.log(`  bare WebKitGTK    ${describe(b, 'ms')}`);
  console.log(`  bare, load-changed FINISHED  ${describe(f, 'ms')}`);
  console.log(`  ratio launcher / bare (medians)  ${(l.median / b.median).toFixed(2)}`);
  console.log(`second start while one instance runs, exec to exit: ${describe(second, 'ms')}`);
  console.log(JSON.stringify({ startup: { launcher: l, bare: b, bareFinished: f, ratio: l.median / b.median },
    secondStart: second }));
}

main().then(() => process.exit(0), (error) => { console.error(error.stack || String(error)); process.exit(1); });
