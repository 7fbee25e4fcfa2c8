'use strict';
// Layout measured in Chromium: each view opens at its top (the chat keeps its own place), the
// gaps of the Last.fm section, the friend requests and the leaderboard note match their
// neighbours', and the flagship's mark lies whole inside the banner at every window size.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStand, T0 } = require('./lib/harness');

let stand;
before(async () => { stand = await startStand(); });
after(() => stand.close());

const ME = '0x1234567890abcdef1234567890abcdef12345678';
const addr = (n) => '0x' + String(n).padStart(4, '0') + 'aa'.repeat(18);
const ADA = addr(1);
const signedIn = () => ({ session: { value: { token: 'tok-1', address: ME, career: ME } } });
const mainTop = (h) => h.eval(() => document.querySelector('.main').scrollTop);
const toBottom = (h) => h.eval(() => { const m = document.querySelector('.main'); m.scrollTop = m.scrollHeight; return m.scrollTop; });

// The vertical gap from the bottom of a to the top of b, in CSS pixels.
const gap = (h, a, b) => h.eval(([x, y]) => Math.round(document.querySelector(y).getBoundingClientRect().top
  - document.querySelector(x).getBoundingClientRect().bottom), [a, b]);

test('each newly shown view opens at its top, whatever the scroll of the one before', async () => {
  const roster = Array.from({ length: 12 }, (_, i) => ({ tokenId: i + 1, chain: i % 2 ? 'ronin' : 'robinhood', mintedAt: i + 1, name: 'Op' + i, rank: 1, owner: ME }));
  const service = (svc) => svc.always('GET', '/api/operators', { json: { roster, chains: [] } });
  await stand.withPage({ answers: signedIn(), service, viewport: { width: 1280, height: 600 } }, async (h) => {
    await h.until(() => h.eval(() => !!wallet), 'the sign-in');
    await h.settle();
    const order = ['wallet', 'settings', 'library', 'profile', 'social', 'wallet', 'library', 'settings', 'profile', 'library'];
    let scrolled = 0;
    for (const v of order) {
      scrolled += (await toBottom(h)) > 0 ? 1 : 0;
      await h.page.click(`#nav-${v}`);
      assert.equal(await mainTop(h), 0, `${v} opens at its top`);
      await h.settle();
      assert.equal(await mainTop(h), 0, `${v} is still at its top once loaded`);
    }
    assert.ok(scrolled >= 6, 'the views before were scrolled down');
  });
});

test('the chat keeps its own scroll when the Friends view is left and shown again', async () => {
  const snap = { friends: [{ address: ADA, name: 'Ada', presence: { app: 'glimra', game: '', room: '' } }], incoming: [], outgoing: [] };
  const messages = Array.from({ length: 60 }, (_, i) => ({ from: i % 2 ? ME : ADA, to: i % 2 ? ADA : ME, text: 'line ' + i, at: T0 - (60 - i) * 1000 }));
  const service = (svc) => {
    svc.always('POST', '/api/friends', { json: snap });
    svc.always('GET', '/api/dm', (req, e) => ({ json: e.query.with ? { messages } : { unread: {} } }));
  };
  await stand.withPage({ answers: signedIn(), service }, async (h) => {
    await h.until(() => h.eval(() => !!wallet), 'the sign-in');
    await h.page.click('#nav-friends');
    await h.until(() => h.eval(() => !!document.querySelector('#f-online .fr')), 'Ada in the list');
    await h.page.click('#f-online .fr');
    await h.until(() => h.eval(() => $('chat-log').querySelectorAll('.bubble').length === 60), 'the chat');
    await h.eval(() => { $('chat-log').scrollTop = 200; });
    await h.page.click('#nav-library');
    await h.page.click('#nav-friends');
    await h.settle();
    assert.equal(await h.eval(() => $('chat-log').scrollTop), 200);
  });
});

