// Playtime: the time played per game on the library's bar and in the Profile
// view, and, in the library window, the beats that count it for open games.
(function () {
  'use strict';

  const FLAGSHIP = 'quillmar'; // counts its own time, match by match
  const LOGOS = Object.fromEntries(Object.keys(GAMES).map((id) => [id, id + '-logo.jpg']));
  const BEAT_MS = 60000;
  const WATCH_MS = 15000;
  const BAR_FAILED = 'Could not load the playtime. GLIMRA tries again when you come back to the library.';

  let times = null;
  let failed = false; // the last load ended without numbers
  let loading = false;
  // Bumped at every change of session: a reply to an earlier request is not applied.
  let epoch = 0;
  // Game id to the (steady) time of its last beat, for the games counted as open. Kept across sign-outs.
  const last = new Map();

  const signedIn = () => !!(wallet && token);
  const counted = (n) => Number(n).toLocaleString('en-US');

  function hours(seconds) {
    if (seconds === undefined || seconds === null || seconds === '') return '-';
    const s = Number(seconds);
    if (!Number.isFinite(s)) return '-';
    if (s <= 0) return 'None yet';
    if (s < 60) return 'Under a minute';
    if (s < 3600) {
      const m = Math.round(s / 60);
      return m + (m === 1 ? ' minute' : ' minutes');
    }
    if (s < 360000) {
      const h = (s / 3600).toFixed(1);
      return h === '1.0' ? '1 hour' : h + ' hours';
    }
    return counted(Math.round(s / 3600)) + ' hours';
  }

  function entry(id) {
    const games = times && isObject(times.games) ? times.games : null;
    return games && own(games, id) && isObject(games[id]) ? games[id] : null;
  }

  function drawBar() {
    $('stat-mine').hidden = !signedIn();
    const e = entry(game);
    // No numbers ever came: the bar says so rather than "-", which reads as no time on record.
    const unknown = !times && failed;
    for (const id of ['pt-mine', 'pt-all']) {
      $(id).classList.toggle('failed', unknown);
      $(id).title = unknown ? BAR_FAILED : '';
    }
    $('pt-mine').textContent = e ? hours(e.mine) : unknown ? 'Could not load' : '-';
    const all = $('pt-all');
    all.textContent = e ? hours(e.all) : unknown ? 'Could not load' : '-';
    const players = e ? Number(e.players) : 0;
    if (players > 0) all.append(el('small', 'players', ' · ' + counted(players) + (players === 1 ? ' player' : ' players')));
  }

  function drawProfile() {
    const box = $('p-time');
    if (!box) return;
    const rows = Object.keys(GAMES).map((id) => {
      const e = entry(id);
      const mark = el('span', 'nmark');
      mark.append(img(LOGOS[id]));
      const words = el('span', 'nwords');
      // Once a reply has come, a game it leaves out has no time on record.
      const line = e ? hours(e.mine) : times || failed ? '-' : 'Loading…';
      words.append(el('b', null, GAMES[id].name), el('small', null, line));
      const row = el('div', 'nface');
      row.dataset.game = id;
      row.append(mark, words);
      return row;
    });
    if (!times && failed) {
      rows.unshift(el('p', 'note load-failed', 'Could not load your playtime. GLIMRA tries again when you come back to Profile.'));
    }
    box.replaceChildren(...rows);
  }

  function draw() {
    drawBar();
    drawProfile();
  }

  async function load() {
    if (loading) return;
    loading = true;
    const at = epoch;
    try {
      const { ok, reply } = await fetchJSON(API + '/playtime', {
        cache: 'no-store',
        headers: signedIn() ? { Authorization: 'Bearer ' + token } : {},
      });
      if (at === epoch && ok && isObject(reply) && isObject(reply.games)) {
        times = reply;
        failed = false;
      } else if (at === epoch) {
        failed = true;
      }
    } catch (_) {
      if (at === epoch) failed = true; // the last numbers stay
    }
    if (at !== epoch) return;
    loading = false;
    draw();
  }

  async function beat(id) {
    try {
      await fetchJSON(API + '/playtime', {
        method: 'POST',
        cache: 'no-store',
        headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + token },
        body: JSON.stringify({ game: id }),
      });
    } catch (_) { /* the next beat comes when due */ }
  }

  async function watch() {
    if (!signedIn() || !bridge) return;
    let ids;
    try {
      ids = await bridge.invoke('games_open', {});
    } catch (_) {
      return;
    }
    if (!Array.isArray(ids)) return;
    const open = [...new Set(ids.filter((id) => id !== FLAGSHIP && own(GAMES, id)))];
    let sent = false;
    for (const id of open) {
      const before = last.get(id);
      if (before !== undefined && steadyNow() - before < BEAT_MS) continue;
      if (!signedIn()) return;
      // Set before the request, so that an overlapping watch does not beat it again.
      last.set(id, steadyNow());
      sent = true;
      await beat(id);
    }
    for (const id of [...last.keys()]) {
      if (open.includes(id)) continue;
      if (!signedIn()) return;
      last.delete(id); // the closing beat
      sent = true;
      await beat(id);
    }
    if (sent && view === 'library') load();
  }

  sessionHooks.push(() => {
    epoch++;
    loading = false;
    times = null;
    failed = false;
    draw();
    load();
  });
  viewHooks.push((v) => {
    if (v === 'library' || v === 'profile') load();
  });
  gameHooks.push(drawBar);

  draw();
  load();
  if (bridge && !OVERLAY) setInterval(watch, WATCH_MS);
})();
