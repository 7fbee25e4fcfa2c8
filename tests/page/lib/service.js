'use strict';
// A stand-in game service on 127.0.0.1 (api.glimra.test to the page): the web API with CORS for the page's
// origin, a request log, and per-route scripts that make it refuse, fail or wait.

const http = require('http');
const crypto = require('crypto');

const b64url = (buf) => Buffer.from(buf).toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');

// A session token whose first segment is base64url JSON with `exp` in Unix ms.
function mintToken(address, exp) {
  const head = b64url(JSON.stringify({ exp, sub: address }));
  return `${head}.${b64url(crypto.randomBytes(12))}.sig`;
}

const authed = (req) => /^Bearer \S+$/.test(req.headers.authorization ?? '');
const bearer = (req) => (authed(req) ? req.headers.authorization.slice(7) : null);

// Each player's time per game, as the service counts it: a beat adds the time since that
// player's last beat for the game.
function playtimeBook() {
  const players = new Map(); // session token -> Map(game -> { seconds, last })
  return {
    beat(tok, gameId, now) {
      if (!players.has(tok)) players.set(tok, new Map());
      const games = players.get(tok);
      const entry = games.get(gameId) ?? { seconds: 0, last: null };
      if (entry.last !== null) entry.seconds += Math.floor((now - entry.last) / 1000);
      entry.last = now;
      games.set(gameId, entry);
    },
    games(tok) {
      const out = {};
      for (const [player, games] of players) {
        for (const [gameId, { seconds }] of games) {
          const row = out[gameId] ?? (out[gameId] = { mine: 0, all: 0, players: 0 });
          row.all += seconds;
          row.players += 1;
          if (player === tok) row.mine = seconds;
        }
      }
      return out;
    },
    clear() { players.clear(); },
  };
}

// What each route answers when no script says otherwise.
const DEFAULTS = {
  'POST /api/handoff': () => ({ json: { pending: true } }),
  'GET /api/operators': () => ({ json: { roster: [], chains: [] } }),
  'GET /api/props': () => ({ json: { owned: [] } }),
  'GET /api/friends': (req) => (authed(req) ? { json: { friends: [], incoming: [], outgoing: [] } } : { status: 401, json: { error: 'unauthorized' } }),
  'POST /api/friends': (req) => (authed(req) ? { json: { friends: [], incoming: [], outgoing: [] } } : { status: 401, json: { error: 'unauthorized' } }),
  'GET /api/dm': (req, url) => (authed(req) ? { json: url.searchParams.has('with') ? { messages: [] } : { unread: {} } } : { status: 401, json: { error: 'unauthorized' } }),
  'POST /api/dm': (req) => (authed(req) ? { json: {} } : { status: 401, json: { error: 'unauthorized' } }),
  'GET /api/identity': (req) => (authed(req) ? { json: { chosen: null, options: { quillmar: [], eth: null, ron: null, ud: null, address: null } } } : { status: 401, json: { error: 'unauthorized' } }),
  'POST /api/identity': (req) => (authed(req) ? { status: 403, json: { error: 'name not held' } } : { status: 401, json: { error: 'unauthorized' } }),
  'GET /api/social': () => ({ json: { posts: [] } }),
  'GET /api/playtime': (req, url, entry, state) => ({ json: { games: state.playtime.games(bearer(req)) } }),
  'POST /api/playtime': (req, url, entry, state) => {
    if (!authed(req)) return { status: 401, json: { error: 'unauthorized' } };
    if (!entry.body || typeof entry.body.game !== 'string') return { status: 400, json: { error: 'no game' } };
    state.playtime.beat(bearer(req), entry.body.game, Date.now());
    return { json: { games: state.playtime.games(bearer(req)) } };
  },
  'GET /api/scores': () => ({ json: { top: [], me: null } }),
  'POST /api/scores': (req) => (authed(req) ? { json: { top: [], me: null } } : { status: 401, json: { error: 'unauthorized' } }),
  'GET /api/lastfm': (req) => (authed(req) ? { json: { configured: false, linked: false, user: null } } : { status: 401, json: { error: 'unauthorized' } }),
  'POST /api/lastfm': (req) => (authed(req) ? { json: { linked: false } } : { status: 401, json: { error: 'unauthorized' } }),
};

