'use strict';
// Leaderboards: the Highscores boards and their notes, and results heard as
// glimra://score in the library window, posted or kept until a sign-in.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStand, T0 } = require('./lib/harness');

let stand;
before(async () => { stand = await startStand(); });
after(() => stand.close());

const ME = '0x1234567890abcdef1234567890abcdef12345678';
const signedIn = () => ({ session: { value: { token: 'tok-1', address: ME, career: ME } } });
const boardGets = (game) => stand.svc.requests('GET', '/api/scores').filter((e) => !game || e.query.game === game);
const posts = () => stand.svc.requests('POST', '/api/scores');
const run = (game, over = {}) => ({ amt: 0, game, kills: 0, place: 0, score: 0, time: 0, ...over });

async function ready(h) {
  await h.until(() => h.eval(() => !!wallet), 'the sign-in');
  await h.settle();
}
async function openBoard(h, game) {
  await h.eval((g) => { setGame(g); tab('highscores'); }, game);
  await h.settle();
}
const board = (h) => h.eval(() => ({
  note: $('hs-note').textContent,
  head: [...$('hs-board').querySelectorAll('.lb th')].map((c) => c.textContent),
  rows: [...$('hs-board').querySelectorAll('.lb tbody tr')].map((r) => [r.className, ...[...r.cells].map((c) => c.textContent)]),
  notes: [...$('hs-board').querySelectorAll(':scope > p')].map((p) => p.textContent),
}));

const ORLIMB_NOTE = 'Every run you finish while signed in to GLIMRA. Your best run counts: the highest score, then the longest time survived.';
const PETTOVAN_NOTE = 'Your final score after the three rounds of a show, while signed in to GLIMRA. Your best show counts.';
const YUVANE_NOTE = 'Your high score, while signed in to GLIMRA. A run that beats it goes up as it ends.';

test('the three boards: columns, cells, the own row, and no note when it is in the top', async () => {
  const replies = {
    orlimb: {
      top: [
        { rank: 1, name: 'Ada', me: false, score: 1234567, kills: 42, time: 3725.9, amt: 3, games: 12 },
        { rank: 2, name: 'You', me: true, score: 10, time: 5 },
      ],
      me: { rank: 2, score: 10, kills: 0, time: 5 },
    },
    pettovan: { top: [{ rank: 1, name: 'Bo', score: 900, place: 1, games: 2 }, { rank: 2, name: 'Cy', score: 800, games: 1 }, { rank: 3, name: 'Di', score: 7, place: 0 }], me: null },
    yuvane: { top: [{ rank: 1, name: '<b>Eve</b>', score: 31000 }], me: null },
  };
  const service = (svc) => svc.always('GET', '/api/scores', (req, e) => ({ json: replies[e.query.game] }));
  await stand.withPage({ answers: signedIn(), service }, async (h) => {
    await ready(h);
    await openBoard(h, 'orlimb');
    assert.equal(boardGets('orlimb').at(-1).headers.authorization, 'Bearer tok-1');
    assert.deepEqual(await board(h), {
      note: ORLIMB_NOTE,
      head: ['#', 'Player', 'Score', 'Kills', 'Time', 'AMTs', 'Runs'],
      rows: [['', '1', 'Ada', '1,234,567', '42', '62:05', '3', '12'], ['me', '2', 'You', '10', '0', '0:05', '0', '0']],
      notes: [],
    });
    const look = await h.eval(() => {
      const cells = $('hs-board').querySelectorAll('.lb tbody tr:first-child td');
      const me = getComputedStyle($('hs-board').querySelector('tr.me td'));
      return { align: [...cells].map((c) => getComputedStyle(c).textAlign), figures: getComputedStyle(cells[3]).fontVariantNumeric, me: [me.color, me.fontWeight] };
    });
    assert.deepEqual(look.align, ['left', 'left', 'right', 'right', 'right', 'right', 'right']);
    assert.equal(look.figures, 'tabular-nums');
    assert.deepEqual(look.me, ['rgb(242, 178, 51)', '700']);

    await openBoard(h, 'pettovan');
    const p = await board(h);
    assert.deepEqual([p.note, p.head], [PETTOVAN_NOTE, ['#', 'Player', 'Score', 'Place', 'Shows']]);
    assert.deepEqual(p.rows.map((r) => r.slice(4)), [['#1', '2'], ['-', '1'], ['-', '0']], 'a row without a place shows "-"');
    await openBoard(h, 'yuvane');
    const y = await board(h);
    assert.deepEqual([y.note, y.head, y.rows], [YUVANE_NOTE, ['#', 'Player', 'Score'], [['', '1', '<b>Eve</b>', '31,000']]]);
    assert.equal(await h.eval(() => $('hs-board').querySelectorAll('td b').length), 0, 'names stay text');
  });
});

