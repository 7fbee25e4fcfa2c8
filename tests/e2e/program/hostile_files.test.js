// The real launcher over damaged data files: it starts, its page gets answers, and the
// files are left for the user.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { freshHome, startHost, stopHost, until } = require('../lib/host_process');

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
