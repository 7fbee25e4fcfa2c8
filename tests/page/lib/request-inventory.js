'use strict';
// Every request the launcher page makes, and what the page does when it fails. One row per
// request; a request the page makes that no row matches fails the test that saw it, so a
// request added later cannot go without a decision.
//
// Failures, for a request over the network:
//   status  a non-2xx answer (with the service's JSON error)
//   body    a 2xx answer whose body is not what the page reads (not JSON, or without its fields)
//   none    no answer within the page's time limit
// and for a host command: reject (the command fails with its error text).
//
// Outcomes:
//   sentence  the screen or part of one that the request fills says it could not load (or,
//             for the player's own action, what went wrong); a later good answer takes its place
//   stays     what is shown stays as it was; nothing new is said
//   silent    background work with nothing on screen: nothing is said, nothing changes
//   ok        the page reads nothing of the body: a 2xx answer is the whole answer
// Nothing shown disappears because a request failed, and no failure reads as "none", empty or zero.

const S = 'sentence';
const STAYS = 'stays';
const SILENT = 'silent';
const OK = 'ok';
const all = (outcome) => ({ status: outcome, body: outcome, none: outcome });

const action = (...names) => (r) => !!r.body && names.includes(r.body.action);

// Game service requests: the path after the API base, the method, and what tells two apart.
const SERVICE = [
  { id: 'claim', method: 'POST', path: '/handoff', where: 'the sign-in box',
    // A refusal carries the service's error; anything unreadable or no answer: the polling goes on.
    on: { status: S, body: STAYS, none: STAYS } },
  { id: 'roster', method: 'GET', path: '/operators', where: 'the Characters list and My Wallet\'s operator groups', on: all(S) },
  { id: 'props', method: 'GET', path: '/props', where: 'My Wallet\'s ASSET group', on: all(S) },
  { id: 'friends', method: 'GET', path: '/friends', where: 'the friends list (the overlay fetches without a beat)', on: all(S) },
  { id: 'presence', method: 'POST', path: '/friends', match: action('presence'), where: 'the friends list', on: all(S) },
  { id: 'friend action', method: 'POST', path: '/friends', match: action('request', 'accept', 'decline', 'cancel'),
    where: 'the Friends message line', on: { status: S, body: OK, none: S } },
  { id: 'unread', method: 'GET', path: '/dm', match: (r) => !r.query.has('with'), where: 'the unread badges', on: all(STAYS) },
  { id: 'chat', method: 'GET', path: '/dm', match: (r) => r.query.has('with'), where: 'the chat log', on: all(S) },
  { id: 'send', method: 'POST', path: '/dm', where: 'the chat\'s note', on: { status: S, body: OK, none: S } },
  { id: 'names', method: 'GET', path: '/identity', where: 'the Profile name picker', on: all(S) },
  { id: 'choose name', method: 'POST', path: '/identity', where: 'the Profile message line', on: { status: S, body: OK, none: S } },
  { id: 'feed', method: 'GET', path: '/social', where: 'the Social feed', on: all(S) },
  { id: 'playtime', method: 'GET', path: '/playtime', where: 'the library bar and the Profile playtime list', on: all(S) },
  { id: 'beat', method: 'POST', path: '/playtime', where: 'nothing (counted by the service)', on: all(SILENT) },
  { id: 'board', method: 'GET', path: '/scores', where: 'the Highscores board', on: all(S) },
  { id: 'result', method: 'POST', path: '/scores', where: 'nothing (the board reloads after it)', on: all(SILENT) },
  { id: 'link state', method: 'GET', path: '/lastfm', where: 'the Last.fm box (hidden until the service is known to offer it)', on: all(STAYS) },
  { id: 'lastfm start', method: 'POST', path: '/lastfm', match: action('start'), where: 'the Last.fm box\'s note', on: all(S) },
  { id: 'lastfm finish', method: 'POST', path: '/lastfm', match: action('finish'), where: 'the Last.fm box\'s note', on: all(S) },
  // The account shows as not linked whatever the answer; the next refresh shows the service's view.
  { id: 'lastfm unlink', method: 'POST', path: '/lastfm', match: action('unlink'), where: 'the Last.fm status', on: all(SILENT) },
  { id: 'scrobble', method: 'POST', path: '/lastfm', match: action('nowplaying', 'scrobble'), where: 'nothing', on: all(SILENT) },
];