test('the note under the board, signed out and in', async () => {
  const top = [{ rank: 1, name: 'Ada', score: 50 }];
  const cases = [
    // [signed in, game, reply, notes]
    [false, 'orlimb', { top, me: null }, ['Connect your wallet in GLIMRA to get your scores on the leaderboard.']],
    [true, 'orlimb', { top, me: null }, ['Your scores show up here once you play.']],
    [true, 'orlimb', { top, me: { rank: 41, score: 9876, kills: 12, time: 61 } }, ['Your best: 9,876 points, 12 kills, 1:01 (#41).']],
    [true, 'pettovan', { top, me: { rank: 7, score: 300, place: 2 } }, ['Your best: 300 points, #2 in the show (#7).']],
    [true, 'pettovan', { top, me: { score: 300 } }, ['Your best: 300 points.']],
    [true, 'yuvane', { top: [], me: { rank: 3, score: 12 } }, ['No scores yet. Play while signed in to GLIMRA to be the first.', 'Your best: 12 points (#3).']],
    [false, 'yuvane', { top: [] }, ['No scores yet. Play while signed in to GLIMRA to be the first.', 'Connect your wallet in GLIMRA to get your scores on the leaderboard.']],
  ];
  for (const [signed, game, reply, notes] of cases) {
    await stand.withPage({ ...(signed ? { answers: signedIn() } : {}), service: (svc) => svc.always('GET', '/api/scores', { json: reply }) }, async (h) => {
      if (signed) await ready(h);
      await openBoard(h, game);
      assert.deepEqual((await board(h)).notes, notes, JSON.stringify(reply));
      if (!signed) assert.equal(boardGets(game)[0].headers.authorization, undefined);
    });
  }
});

test('loading: the note until a reply, a failure keeps the last board, an earlier session’s reply is dropped', async () => {
  await stand.withPage({ answers: signedIn() }, async (h) => {
    await ready(h);
    const held = stand.svc.held();
    stand.svc.script('GET', '/api/scores', held.plan);
    await h.eval(() => { setGame('orlimb'); tab('highscores'); });
    await stand.svc.waitFor((e) => e.path === '/api/scores');
    assert.deepEqual(await board(h), { note: ORLIMB_NOTE, head: [], rows: [], notes: ['Loading the leaderboard…'] });
    held.release({ json: { top: [{ rank: 1, name: 'Ada', score: 5 }], me: null } });
    await h.settle();
    const shown = await board(h);
    assert.equal(shown.rows.length, 1);
    for (const bad of [{ fail: true }, { status: 500, json: { error: 'down' } }, { raw: 'not json' }]) {
      stand.svc.script('GET', '/api/scores', bad);
      await h.eval(() => tab('highscores'));
      await h.settle();
      assert.deepEqual(await board(h), shown, JSON.stringify(bad));
    }

    const late = stand.svc.held();
    stand.svc.script('GET', '/api/scores', late.plan, { json: { top: [{ rank: 1, name: 'New', score: 1 }], me: null } });
    const asked = boardGets().length;
    await h.eval(() => tab('highscores'));
    await stand.svc.waitFor(() => boardGets().length === asked + 1);
    await h.eval(() => setWallet('0x9999567890abcdef1234567890abcdef12349999', 'tok-2'));
    await h.until(async () => (await board(h)).rows[0]?.[2] === 'New', 'the new session’s board');
    late.release({ json: { top: [{ rank: 1, name: 'Old', score: 1 }], me: null } });
    await h.settle();
    assert.equal((await board(h)).rows[0][2], 'New', 'the earlier reply is dropped');
    assert.equal(boardGets().at(-1).headers.authorization, 'Bearer tok-2');
  });
});

