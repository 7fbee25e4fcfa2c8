'use strict';
// Last.fm: the box in Settings, connecting and disconnecting through the host and the
// stand-in service, the token event, and the scrobbling watch on the fake clock.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStand } = require('./lib/harness');

let stand;
before(async () => { stand = await startStand(); });
after(() => stand.close());

const ADDR = '0x1234567890abcdef1234567890abcdef12345678';
const SIGNED_IN = { value: { token: 'tok-1', address: ADDR, career: ADDR } };
const NOTE = "Scrobbles the music of the games you play in GLIMRA to your Last.fm profile. A game's music shows up "
  + "with the game's name as the artist and the album, and Soundtrack as the track. QUILLMAR scrobbles its own "
  + 'tracks, by name, with the same connection.';
const SIGN_IN_URL = 'https://www.last.fm/api/auth/?api_key=k&cb=x';
const WATCH = 15000;

// The service's link state for every GET, and one answer maker for every POST by its action.
function service({ state = { configured: true, linked: false, user: null }, post = {} } = {}) {
  stand.svc.script('GET', '/api/lastfm', ...Array(40).fill({ json: state }));
  const byAction = (req, entry) => {
    const action = entry.body && entry.body.action;
    const plan = post[action];
    if (typeof plan === 'function') return plan(entry.body);
    return plan ?? { json: { ok: true } };
  };
  stand.svc.script('POST', '/api/lastfm', ...Array(200).fill(byAction));
}
const posts = (action) => stand.svc.requests('POST', '/api/lastfm')
  .filter((r) => !action || r.body.action === action).map((r) => r.body);

async function signedIn(h) {
  await h.until(() => h.eval(() => token), 'the kept sign-in');
  await h.page.click('#nav-settings');
  await h.settle();
}
const box = (h, p = h.page) => p.evaluate(() => ({
  shown: !$('s-lastfm-box').hidden,
  heading: $('s-lastfm-box').querySelector('h3').textContent,
  note: $('s-lastfm-box').querySelector('p.note').textContent,
  status: $('s-lastfm-status').textContent,
  green: $('s-lastfm-status').classList.contains('on'),
  button: $('s-lastfm').textContent,
  error: $('s-lastfm-note').hidden ? null : $('s-lastfm-note').textContent,
}));

test('the box: shown only in the desktop app, signed in, with Last.fm configured', async () => {
  const cases = [
    [{ role: 'library', answers: { session: SIGNED_IN } }, { configured: true, linked: false, user: null }, true],
    [{ role: 'overlay', answers: { session: SIGNED_IN } }, { configured: true, linked: false }, true],
    [{ role: 'library', answers: { session: SIGNED_IN } }, { configured: false, linked: false, user: 'x' }, false],
    [{ role: 'library', answers: { session: SIGNED_IN } }, { configured: 'yes', linked: false }, false],
    [{ role: 'library' }, { configured: true, linked: false }, false],
  ];
  for (const [opts, state, shown] of cases) {
    await stand.withPage(opts, async (h) => {
      service({ state });
      if (opts.answers) await signedIn(h);
      else await h.page.click('#nav-settings');
      await h.settle();
      const b = await box(h);
      assert.equal(b.shown, shown, JSON.stringify([opts.role, state]));
      assert.deepEqual({ ...b, shown: undefined }, {
        shown: undefined, heading: 'Last.fm', note: NOTE, status: 'Not connected', green: false,
        button: 'Connect Last.fm', error: null,
      });
    });
  }
  // The web version never shows it, signed in or not.
  await stand.withPage({ role: 'web' }, async (h) => {
    service();
    await h.page.click('#nav-settings');
    assert.equal((await box(h)).shown, false);
    assert.equal(stand.svc.requests('GET', '/api/lastfm').length, 0);
  });
});

