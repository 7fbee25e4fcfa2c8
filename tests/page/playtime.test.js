'use strict';
// Playtime: the duration texts on the bar and in the Profile list, and the
// library window's beats for open games.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStand, T0 } = require('./lib/harness');

let stand;
before(async () => { stand = await startStand(); });
after(() => stand.close());

const ME = '0x1234567890abcdef1234567890abcdef12345678';
const signedIn = (extra = {}) => ({ session: { value: { token: 'tok-1', address: ME, career: ME } }, ...extra });
const beats = () => stand.svc.requests('POST', '/api/playtime').map((e) => e.body.game);
const loads = () => stand.svc.requests('GET', '/api/playtime');

async function ready(h) {
  await h.until(() => h.eval(() => !!wallet), 'the sign-in');
  await h.settle();
}

test('duration texts, in the Profile list in game order', async () => {
  // [seconds, text]; a game with an entry but no `mine` reads "-", and so does one the reply leaves out.
  const cases = [
    [undefined, '-'], [0, 'None yet'], [-5, 'None yet'], [59, 'Under a minute'], [89, '1 minute'],
    [150, '3 minutes'], [3599, '60 minutes'], [3600, '1 hour'], [7200, '2.0 hours'], [5400, '1.5 hours'],
    [359999, '100.0 hours'], [360000, '100 hours'], [4500000, '1,250 hours'],
  ];
  const ids = ['quillmar', 'kelvo', 'brisna', 'vorniset', 'pettovan', 'aldrune', 'morrowick', 'fennix', 'orlimb', 'tamsk', 'brawnix', 'vessaly'];
  const games = Object.fromEntries(ids.map((id, i) => [id, cases[i][0] === undefined ? { all: 1 } : { mine: cases[i][0] }]));
  await stand.withPage({ answers: signedIn(), service: (svc) => svc.always('GET', '/api/playtime', { json: { games } }) }, async (h) => {
    await ready(h);
    await h.eval(() => show('profile'));
    await h.settle();
    const list = await h.eval(() => [...$('p-time').children].map((r) => [r.dataset.game, r.querySelector('img').getAttribute('src'), r.querySelector('b').textContent, r.querySelector('small').textContent]));
    const order = await h.eval(() => Object.keys(GAMES).map((id) => [id, GAMES[id].name]));
    const want = (id) => (ids.includes(id) ? cases[ids.indexOf(id)][1] : '-');
    assert.deepEqual(list, order.map(([id, name]) => [id, `${id}-logo.jpg`, name, want(id)]));
    assert.deepEqual(order.map(([id]) => id), ['quillmar', 'kelvo', 'brisna', 'vorniset', 'aldrune', 'pettovan', 'morrowick', 'fennix', 'orlimb', 'tamsk', 'brawnix', 'vessaly', 'yuvane']);
    assert.equal(loads().at(-1).headers.authorization, 'Bearer tok-1');
  });
});

test('the Profile list reads Loading… only until a reply has come', async () => {
  const held = stand.svc.held();
  await stand.withPage({ answers: signedIn(), service: (svc) => svc.always('GET', '/api/playtime', held.plan) }, async (h) => {
    await h.until(() => h.eval(() => !!wallet), 'the sign-in');
    await stand.svc.waitFor((e) => e.path === '/api/playtime' && e.headers.authorization === 'Bearer tok-1');
    await h.eval(() => show('profile'));
    const lines = () => h.eval(() => Object.fromEntries([...$('p-time').children].map((r) => [r.dataset.game, r.querySelector('small').textContent])));
    assert.deepEqual(new Set(Object.values(await lines())), new Set(['Loading…']));
    held.release({ json: { games: { kelvo: { mine: 60 } } } });
    await h.settle();
    const after = await lines();
    assert.equal(after.kelvo, '1 minute');
    assert.deepEqual(new Set(Object.entries(after).filter(([id]) => id !== 'kelvo').map(([, t]) => t)), new Set(['-']));
  });
});

