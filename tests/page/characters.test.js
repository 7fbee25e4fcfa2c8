'use strict';
// The Characters tab: the roster and its reuse, the running numbers, the four
// sorts, the rows with their formatters and outside links.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStand } = require('./lib/harness');

let stand;
before(async () => { stand = await startStand(); });
after(() => stand.close());

let loadsBefore = 0;
const operators = () => stand.svc.requests('GET', '/api/operators').slice(loadsBefore);

// Opens the page with this /operators answer for its first load.
async function withRoster(reply, body) {
  await stand.withPage({}, async (h) => {
    stand.svc.script('GET', '/api/operators', reply);
    await h.page.reload();
    await h.settle();
    // Count from the reload's own request on.
    loadsBefore = stand.svc.requests('GET', '/api/operators').length - 1;
    await body(h);
  });
}

const numbers = (h) => h.eval(() => [...$('ops').querySelectorAll('.op .num')].map((n) => n.textContent));
const note = (h) => h.eval(() => $('ops').querySelector('.note')?.textContent ?? null);
const openTab = async (h) => { await h.page.click('#tab-characters'); await h.settle(); };

test('running numbers: mint time first, then chain, then token id; without a mint time last', async () => {
  const roster = [
    { tokenId: 5, chain: 'ronin', mintedAt: 2000 },
    { tokenId: 9, chain: 'robinhood', mintedAt: 2000 }, // same moment: Robinhood Chain counts first
    { tokenId: 1, mintedAt: 3000 }, // no chain: Robinhood Chain
    { tokenId: 7, chain: 'ronin', mintedAt: 1000 },
    { tokenId: 4, chain: 'ronin' },
    { tokenId: 8, chain: 'robinhood', mintedAt: 0 },
    { tokenId: 2, chain: 'robinhood' },
    { tokenId: 3, chain: 'elsewhere' },
    { tokenId: 1, chain: 'ronin', mintedAt: -5 },
  ];
  await withRoster({ json: { roster, chains: [] } }, async (h) => {
    const got = await h.eval(() => roster.map((o) => [chainOf(o), o.tokenId, regOf(o)]));
    assert.deepEqual(got, [
      ['ronin', 5, 3], ['robinhood', 9, 2], ['robinhood', 1, 4], ['ronin', 7, 1],
      ['ronin', 4, 8], ['robinhood', 8, 6], ['robinhood', 2, 5], ['elsewhere', 3, 9], ['ronin', 1, 7],
    ]);
    // An operator the register does not know keeps its token id.
    assert.equal(await h.eval(() => regOf({ tokenId: 77, chain: 'ronin' })), 77);
    await openTab(h);
    assert.deepEqual(await numbers(h), ['#9', '#8', '#7', '#6', '#5', '#4', '#3', '#2', '#1'], 'Newest first at load');
  });
});

// Five operators with running numbers 1 to 5 (mint order).
const SORT_ROSTER = [
  { tokenId: 1, mintedAt: 100, name: 'one', rank: 5, prestige: 1, qcash: 300, listing: { eth: 0.5 } },
  { tokenId: 2, mintedAt: 200, name: 'two', rank: 99, prestige: 0, qcash: 300 },
  { tokenId: 3, mintedAt: 300, name: 'three', rank: 5, prestige: 1, qcash: 10, listing: { eth: 0.2 } },
  { tokenId: 4, mintedAt: 400, name: 'four', rank: 1, prestige: 0, qcash: 0 },
  { tokenId: 5, mintedAt: 500, name: 'five', rank: 50, prestige: 0, qcash: 20, listing: { eth: 0.5 } },
];