test('linked: the user is shown in green, and Disconnect unlinks whatever the service says', async () => {
  for (const unlink of [{ json: { linked: false } }, { status: 500, json: { error: 'down' } }, { fail: true }]) {
    await stand.withPage({ answers: { session: SIGNED_IN } }, async (h) => {
      service({ state: { configured: true, linked: true, user: 'mira' }, post: { unlink } });
      await signedIn(h);
      let b = await box(h);
      assert.deepEqual([b.shown, b.status, b.green, b.button], [true, 'Connected as mira', true, 'Disconnect']);
      await h.page.click('#s-lastfm');
      await h.settle();
      b = await box(h);
      assert.deepEqual([b.status, b.green, b.button, b.error], ['Not connected', false, 'Connect Last.fm', null]);
      assert.deepEqual(posts(), [{ action: 'unlink' }]);
      const get = stand.svc.requests('GET', '/api/lastfm')[0];
      assert.equal(get.headers.authorization, 'Bearer tok-1');
    });
  }
});

test('a change of session never shows the last account’s link, even when the next one’s lookup fails', async () => {
  await stand.withPage({ answers: { session: SIGNED_IN } }, async (h) => {
    service({ state: { configured: true, linked: true, user: 'mira' } });
    await signedIn(h);
    assert.equal((await box(h)).status, 'Connected as mira');
    stand.svc.reset();
    stand.svc.always('GET', '/api/lastfm', { status: 500, json: { error: 'down' } });
    await h.eval(() => setWallet('0x9999567890abcdef1234567890abcdef12349999', 'tok-2'));
    await h.settle();
    const b = await box(h);
    assert.deepEqual([b.shown, b.status, b.green], [false, 'Not connected', false]);
  });
});

test('connecting: start, the host window, then the token links the account', async () => {
  await stand.withPage({ answers: { session: SIGNED_IN } }, async (h) => {
    service({ post: { start: { json: { url: SIGN_IN_URL } }, finish: { json: { linked: true, user: 'mira' } } } });
    await signedIn(h);
    await h.page.click('#s-lastfm');
    await h.settle();
    assert.equal((await box(h)).status, 'Waiting for Last.fm…');
    assert.deepEqual((await h.callsOf('connect_lastfm')).map((c) => c.args), [{ url: SIGN_IN_URL }]);
    const start = stand.svc.requests('POST', '/api/lastfm')[0];
    assert.equal(start.headers.authorization, 'Bearer tok-1');
    assert.match(start.headers['content-type'], /^application\/json/);
    await h.emit('glimra://lastfm-token', 'lf token');
    await h.settle();
    assert.deepEqual(posts(), [{ action: 'start' }, { action: 'finish', token: 'lf token' }]);
    const b = await box(h);
    assert.deepEqual([b.status, b.green, b.button, b.error], ['Connected as mira', true, 'Disconnect', null]);
    // A repeat of the event (the host may catch the page twice) finds nobody asking.
    await h.emit('glimra://lastfm-token', 'lf token');
    await h.settle();
    assert.equal(posts('finish').length, 1);
  });
});

test('the token event in a window that did not ask changes nothing; an empty token ends the attempt', async () => {
  await stand.withPage({ answers: { session: SIGNED_IN } }, async (h) => {
    service({ post: { start: { json: { url: SIGN_IN_URL } } } });
    await signedIn(h);
    const other = await h.newPage();
    await other.evaluate(() => document.getElementById('nav-settings').click());
    await h.until(async () => (await box(h, other)).shown, 'the second window\'s box');
    await h.page.click('#s-lastfm');
    await h.settle();
    // Each window hears the event; only the one that asked acts on it.
    await h.emit('glimra://lastfm-token', '', other);
    await h.emit('glimra://lastfm-token', 'tok-for-the-first', other);
    await h.settle(other);
    assert.equal((await box(h, other)).status, 'Not connected');
    assert.equal(posts('finish').length, 0);
    assert.equal((await box(h)).status, 'Waiting for Last.fm…');
    await h.emit('glimra://lastfm-token', '');
    await h.settle();
    assert.equal((await box(h)).status, 'Not connected');
    assert.deepEqual(posts(), [{ action: 'start' }]);
  });
});

