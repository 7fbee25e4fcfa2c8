// The real launcher under Xvfb connecting accounts: the Last.fm window on a stand-in https
// sign-in page that answers a redirect to the game site's callback, and the Remix window on
// a stand-in Remix page where the player signs in. Hosts are the loopback settings' *.test
// names, routed by the test run's proxy; the test build trusts the stand-in's certificate.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const https = require('node:https');
const path = require('node:path');
const { attach } = require('../lib/inspector');
const { freshHome, startHost, stopHost, testProxy, until, windowsTitled } = require('../lib/host_process');
const { activeWindowName } = require('../lib/x_windows');
const { startStandInGames } = require('../lib/stand_in_games');

const WAIT_MS = 20000;
// From the loopback settings.
const GAME_SITE_PORT = 47811;
const REMIX_PORT = 47815;
const TAMSK_PORT = 47819;
const LASTFM_HOST = 'www.lastfm.test';
const CERTS = path.join(__dirname, '..', 'certs');
const TOKEN_IN_QUERY = 'e2e+tok%21';
const TOKEN = 'e2e tok!';

async function invoke(page, command, args = {}) {
  return page.settle(`window.__SHELL__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
}

// The stand-in Last.fm: its sign-in page, and an allow step that answers a 302 to the callback.
async function startLastfm() {
  const requests = [];
  const server = https.createServer({
    key: fs.readFileSync(path.join(CERTS, `${LASTFM_HOST}.key`)),
    cert: fs.readFileSync(path.join(CERTS, `${LASTFM_HOST}.pem`)),
  }, (request, response) => {
    requests.push(request.url);
    const where = request.url.split('?')[0];
    if (where === '/api/auth/') {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      response.end(`<!doctype html><html><head><meta charset="utf-8"><title>Last.fm stand-in</title></head>
<body><h1>Allow GLIMRA to scrobble?</h1><a id="allow" href="/api/auth/allow">Yes, allow access</a></body></html>`);
    } else if (where === '/api/auth/allow') {
      response.writeHead(302, { location: `http://www.glimra.test:${GAME_SITE_PORT}/lastfm?token=${TOKEN_IN_QUERY}` });
      response.end();
    } else {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    requests,
    signInUrl: `https://${LASTFM_HOST}:${server.address().port}/api/auth/?api_key=e2e&cb=x`,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}

const REMIX_PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>Remix stand-in</title></head>
<body><a href="/download">Get the app</a>
<button id="prompt" type="button" onclick="window.__prompted = (window.__prompted || 0) + 1">Save progress</button>
<p>Remix</p></body></html>`;

test('Last.fm: the callback after the allow step hands the token to the launcher page and closes the window', async () => {
  const lastfm = await startLastfm();
  const sites = await startStandInGames([
    { port: GAME_SITE_PORT, title: 'Game site' },
    { port: TAMSK_PORT, title: 'Tamsk' },
  ]);
  const home = freshHome();
  let host = null;
  let game = null;
  let window = null;
  try {
    host = await startHost(home);
    await until(() => host.main.evaluate('document.readyState === "complete"'), 'the launcher page', WAIT_MS);
    await host.main.settle(`(() => {
      window.__e2eTokens = [];
      return window.__SHELL__.listen('glimra://lastfm-token', (e) => window.__e2eTokens.push(e.payload));
    })()`);

    // A game page that tries to listen is refused, so it never hears the token.
    assert.deepEqual(await invoke(host.main, 'play', { game: 'tamsk' }), { ok: true, value: null });
    game = await attach(host.port, (url) => url.startsWith(`http://tamsk.test:${TAMSK_PORT}/`), WAIT_MS);
    await until(() => game.evaluate('document.readyState === "complete"'), 'the game page', WAIT_MS);
    const refused = await game.settle(`window.__SHELL_IPC__.invoke('shell:event|listen', { event: 'glimra://lastfm-token' })
      .then(() => 'listening', (e) => 'refused: ' + e)`);
    assert.match(String(refused.value), /^refused/);

    // The release rule holds in the test build too: only https on the Last.fm host.
    assert.deepEqual(await invoke(host.main, 'connect_lastfm', { url: lastfm.signInUrl.replace('https:', 'http:') }),
      { ok: false, error: 'Not a Last.fm address' });
    assert.deepEqual(await invoke(host.main, 'connect_lastfm', { url: lastfm.signInUrl }), { ok: true, value: null });
    window = await attach(host.port, (url) => url.startsWith(`https://${LASTFM_HOST}:`), WAIT_MS);
    await until(() => window.evaluate('document.readyState === "complete" && !!document.getElementById("allow")'),
      'the Last.fm sign-in page over https', WAIT_MS);
    assert.equal((await windowsTitled('Connect Last.fm')).length, 1);
    // The Last.fm page may call nothing.
    const call = await window.settle(`(window.__SHELL_IPC__ ? window.__SHELL_IPC__.invoke('session', {}) : Promise.reject('none'))
      .then(() => 'answered', (e) => 'refused: ' + e)`);
    assert.match(String(call.value), /^refused/);

    // A second press while the window is open gets a fresh window, never a label-in-use error.
    window.close();
    window = null;
    assert.deepEqual(await invoke(host.main, 'connect_lastfm', { url: `${lastfm.signInUrl}&again=1` }), { ok: true, value: null });
    window = await attach(host.port, (url) => url.startsWith(`https://${LASTFM_HOST}:`) && url.endsWith('&again=1'), WAIT_MS);
    await until(() => window.evaluate('document.readyState === "complete" && !!document.getElementById("allow")'),
      'the fresh Last.fm window', WAIT_MS);
    await until(async () => (await windowsTitled('Connect Last.fm')).length === 1, 'one Last.fm window', WAIT_MS);

    await window.evaluate('document.getElementById("allow").click()');
    const tokens = await until(() => host.main.evaluate('window.__e2eTokens.length ? window.__e2eTokens : null'),
      'the token event in the launcher page', WAIT_MS);
    assert.equal(tokens[0], TOKEN);
    await until(async () => (await windowsTitled('Connect Last.fm')).length === 0, 'the Last.fm window to close', WAIT_MS);
    await until(async () => (await activeWindowName()) === 'GLIMRA', 'the main window to come forward', WAIT_MS);
    assert.ok(lastfm.requests.some((r) => r.startsWith('/api/auth/allow')));
    assert.equal(sites.requests.filter((r) => r.url.startsWith('/lastfm')).length, 0,
      'the callback page itself is never loaded');
    assert.deepEqual(tokens, [TOKEN], 'one hand-off for one refused navigation');
  } finally {
    if (window) window.close();
    if (game) game.close();
    await stopHost(host);
    await sites.close();
    await lastfm.close();
  }
});

