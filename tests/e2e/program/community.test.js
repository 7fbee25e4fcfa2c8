// The real launcher under Xvfb with the stand-in game service: with a scoring game open,
// the library window's watch beats its playtime, and a result reported by the game page
// reaches the library page as glimra://score and is posted to the service.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { attach } = require('../lib/inspector');
const { freshHome, startHost, stopHost, until } = require('../lib/host_process');
const { startStandInGames } = require('../lib/stand_in_games');
const { startService } = require('../../page/lib/service');

// The addresses the test build was made with.
const SETTINGS = JSON.parse(fs.readFileSync(path.join(__dirname, '..', '..', '..', 'context', 'settings', 'loopback.json'), 'utf8'));
const SERVICE_PORT = Number(new URL(SETTINGS.game_service).port);
const ORLIMB_URL = new URL('/', SETTINGS.hosts.orlimb).href;
const PAGE_ORIGIN = 'app://localhost';
const WAIT_MS = 20000;
// The watch looks every 15 s; the first look can come a whole period after the game opened.
const WATCH_WAIT_MS = 45000;
const ADDRESS = '0x1234567890abcdef1234567890abcdef12345678';
const TOKEN = 'e2e-token';

async function invoke(page, command, args = {}) {
  return page.settle(`window.__SHELL__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
}

test('an open game gets playtime beats, and its reported result is posted', { timeout: 180000 }, async () => {
  const service = await startService({ port: SERVICE_PORT });
  service.allow(PAGE_ORIGIN);
  const games = await startStandInGames([{ port: Number(new URL(ORLIMB_URL).port), title: 'Orlimb Station' }]);
  const home = freshHome();
  let host = null;
  let game = null;
  try {
    host = await startHost(home);
    await until(() => host.main.evaluate('document.readyState === "complete"'), 'the launcher page', WAIT_MS);
    // Signed in the way a finished wallet sign-in leaves the page.
    await host.main.evaluate(`setWallet(${JSON.stringify(ADDRESS)}, ${JSON.stringify(TOKEN)})`);
    await host.main.evaluate('document.getElementById("game-orlimb").click()');
    assert.deepEqual(await invoke(host.main, 'play', { game: 'orlimb' }), { ok: true, value: null });
    game = await attach(host.port, (url) => url === ORLIMB_URL, WAIT_MS);
    await until(() => game.evaluate('document.readyState === "complete"'), 'the stand-in game page', WAIT_MS);

    const beat = await service.waitFor((e) => e.method === 'POST' && e.path === '/api/playtime', WATCH_WAIT_MS);
    assert.deepEqual(beat.body, { game: 'orlimb' });
    assert.equal(beat.headers.authorization, `Bearer ${TOKEN}`);
    assert.equal(beat.headers.origin, PAGE_ORIGIN);
    // After the beat the library reloads the playtime: the service now counts one player.
    const bar = await until(async () => {
      const shown = await host.main.evaluate('[document.getElementById("pt-mine").textContent, document.getElementById("pt-all").textContent]');
      return shown[1].includes('player') ? shown : null;
    }, 'the bar to show the counted game', WAIT_MS);
    assert.deepEqual(bar, ['None yet', 'None yet · 1 player']);

    // The result as the game page reports it; the host floors it and fills in the rest.
    const reported = await game.settle(`window.__SHELL_IPC__.invoke('report_score', { result: { score: 4120.7, kills: 9, time: 61.5, amt: -2 } })`);
    assert.deepEqual(reported, { ok: true, value: null });
    const posted = await service.waitFor((e) => e.method === 'POST' && e.path === '/api/scores', WAIT_MS);
    assert.deepEqual(posted.body, { amt: 0, game: 'orlimb', kills: 9, place: 0, score: 4120, time: 61 });
    assert.equal(posted.headers.authorization, `Bearer ${TOKEN}`);
    await service.waitFor((e) => e.method === 'GET' && e.path === '/api/scores' && e.query.game === 'orlimb', WAIT_MS);
  } finally {
    if (game) game.close();
    await stopHost(host);
    await games.close();
    await service.close();
  }
});