// port: a fixed port for a program whose settings name it; by default any free one.
async function startService({ port = 0 } = {}) {
  const scripts = new Map(); // "METHOD /path" -> list of answers, used up in order
  const standing = new Map(); // "METHOD /path" -> the answer once the list is used up
  const log = [];
  const allowed = new Set();
  const waiting = [];
  let hangAll = false;
  const state = { playtime: playtimeBook() };

  function cors(req, res) {
    const origin = req.headers.origin;
    if (origin && allowed.has(origin)) {
      res.setHeader('Access-Control-Allow-Origin', origin);
      res.setHeader('Vary', 'Origin');
    }
  }

  async function answer(plan, req, res) {
    if (plan.wait) await plan.wait;
    if (plan.hang) return; // never answers; the socket stays open
    if (plan.fail) {
      // Headers, then the connection drops mid-body: a failed request that the browser does not retry.
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': '64' });
      res.write('{"pend');
      setTimeout(() => req.socket.destroy(), 20);
      return;
    }
    const body = plan.raw !== undefined ? String(plan.raw) : JSON.stringify(plan.json ?? null);
    res.writeHead(plan.status ?? 200, { 'Content-Type': plan.raw !== undefined ? 'text/html' : 'application/json' });
    res.end(body);
  }

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const url = new URL(req.url, 'http://127.0.0.1');
      const text = Buffer.concat(chunks).toString('utf8');
      let body = text;
      try { body = text ? JSON.parse(text) : null; } catch (_) { /* keep the raw text */ }
      const entry = { method: req.method, path: url.pathname, query: Object.fromEntries(url.searchParams), headers: req.headers, body };
      log.push(entry);
      for (const w of waiting.splice(0)) w();
      if (hangAll) return; // accepted, never answered: the socket stays open
      cors(req, res);
      if (req.method === 'OPTIONS') {
        res.setHeader('Access-Control-Allow-Methods', 'GET, POST, OPTIONS');
        res.setHeader('Access-Control-Allow-Headers', 'Authorization, Content-Type');
        res.setHeader('Access-Control-Max-Age', '600');
        res.writeHead(204);
        res.end();
        return;
      }
      const key = `${req.method} ${url.pathname}`;
      const queued = scripts.get(key);
      let plan = queued && queued.length ? queued.shift() : (standing.get(key) ?? null);
      if (typeof plan === 'function') plan = plan(req, entry);
      if (!plan && DEFAULTS[key]) plan = DEFAULTS[key](req, url, entry, state);
      if (!plan) plan = { status: 404, json: { error: 'not found' } };
      try {
        await answer(plan, req, res);
      } catch (_) {
        req.socket.destroy();
      }
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  // Called by the name the test settings give the game service; Chromium maps *.test here.
  const origin = `http://api.glimra.test:${server.address().port}`;

  return {
    origin,
    log,
    allow(o) { allowed.add(o); },
    // Queue answers for one route: {json}, {status, json}, {raw}, {fail: true}, {hang: true}, {wait: promise, ...}.
    script(method, path, ...specs) {
      const key = `${method} ${path}`;
      if (!scripts.has(key)) scripts.set(key, []);
      scripts.get(key).push(...specs);
    },
    // The answer a route gives whenever no queued one is left (a plan object or a function of the request).
    always(method, path, plan) {
      standing.set(`${method} ${path}`, plan);
    },
    // An answer held back until the returned release is called with the answer to give.
    held() {
      let release;
      const plan = {};
      plan.wait = new Promise((resolve) => { release = (json) => { Object.assign(plan, json); resolve(); }; });
      return { plan, release };
    },
    // While on, every request (preflights too) is accepted and never answered, as by a service that hangs.
    hang(on) { hangAll = on; },
    requests(method, path) {
      return log.filter((e) => e.method === method && e.path === path);
    },
    // Resolves once a request matching pred is in the log (or after timeout ms, rejecting).
    async waitFor(pred, timeout = 5000) {
      const end = Date.now() + timeout;
      for (;;) {
        const hit = log.find(pred);
        if (hit) return hit;
        const left = end - Date.now();
        if (left <= 0) throw new Error('the stand-in service saw no such request');
        await new Promise((resolve) => {
          const t = setTimeout(resolve, Math.min(left, 200));
          waiting.push(() => { clearTimeout(t); resolve(); });
        });
      }
    },
    mintToken,
    reset() {
      scripts.clear();
      standing.clear();
      hangAll = false;
      state.playtime.clear();
      log.length = 0;
    },
    close() {
      server.closeAllConnections?.();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

module.exports = { startService, mintToken, b64url };
