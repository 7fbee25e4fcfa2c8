// Self-update of an installed tree: endpoints on a local HTTPS server (the first one down),
// a package made and signed by the packaging tool with the development key.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { freshHome, startHost, stopHost, run, until } = require('../lib/host_process');
const { startUpdateSite } = require('../lib/update_server');
const { startTestProxy } = require('../lib/test_proxy');

const PRODUCT_PORT = 47825;  // the first endpoint: nobody listens there
const GAME_SITE = 'https://www.glimra.test:47826';
const GAME_PORT = 47826;
const build = process.env.GLIMRA_BUILD_DIR;
// A start, an install or a restart on a slow, loaded machine: what a wait allows before it fails.
const SLOW_MS = 120000;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'glimra-update-'));

async function install(prefix, program) {
  const done = await run('cmake', ['--install', build, '--prefix', prefix]);
  assert.equal(done.code, 0, done.stderr);
  if (program) fs.copyFileSync(program, path.join(prefix, 'lib/glimra/glimra'));
  return path.join(prefix, 'lib/glimra');
}

// A signed package of a tree, at this build's version.
async function makePackage(tree, out) {
  const made = await run(process.env.GLIMRA_PACKAGER, ['--tree', tree, '--version', process.env.GLIMRA_VERSION,
    '--secret-key', process.env.GLIMRA_DEV_KEY, '--url', `${GAME_SITE}/download/package.tar.gz`, '--out', out]);
  assert.equal(made.code, 0, made.stderr);
  const name = `glimra-${process.env.GLIMRA_VERSION}-linux-x86_64.tar.gz`;
  return {
    bytes: fs.readFileSync(path.join(out, name)),
    manifest: JSON.parse(fs.readFileSync(path.join(out, 'latest.json'), 'utf8')),
  };
}

// The package: this build's tree, at this build's version.
let packageFiles;
test.before(async () => {
  const tree = await install(path.join(work, 'new'));
  packageFiles = {
    program: fs.readFileSync(path.join(tree, 'glimra')),
    olderProgram: fs.readFileSync(process.env.GLIMRA_OLDER_BINARY),
    ...await makePackage(tree, path.join(work, 'dist')),
  };
});
test.after(() => fs.rmSync(work, { recursive: true, force: true }));

// A package signed with the development key by Debian's minisign as `version`, whatever its
// tree's program is: what a packaging slip would give.
async function signAs(tree, version, out) {
  fs.mkdirSync(out, { recursive: true });
  const name = `glimra-${version}-linux-x86_64.tar.gz`;
  const file = path.join(out, name);
  const packed = await run('tar', ['-C', tree, '-czf', file, '.']);
  assert.equal(packed.code, 0, packed.stderr);
  const signed = await run('minisign', ['-S', '-q', '-s', process.env.GLIMRA_DEV_KEY, '-m', file,
    '-t', `version:${version}\tfile:${name}\thashed`]);
  assert.equal(signed.code, 0, signed.stderr);
  const signature = fs.readFileSync(`${file}.minisig`, 'utf8');
  return {
    bytes: fs.readFileSync(file),
    manifest: { version, platforms: { 'linux-x86_64': { url: `${GAME_SITE}/download/package.tar.gz`, signature } } },
  };
}

// The folder that holds the tree, with what an update keeps beside it.
function besideTree(s) {
  return fs.readdirSync(path.dirname(s.app)).sort();
}

// A program folder as the build makes it: the program with its module and extension beside
// the build's own files, and no install behind it.
function buildTreeOf(root, program) {
  const folder = path.join(root, 'src/main');
  fs.mkdirSync(path.join(folder, 'CMakeFiles/glimra.dir'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'CMakeFiles/glimra.dir/link.txt'), 'c++ main.cpp.o -o glimra\n');
  fs.writeFileSync(path.join(folder, 'cmake_install.cmake'), '# install script\n');
  fs.writeFileSync(path.join(folder, 'libglimra_host_setup.a'), '!<arch>\n');
  fs.copyFileSync(program, path.join(folder, 'glimra'));
  const installed = path.join(work, 'new/lib/glimra');
  fs.copyFileSync(path.join(installed, 'libglimra-gtk-backend.so'), path.join(folder, 'libglimra-gtk-backend.so'));
  fs.cpSync(path.join(installed, 'webext'), path.join(folder, 'webext'), { recursive: true });
  return folder;
}

