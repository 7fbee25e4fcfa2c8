// The real launcher run as root over folders of a user: it becomes that one user whole, and
// everything it and its libraries make is in a folder of its written list and the user's;
// folders of different users, or of a user the system does not know, stop it at the start.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { freshHome, startHost, stopHost, run, until, binary } = require('../lib/host_process');

const asRoot = { skip: process.getuid() !== 0 && 'acting as another user needs root' };
const kNobody = 65534;
const kIdentifier = 'com.glimra.launcher';

async function invoke(page, command, args = {}) {
  return page.settle(`window.__SHELL__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
}

// The four XDG folders of a user in a folder of their own, as `su` without `-` keeps them,
// with a copy of the display's cookie they can read. HOME stays root's.
async function usersFolders(uid = kNobody, gid = kNobody) {
  const home = freshHome();
  const user = fs.mkdtempSync(path.join(os.tmpdir(), 'glimra-e2e-user-'));
  fs.chmodSync(user, 0o711);
  const folders = {
    XDG_CONFIG_HOME: path.join(user, 'config'),
    XDG_DATA_HOME: path.join(user, 'data'),
    XDG_CACHE_HOME: path.join(user, 'cache'),
    XDG_RUNTIME_DIR: path.join(user, 'run'),
  };
  for (const folder of Object.values(folders)) fs.mkdirSync(folder, { mode: 0o700 });
  const env = { ...home.env, ...folders };
  if (process.env.XAUTHORITY) {
    env.XAUTHORITY = path.join(user, '.Xauthority');
    fs.copyFileSync(process.env.XAUTHORITY, env.XAUTHORITY);
  }
  const chowned = await run('chown', ['-R', `${uid}:${gid}`, user]);
  assert.equal(chowned.code, 0, chowned.stderr);
  home.env = env;
  return { home, user, folders, made: new Set(walk(user).map((entry) => entry.path)) };
}

// Every entry under folder, folder first, links not followed.
function walk(folder) {
  const found = [];
  const visit = (entry) => {
    const info = fs.lstatSync(entry);
    found.push({ path: entry, uid: info.uid, gid: info.gid });
    if (info.isDirectory()) for (const name of fs.readdirSync(entry)) visit(path.join(entry, name));
  };
  visit(folder);
  return found;
}

// The folders the launcher says it writes, for an environment.
async function writtenFolders(env) {
  const probe = process.env.GLIMRA_WRITTEN_FOLDERS_PROBE;
  assert.ok(probe && fs.existsSync(probe), 'GLIMRA_WRITTEN_FOLDERS_PROBE names the probe');
  const listed = await run(probe, [kIdentifier], { env });
  assert.equal(listed.code, 0, listed.stderr);
  return listed.stdout.split('\n').filter(Boolean).map((line) => {
    const [check, folder, writer] = line.split('\t');
    return { check, folder, writer };
  }).filter((row) => row.folder !== '-');
}

function within(entry, folder) {
  return entry === folder || entry.startsWith(folder + path.sep);
}

function idsOf(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => status.match(new RegExp(`^${name}:\\s*(.*)$`, 'm'))[1].trim().split(/\s+/);
  return { uid: field('Uid'), gid: field('Gid'), groups: field('Groups'), capabilities: field('CapEff')[0] };
}

function unusedUid() {
  const taken = new Set(fs.readFileSync('/etc/passwd', 'utf8').split('\n').map((line) => line.split(':')[2]));
  let uid = 5000;
  while (taken.has(String(uid))) uid += 1;
  return uid;
}

test('a root run with a user\'s XDG folders and root\'s HOME runs as that user and makes only listed folders, all theirs', asRoot, async () => {
  const { home, user, folders, made } = await usersFolders();
  const session = { token: 'tok', address: '0xA', career: 'c', expiresAt: 1e300 };
  const host = await startHost(home);
  try {
    const page = host.main;
    await until(() => page.evaluate('document.readyState === "complete"'), 'the page to load')
      .catch((error) => { throw new Error(`${error.message}; the launcher said: ${host.stderr()}`); });
    assert.deepEqual(await invoke(page, 'set_display', { fullscreen: false }), { ok: true, value: null });
    assert.deepEqual(await invoke(page, 'set_session', session), { ok: true, value: null });
    const ids = idsOf(host.child.pid);
    assert.deepEqual([ids.uid, ids.gid, ids.groups, ids.capabilities],
                     [Array(4).fill(String(kNobody)), Array(4).fill(String(kNobody)), [String(kNobody)], '0000000000000000']);
    assert.equal(host.child.exitCode, null, `the launcher ended: ${host.stderr()}`);
  } finally {
    await stopHost(host);
  }

  const listed = await writtenFolders(home.env);
  const newEntries = walk(user).filter((entry) => !made.has(entry.path));
  assert.ok(newEntries.length > 5, 'the launcher and its web engine made files there');
  assert.deepEqual(newEntries.filter((entry) => entry.uid !== kNobody || entry.gid !== kNobody)
                     .map((entry) => `${entry.path} (${entry.uid}:${entry.gid})`), []);
  // A folder the list lacks: the start never looked at its owner. Folders on the way to a
  // listed one are made with it. A listed base folder itself (the runtime folder, the data
  // home) covers only the files right in it, or it would cover every folder below.
  const bases = new Set(Object.values(folders));
  const covers = (row, entry) => (bases.has(row.folder)
    ? path.dirname(entry.path) === row.folder && !fs.lstatSync(entry.path).isDirectory()
    : within(entry.path, row.folder));
  const outside = newEntries
    .filter((entry) => !listed.some((row) => covers(row, entry) || within(row.folder, entry.path)))
    .map((entry) => entry.path);
  assert.deepEqual(outside, [], 'every entry made lies in a folder of the list');

  // The user's own next run reads what was stored, and its shared-memory settings are theirs.
  const again = await startHost(home, {
    program: 'setpriv',
    args: ['--reuid', String(kNobody), '--regid', String(kNobody), '--init-groups', binary()],
  });
  try {
    const page = again.main;
    await until(() => page.evaluate('document.readyState === "complete"'), 'the page to load as the user');
    assert.deepEqual(await invoke(page, 'session'), { ok: true, value: { token: 'tok', address: '0xA', career: 'c' } });
    assert.equal(again.child.exitCode, null, `the launcher ended: ${again.stderr()}`);
  } finally {
    await stopHost(again);
  }
});

// Starts that must not go on, each with what the refusal must name; nothing is made.
test('a root run over folders of different users or of a user the system does not know refuses to start', asRoot, async () => {
  const stranger = unusedUid();
  const cases = [
    {
      what: 'a home of a uid with no entry in the user database (group root)',
      prepare: async () => {
        const home = freshHome();
        const env = { ...home.env };
        for (const name of ['XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_RUNTIME_DIR', 'XDG_CACHE_HOME']) delete env[name];
        const chowned = await run('chown', ['-R', `${stranger}:0`, home.root]);
        assert.equal(chowned.code, 0, chowned.stderr);
        return { env, watched: home.root, names: [new RegExp(`belongs to uid ${stranger}, which has no entry in the user database`)] };
      },
    },
    {
      what: 'a user\'s XDG_CONFIG_HOME with root\'s HOME and no other XDG folder',
      prepare: async () => {
        const { home, user, folders } = await usersFolders();
        const env = { ...home.env };
        for (const name of ['XDG_DATA_HOME', 'XDG_RUNTIME_DIR', 'XDG_CACHE_HOME']) delete env[name];
        return {
          env,
          watched: user,
          names: [/belong to different users/, new RegExp(`${folders.XDG_CONFIG_HOME}/${kIdentifier} .* to uid ${kNobody}`),
                  new RegExp(`${home.root}/\\.local/share/${kIdentifier} .* to uid 0`)],
        };
      },
    },
    {
      what: 'a root-owned data folder left in a user\'s XDG_CONFIG_HOME',
      prepare: async () => {
        const { home, user, folders } = await usersFolders();
        fs.mkdirSync(path.join(folders.XDG_CONFIG_HOME, kIdentifier), { mode: 0o700 });
        return { env: home.env, watched: user, names: [/belong to different users/, new RegExp(`${folders.XDG_CONFIG_HOME}/${kIdentifier} .*to uid 0`)] };
      },
    },
  ];
  for (const { what, prepare } of cases) {
    const { env, watched, names } = await prepare();
    const before = walk(watched).map((entry) => entry.path);
    const started = await run(binary(), [], { env, timeout: 20000 });
    assert.equal(started.code, 1, `${what}: ${started.stderr}`);
    assert.match(started.stderr, /^GLIMRA could not start: /, what);
    for (const name of names) assert.match(started.stderr, name, what);
    assert.deepEqual(walk(watched).map((entry) => entry.path), before, `${what}: nothing is made`);
  }
});

test('a run as a user over another user\'s folder refuses to start and names it', asRoot, async () => {
  const stranger = unusedUid();
  const { home, user, folders } = await usersFolders();
  const theirs = fs.mkdtempSync(path.join(os.tmpdir(), 'glimra-e2e-stranger-'));
  fs.chmodSync(theirs, 0o777);
  fs.chownSync(theirs, stranger, stranger);
  const env = { ...home.env, HOME: user, XDG_CACHE_HOME: theirs };
  const started = await run('setpriv', ['--reuid', String(kNobody), '--regid', String(kNobody), '--init-groups', binary()],
                            { env, timeout: 20000 });
  assert.equal(started.code, 1, started.stderr);
  assert.match(started.stderr, new RegExp(`GLIMRA could not start: ${theirs}/.* belongs to uid ${stranger}, not to uid ${kNobody}`));
  assert.deepEqual(fs.readdirSync(theirs), [], 'nothing is made there');
  assert.ok(!fs.existsSync(path.join(folders.XDG_CONFIG_HOME, kIdentifier)), 'nor in the user\'s folders');
});
