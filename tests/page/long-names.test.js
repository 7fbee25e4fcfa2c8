'use strict';
// Names from outside at their longest, and hostile: every box keeps its size and
// its columns, a long name is cut with "…" and shown whole in its tooltip, nothing
// scrolls sideways, and a right-to-left control in a name never turns the words
// of the sentence around it. Measured with element boxes at both window sizes.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStand, T0 } = require('./lib/harness');

let stand;
before(async () => { stand = await startStand(); });
after(() => stand.close());

const SIZES = [{ width: 900, height: 600 }, { width: 1280, height: 800 }];
const ME = '0x1234567890abcdef1234567890abcdef12345678';
const signedIn = { session: { value: { token: 'tok-1', address: ME, career: ME } } };
const addr = (n) => '0x' + String(n).padStart(4, '0') + 'aa'.repeat(18);

const SOLID = 'W'.repeat(40); // the most the Add box takes, no spaces
const LONG = 'Wide '.repeat(60).trim(); // 299 characters with spaces
const HUGE = 'M'.repeat(300);
const RLO = '\u202Eevil'; // a right-to-left override that is never closed

// Fails with the boxes that stick out of their container or scroll sideways.
function overflows(checks) {
  const bad = [];
  for (const [what, sel, boxSel] of checks) {
    for (const e of document.querySelectorAll(sel)) {
      const box = boxSel ? e.closest(boxSel) : e;
      const r = e.getBoundingClientRect();
      const b = box.getBoundingClientRect();
      if (box === e ? e.scrollWidth > e.clientWidth : r.right > b.right + 0.5 || r.left < b.left - 0.5) {
        bad.push(`${what}: ${Math.round(r.left)}..${Math.round(r.right)} in ${Math.round(b.left)}..${Math.round(b.right)} (scroll ${e.scrollWidth}/${e.clientWidth})`);
      }
    }
  }
  return bad;
}

// The on-screen order of the letters of a text in the page: left to right when it reads left to right.
function readsForward(words) {
  const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const out = [];
  for (let n = walk.nextNode(); n; n = walk.nextNode()) {
    const at = n.data.indexOf(words);
    if (at < 0 || !n.parentElement.getClientRects().length) continue;
    const x = (i) => {
      const r = document.createRange();
      r.setStart(n, at + i);
      r.setEnd(n, at + i + 1);
      return r.getBoundingClientRect().left;
    };
    out.push(x(0) < x(words.length - 1));
  }
  return out;
}

const SNAP = {
  friends: [
    { address: addr(1), glimraName: SOLID, presence: { app: 'glimra', game: 'vorniset', room: 'R00M-1' } },
    { address: addr(2), name: HUGE, presence: { app: 'quillmar', state: 'match', mode: 'dom', map: RLO, joinable: false } },
    { address: addr(3), name: RLO },
  ],
  incoming: [{ address: addr(4), name: HUGE }, { address: addr(5), name: SOLID }, { address: addr(6), name: RLO }],
  outgoing: [{ address: addr(7), name: SOLID }, { address: addr(8), name: LONG }, { address: addr(9), name: HUGE }],
};

