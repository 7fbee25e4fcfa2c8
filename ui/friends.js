// Friends view: the flagship game's friends list with presence, friend requests,
// joining a friend's match or room, and direct messages with friends online.
(function () {
  'use strict';

  const FLAGSHIP = 'quillmar';
  // Match modes as the flagship reports them.
  const MODES = {
    tdm: 'Team Deathmatch',
    dom: 'Domination',
    ctf: 'Capture the Flag',
    ffa: 'Free for All',
    hp: 'Hardpoint',
    snd: 'Search and Destroy',
    kc: 'Kill Confirmed',
    gg: 'Gun Game',
    inf: 'Infected',
    br: 'Battle Royale',
  };
  const ROOM_KIND = { pettovan: 'lobby', aldrune: 'squad', brawnix: 'lobby' };
  const ROOM_SUFFIX = { lobby: ' · Lobby open', squad: ' · Squad open', world: ' · Open world' };
  const LIST_LOOKING_MS = 15000;
  const LIST_AWAY_MS = 45000;
  const CHAT_MS = 3000;
  const NEAR_END_PX = 40;

  let snap = null;
  // The list could not be had and none was ever shown: the page says so (a shown list stays quietly).
  let listFailed = false;
  let unread = {};
  let openWith = null;
  let busy = false;
  let listTimer = null;
  let scrollToEnd = false;
  // The chat load under way ({ friend, at }), if any, and whether one more is due when it ends.
  let chatLoad = null;
  let chatAgain = false;
  // What was typed in each chat that is not open: a draft stays with the friend it was typed to.
  const drafts = new Map();
  let sending = false;
  // Bumped at every change of session: a reply to an earlier request is not applied.
  let epoch = 0;
  // Every request that answers with a snapshot takes a number as it goes; a reply is applied only
  // when no later request's reply is on screen, so an old answer never undoes a newer action.
  let snapSent = 0;
  let snapShown = 0;
  // 'request' (the Add box), or the address acted on, while that action's request runs.
  const acting = new Set();

  const text = (v) => (typeof v === 'string' ? v : '');
  const authed = () => !!(wallet && token);
  const active = () => !OVERLAY || overlayVisible;
  const looking = () => view === 'friends' && active();
  const roomKind = (id) => (own(ROOM_KIND, id) ? ROOM_KIND[id] : 'world');
  const nameOf = (p) => text(p.glimraName) || text(p.name) || short(p.address);
  const presenceOf = (p) => (isObject(p.presence) ? p.presence : null);
  const online = (p) => presenceOf(p) !== null;
  const errorText = (e) => (e && e.message ? e.message : String(e));

  async function api(path, init = {}) {
    const res = await fetchJSON(API + path, {
      ...init,
      cache: 'no-store',
      headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + token },
    });
    const reply = isObject(res.reply) ? res.reply : {};
    if (!res.ok) throw new Error(text(reply.error) || 'The QUILLMAR server said no (' + res.status + ')');
    return reply;
  }
  const post = (path, body) => api(path, { method: 'POST', body: JSON.stringify(body) });

  // A reply without the three lists is no snapshot: the last one stays on screen.
  function snapshotOf(reply) {
    if (!['friends', 'incoming', 'outgoing'].every((k) => Array.isArray(reply[k]))) return null;
    const people = (list) => list.filter((p) => isObject(p) && typeof p.address === 'string');
    return { friends: people(reply.friends), incoming: people(reply.incoming), outgoing: people(reply.outgoing) };
  }

  // The status line as its parts; words from outside (a mode code, a map) keep their direction to themselves.
  function status(pr) {
    if (!pr) return ['Offline'];
    if (pr.app === 'glimra') {
      if (!own(GAMES, pr.game)) return ['Online in GLIMRA'];
      return ['Playing ' + GAMES[pr.game].name + (text(pr.room) ? ROOM_SUFFIX[roomKind(pr.game)] : '')];
    }
    if (pr.state !== 'match') return ['Playing QUILLMAR · In the menu'];
    const mode = text(pr.mode);
    const line = ['Playing QUILLMAR · ', mode ? (own(MODES, mode) ? MODES[mode] : el('bdi', null, mode)) : 'In a match'];
    if (text(pr.map)) line.push(' · ', el('bdi', null, pr.map));
    if (pr.joinable !== true) line.push(' · Private');
    return line;
  }

  function statusLine(pr) {
    const line = el('small');
    line.append(...status(pr));
    return line;
  }

  function nameLine(p) {
    const name = el('b', null, nameOf(p));
    name.title = nameOf(p);
    return name;
  }

  const playing = (pr) => !!pr && (pr.app !== 'glimra' || own(GAMES, pr.game));

  // Where Join takes the player: a friend's room in a launcher game, else their open match.
  function joinTarget(pr) {
    if (!pr) return null;
    if (pr.app === 'glimra') {
      return own(GAMES, pr.game) && text(pr.room) ? { game: pr.game, code: pr.room, room: true } : null;
    }
    return pr.joinable === true ? { game: FLAGSHIP, code: text(pr.code), room: false } : null;
  }

  const unreadOf = (address) => {
    const n = own(unread, address) ? Number(unread[address]) : 0;
    return Number.isFinite(n) && n > 0 ? n : 0;
  };

  function button(cls, label, key, onPress) {
    const b = el('button', cls, label);
    b.type = 'button';
    b.dataset.key = key;
    b.addEventListener('click', onPress);
    return b;
  }

  function friendRow(p) {
    const row = el('div', 'frow');
    const pr = presenceOf(p);
    const b = button('fr', null, 'chat:' + p.address, () => openChat(p.address));
    b.setAttribute('aria-current', p.address === openWith ? 'true' : 'false');
    const words = el('span', 'fwords');
    words.append(nameLine(p), statusLine(pr));
    b.append(el('span', 'dot' + (pr ? (playing(pr) ? ' match' : ' on') : '')), words);
    const n = unreadOf(p.address);
    if (n) b.append(el('span', 'badge', String(n)));
    row.append(b);
    const target = joinTarget(pr);
    if (target && bridge) {
      const join = button('btn join', 'Join', 'join:' + p.address, () => joinFriend(p));
      join.title = 'Join ' + isolated(nameOf(p)) + (target.room ? "'s " + roomKind(target.game) : "'s match");
      row.append(join);
    }
    return row;
  }

  function fill(id, nodes, emptyNote) {
    const box = $(id);
    box.replaceChildren(...nodes);
    if (!nodes.length && emptyNote) box.append(el('p', 'note', emptyNote));
  }

  function render() {
    const on = authed();
    $('f-off').hidden = on;
    $('f-on').hidden = !on;
    const badge = $('friends-badge');
    if (!on) {
      badge.hidden = true;
      return;
    }
    // Rows are drawn anew: the focus goes back to the same control of the same person.
    const focused = document.activeElement && $('f-on').contains(document.activeElement) ? document.activeElement.dataset.key : null;

    const friends = snap ? snap.friends : [];
    const here = friends.filter(online);
    const away = friends.filter((p) => !online(p));
    $('f-on-n').textContent = snap ? '· ' + here.length : '';
    $('f-off-n').textContent = snap ? '· ' + away.length : '';
    // No list ever came: one sentence stands for both lists, not a failed one over an empty one.
    const failed = !snap && listFailed;
    $('f-failed').textContent = failed ? 'Could not load your friends. GLIMRA tries again in a moment.' : '';
    $('f-failed').hidden = !failed;
    $('f-lists').hidden = failed;
    fill('f-online', here.map(friendRow), snap && 'No friends online right now.');
    fill('f-offline', away.map(friendRow),
      snap && (friends.length ? 'Everyone is online.' : 'No friends yet. Add one by their QUILLMAR name.'));

    fill('f-requests', (snap ? snap.incoming : []).map((p) => {
      const box = el('div', 'req');
      const row = el('div', 'row');
      row.append(
        button('btn', 'Accept', 'accept:' + p.address, () => act('accept', p.address)),
        button('btn ghost', 'Decline', 'decline:' + p.address, () => act('decline', p.address)),
      );
      for (const b of row.children) b.disabled = acting.has(p.address);
      const words = el('span');
      words.append(nameTag(nameOf(p)), ' wants to be friends');
      box.append(words, row);
      return box;
    }));
    const sent = snap ? snap.outgoing : [];
    fill('f-pending', sent.length ? [el('h4', 'fhead', 'Sent requests'), ...sent.map((p) => {
      const row = el('div', 'prow');
      const cancel = button('btn ghost', 'Cancel', 'cancel:' + p.address, () => act('cancel', p.address));
      cancel.disabled = acting.has(p.address);
      row.append(nameTag(nameOf(p)), cancel);
      return row;
    })] : []);

    let count = snap ? snap.incoming.length : 0;
    for (const address of Object.keys(unread)) count += unreadOf(address);
    badge.textContent = String(count);
    badge.hidden = count === 0;

    $('f-add-go').disabled = acting.has('request');
    renderChatHead();
    if (focused) {
      const again = [...$('f-on').querySelectorAll('[data-key]')].find((n) => n.dataset.key === focused);
      if (again && again !== document.activeElement) again.focus();
    }
  }

  const openFriend = () => (snap && openWith ? snap.friends.find((p) => p.address === openWith) : null) || null;

  function renderChatHead() {
    const head = $('chat-head');
    const form = $('chat-form');
    const off = $('chat-off');
    const p = openFriend();
    $('f-on').classList.toggle('chatting', !!p);
    if (!p) {
      head.replaceChildren(el('p', 'note', 'Pick a friend to chat with.'));
      form.hidden = true;
      off.hidden = true;
      return;
    }
    head.replaceChildren(nameLine(p), statusLine(presenceOf(p)));
    form.hidden = !online(p);
    off.hidden = online(p);
    if (!online(p)) off.replaceChildren(nameTag(nameOf(p)), ' is offline. You can text friends while they are online.');
  }

  function applySnapshot(next, seq) {
    if (!next || seq < snapShown) return;
    snap = next;
    snapShown = seq;
  }

  // The control of a request under way is disabled until its answer; a second press sends nothing.
  // The focus it held comes back to it, or to what stands in its place, when the answer is in.
  async function act(action, target) {
    if (!authed()) return false;
    const key = action === 'request' ? action : target;
    if (acting.has(key)) return false;
    acting.add(key);
    const was = document.activeElement;
    const wasKey = was && $('f-on').contains(was) ? (was.dataset.key || was.id) : null;
    const msg = $('f-msg');
    msg.textContent = '';
    render();
    const at = epoch;
    const seq = ++snapSent;
    try {
      const next = snapshotOf(await post('/friends', { action, target }));
      if (at !== epoch) return false;
      applySnapshot(next, seq);
      return true;
    } catch (e) {
      if (at === epoch) msg.textContent = errorText(e);
      return false;
    } finally {
      if (at === epoch) {
        acting.delete(key);
        render();
        refocus(wasKey);
      }
    }
  }

  // A control that was disabled under the focus dropped it: give it back when nothing else took it.
  function refocus(key) {
    if (!key || (document.activeElement && document.activeElement !== document.body)) return;
    const again = [...$('f-on').querySelectorAll('[data-key], [id]')].find((n) => (n.dataset.key || n.id) === key);
    if (again && !again.disabled && !again.closest('[hidden]')) again.focus();
  }

  async function roomOf(id) {
    try {
      const rooms = await bridge.invoke('game_rooms', {});
      return isObject(rooms) && own(rooms, id) ? text(rooms[id]) : '';
    } catch (_) {
      return '';
    }
  }

  // One request pair: the presence beat (or a plain fetch) and the unread counts.
  async function refresh() {
    if (!authed() || busy) return;
    busy = true;
    const at = epoch;
    try {
      let beat = !OVERLAY;
      let playingId = '';
      let room = '';
      if (beat && bridge) {
        const ids = await openGames(); // app.js: a failure counts as no open game
        // The flagship reports its own presence; the two would only overwrite each other.
        if (ids.includes(FLAGSHIP)) beat = false;
        else playingId = ids[0] || '';
        if (beat && playingId) room = await roomOf(playingId);
      }
      if (at !== epoch) return;
      const seq = ++snapSent;
      let next = null;
      try {
        next = snapshotOf(beat
          ? await post('/friends', { action: 'presence', app: 'glimra', game: playingId, room })
          : await api('/friends'));
      } catch (_) { /* the last snapshot stays */ }
      if (at !== epoch) return;
      applySnapshot(next, seq);
      // Quiet while a list is shown: the next tick tries again. None ever shown: the page says so.
      listFailed = !snap;
      render();
      if (!next) return;
      // The unread counts are a request of their own: when it fails the list stays drawn with the last counts.
      try {
        const counts = await api('/dm');
        if (at === epoch && isObject(counts.unread)) {
          unread = { ...counts.unread };
          render();
        }
      } catch (_) { /* the last counts stay */ }
    } finally {
      if (at === epoch) busy = false;
    }
  }

  function loop() {
    clearTimeout(listTimer);
    listTimer = setTimeout(() => {
      if (active()) refresh();
      loop();
    }, looking() ? LIST_LOOKING_MS : LIST_AWAY_MS);
  }

  async function joinFriend(p) {
    const target = joinTarget(presenceOf(p));
    if (!target) return;
    const msg = $('f-msg');
    msg.replaceChildren('Joining ', nameTag(nameOf(p)), '…');
    try {
      await launch(target.game, target.code);
      msg.textContent = '';
    } catch (_) {
      msg.textContent = 'Could not open ' + GAMES[target.game].name + '.';
    }
  }

  function clock(at) {
    const when = Number(at);
    if (typeof at !== 'number' || !Number.isFinite(when)) return '';
    return new Date(when).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
  }

  function drawMessages(messages, friend) {
    const log = $('chat-log');
    const nearEnd = log.scrollHeight - log.scrollTop - log.clientHeight <= NEAR_END_PX;
    const fresh = log.childElementCount === 0 || !!log.querySelector('.load-failed');
    const keep = log.scrollTop;
    log.replaceChildren();
    if (!messages.length) log.append(el('p', 'note', 'No messages yet. Say hi.'));
    for (const m of messages) {
      const bubble = el('div', m.from === friend ? 'bubble' : 'bubble me');
      bubble.append(el('span', null, text(m.text)), el('time', null, clock(m.at)));
      log.append(bubble);
    }
    log.scrollTop = fresh || nearEnd || scrollToEnd ? log.scrollHeight : keep;
    scrollToEnd = false;
  }

  // One load per chat at a time. again: the load must start after now (a message just went),
  // so one under way is followed by another.
  async function loadChat(again = false) {
    if (!openWith || !authed()) return;
    const friend = openWith;
    const at = epoch;
    if (chatLoad && chatLoad.friend === friend && chatLoad.at === at) {
      chatAgain = chatAgain || again;
      return;
    }
    const mine = { friend, at };
    chatLoad = mine;
    chatAgain = false;
    try {
      const reply = await api('/dm?with=' + encodeURIComponent(friend));
      if (at !== epoch || openWith !== friend) return;
      if (!Array.isArray(reply.messages)) throw new Error('no messages');
      drawMessages(reply.messages.filter(isObject), friend);
      if (unreadOf(friend)) {
        delete unread[friend];
        render();
      }
    } catch (_) {
      // The chat on screen stays; one that never came says so.
      const log = $('chat-log');
      if (at === epoch && openWith === friend && log.childElementCount === 0) {
        log.append(el('p', 'note load-failed', 'Could not load the messages. GLIMRA tries again in a moment.'));
      }
    } finally {
      if (chatLoad === mine) {
        chatLoad = null;
        if (chatAgain) loadChat();
      }
    }
  }

  function openChat(address) {
    if (address !== openWith) {
      const box = $('chat-in');
      if (openWith && box.value) drafts.set(openWith, box.value);
      box.value = drafts.get(address) ?? '';
      drafts.delete(address);
    }
    openWith = address;
    $('chat-log').replaceChildren();
    render();
    loadChat();
    const p = openFriend();
    if (p && online(p)) $('chat-in').focus();
  }

  $('f-add-form').addEventListener('submit', async (e) => {
    e.preventDefault();
    const box = $('f-add');
    const name = box.value.trim();
    if (!name) return;
    if (await act('request', name)) {
      box.value = '';
      $('f-msg').textContent = 'Request sent to ' + name + '.';
    }
  });

  // The box after a message went: what was typed while it was sending stays; the sent words go.
  function unsent(now, sent) {
    if (now.startsWith(sent)) return now.slice(sent.length).trimStart();
    return now.trim() === sent.trim() ? '' : now;
  }

  $('chat-form').addEventListener('submit', async (e) => {
    e.preventDefault();
    const typed = $('chat-in').value;
    const words = typed.trim();
    // The on-screen keyboard submits the form itself, past the disabled Send button.
    if (!words || !openWith || !authed() || sending) return;
    const go = $('chat-go');
    const at = epoch;
    const friend = openWith;
    sending = true;
    go.disabled = true;
    try {
      await post('/dm', { to: friend, text: words });
      if (at === epoch && openWith === friend) {
        const box = $('chat-in');
        box.value = unsent(box.value, typed);
        box.setSelectionRange(box.value.length, box.value.length);
        // The note of an earlier failed send gives way to the message that went.
        renderChatHead();
        scrollToEnd = true;
        await loadChat(true);
      } else if (at === epoch && drafts.has(friend)) {
        // Sent while another chat was open: what is left waits in that friend's draft.
        const left = unsent(drafts.get(friend), typed);
        if (left) drafts.set(friend, left);
        else drafts.delete(friend);
      }
    } catch (err) {
      // Another chat open by now: the words wait in that friend's draft.
      if (at === epoch && openWith === friend) {
        $('chat-off').textContent = errorText(err);
        $('chat-off').hidden = false;
      }
    } finally {
      sending = false;
      go.disabled = false;
    }
  });

  sessionHooks.push(() => {
    epoch++;
    busy = false;
    snap = null;
    listFailed = false;
    unread = {};
    openWith = null;
    drafts.clear();
    acting.clear();
    $('chat-in').value = '';
    $('chat-log').replaceChildren();
    $('f-msg').textContent = '';
    render();
    refresh();
  });
  viewHooks.push((v) => {
    if (v !== 'friends') return;
    render();
    refresh();
    loop();
  });
  window.onOverlayShown = () => {
    refresh();
    loadChat();
  };

  render();
  refresh();
  loop();
  setInterval(() => { if (looking() && openWith) loadChat(); }, CHAT_MS);
})();
