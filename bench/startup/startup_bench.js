// Start-up of the launcher against a bare WebKitGTK window loading the same page, both timed
// from exec to the page's load event (navigation timing read in the page, as epoch ms), and a
// second start while one instance runs against an exec of /bin/true, taken in turns. Traced
// runs of each add a phase breakdown. Needs GLIMRA_BINARY and BARE_WINDOW, strace, xev and
// hyperfine; run under a display (xvfb-run -a).
'use strict';
const { spawn, execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { attach } = require('../../tests/e2e/lib/inspector');
const { freshHome, startHost, stopHost, binary } = require('../../tests/e2e/lib/host_process');
const { summary, describe, removeHome } = require('./bench_support');
const { straceArgs, parseTrace, launcherMarks, commonMarks, secondStartMarks, watchMaps } = require('./phases');

const repetitions = Number(process.env.BENCH_STARTUP_RUNS || 7);
const tracedRuns = Number(process.env.BENCH_TRACED_RUNS || 3);
const secondStartRounds = Number(process.env.BENCH_SECOND_START_ROUNDS || 10);
const attachDelayMs = Number(process.env.BENCH_ATTACH_DELAY_MS || 4000);
const bareWindow = process.env.BARE_WINDOW;
if (!bareWindow || !fs.existsSync(bareWindow)) throw new Error('BARE_WINDOW does not name the built bare window');

const timingExpression = `(() => { const n = performance.getEntriesByType('navigation')[0];
  return { timeOrigin: performance.timeOrigin, loadEventEnd: n ? n.loadEventEnd : 0,
           timingLoadEventEnd: performance.timing.loadEventEnd }; })()`;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'glimra-bench-'));
let tracedPort = 48900 + (process.pid % 50);
let idlePort = 48950 + (process.pid % 50);

function mappedAfter(maps, execAt) {
  const at = maps.firstAfter(execAt);
  return at == null ? null : at - execAt;
}

function loadedAt(timing) {
  return timing.timeOrigin + timing.loadEventEnd;
}

async function pageLoadedAt(page) {
  for (let tries = 0; tries < 400; ++tries) {
    const timing = await page.evaluate(timingExpression);
    if (timing.loadEventEnd > 0) return loadedAt(timing);
    await sleep(25);
  }
  throw new Error('the launcher page never finished loading');
}

// The inspector is attached only once the page has had time to load: a session open during the
// load slows the page it watches, and the navigation timing read afterwards is the same.
async function attachAfterLoad(port) {
  await sleep(attachDelayMs);
  return attach(port, (url) => url.startsWith('app://localhost/'));
}

async function launcherOnce(maps) {
  const home = freshHome();
  const execAt = Date.now();
  const host = await startHost(home, { waitForPage: false });
  try {
    host.main = await attachAfterLoad(host.port);
    const loaded = await pageLoadedAt(host.main);
    return { load: loaded - execAt, map: mappedAfter(maps, execAt) };
  } finally {
    await stopHost(host);
    removeHome(home);
  }
}