test('the bar: yours and everyone’s with the player count; yours hidden while signed out', async () => {
  const games = {
    kelvo: { mine: 3600, all: 7200, players: 1 },
    orlimb: { mine: 0, all: 4500000, players: 1234 },
    tamsk: { all: 30, players: 0 },
  };
  await stand.withPage({ service: (svc) => svc.always('GET', '/api/playtime', { json: { games } }) }, async (h) => {
    await h.settle();
    const bar = () => h.eval(() => [$('stat-mine').hidden, $('pt-mine').textContent, $('pt-all').textContent]);
    assert.equal(loads()[0].headers.authorization, undefined, 'signed out: no authorisation');
    assert.deepEqual(await bar(), [true, '-', '-'], 'the flagship has no entry');
    for (const [id, want] of [
      ['kelvo', [true, '1 hour', '2.0 hours · 1 player']],
      ['orlimb', [true, 'None yet', '1,250 hours · 1,234 players']],
      ['tamsk', [true, '-', 'Under a minute']],
      ['brisna', [true, '-', '-']],
    ]) {
      await h.eval((g) => setGame(g), id);
      await h.settle();
      assert.deepEqual(await bar(), want, id);
    }
    await h.eval((a) => setWallet(a, 'tok-9'), ME);
    await h.settle();
    await h.eval(() => setGame('kelvo'));
    assert.deepEqual((await bar())[0], false, 'shown once signed in');
    assert.equal(await h.eval(() => $('pt-all').querySelector('small').textContent), ' · 1 player');
  });
});

test('loads: a failure keeps the last numbers; one at a time; an earlier session’s reply is dropped', async () => {
  await stand.withPage({ answers: signedIn(), service: (svc) => svc.always('GET', '/api/playtime', { json: { games: { quillmar: { mine: 60, all: 120, players: 2 } } } }) }, async (h) => {
    await ready(h);
    const shown = () => h.eval(() => [$('pt-mine').textContent, $('pt-all').textContent]);
    assert.deepEqual(await shown(), ['1 minute', '2 minutes · 2 players']);
    for (const bad of [{ fail: true }, { status: 500, json: { error: 'down' } }, { raw: 'not json' }, { json: { games: 'x' } }]) {
      stand.svc.script('GET', '/api/playtime', bad);
      await h.eval(() => show('library'));
      await h.settle();
      assert.deepEqual(await shown(), ['1 minute', '2 minutes · 2 players'], JSON.stringify(bad));
    }

    const held = stand.svc.held();
    const fresh = stand.svc.held();
    stand.svc.script('GET', '/api/playtime', held.plan, fresh.plan);
    const before = loads().length;
    await h.eval(() => { show('library'); show('profile'); show('library'); });
    await stand.svc.waitFor(() => loads().length === before + 1);
    assert.equal(loads().length, before + 1, 'a load requested meanwhile is skipped');
    await h.eval((a) => setWallet(a, 'tok-2'), '0x9999567890abcdef1234567890abcdef12349999');
    assert.deepEqual(await shown(), ['-', '-'], 'forgotten at the change of session');
    await stand.svc.waitFor(() => loads().length === before + 2);
    assert.equal(loads().at(-1).headers.authorization, 'Bearer tok-2', 'the new session loads at once');
    fresh.release({ json: { games: { quillmar: { mine: 3600 } } } });
    await h.until(async () => (await shown())[0] === '1 hour', 'the new session’s numbers');
    held.release({ json: { games: { quillmar: { mine: 5, all: 5 } } } });
    await h.settle();
    assert.deepEqual(await shown(), ['1 hour', '-'], 'the earlier reply is not applied');
  });
});

