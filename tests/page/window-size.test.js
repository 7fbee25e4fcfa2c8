'use strict';
// The smallest main window (900×600) and the default one (1280×800), and the
// overlay's panel: the Friends badge shows its whole count, and a Characters row
// keeps every column in its box with a name that can still be read.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStand } = require('./lib/harness');

let stand;
before(async () => { stand = await startStand(); });
after(() => stand.close());

const SIZES = [{ width: 900, height: 600 }, { width: 1280, height: 800 }];
const ME = '0x1234567890abcdef1234567890abcdef12345678';
const session = { value: { token: 'tok-1', address: ME, career: ME } };

// Each element of sel that sticks out of its box (the closest boxSel), or, with scrolls, that scrolls sideways itself.
function outside([sel, boxSel, scrolls = true]) {
  return [...document.querySelectorAll(sel)].flatMap((e) => {
    const box = (boxSel ? e.closest(boxSel) : e.parentElement).getBoundingClientRect();
    const r = e.getBoundingClientRect();
    const bad = r.right > box.right + 0.5 || r.left < box.left - 0.5 || r.bottom > box.bottom + 0.5 || r.top < box.top - 0.5
      || (scrolls && e.scrollWidth > e.clientWidth);
    return bad ? [`${e.className || e.tagName} "${e.textContent.slice(0, 20)}": ${Math.round(r.left)}..${Math.round(r.right)} in ${Math.round(box.left)}..${Math.round(box.right)}, scroll ${e.scrollWidth}/${e.clientWidth}`] : [];
  });
}

test('the Friends badge shows its whole count, in the overlay panel and the library window', async () => {
  for (const role of ['overlay', 'library']) {
    for (const viewport of SIZES) {
      for (const count of [7, 12, 127]) {
        const service = (svc) => { svc.always('GET', '/api/dm', { json: { unread: { ['0x' + 'f'.repeat(40)]: count } } }); };
        await stand.withPage({ role, viewport, answers: { session }, service }, async (h) => {
          await h.until(() => h.eval(() => !!wallet), 'the sign-in');
          if (role === 'overlay') await h.emit('glimra://overlay-shown', 'quillmar');
          else await h.eval(() => show('friends'));
          await h.settle();
          const at = `${role} ${JSON.stringify(viewport)} ${count}`;
          assert.equal(await h.text('#friends-badge'), String(count), at);
          assert.deepEqual(await h.eval(outside, ['#friends-badge', 'button']), [], at);
          assert.deepEqual(await h.eval(outside, ['#nav-friends', 'nav']), [], at);
        });
      }
    }
  }
});

const op = (i, over = {}) => ({
  tokenId: 1000 + i, chain: i % 2 ? 'ronin' : 'robinhood', mintedAt: Date.UTC(2025, 2, 5 + i), name: `Operator ${i}`,
  rank: 100, prestige: 12, qcash: 1234567, secondsPlayed: 360000, owner: '0x' + String(i).padStart(40, 'a'),
  ...over,
});
const ROSTER = [
  op(1, { name: 'Ambervale Sentinel', listing: { eth: 1234.5678, currency: 'WETH', usd: 4567890, url: 'https://market.example/1' } }),
  op(2, { name: 'X'.repeat(80) }),
  op(3, { name: 'Short' }),
];

test('Characters rows: every column in its box, a name that can be read, the explorer arrow on the row', async () => {
  for (const viewport of SIZES) {
    await stand.withPage({ viewport, service: (svc) => { svc.always('GET', '/api/operators', { json: { roster: ROSTER, chains: [] } }); } }, async (h) => {
      await h.page.reload();
      await h.settle();
      await h.page.click('#tab-characters');
      await h.settle();
      const at = JSON.stringify(viewport);
      assert.equal(await h.eval(() => $('ops').querySelectorAll('.op').length), 3, at);
      assert.deepEqual(await h.eval(outside, ['#ops .op', '#ops']), [], `${at}: rows`);
      // The name is cut on purpose; every other column shows whole.
      assert.deepEqual(await h.eval(outside, ['#ops .op > *', '.op', false]), [], `${at}: columns`);
      // (The mint date under the number may run a few pixels into the gap after its column.)
      assert.deepEqual(await h.eval(outside, ['#ops .op > :not(.name) > :not(.num + .sub)', '.op']), [], `${at}: what the columns hold`);
      const names = await h.eval(() => [...$('ops').querySelectorAll('.op .name')].map((n) => [n.getBoundingClientRect().width, n.title]));
      for (const [width] of names) assert.ok(width >= 160, `${at}: the name column is ${width} px wide`);
      assert.deepEqual(names.map(([, title]) => title), ['Short', 'X'.repeat(80), 'Ambervale Sentinel']);
      // Nothing drawn over anything else in a row.
      const overlaps = await h.eval(() => [...$('ops').querySelectorAll('.op')].flatMap((row) => {
        const cols = [...row.children].map((c) => c.getBoundingClientRect());
        const hit = [];
        cols.forEach((a, i) => cols.slice(i + 1).forEach((b, j) => {
          if (a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5) hit.push(`${i + 1}/${i + j + 2}`);
        }));
        return hit;
      }));
      assert.deepEqual(overlaps, [], `${at}: overlapping columns`);
      const main = await h.eval(() => [document.querySelector('.main').scrollWidth, document.querySelector('.main').clientWidth]);
      assert.ok(main[0] <= main[1], `${at}: the main area does not scroll sideways (${main})`);
    });
  }
});