// The launcher under strace; it is ended once its page has loaded.
async function launcherTraced() {
  const home = freshHome();
  const trace = path.join(scratch, `launcher-${tracedPort}.trace`);
  const port = tracedPort++;
  const tracer = spawn('strace', straceArgs(trace, [binary()]), {
    env: { ...home.env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` },
    stdio: 'ignore',
  });
  const ended = new Promise((resolve) => tracer.on('exit', resolve));
  let page = null;
  try {
    page = await attachAfterLoad(port);
    const loaded = await pageLoadedAt(page);
    return { ...launcherMarks(await endTraced(tracer, ended, trace)), load: loaded };
  } finally {
    if (page) page.close();
    if (tracer.exitCode === null) tracer.kill('SIGKILL');
    removeHome(home);
  }
}

// Ends the traced program (strace's child) and reads the trace once strace has written it.
async function endTraced(tracer, ended, trace) {
  const children = fs.readFileSync(`/proc/${tracer.pid}/task/${tracer.pid}/children`, 'utf8').trim().split(/\s+/);
  for (const pid of children.filter(Boolean)) process.kill(Number(pid), 'SIGTERM');
  await Promise.race([ended, sleep(10000)]);
  return parseTrace(trace);
}

function bareOnce(maps, trace = null) {
  const home = freshHome();
  return new Promise((resolve, reject) => {
    const execAt = Date.now();
    const [command, args] = trace ? ['strace', straceArgs(trace, [bareWindow])] : [bareWindow, []];
    // The same inspector server as the launcher's, never attached to.
    const env = { ...home.env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${idlePort++}` };
    const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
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
      const loaded = loadedAt(report.timing);
      if (trace) return resolve({ ...commonMarks(parseTrace(trace)), load: loaded });
      resolve({ load: loaded - execAt, map: mappedAfter(maps, execAt) });
    });
  });
}

function run(command, args, options) {
  return new Promise((resolve) => {
    execFile(command, args, options, (error, stdout, stderr) =>
      resolve({ code: error ? (typeof error.code === 'number' ? error.code : 1) : 0, stdout, stderr }));
  });
}

// Rounds of a few runs of each command, in turns, so both see the same machine.
async function secondStartsInTurns(env) {
  const exported = path.join(scratch, 'second-start.json');
  const launcher = [];
  const bin = [];
  for (let round = 0; round < secondStartRounds; ++round) {
    const timed = await run('hyperfine', ['-N', '--warmup', '1', '--runs', '3', '--export-json', exported,
      process.env.GLIMRA_BINARY, '/bin/true'], { env, timeout: 120000 });
    if (timed.code !== 0) throw new Error(`hyperfine failed: ${timed.stderr}`);
    const [ours, truth] = JSON.parse(fs.readFileSync(exported, 'utf8')).results;
    launcher.push(...ours.times.map((seconds) => seconds * 1000));
    bin.push(...truth.times.map((seconds) => seconds * 1000));
  }
  return { launcher: summary(launcher), bin: summary(bin) };
}

async function secondStartTraced(env, index) {
  const trace = path.join(scratch, `second-${index}.trace`);
  const traced = await run('strace', straceArgs(trace, [process.env.GLIMRA_BINARY]), { env, timeout: 20000 });
  if (traced.code !== 0) throw new Error(`a traced second start exited with ${traced.code}: ${traced.stderr}`);
  return secondStartMarks(parseTrace(trace));
}

async function secondStart() {
  const home = freshHome();
  const first = await startHost(home);
  try {
    const probe = await run(process.env.GLIMRA_BINARY, [], { env: home.env, timeout: 20000 });
    if (probe.code !== 0) throw new Error(`a second start exited with ${probe.code}: ${probe.stderr}`);
    const timed = await secondStartsInTurns(home.env);
    const traced = [];
    for (let i = 0; i < 10; ++i) traced.push(await secondStartTraced(home.env, i));
    if (first.child.exitCode !== null) throw new Error('the first instance did not survive the second starts');
    return { ...timed, traced };
  } finally {
    await stopHost(first);
    removeHome(home);
  }
}

// The median over runs of each mark's time after exec; null where a run lacked the mark.
function markMedians(runs, names) {
  const medians = {};
  for (const name of names) {
    const values = runs.map((r) => (r[name] != null && r.exec != null ? r[name] - r.exec : null)).filter((v) => v != null);
    medians[name] = values.length ? summary(values).median : null;
  }
  return medians;
}

const STARTUP_MARKS = [
  ['main', 'main (the program\'s libraries loaded)'],
  ['instanceCheck', 'context made, instance check'],
  ['backendModule', 'backend module opened'],
  ['display', 'display connection (GTK started)'],
  ['webProcess', 'web process started'],
  ['load', 'page load event'],
];
const SECOND_START_MARKS = [
  ['main', 'main (the program\'s libraries loaded)'],
  ['instanceCheck', 'context made, instance check'],
  ['signal', 'connected to the running instance'],
  ['exit', 'exit'],
];

