'use strict';
// Chromium with the stand-in game pages, the game-window scripts injected the way the host
// does it, and a stand-in for the shell's IPC object that records every call.

const assert = require('node:assert/strict');
const { after, afterEach, before } = require('node:test');
const { chromium } = require('playwright-core');
const { startSite } = require('./site');
const scripts = require('./scripts');

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
  // Every *.test name is the stand-in site; nothing else resolves.
  '--host-resolver-rules=MAP *.test 127.0.0.1, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
];

// top (game.test) with a same-origin frame and a cross-origin frame on the engine domain,
// which holds a frame of a third site.
const TREE = {
  name: 'top',
  host: 'game.test',
  kids: [
    { name: 'same', host: 'game.test' },
    { name: 'engine', host: 'play.engine.test', kids: [{ name: 'deep', host: 'other.test' }] },
  ],
};
const FRAMES = ['top', 'same', 'engine', 'deep'];

// Runs first in every document: records what the page sees, fakes the pads, and stands in
// for the shell's IPC object.
function standIn(cfg) {
  const t = { errors: [], calls: [], got: [], keys: [], fsEvents: [], pads: [null, null, null, null] };
  Object.defineProperty(window, '__test', { value: t });
  window.addEventListener('error', (e) => t.errors.push(`error: ${e.message}`));
  window.addEventListener('unhandledrejection', (e) => t.errors.push(`unhandled rejection: ${e.reason}`));

  window.addEventListener('message', (e) => {
    const d = e.data;
    if (!d || typeof d !== 'object' || typeof d.type !== 'string') return;
    let from = 'other';
    if (e.source === window) from = 'self';
    else if (e.source === window.parent) from = 'parent';
    t.got.push({ ...JSON.parse(JSON.stringify(d)), from });
  });

  // What the page's own key handlers get to see (after any capture-phase listener).
  for (const type of ['keydown', 'keyup']) {
    window.addEventListener(type, (e) => {
      t.keys.push({
        type, key: e.key, code: e.code, shift: e.shiftKey, trusted: e.isTrusted,
        bubbles: e.bubbles, cancelable: e.cancelable, prevented: e.defaultPrevented,
        target: (e.target && (e.target.id || e.target.nodeName)) || null,
      });
    });
  }
  for (const type of ['fullscreenchange', 'webkitfullscreenchange']) {
    document.addEventListener(type, (e) => {
      const el = document.fullscreenElement;
      t.fsEvents.push({ type, bubbles: e.bubbles, element: el ? el.id || el.nodeName : null });
    });
  }

  // The browser's pad list, driven by the test: plain copies of t.pads.
  Object.defineProperty(Navigator.prototype, 'getGamepads', {
    configurable: true,
    writable: true,
    value: function getGamepads() {
      return t.pads.map((p) => (p ? { ...p, axes: [...p.axes], buttons: p.buttons.map((b) => ({ ...b })) } : null));
    },
  });

  const record = (name, args) => {
    t.calls.push({ name, args: args === undefined ? null : JSON.parse(JSON.stringify(args)) });
  };
  const kinds = {
    record: { invoke: (name, args) => { record(name, args); return Promise.resolve(null); } },
    reject: { invoke: (name, args) => { record(name, args); return Promise.reject(new Error(`refused ${name}`)); } },
    throw: { invoke: (name, args) => { record(name, args); throw new Error('the bridge is down'); } },
    'not-a-function': { invoke: 42 },
  };
  const ipc = kinds[cfg.ipc];
  if (ipc) {
    Object.defineProperty(window, '__SHELL_IPC__', { value: Object.freeze(ipc), writable: false, configurable: false });
  }
}

// The host adds the main-frame scripts to the top document only.
const topOnly = (text) => `if (window === window.top) {\n${text}\n}\n`;