test('sort buttons: each order, its direction and the pressed button', async () => {
  const presses = [
    // button pressed, names in order, pressed button
    [null, ['five', 'four', 'three', 'two', 'one'], 'number'],
    ['number', ['one', 'two', 'three', 'four', 'five'], 'number'],
    ['price', ['three', 'five', 'one', 'four', 'two'], 'price'], // cheapest first, a tie by the higher number, unlisted last
    ['price', ['five', 'one', 'three', 'four', 'two'], 'price'], // dearest first, unlisted still last
    ['rank', ['three', 'one', 'two', 'five', 'four'], 'rank'], // prestige 1 rank 5 before prestige 0 rank 99
    ['rank', ['four', 'five', 'two', 'three', 'one'], 'rank'], // ties: still the higher number first
    ['qcash', ['two', 'one', 'five', 'three', 'four'], 'qcash'],
    ['qcash', ['four', 'three', 'five', 'two', 'one'], 'qcash'],
    ['price', ['three', 'five', 'one', 'four', 'two'], 'price'], // another sort starts afresh
    ['number', ['five', 'four', 'three', 'two', 'one'], 'number'],
  ];
  await withRoster({ json: { roster: SORT_ROSTER, chains: [] } }, async (h) => {
    await openTab(h);
    for (const [button, want, pressed] of presses) {
      if (button) await h.page.click(`#ops-sorts [data-sort="${button}"]`);
      const names = await h.eval(() => [...$('ops').querySelectorAll('.op .name')].map((n) => n.textContent));
      assert.deepEqual(names, want, `after ${button}`);
      const marks = await h.eval(() => [...document.querySelectorAll('#ops-sorts [data-sort]')].map((b) => [b.dataset.sort, b.getAttribute('aria-pressed')]));
      assert.deepEqual(marks, ['number', 'price', 'rank', 'qcash'].map((k) => [k, k === pressed ? 'true' : 'false']), `after ${button}`);
    }
  });
});

test('a row: chain, number, mint date, name, rank, career, owner, price and explorer', async () => {
  const owner = '0x1234567890abcdef1234567890abcdef12345678';
  const roster = [
    {
      tokenId: 41, chain: 'ronin', mintedAt: Date.UTC(2025, 2, 5, 12), name: 'Vex', rank: 12, prestige: 2, qcash: 1234567,
      secondsPlayed: 3599, owner, listing: { eth: 0.123456, currency: 'WETH', usd: 1234.5, url: 'https://market.test/41' },
    },
    { tokenId: 42, chain: 'robinhood', rank: 7, prestige: 0, qcash: 0, secondsPlayed: 3600, listing: { eth: 1.23456, url: 'javascript:alert(1)' } },
    { tokenId: 43, chain: 'moon', mintedAt: Date.UTC(2025, 2, 6, 12), name: '<i>x</i>', rank: 1, secondsPlayed: 7 * 3600 + 59 },
  ];
  const chains = [
    { chain: 'ronin', explorer: 'https://ronin-explorer.test', contract: '0xabc' },
    { chain: 'robinhood', contract: '0xdef' }, // no explorer of its own: the built-in one
    { chain: 'moon', explorer: 'javascript:alert(3)' },
  ];
  await withRoster({ json: { roster, chains } }, async (h) => {
    await openTab(h);
    const rows = await h.eval(() => [...$('ops').querySelectorAll('.op')].map((r) => {
      const cols = [...r.children];
      const link = (a) => (a ? [a.textContent, a.getAttribute('href'), a.getAttribute('target'), a.getAttribute('rel'), a.title] : null);
      return {
        columns: cols.length,
        icon: [cols[0].getAttribute('src'), cols[0].alt, cols[0].title],
        num: [cols[1].querySelector('.num').textContent, cols[1].querySelector('.num').title, cols[1].querySelector('.sub').textContent],
        name: cols[2].textContent,
        nameTags: cols[2].children.length,
        rank: cols[3].textContent,
        career: [...cols[4].children].map((c) => c.textContent),
        owner: cols[5].textContent,
        price: [...cols[6].children].filter((c) => c.tagName !== 'A').map((c) => c.textContent),
        buy: link(cols[6].querySelector('a')),
        explorer: link(cols[7]),
      };
    }));
    const explorerBase = await h.eval(() => CHAINS.robinhood.explorer);
    assert.deepEqual(rows, [
      {
        columns: 8,
        icon: ['img/robinhood.png', 'Robinhood Chain', 'Robinhood Chain'],
        num: ['#3', 'Robinhood Chain token #42', ''],
        name: '-', nameTags: 0, rank: 'Rank 7', career: ['0 QCASH', '1h played'], owner: '',
        price: ['1.235 ETH', ''], buy: ['BUY', null, null, null, ''],
        explorer: ['↗', `${explorerBase}/token/0xdef`, '_blank', 'noopener', 'View on explorer'],
      },
      {
        columns: 8,
        icon: ['img/robinhood.png', 'Robinhood Chain', 'Robinhood Chain'],
        num: ['#2', 'Robinhood Chain token #43', '6 Mar 2025'],
        name: '<i>x</i>', nameTags: 0, rank: 'Rank 1', career: ['0 QCASH', '7h played'], owner: '',
        price: ['Not for sale'], buy: null,
        explorer: ['↗', null, null, null, 'View on explorer'],
      },
      {
        columns: 8,
        icon: ['img/ronin.png', 'Ronin', 'Ronin'],
        num: ['#1', 'Ronin token #41', '5 Mar 2025'],
        name: 'Vex', nameTags: 0, rank: 'P2 · Rank 12', career: ['1,234,567 QCASH', '59m played'], owner: '0x1234…5678',
        price: ['0.1235 WETH', '$1,234.5'], buy: ['BUY', 'https://market.test/41', '_blank', 'noopener', ''],
        explorer: ['↗', 'https://ronin-explorer.test/token/0xabc', '_blank', 'noopener', 'View on explorer'],
      },
    ]);
  });
});