test('friends: rows, requests and sent requests keep the 320 px column, names cut with their tooltips', async () => {
  for (const viewport of SIZES) {
    await stand.withPage({ viewport, answers: signedIn, service: (svc) => { svc.always('POST', '/api/friends', { json: SNAP }); } }, async (h) => {
      await h.until(() => h.eval(() => !!wallet), 'the sign-in');
      await h.eval(() => show('friends'));
      await h.settle();
      const at = JSON.stringify(viewport);
      const bad = await h.eval(overflows, [
        ['list column', '.flist'],
        ['friend row', '#f-on .frow', '.flist'],
        ['request box', '#f-requests .req', '.flist'],
        ['request text', '#f-requests .req > span', '.req'],
        ['request buttons', '#f-requests .req button', '.req'],
        ['sent request', '#f-pending .prow', '.flist'],
        ['Cancel', '#f-pending .prow button', '.prow'],
      ]);
      assert.deepEqual(bad, [], at);
      const names = await h.eval(() => [...document.querySelectorAll('#f-requests .nm, #f-pending .nm, #f-on .fr b')].map((n) => ({
        text: n.textContent, title: n.title, cut: n.scrollWidth > n.clientWidth, lines: Math.round(n.getBoundingClientRect().height / parseFloat(getComputedStyle(n).lineHeight)),
      })));
      for (const n of names) {
        assert.equal(n.title, n.text, `${at}: the whole name is the tooltip`);
        assert.equal(n.lines, 1, `${at}: ${n.text.slice(0, 12)}… stays on one line`);
        if (n.text.length >= 40) assert.equal(n.cut, true, `${at}: ${n.text.slice(0, 12)}… is cut`);
      }
      assert.equal(names.length, 9);
    });
  }
});

test('a right-to-left control in a name stays inside the name', async () => {
  await stand.withPage({ answers: signedIn, service: (svc) => {
    svc.always('POST', '/api/friends', { json: SNAP });
    svc.always('GET', '/api/identity', { json: { chosen: null, options: { quillmar: [], eth: RLO, address: ME } } });
    svc.script('POST', '/api/identity', { json: { chosen: { kind: 'eth', name: RLO } } });
  } }, async (h) => {
    await h.until(() => h.eval(() => !!wallet), 'the sign-in');
    await h.eval(() => show('friends'));
    await h.settle();
    assert.deepEqual(await h.eval(readsForward, 'wants to be friends'), [true, true, true]);
    // The map from outside, then the status line's own words.
    assert.equal(await h.text('#f-online .frow:nth-child(2) .fr small'), `Playing QUILLMAR · Domination · ${RLO} · Private`);
    assert.deepEqual(await h.eval(readsForward, 'Private'), [true]);
    const join = await h.eval(() => document.querySelector('#f-online .join').title);
    assert.equal(join, `Join \u2068${SOLID}\u2069's world`, 'the tooltip isolates the name too');

    await h.eval(() => [...document.querySelectorAll('#f-offline .fr')][0].click());
    await h.settle();
    assert.equal(await h.text('#chat-off'), `${RLO} is offline. You can text friends while they are online.`);
    assert.deepEqual(await h.eval(readsForward, 'is offline. You can text friends'), [true]);

    await h.eval(() => show('profile'));
    await h.settle();
    await h.page.click('#p-names .namepick');
    await h.page.locator('#p-names .namelist .namechoice', { hasText: 'ENS' }).click();
    await h.settle();
    assert.equal(await h.text('#p-msg'), `Your friends now see you as ${RLO}.`);
    assert.deepEqual(await h.eval(readsForward, 'Your friends now see you as'), [true]);
  });
});

test('leaderboard: a long name never pushes the number columns out of the board', async () => {
  const cases = [[SIZES[0], 'N'.repeat(47)], [SIZES[1], HUGE], [SIZES[0], LONG]];
  for (const [viewport, name] of cases) {
    const top = [
      { rank: 1, name, me: false, score: 1234567, kills: 4321, time: 3599, amt: 12, games: 345 },
      { rank: 2, name: 'Ada', me: true, score: 99, kills: 1, time: 61, amt: 0, games: 1 },
    ];
    await stand.withPage({ viewport, service: (svc) => { svc.always('GET', '/api/scores', { json: { top, me: null } }); } }, async (h) => {
      await h.eval(() => { setGame('orlimb'); tab('highscores'); });
      await h.settle();
      const at = `${JSON.stringify(viewport)} ${name.length}`;
      assert.deepEqual(await h.eval(overflows, [['board', '#hs-board .lb', '#hs-board'], ['cell', '#hs-board .lb th, #hs-board .lb td', '#hs-board'], ['main', '.main']]), [], at);
      const cells = await h.eval(() => [...document.querySelectorAll('#hs-board .lb tbody tr:first-child td')].map((td) => ({ text: td.textContent, title: td.title, cut: td.scrollWidth > td.clientWidth })));
      assert.deepEqual(cells.map((c) => c.text), ['1', name, '1,234,567', '4,321', '59:59', '12', '345'], at);
      for (const c of cells.slice(2)) assert.equal(c.cut, false, `${at}: ${c.text} shows whole`);
      assert.equal(cells[1].cut, true, `${at}: the name is cut`);
      assert.equal(cells[1].title, name);
      const lines = await h.eval(() => document.querySelector('#hs-board .lb tbody tr').getBoundingClientRect().height);
      assert.ok(lines < 50, `${at}: the row stays one line (${lines} px)`);
    });
  }
});