test('what went wrong shows under the box', async () => {
  const cases = [
    [{ start: { status: 503, json: { error: 'Last.fm is not set up' } } }, {}, 'Last.fm is not set up', 0],
    [{ start: { fail: true } }, {}, 'Could not reach the GLIMRA server.', 0],
    [{ start: { json: { url: 42 } } }, {}, 'Could not reach the GLIMRA server.', 0],
    [{ start: { json: { url: SIGN_IN_URL } } }, { connect_lastfm: { reject: 'Not a Last.fm address' } }, 'Not a Last.fm address', 1],
    [{ start: { json: { url: SIGN_IN_URL } }, finish: { status: 400, json: { linked: false, error: 'Token expired' } } }, {}, 'Token expired', 1],
    [{ start: { json: { url: SIGN_IN_URL } }, finish: { json: { linked: 'yes' } } }, {}, 'Last.fm did not accept that.', 1],
  ];
  for (const [post, answers, shown, connects] of cases) {
    await stand.withPage({ answers: { session: SIGNED_IN, ...answers } }, async (h) => {
      service({ post });
      await signedIn(h);
      await h.page.click('#s-lastfm');
      await h.settle();
      if (post.finish) {
        await h.emit('glimra://lastfm-token', 'lf');
        await h.settle();
      }
      const b = await box(h);
      assert.deepEqual([b.error, b.status, b.button], [shown, 'Not connected', 'Connect Last.fm'], shown);
      assert.equal((await h.callsOf('connect_lastfm')).length, connects);
    });
  }
});

test('in the overlay the overlay closes before the Last.fm window opens, and nothing is scrobbled', async () => {
  await stand.withPage({ role: 'overlay', answers: { session: SIGNED_IN, games_open: { value: ['kelvo'] } } }, async (h) => {
    service({ state: { configured: true, linked: true, user: 'mira' }, post: { unlink: { json: {} } } });
    await signedIn(h);
    await h.tick(WATCH * 20);
    assert.deepEqual(posts(), [], 'the overlay never scrobbles');
  });
  await stand.withPage({ role: 'overlay', answers: { session: SIGNED_IN } }, async (h) => {
    service({ post: { start: { json: { url: SIGN_IN_URL } } } });
    await signedIn(h);
    await h.page.click('#s-lastfm');
    await h.settle();
    const order = (await h.calls()).map((c) => c.name).filter((n) => n === 'toggle_overlay' || n === 'connect_lastfm');
    assert.deepEqual(order, ['toggle_overlay', 'connect_lastfm']);
  });
});

// ---- The watch, in the library window

// Opens kelvo (and the flagship, which is never scrobbled) for `seconds`, one watch every
// 15 s, then closes them and runs one more watch. Answers the time of the first watch that
// saw them and the POSTs of the watch.
async function play(h, seconds) {
  await h.answer('games_open', { value: ['kelvo', 'quillmar', 'nosuchgame', 'kelvo'] });
  await h.tick(WATCH);
  const firstSeen = await h.eval(() => Date.now());
  for (let t = WATCH; t <= seconds * 1000; t += WATCH) await h.tick(WATCH);
  await h.answer('games_open', { value: [] });
  await h.tick(WATCH);
  await h.tick(WATCH);
  return { firstSeen, sent: posts().filter((b) => b.action === 'nowplaying' || b.action === 'scrobble') };
}
const KELVO = { artist: 'Kelvo Drift', album: 'Kelvo Drift', track: 'Soundtrack' };
const scrobbleAt = (ms) => ({ action: 'scrobble', timestamp: Math.floor(ms / 1000), ...KELVO });

test('the watch: under four minutes, nine minutes and eleven minutes of play', async () => {
  const cases = [
    // seconds open (from the first watch that saw it to the last), stretch starts scrobbled, now-playings
    [225, [0], 1],
    [540, [0, 240], 2],
    [660, [0, 240, 480], 3],
  ];
  for (const [seconds, stretches, nowPlayings] of cases) {
    await stand.withPage({ answers: { session: SIGNED_IN, games_open: { value: [] } } }, async (h) => {
      service({ state: { configured: true, linked: true, user: 'mira' } });
      await signedIn(h);
      const { firstSeen, sent } = await play(h, seconds);
      const scrobbles = sent.filter((b) => b.action === 'scrobble');
      assert.deepEqual(scrobbles, stretches.map((s) => scrobbleAt(firstSeen + s * 1000)), `${seconds} s`);
      const now = sent.filter((b) => b.action === 'nowplaying');
      assert.equal(now.length, nowPlayings, `${seconds} s`);
      assert.deepEqual(now[0], { action: 'nowplaying', ...KELVO });
      // The first now-playing comes at the second watch that sees the game, the scrobbles
      // only once their stretch is over.
      assert.equal(sent[0].action, 'nowplaying');
    });
  }
});