function useStand() {
  let site;
  let browser;
  const open = [];

  before(async () => {
    site = await startSite();
    browser = await chromium.launch({ executablePath: CHROMIUM, args: FLAGS, headless: true });
  });
  after(async () => {
    await browser?.close();
    await site?.close();
  });
  // Any page error in any frame of any page fails the test.
  afterEach(async () => {
    const handles = open.splice(0);
    try {
      for (const h of handles) assert.deepEqual(await h.errors(), [], 'page errors');
    } finally {
      for (const h of handles) await h.context.close();
    }
  });

  async function openGame(opts = {}) {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const pageErrors = [];
    const watch = (p) => {
      p.on('pageerror', (e) => pageErrors.push(`${p.url()}: ${e.message}`));
      p.on('console', (m) => {
        if (m.type() === 'error' && !/Failed to load resource/.test(m.text())) pageErrors.push(`console: ${m.text()}`);
      });
    };
    context.on('page', watch);
    if (opts.fixedTime !== undefined) await context.clock.setFixedTime(opts.fixedTime);
    await context.addInitScript(standIn, { ipc: opts.ipc ?? 'record' });
    await context.addInitScript({ content: scripts.initScript(opts.values) });
    const game = scripts.gameScript();
    await context.addInitScript({ content: opts.gameEverywhere ? game : topOnly(game) });
    const page = await context.newPage();
    const h = makeHandle(context, page, pageErrors);
    open.push(h);
    if (opts.tree !== null) await page.goto(site.pageUrl(opts.tree ?? TREE));
    return h;
  }

  function makeHandle(context, page, pageErrors) {
    let seq = 0;
    const h = {
      context,
      page,
      site,
      url: (tree) => site.pageUrl(tree),
      frame(name, p = page) {
        const f = name === 'top' ? p.mainFrame() : p.frame({ name });
        assert.ok(f, `no frame ${name}`);
        return f;
      },
      read: (name, fn, arg) => h.frame(name).evaluate(fn, arg),
      test: (name, p = page) => h.frame(name, p).evaluate(() => JSON.parse(JSON.stringify(window.__test))),
      calls: async (p = page) => (await h.test('top', p)).calls,
      // A host evaluation: a script text run in the top frame, its result ignored.
      host: (text, p = page) => p.mainFrame().evaluate(text),
      waitFor: (name, fn, arg, p = page) => h.frame(name, p).waitForFunction(fn, arg, { timeout: 20000 }),
      // Posts the messages from one frame to a window it names, then a marker from the same
      // frame; once the marker is in, the target has handled every message before it.
      async send(from, target, messages, { at, p = page, atPage = p } = {}) {
        const n = ++seq;
        await h.frame(from, p).evaluate(([tgt, msgs, mark]) => {
          // 'top', 'parent', 'self', 'opener', 'opened' (what it last opened), or a path of frame indices from here: '1.0'
          const w = { top: window.top, parent: window.parent, self: window, opener: window.opener, opened: window.__opened }[tgt]
            ?? tgt.split('.').reduce((at, i) => at.frames[Number(i)], window);
          for (const m of msgs) w.postMessage(m, '*');
          w.postMessage({ type: 'test:done', n: mark }, '*');
        }, [target, messages, n]);
        const where = at ?? { top: 'top', self: from }[target] ?? target;
        await h.waitFor(where, (mark) => window.__test.got.some((g) => g.type === 'test:done' && g.n === mark), n, atPage);
      },
      async errors() {
        const found = [...pageErrors];
        for (const p of context.pages()) {
          for (const f of p.frames()) {
            try {
              const errs = await f.evaluate(() => (window.__test ? window.__test.errors : ['no stand-in in this frame']));
              for (const e of errs) found.push(`${f.url()}: ${e}`);
            } catch (e) {
              if (!f.isDetached()) found.push(`${f.url()}: cannot read: ${e.message}`);
            }
          }
        }
        return found;
      },
    };
    return h;
  }

  return { open: openGame, TREE, FRAMES };
}

module.exports = { useStand, TREE, FRAMES, FLAGS, CHROMIUM, standIn, topOnly };