test('spacing: the Last.fm section as the Remix one, friend requests as the list around them, the board note as the pane', async () => {
  const service = (svc) => {
    svc.always('GET', '/api/lastfm', { json: { configured: true, linked: false, user: null } });
    svc.always('POST', '/api/friends', { json: { friends: [], incoming: [{ address: addr(90), name: 'Max' }, { address: addr(91), name: 'Noa' }], outgoing: [] } });
    svc.always('GET', '/api/scores', { json: { top: [{ rank: 1, name: 'Ada', score: 5 }], me: null } });
  };
  await stand.withPage({ answers: signedIn(), service }, async (h) => {
    await h.until(() => h.eval(() => !!wallet), 'the sign-in');
    await h.page.click('#nav-settings');
    await h.until(() => h.eval(() => !$('s-lastfm-box').hidden), 'the Last.fm section');
    const remix = await h.eval(() => {
      const head = [...document.querySelectorAll('#view-settings h3')].find((e) => e.textContent === 'Remix account');
      const note = head.nextElementSibling;
      const row = note.nextElementSibling;
      const r = (e) => e.getBoundingClientRect();
      return { headNote: Math.round(r(note).top - r(head).bottom), noteRow: Math.round(r(row).top - r(note).bottom), before: Math.round(r(head).top - r(head.previousElementSibling).bottom) };
    });
    assert.deepEqual(remix, { headNote: 16, noteRow: 16, before: 30 }, 'the Remix section, as the others');
    const lastfm = await h.eval(() => {
      const box = $('s-lastfm-box');
      const [head, note, row] = box.children;
      const r = (e) => e.getBoundingClientRect();
      const above = [...document.querySelectorAll('#view-settings .row')].find((e) => e.contains($('s-remix')));
      return { headNote: Math.round(r(note).top - r(head).bottom), noteRow: Math.round(r(row).top - r(note).bottom), before: Math.round(r(head).top - r(above).bottom) };
    });
    assert.deepEqual(lastfm, remix, 'the Last.fm section');

    await h.page.click('#nav-friends');
    await h.until(() => h.eval(() => $('f-requests').querySelectorAll('.req').length === 2), 'the requests');
    const listGap = await h.eval(() => Math.round(parseFloat(getComputedStyle(document.querySelector('.flist')).rowGap)));
    assert.equal(listGap, 8);
    assert.equal(await gap(h, '#f-requests .req:nth-child(1)', '#f-requests .req:nth-child(2)'), listGap, 'two requests');

    await h.page.click('#game-orlimb');
    await h.page.click('#tab-highscores');
    await h.until(() => h.eval(() => !!document.querySelector('#hs-board .lb')), 'the board');
    const paneGap = await gap(h, '#hs-note', '#hs-board');
    assert.equal(paneGap, 16);
    assert.equal(await gap(h, '#hs-board .lb', '#hs-board .lb + .note'), paneGap, 'the note under the board');
  });
});

test('the flagship banner: its mark lies whole inside the banner at 900×600, 1280×800 and 2560×1440', async () => {
  for (const viewport of [{ width: 900, height: 600 }, { width: 1280, height: 800 }, { width: 2560, height: 1440 }]) {
    await stand.withPage({ viewport }, async (h) => {
      await h.until(() => h.eval(() => $('banner-img').complete && $('banner-img').naturalWidth > 0), 'the banner picture');
      const m = await h.eval(() => {
        const pic = $('banner-img');
        const box = pic.closest('.banner').getBoundingClientRect();
        const r = pic.getBoundingClientRect();
        const nw = pic.naturalWidth;
        const nh = pic.naturalHeight;
        // object-fit cover at the computed object-position
        const scale = Math.max(r.width / nw, r.height / nh);
        const [px, py] = getComputedStyle(pic).objectPosition.split(' ').map((v) => parseFloat(v) / 100);
        const left = r.left + (r.width - nw * scale) * px;
        const top = r.top + (r.height - nh * scale) * py;
        // The banner pictures draw the game's mark centred at 60% across and 44% down, its ring
        // 0.955 × 22% of the picture's height out from the centre.
        const half = 0.955 * 0.22 * nh * scale;
        const cx = left + 0.6 * nw * scale;
        const cy = top + 0.44 * nh * scale;
        return {
          banner: [box.left, box.top, box.right, box.bottom], height: box.height,
          mark: [cx - half, cy - half, cx + half, cy + half], covers: r.left <= box.left && r.right >= box.right,
        };
      });
      const at = `${viewport.width}×${viewport.height}`;
      const [bl, bt, br, bb] = m.banner;
      const [ml, mt, mr, mb] = m.mark;
      assert.ok(ml >= bl && mt >= bt && mr <= br && mb <= bb, `${at}: mark ${m.mark.map(Math.round)} in banner ${m.banner.map(Math.round)}`);
      assert.ok(m.covers, `${at}: the picture covers the banner's width`);
      assert.ok(m.height >= 360, `${at}: the banner is at least 360 px tall`);
      if (viewport.width <= 1280) assert.equal(Math.round(m.height), 360, `${at}: 360 px tall`);
    });
  }
});