// Every file of a folder with its bytes, to tell that nothing changed.
function snapshot(folder) {
  return fs.readdirSync(folder, { recursive: true }).sort().map((name) => {
    const file = path.join(folder, name);
    return [name, fs.statSync(file).isFile() ? fs.readFileSync(file).toString('base64') : 'folder'];
  });
}

// One scenario: an installed older tree, its update site and a started host.
async function scenario(name, { manifest = packageFiles.manifest, bytes = packageFiles.bytes, holdPackageMs = 0,
  program = process.env.GLIMRA_OLDER_BINARY, args = [], buildTree = false } = {}) {
  const prefix = path.join(work, name);
  const app = buildTree ? buildTreeOf(prefix, program) : await install(prefix, program);
  const start = buildTree ? path.join(app, 'glimra') : path.join(prefix, 'bin/glimra');
  let release = () => {};
  const held = new Promise((resolve) => { release = resolve; });
  const site = await startUpdateSite(GAME_PORT, {
    '/glimra/latest.json': (req, res) => res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(manifest)),
    '/download/package.tar.gz': async (req, res) => {
      if (holdPackageMs) await Promise.race([held, new Promise((r) => setTimeout(r, holdPackageMs))]);
      res.writeHead(200, { 'content-type': 'application/octet-stream' }).end(bytes);
    },
  });
  const proxy = await startTestProxy();
  const home = freshHome();
  let host;
  try {
    host = await startHost(home, { program: start, args, env: proxy.env, pageTimeoutMs: SLOW_MS });
  } catch (error) {
    // The next scenario needs the site's fixed port.
    await site.close();
    await proxy.close();
    throw error;
  }
  const s = { prefix, app, site, proxy, home, host, release, asked: (url) => site.requests.filter((r) => r.url === url).length };
  s.notice = () => s.host.main.evaluate('document.getElementById("upd").hidden ? null : document.getElementById("upd").textContent');
  s.close = async () => {
    await stopHost(s.host);
    await site.close();
    await proxy.close();
  };
  return s;
}

// The launcher processes running from this program file, but for the one given.
function processesOf(program, except) {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      if (Number(pid) !== except && fs.readlinkSync(`/proc/${pid}/exe`) === program) found.push(Number(pid));
    } catch (_) { /* gone or not ours */ }
  }
  return found;
}

// The windows the window manager shows for one process.
async function windowsOf(pid) {
  const { stdout } = await run('wmctrl', ['-lp']);
  return stdout.split('\n').filter((line) => line.split(/\s+/)[2] === String(pid));
}

test('an update found at the second endpoint installs, and the new version comes up in its place', async () => {
  // The package waits for the release: the notice is read while the old host still runs.
  const s = await scenario('installs', { holdPackageMs: SLOW_MS, args: ['--kept-argument'] });
  const modeBefore = fs.statSync(s.app).mode;
  const shareBefore = snapshot(path.join(s.prefix, 'share'));
  let newPid = 0;
  try {
    await until(() => s.notice(), 'the updating notice', SLOW_MS);
    assert.equal(await s.notice(), `Updating GLIMRA to ${process.env.GLIMRA_VERSION}. It restarts by itself in a moment.`);
    assert.ok(s.proxy.hosts.includes(`launcher.glimra.test:${PRODUCT_PORT}`), 'the first endpoint was tried first');
    s.release();
    const end = await s.host.exited;
    assert.deepEqual([end.code, end.signal], [0, null], end.stderr);
    const request = s.site.requests.find((r) => r.url === '/download/package.tar.gz');
    assert.equal(request.accept, 'application/octet-stream');
    assert.equal(request.host, 'www.glimra.test:47826');

    assert.ok(fs.readFileSync(path.join(s.app, 'glimra')).equals(packageFiles.program), 'the new program is in place');
    assert.deepEqual(fs.readdirSync(path.dirname(s.app)), ['glimra'], 'no staging or old tree is left');
    assert.equal((fs.statSync(s.app).mode & 0o7777).toString(8), (modeBefore & 0o7777).toString(8), 'the tree keeps its mode');
    assert.ok(shareBefore.some(([name]) => name.endsWith('.desktop')), 'the install made a desktop entry');
    assert.deepEqual(snapshot(path.join(s.prefix, 'share')), shareBefore, 'the update replaced only lib/glimra');
    const program = path.join(s.app, 'glimra');
    // The old host ended only once the new one had said that its page was up.
    newPid = processesOf(program, s.host.child.pid)[0];
    assert.ok(newPid, 'the new process runs');
    assert.deepEqual(fs.readFileSync(`/proc/${newPid}/cmdline`, 'utf8').split('\0').slice(1, -1), ['--kept-argument']);
    // Its window is up: it said so itself before the old host ended.
    await until(async () => (await windowsOf(newPid)).length > 0, 'the new program\'s window', SLOW_MS);
    // The new version asks again, finds no newer one, and does not download.
    await until(() => s.asked('/glimra/latest.json') >= 2, 'the new version to check', SLOW_MS);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(s.asked('/download/package.tar.gz'), 1);
    assert.ok(fs.existsSync(`/proc/${newPid}`), 'the new process runs on');
    assert.ok((await windowsOf(newPid)).length > 0, 'the new program\'s window stays up');
  } finally {
    if (newPid) {
      process.kill(newPid, 'SIGTERM');
      await until(() => !fs.existsSync(`/proc/${newPid}`) || fs.readFileSync(`/proc/${newPid}/stat`, 'utf8').includes(') Z'),
        'the new process to end');
    }
    await s.close();
  }
});

