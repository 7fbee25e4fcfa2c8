'use strict';
// Stand-in JSON-RPC endpoints on 127.0.0.1, one server per endpoint, each
// reached under its own .test name: native balances, ERC-20 balanceOf, a
// request log, and answers that can fail, hang or be held back.

const http = require('http');

const BALANCE_OF = '0x70a08231';
const hex = (wei) => '0x' + BigInt(wei).toString(16);

// endpoints: { name: host } such as { robinhood: 'rpc.robinhood.test' }; path is appended to the URL.
async function startRpc(endpoints) {
  const servers = {};
  const log = [];
  let allowed = null;

  function makeServer(name) {
    const state = {
      native: new Map(), // lower-case address -> wei
      erc20: new Map(), // lower-case contract + ':' + 64-digit holder -> wei
      plans: [], // answers used up in order before the balances answer
    };
    const server = http.createServer((req, res) => {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', async () => {
        if (allowed && req.headers.origin === allowed) {
          res.setHeader('Access-Control-Allow-Origin', allowed);
          res.setHeader('Vary', 'Origin');
        }
        if (req.method === 'OPTIONS') {
          res.setHeader('Access-Control-Allow-Methods', 'POST, OPTIONS');
          res.setHeader('Access-Control-Allow-Headers', 'Content-Type');
          res.writeHead(204);
          res.end();
          return;
        }
        let body = null;
        try { body = JSON.parse(Buffer.concat(chunks).toString('utf8')); } catch (_) { /* logged as null */ }
        const entry = { endpoint: name, host: req.headers.host, path: req.url, contentType: req.headers['content-type'], body };
        log.push(entry);
        let plan = state.plans.length ? state.plans.shift() : null;
        if (typeof plan === 'function') plan = plan(body);
        if (plan && plan.wait) await plan.wait;
        if (plan && plan.hang) return; // never answers; the socket stays open
        if (plan && plan.fail) {
          // Headers, then the connection drops mid-body: a failure the browser does not retry.
          res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': '64' });
          res.write('{"jsonrpc":"2.0","res');
          setTimeout(() => req.socket.destroy(), 20);
          return;
        }
        if (plan && plan.raw !== undefined) {
          res.writeHead(plan.status ?? 200, { 'Content-Type': 'text/plain' });
          res.end(String(plan.raw));
          return;
        }
        let reply = plan && plan.json;
        if (!reply) reply = { jsonrpc: '2.0', id: body && body.id, result: answer(state, body) };
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(reply));
      });
    });
    return { server, state };
  }

  function answer(state, body) {
    if (!body) return undefined;
    if (body.method === 'eth_getBalance') return hex(state.native.get(String(body.params[0]).toLowerCase()) ?? 0);
    if (body.method === 'eth_call') {
      const { to, data } = body.params[0];
      if (!String(data).startsWith(BALANCE_OF)) return '0x';
      return hex(state.erc20.get(String(to).toLowerCase() + ':' + String(data).slice(BALANCE_OF.length)) ?? 0);
    }
    return undefined;
  }

  const urls = {};
  for (const [name, { host, path = '' }] of Object.entries(endpoints)) {
    const s = makeServer(name);
    await new Promise((resolve) => s.server.listen(0, '127.0.0.1', resolve));
    servers[name] = s;
    urls[name] = `http://${host}:${s.server.address().port}${path}`;
  }

  return {
    urls,
    log,
    allow(origin) { allowed = origin; },
    // Balances in wei (numbers, BigInts or decimal texts) of one endpoint.
    native(name, address, wei) { servers[name].state.native.set(address.toLowerCase(), BigInt(wei)); },
    erc20(name, contract, address, wei) {
      const holder = address.replace(/^0x/i, '').toLowerCase().padStart(64, '0');
      servers[name].state.erc20.set(contract.toLowerCase() + ':' + holder, BigInt(wei));
    },
    // Queues answers for one endpoint: {json}, {raw}, {fail}, {hang}, {wait, ...}, or a function of the body.
    plan(name, ...plans) { servers[name].state.plans.push(...plans); },
    held() {
      let release;
      const plan = {};
      plan.wait = new Promise((resolve) => { release = (extra) => { Object.assign(plan, extra); resolve(); }; });
      return { plan, release };
    },
    calls: (name) => log.filter((e) => e.endpoint === name),
    reset() {
      log.length = 0;
      for (const s of Object.values(servers)) {
        s.state.native.clear();
        s.state.erc20.clear();
        s.state.plans.length = 0;
      }
    },
    close() {
      return Promise.all(Object.values(servers).map((s) => {
        s.server.closeAllConnections?.();
        return new Promise((resolve) => s.server.close(resolve));
      }));
    },
  };
}

module.exports = { startRpc, hex };
