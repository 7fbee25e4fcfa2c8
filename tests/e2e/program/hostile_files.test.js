// The real launcher over damaged data files, a runtime folder that another user took first
// and stray entries where the guard goes: it starts, its page gets answers, and the files
// are left for the user.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { freshHome, startHost, stopHost, run, until, binary } = require('../lib/host_process');
const { attach } = require('../lib/inspector');

async function invoke(page, command, args = {}) {
  return page.settle(`window.__SHELL__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
}

// Far deeper than a call stack holds one call per level for.
function nested(depth) {
  return '['.repeat(depth) + '1' + ']'.repeat(depth);
}

test('a session and settings nested 100 000 deep start the launcher with no session', async () => {
  const home = freshHome();
  fs.mkdirSync(home.dataFolder, { mode: 0o700 });
  const session = `{"address":"0xA","career":${nested(100000)},"expiresAt":1e300,"token":"plain"}`;
  const settings = `{"fullscreen":${nested(100000)},"remix":true}`;
  fs.writeFileSync(path.join(home.dataFolder, 'session.json'), session, { mode: 0o600 });
  fs.writeFileSync(path.join(home.dataFolder, 'settings.json'), settings, { mode: 0o600 });
  const host = await startHost(home);
  try {
    const page = host.main;
    await until(() => page.evaluate('document.readyState === "complete"'), 'the page to load');
    assert.deepEqual(await invoke(page, 'session'), { ok: true, value: null });
    assert.deepEqual(await invoke(page, 'get_settings'), { ok: true, value: { fullscreen: false, remix: true } });
    assert.equal(host.child.exitCode, null, `the launcher ended: ${host.stderr()}`);
    assert.equal(host.child.signalCode, null, `the launcher was killed: ${host.stderr()}`);
    assert.equal(fs.readFileSync(path.join(home.dataFolder, 'session.json'), 'utf8'), session);
  } finally {
    await stopHost(host);
  }
});

// The shared place of the single-instance guard when XDG_RUNTIME_DIR is unusable. It is the
// real one: whatever is there is kept aside and put back.
const shared = `/tmp/com.glimra.launcher-${process.getuid()}`;
const asAnotherUser = { skip: process.getuid() !== 0 && 'acting as another user needs root' };

function asNobody(...command) {
  return run('setpriv', ['--reuid', '65534', '--regid', '65534', '--clear-groups', ...command]);
}

function exists(file) {
  try { fs.lstatSync(file); return true; } catch { return false; }
}

async function withSharedPlaceAside(body) {
  const aside = exists(shared) ? `${shared}.e2e-aside-${process.pid}` : null;
  if (aside) fs.renameSync(shared, aside);
  try {
    await body();
  } finally {
    fs.rmSync(shared, { recursive: true, force: true });
    if (aside) fs.renameSync(aside, shared);
  }
}

async function withSharedPlaceTaken(take, body) {
  await withSharedPlaceAside(async () => {
    const taken = await take();
    assert.equal(taken.code, 0, taken.stderr);
    assert.equal(fs.lstatSync(shared).uid, 65534, 'the other user made the shared place');
    await body();
  });
}

// A home with no usable XDG_RUNTIME_DIR.
function homeWithoutRuntimeDir() {
  const home = freshHome();
  delete home.env.XDG_RUNTIME_DIR;
  return home;
}

test('another user\'s folder or link at the shared place moves the guard into the home', asAnotherUser, async () => {
  const takes = {
    folder: () => asNobody('mkdir', '-m', '0755', shared),
    link: () => asNobody('ln', '-s', '/tmp', shared),
  };
  for (const [what, take] of Object.entries(takes)) {
    await withSharedPlaceTaken(take, async () => {
      const home = homeWithoutRuntimeDir();
      const host = await startHost(home);
      try {
        await until(() => host.main.evaluate('document.readyState === "complete"'), `the page (${what})`);
        const folder = path.join(home.root, '.cache', 'com.glimra.launcher-runtime');
        assert.ok(fs.statSync(path.join(folder, 'com.glimra.launcher-sic-siw.sock')).isSocket(), what);
        assert.equal(fs.statSync(folder).mode & 0o777, 0o700, what);
        const second = await run(binary(), [], { env: home.env, timeout: 15000 });
        assert.equal(second.code, 0, `${what}: ${second.stderr}`);
        assert.equal(host.child.exitCode, null, `${what}: the first instance ended: ${host.stderr()}`);
        assert.doesNotMatch(host.stderr(), /could not start|without the single-instance service/, what);
      } finally {
        await stopHost(host);
      }
    });
  }
});

test('with no private runtime folder anywhere the launcher starts without the guard and says so', asAnotherUser, async () => {
  await withSharedPlaceTaken(() => asNobody('mkdir', shared), async () => {
    const home = homeWithoutRuntimeDir();
    fs.chmodSync(home.root, 0o777);  // other users could make the home's folder first
    const host = await startHost(home);
    try {
      await until(() => host.main.evaluate('document.readyState === "complete"'), 'the page');
      assert.deepEqual(await invoke(host.main, 'get_settings'), { ok: true, value: { fullscreen: false, remix: false } });
      assert.match(host.stderr(), /running without the single-instance service/);
      assert.equal(host.child.exitCode, null, host.stderr());
    } finally {
      await stopHost(host);
      fs.chmodSync(home.root, 0o700);
    }
  });
});

// The user's own slips in the runtime folder: the guard passes the folder over for the shared
// place, and the launcher starts, shows its window and is found by a later start.
test('a folder or a dangling link where the guard\'s lock or socket goes only moves the guard on', async () => {
  const lock = 'com.glimra.launcher-sim.lock';
  const socket = 'com.glimra.launcher-sic-siw.sock';
  const strays = [
    { what: 'a folder where the lock goes', entry: lock, make: (file) => fs.mkdirSync(file) },
    { what: 'a folder where the socket goes', entry: socket, make: (file) => fs.mkdirSync(file) },
    { what: 'a dangling link where the lock goes', entry: lock, make: (file) => fs.symlinkSync(`${file}.gone`, file) },
  ];
  for (const { what, entry, make } of strays) {
    await withSharedPlaceAside(async () => {
      const home = freshHome();
      const stray = path.join(home.run, entry);
      make(stray);
      const before = fs.lstatSync(stray);
      const host = await startHost(home, { waitForPage: false });
      try {
        // A launcher that gives up ends at once: say so rather than wait for its page.
        const ended = host.exited.then((exit) => Promise.reject(new Error(`${what}: ended with ${exit.code}: ${exit.stderr}`)));
        ended.catch(() => {});  // only the race below reads it
        host.main = await Promise.race([attach(host.port, (url) => url.startsWith('app://localhost/')), ended]);
        await until(() => host.main.evaluate('document.readyState === "complete"'), `the page (${what})`);
        const visible = await run('xdotool', ['search', '--onlyvisible', '--name', '^GLIMRA$']);
        assert.ok(visible.stdout.trim() !== '', `${what}: a visible window titled GLIMRA`);
        assert.ok(fs.statSync(path.join(shared, socket)).isSocket(), `${what}: the guard's socket in the shared place`);
        const second = await run(binary(), [], { env: home.env, timeout: 15000 });
        assert.equal(second.code, 0, `${what}: ${second.stderr}`);
        assert.equal(host.child.exitCode, null, `${what}: the first instance ended: ${host.stderr()}`);
        assert.doesNotMatch(host.stderr() + second.stderr, /could not start|without the single-instance service/, what);
        const after = fs.lstatSync(stray);
        assert.deepEqual([after.ino, after.mode], [before.ino, before.mode], `${what}: the entry is left as it was`);
      } finally {
        await stopHost(host);
      }
    });
  }
});

