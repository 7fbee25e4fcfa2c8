// The real launcher under Xvfb with the flagship game: its page scripts hand the session and
// the join code only to frames on the engine domain. Every host is a distinct *.test name that
// the test run's proxy routes to 127.0.0.1.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { attach } = require('../lib/inspector');
const { freshHome, startHost, stopHost, until, testProxy } = require('../lib/host_process');
const { startStandInGames } = require('../lib/stand_in_games');

const WAIT_MS = 20000;
// From the loopback settings: the game site, the engine studio and a shared game host.
const GAME_SITE_PORT = 47811;
const ENGINE_PORT = 47814;
const SHARED_PORT = 47816;
const FLAGSHIP_URL = `http://www.glimra.test:${GAME_SITE_PORT}/play`;

// Each frame of the flagship page, by the name the report carries.
const FRAMES = {
  studio: `http://studio.enginecraft.test:${ENGINE_PORT}/frame`, // below the engine domain
  bare: `http://enginecraft.test:${ENGINE_PORT}/frame`, // the engine domain itself
  deep: `http://a.b.enginecraft.test:${ENGINE_PORT}/frame`,
  lookalike: `http://notenginecraft.test:${ENGINE_PORT}/frame`, // ends with the name, no dot
  suffixed: `http://enginecraft.test.glimra.test:${GAME_SITE_PORT}/frame`,
  shared: `http://arcade.sharedhost.test:${SHARED_PORT}/frame`,
};

// What a document's scripts saw, posted to the top window; the top keeps every report.
const REPORT = `<script>
  const seen = (name) => ({
    name, host: location.host, version: window.__GLIMRA__ ?? null,
    session: window.__GLIMRA_SESSION__ ?? null, join: window.__GLIMRA_JOIN__ ?? null,
  });
  if (window === window.top) {
    window.__reports = { top: seen('top') };
    window.addEventListener('message', (e) => {
      if (e.data && e.data.kind === 'report') window.__reports[e.data.seen.name] = e.data.seen;
    });
  } else {
    window.top.postMessage({ kind: 'report', seen: seen(location.hash.slice(1)) }, '*');
  }
</script>`;

const TOP_PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>flagship stand-in</title>${REPORT}</head>
<body>${Object.entries(FRAMES).map(([name, url]) => `<iframe src="${url}#${name}"></iframe>`).join('')}</body></html>`;
const FRAME_PAGE = `<!doctype html><html><head><meta charset="utf-8">${REPORT}</head><body>frame</body></html>`;

async function invoke(page, command, args = {}) {
  return page.settle(`window.__SHELL__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
}

test('only frames on the engine domain get the session and the join code', async () => {
  const games = await startStandInGames([
    { port: GAME_SITE_PORT, title: 'Game site', pages: { '/play': TOP_PAGE, '/frame': FRAME_PAGE } },
    { port: ENGINE_PORT, title: 'Engine studio', pages: { '/frame': FRAME_PAGE } },
    { port: SHARED_PORT, title: 'Shared host', pages: { '/frame': FRAME_PAGE } },
  ]);
  const home = freshHome();
  let host = null;
  let game = null;
  try {
    host = await startHost(home);
    await until(() => host.main.evaluate('document.readyState === "complete"'), 'the launcher page', WAIT_MS);
    const expiresAt = Date.now() + 3600000;
    const session = { token: 'svc-token-e2e', address: '0xE2E0000000000000000000000000000000000001', career: 'career-7' };
    assert.deepEqual(await invoke(host.main, 'set_session', { ...session, expiresAt }), { ok: true, value: null });
    assert.deepEqual(await invoke(host.main, 'play', { game: 'quillmar', join: 'ABC123' }), { ok: true, value: null });

    game = await attach(host.port, (url) => url === FLAGSHIP_URL, WAIT_MS);
    const names = ['top', ...Object.keys(FRAMES)];
    const reports = await until(() => game.evaluate(`(() => {
      const r = window.__reports;
      return r && ${JSON.stringify(names)}.every((n) => n in r) ? r : null;
    })()`), 'every frame to report what it saw', WAIT_MS);

    const onEngine = new Set(['studio', 'bare', 'deep']);
    for (const name of names) {
      const seen = reports[name];
      assert.equal(seen.version, '0.7.3', `${name}: the init script ran`);
      if (onEngine.has(name)) {
        assert.deepEqual([seen.session, seen.join], [session, 'ABC123'], `${name} (${seen.host}) is on the engine domain`);
      } else {
        assert.deepEqual([seen.session, seen.join], [null, null], `${name} (${seen.host}) is not on the engine domain`);
      }
    }
    // The pages came by their names, through the proxy, not by 127.0.0.1.
    const asked = new Set(games.requests.map((r) => r.host));
    for (const url of [FLAGSHIP_URL, ...Object.values(FRAMES)]) assert.ok(asked.has(new URL(url).host), url);
    assert.ok((await testProxy()).hosts.includes(`studio.enginecraft.test:${ENGINE_PORT}`));
  } finally {
    if (game) game.close();
    await stopHost(host);
    await games.close();
  }
});
