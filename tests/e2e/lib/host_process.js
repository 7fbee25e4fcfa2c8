// Starts the real launcher in a fresh home on the current (virtual) display.
'use strict';
const { spawn, execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { attach } = require('./inspector');
const { startTestProxy } = require('./test_proxy');

let nextPort = 48100 + (process.pid % 400) * 2;

function freshHome() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'glimra-e2e-'));
  const home = {
    root,
    config: path.join(root, 'config'),
    data: path.join(root, 'data'),
    run: path.join(root, 'run'),
  };
  for (const dir of [home.config, home.data, home.run]) fs.mkdirSync(dir, { mode: 0o700 });
  home.dataFolder = path.join(home.config, 'com.glimra.launcher');
  home.env = {
    ...process.env,
    XDG_CONFIG_HOME: home.config,
    XDG_DATA_HOME: home.data,
    XDG_RUNTIME_DIR: home.run,
    HOME: root,
    // No Secret Service in the test session: the token key goes to its file.
    DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent',
  };
  return home;
}

function binary() {
  const program = process.env.GLIMRA_BINARY;
  if (!program || !fs.existsSync(program)) throw new Error('GLIMRA_BINARY does not name the built launcher');
  return program;
}

// One proxy for the whole test file: the launcher reaches *.test hosts through it.
let proxy = null;
function testProxy() {
  if (!proxy) proxy = startTestProxy();
  return proxy;
}

// Starts one launcher process; resolves once its main page can be driven.
async function startHost(home, { waitForPage = true, program = binary(), args = [], env = {}, pageTimeoutMs = 60000 } = {}) {
  const port = nextPort++;
  const { env: proxyEnv } = await testProxy();
  const started = Date.now();
  const child = spawn(program, args, {
    env: { ...home.env, ...proxyEnv, ...env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal, stderr, at: Date.now() })));
  const host = { child, port, exited, started, stderr: () => stderr };
  if (waitForPage) host.main = await attach(port, (url) => url.startsWith('app://localhost/'), pageTimeoutMs);
  return host;
}

async function stopHost(host) {
  if (!host) return;
  if (host.main) host.main.close();
  if (host.child.exitCode === null && host.child.signalCode === null) host.child.kill('SIGTERM');
  await host.exited;
}

function run(command, args, options = {}) {
  return new Promise((resolve) => {
    execFile(command, args, options, (error, stdout, stderr) =>
      resolve({ code: error ? (typeof error.code === 'number' ? error.code : 1) : 0, stdout, stderr }));
  });
}

async function until(check, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// X window ids whose title is exactly this text.
async function windowsTitled(title) {
  const { stdout } = await run('xdotool', ['search', '--name', `^${title}$`]);
  return stdout.split('\n').filter(Boolean);
}

module.exports = { freshHome, startHost, testProxy, stopHost, run, until, windowsTitled, binary };