test('social card: a long handle leaves the age in view; a post without a network has no chip', async () => {
  const NOW = T0 + 1000;
  const posts = [
    { url: 'https://warpcast.example/p/1', network: 'farcaster', app: 'A'.repeat(80), at: NOW - 120000, text: 'gm', author: { name: HUGE, handle: 'h'.repeat(200) } },
    { url: 'https://warpcast.example/p/2', network: '', at: NOW - 60000, text: 'gm', author: { name: 'ada', handle: RLO } },
  ];
  for (const viewport of SIZES) {
    await stand.withPage({ viewport, service: (svc) => { svc.always('GET', '/api/social', { json: { posts } }); } }, async (h) => {
      await h.eval(() => show('social'));
      await h.settle();
      const at = JSON.stringify(viewport);
      assert.deepEqual(await h.eval(overflows, [['card', '.post'], ['top row', '.post-top > *', '.post'], ['line', '.post-who small > *', '.post-who']]), [], at);
      const ages = await h.eval(() => [...document.querySelectorAll('.post-who small')].map((s) => {
        const age = s.lastElementChild;
        const r = age.getBoundingClientRect();
        const box = s.getBoundingClientRect();
        return { text: age.textContent, whole: age.scrollWidth <= age.clientWidth, inside: r.width > 0 && r.right <= box.right + 0.5, line: s.textContent };
      }));
      assert.deepEqual(ages.map((a) => [a.text, a.whole, a.inside]), [['2m', true, true], ['1m', true, true]], at);
      assert.equal(ages[0].line, `@${'h'.repeat(200)} · in ${'A'.repeat(80)} · 2m`);
      assert.deepEqual(await h.eval(() => [...document.querySelectorAll('.post')].map((p) => p.querySelectorAll('.net').length)), [1, 0]);
      assert.deepEqual(await h.eval(readsForward, '1m'), [true], 'the handle keeps its direction to itself');
      assert.equal(await h.eval(() => document.querySelector('.post-who b').title), HUGE);
    });
  }
});

test('the header: a long display name is cut in the wallet button, whole in its tooltip', async () => {
  const name = 'Q'.repeat(60);
  for (const viewport of SIZES) {
    const service = (svc) => { svc.always('GET', '/api/identity', { json: { chosen: { kind: 'quillmar', name }, options: { quillmar: [name], address: ME } } }); };
    await stand.withPage({ viewport, answers: signedIn, service }, async (h) => {
      await h.until(() => h.eval(() => displayName !== ''), 'the display name');
      const at = JSON.stringify(viewport);
      const b = await h.eval(() => { const e = $('wallet-btn'); return { text: e.textContent, title: e.title, cut: e.scrollWidth > e.clientWidth }; });
      assert.deepEqual(b, { text: name, title: name, cut: true }, at);
      assert.deepEqual(await h.eval(overflows, [['wallet button', '#wallet-btn', '.top'], ['header', '.top']]), [], at);
    });
  }
});

