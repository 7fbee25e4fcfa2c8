// Leaderboards: the Highscores tab of the three games whose results the host
// sees, and, in the library window, the posting of those results.
(function () {
  'use strict';

  const mmss = (seconds) => {
    const s = Math.max(0, Math.floor(Number(seconds) || 0));
    return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
  };
  const placed = (r) => Number(r.place) > 0;

  const BOARDS = {
    orlimb: {
      note: 'Every run you finish while signed in to GLIMRA. Your best run counts: the highest score, then the longest time survived.',
      columns: [
        ['Score', (r) => fmt(r.score)],
        ['Kills', (r) => fmt(r.kills)],
        ['Time', (r) => mmss(r.time)],
        ['AMTs', (r) => fmt(r.amt)],
        ['Runs', (r) => fmt(r.games)],
      ],
      best: (b) => fmt(b.score) + ' points, ' + fmt(b.kills) + ' kills, ' + mmss(b.time),
      ranking: ['score', 'time'],
    },
    pettovan: {
      note: 'Your final score after the three rounds of a show, while signed in to GLIMRA. Your best show counts.',
      columns: [
        ['Score', (r) => fmt(r.score)],
        ['Place', (r) => (placed(r) ? '#' + fmt(r.place) : '-')],
        ['Shows', (r) => fmt(r.games)],
      ],
      best: (b) => fmt(b.score) + ' points' + (placed(b) ? ', #' + fmt(b.place) + ' in the show' : ''),
      ranking: ['score'],
    },
    yuvane: {
      note: 'Your high score, while signed in to GLIMRA. A run that beats it goes up as it ends.',
      columns: [['Score', (r) => fmt(r.score)]],
      best: (b) => fmt(b.score) + ' points',
      ranking: ['score'],
    },
  };

  const boards = new Map();
  const failed = new Set(); // games whose last load ended without a board
  const loading = new Map(); // game id -> its load under way: { at: the session number, again }
  const pending = []; // results from while signed out, in memory only, in arrival order
  // A game page may report without end while signed out: only this many wait for a sign-in.
  const KEEP = 20;
  // Bumped at every change of session: a reply to an earlier request is not applied.
  let epoch = 0;

  const signedIn = () => !!(wallet && token);
  const cellText = (v) => (typeof v === 'string' || typeof v === 'number' ? String(v) : '');

  function table(board, top) {
    const t = el('table', 'lb');
    const head = el('tr');
    for (const label of ['#', 'Player', ...board.columns.map((c) => c[0])]) head.append(el('th', null, label));
    t.append(el('thead'), el('tbody'));
    t.tHead.append(head);
    for (const r of top) {
      const row = el('tr', r.me === true ? 'me' : null);
      const player = el('td', 'player', cellText(r.name));
      player.title = cellText(r.name);
      row.append(el('td', null, cellText(r.rank)), player);
      for (const [, cell] of board.columns) row.append(el('td', null, cell(r)));
      t.tBodies[0].append(row);
    }
    return t;
  }

  function ownNote(board, reply, top) {
    if (!signedIn()) return 'Connect your wallet in GLIMRA to get your scores on the leaderboard.';
    if (top.some((r) => r.me === true)) return null;
    const best = isObject(reply.me) ? reply.me : null;
    if (!best) return 'Your scores show up here once you play.';
    const rank = cellText(best.rank);
    return 'Your best: ' + board.best(best) + (rank ? ' (#' + rank + ')' : '') + '.';
  }

  function draw() {
    if (!own(BOARDS, game)) return;
    const board = BOARDS[game];
    $('hs-note').textContent = board.note;
    const box = $('hs-board');
    box.replaceChildren();
    const reply = boards.get(game);
    if (!reply) {
      box.append(el('p', 'note', failed.has(game)
        ? 'Could not load the leaderboard. GLIMRA tries again when you come back to Highscores.'
        : 'Loading the leaderboard…'));
      return;
    }
    const top = Array.isArray(reply.top) ? reply.top.filter(isObject) : [];
    box.append(top.length ? table(board, top) : el('p', 'note', 'No scores yet. Play while signed in to GLIMRA to be the first.'));
    const words = ownNote(board, reply, top);
    if (words) box.append(el('p', 'note', words));
  }

  // One load per board at a time; a change of session starts its own at once. again: the load
  // must start after now (a result just went up), so one under way is followed by another.
  async function load(id, again = false) {
    const at = epoch;
    const under = loading.get(id);
    if (under && under.at === at) {
      under.again = under.again || again;
      return;
    }
    const mine = { at, again: false };
    loading.set(id, mine);
    try {
      const { ok, reply } = await fetchJSON(API + '/scores?game=' + encodeURIComponent(id), {
        cache: 'no-store',
        headers: signedIn() ? { Authorization: 'Bearer ' + token } : {},
      });
      if (at === epoch && ok && isObject(reply)) {
        boards.set(id, reply);
        failed.delete(id);
      } else if (at === epoch) {
        failed.add(id);
      }
    } catch (_) {
      if (at === epoch) failed.add(id); // the last board stays
    }
    if (loading.get(id) === mine) {
      loading.delete(id);
      if (mine.again) load(id);
    }
    if (at === epoch && id === game && curTab === 'highscores') draw();
  }

  async function post(run) {
    try {
      await fetchJSON(API + '/scores', {
        method: 'POST',
        cache: 'no-store',
        headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + token },
        body: JSON.stringify(run),
      });
    } catch (_) { /* a result whose post fails is dropped */ }
    load(run.game, true);
  }

  // Above 0 when run a beats run b of the same game, by that board's ranking.
  function compare(a, b) {
    for (const key of BOARDS[a.game].ranking) {
      const d = (Number(a[key]) || 0) - (Number(b[key]) || 0);
      if (d) return d;
    }
    return 0;
  }

  const weakest = (runs) => runs.reduce((w, r) => (compare(r, w) < 0 ? r : w));

  // Keeps at most KEEP results, and always the best one of each game heard: a new result
  // takes the place of its game's weakest kept one when it beats it. The first result of a
  // game is that game's best so far and stays; the room comes from the game with most kept.
  function keep(run) {
    if (pending.length < KEEP) {
      pending.push(run);
      return;
    }
    const same = pending.filter((r) => r.game === run.game);
    let out;
    if (same.length) {
      out = weakest(same);
      if (compare(run, out) <= 0) return;
    } else {
      const count = (g) => pending.filter((r) => r.game === g).length;
      const crowded = pending.reduce((c, r) => (count(r.game) > count(c) ? r.game : c), pending[0].game);
      out = weakest(pending.filter((r) => r.game === crowded));
    }
    pending.splice(pending.indexOf(out), 1);
    pending.push(run);
  }

  function send(run) {
    if (!isObject(run) || !own(BOARDS, run.game)) return;
    if (!signedIn()) {
      keep(run);
      return;
    }
    post(run);
  }

  tabHooks.push((t) => {
    if (t !== 'highscores' || !own(BOARDS, game)) return;
    draw();
    load(game);
  });
  sessionHooks.push(() => {
    epoch++;
    // The boards carry the last account's own best: none of it shows for the next.
    boards.clear();
    failed.clear();
    if (signedIn()) for (const run of pending.splice(0)) post(run);
    if (own(BOARDS, game) && curTab === 'highscores') {
      draw();
      load(game);
    }
  });

  // Results reach the library window only; the overlay and the web version show boards alone.
  const events = window.__SHELL__;
  if (bridge && !OVERLAY && events && typeof events.listen === 'function') {
    try {
      Promise.resolve(events.listen('glimra://score', (e) => send(e ? e.payload : undefined))).catch(() => {});
    } catch (_) { /* no results then */ }
  }
})();