test('a change of session never shows the last account’s board: a refused reload, then signed out', async () => {
  const reply = { top: [{ rank: 1, name: 'Ada', score: 50 }], me: { rank: 143, score: 1234 } };
  await stand.withPage({ answers: signedIn(), service: (svc) => svc.always('GET', '/api/scores', { json: reply }) }, async (h) => {
    await ready(h);
    await openBoard(h, 'yuvane');
    assert.deepEqual((await board(h)).notes, ['Your best: 1,234 points (#143).']);
    const loading = { note: YUVANE_NOTE, head: [], rows: [], notes: ['Loading the leaderboard…'] };
    const failed = { ...loading, notes: ['Could not load the leaderboard. GLIMRA tries again when you come back to Highscores.'] };

    stand.svc.script('GET', '/api/scores', { status: 500, json: { error: 'down' } });
    await h.eval(() => setWallet('0x9999567890abcdef1234567890abcdef12349999', 'tok-2'));
    await h.settle();
    assert.deepEqual(await board(h), failed, 'the next account sees none of it, and that its board could not load');

    await h.eval(() => tab('highscores'));
    await h.settle();
    assert.equal((await board(h)).notes[0], 'Your best: 1,234 points (#143).', 'its own best, once loaded');
    const held = stand.svc.held();
    stand.svc.script('GET', '/api/scores', held.plan);
    await h.eval(() => logOut());
    assert.deepEqual(await board(h), loading, 'signed out');
    held.release({ json: { top: reply.top, me: null } });
    await h.settle();
    assert.deepEqual((await board(h)).notes, ['Connect your wallet in GLIMRA to get your scores on the leaderboard.']);
  });
});

test('a result heard while signed in is posted unchanged and the board reloads; one without a board never', async () => {
  await stand.withPage({ answers: signedIn() }, async (h) => {
    await ready(h);
    assert.equal(await h.eval(() => window.__test.bridge.listeners('glimra://score')), 1);
    const r = run('pettovan', { score: 4120, place: 2, kills: 1.0 });
    await h.emit('glimra://score', r);
    await h.settle();
    assert.deepEqual(posts().map((e) => e.body), [r]);
    assert.equal(posts()[0].headers.authorization, 'Bearer tok-1');
    assert.equal(posts()[0].headers['content-type'], 'application/json');
    assert.deepEqual(boardGets().map((e) => e.query.game), ['pettovan'], 'that game’s board reloads');

    for (const bad of [run('tamsk', { score: 9 }), run('quillmar'), run('__proto__'), null, 'orlimb', { score: 5 }]) await h.emit('glimra://score', bad);
    // A post that fails is dropped, and the board still reloads.
    stand.svc.script('POST', '/api/scores', { fail: true });
    await h.emit('glimra://score', run('yuvane', { score: 77 }));
    await h.settle();
    assert.deepEqual(posts().map((e) => e.body.game), ['pettovan', 'yuvane']);
    assert.deepEqual(boardGets().map((e) => e.query.game), ['pettovan', 'yuvane']);
  });
});

test('a result posted while its board loads: one load at a time, and the board loads once more after', async () => {
  await stand.withPage({ answers: signedIn() }, async (h) => {
    await ready(h);
    const held = stand.svc.held();
    stand.svc.script('GET', '/api/scores', held.plan, { json: { top: [{ rank: 1, name: 'You', me: true, score: 77 }], me: null } });
    await h.eval(() => { setGame('yuvane'); tab('highscores'); });
    await stand.svc.waitFor(() => boardGets('yuvane').length === 1);
    await h.eval(() => tab('highscores'));
    await h.emit('glimra://score', run('yuvane', { score: 77 }));
    await stand.svc.waitFor(() => posts().length === 1);
    held.release({ json: { top: [], me: null } });
    await h.settle();
    assert.equal(boardGets('yuvane').length, 2, 'the load under way, then one after the post');
    assert.deepEqual((await board(h)).rows, [['me', '1', 'You', '77']]);
  });
});

