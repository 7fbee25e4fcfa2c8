'use strict';
// Every request of the request inventory, failing each way (an error status, a body that is not
// what the page reads, no answer within the limit on the page's fake clock), does what its row
// decides: the could-not-load sentence (which a later good answer replaces), what is shown
// staying, or nothing at all. Nothing shown disappears and no failure reads as "none".

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStand, T0 } = require('./lib/harness');
const { testSettings } = require('./lib/site');
const { startRpc } = require('./lib/rpc');
const { ROWS, CHAIN } = require('./lib/request-inventory');

const LIMIT_MS = 10000; // the page's longest time limit of a request
const ME = '0x1234567890abcdef1234567890abcdef12345678';
const ADA = '0x0000' + 'aa'.repeat(18);
const NO_ANSWER = 'The QUILLMAR server did not answer in time.';
const SNAP = { friends: [{ address: ADA, name: 'Ada', presence: { app: 'glimra', game: '', room: '' } }], incoming: [], outgoing: [] };
const OPERATOR = { tokenId: 1, chain: 'robinhood', mintedAt: 1, name: 'Vex', rank: 1, prestige: 0, qcash: 0, secondsPlayed: 0, owner: ME };
const LINKED = { json: { configured: true, linked: true, user: 'ada' } };
const UNLINKED = { json: { configured: true, linked: false, user: null } };
const signedIn = (more = {}) => ({ session: { value: { token: 'tok-1', address: ME, career: ME } }, ...more });

let rpc;
let stand;
before(async () => {
  rpc = await startRpc({ robinhood: { host: 'rpc.robinhood.test' }, ronin: { host: 'rpc.ronin.test', path: '/rpc' }, polygon: { host: 'rpc1.polygon.test' } });
  stand = await startStand({
    makeSettings: (svc) => {
      const s = testSettings(svc);
      s.rpc = { robinhood: [rpc.urls.robinhood], ronin: [rpc.urls.ronin], polygon: [rpc.urls.polygon] };
      return s;
    },
  });
  rpc.allow(stand.site.origin);
});
after(async () => {
  await stand.close();
  await rpc.close();
});

// The three failures, as the stand-in service and the stand-in chain endpoint give them.
const FAILURES = {
  status: { service: { status: 500, json: { error: 'internal error' } }, chain: { status: 500, raw: '{"error":"down"}' } },
  body: { service: { raw: '<html><body>Bad gateway</body></html>' }, chain: { raw: '<html><body>Bad gateway</body></html>' } },
  none: { service: { hang: true }, chain: { hang: true } },
};
// Outcomes that end a request's part first: a sentence after them is still the first load's.
const ORDER = ['silent', 'stays', 'ok', 'sentence'];

const visibleText = (h, sel) => h.eval((s) => { const e = document.querySelector(s); return e ? e.innerText : ''; }, sel);
const text = (h, sel) => h.eval((s) => { const e = document.querySelector(s); return e ? e.textContent : ''; }, sel);
const count = (h, sel) => h.eval((s) => document.querySelectorAll(s).length, sel);
const click = async (h, ...sels) => { for (const s of sels) await h.page.click(s); };
const clock = (h, ms) => h.context.clock.runFor(ms);
const byKind = (v) => (kind) => (typeof v === 'object' ? v[kind] : v);

const openChat = async (h) => {
  await click(h, '#nav-friends');
  await h.until(async () => (await count(h, '#f-online .fr')) === 1, 'Ada in the list');
  await click(h, '#f-online .fr');
};
const send = async (h) => {
  if (!(await h.page.inputValue('#chat-in'))) await h.page.fill('#chat-in', 'hello');
  await click(h, '#chat-go');
};
const pickOther = (h) => click(h, '#p-names .namepick', '#p-names .namelist .namechoice:not([aria-selected="true"]):not(:disabled)');
const addBob = async (h) => {
  await h.page.fill('#f-add', 'Bob');
  await click(h, '#f-add-go');
};
const settings = (h) => click(h, '#nav-library', '#nav-settings');
// Background work on a timer: the clock moves on a step at a time until the next request of the route.
const until = (method, path, step) => async (h) => {
  const started = () => h.eval((p) => window.__test.net.started.filter((s) => s.startsWith(p)).length, `${method} ${stand.svc.origin}${path}`);
  const before = await started();
  for (let i = 0; i < 40 && (await started()) === before; i++) await clock(h, step);
};