// Each row's name cell: its box, its text and its title, against the Player header cell.
function playerCells() {
  const t = document.querySelector('#hs-board .lb');
  const head = t.tHead.rows[0].cells[1].getBoundingClientRect();
  return [...t.tBodies[0].rows].map((row) => {
    const c = row.cells[1];
    const r = c.getBoundingClientRect();
    const box = row.getBoundingClientRect();
    const text = document.createRange();
    text.selectNodeContents(c);
    const tops = new Set([...text.getClientRects()].map((x) => Math.round(x.top)));
    return {
      name: c.textContent,
      title: c.title,
      display: getComputedStyle(c).display,
      // The cell, and where its text starts: a cell that stops being a table cell draws it elsewhere.
      column: r.width > 0 && r.left >= head.left - 0.5 && r.right <= head.right + 0.5
        && Math.abs(text.getBoundingClientRect().left - (r.left + parseFloat(getComputedStyle(c).paddingLeft))) < 1,
      // The rule under the row is the cells' bottom borders: this one along the row's bottom,
      // meeting its neighbours' without a gap.
      rule: getComputedStyle(c).borderBottomWidth === '1px' && Math.abs(r.bottom - box.bottom) < 0.5
        && Math.abs(r.left - row.cells[0].getBoundingClientRect().right) < 0.5
        && Math.abs(r.right - row.cells[2].getBoundingClientRect().left) < 0.5,
      cut: c.scrollWidth > c.clientWidth,
      lines: tops.size,
      height: Math.round(box.height),
    };
  });
}

test('leaderboard names: each row’s name sits in the Player column, whole or cut with its tooltip, on one line', async () => {
  const NAMES = ['Bea', 'Vexa', 'NightOwl', SOLID];
  const top = NAMES.map((name, i) => ({ rank: i + 1, name, me: i === 1, score: 9000 - i, kills: 3, time: 75, amt: 1, place: i + 1, games: 4 }));
  for (const viewport of SIZES) {
    for (const signed of [false, true]) {
      await stand.withPage({ viewport, ...(signed ? { answers: signedIn } : {}), service: (svc) => { svc.always('GET', '/api/scores', { json: { top, me: null } }); } }, async (h) => {
        if (signed) await h.until(() => h.eval(() => !!wallet), 'the sign-in');
        for (const game of ['pettovan', 'orlimb']) {
          for (const controller of [false, true]) {
            await h.eval(([g, pad]) => { document.body.classList.toggle('padnav', pad); setGame(g); tab('highscores'); }, [game, controller]);
            await h.settle();
            const at = `${JSON.stringify(viewport)} ${signed ? 'signed in' : 'signed out'} ${game}${controller ? ' controller' : ''}`;
            const cells = await h.eval(playerCells);
            assert.deepEqual(cells.map((c) => c.name), NAMES, at);
            const oneRow = cells[0].height;
            for (const c of cells) {
              const what = `${at}: ${c.name.slice(0, 10)}`;
              assert.deepEqual([c.display, c.column, c.rule, c.lines, c.height], ['table-cell', true, true, 1, oneRow], what);
              assert.equal(c.title, c.name, what);
              if (c.name.length < 40) assert.equal(c.cut, false, `${what} shows whole`);
            }
            assert.ok(oneRow < 40, `${at}: one line high (${oneRow} px)`);
          }
        }
      });
    }
  }
  // The overlay's guide layout hides the header's wallet area; the board's names are no part of it.
  await stand.withPage({ role: 'overlay', answers: signedIn, service: (svc) => { svc.always('GET', '/api/scores', { json: { top, me: null } }); } }, async (h) => {
    await h.eval(() => { setGame('orlimb'); tab('highscores'); });
    await h.settle();
    assert.deepEqual(await h.eval(() => [...document.querySelectorAll('#hs-board .lb tbody tr')].map((r) => getComputedStyle(r.cells[1]).display)), NAMES.map(() => 'table-cell'));
  });
});
