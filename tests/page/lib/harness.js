'use strict';
// Starts the stand-in service, the page server and Chromium, and opens the
// launcher page in one of its three roles on Playwright's fake clock.

const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { chromium } = require('playwright-core');
const { startService } = require('./service');
const { startSite, testSettings } = require('./site');
const { undecided } = require('./request-inventory');

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
  // The stand-ins' *.test names are 127.0.0.1; every other host fails to resolve.
  '--host-resolver-rules=MAP *.test 127.0.0.1, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
];
const T0 = Date.UTC(2025, 0, 15, 12, 0, 0);
const TRAILER = fs.readFileSync(path.join(__dirname, '..', 'fixtures', 'trailer.webm'));
const PICTURE = fs.readFileSync(path.join(__dirname, '..', '..', '..', 'ui', 'img', 'polygon.png'));

// Runs in the page before its own scripts: the stand-in host bridge, the
// overlay flag, and counters that let a test wait for the page's network work.
function standIn(config) {
  // busy: requests and body reads under way; started: every request, as "METHOD url".
  // sent: every request with its body, for the check that each has a decided failure.
  const net = { busy: 0, started: [], sent: [] };
  const realFetch = window.fetch.bind(window);
  window.fetch = (...args) => {
    net.busy++;
    net.started.push(`${(args[1] && args[1].method) || 'GET'} ${String(args[0])}`);
    const body = args[1] && typeof args[1].body === 'string' ? args[1].body : null;
    net.sent.push({ method: (args[1] && args[1].method) || 'GET', url: String(args[0]), body });
    return realFetch(...args).then((res) => {
      for (const m of ['json', 'text']) {
        const read = res[m].bind(res);
        res[m] = () => { net.busy++; return read().finally(() => { net.busy--; }); };
      }
      net.busy--;
      return res;
    }, (err) => { net.busy--; throw err; });
  };
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    violations.push(`${e.violatedDirective} ${e.blockedURI} ${e.sourceFile}:${e.lineNumber}`);
  });
  window.__test = { net, violations, opened: [] };
  const realOpen = window.open.bind(window);
  window.open = (url, target, features) => {
    window.__test.opened.push({ url: String(url), target });
    return realOpen(url, target, features);
  };
  if (config.role === 'web') return;
  if (config.role === 'overlay') window.__GLIMRA_OVERLAY__ = true;

  const calls = [];
  const handlers = new Map();
  const answers = { ...config.answers };
  const holds = [];
  window.__test.bridge = {
    calls,
    answers,
    emit(name, payload) {
      for (const h of handlers.get(name) ?? []) h({ event: name, id: 1, payload });
    },
    listeners: (name) => (handlers.get(name) ?? []).length,
    // Settles the oldest held call of that name.
    release(name, how) {
      const i = holds.findIndex((h) => h.name === name);
      if (i < 0) throw new Error(`no held call of ${name}`);
      const [h] = holds.splice(i, 1);
      if (how && 'reject' in how) h.reject(how.reject);
      else h.resolve(how ? how.value : null);
    },
    held: (name) => holds.filter((h) => h.name === name).length,
  };
  const shell = {
    invoke(name, args) {
      calls.push({ name, args: args === undefined ? undefined : JSON.parse(JSON.stringify(args)) });
      const a = answers[name];
      if (a === undefined) return Promise.resolve(null);
      if ('reject' in a) return Promise.reject(a.reject);
      if (a.hold) return new Promise((resolve, reject) => holds.push({ name, resolve, reject }));
      return Promise.resolve(JSON.parse(JSON.stringify(a.value ?? null)));
    },
  };
  if (config.listen !== false) {
    shell.listen = (name, handler) => {
      if (config.listen === 'throws') throw new Error('events are off');
      if (!handlers.has(name)) handlers.set(name, []);
      handlers.get(name).push(handler);
      return Promise.resolve(() => {
        const list = handlers.get(name);
        list.splice(list.indexOf(handler), 1);
      });
    };
  }
  window.__SHELL__ = shell;
}