test('a game window opened during the download puts the install off to the next start', async () => {
  const s = await scenario('later', { holdPackageMs: 8000 });
  try {
    await until(() => s.notice(), 'the updating notice');
    const played = await s.host.main.settle('window.__SHELL__.invoke("play", { game: "tamsk" })');
    assert.deepEqual(played, { ok: true, value: null });
    s.release();
    await until(async () => (await s.notice()) === 'A GLIMRA update is ready. It installs the next time you start GLIMRA.',
      'the updated-later notice');
    assert.ok(fs.readFileSync(path.join(s.app, 'glimra')).equals(packageFiles.olderProgram), 'nothing was installed');
    assert.equal(s.host.child.exitCode, null, 'the host runs on');
  } finally {
    await s.close();
  }
});

test('a game opened while the new program is checked keeps running: the install waits for the next start', async () => {
  // The package's program holds its check until the game is open, once the test asks it to.
  const gate = path.join(work, 'check-gate');
  const checking = path.join(work, 'check-running');
  const go = path.join(work, 'check-go');
  const tree = path.join(work, 'slow-check-tree');
  fs.cpSync(path.join(work, 'new/lib/glimra'), tree, { recursive: true });
  fs.writeFileSync(path.join(tree, 'glimra'), `#!/bin/sh
if [ "$SHELL_TREE_CHECK" = 1 ]; then
  if [ -e '${gate}' ]; then touch '${checking}'; while [ ! -e '${go}' ]; do sleep 0.05; done; fi
  echo '${process.env.GLIMRA_VERSION}'; exit 0
fi
exit 1
`, { mode: 0o755 });
  const slow = await makePackage(tree, path.join(work, 'dist-slow-check'));
  fs.writeFileSync(gate, '');
  const s = await scenario('game-during-check', slow);
  try {
    await until(() => fs.existsSync(checking), 'the new program\'s check', SLOW_MS);
    const played = await s.host.main.settle('window.__SHELL__.invoke("play", { game: "tamsk" })');
    assert.deepEqual(played, { ok: true, value: null });
    fs.writeFileSync(go, '');
    await until(async () => (await s.notice()) === 'A GLIMRA update is ready. It installs the next time you start GLIMRA.',
      'the updated-later notice', SLOW_MS);
    assert.ok(fs.readFileSync(path.join(s.app, 'glimra')).equals(packageFiles.olderProgram), 'nothing was installed');
    assert.deepEqual(besideTree(s), ['glimra'], 'no staging, kept tree or record is left');
    assert.equal(s.host.child.exitCode, null, 'the host runs on');
    const open = await s.host.main.settle('window.__SHELL__.invoke("games_open", {})');
    assert.deepEqual(open, { ok: true, value: ['tamsk'] }, 'the game runs on');
  } finally {
    for (const file of [gate, checking, go]) fs.rmSync(file, { force: true });
    await s.close();
  }
});

