'use strict';
// A game service that accepts requests and never answers: every request gives up
// at its time limit, counts as failed, and the next one of its kind goes out then,
// never two of one kind at once.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStand } = require('./lib/harness');

let stand;
before(async () => { stand = await startStand(); });
after(() => stand.close());

const LIMIT_MS = 10000; // the page's time limit of a service request
const ME = '0x1234567890abcdef1234567890abcdef12345678';
const ADA = '0x0000' + 'aa'.repeat(18);
const signedIn = () => ({ session: { value: { token: 'tok-1', address: ME, career: ME } } });
const SNAP = { friends: [{ address: ADA, name: 'Ada', presence: { app: 'glimra', game: '', room: '' } }], incoming: [], outgoing: [] };

// How many requests the page has started whose address holds `part`.
const started = (h, part) => h.eval((p) => window.__test.net.started.filter((s) => s.includes(p)).length, part);
const seen = (method, path) => stand.svc.requests(method, path).length;

async function ready(h) {
  await h.until(() => h.eval(() => !!wallet), 'the sign-in');
  await h.settle();
}

test('the open chat: one load at a time, given up at the limit; then the next tick reaches the service and a message arrives', async () => {
  await stand.withPage({ answers: signedIn(), service: (svc) => svc.always('POST', '/api/friends', { json: SNAP }) }, async (h) => {
    await ready(h);
    await h.eval(() => show('friends'));
    await h.settle();
    await h.page.click('#f-online .fr');
    await h.settle();
    const chat = `/api/dm?with=${ADA}`;
    const first = await started(h, chat);

    stand.svc.hang(true);
    await h.context.clock.runFor(3000);
    assert.equal(await started(h, chat), first + 1, 'the chat timer asks');
    await h.context.clock.runFor(LIMIT_MS - 1);
    assert.equal(await started(h, chat), first + 1, 'no second load while the first waits');

    // A message sent meanwhile fails at the limit and stays in the box.
    await h.page.fill('#chat-in', 'hello?');
    await h.page.click('#chat-go');
    assert.equal(await h.eval(() => $('chat-go').disabled), true);
    await h.context.clock.runFor(LIMIT_MS);
    await h.until(() => h.eval(() => !$('chat-go').disabled), 'Send to come back');
    assert.equal(await h.text('#chat-off'), 'The QUILLMAR server did not answer in time.');
    assert.equal(await h.visible('#chat-off'), true);
    assert.equal(await h.page.inputValue('#chat-in'), 'hello?');
    const loads = await started(h, chat);
    assert.ok(loads >= first + 2, 'a tick after the limit loads again');

    stand.svc.hang(false);
    await h.context.clock.runFor(LIMIT_MS + 3000);
    const gets = seen('GET', '/api/dm');
    await h.context.clock.runFor(3000);
    await stand.svc.waitFor(() => seen('GET', '/api/dm') > gets);
    await h.settle();
    await h.page.fill('#chat-in', 'there now');
    await h.page.click('#chat-go');
    await stand.svc.waitFor((e) => e.method === 'POST' && e.path === '/api/dm' && e.body && e.body.text === 'there now');
    await h.settle();
    assert.equal(await h.page.inputValue('#chat-in'), '', 'the message went');
    assert.equal(await h.eval(() => $('chat-go').disabled), false);
  });
});

// [what, route that hangs once, the load that meets it, the same load again, what the page shows after]
const KINDS = [
  ['the friends list', ['POST', '/api/friends'], (h) => h.eval(() => show('friends')), (h) => h.eval(() => show('friends')),
    (h) => h.text('#f-on-n'), '· 1'],
  ['the playtime', ['GET', '/api/playtime'], (h) => h.eval(() => show('library')), (h) => h.eval(() => show('library')),
    (h) => h.text('#pt-mine'), '1 minute'],
  ['the names', ['GET', '/api/identity'], (h) => h.eval(() => show('profile')), (h) => h.eval(() => show('profile')),
    (h) => h.text('#p-name'), 'Zed'],
  ['a leaderboard', ['GET', '/api/scores'], (h) => h.eval(() => { setGame('orlimb'); tab('highscores'); }), (h) => h.eval(() => tab('highscores')),
    (h) => h.eval(() => $('hs-board').querySelectorAll('.lb tbody tr').length), 1],
  ['the feed', ['GET', '/api/social'], (h) => h.eval(() => show('social')), (h) => h.eval(() => { show('library'); show('social'); }),
    (h) => h.eval(() => $('social-feed').querySelectorAll('.post').length), 1],
  // The roster held at load is older than a minute by then, so the tab reloads it.
  ['the market', ['GET', '/api/operators'], async (h) => { await h.context.clock.runFor(61000); await h.eval(() => tab('characters')); },
    (h) => h.eval(() => { tab('overview'); tab('characters'); }),
    (h) => h.eval(() => $('ops').querySelectorAll('.op').length), 1],
];
const ANSWERS = {
  '/api/friends': { json: SNAP },
  '/api/playtime': { json: { games: { quillmar: { mine: 60, all: 60, players: 1 } } } },
  '/api/identity': { json: { chosen: { kind: 'quillmar', name: 'Zed' }, options: { quillmar: ['Zed'] } } },
  '/api/scores': { json: { top: [{ rank: 1, name: 'Ada', score: 5 }], me: null } },
  '/api/social': { json: { posts: [{ url: 'https://warpcast.example/p/1', network: 'farcaster', at: 0, text: 'gm', author: { name: 'ada' } }] } },
  '/api/operators': { json: { roster: [{ tokenId: 1, chain: 'robinhood', mintedAt: 1, name: 'Vex', rank: 1, prestige: 0, qcash: 0, secondsPlayed: 0 }], chains: [] } },
};

test('a request that never answers fails at the limit, and its kind goes out again only then', async () => {
  for (const [what, [method, path], first, again, shown, want] of KINDS) {
    await stand.withPage({ answers: signedIn() }, async (h) => {
      await ready(h);
      stand.svc.script(method, path, { hang: true });
      const before = seen(method, path);
      await first(h);
      await stand.svc.waitFor(() => seen(method, path) === before + 1);
      const pageSide = await started(h, path);
      await again(h);
      await h.context.clock.runFor(LIMIT_MS - 1);
      await again(h);
      assert.equal(await started(h, path), pageSide, `${what}: none more while one waits`);

      stand.svc.always(method, path, ANSWERS[path]);
      await h.context.clock.runFor(1);
      await again(h);
      await h.until(async () => (await shown(h)) === want, `${what} to show the next answer`);
      await h.settle();
    });
  }
});

test('the market: Loading while the roster request waits, the market note once it gives up', async () => {
  await stand.withPage({}, async (h) => {
    stand.svc.script('GET', '/api/operators', { hang: true });
    await h.page.reload();
    await stand.svc.waitFor((e) => e.method === 'GET' && e.path === '/api/operators');
    await h.eval(() => tab('characters'));
    const note = () => h.text('#ops .note');
    assert.equal(await note(), 'Loading operators…');
    await h.context.clock.runFor(LIMIT_MS);
    await h.until(async () => (await note()) === 'Could not reach the QUILLMAR market. Try again in a moment.', 'the market note');
  });
});