test('explorerFor: the reply\'s explorer, else the built-in one, with the contract when there is one', async () => {
  await withRoster({ json: { roster: [], chains: [{ chain: 'ronin', explorer: 'https://r.test' }, { chain: 'polygon', contract: '0x1' }] } }, async (h) => {
    const got = await h.eval(() => [
      explorerFor({ chain: 'ronin' }),
      explorerFor({}), // no entry for Robinhood Chain: the built-in base alone
      explorerFor({ chain: 'polygon' }),
      explorerFor({ chain: 'moon' }),
    ]);
    const builtIn = await h.eval(() => [CHAINS.robinhood.explorer, CHAINS.polygon.explorer]);
    assert.deepEqual(got, ['https://r.test', builtIn[0], `${builtIn[1]}/token/0x1`, '']);
  });
});

test('formatters: trimEth and the rank text', async () => {
  await withRoster({ json: { roster: [], chains: [] } }, async (h) => {
    const got = await h.eval(() => [
      trimEth(0.123456), trimEth(1.23456), trimEth(0.5), trimEth(1234.56789), trimEth(0),
      rankText({ rank: 3, prestige: 0 }), rankText({ rank: 3, prestige: 4 }), rankText({}),
    ]);
    assert.deepEqual(got, ['0.1235', '1.235', '0.5', '1,234.568', '0', 'Rank 3', 'P4 · Rank 3', 'Rank 0']);
  });
});

test('a redraw of 500 rows and of My Wallet builds no number or date formatter per row', async () => {
  const me = '0x1234567890abcdef1234567890abcdef12345678';
  const roster = Array.from({ length: 500 }, (_, i) => ({
    tokenId: i + 1, mintedAt: Date.UTC(2025, 0, 1) + i * 86400000, name: `op ${i}`, rank: i, qcash: i * 1001,
    secondsPlayed: i * 60, owner: me, ...(i % 2 ? { listing: { eth: i / 7, usd: i * 3, url: 'https://market.example/x' } } : {}),
  }));
  await withRoster({ json: { roster, chains: [] } }, async (h) => {
    await openTab(h);
    // Every way to build one, counted from here on.
    await h.eval(() => {
      window.__built = 0;
      const count = (owner, name) => {
        const real = owner[name];
        owner[name] = function (...args) { window.__built++; return new.target ? new real(...args) : real.apply(this, args); };
      };
      count(Intl, 'NumberFormat');
      count(Intl, 'DateTimeFormat');
      count(Number.prototype, 'toLocaleString');
      count(Date.prototype, 'toLocaleDateString');
      count(Date.prototype, 'toLocaleString');
    });
    await h.page.click('#ops-sorts [data-sort="rank"]');
    stand.svc.always('GET', '/api/operators', { json: { roster, chains: [] } }); // the sign-in reloads it
    await h.eval((a) => setWallet(a, 'tok-1'), me);
    await h.settle();
    assert.equal(await h.eval(() => $('ops').querySelectorAll('.op').length), 500);
    assert.equal(await h.eval(() => $('w-nfts').querySelectorAll('.card').length), 500);
    assert.equal(await h.eval(() => window.__built), 0);
    // The texts they make are the same.
    const first = await h.eval(() => { const r = $('ops').querySelector('.op'); return [r.querySelector('.sub').textContent, r.querySelector('.eth').textContent, r.querySelector('.qcash').textContent]; });
    assert.deepEqual(first, ['15 May 2026', '71.286 ETH', '499,499 QCASH']);
  });
});

