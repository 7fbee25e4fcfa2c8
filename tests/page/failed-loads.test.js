'use strict';
// Every screen that loads from the game service says so when the load fails (an error status,
// a body that is not JSON, no answer within the limit): no load left showing as under way,
// no failure shown as "none"; a later good answer takes the sentence's place.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStand, T0 } = require('./lib/harness');

let stand;
before(async () => { stand = await startStand(); });
after(() => stand.close());

const LIMIT_MS = 10000; // the page's time limit of a service request
const ME = '0x1234567890abcdef1234567890abcdef12345678';
const ADA = '0x0000' + 'aa'.repeat(18);
const signedIn = () => ({ session: { value: { token: 'tok-1', address: ME, career: ME } } });
const SNAP = { friends: [{ address: ADA, name: 'Ada', presence: { app: 'glimra', game: '', room: '' } }], incoming: [], outgoing: [] };
const OPERATOR = { tokenId: 1, chain: 'robinhood', mintedAt: 1, name: 'Vex', rank: 1, prestige: 0, qcash: 0, secondsPlayed: 0, owner: ME };

const FAILURES = [
  ['an error status with a JSON body', { status: 500, json: { error: 'internal error' } }],
  ['a good status with a body that is not JSON', { raw: '<html><body>Bad gateway</body></html>' }],
  ['no answer within the limit', { hang: true }],
];

const text = (h, sel) => h.eval((s) => { const e = document.querySelector(s); return e ? e.textContent : ''; }, sel);
// What a reader sees there: hidden parts left out.
const seen = (h, sel) => h.eval((s) => { const e = document.querySelector(s); return e ? e.innerText : ''; }, sel);
const count = (h, sel) => h.eval((s) => document.querySelectorAll(s).length, sel);
const click = async (h, ...sels) => { for (const s of sels) await h.page.click(s); };

async function openChat(h) {
  await click(h, '#nav-friends');
  await h.until(async () => (await count(h, '#f-online .fr')) === 1, 'Ada in the list');
  await click(h, '#f-online .fr');
}

// Per screen: the route that fails, how the screen is reached and reached again, where its
// words stand (and the sentence, when it stands apart), its could-not-load sentence, the words of a load under way or of "none" that
// must not show then, the good answer, and what the screen shows with it.
const SCREENS = [
  {
    screen: 'Highscores', route: ['GET', '/api/scores'],
    open: (h) => click(h, '#game-orlimb', '#tab-highscores'),
    again: (h) => click(h, '#tab-overview', '#tab-highscores'),
    area: '#hs-board',
    sentence: 'Could not load the leaderboard. GLIMRA tries again when you come back to Highscores.',
    not: ['Loading', 'No scores yet'],
    good: { json: { top: [{ rank: 1, name: 'Ada', score: 5 }], me: null } },
    shown: async (h) => (await count(h, '#hs-board .lb tbody tr')) === 1,
  },
  {
    screen: 'Profile, names', route: ['GET', '/api/identity'],
    open: (h) => click(h, '#nav-profile'),
    again: (h) => click(h, '#nav-library', '#nav-profile'),
    area: '#p-names',
    sentence: 'Could not load your names. GLIMRA tries again when you come back to Profile.',
    not: ['Looking up'],
    good: { json: { chosen: { kind: 'quillmar', name: 'Zed' }, options: { quillmar: ['Zed'] } } },
    shown: async (h) => (await text(h, '#p-names .namepick')).includes('Zed'),
  },
  {
    screen: 'Profile, playtime', route: ['GET', '/api/playtime'],
    open: (h) => click(h, '#nav-profile'),
    again: (h) => click(h, '#nav-library', '#nav-profile'),
    area: '#p-time',
    says: '#p-time > .note',
    sentence: 'Could not load your playtime. GLIMRA tries again when you come back to Profile.',
    not: ['Loading'],
    good: { json: { games: { kelvo: { mine: 120, all: 120, players: 1 } } } },
    shown: async (h) => (await text(h, '#p-time [data-game="kelvo"] small')) === '2 minutes'
      && (await count(h, '#p-time > .note')) === 0,
  },
  {
    screen: 'Characters', route: ['GET', '/api/operators'],
    open: (h) => click(h, '#tab-characters'),
    again: (h) => click(h, '#tab-overview', '#tab-characters'),
    area: '#ops',
    sentence: 'Could not reach the QUILLMAR market. Try again in a moment.',
    not: ['Loading', 'No operators'],
    good: { json: { roster: [OPERATOR], chains: [] } },
    shown: async (h) => (await count(h, '#ops .op')) === 1,
  },
  {
    screen: 'My Wallet, operators', route: ['GET', '/api/operators'],
    open: (h) => click(h, '#nav-wallet'),
    // The market is asked again when the Characters tab opens without a roster.
    again: (h) => click(h, '#nav-library', '#tab-characters', '#nav-wallet'),
    area: '#w-nfts',
    sentence: 'Robinhood ChainCould not reach the QUILLMAR market.RoninCould not reach the QUILLMAR market.',
    not: ['Loading', 'No QUILLMAR operators'],
    good: { json: { roster: [OPERATOR], chains: [] } },
    shown: async (h) => (await text(h, '#w-nfts')) === 'Robinhood Chain1VexVexOperator #1 · Rank 10 QCASHRonin0No QUILLMAR operators on Ronin.',
  },
  {
    screen: 'Friends, first load', route: ['POST', '/api/friends'],
    open: (h) => click(h, '#nav-friends'),
    again: (h) => click(h, '#nav-library', '#nav-friends'),
    area: '#f-on .flist',
    says: '#f-failed:not([hidden])',
    sentence: 'Could not load your friends. GLIMRA tries again in a moment.',
    // One sentence for both lists: no heading of a list that seems to have loaded.
    not: ['No friends', 'Online', 'Offline'],
    good: { json: SNAP },
    shown: async (h) => (await text(h, '#f-on-n')) === '· 1' && (await count(h, '#f-online .fr')) === 1,
  },
  {
    screen: 'a chat', route: ['GET', '/api/dm', (e) => !!e.query.with],
    setup: (svc) => svc.always('POST', '/api/friends', { json: SNAP }),
    open: openChat,
    // The open chat asks again every 3 s.
    again: (h) => h.context.clock.runFor(3000),
    area: '#chat-log',
    sentence: 'Could not load the messages. GLIMRA tries again in a moment.',
    not: ['No messages'],
    good: { json: { messages: [{ from: ADA, to: ME, text: 'hi there', at: T0 }] } },
    shown: async (h) => (await count(h, '#chat-log .bubble')) === 1 && (await count(h, '#chat-log .note')) === 0,
  },
  {
    screen: 'Social', route: ['GET', '/api/social'],
    open: (h) => click(h, '#nav-social'),
    again: (h) => click(h, '#nav-library', '#nav-social'),
    area: '#social-feed',
    sentence: 'Could not load the feed. Check your connection: GLIMRA tries again when you come back to Social, and every 5 minutes while it is open.',
    not: ['Loading', 'No posts'],
    good: { json: { posts: [{ url: 'https://warpcast.example/p/1', network: 'farcaster', at: T0, text: 'gm', author: { name: 'ada' } }] } },
    shown: async (h) => (await count(h, '#social-feed .post')) === 1,
  },
];

