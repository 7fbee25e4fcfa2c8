// The installed layout: `cmake --install` into a fresh prefix, started through its bin link.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { freshHome, startHost, stopHost, run, until } = require('../lib/host_process');

async function installInto(prefix) {
  const build = process.env.GLIMRA_BUILD_DIR;
  assert.ok(build, 'GLIMRA_BUILD_DIR names the build tree');
  const installed = await run('cmake', ['--install', build, '--prefix', prefix]);
  assert.equal(installed.code, 0, installed.stderr);
}

test('an installed tree starts from its bin link and finds its module and extension beside itself', async () => {
  const prefix = fs.mkdtempSync(path.join(os.tmpdir(), 'glimra-prefix-'));
  await installInto(prefix);
  const app = path.join(prefix, 'lib/glimra');
  for (const file of ['glimra', 'libglimra-gtk-backend.so', 'webext/libshell_webext.so'])
    assert.ok(fs.statSync(path.join(app, file)).isFile(), `${file} is installed`);
  assert.equal(fs.readlinkSync(path.join(prefix, 'bin/glimra')), '../lib/glimra/glimra');

  const home = freshHome();
  const host = await startHost(home, { program: path.join(prefix, 'bin/glimra') });
  try {
    // The bridge answers, so the web processes loaded the installed extension.
    const answer = await host.main.settle('window.__SHELL__.invoke("get_settings", {})');
    assert.deepEqual(answer, { ok: true, value: { fullscreen: false, remix: false } });
  } finally {
    await stopHost(host);
  }
  fs.rmSync(prefix, { recursive: true, force: true });
});

test('start-up fails with exit status 1 and a clear report when a module of the tree is missing or broken', async (t) => {
  const prefix = fs.mkdtempSync(path.join(os.tmpdir(), 'glimra-prefix-'));
  await installInto(prefix);
  const extension = path.join(prefix, 'lib/glimra/webext/libshell_webext.so');
  const backend = path.join(prefix, 'lib/glimra/libglimra-gtk-backend.so');
  const cases = [
    { name: 'extension missing', spoil: () => fs.rmSync(extension), reason: /the web-process extension .* is missing/ },
    { name: 'extension not a module', spoil: () => fs.writeFileSync(extension, 'not an ELF file'),
      reason: /the web-process extension .* cannot be loaded/ },
    { name: 'backend module missing', spoil: () => fs.rmSync(backend), reason: /libglimra-gtk-backend\.so/ },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      c.spoil();
      const home = freshHome();
      const host = await startHost(home, { program: path.join(prefix, 'bin/glimra'), waitForPage: false });
      const end = await host.exited;
      assert.deepEqual([end.code, end.signal], [1, null], 'ended with status 1, not by a signal');
      assert.match(end.stderr, /^GLIMRA could not start: /m);
      assert.match(end.stderr, c.reason);
    });
  }
  fs.rmSync(prefix, { recursive: true, force: true });
});