// Per row of the inventory: the page's role and bridge answers, the usual answers of routes it
// shares, how its request is made and made again, and what the screen shows:
//   says(h, kind)   the words where its sentence stands; sentence: what they must be
//   kept(h)         true while what was shown before stays (outcome stays, before a good answer)
//   shown(h)        true once a good answer is on screen; good: that answer
//   area, not       where "none" words must never show after a failure
//   later           after a good answer the request is made again and its failures keep what is shown
// The friends list, fetched (the overlay) or with the presence beat (the library window).
const LIST = {
  says: async (h) => `${await visibleText(h, '#f-failed')} | lists ${(await h.visible('#f-lists')) ? 'shown' : 'hidden'}`,
  sentence: 'Could not load your friends. GLIMRA tries again in a moment. | lists hidden',
  area: '#f-on .flist', not: ['No friends', 'Online', 'Offline'],
  good: { json: SNAP },
  shown: async (h) => (await count(h, '#f-online .fr')) === 1 && (await text(h, '#f-on-n')) === '· 1',
  later: true,
};
const SCENARIOS = {
  claim: {
    answers: {},
    reach: (h) => click(h, '#wallet-btn').then(() => clock(h, 2000)),
    again: (h) => click(h, '#wallet-btn').then(() => clock(h, 2000)),
    kept: async (h) => (await h.visible('#connect-box')) && (await text(h, '#addr-msg')) === '' && (await text(h, '#wallet-btn')) === 'Waiting for wallet…',
    says: (h) => text(h, '#addr-msg'),
    sentence: 'Sign-in was refused: internal error',
    good: () => ({ json: { token: stand.svc.mintToken(ME, T0 + 86400000), address: ME } }),
    shown: (h) => h.eval((me) => wallet === me, ME),
  },
  roster: {
    reach: (h) => click(h, '#tab-characters'),
    // Within a minute of a good load the tab only redraws.
    again: async (h) => { await clock(h, 61000); await click(h, '#tab-overview', '#tab-characters'); },
    says: (h) => text(h, '#ops'),
    sentence: 'Could not reach the QUILLMAR market. Try again in a moment.',
    area: '#ops', not: ['Loading', 'No operators'],
    good: { json: { roster: [OPERATOR], chains: [] } },
    shown: async (h) => (await count(h, '#ops .op')) === 1,
    later: true,
  },
  props: {
    reach: (h) => click(h, '#nav-wallet'),
    again: (h) => click(h, '#nav-library', '#nav-wallet'),
    says: (h) => h.eval(() => [...$('w-nfts').querySelectorAll('.chain-name')].map((e) => e.textContent).join(',')
      + ': ' + $('w-nfts').lastElementChild.textContent),
    sentence: 'Robinhood Chain,Ronin,Polygon: Could not load your ASSETs. GLIMRA tries again when you come back to My Wallet.',
    good: { json: { owned: [{ url: 'https://www.sandbox.example/a/7', name: 'Plot', tokenId: 7 }] } },
    shown: async (h) => (await count(h, '#w-nfts a.card')) === 1,
  },
  friends: {
    role: 'overlay',
    reach: (h) => h.emit('glimra://overlay-shown', 'kelvo'),
    again: (h) => h.emit('glimra://overlay-shown', 'kelvo'),
    ...LIST,
  },
  presence: {
    reach: (h) => click(h, '#nav-friends'),
    again: (h) => click(h, '#nav-library', '#nav-friends'),
    ...LIST,
  },
  'friend action': {
    usual: { 'POST /friends': { json: SNAP } },
    reach: async (h) => { await click(h, '#nav-friends'); await addBob(h); },
    again: addBob,
    // The message line, the box (the typed name stays) and the list, which stays.
    says: async (h) => `${await text(h, '#f-msg')} | ${await h.page.inputValue('#f-add')} | ${await count(h, '#f-online .fr')}`,
    sentence: { status: 'internal error | Bob | 1', none: `${NO_ANSWER} | Bob | 1` },
    good: { json: { ...SNAP, outgoing: [{ address: '0x' + 'bb'.repeat(20), name: 'Bob' }] } },
    shown: async (h) => (await text(h, '#f-msg')) === 'Request sent to Bob.' && (await count(h, '#f-online .fr')) === 1,
  },
  unread: {
    usual: { 'POST /friends': { json: SNAP } },
    reach: (h) => click(h, '#nav-friends'),
    again: (h) => click(h, '#nav-library', '#nav-friends'),
    // The list is drawn though its counts failed: Ada, her Join-less row, the count of the list.
    kept: async (h) => (await count(h, '#f-online .fr')) === 1 && (await text(h, '#f-on-n')) === '· 1'
      && (await h.visible('#f-lists')) && !(await visibleText(h, '#view-friends')).includes('Could not'),
    area: '#view-friends', not: ['No friends', 'Could not'],
    good: { json: { unread: { [ADA]: 2 } } },
    shown: async (h) => (await text(h, '#f-online .fr .badge')) === '2' && (await text(h, '#friends-badge')) === '2'
      && (await count(h, '#f-online .fr')) === 1,
    later: true,
  },
  chat: {
    usual: { 'POST /friends': { json: SNAP } },
    reach: openChat,
    again: (h) => clock(h, 3000),
    says: (h) => text(h, '#chat-log'),
    sentence: 'Could not load the messages. GLIMRA tries again in a moment.',
    area: '#chat-log', not: ['No messages'],
    good: { json: { messages: [{ from: ADA, to: ME, text: 'hi there', at: T0 }] } },
    shown: async (h) => (await count(h, '#chat-log .bubble')) === 1 && (await count(h, '#chat-log .note')) === 0,
    later: true,
  },
  send: {
    usual: { 'POST /friends': { json: SNAP } },
    reach: async (h) => { await openChat(h); await send(h); },
    again: send,
    says: async (h) => `${await h.visible('#chat-off') ? await text(h, '#chat-off') : ''} | ${await h.page.inputValue('#chat-in')}`,
    sentence: { status: 'internal error | hello', none: `${NO_ANSWER} | hello` },
    good: { json: {} },
    shown: async (h) => (await h.page.inputValue('#chat-in')) === '' && !(await h.visible('#chat-off')),
  },
  names: {
    reach: (h) => click(h, '#nav-profile'),
    again: (h) => click(h, '#nav-library', '#nav-profile'),
    says: (h) => text(h, '#p-names'),
    sentence: 'Could not load your names. GLIMRA tries again when you come back to Profile.',
    area: '#p-names', not: ['Looking up'],
    good: { json: { chosen: { kind: 'quillmar', name: 'Zed' }, options: { quillmar: ['Zed'] } } },
    shown: async (h) => (await text(h, '#p-names .namepick')).includes('Zed'),
    later: true,
  },
  'choose name': {
    usual: { 'GET /identity': { json: { chosen: { kind: 'quillmar', name: 'Zed' }, options: { quillmar: ['Zed', 'Max'] } } } },
    reach: async (h) => {
      await click(h, '#nav-profile');
      await h.until(async () => (await count(h, '#p-names .namepick')) === 1, 'the picker');
      await pickOther(h);
    },
    again: pickOther,
    says: (h) => text(h, '#p-msg'),
    sentence: { status: 'internal error', none: NO_ANSWER },
    good: (e) => ({ json: { chosen: { kind: e.body.use, name: e.body.name }, options: { quillmar: ['Zed', 'Max'] } } }),
    shown: async (h) => (await text(h, '#p-msg')).startsWith('Your friends now see you as '),
  },
  feed: {
    reach: (h) => click(h, '#nav-social'),
    // A good feed is kept five minutes.
    again: async (h) => { await click(h, '#nav-library'); await clock(h, 300001); await click(h, '#nav-social'); },
    says: (h) => text(h, '#social-feed'),
    sentence: 'Could not load the feed. Check your connection: GLIMRA tries again when you come back to Social, and every 5 minutes while it is open.',
    area: '#social-feed', not: ['Loading', 'No posts'],
    good: { json: { posts: [{ url: 'https://warpcast.example/p/1', network: 'farcaster', at: T0, text: 'gm', author: { name: 'ada' } }] } },
    shown: async (h) => (await count(h, '#social-feed .post')) === 1,
    later: true,
  },
  playtime: {
    reach: (h) => click(h, '#nav-profile'),
    again: (h) => click(h, '#nav-library', '#nav-profile'),
    // The library bar and the Profile list both.
    says: async (h) => `${await text(h, '#pt-mine')} | ${await text(h, '#pt-all')} | ${await text(h, '#p-time > .note')}`,
    sentence: 'Could not load | Could not load | Could not load your playtime. GLIMRA tries again when you come back to Profile.',
    area: '#p-time', not: ['Loading', 'None yet'],
    good: { json: { games: { quillmar: { mine: 120, all: 300, players: 2 } } } },
    shown: async (h) => (await text(h, '#pt-mine')) === '2 minutes' && (await text(h, '#pt-all')) === '5 minutes · 2 players'
      && (await count(h, '#p-time > .note')) === 0,
    later: true,
  },
  beat: {
    answers: signedIn({ games_open: { value: ['kelvo'] } }),
    usual: { 'GET /playtime': { json: { games: { quillmar: { mine: 120, all: 300, players: 2 } } } } },
    reach: until('POST', '/api/playtime', 15000),
    again: until('POST', '/api/playtime', 15000),
    quiet: async (h) => (await text(h, '#pt-mine')) === '2 minutes',
    good: { json: { games: {} } },
  },
  board: {
    reach: (h) => click(h, '#game-orlimb', '#tab-highscores'),
    again: (h) => click(h, '#tab-overview', '#tab-highscores'),
    says: (h) => text(h, '#hs-board'),
    sentence: 'Could not load the leaderboard. GLIMRA tries again when you come back to Highscores.',
    area: '#hs-board', not: ['Loading', 'No scores yet'],
    good: { json: { top: [{ rank: 1, name: 'Ada', score: 5 }], me: null } },
    shown: async (h) => (await count(h, '#hs-board .lb tbody tr')) === 1,
    later: true,
  },
  result: {
    usual: { 'GET /scores': { json: { top: [{ rank: 1, name: 'Ada', score: 5 }], me: null } } },
    reach: async (h) => {
      await click(h, '#game-orlimb', '#tab-highscores');
      await h.emit('glimra://score', { amt: 0, game: 'orlimb', kills: 1, place: 0, score: 9, time: 30 });
    },
    again: (h) => h.emit('glimra://score', { amt: 0, game: 'orlimb', kills: 1, place: 0, score: 9, time: 30 }),
    quiet: async (h) => (await count(h, '#hs-board .lb tbody tr')) === 1,
    good: { json: { top: [], me: null } },
  },
  'link state': {
    reach: (h) => click(h, '#nav-settings'),
    again: settings,
    // Never known to be offered: the box stays hidden, and says nothing.
    kept: async (h) => !(await h.visible('#s-lastfm-box')),
    area: '#view-settings', not: ['Could not'],
    good: LINKED,
    shown: async (h) => (await h.visible('#s-lastfm-box')) && (await text(h, '#s-lastfm-status')) === 'Connected as ada',
    later: true,
  },
  'lastfm start': {
    usual: { 'GET /lastfm': UNLINKED },
    reach: async (h) => { await click(h, '#nav-settings'); await h.until(() => h.visible('#s-lastfm'), 'the box'); await click(h, '#s-lastfm'); },
    again: (h) => click(h, '#s-lastfm'),
    says: async (h) => `${await text(h, '#s-lastfm-note')} | ${await text(h, '#s-lastfm-status')}`,
    sentence: { status: 'internal error | Not connected', body: 'Could not reach the GLIMRA server. | Not connected', none: 'Could not reach the GLIMRA server. | Not connected' },
    good: { json: { url: 'https://www.last.fm/api/auth?api_key=k' } },
    shown: async (h) => (await text(h, '#s-lastfm-status')) === 'Waiting for Last.fm…',
  },
  'lastfm finish': {
    usual: { 'GET /lastfm': UNLINKED, 'POST /lastfm': { json: { url: 'https://www.last.fm/api/auth?api_key=k' } } },
    reach: async (h) => {
      await click(h, '#nav-settings');
      await h.until(() => h.visible('#s-lastfm'), 'the box');
      await click(h, '#s-lastfm');
      await h.until(async () => (await h.callsOf('connect_lastfm')).length === 1, 'the Last.fm window');
      await h.emit('glimra://lastfm-token', 'lf');
    },
    again: async (h) => {
      const asked = (await h.callsOf('connect_lastfm')).length;
      await click(h, '#s-lastfm');
      await h.until(async () => (await h.callsOf('connect_lastfm')).length === asked + 1, 'the Last.fm window');
      await h.emit('glimra://lastfm-token', 'lf');
    },
    says: async (h) => `${await text(h, '#s-lastfm-note')} | ${await text(h, '#s-lastfm-status')}`,
    sentence: { status: 'internal error | Not connected', body: 'Last.fm did not accept that. | Not connected', none: 'Last.fm did not accept that. | Not connected' },
    good: { json: { linked: true, user: 'ada' } },
    shown: async (h) => (await text(h, '#s-lastfm-status')) === 'Connected as ada',
  },
  'lastfm unlink': {
    usual: { 'GET /lastfm': LINKED },
    reach: async (h) => {
      await click(h, '#nav-settings');
      await h.until(async () => (await text(h, '#s-lastfm-status')) === 'Connected as ada', 'linked');
      await click(h, '#s-lastfm');
    },
    again: async (h) => {
      await settings(h);
      await h.until(async () => (await text(h, '#s-lastfm-status')) === 'Connected as ada', 'linked');
      await click(h, '#s-lastfm');
    },
    quiet: async (h) => (await text(h, '#s-lastfm-status')) === 'Not connected' && (await text(h, '#s-lastfm-note')) === '',
    good: { json: { linked: false } },
  },
  scrobble: {
    answers: signedIn({ games_open: { value: ['kelvo'] } }),
    usual: { 'GET /lastfm': LINKED },
    reach: async (h) => { await click(h, '#nav-settings'); await until('POST', '/api/lastfm', 15000)(h); },
    again: until('POST', '/api/lastfm', 15000),
    // A failed now-playing or scrobble never unlinks.
    quiet: async (h) => (await text(h, '#s-lastfm-status')) === 'Connected as ada',
    good: { json: { linked: true } },
  },
  balance: {
    reach: (h) => click(h, '#nav-wallet'),
    again: (h) => click(h, '#nav-library', '#nav-wallet'),
    says: (h) => h.eval(() => { const c = document.querySelector('#w-tokens .tok'); return c.querySelector('.tok-val').textContent + ' | ' + c.querySelector('.tok-where').textContent; }),
    sentence: '- ETH | Could not reach Robinhood Chain.',
    area: '#w-tokens', not: ['0 ETH'],
    good: { json: null, wei: 5n * 10n ** 18n },
    shown: async (h) => (await text(h, '#w-tokens .tok .tok-val')) === '5 ETH' && (await text(h, '#w-tokens .tok .tok-where')) === 'Robinhood Chain',
  },
};