// A route's answer: the plan for the requests it matches, the usual answer for the others.
const answering = ([, , match], plan) => (match ? (req, e) => (match(e) ? plan : undefined) : plan);

test('each screen × each failure: the could-not-load sentence, then a later good answer in its place', async (t) => {
  for (const s of SCREENS) {
    const [method, path] = s.route;
    for (const [failure, plan] of FAILURES) {
      const at = `${s.screen}, ${failure}`;
      const service = (svc) => {
        if (s.setup) s.setup(svc);
        svc.always(method, path, answering(s.route, plan));
      };
      await t.test(at, () => stand.withPage({ answers: signedIn(), service }, async (h) => {
        await h.until(() => h.eval(() => !!wallet), 'the sign-in');
        await s.open(h);
        if (plan.hang) {
          await stand.svc.waitFor((e) => e.method === method && e.path === path && (!s.route[2] || s.route[2](e)));
          await h.context.clock.runFor(LIMIT_MS);
        }
        const says = s.says || s.area;
        await h.until(async () => (await count(h, says)) === 1 && (await text(h, says)) === s.sentence, `${at}: the sentence`).catch(async (e) => {
          throw new Error(`${e.message}; shown: ${JSON.stringify(await text(h, s.area))}`);
        });
        if (!plan.hang) await h.settle();
        const words = await seen(h, s.area);
        for (const bad of s.not) assert.ok(!words.includes(bad), `${at}: no "${bad}" once the load has ended`);

        stand.svc.always(method, path, answering(s.route, s.good));
        await s.again(h);
        await h.until(() => s.shown(h), `${at}: the good answer shown`).catch(async (e) => {
          throw new Error(`${e.message}; shown: ${JSON.stringify(await text(h, s.area))}`);
        });
        assert.ok(!(await text(h, s.area)).includes('Could not'), `${at}: the sentence is gone`);
      }));
    }
  }
});

test('a friends list once shown stays through a failed refresh, without a sentence', async () => {
  await stand.withPage({ answers: signedIn(), service: (svc) => svc.always('POST', '/api/friends', { json: SNAP }) }, async (h) => {
    await h.until(() => h.eval(() => !!wallet), 'the sign-in');
    await click(h, '#nav-friends');
    await h.until(async () => (await count(h, '#f-online .fr')) === 1, 'the list');
    for (const [failure, plan] of FAILURES) {
      stand.svc.always('POST', '/api/friends', plan);
      const before = stand.svc.requests('POST', '/api/friends').length;
      await click(h, '#nav-library', '#nav-friends');
      await stand.svc.waitFor(() => stand.svc.requests('POST', '/api/friends').length > before);
      if (plan.hang) await h.context.clock.runFor(LIMIT_MS);
      await h.settle();
      assert.equal(await count(h, '#f-online .fr'), 1, `${failure}: the list stays`);
      assert.equal(await text(h, '#f-on-n'), '· 1', failure);
      assert.ok(!(await text(h, '#f-on')).includes('Could not'), `${failure}: no sentence`);
    }
  });
});