test('Last.fm: the window loads the address as the engine reads it, and presses at once leave one window', async () => {
  const lastfm = await startLastfm();
  const home = freshHome();
  const proxy = await testProxy();
  let host = null;
  let window = null;
  try {
    host = await startHost(home);
    await until(() => host.main.evaluate('document.readyState === "complete"'), 'the launcher page', WAIT_MS);
    const signIn = new URL(lastfm.signInUrl);

    // Read by the engine, this is evil.test with the Last.fm host as a path: it opens nothing.
    const backslash = `https://evil.test\\@${signIn.host}${signIn.pathname}${signIn.search}`;
    const asked = proxy.hosts.length;
    assert.deepEqual(await invoke(host.main, 'connect_lastfm', { url: backslash }), { ok: false, error: 'Bad address' });
    assert.deepEqual(await invoke(host.main, 'connect_lastfm', { url: `https://user@${signIn.host}${signIn.pathname}` }),
      { ok: false, error: 'Bad address' });
    assert.equal((await windowsTitled('Connect Last.fm')).length, 0);
    assert.equal(proxy.hosts.slice(asked).filter((h) => h.startsWith('evil.test')).length, 0);

    // The engine strips a leading blank; so does the host, and the window loads the result.
    assert.deepEqual(await invoke(host.main, 'connect_lastfm', { url: ` ${lastfm.signInUrl}&blank=1` }),
      { ok: true, value: null });
    window = await attach(host.port, (url) => url === `${lastfm.signInUrl}&blank=1`, WAIT_MS);
    await until(async () => (await windowsTitled('Connect Last.fm')).length === 1, 'the Last.fm window', WAIT_MS);
    window.close();
    window = null;

    // Two presses started together, with the window open: both answer null, one window stays.
    for (let round = 0; round < 4; round += 1) {
      const both = await host.main.settle(`Promise.all([
        window.__SHELL__.invoke('connect_lastfm', { url: ${JSON.stringify(`${lastfm.signInUrl}&round=${round}&press=a`)} }),
        window.__SHELL__.invoke('connect_lastfm', { url: ${JSON.stringify(`${lastfm.signInUrl}&round=${round}&press=b`)} }),
      ].map((call) => call.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }))))`, WAIT_MS);
      assert.deepEqual(both, { ok: true, value: [{ ok: true, value: null }, { ok: true, value: null }] }, `round ${round}`);
      await until(async () => (await windowsTitled('Connect Last.fm')).length === 1, `one Last.fm window in round ${round}`,
        WAIT_MS);
    }
    window = await attach(host.port, (url) => url.startsWith(`${lastfm.signInUrl}&round=3&press=`), WAIT_MS);
    await until(() => window.evaluate('document.readyState === "complete" && !!document.getElementById("allow")'),
      'the Last.fm page of the last press', WAIT_MS);
  } finally {
    if (window) window.close();
    await stopHost(host);
    await lastfm.close();
  }
});

test('Remix: a sign-in made in the Remix window closes it and Settings shows the account connected', async () => {
  const sites = await startStandInGames([{ port: REMIX_PORT, title: 'Remix', pages: { '/': REMIX_PAGE } }]);
  const home = freshHome();
  let host = null;
  let window = null;
  try {
    host = await startHost(home);
    await until(() => host.main.evaluate('document.readyState === "complete"'), 'the launcher page', WAIT_MS);
    await host.main.evaluate('document.getElementById("nav-settings").click()');
    assert.equal(await host.main.evaluate('document.getElementById("s-remix-status").textContent'), 'Not connected');
    await host.main.evaluate('document.getElementById("s-remix").click()');
    window = await attach(host.port, (url) => url === `http://remix.test:${REMIX_PORT}/`, WAIT_MS);
    assert.equal((await windowsTitled('Connect your Remix account')).length, 1);
    // Seen signed out: the prompt is clicked once; then the player signs in.
    await until(() => window.evaluate('window.__prompted === 1'), 'the sign-in prompt to be clicked', WAIT_MS);
    await window.evaluate('document.getElementById("prompt").remove()');
    await until(async () => (await windowsTitled('Connect your Remix account')).length === 0,
      'the Remix window to close after the sign-in', WAIT_MS);
    await until(() => host.main.evaluate('document.getElementById("s-remix-status").textContent === "Connected"'),
      'Settings to show the account connected', WAIT_MS);
    const saved = JSON.parse(fs.readFileSync(path.join(home.dataFolder, 'settings.json'), 'utf8'));
    assert.equal(saved.remix, true);
    await until(async () => (await activeWindowName()) === 'GLIMRA', 'the main window to come forward', WAIT_MS);
  } finally {
    if (window) window.close();
    await stopHost(host);
    await sites.close();
  }
});
