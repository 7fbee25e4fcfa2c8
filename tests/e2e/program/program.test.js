// The real launcher under Xvfb: start-up, the served policy, the bridge, the data files,
// the permission check against the engine's origins, single instance and exit.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const { spawn } = require('node:child_process');
const path = require('node:path');
const { attach } = require('../lib/inspector');
const { freshHome, startHost, stopHost, run, until, windowsTitled, binary } = require('../lib/host_process');

async function invoke(page, command, args = {}) {
  return page.settle(`window.__SHELL__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
}

test('the launcher starts with its page from the embedded assets and the served policy', async () => {
  const home = freshHome();
  const host = await startHost(home);
  try {
    const page = host.main;
    await until(() => page.evaluate('document.readyState === "complete"'), 'the page to load');
    assert.equal(await page.evaluate('location.href'), 'app://localhost/index.html');
    assert.equal(await page.evaluate('isSecureContext'), true, 'a secure context');
    assert.equal(await page.evaluate('document.title'), 'GLIMRA');
    assert.ok((await windowsTitled('GLIMRA')).length >= 1, 'a window titled GLIMRA');
    assert.equal(await page.evaluate('document.querySelectorAll("script").length'), 9);

    // An inline script is refused, and the refusal names the policy this response carried.
    const refuseInline = () => page.settle(`new Promise((resolve) => {
      window.__inlineRan = false;
      document.addEventListener('securitypolicyviolation', (e) => resolve({ ran: window.__inlineRan, policy: e.originalPolicy }), { once: true });
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true';
      document.head.appendChild(s);
      setTimeout(() => resolve({ ran: window.__inlineRan, policy: null }), 2000);
    })`);
    const first = await refuseInline();
    assert.equal(first.ok, true);
    assert.equal(first.value.ran, false, 'the inline script ran');
    const policy = first.value.policy;
    assert.match(policy, /script-src 'self' 'sha256-/);
    assert.equal((policy.match(/'sha256-/g) || []).length, 9);
    const nonces = (text) => text.match(/'nonce-[^']+'/g);
    assert.equal(nonces(policy).length, 2);
    // Own-origin fetches are outside connect-src too.
    assert.equal((await page.settle(`fetch('/index.html').then(() => 'fetched')`)).ok, false);

    // The next response of the page gets fresh nonces.
    await page.evaluate('location.reload()');
    page.close();
    host.main = await attach(host.port, (url) => url.startsWith('app://localhost/'));
    await until(() => host.main.evaluate('document.readyState === "complete"'), 'the reloaded page');
    const again = await (async () => {
      const p = host.main;
      return p.settle(`new Promise((resolve) => {
        document.addEventListener('securitypolicyviolation', (e) => resolve(e.originalPolicy), { once: true });
        const s = document.createElement('script');
        s.textContent = '1';
        document.head.appendChild(s);
      })`);
    })();
    assert.equal(again.ok, true);
    assert.notDeepEqual(nonces(again.value), nonces(policy));
  } finally {
    await stopHost(host);
  }
});

test('settings and the session round-trip through the bridge and the real files', async () => {
  const home = freshHome();
  const host = await startHost(home);
  try {
    const page = host.main;
    assert.deepEqual(await invoke(page, 'get_settings'), { ok: true, value: { fullscreen: false, remix: false } });
    assert.deepEqual(await invoke(page, 'session'), { ok: true, value: null });
    const expiresAt = Date.now() + 3600 * 1000;
    const token = 'e2e-token-' + 'x'.repeat(20);
    assert.deepEqual(await invoke(page, 'set_session', { token, address: '0xabc', career: 'c1', expiresAt }),
      { ok: true, value: null });
    assert.deepEqual(await invoke(page, 'session'), { ok: true, value: { address: '0xabc', career: 'c1', token } });

    const file = path.join(home.dataFolder, 'session.json');
    const stored = fs.readFileSync(file, 'utf8');
    assert.ok(!stored.includes(token), 'the token is not stored in the clear');
    assert.equal(fs.statSync(file).mode & 0o777, 0o600);
    assert.equal(fs.statSync(home.dataFolder).mode & 0o777, 0o700);

    assert.deepEqual(await invoke(page, 'set_display', { fullscreen: 'true' }).then((r) => r.ok), false);
    assert.deepEqual(await invoke(page, 'clear_session'), { ok: true, value: null });
    assert.deepEqual(await invoke(page, 'session'), { ok: true, value: null });
    assert.deepEqual(await invoke(page, 'set_room', { code: 'ROOM' }),
      { ok: false, error: 'command set_room is not allowed in this window' });
    assert.deepEqual(await invoke(page, 'no_such_command'),
      { ok: false, error: 'command no_such_command is not allowed in this window' });
  } finally {
    await stopHost(host);
  }
});

test('a page outside the app and the game origins is refused every call', async () => {
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'content-type': 'text/html' });
    response.end('<!doctype html><title>outside</title><p>outside page</p>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const outside = `http://127.0.0.1:${server.address().port}/`;
  const home = freshHome();
  const host = await startHost(home);
  try {
    await host.main.evaluate(`location.href = ${JSON.stringify(outside)}`);
    host.main.close();
    host.main = await attach(host.port, (url) => url === outside);
    await until(() => host.main.evaluate('document.readyState === "complete"'), 'the outside page');
    for (const command of ['get_settings', 'session', 'toggle_overlay']) {
      const answer = await host.main.settle(`window.__SHELL_IPC__.invoke(${JSON.stringify(command)}, {})`);
      assert.deepEqual(answer, { ok: false, error: `command ${command} is not allowed in this window` }, command);
    }
  } finally {
    await stopHost(host);
    server.close();
  }
});