test('a tampered package is not installed, the notice is taken back and the host runs on', async () => {
  const bytes = Buffer.from(packageFiles.bytes);
  bytes[bytes.length >> 1] ^= 0x40;
  const s = await scenario('tampered', { bytes });
  try {
    await until(async () => /could not update/.test((await s.notice()) || ''), 'the failure note');
    assert.equal(await s.notice(), `GLIMRA could not update to ${process.env.GLIMRA_VERSION}. It keeps running this version.`);
    assert.ok(fs.readFileSync(path.join(s.app, 'glimra')).equals(packageFiles.olderProgram), 'nothing was installed');
    assert.deepEqual(fs.readdirSync(path.dirname(s.app)), ['glimra'], 'no staging folder is left');
    const answer = await s.host.main.settle('window.__SHELL__.invoke("get_settings", {})');
    assert.equal(answer.ok, true, 'the host still answers');
  } finally {
    await s.close();
  }
});

test('the same version offered: no notice, no download', async () => {
  const s = await scenario('same', { program: null });
  try {
    await until(() => s.asked('/glimra/latest.json') >= 1, 'the check');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(await s.notice(), null);
    assert.equal(s.asked('/download/package.tar.gz'), 0);
    assert.ok(fs.readFileSync(path.join(s.app, 'glimra')).equals(packageFiles.program));
  } finally {
    await s.close();
  }
});

test('a new program that cannot start is never swapped in: the old one runs on and a second start signals it', async () => {
  // Signed and executable, but not a program.
  const tree = path.join(work, 'broken-tree');
  fs.cpSync(path.join(work, 'new/lib/glimra'), tree, { recursive: true });
  fs.writeFileSync(path.join(tree, 'glimra'), 'not a program\n', { mode: 0o755 });
  // The packaging tool refuses such a tree: signed by hand.
  const broken = await signAs(tree, process.env.GLIMRA_VERSION, path.join(work, 'dist-broken'));
  const s = await scenario('broken', broken);
  try {
    await until(async () => /could not update/.test((await s.notice()) || ''), 'the failure note');
    assert.equal(await s.notice(), `GLIMRA could not update to ${process.env.GLIMRA_VERSION}. It keeps running this version.`);
    assert.ok(fs.readFileSync(path.join(s.app, 'glimra')).equals(packageFiles.olderProgram), 'the old program is in place');
    assert.deepEqual(fs.readdirSync(path.dirname(s.app)), ['glimra'], 'no staging or old tree is left');
    assert.equal(s.host.child.exitCode, null, 'the old program runs on');

    const second = await startHost(s.home, { program: path.join(s.prefix, 'bin/glimra'), waitForPage: false, env: s.proxy.env });
    const end = await Promise.race([second.exited, new Promise((resolve) => setTimeout(() => resolve(null), 15000))]);
    if (!end) second.child.kill('SIGKILL');
    assert.ok(end, 'the second start ran as an instance of its own');
    assert.deepEqual([end.code, end.signal], [0, null], `the second start handed over and ended: ${end.stderr}`);
    const answer = await s.host.main.settle('window.__SHELL__.invoke("get_settings", {})');
    assert.equal(answer.ok, true, 'the first instance still answers');
  } finally {
    await s.close();
  }
});

test('a program run from the build tree checks but installs nothing and tells the page nothing', async () => {
  const s = await scenario('build-tree', { buildTree: true });
  const before = snapshot(s.app);
  try {
    await until(() => s.asked('/glimra/latest.json') >= 1, 'the check');
    // A download would follow the check at once.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.equal(await s.notice(), null, 'no notice');
    assert.equal(s.asked('/download/package.tar.gz'), 0, 'no download');
    assert.equal(s.host.child.exitCode, null, 'the host runs on');
    assert.deepEqual(fs.readdirSync(path.dirname(s.app)), ['main'], 'no staging or old folder beside it');
  } finally {
    await s.close();
  }
  assert.deepEqual(snapshot(s.app), before, 'the folder is untouched');
});