const API_PREFIX = '/api';
const isChain = (row) => CHAIN.includes(row);
const serviceMatch = (row, e) => e.method === row.method && e.path === API_PREFIX + row.path
  && (!row.match || row.match({ query: new URLSearchParams(e.query), body: e.body }));
const hits = (row) => (isChain(row)
  ? rpc.calls('robinhood').filter((e) => row.match({ body: e.body })).length
  : stand.svc.log.filter((e) => serviceMatch(row, e)).length);

// The row's route answers plan (a plan or a function of the logged request); the routes it shares
// with other requests keep their usual answers.
function answering(row, sc, plan) {
  const usual = (sc.usual ?? {})[`${row.method} ${row.path}`];
  stand.svc.always(row.method, API_PREFIX + row.path, (req, e) => {
    if (!serviceMatch(row, e)) return usual;
    return typeof plan === 'function' ? plan(e) : plan;
  });
}

function serviceFor(row, sc, plan) {
  return (svc) => {
    rpc.reset();
    // A chain's first failure meets both the sign-in's balance request and the one that
    // opening My Wallet makes for the failed cell.
    if (isChain(row)) rpc.plan('robinhood', plan, plan);
    for (const [key, usual] of Object.entries(sc.usual ?? {})) {
      const [method, path] = key.split(' ');
      svc.always(method, API_PREFIX + path, usual);
    }
    if (!isChain(row)) answering(row, sc, plan);
  };
}
const firstPlan = (row, kinds) => FAILURES[kinds[0]][isChain(row) ? 'chain' : 'service'];

