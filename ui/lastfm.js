// Last.fm: links the player's account from Settings, and in the library window scrobbles
// the music of the games being played, each game's music as its own "Soundtrack".
(function () {
  'use strict';

  const TRACK = 'Soundtrack';
  const NOW_AFTER = 5000; // open this long before the first now-playing
  const NOW_EVERY = 270000; // between two now-playing calls of one game
  const STRETCH = 240000; // play per scrobble
  const LEFTOVER = 120000; // the least leftover play scrobbled when a game closes
  const WATCH_EVERY = 15000;
  const FLAGSHIP = 'quillmar'; // scrobbles its own tracks

  let configured = false;
  let linked = false;
  let user = '';
  let asking = false;
  let error = '';
  let sessionRun = 0;
  let linkRun = 0; // bumps when an answer changes the link: an older refresh must not undo it
  // game id -> { start: unscrobbled stretch began, nowAt: last now-playing, seen: last watch that saw it open },
  // all on the steady clock, and startAt: the wall-clock time the stretch began, which a scrobble sends
  const listens = new Map();

  const box = $('s-lastfm-box');
  const status = el('span', 'remix-status');
  status.id = 's-lastfm-status';
  const button = el('button', 'btn', 'Connect Last.fm');
  button.id = 's-lastfm';
  button.type = 'button';
  const note = el('p', 'note');
  note.id = 's-lastfm-note';
  note.hidden = true;
  const row = el('div', 'row');
  row.append(status, button);
  box.append(
    el('h3', null, 'Last.fm'),
    el('p', 'note', "Scrobbles the music of the games you play in GLIMRA to your Last.fm profile. A game's music "
      + 'shows up with the game\'s name as the artist and the album, and Soundtrack as the track. QUILLMAR '
      + 'scrobbles its own tracks, by name, with the same connection.'),
    row,
    note,
  );

  const textOf = (value) => (typeof value === 'string' ? value : value && value.message ? String(value.message) : String(value));

  function draw() {
    box.hidden = !(bridge && token && configured);
    if (linked) status.replaceChildren('Connected as ', nameTag(String(user ?? '')));
    else status.textContent = asking ? 'Waiting for Last.fm…' : 'Not connected';
    status.classList.toggle('on', linked);
    button.textContent = linked ? 'Disconnect' : 'Connect Last.fm';
    note.textContent = error;
    note.hidden = !error;
  }

  function unlinked() {
    linkRun++;
    linked = false;
    user = '';
    draw();
  }

  // Every POST: null signed out or on any failure, else the reply's JSON whatever its status.
  async function ask(body) {
    if (!token) return null;
    try {
      const { reply } = await fetchJSON(API + '/lastfm', {
        method: 'POST',
        headers: { Authorization: 'Bearer ' + token, 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      });
      return reply === undefined ? null : reply;
    } catch (_) {
      return null;
    }
  }

  async function refresh() {
    if (!token) {
      configured = false;
      linked = false;
      user = '';
      draw();
      return;
    }
    const run = sessionRun;
    const link = linkRun;
    try {
      const { ok, reply: state } = await fetchJSON(API + '/lastfm', {
        headers: { Authorization: 'Bearer ' + token, 'Content-Type': 'application/json' },
      });
      if (!ok || state === undefined) throw new Error('refused');
      if (run !== sessionRun || link !== linkRun) return;
      configured = !!state && state.configured === true;
      linked = !!state && state.linked === true;
      user = state && state.user != null ? String(state.user) : '';
    } catch (_) {
      // the last state stays
    }
    if (run === sessionRun) draw();
  }

  async function press() {
    error = '';
    if (linked) {
      await ask({ action: 'unlink' });
      unlinked();
      return;
    }
    const started = await ask({ action: 'start' });
    if (!started || typeof started.url !== 'string') {
      error = started && started.error != null ? String(started.error) : 'Could not reach the GLIMRA server.';
      draw();
      return;
    }
    asking = true;
    draw();
    // The Last.fm window must not open behind the overlay.
    if (OVERLAY && typeof closeOverlay === 'function') closeOverlay();
    try {
      await bridge.invoke('connect_lastfm', { url: started.url });
    } catch (e) {
      asking = false;
      error = textOf(e);
      draw();
    }
  }

  async function tokenArrived(payload) {
    if (!asking) return; // another window asked
    asking = false;
    const lastfmToken = typeof payload === 'string' ? payload : '';
    if (!lastfmToken) {
      draw();
      return;
    }
    const run = sessionRun;
    const answer = await ask({ action: 'finish', token: lastfmToken });
    if (run !== sessionRun) return;
    if (answer && answer.linked === true) {
      linkRun++;
      configured = true;
      linked = true;
      user = answer.user != null ? String(answer.user) : '';
      error = '';
    } else {
      error = answer && answer.error != null ? String(answer.error) : 'Last.fm did not accept that.';
    }
    draw();
  }

  const named = (id) => ({ artist: GAMES[id].name, album: GAMES[id].name, track: TRACK });

  function send(body) {
    const run = sessionRun;
    ask(body).then((answer) => {
      if (run === sessionRun && answer && answer.linked === false) unlinked();
    });
  }

  async function watch() {
    if (!token || !linked) return;
    let ids;
    try {
      ids = await bridge.invoke('games_open', {});
    } catch (_) {
      return;
    }
    if (!Array.isArray(ids) || !token || !linked) return;
    const open = [...new Set(ids.filter((id) => typeof id === 'string' && id !== FLAGSHIP && Object.hasOwn(GAMES, id)))];
    const now = steadyNow();
    const wallNow = Date.now();
    // Each listen changes before its request goes, so an overlapping watch never sends twice.
    for (const id of open) {
      let listen = listens.get(id);
      if (!listen) {
        listen = { start: now, startAt: wallNow, nowAt: -Infinity, seen: now };
        listens.set(id, listen);
      }
      listen.seen = now;
      if (now - listen.start >= NOW_AFTER && now - listen.nowAt >= NOW_EVERY) {
        listen.nowAt = now;
        send({ action: 'nowplaying', ...named(id) });
      }
      if (now - listen.start >= STRETCH) {
        const timestamp = Math.floor(listen.startAt / 1000);
        listen.start += STRETCH;
        listen.startAt += STRETCH;
        send({ action: 'scrobble', timestamp, ...named(id) });
      }
    }
    for (const [id, listen] of [...listens]) {
      if (open.includes(id)) continue;
      listens.delete(id);
      // Only time a watch saw: a game that closed while the watch was paused was not seen
      // open after its last watch.
      if (listen.seen - listen.start >= LEFTOVER) {
        send({ action: 'scrobble', timestamp: Math.floor(listen.startAt / 1000), ...named(id) });
      }
    }
  }

  button.addEventListener('click', () => { press(); });
  hear('glimra://lastfm-token', (payload) => { tokenArrived(payload); });
  sessionHooks.push(() => {
    sessionRun++;
    // The last account's link, and an attempt it started, are not the next one's.
    configured = false;
    linked = false;
    user = '';
    asking = false;
    error = '';
    draw();
    refresh();
  });
  viewHooks.push((v) => {
    if (v === 'settings') refresh();
  });

  draw();
  refresh();
  if (bridge && !OVERLAY) setInterval(() => { watch(); }, WATCH_EVERY);
})();