test('results from while signed out wait in memory and go at the next sign-in; the board reloads', async () => {
  await stand.withPage({}, async (h) => {
    await openBoard(h, 'orlimb');
    const first = run('orlimb', { score: 100, time: 61 });
    const second = run('yuvane', { score: 5 });
    await h.emit('glimra://score', first);
    await h.emit('glimra://score', run('kelvo', { score: 1 }));
    await h.emit('glimra://score', second);
    await h.settle();
    assert.equal(posts().length, 0, 'nothing sent while signed out');
    const before = boardGets('orlimb').length;
    await h.eval((a) => setWallet(a, 'tok-5'), ME);
    await h.settle();
    // Sent in arrival order without waiting for one another, so they may reach the service in
    // either order.
    const byGame = (a, b) => a.game.localeCompare(b.game);
    assert.deepEqual(posts().map((e) => e.body).sort(byGame), [first, second].sort(byGame));
    assert.ok(posts().every((e) => e.headers.authorization === 'Bearer tok-5'));
    assert.ok(boardGets('orlimb').length >= before + 1, 'the open board reloads');
    // Posted once only.
    await h.eval(() => logOut());
    await h.eval((a) => setWallet(a, 'tok-6'), ME);
    await h.settle();
    assert.equal(posts().length, 2);
  });
});

test('only the library window hears results; the overlay and the web version show boards alone', async () => {
  for (const opts of [
    { role: 'overlay', answers: signedIn() },
    { role: 'web', storage: { 'glimra.session': JSON.stringify({ token: 'tok-1', address: ME, exp: T0 + 86400000 }) } },
  ]) {
    await stand.withPage(opts, async (h) => {
      await ready(h);
      if (opts.role === 'overlay') {
        assert.equal(await h.eval(() => window.__test.bridge.listeners('glimra://score')), 0);
        await h.emit('glimra://score', run('orlimb', { score: 1 }));
      }
      await openBoard(h, 'yuvane');
      assert.equal(posts().length, 0);
      assert.equal((await board(h)).note, YUVANE_NOTE);
      assert.equal(boardGets('yuvane').length, 1);
    });
  }
});

// Records, in the page, the body of every result post in the order the page sends them.
const recordPosts = (h) => h.eval(() => {
  const first = !window.__posted;
  window.__posted = [];
  if (!first) return;
  const send = window.fetch;
  window.fetch = (url, opts) => {
    if (opts && opts.method === 'POST' && String(url).endsWith('/scores')) window.__posted.push(JSON.parse(opts.body));
    return send(url, opts);
  };
});
const posted = (h) => h.eval(() => window.__posted);

