'use strict';
// The games' own site scripts and the player-name script, as the host gives them to each
// game's window, on stand-in pages under the games' configured addresses.

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { useHostGame, html } = require('./lib/host_game');

const game = useHostGame();
const scores = (calls) => calls.filter((c) => c.name === 'report_score').map((c) => c.args.result);
const rooms = (calls) => calls.filter((c) => c.name === 'set_room').map((c) => c.args.code);

describe('pettovan: the result screen in the Remix game frame', () => {
  // The Remix page with the game in a frame on the games domain; the frame's result screen.
  async function openPettovan({ frameHost, screen }) {
    const h = await game.open('pettovan');
    const remix = h.url.hostname;
    const frameUrl = new URL(h.url);
    frameUrl.hostname = frameHost ?? `pettovan.games.${remix}`;
    frameUrl.pathname = '/play/index.html';
    h.pages.set(h.url.href, html(`<iframe name="game" src="${frameUrl.href}" width="800" height="600"></iframe>`));
    h.pages.set(frameUrl.href, html(`<main id="result">${screen}</main>`));
    await h.goto();
    await h.page.waitForFunction(() => window.frames.length === 1);
    await h.frame('game').waitForLoadState();
    return h;
  }
  const SCREEN = `<section><h2 data-kicker>That's a WRAP!</h2>
    <div class="stats"><p>Score <b data-score>1,250 pts</b></p><p>Place <b data-place>3rd</b></p></div></section>`;

  it('sends 1,250 and 3rd on the second tick, once, and again only after the screen came back', async () => {
    const h = await openPettovan({ screen: SCREEN });
    await h.run(1000);
    assert.deepEqual(scores(await h.calls()), [], 'one tick is no proof the score holds');
    await h.run(1000);
    assert.deepEqual(scores(await h.calls()), [{ score: 1250, place: 3 }]);
    await h.run(5000);
    assert.equal(scores(await h.calls()).length, 1, 'the same screen is reported once');

    await h.frame('game').evaluate(() => { document.querySelector('section').style.display = 'none'; });
    await h.run(1000);
    await h.frame('game').evaluate(() => { document.querySelector('section').style.display = ''; });
    await h.run(2000);
    assert.deepEqual(scores(await h.calls()), [{ score: 1250, place: 3 }, { score: 1250, place: 3 }]);
  });

  it('waits for a counting score to hold, and gives place 0 without a place', async () => {
    const h = await openPettovan({ screen: '<div><h2 data-kicker>wrap</h2><div><span data-score>100</span></div></div>' });
    await h.run(1000);
    await h.frame('game').evaluate(() => { document.querySelector('[data-score]').textContent = '880'; });
    await h.run(1000);
    await h.frame('game').evaluate(() => { document.querySelector('[data-score]').textContent = '1,250'; });
    await h.run(1000);
    assert.deepEqual(scores(await h.calls()), []);
    await h.run(1000);
    assert.deepEqual(scores(await h.calls()), [{ score: 1250, place: 0 }]);
  });

  it('reads nothing outside the games domain, nor a screen that is not shown', async () => {
    const probe = await openPettovan({ screen: SCREEN });
    const remix = probe.url.hostname;
    const cases = [
      { frameHost: remix, screen: SCREEN },
      { frameHost: `pettovan.games.${remix}.other.test`, screen: SCREEN },
      { frameHost: 'pettovan.games.other.test', screen: SCREEN },
      { screen: SCREEN.replace('WRAP', 'over') },
      { screen: `<div hidden>${SCREEN}</div>` },
      { screen: SCREEN.replace('1,250 pts', 'no score') },
    ];
    for (const c of cases) {
      const h = await openPettovan(c);
      await h.run(4000);
      assert.deepEqual(scores(await h.calls()), [], JSON.stringify(c).slice(0, 120));
    }
  });
});