// Chain JSON-RPC calls, to any endpoint of the page's RPC table.
const CHAIN = [
  { id: 'balance', method: 'POST', match: (r) => !!r.body && ['eth_getBalance', 'eth_call'].includes(r.body.method),
    where: 'My Wallet\'s token cells (each endpoint of the chain in turn, then the cell)', on: all(S) },
];

// Host commands through the bridge.
const COMMANDS = [
  { id: 'session', where: 'the sign-in at load and at each overlay showing', on: { reject: STAYS } },
  { id: 'set_session', where: 'the sign-in polling, which goes on', on: { reject: STAYS } },
  { id: 'clear_session', where: 'nothing: the page signs out all the same', on: { reject: SILENT } },
  { id: 'games_open', where: 'nothing: counted as no open game', on: { reject: SILENT } },
  { id: 'game_rooms', where: 'nothing: counted as no room', on: { reject: SILENT } },
  { id: 'play', where: 'the Friends message line after Join (the Play button drops it)', on: { reject: S } },
  { id: 'toggle_overlay', where: 'nothing', on: { reject: SILENT } },
  { id: 'exit_game', where: 'nothing', on: { reject: SILENT } },
  { id: 'get_settings', where: 'nothing: Settings shows windowed and not connected', on: { reject: SILENT } },
  { id: 'set_display', where: 'nothing: the buttons show the mode chosen', on: { reject: SILENT } },
  { id: 'connect_remix', where: 'nothing: the status stays', on: { reject: SILENT } },
  { id: 'connect_lastfm', where: 'the Last.fm box\'s note (the host\'s error)', on: { reject: S } },
];

// req: { method, url, body } as the page sent it; api: the page's API base; rpc: its endpoint URLs.
function rowOf(req, api, rpc) {
  const url = new URL(req.url);
  const body = typeof req.body === 'string' ? parsed(req.body) : null;
  if (req.url.startsWith(api + '/')) {
    const path = url.pathname.slice(new URL(api).pathname.length);
    const r = { method: req.method, path, query: url.searchParams, body };
    return SERVICE.find((row) => row.method === r.method && row.path === r.path && (!row.match || row.match(r))) ?? null;
  }
  if (rpc.includes(req.url)) {
    return CHAIN.find((row) => row.method === req.method && row.match({ body })) ?? null;
  }
  return null;
}

function parsed(text) {
  try {
    return JSON.parse(text);
  } catch (_) {
    return null;
  }
}

// The requests and commands of a page that have no row, as readable lines.
function unlisted({ requests, commands, api, rpc }) {
  const out = [];
  for (const req of requests) if (!rowOf(req, api, rpc)) out.push(`${req.method} ${req.url} ${req.body ?? ''}`.trim());
  for (const name of commands) if (!COMMANDS.some((c) => c.id === name)) out.push(`host command ${name}`);
  return out;
}

// What a launcher page (a Playwright page) has asked that no row decides.
async function undecided(page) {
  const seen = await page.evaluate(() => (typeof API === 'string' && window.__test ? {
    requests: window.__test.net.sent,
    commands: window.__test.bridge ? window.__test.bridge.calls.map((c) => c.name) : [],
    api: API,
    rpc: Object.values(RPC).flat(),
  } : null));
  return seen ? unlisted(seen) : [];
}

const ROWS = [...SERVICE, ...CHAIN];

module.exports = { SERVICE, CHAIN, COMMANDS, ROWS, rowOf, unlisted, undecided };