// One failure of the kind: the request goes out (again), fails, and the page has dealt with it.
async function fail(h, row, sc, kind, first, seen) {
  if (isChain(row)) {
    if (!first) rpc.plan('robinhood', FAILURES[kind].chain);
  } else answering(row, sc, FAILURES[kind].service);
  await (first ? sc.reach(h) : sc.again(h));
  await h.until(() => hits(row) > seen, `${row.id}: the request`);
  if (kind === 'none') await clock(h, LIMIT_MS);
  await h.settle();
}

async function noNone(h, row, sc, at) {
  if (!sc.area) return;
  const words = await visibleText(h, sc.area);
  for (const bad of sc.not) assert.ok(!words.includes(bad), `${at}: no "${bad}" after a failure (shown: ${JSON.stringify(words)})`);
}

async function holds(h, what, check) {
  await h.until(check, what).catch(async (e) => {
    throw new Error(`${e.message}; the page says: ${JSON.stringify((await visibleText(h, 'body')).slice(0, 600))}`);
  });
}

test('every request of the inventory has a failure table scenario here', () => {
  assert.deepEqual(ROWS.map((r) => r.id).filter((id) => !SCENARIOS[id]), []);
  assert.deepEqual(Object.keys(SCENARIOS).filter((id) => !ROWS.some((r) => r.id === id)), []);
});