// Gives the home to nobody, with a copy of the display's cookie; answers the environment
// for startHost.
async function giveHomeToNobody(home) {
  const cookie = path.join(home.root, '.Xauthority');
  if (process.env.XAUTHORITY) fs.copyFileSync(process.env.XAUTHORITY, cookie);
  const chowned = await run('chown', ['-R', '65534:65534', home.root]);
  assert.equal(chowned.code, 0, chowned.stderr);
  return process.env.XAUTHORITY ? { XAUTHORITY: cookie } : {};
}

function startHostAsNobody(home, env) {
  return startHost(home, {
    program: 'setpriv',
    args: ['--reuid', '65534', '--regid', '65534', '--clear-groups', binary()],
    env,
  });
}

test('a settings file the user cannot read keeps its bytes after a save from the page', asAnotherUser, async () => {
  const home = freshHome();
  fs.mkdirSync(home.dataFolder, { mode: 0o700 });
  const env = await giveHomeToNobody(home);
  // Root's file, as a run with sudo that kept HOME leaves it.
  const settingsFile = path.join(home.dataFolder, 'settings.json');
  const stored = '{"fullscreen":true,"mine":"precious"}';
  fs.writeFileSync(settingsFile, stored, { mode: 0o600 });
  const host = await startHostAsNobody(home, env);
  try {
    const page = host.main;
    await until(() => page.evaluate('document.readyState === "complete"'), 'the page to load');
    assert.deepEqual(await invoke(page, 'get_settings'), { ok: true, value: { fullscreen: false, remix: false } });
    assert.deepEqual(await invoke(page, 'set_display', { fullscreen: false }), { ok: false, error: 'Permission denied' });
    assert.equal(fs.readFileSync(settingsFile, 'utf8'), stored);
    const info = fs.statSync(settingsFile);
    assert.deepEqual([info.uid, info.gid, info.mode & 0o7777], [0, 0, 0o600]);
    assert.deepEqual(fs.readdirSync(home.dataFolder).sort(), ['settings.json', 'settings.json.lock'],
                     'no copy and no temporary file');
    assert.equal(host.child.exitCode, null, `the launcher ended: ${host.stderr()}`);
  } finally {
    await stopHost(host);
  }
});