function cell(value) {
  return value == null ? '—' : `${value.toFixed(1)} ms`;
}

async function main() {
  const maps = watchMaps();
  await sleep(500);
  // One of each first, untimed, so neither side pays for a cold file cache.
  await launcherOnce(maps);
  await bareOnce(maps);
  const launcher = [];
  const bare = [];
  for (let i = 0; i < repetitions; ++i) {
    launcher.push(await launcherOnce(maps));
    bare.push(await bareOnce(maps));
  }
  const launcherTraces = [];
  const bareTraces = [];
  for (let i = 0; i < tracedRuns; ++i) {
    launcherTraces.push(await launcherTraced());
    bareTraces.push(await bareOnce(maps, path.join(scratch, `bare-${i}.trace`)));
  }
  maps.stop();
  const second = await secondStart();

  const l = summary(launcher.map((r) => r.load));
  const b = summary(bare.map((r) => r.load));
  const lm = summary(launcher.map((r) => r.map).filter((v) => v != null));
  const bm = summary(bare.map((r) => r.map).filter((v) => v != null));
  const startupRatio = l.median / b.median;
  console.log('start-up, exec to the page\'s load event (loadEventEnd), runs in turns:');
  console.log(`  launcher          ${describe(l, 'ms')}`);
  console.log(`  bare WebKitGTK    ${describe(b, 'ms')}`);
  console.log(`  ratio launcher / bare (medians)  ${startupRatio.toFixed(2)}`);
  console.log('exec to the first window mapped:');
  console.log(`  launcher          ${describe(lm, 'ms')}`);
  console.log(`  bare WebKitGTK    ${describe(bm, 'ms')}`);
  console.log(`  ratio launcher / bare (medians)  ${(lm.median / bm.median).toFixed(2)}`);

  const names = STARTUP_MARKS.map(([name]) => name);
  const lp = markMedians(launcherTraces, names);
  const bp = markMedians(bareTraces, names);
  console.log(`phases, ms after exec (medians of ${tracedRuns} runs under strace, which slows both a little):`);
  for (const [name, label] of STARTUP_MARKS) {
    console.log(`  ${label.padEnd(42)} launcher ${cell(lp[name]).padStart(10)}   bare ${cell(bp[name]).padStart(10)}`);
  }

  const secondRatio = second.launcher.median / second.bin.median;
  console.log(`second start while one instance runs, exec to exit (${secondStartRounds} rounds of 3 runs each, in turns):`);
  console.log(`  launcher          ${describe(second.launcher, 'ms')}`);
  console.log(`  /bin/true         ${describe(second.bin, 'ms')}`);
  console.log(`  ratio launcher / true (medians)  ${secondRatio.toFixed(2)}`);
  const sp = markMedians(second.traced, SECOND_START_MARKS.map(([name]) => name));
  console.log(`second-start phases, ms after exec (medians of ${second.traced.length} runs under strace):`);
  for (const [name, label] of SECOND_START_MARKS) console.log(`  ${label.padEnd(42)} ${cell(sp[name]).padStart(10)}`);

  console.log(JSON.stringify({
    startup: { launcher: l, bare: b, ratio: startupRatio, runs: { launcher: launcher.map((r) => r.load), bare: bare.map((r) => r.load) }, firstMap: { launcher: lm, bare: bm }, phases: { launcher: lp, bare: bp } },
    secondStart: { launcher: second.launcher, bin: second.bin, ratio: secondRatio, phases: sp },
  }));
}

main().then(() => {
  fs.rmSync(scratch, { recursive: true, force: true });
  process.exit(0);
}, (error) => { console.error(error.stack || String(error)); process.exit(1); });
