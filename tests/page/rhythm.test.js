'use strict';
// Headings and labels measured in Chromium at three window sizes and in the overlay: the gap
// under every heading of every view is that view's own, and every section label with its badge
// fits the width it gets.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStand } = require('./lib/harness');

let stand;
before(async () => { stand = await startStand(); });
after(() => stand.close());

const ME = '0x1234567890abcdef1234567890abcdef12345678';
const signedIn = () => ({ session: { value: { token: 'tok-1', address: ME, career: ME } } });
const OPERATOR = { tokenId: 1, chain: 'robinhood', mintedAt: 1, name: 'Vex', rank: 1, prestige: 0, qcash: 1234567, secondsPlayed: 0, owner: ME };

const ROLES = [
  { what: '900×600', viewport: { width: 900, height: 600 } },
  { what: '1280×800', viewport: { width: 1280, height: 800 } },
  { what: '2560×1440', viewport: { width: 2560, height: 1440 } },
  { what: 'the overlay', role: 'overlay', viewport: { width: 1280, height: 800 } },
];

// The gap under each kind of heading, per view: the view's own rhythm.
const RHYTHM = {
  library: { H3: 16 },
  friends: { H4: 8 },
  social: { H2: 16 },
  profile: { H2: 16, H3: 10 },
  wallet: { H2: 16, H3: 16 },
  settings: { H2: 16, H3: 16 },
};

// Every shown heading of the view with the gap to the content under it (a heading followed by
// another heading opens a section and is measured by the one under it).
const headingGaps = (h, v) => h.eval((id) => {
  const shown = (e) => e.getClientRects().length > 0 && !e.closest('[hidden]');
  const out = [];
  for (const hd of document.querySelectorAll(`#view-${id} :is(h2, h3, h4)`)) {
    // A card's name heads the card's own small layout, not a part of the view.
    if (!shown(hd) || hd.closest('.card')) continue;
    let next = hd.nextElementSibling;
    while (next && !shown(next)) next = next.nextElementSibling;
    if (!next || /^H[1-6]$/.test(next.tagName)) continue;
    // A wrapper laid out as if absent (display contents) has no box: its first shown child stands for it.
    while (getComputedStyle(next).display === 'contents') next = [...next.children].find(shown);
    out.push([hd.tagName, hd.textContent.trim(), Math.round(next.getBoundingClientRect().top - hd.getBoundingClientRect().bottom)]);
  }
  return out;
}, v);

test('the gap under every heading of every view is the view\'s own, at each size and in the overlay', async () => {
  const service = (svc) => svc.always('GET', '/api/operators', { json: { roster: [OPERATOR], chains: [] } });
  for (const r of ROLES) {
    await stand.withPage({ role: r.role, viewport: r.viewport, answers: signedIn(), service }, async (h) => {
      await h.until(() => h.eval(() => !!wallet), 'the sign-in');
      await h.settle();
      const bad = [];
      let measured = 0;
      for (const v of Object.keys(RHYTHM)) {
        // Orlimb's overview has the headings of a pane ("Controller", "Token").
        await h.eval((id) => { if (id === 'library') setGame('orlimb'); else show(id); }, v);
        await h.settle();
        for (const [tag, words, gap] of await headingGaps(h, v)) {
          measured++;
          if (gap !== RHYTHM[v][tag]) bad.push(`${v}: ${tag} "${words}" ${gap} px, not ${RHYTHM[v][tag]}`);
        }
      }
      assert.ok(measured >= 10, `${r.what}: headings measured`);
      assert.deepEqual(bad, [], r.what);
    });
  }
});

test('every section label and its badge fit the width they get, at each size and in the overlay', async () => {
  for (const r of ROLES) {
    await stand.withPage({ role: r.role, viewport: r.viewport, answers: signedIn() }, async (h) => {
      await h.until(() => h.eval(() => !!wallet), 'the sign-in');
      for (const count of ['', '3', '12', '123']) {
        const got = await h.eval((n) => {
          const badge = $('friends-badge');
          badge.textContent = n;
          badge.hidden = !n;
          return [...document.querySelectorAll('.nav button')].map((b) => {
            const label = b.querySelector('.navname') || b;
            const box = b.getBoundingClientRect();
            const mark = badge.hidden || !b.contains(badge) ? null : badge.getBoundingClientRect();
            return {
              id: b.id, width: box.width,
              cut: label.scrollWidth > label.clientWidth || b.scrollWidth > b.clientWidth,
              badgeOut: !!mark && (mark.left < box.left || mark.right > box.right + 0.5),
            };
          });
        }, count);
        const at = `${r.what}, badge "${count}"`;
        assert.deepEqual(got.filter((b) => b.cut).map((b) => b.id), [], `${at}: labels cut`);
        assert.deepEqual(got.filter((b) => b.badgeOut).map((b) => b.id), [], `${at}: the badge outside its button`);
        if (r.role === 'overlay') {
          const widths = got.map((b) => b.width);
          assert.ok(Math.max(...widths) - Math.min(...widths) <= 1, `${at}: equal shares (${widths.join(', ')})`);
        }
      }
    });
  }
});

test('an operator\'s name keeps its words whole on its face, and a long QCASH amount one line of its column', async () => {
  const roster = [
    { tokenId: 1, chain: 'robinhood', mintedAt: 1, name: 'Longnamedoperator / xy', rank: 1, prestige: 0, qcash: 1234567, secondsPlayed: 0, owner: ME },
    { tokenId: 2, chain: 'ronin', mintedAt: 2, name: 'Averyveryverylongsinglename', rank: 1, prestige: 2, qcash: 12345678, secondsPlayed: 0, owner: ME },
    { tokenId: 3, chain: 'ronin', mintedAt: 3, name: 'Vex', rank: 1, prestige: 0, qcash: 5, secondsPlayed: 0, owner: ME },
  ];
  const service = (svc) => svc.always('GET', '/api/operators', { json: { roster, chains: [] } });
  for (const r of ROLES.filter((x) => !x.role)) {
    await stand.withPage({ viewport: r.viewport, answers: signedIn(), service }, async (h) => {
      await h.until(() => h.eval(() => !!wallet), 'the sign-in');
      await h.settle();
      await h.eval(() => tab('characters'));
      await h.settle();
      const amounts = await h.eval(() => [...document.querySelectorAll('#ops .op .qcash')].map((q) => ({
        text: q.textContent, lines: q.getClientRects().length === 1 && q.getBoundingClientRect().height < 1.6 * parseFloat(getComputedStyle(q).fontSize) * 1.5,
        inside: q.scrollWidth <= q.parentElement.clientWidth,
      })));
      assert.deepEqual(amounts.filter((a) => !a.lines || !a.inside).map((a) => a.text), [], `${r.what}: amounts on more than one line or past the column`);
      await h.eval(() => show('wallet'));
      await h.settle();
      // Each word of a face's name lies on one line: a range over it has one box.
      const broken = await h.eval(() => [...document.querySelectorAll('#w-nfts .face')].flatMap((f) => {
        const node = f.firstChild;
        const out = [];
        for (const m of node.textContent.matchAll(/\S+/g)) {
          const range = document.createRange();
          range.setStart(node, m.index);
          range.setEnd(node, m.index + m[0].length);
          const tops = new Set([...range.getClientRects()].map((b) => Math.round(b.top)));
          if (tops.size > 1) out.push(m[0]);
        }
        return out;
      }));
      assert.deepEqual(broken, [], `${r.what}: words broken across lines`);
    });
  }
});