test('roster reuse: two tab openings within 60 s send one request; a later one reloads', async () => {
  await withRoster({ json: { roster: SORT_ROSTER.slice(0, 2), chains: [] } }, async (h) => {
    assert.equal(operators().length, 1, 'the page loads the roster once at load');
    await openTab(h);
    await h.page.click('#tab-overview');
    await h.tick(59000);
    await openTab(h);
    assert.equal(operators().length, 1, 'within 60 s the tab draws from the roster held');
    assert.deepEqual(await numbers(h), ['#2', '#1']);
    await h.page.click('#tab-overview');
    await h.tick(1000);
    stand.svc.script('GET', '/api/operators', { json: { roster: SORT_ROSTER.slice(0, 3), chains: [] } });
    await openTab(h);
    assert.equal(operators().length, 2);
    assert.deepEqual(await numbers(h), ['#3', '#2', '#1']);
  });
});

test('one request at a time: every caller meanwhile shares it, forced or not', async () => {
  await withRoster({ fail: true }, async (h) => {
    const held = stand.svc.held();
    stand.svc.script('GET', '/api/operators', held.plan);
    await h.eval(() => { window.__loads = [loadRoster(false), loadRoster(true), loadRoster(false)]; });
    await h.page.click('#tab-characters');
    assert.equal(await note(h), 'Loading operators…', 'a retry under way says so');
    held.release({ json: { roster: SORT_ROSTER, chains: [] } });
    const lengths = await h.eval(() => Promise.all(window.__loads).then((all) => all.map((r) => r.length)));
    assert.deepEqual(lengths, [5, 5, 5]);
    await h.settle();
    assert.equal(operators().length, 2, 'the failed first load and one shared retry');
    assert.equal((await numbers(h)).length, 5);
  });
});

test('failures: the first load shows the market note and the tab tries again; a failed reload keeps the roster', async () => {
  await withRoster({ fail: true }, async (h) => {
    stand.svc.script('GET', '/api/operators', { fail: true });
    await openTab(h);
    // Within 60 s too: without a roster there is nothing to reuse.
    assert.equal(operators().length, 2);
    assert.equal(await note(h), 'Could not reach the QUILLMAR market. Try again in a moment.');
    await h.page.click('#tab-overview');
    stand.svc.script('GET', '/api/operators', { json: { roster: SORT_ROSTER, chains: [{ chain: 'ronin', explorer: 'https://r.test' }] } });
    await openTab(h);
    assert.equal((await numbers(h)).length, 5);
    for (const bad of [{ fail: true }, { raw: 'not json' }]) {
      await h.page.click('#tab-overview');
      await h.tick(61000);
      stand.svc.script('GET', '/api/operators', bad);
      await openTab(h);
      assert.deepEqual(await numbers(h), ['#5', '#4', '#3', '#2', '#1'], JSON.stringify(bad));
      assert.equal(await h.eval(() => explorerFor({ chain: 'ronin' })), 'https://r.test', 'the chains stay too');
    }
  });
});

test('a JSON reply without a roster list counts as an empty roster', async () => {
  for (const reply of [{ json: { chains: [] } }, { json: { roster: 'many' } }, { status: 500, json: { error: 'down' } }, { json: null }]) {
    await withRoster(reply, async (h) => {
      await openTab(h);
      assert.equal(await note(h), 'No operators minted yet.', JSON.stringify(reply));
      assert.deepEqual(await h.eval(() => roster), []);
    });
  }
});

test('the roster held is reused for a minute by the steady clock, whatever the wall clock does', async () => {
  await withRoster({ json: { roster: SORT_ROSTER.slice(0, 2), chains: [] } }, async (h) => {
    await h.context.clock.setSystemTime(await h.eval(() => Date.now()) - 3600000);
    await h.tick(61000);
    await openTab(h);
    assert.equal(operators().length, 2, 'a minute on: the tab reloads');
  });
});