test('beats: none for the flagship, one at the first watch, then each 60 s, and one after closing', async () => {
  await stand.withPage({ answers: signedIn({ games_open: { value: ['quillmar'] } }) }, async (h) => {
    await ready(h);
    await h.tick(15000);
    await h.tick(15000);
    assert.equal((await h.callsOf('games_open')).length >= 2, true, 'the watch asks every 15 s');
    assert.deepEqual(beats(), [], 'the flagship alone: no beat');

    await h.answer('games_open', { value: ['quillmar', 'tamsk', 'zork', 'tamsk'] });
    const loadsBefore = loads().length;
    await h.tick(15000);
    assert.deepEqual(beats(), ['tamsk'], 'the first watch that sees it open');
    const beat = stand.svc.requests('POST', '/api/playtime')[0];
    assert.equal(beat.headers.authorization, 'Bearer tok-1');
    assert.equal(beat.headers['content-type'], 'application/json');
    assert.equal(loads().length, loadsBefore + 1, 'the library view loads again after a beat');

    for (let i = 0; i < 3; i++) await h.tick(15000);
    assert.deepEqual(beats(), ['tamsk'], 'less than 60 s since the last beat');
    await h.tick(15000);
    assert.deepEqual(beats(), ['tamsk', 'tamsk'], '60 s after the last beat');

    await h.answer('games_open', { value: ['kelvo', 'tamsk'] });
    await h.eval(() => show('friends'));
    const loadsAway = loads().length;
    await h.tick(15000);
    assert.deepEqual(beats(), ['tamsk', 'tamsk', 'kelvo']);
    assert.equal(loads().length, loadsAway, 'no reload away from the library');

    // A failing query skips the watch and closes nothing.
    await h.answer('games_open', { reject: 'window query failed' });
    await h.tick(15000);
    assert.deepEqual(beats(), ['tamsk', 'tamsk', 'kelvo']);

    await h.answer('games_open', { value: ['kelvo'] });
    await h.tick(15000);
    assert.deepEqual(beats().slice(3), ['tamsk'], 'the closing beat');
    await h.answer('games_open', { value: [] });
    await h.tick(15000);
    assert.deepEqual(beats().slice(3), ['tamsk', 'kelvo'], 'and kelvo’s once it closed');
    await h.tick(60000);
    assert.equal(beats().length, 5, 'nothing once every game has closed');
  });
});

test('beats wait for a sign-in, and a game closed while signed out gets its closing beat then', async () => {
  await stand.withPage({ answers: signedIn({ games_open: { value: ['brawnix'] } }) }, async (h) => {
    await ready(h);
    await h.tick(15000);
    assert.deepEqual(beats(), ['brawnix']);
    await h.eval(() => logOut());
    await h.answer('games_open', { value: [] });
    await h.tick(120000);
    assert.deepEqual(beats(), ['brawnix'], 'nothing while signed out');
    await h.eval((a) => setWallet(a, 'tok-3'), ME);
    await h.tick(15000);
    assert.deepEqual(beats(), ['brawnix', 'brawnix']);
    assert.equal(stand.svc.requests('POST', '/api/playtime')[1].headers.authorization, 'Bearer tok-3');
  });
});

test('no beats from the overlay or the web version', async () => {
  for (const opts of [
    { role: 'overlay', answers: signedIn({ games_open: { value: ['tamsk'] } }) },
    { role: 'web', storage: { 'glimra.session': JSON.stringify({ token: 'tok-1', address: ME, exp: T0 + 86400000 }) } },
  ]) {
    await stand.withPage(opts, async (h) => {
      await ready(h);
      await h.emit('glimra://overlay-shown', 'tamsk').catch(() => {});
      await h.tick(120000);
      assert.deepEqual(beats(), [], opts.role);
      assert.ok(loads().length >= 1, 'playtime is still shown');
      if (opts.role === 'overlay') assert.equal((await h.callsOf('games_open')).length, 0);
    });
  }
});

test('beats keep their pace when the wall clock is set back', async () => {
  await stand.withPage({ answers: signedIn({ games_open: { value: ['tamsk'] } }) }, async (h) => {
    await ready(h);
    await h.tick(15000);
    assert.deepEqual(beats(), ['tamsk']);
    await h.context.clock.setSystemTime(await h.eval(() => Date.now()) - 3600000);
    await h.tick(45000);
    assert.deepEqual(beats(), ['tamsk']);
    await h.tick(15000);
    assert.deepEqual(beats(), ['tamsk', 'tamsk'], '60 s after the last beat, whatever the wall clock says');
  });
});