test('each request × each failure: its decided outcome, and a good answer in the place of a sentence', async (t) => {
  for (const row of ROWS) {
    if (process.env.ROW && process.env.ROW !== row.id) continue;
    const sc = SCENARIOS[row.id];
    const kinds = Object.keys(FAILURES).sort((a, b) => ORDER.indexOf(row.on[a]) - ORDER.indexOf(row.on[b]));
    await t.test(row.id, () => stand.withPage({
      role: sc.role, answers: sc.answers ?? signedIn(), service: serviceFor(row, sc, firstPlan(row, kinds)),
    }, async (h) => {
      if (sc.answers === undefined || sc.answers.session) await h.until(() => h.eval(() => !!wallet), 'the sign-in');
      await h.settle();
      const sentence = byKind(sc.sentence);
      let seen = 0;
      let first = true;
      for (const kind of kinds) {
        const at = `${row.id}, ${kind}`;
        const outcome = row.on[kind];
        await fail(h, row, sc, kind, first, seen);
        first = false;
        seen = hits(row);
        if (outcome === 'sentence') {
          await holds(h, `${at}: the sentence`, async () => (await sc.says(h, kind)) === sentence(kind));
        } else if (outcome === 'stays') {
          await holds(h, `${at}: what was shown stays`, () => sc.kept(h));
        } else if (outcome === 'ok') {
          await holds(h, `${at}: taken as done`, () => sc.shown(h));
        } else {
          assert.ok(!(await visibleText(h, 'body')).includes('Could not'), `${at}: nothing said`);
          if (sc.quiet) assert.ok(await sc.quiet(h), `${at}: nothing changed`);
        }
        await noNone(h, row, sc, at);
      }
      // A good answer: the sentence gives way, the next request goes out.
      if (isChain(row)) rpc.native('robinhood', ME, sc.good.wei);
      else answering(row, sc, typeof sc.good === 'function' && !sc.good.length ? sc.good() : sc.good);
      await sc.again(h);
      await h.until(() => hits(row) > seen, `${row.id}: the request after the failures`);
      await h.settle();
      seen = hits(row);
      if (sc.shown) {
        await holds(h, `${row.id}: the good answer shown`, () => sc.shown(h));
        assert.ok(!(await visibleText(h, sc.area ?? 'body')).includes('Could not'), `${row.id}: no sentence left`);
      }
      if (!sc.later) return;
      // Once shown, each failure keeps it.
      for (const kind of Object.keys(FAILURES)) {
        const at = `${row.id}, ${kind} after a good answer`;
        await fail(h, row, sc, kind, false, seen);
        seen = hits(row);
        assert.ok(await sc.shown(h), `${at}: what was shown stays`);
        assert.ok(!(await visibleText(h, sc.area ?? 'body')).includes('Could not'), `${at}: no sentence`);
      }
    }));
  }
});