test('an old package offered under a higher manifest version is refused: no notice, no download, no restart', async () => {
  // A real package of the older program, signed as what it is, in a manifest that claims more.
  const tree = await install(path.join(work, 'old-package'), process.env.GLIMRA_OLDER_BINARY);
  const out = path.join(work, 'old-dist');
  const made = await run(process.env.GLIMRA_PACKAGER, ['--tree', tree, '--version', '0.0.1-older',
    '--secret-key', process.env.GLIMRA_DEV_KEY, '--url', `${GAME_SITE}/download/package.tar.gz`, '--out', out]);
  assert.equal(made.code, 0, made.stderr);
  const manifest = JSON.parse(fs.readFileSync(path.join(out, 'latest.json'), 'utf8'));
  manifest.version = '9.9.9';
  const bytes = fs.readFileSync(path.join(out, 'glimra-0.0.1-older-linux-x86_64.tar.gz'));
  const s = await scenario('downgrade', { manifest, bytes, program: null });
  try {
    await until(() => s.asked('/glimra/latest.json') >= 1, 'the check');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(await s.notice(), null);
    assert.equal(s.asked('/download/package.tar.gz'), 0);
    const program = path.join(s.app, 'glimra');
    assert.ok(fs.readFileSync(program).equals(packageFiles.program), 'the running version stays installed');
    assert.equal(s.host.child.exitCode, null, 'the host runs on');
    assert.deepEqual(processesOf(program, s.host.child.pid), [], 'no other process was started');
    const answer = await s.host.main.settle('window.__SHELL__.invoke("get_settings", {})');
    assert.equal(answer.ok, true, 'the host still answers');
  } finally {
    await s.close();
  }
});

test('a package whose program is not the signed version is refused once: no loop, and the old program runs on', async () => {
  // The older program packed and signed as this build's version.
  const tree = await install(path.join(work, 'mislabelled-tree'), process.env.GLIMRA_OLDER_BINARY);
  const mislabelled = await signAs(tree, process.env.GLIMRA_VERSION, path.join(work, 'dist-mislabelled'));
  const s = await scenario('mislabelled', mislabelled);
  try {
    await until(async () => /could not update/.test((await s.notice()) || ''), 'the failure note');
    // A loop would download again within a second of every restart.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    assert.equal(s.asked('/download/package.tar.gz'), 1);
    assert.equal(s.asked('/glimra/latest.json'), 1);
    assert.equal(s.host.child.exitCode, null, 'the old program runs on');
    assert.ok(fs.readFileSync(path.join(s.app, 'glimra')).equals(packageFiles.olderProgram), 'nothing was installed');
    assert.deepEqual(besideTree(s), ['glimra'], 'no staging, kept tree or record is left');
  } finally {
    await s.close();
  }
});

test('a new program that passes its check but fails its real start: the old tree comes back and stays', async () => {
  const tree = path.join(work, 'fails-later-tree');
  fs.cpSync(path.join(work, 'new/lib/glimra'), tree, { recursive: true });
  fs.writeFileSync(path.join(tree, 'glimra'),
    `#!/bin/sh\nif [ "$SHELL_TREE_CHECK" = 1 ]; then echo '${process.env.GLIMRA_VERSION}'; exit 0; fi\nexit 1\n`, { mode: 0o755 });
  const failing = await makePackage(tree, path.join(work, 'dist-fails-later'));
  const s = await scenario('fails-later', failing);
  try {
    await until(async () => /could not update/.test((await s.notice()) || ''), 'the failure note');
    assert.equal(await s.notice(), `GLIMRA could not update to ${process.env.GLIMRA_VERSION}. It keeps running this version.`);
    assert.equal(s.host.child.exitCode, null, 'the old program runs on');
    assert.ok(fs.readFileSync(path.join(s.app, 'glimra')).equals(packageFiles.olderProgram), 'the old program is back');
    assert.deepEqual(besideTree(s), ['.glimra-refused-version', 'glimra'], 'the refused version is kept, nothing else');
    const answer = await s.host.main.settle('window.__SHELL__.invoke("get_settings", {})');
    assert.equal(answer.ok, true, 'the old program still answers');

    // A later start runs the restored program, shows its window and leaves the refused version alone.
    await stopHost(s.host);
    s.host = await startHost(s.home, { program: path.join(s.prefix, 'bin/glimra'), env: s.proxy.env });
    await until(() => s.asked('/glimra/latest.json') >= 2, 'the later start to check');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(await s.notice(), null);
    assert.equal(s.asked('/download/package.tar.gz'), 1, 'the refused version is not downloaded again');
    assert.ok(fs.readFileSync(path.join(s.app, 'glimra')).equals(packageFiles.olderProgram));
  } finally {
    await s.close();
  }
});