// Every entry under folder (links not followed) that is not owned by uid and gid 65534.
function entriesNotNobodys(folder) {
  const found = [];
  const walk = (entry) => {
    const info = fs.lstatSync(entry);
    if (info.uid !== 65534 || info.gid !== 65534) found.push(`${entry} (${info.uid}:${info.gid})`);
    if (info.isDirectory()) for (const name of fs.readdirSync(entry)) walk(path.join(entry, name));
  };
  walk(folder);
  return found;
}

function countEntries(folder) {
  return fs.readdirSync(folder, { recursive: true }).length;
}

test('a run as root in a user\'s fresh home leaves everything it makes there the user\'s', asAnotherUser, async () => {
  const home = freshHome();
  const env = await giveHomeToNobody(home);
  const before = countEntries(home.root);
  const session = { token: 'tok', address: '0xA', career: 'c', expiresAt: 1e300 };
  const host = await startHost(home, { env });
  try {
    const page = host.main;
    await until(() => page.evaluate('document.readyState === "complete"'), 'the page to load');
    assert.deepEqual(await invoke(page, 'set_display', { fullscreen: false }), { ok: true, value: null });
    assert.deepEqual(await invoke(page, 'set_session', session), { ok: true, value: null });
    assert.equal(host.child.exitCode, null, `the launcher ended: ${host.stderr()}`);
  } finally {
    await stopHost(host);
  }
  assert.ok(countEntries(home.root) > before + 5, 'the launcher and its web engine made files there');
  assert.deepEqual(entriesNotNobodys(home.root), []);

  const again = await startHostAsNobody(home, env);
  try {
    const page = again.main;
    await until(() => page.evaluate('document.readyState === "complete"'), 'the page to load as the user');
    assert.deepEqual(await invoke(page, 'get_settings'), { ok: true, value: { fullscreen: false, remix: false } });
    assert.deepEqual(await invoke(page, 'session'), { ok: true, value: { token: 'tok', address: '0xA', career: 'c' } });
    assert.deepEqual(await invoke(page, 'set_display', { fullscreen: false }), { ok: true, value: null });
    assert.deepEqual(await invoke(page, 'set_session', { ...session, address: '0xB' }), { ok: true, value: null });
    assert.equal(again.child.exitCode, null, `the launcher ended: ${again.stderr()}`);
  } finally {
    await stopHost(again);
  }
});
