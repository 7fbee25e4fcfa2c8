// The installed layout: `cmake --install` into a fresh prefix, started through its bin link.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { freshHome, startHost, stopHost, run, windowsTitled } = require('../lib/host_process');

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

// The text of a desktop entry's value, and the words of an Exec line, by the freedesktop rules.
function unescapeValue(text) {
  return text.replace(/\\(.)/g, (_, c) => ({ s: ' ', n: '\n', t: '\t', r: '\r', '\\': '\\' })[c] ?? `\\${c}`);
}
function execWords(value) {
  const words = [];
  const text = unescapeValue(value);
  for (let i = 0; i < text.length;) {
    if (text[i] === ' ') { i++; continue; }
    let word = '';
    if (text[i] === '"') {
      for (i++; i < text.length && text[i] !== '"'; i++) word += text[i] === '\\' ? text[++i] : text[i];
      i++;
    } else {
      for (; i < text.length && text[i] !== ' '; i++) word += text[i];
    }
    words.push(word.replace(/%%/g, '%'));
  }
  return words;
}

test('the installed launcher shows in the application list with the bundle icons', async () => {
  // Blanks, a dollar sign and a percent sign in the prefix: Exec must quote and escape them.
  const prefix = fs.mkdtempSync(path.join(os.tmpdir(), 'glimra prefix $HOME 100%-'));
  await installInto(prefix);
  const app = JSON.parse(fs.readFileSync(path.join(__dirname, '../../../context/app.json'), 'utf8'));
  const entryFile = path.join(prefix, 'share/applications', `${app.identifier}.desktop`);
  const validated = await run('desktop-file-validate', [entryFile]);
  assert.equal(validated.code, 0, validated.stdout + validated.stderr);
  assert.equal(validated.stdout + validated.stderr, '', 'no warnings either');

  const lines = fs.readFileSync(entryFile, 'utf8').split('\n');
  assert.equal(lines[0], '[Desktop Entry]');
  const entry = Object.fromEntries(lines.slice(1).filter((l) => l.includes('=')).map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
  assert.equal(entry.Type, 'Application');
  assert.equal(entry.Name, app.productName);
  assert.equal(entry.Icon, app.identifier);
  const words = execWords(entry.Exec);
  assert.deepEqual(words, [path.join(prefix, 'bin/glimra')], 'Exec starts the bin link');
  assert.equal(fs.realpathSync(words[0]), fs.realpathSync(path.join(prefix, 'lib/glimra/glimra')));

  const pngs = app.bundleIcons.filter((name) => name.endsWith('.png'));
  assert.equal(pngs.length, 3);
  const sizes = [];
  for (const name of pngs) {
    const source = fs.readFileSync(path.join(__dirname, '../../../context', name));
    const size = `${source.readUInt32BE(16)}x${source.readUInt32BE(20)}`;
    sizes.push(size);
    const installed = path.join(prefix, 'share/icons/hicolor', size, 'apps', `${app.identifier}.png`);
    assert.ok(fs.readFileSync(installed).equals(source), `${name} is the ${size} icon`);
  }
  assert.deepEqual(sizes, ['32x32', '128x128', '256x256']);
  assert.deepEqual(fs.readdirSync(path.join(prefix, 'share/icons/hicolor')).sort(), ['128x128', '256x256', '32x32']);

  // Started as the entry says, its window carries the class the entry names.
  const host = await startHost(freshHome(), { program: words[0] });
  try {
    const [window] = await windowsTitled(app.productName);
    const { stdout } = await run('xprop', ['-id', window, 'WM_CLASS']);
    assert.match(stdout, new RegExp(`, "${entry.StartupWMClass}"\n$`));
  } finally {
    await stopHost(host);
  }
  fs.rmSync(prefix, { recursive: true, force: true });
});