test('the watch measures play on the steady clock and sends the wall-clock start', async () => {
  await stand.withPage({ answers: { session: SIGNED_IN, games_open: { value: [] } } }, async (h) => {
    service({ state: { configured: true, linked: true, user: 'mira' } });
    await signedIn(h);
    await h.answer('games_open', { value: ['kelvo'] });
    await h.tick(WATCH);
    const firstSeen = await h.eval(() => Date.now());
    await h.context.clock.setSystemTime(firstSeen - 3600000);
    for (let t = 0; t < 240000; t += WATCH) await h.tick(WATCH);
    assert.deepEqual(posts().filter((b) => b.action === 'scrobble'), [scrobbleAt(firstSeen)]);
    assert.equal(posts().filter((b) => b.action === 'nowplaying').length, 1);
  });
});

test('an answer with linked false stops the watch and shows the account unlinked', async () => {
  await stand.withPage({ answers: { session: SIGNED_IN, games_open: { value: ['kelvo'] } } }, async (h) => {
    service({ state: { configured: true, linked: true, user: 'mira' }, post: { nowplaying: { json: { linked: false } } } });
    await signedIn(h);
    await h.tick(WATCH * 2);
    const b = await box(h);
    assert.deepEqual([b.status, b.button], ['Not connected', 'Connect Last.fm']);
    // Twenty more watches with the game open: past its first stretch, yet nothing is sent.
    await h.tick(WATCH * 20);
    assert.deepEqual(posts().map((p) => p.action), ['nowplaying']);
  });
});

test('a game that closed while the watch was paused gets no leftover for time nobody saw', async () => {
  for (const [seenFor, leftover] of [[60, false], [135, true]]) {
    await stand.withPage({ answers: { session: SIGNED_IN, games_open: { value: [] } } }, async (h) => {
      service({ state: { configured: true, linked: true, user: 'mira' } });
      await signedIn(h);
      await h.answer('games_open', { value: ['kelvo', 'vorniset'] });
      await h.tick(WATCH);
      const firstSeen = await h.eval(() => Date.now());
      for (let t = 0; t < seenFor * 1000; t += WATCH) await h.tick(WATCH);
      // Signed out for ten minutes: vorniset closes unseen, kelvo stays open.
      await h.eval(() => setWallet(null));
      await h.answer('games_open', { value: ['kelvo'] });
      await h.tick(WATCH * 40);
      await h.eval(([a, t]) => setWallet(a, t), [ADDR, 'tok-1']);
      await h.settle();
      await h.tick(WATCH * 3);
      const vorniset = posts('scrobble').filter((s) => s.artist === 'Vorniset');
      const expected = { action: 'scrobble', timestamp: Math.floor(firstSeen / 1000), artist: 'Vorniset', album: 'Vorniset', track: 'Soundtrack' };
      assert.deepEqual(vorniset, leftover ? [expected] : [], `seen open for ${seenFor} s`);
      // kelvo stayed open: caught up one stretch per watch, each with its own start.
      // Each watch's scrobble goes out on its own, so they may arrive in any order.
      const kelvo = posts('scrobble').filter((s) => s.artist === 'Kelvo Drift').map((s) => s.timestamp).sort((a, b) => a - b);
      assert.ok(kelvo.length >= 2, `${kelvo.length} catch-up scrobbles`);
      assert.deepEqual(kelvo, kelvo.map((_, i) => Math.floor((firstSeen + i * 240000) / 1000)));
    });
  }
});
