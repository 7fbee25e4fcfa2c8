'use strict';
// A game window in Chromium: stand-in pages under the game's own addresses, the host's own
// filled scripts injected in their order and frames, a stand-in for the shell's IPC object
// and the browser's pads, and a fake clock. The stand-in server on 127.0.0.1 is the
// browser's proxy, so every page keeps its host name and port exactly as the settings give
// them (the scripts test both) and nothing leaves the machine.

const assert = require('node:assert/strict');
const http = require('http');
const { after, afterEach, before } = require('node:test');
const { chromium } = require('playwright-core');
const { CHROMIUM, FLAGS, standIn, topOnly } = require('./stand');
const { gameScripts } = require('./host_texts');

// Serves what the test put under an address (host and path, any port); a handler given
// instead of a body answers with what it returns for the request and its body.
async function startPages() {
  const pages = new Map();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, `http://${req.headers.host}`);
    const page = pages.get(url.hostname + url.pathname);
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const headers = { 'cache-control': 'no-store', 'access-control-allow-origin': '*',
        'access-control-allow-headers': '*', 'access-control-allow-methods': 'GET, POST' };
      if (!page || req.method === 'OPTIONS') {
        res.writeHead(page ? 204 : 404, headers).end();
        return;
      }
      const answer = typeof page === 'function' ? page(url, Buffer.concat(chunks).toString('utf8')) : page;
      res.writeHead(200, { ...headers, 'content-type': answer.type ?? 'text/html; charset=utf-8' });
      res.end(answer.body);
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return {
    port: server.address().port,
    // set('http://orlimb.test:47818/', html) or set(address, (url, body) => ({ body, type }))
    set: (address, page) => {
      const url = new URL(address);
      pages.set(url.hostname + url.pathname, typeof page === 'string' ? { body: page } : page);
    },
    close: () => {
      server.closeAllConnections?.();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// A plain page: the body given, and nothing of the host's.
const START = Date.UTC(2026, 0, 5, 12);

// A headless page always has the focus: window.__blur = true takes it from the frame's
// document, the way the overlay or another window in front does.
function focusStandIn() {
  const real = Document.prototype.hasFocus;
  Document.prototype.hasFocus = function hasFocus() {
    return window.__blur === true ? false : real.call(this);
  };
}

const html = (body, head = '') => `<!doctype html><html><head><meta charset="utf-8">${head}</head><body>${body}</body></html>`;

function useHostGame() {
  let browser;
  let pages;
  const open = [];

  before(async () => {
    pages = await startPages();
    browser = await chromium.launch({
      executablePath: CHROMIUM, args: FLAGS, headless: true,
      proxy: { server: `http://127.0.0.1:${pages.port}` },
    });
  });
  after(async () => {
    await browser?.close();
    await pages?.close();
  });
  afterEach(async () => {
    const contexts = open.splice(0);
    try {
      for (const h of contexts) assert.deepEqual(await h.errors(), [], 'page errors');
    } finally {
      for (const h of contexts) await h.context.close();
    }
  });

  // Opens a window with the host's scripts for the game; `goto` then loads its address (or
  // another one).
  // `first` is a script of the page's own that runs before the host's (a fetch it replaces, say).
  async function openGame(game, { name, ipc = 'record', clock = true, viewport, first } = {}) {
    const { url, scripts } = gameScripts(game, { name });
    const context = await browser.newContext({ viewport: viewport ?? { width: 1280, height: 720 } });
    const pageErrors = [];
    context.on('page', (p) => p.on('pageerror', (e) => pageErrors.push(`${p.url()}: ${e.message}`)));
    if (clock) {
      // Time stands still but for what a test runs.
      await context.clock.install({ time: START });
      await context.clock.pauseAt(START + 1000);
    }
    await context.addInitScript(standIn, { ipc });
    await context.addInitScript(focusStandIn);
    if (first) await context.addInitScript({ content: first });
    for (const script of scripts) {
      await context.addInitScript({ content: script.frames === 'all' ? script.source : topOnly(script.source) });
    }
    const page = await context.newPage();
    const h = {
      context,
      page,
      pages,
      url,
      scripts,
      at: (path) => new URL(path, url).href,
      goto: (to = url) => page.goto(String(to)),
      frame: (name) => (name === 'top' ? page.mainFrame() : page.frame({ name })),
      test: (name = 'top') => h.frame(name).evaluate(() => JSON.parse(JSON.stringify(window.__test))),
      calls: async () => (await h.test('top')).calls,
      run: (ms) => page.clock.runFor(ms),
      pads: (pads, name = 'top') => h.frame(name).evaluate((p) => { window.__test.pads = p; }, pads),
      blur: (on, name = 'top') => h.frame(name).evaluate((b) => { window.__blur = b; }, on),
      keys: async (name = 'top') => (await h.test(name)).keys.map((k) => `${k.type === 'keydown' ? '+' : '-'}${k.code}`),
      async errors() {
        const found = [...pageErrors];
        for (const f of page.frames()) {
          try {
            const errs = await f.evaluate(() => (window.__test ? window.__test.errors : []));
            for (const e of errs) found.push(`${f.url()}: ${e}`);
          } catch (e) {
            if (!f.isDetached()) found.push(`${f.url()}: cannot read: ${e.message}`);
          }
        }
        return found;
      },
    };
    open.push(h);
    return h;
  }

  return { open: openGame, pages: () => pages };
}

// A pad in the standard layout: every button up, every axis at rest, with what is given.
function pad({ buttons = {}, axes = {}, connected = true } = {}) {
  const b = Array.from({ length: 17 }, (_, i) => {
    const v = buttons[i];
    if (v === undefined) return { pressed: false, touched: false, value: 0 };
    if (typeof v === 'object') return { pressed: false, touched: false, value: 0, ...v };
    return { pressed: !!v, touched: !!v, value: v ? 1 : 0 };
  });
  const a = [0, 1, 2, 3].map((i) => axes[i] ?? 0);
  return { id: 'stand-in pad', index: 0, connected, mapping: 'standard', timestamp: 0, axes: a, buttons: b };
}

module.exports = { useHostGame, startPages, html, pad };