// makeSettings(serviceOrigin) gives the test build's settings; by default only the game service moves.
async function startStand({ makeSettings = testSettings } = {}) {
  const svc = await startService();
  const settings = makeSettings(svc.origin);
  const site = await startSite({ settings });
  svc.allow(site.origin);
  // The page and the service are on plain-http names here, where the product serves them
  // over https: both count as secure, as they would there (Web Crypto needs it).
  const secure = `--unsafely-treat-insecure-origin-as-secure=${site.origin},${svc.origin}`;
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: [...FLAGS, secure], headless: true });

  async function open(opts = {}) {
    const role = opts.role ?? 'library';
    const context = await browser.newContext({ viewport: opts.viewport ?? { width: 1280, height: 800 } });
    const errors = [];
    const media = [];
    const watch = (p) => p.on('pageerror', (e) => errors.push(`${p.url()}: ${e.stack || e.message}`));
    context.on('page', watch);
    // Routing is opt-in: while any route is set, Playwright answers CORS preflights
    // itself, and the stand-in service's CORS would go untested.
    // media: true answers every trailer with the fixture; a function answers the route itself.
    if (opts.media) {
      const answer = typeof opts.media === 'function'
        ? opts.media
        : (route) => route.fulfill({ status: 200, contentType: 'video/webm', body: TRAILER });
      await context.route((url) => /\.mp4$/.test(url.pathname), (route) => {
        media.push(route.request().url());
        return answer(route, TRAILER);
      });
    }
    for (const [file, text] of Object.entries(opts.replace ?? {})) {
      await context.route(`${site.origin}/${file}`, (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body: text }));
    }
    await context.addInitScript(standIn, { role, answers: opts.answers ?? {}, listen: opts.listen });
    await context.clock.install({ time: T0 });
    await context.clock.pauseAt(T0 + 1000);
    const page = await context.newPage();
    if (opts.storage) {
      await page.goto(`${site.origin}/__blank`);
      await page.evaluate((items) => { for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v); }, opts.storage);
    }
    await page.goto(`${site.origin}/`);
    return makeHandle({ context, page, errors, media });
  }

  function makeHandle({ context, page, errors, media }) {
    const h = {
      context, page, errors, media,
      eval: (fn, arg) => page.evaluate(fn, arg),
      calls: (p = page) => p.evaluate(() => window.__test.bridge.calls),
      callsOf: async (name, p = page) => (await h.calls(p)).filter((c) => c.name === name),
      emit: (name, payload, p = page) => p.evaluate(([n, v]) => window.__test.bridge.emit(n, v), [name, payload]),
      answer: (name, plan, p = page) => p.evaluate(([n, s]) => { window.__test.bridge.answers[n] = s; }, [name, plan]),
      release: (name, how, p = page) => p.evaluate(([n, v]) => window.__test.bridge.release(n, v), [name, how]),
      // Stands in for the https picture host assets.test: a real PNG, or 404 for the paths in missing.
      pictures: (missing = []) => context.route('https://assets.test/**', (route) => {
        const found = !missing.includes(new URL(route.request().url()).pathname);
        return route.fulfill(found ? { status: 200, contentType: 'image/png', body: PICTURE } : { status: 404, contentType: 'text/plain', body: 'not here' });
      }),
      text: (sel, p = page) => p.locator(sel).first().textContent(),
      visible: (sel, p = page) => p.locator(sel).first().isVisible(),
      attr: (sel, name, p = page) => p.locator(sel).first().getAttribute(name),
      // Waits, in real time, until the page has no request or body read under way.
      async settle(p = page) {
        const end = Date.now() + 5000;
        for (;;) {
          await new Promise((r) => setImmediate(r));
          if ((await p.evaluate(() => window.__test.net.busy)) === 0) {
            // Once more, so that whatever the answer started has run too.
            if ((await p.evaluate(() => window.__test.net.busy)) === 0) return;
          }
          if (Date.now() > end) throw new Error('the page kept a request open');
          await new Promise((r) => setTimeout(r, 10));
        }
      },
      // Moves the fake clock on, firing timers, then lets the network work finish.
      async tick(ms, p = page) {
        await context.clock.runFor(ms);
        await h.settle(p);
      },
      async until(fn, what = 'the condition', timeout = 20000) {
        const end = Date.now() + timeout;
        for (;;) {
          const v = await fn();
          if (v) return v;
          if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
          await new Promise((r) => setTimeout(r, 20));
        }
      },
      async newPage() {
        const p = await context.newPage();
        await p.goto(`${site.origin}/`);
        return p;
      },
      async assertClean() {
        for (const p of context.pages()) {
          if (!p.url().startsWith(site.origin)) continue;
          const v = await p.evaluate(() => window.__test.violations);
          assert.deepEqual(v, [], 'content-security policy violations');
          assert.deepEqual(await undecided(p), [], 'requests that the request inventory does not list');
        }
        assert.deepEqual(errors, [], 'page errors');
      },
    };
    return h;
  }

  // Opens a page, runs the body, then fails on any page error or policy violation.
  // opts.service(svc), when given, sets the stand-in service's answers before the page loads.
  async function withPage(opts, body) {
    svc.reset();
    if (opts.service) opts.service(svc);
    const h = await open(opts);
    try {
      await body(h);
      await h.assertClean();
    } finally {
      await h.context.close();
    }
  }

  return {
    svc, site, settings, browser, withPage, T0,
    async close() {
      await browser.close();
      await site.close();
      await svc.close();
    },
  };
}

module.exports = { startStand, T0 };