test('results from while signed out: at most 20 wait, each game’s best among them, in arrival order', async () => {
  const seq = (game, scores, over = {}) => scores.map((score) => run(game, { score, ...over }));
  const range = (from, to) => Array.from({ length: Math.abs(to - from) + 1 }, (_, i) => (from < to ? from + i : from - i));
  const cases = [
    // [what, results heard, results posted]
    ['each better one takes the weakest one’s place', seq('orlimb', range(1, 25)), seq('orlimb', range(6, 25))],
    ['weaker ones after 20 are dropped', seq('yuvane', range(25, 1)), seq('yuvane', range(25, 6))],
    ['a tie is not better', [...seq('yuvane', range(1, 20)), run('yuvane', { score: 1 })], seq('yuvane', range(1, 20))],
    ['a game’s first result stays; the room comes from the fullest game, its weakest', [...seq('orlimb', [5, 3, 9, 3]), ...seq('pettovan', range(10, 25)), run('yuvane', { score: 0 })],
      [...seq('orlimb', [5, 3, 9, 3]), ...seq('pettovan', range(11, 25)), run('yuvane', { score: 0 })]],
    ['a lone best is replaced only by a better one of its game',
      [...seq('pettovan', range(100, 118)), run('orlimb', { score: 1 }), run('orlimb', { score: 0 }), ...seq('pettovan', [200, 201]), run('orlimb', { score: 2 })],
      [...seq('pettovan', range(102, 118)), ...seq('pettovan', [200, 201]), run('orlimb', { score: 2 })]],
    ['orlimb: the longer time breaks a tie of scores',
      [...seq('orlimb', range(1, 20).map(() => 10)).map((r, i) => ({ ...r, time: i + 1 })), run('orlimb', { score: 10, time: 0 }), run('orlimb', { score: 10, time: 30 })],
      [...seq('orlimb', range(2, 20).map(() => 10)).map((r, i) => ({ ...r, time: i + 2 })), run('orlimb', { score: 10, time: 30 })]],
  ];
  await stand.withPage({}, async (h) => {
    for (const [what, heard, sent] of cases) {
      await h.eval(() => logOut());
      await h.eval((list) => { for (const r of list) window.__test.bridge.emit('glimra://score', r); }, heard);
      await recordPosts(h);
      await h.eval((a) => setWallet(a, 'tok-5'), ME);
      await h.settle();
      assert.deepEqual(await posted(h), sent, what);
    }
  });
});

test('a flood of results while signed out leaves the page’s memory as it was', async () => {
  await stand.withPage({}, async (h) => {
    const cdp = await h.context.newCDPSession(h.page);
    const heap = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      return (await cdp.send('Runtime.getHeapUsage')).usedSize;
    };
    // The same events once first, so that whatever runs for the first time is in the heap before it is measured.
    const flood = (n) => h.eval((count) => {
      for (let i = 0; i < count; i++) window.__test.bridge.emit('glimra://score', { amt: 0, game: i % 2 ? 'orlimb' : 'yuvane', kills: 0, place: 0, score: 0, time: 0 });
    }, n);
    await flood(100);
    const start = await heap();
    await flood(200000);
    const grown = (await heap()) - start;
    assert.ok(grown < 2 * 1024 * 1024, `the heap grew by ${grown} bytes`);
    await recordPosts(h);
    await h.eval((a) => setWallet(a, 'tok-5'), ME);
    await h.settle();
    assert.equal((await posted(h)).length, 20);
  });
});

test('5 000 results of two games while signed out: a sign-in posts 20, each game’s best among them', async () => {
  await stand.withPage({}, async (h) => {
    // 5 000 results of two games, scores scattered, made in the page (handing that many over
    // takes seconds); amt numbers them in arrival order.
    await h.eval(() => {
      window.__heard = [];
      let seed = 7;
      for (let i = 0; i < 5000; i++) {
        seed = (seed * 48271) % 2147483647;
        const r = { amt: i, game: i % 3 ? 'orlimb' : 'pettovan', kills: seed % 7, place: 0, score: seed % 100000, time: seed % 600 };
        window.__heard.push(r);
        window.__test.bridge.emit('glimra://score', { ...r });
      }
    });
    await recordPosts(h);
    await h.eval((a) => setWallet(a, 'tok-5'), ME);
    await h.settle();
    const got = await h.eval(() => {
      const heard = window.__heard;
      const best = (game) => heard.filter((r) => r.game === game).reduce((b, r) => (r.score > b.score || (r.score === b.score && r.time > b.time) ? r : b));
      const sent = window.__posted;
      return {
        count: sent.length,
        best: ['orlimb', 'pettovan'].map((g) => sent.some((r) => r.amt === best(g).amt)),
        ordered: sent.every((r, i) => i === 0 || r.amt > sent[i - 1].amt),
        unchanged: sent.every((r) => JSON.stringify(r) === JSON.stringify(heard[r.amt])),
      };
    });
    assert.deepEqual(got, { count: 20, best: [true, true], ordered: true, unchanged: true });
    assert.equal(posts().length, 20, 'the service got each one');
  });
});