test('a second start brings the first forward and ends at once with 0', async () => {
  const home = freshHome();
  const host = await startHost(home);
  try {
    const [id] = await windowsTitled('GLIMRA');
    await run('xdotool', ['windowminimize', '--sync', id]);
    const started = Date.now();
    const second = await run(binary(), [], { env: home.env, timeout: 15000 });
    const took = Date.now() - started;
    assert.equal(second.code, 0);
    assert.ok(took < 1000, `the second start took ${took} ms`);
    await until(async () => {
      const { stdout } = await run('xdotool', ['getactivewindow', 'getwindowname']);
      return stdout.trim() === 'GLIMRA';
    }, 'the main window to come forward');
    assert.equal(host.child.exitCode, null, 'the first instance still runs');
  } finally {
    await stopHost(host);
  }
});

test('closing the main window with no game open ends the host with 0', async () => {
  const home = freshHome();
  const host = await startHost(home);
  await run('wmctrl', ['-c', 'GLIMRA']);
  const exit = await Promise.race([host.exited, new Promise((r) => setTimeout(() => r(null), 15000))]);
  assert.ok(exit, 'the host ended');
  assert.equal(exit.code, 0, exit.stderr);
  host.main.close();
});

// The start command's picture on a machine without a display: once it has said so, nothing it
// started runs on, nor holds the output of whoever ran it.
test('the headless screenshot saves a drawn picture and leaves nothing running', async () => {
  const home = freshHome();
  const shot = path.join(home.root, 'shot.png');
  const mark = `glimra-screenshot-${process.pid}-${Date.now()}`;
  const script = path.join(__dirname, '..', '..', '..', 'scripts', 'headless-screenshot.sh');
  const env = { ...home.env, GLIMRA_E2E_MARK: mark };
  delete env.DISPLAY;
  const child = spawn(script, [binary(), shot], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  child.stderr.on('data', (chunk) => { output += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const closed = new Promise((resolve) => child.on('close', () => resolve(true)));
  // The outcome of a promise, or `late` when it has not come within ms.
  const within = (promise, ms, late) => {
    let timer;
    return Promise.race([promise, new Promise((r) => { timer = setTimeout(() => r(late), ms); })])
      .finally(() => clearTimeout(timer));
  };
  const code = await within(exited, 240000, 'timeout');
  assert.equal(code, 0, output);
  assert.match(output, /Screenshot saved: /);
  assert.ok(fs.statSync(shot).size > 10000, 'a picture of the drawn page');
  const letGo = await within(closed, 15000, false);
  const marked = () => fs.readdirSync('/proc').filter((pid) => /^\d+$/.test(pid)).filter((pid) => {
    try { return fs.readFileSync(`/proc/${pid}/environ`, 'utf8').includes(mark); } catch (_) { return false; }
  });
  const left = await until(async () => (marked().length === 0 ? [] : null), 'what the screenshot started to end', 15000)
    .catch(() => marked().map((pid) => fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' ')));
  for (const pid of marked()) try { process.kill(Number(pid), 'SIGKILL'); } catch (_) {}
  if (!letGo) { child.stdout.destroy(); child.stderr.destroy(); }
  assert.deepEqual(left, [], 'still running after the screenshot');
  assert.ok(letGo, 'something the screenshot started still holds its output');
});