describe('orlimb: fitting, free runs, results and the A button', () => {
  const CANVAS = '<header>site header</header><canvas id="react-unity-webgl-canvas-1" width="16" height="9"></canvas>';
  // The game's page: a canvas that records what reaches it, and a backend call helper.
  const GAME = `<script>
    window.events = [];
    addEventListener('DOMContentLoaded', () => {
      const canvas = document.querySelector('canvas');
      for (const type of ['pointermove', 'pointerdown', 'pointerup', 'mousemove', 'mousedown', 'mouseup', 'click'])
        canvas.addEventListener(type, (e) => window.events.push({ type, x: e.clientX, y: e.clientY, buttons: e.buttons,
          screenX: e.screenX, pointer: e.pointerType ?? null, at: Date.now() }));
    });
  </script>`;

  async function openOrlimb(viewport) {
    const h = await game.open('orlimb', { viewport });
    const backend = `http://title1.${playfab(h)}/CloudScript/ExecuteFunction`;
    h.pages.set(h.url.href, html(CANVAS, GAME));
    // The stand-in backend answers each call with the reply the call names, and the body it got.
    h.pages.set(backend, (url, body) => ({
      type: 'application/json',
      body: JSON.stringify({ code: 200, data: JSON.parse(url.searchParams.get('reply') || '{}'), got: body }),
    }));
    await h.goto();
    h.backend = backend;
    return h;
  }
  const playfab = (h) => JSON.parse(/const CLOUD_CALL = ("[^"]*")/.exec(h.scripts.map((s) => s.source).join('\n'))[1]);
  const call = (h, body, reply, how = 'init') => h.page.evaluate(async ([url, body, reply, how]) => {
    const address = `${url}?reply=${encodeURIComponent(JSON.stringify(reply))}`;
    const init = { method: 'POST', body: JSON.stringify(body) };
    const request = how === 'request' ? new Request(address, init) : null;
    const response = await (request ? fetch(request) : fetch(address, init));
    return { status: response.status, json: await response.json() };
  }, [h.backend, body, reply, how]);
  const presses = (events) => events.filter((e) => e.type === 'pointerdown');

  it('has its style in place before the page has a root, and puts it back', async () => {
    const h = await game.open('orlimb', { viewport: { width: 1000, height: 500 } });
    await h.context.addInitScript(() => {
      window.atStart = { root: document.documentElement !== null, sheets: document.adoptedStyleSheets.length };
    });
    h.pages.set(h.url.href, html(CANVAS));
    await h.goto();
    const look = () => h.page.evaluate(() => {
      const canvas = getComputedStyle(document.querySelector('canvas'));
      return { start: window.atStart, header: getComputedStyle(document.querySelector('header')).display,
        canvas: [canvas.position, canvas.width, canvas.height, canvas.zIndex],
        margin: getComputedStyle(document.body).marginTop, before: getComputedStyle(document.body, '::before').zIndex };
    });
    const fitted = { start: { root: false, sheets: 1 }, header: 'none', canvas: ['fixed', '1000px', '500px', '2147483001'],
      margin: '0px', before: '2147483000' };
    assert.deepEqual(await look(), fitted);
    await h.page.evaluate(() => { document.adoptedStyleSheets = []; });
    assert.equal((await look()).header, 'block');
    await h.run(1000);
    assert.deepEqual(await look(), fitted);
  });

  for (const { viewport, x } of [
    { viewport: { width: 1920, height: 1080 }, x: 960 },
    { viewport: { width: 2560, height: 1080 }, x: 320 + 960 },
  ]) {
    it(`presses Play Free at (${x}, 474.12) on ${viewport.width} x ${viewport.height}, five tries at most`, async () => {
      const h = await openOrlimb(viewport);
      await call(h, { FunctionName: 'CheckUserAgainstRequirement' },
        { FunctionName: 'CheckUserAgainstRequirement', FunctionResult: { titleKey: 'rewardedLeaderboards' } });
      await h.run(699);
      assert.deepEqual(await h.page.evaluate(() => window.events), []);
      await h.run(181);
      const first = await h.page.evaluate(() => window.events);
      const t0 = first[0].at;
      assert.deepEqual(first.map((e) => [e.type, e.at - t0, e.buttons]), [
        ['pointermove', 0, 0], ['mousemove', 0, 0], ['pointerdown', 80, 1], ['mousedown', 80, 1],
        ['pointerup', 180, 0], ['mouseup', 180, 0], ['click', 180, 0]]);
      const down = first.find((e) => e.type === 'pointerdown');
      assert.equal(down.x, x);
      assert.ok(Math.abs(down.y - 474.12) < 1e-9, `y ${down.y}`);
      assert.equal(down.screenX, x);
      assert.equal(down.pointer, 'mouse');
      await h.run(10000);
      const all = presses(await h.page.evaluate(() => window.events));
      assert.deepEqual(all.map((e) => e.at - t0), [80, 1580, 3080, 4580, 6080], 'a try every 1500 ms, five in all');
    });
  }

  it('stops trying once the run is over or the check says otherwise', async () => {
    const h = await openOrlimb({ width: 1280, height: 720 });
    await call(h, {}, { FunctionName: 'CheckUserAgainstRequirement', FunctionResult: { titleKey: 'rewardedLeaderboards' } });
    await h.run(1000);
    await call(h, { FunctionName: 'CheckUserAgainstRequirement' }, { FunctionResult: { titleKey: 'dailyLimit' } });
    await h.run(10000);
    assert.equal(presses(await h.page.evaluate(() => window.events)).length, 1);
  });

  it('ends the tries of a start that was stopped when a later start begins', async () => {
    const h = await openOrlimb({ width: 1280, height: 720 });
    const rewarded = { FunctionName: 'CheckUserAgainstRequirement', FunctionResult: { titleKey: 'rewardedLeaderboards' } };
    const t0 = await h.page.evaluate(() => Date.now());
    await call(h, {}, rewarded);
    await h.run(1000);
    await call(h, {}, { FunctionName: 'CheckUserAgainstRequirement', FunctionResult: { titleKey: 'dailyLimit' } });
    await h.run(200);
    await call(h, {}, rewarded);
    await h.run(12000);
    const at = presses(await h.page.evaluate(() => window.events)).map((e) => e.at - t0);
    // One try of the first start, then the second start's five, 1500 ms apart.
    assert.deepEqual(at, [780, 1980, 3480, 4980, 6480, 7980]);
  });

  it('hands the page whatever the fetch it wraps returns, promise or not', async () => {
    const h = await game.open('orlimb', {
      viewport: { width: 1280, height: 720 },
      first: "window.fetch = function fetch() { return { answered: 'by a replaced fetch' }; };",
    });
    h.pages.set(h.url.href, html(CANVAS, GAME));
    await h.goto();
    const backend = `http://title1.${playfab(h)}/CloudScript/ExecuteFunction`;
    const got = await h.page.evaluate((url) => {
      try {
        return fetch(url, { method: 'POST', body: '{"FunctionName":"CompleteGameStats"}' });
      } catch (e) {
        return `threw ${e}`;
      }
    }, backend);
    assert.deepEqual(got, { answered: 'by a replaced fetch' });
    await h.run(100);
    assert.deepEqual(scores(await h.calls()), []);
  });

  it('reports a finished run, 0 where the run has no number, and leaves the game its request', async () => {
    const h = await openOrlimb({ width: 1280, height: 720 });
    const run = { score: 4210.5, time: 93, amtAmount: 17, kills: 'many' };
    for (const how of ['init', 'request']) {
      const body = { FunctionName: 'CompleteGameStats', FunctionParameter: { completedGame: run } };
      const answer = await call(h, body, { FunctionResult: { ok: true } }, how);
      assert.equal(answer.status, 200, how);
      assert.deepEqual(JSON.parse(answer.json.got), body, `${how}: the backend got the game's body whole`);
      assert.deepEqual(answer.json.data, { FunctionResult: { ok: true } }, `${how}: the game got the real reply`);
    }
    await call(h, { FunctionName: 'CompleteGameStats', FunctionParameter: {} }, {});
    await call(h, { FunctionName: 'SomethingElse', FunctionParameter: { completedGame: run } }, {});
    await h.page.evaluate(() => fetch('http://title1.other.test/CloudScript/ExecuteFunction').catch(() => null));
    await h.run(100);
    const result = { score: 4210.5, kills: 0, time: 93, amt: 17 };
    assert.deepEqual(scores(await h.calls()), [result, result]);
  });

  it('lets A leave the game over only once the overlay has let go of the controller', async () => {
    const h = await openOrlimb({ width: 1920, height: 1080 });
    await call(h, { FunctionName: 'CompleteGameStats', FunctionParameter: {} }, {});
    const A = (on) => h.pads([{ id: 'pad', index: 0, connected: true, mapping: 'standard', timestamp: 0,
      axes: [0, 0, 0, 0], buttons: [{ pressed: on, touched: on, value: on ? 1 : 0 }, { pressed: false, touched: false, value: 0 }] }]);
    const hold = (on) => h.page.evaluate((on) => window.postMessage({ type: 'glimra:pad-hold', on }, '*'), on);
    const backToBase = async () => presses(await h.page.evaluate(() => window.events));

    await hold(true);
    await h.run(100);
    await A(true);
    await h.run(300);
    await hold(false);
    await h.run(300);
    assert.deepEqual(await backToBase(), [], 'held, and still held down after the overlay closed');
    await A(false);
    await h.run(100);
    await A(true);
    await h.run(300);
    const pressed = await backToBase();
    assert.equal(pressed.length, 1);
    assert.deepEqual([pressed[0].x, Math.round(pressed[0].y * 100) / 100], [960, 705.24]);
    await A(false);
    await h.run(100);
    await A(true);
    await h.run(300);
    assert.equal((await backToBase()).length, 1, 'the game over is left once');
  });
});

describe('yuvane: the stored high score', () => {
  // The game's store as the engine keeps it: a FILE_DATA entry per file, PlayerPrefs holding
  // entries of name length, name, type byte and four value bytes.
  const STORE = `<script>
    function prefs(entries) {
      const out = [];
      for (const [name, type, value] of entries) {
        const bytes = new Uint8Array(4);
        const view = new DataView(bytes.buffer);
        if (type === 0xfd) view.setFloat32(0, value, true); else view.setInt32(0, value, true);
        out.push(name.length, ...[...name].map((c) => c.charCodeAt(0)), type, ...bytes);
      }
      return new Uint8Array(out);
    }
    window.save = (entries) => new Promise((resolve, reject) => {
      const open = indexedDB.open('/idbfs', 21);
      open.onupgradeneeded = () => { window.created = open.result.version; open.result.createObjectStore('FILE_DATA'); };
      open.onsuccess = () => {
        const db = open.result;
        const tx = db.transaction('FILE_DATA', 'readwrite');
        tx.objectStore('FILE_DATA').put({ timestamp: new Date(), mode: 33206, contents: prefs(entries) },
          '/idbfs/0d1e/PlayerPrefs');
        tx.objectStore('FILE_DATA').put({ contents: prefs([['LocalHighScore', 0xfe, 999]]) }, '/idbfs/0d1e/Other');
        tx.oncomplete = () => { db.close(); resolve(); };
        tx.onerror = () => reject(tx.error);
      };
      open.onerror = () => reject(open.error);
    });
  </script>`;

  async function openYuvane(path) {
    const h = await game.open('yuvane');
    const address = path ? h.at(path) : h.url.href;
    h.pages.set(address, html('<div class="webgl-content"><div id="gameContainer"><canvas></canvas></div></div><div class="footer">f</div>', STORE));
    await h.goto(address);
    return h;
  }
  const look = async (h) => { await h.run(3000); await h.page.waitForTimeout(50); await h.run(1); };

  it('reports a first 0 not at all, then each rise, floored, once', async () => {
    const h = await openYuvane();
    const steps = [
      { store: [['Volume', 0xfd, 0.5], ['LocalHighScore', 0xfe, 0]], reported: [] },
      { store: [['LocalHighScore', 0xfd, 7.9]], reported: [7] },
      { store: [['LocalHighScore', 0xfe, 12]], reported: [7, 12] },
      { store: [['LocalHighScore', 0xfe, 12]], reported: [7, 12] },
      { store: [['LocalHighScore', 0xfd, 11.5]], reported: [7, 12] },
    ];
    for (const step of steps) {
      await h.page.evaluate((s) => window.save(s), step.store);
      await look(h);
      assert.deepEqual(scores(await h.calls()).map((r) => r.score), step.reported, JSON.stringify(step.store));
      for (const r of scores(await h.calls())) assert.deepEqual(Object.keys(r), ['score']);
    }
  });

  it('reports a first 7.9 as 7, and never creates the database before the game does', async () => {
    const h = await openYuvane();
    await look(h);
    await look(h);
    assert.deepEqual(await h.page.evaluate(async () => (await indexedDB.databases()).map((d) => d.name)), []);
    await h.page.evaluate(() => window.save([['LocalHighScore', 0xfd, 7.9]]));
    assert.equal(await h.page.evaluate(() => window.created), 21, 'the game made its own database');
    await look(h);
    assert.deepEqual(scores(await h.calls()), [{ score: 7 }]);
    const styled = await h.page.evaluate(() => [getComputedStyle(document.querySelector('.footer')).display,
      getComputedStyle(document.querySelector('.webgl-content')).position]);
    assert.deepEqual(styled, ['none', 'fixed']);
  });

  it('stays out of another upload on the same host', async () => {
    const h = await game.open('yuvane');
    const upload = h.url.pathname.split('/')[2];
    for (const path of [`/html/${upload}0/WebGL/index.html`, `/other/${upload}/WebGL/index.html`]) {
      const other = await openYuvane(path);
      await other.page.evaluate(() => window.save([['LocalHighScore', 0xfe, 50]]));
      await look(other);
      assert.deepEqual(scores(await other.calls()), [], path);
      assert.equal(await other.page.evaluate(() => getComputedStyle(document.querySelector('.footer')).display), 'block');
    }
  });
});

describe('brawnix: the open private lobby and the player name', () => {
  const lobby = ({ state = 'lobby', invite, count, hidden = false }) =>
    `<div id="private-lobby" data-state="${state}"${hidden ? ' hidden' : ''}>
       <div class="pl-invite"><input value="${invite}"></div><span class="pl-count">${count}</span></div>`;

  it('announces the open code, the empty code when full, gone or unusable, and each change once', async () => {
    const h = await game.open('brawnix');
    h.pages.set(h.url.href, html('<main id="menu"></main>'));
    await h.goto();
    const show = (markup) => h.page.evaluate((m) => { document.getElementById('menu').innerHTML = m; }, markup);
    const base = h.url.origin + '/index.html';
    const steps = [
      { markup: '', code: '' },
      { markup: lobby({ invite: `${base}?join=Ab_3-x`, count: 'Players 3 / 4' }), code: 'Ab_3-x' },
      { markup: lobby({ invite: `${base}?join=Ab_3-x`, count: '4/4' }), code: '' },
      { markup: lobby({ invite: `${base}?join=Ab_3-x`, count: '1 /4' }), code: 'Ab_3-x' },
      { markup: '', code: '' },
      { markup: lobby({ invite: `${base}?join=ab`, count: '1/4' }), code: '' },
      { markup: lobby({ invite: `${base}?join=a.b!c`, count: '1/4' }), code: '' },
      { markup: lobby({ invite: 'not a link', count: '1/4' }), code: '' },
      { markup: lobby({ invite: `${base}?join=${'Z'.repeat(96)}`, count: '' }), code: 'Z'.repeat(96) },
      { markup: lobby({ invite: `${base}?join=Zz99`, count: '1/4', state: 'match' }), code: '' },
      { markup: lobby({ invite: `${base}?join=Zz99`, count: '1/4', hidden: true }), code: '' },
      { markup: lobby({ invite: `${base}?join=Zz99`, count: '2 / 8' }), code: 'Zz99' },
    ];
    const announced = [];
    let last = null;
    for (const step of steps) {
      await show(step.markup);
      await h.run(1500);
      if (step.code !== last) announced.push(step.code);
      last = step.code;
      assert.deepEqual(rooms(await h.calls()), announced, step.markup.slice(0, 140));
    }
    await h.run(6000);
    assert.deepEqual(rooms(await h.calls()), announced, 'no change, no announcement');
  });

  it('announces nothing on another host', async () => {
    const h = await game.open('brawnix');
    const other = 'http://brawnix.other.test/index.html';
    h.pages.set(other, html(lobby({ invite: `${other}?join=Ab_3-x`, count: '1/4' })));
    await h.goto(other);
    await h.run(4500);
    assert.deepEqual(rooms(await h.calls()), []);
  });

  it('stores the signed-in name at every load and leaves it alone signed out', async () => {
    const KEY = 'brawnex.username.v1';
    const stored = (h) => h.page.evaluate((k) => localStorage.getItem(k), KEY);
    const signedIn = await game.open('brawnix', { name: '  Ann\u0007 ' });
    signedIn.pages.set(signedIn.url.href, html('<p>brawl</p>'));
    await signedIn.goto();
    assert.equal(await stored(signedIn), 'Ann');
    await signedIn.page.evaluate((k) => localStorage.setItem(k, 'typed in the game'), KEY);
    await signedIn.goto();
    assert.equal(await stored(signedIn), 'Ann', 'the launcher name wins at each load');

    const signedOut = await game.open('brawnix');
    signedOut.pages.set(signedOut.url.href, html('<p>brawl</p>'));
    await signedOut.goto();
    await signedOut.page.evaluate((k) => localStorage.setItem(k, 'Kept'), KEY);
    await signedOut.goto();
    assert.equal(await stored(signedOut), 'Kept');
  });
});
