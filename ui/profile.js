// Display names: the Profile view's picker over the names the wallet holds, and
// `displayName`, the name the player goes by in the launcher and its games.
(function () {
  'use strict';

  const SOURCES = [
    { kind: 'quillmar', label: 'QUILLMAR name', pic: 'quillmar-logo.jpg', none: 'No QUILLMAR name yet. Pick one in the game.' },
    { kind: 'eth', label: 'ENS (.eth)', mark: 'ENS', none: 'No primary .eth name on this wallet.' },
    { kind: 'ron', label: 'Ronin Name Service (.ron)', pic: 'img/ronin.png', none: 'No primary .ron name on this wallet.' },
    { kind: 'ud', label: 'Unstoppable Domains', mark: 'UD', none: 'No primary Unstoppable Domains name on this wallet.' },
    { kind: 'address', label: 'Wallet address', mark: '0x', none: '' },
  ];
  const ADDRESS_SOURCE = SOURCES[SOURCES.length - 1];

  let data = null;
  let failed = false; // the last names load ended without names
  let saving = false;
  let open = false;
  let loadingAt = -1; // the session number of the names load under way
  // Bumped at every change of session: a reply to an earlier request is not applied.
  let epoch = 0;

  const text = (v) => (typeof v === 'string' ? v : '');
  const signedIn = () => !!(wallet && token);

  // The reply's names in the shape the view reads, whatever the service left out.
  function identityOf(reply, before) {
    const options = isObject(reply.options) ? reply.options : (before ? before.options : {});
    const chosen = isObject(reply.chosen) && text(reply.chosen.kind) ? reply.chosen : null;
    return { chosen, options };
  }

  function rows() {
    const options = data ? data.options : {};
    const flagship = (Array.isArray(options.quillmar) ? options.quillmar : []).filter((n) => typeof n === 'string' && n);
    const out = (flagship.length ? flagship : ['']).map((name) => ({ src: SOURCES[0], name }));
    for (const src of SOURCES.slice(1)) out.push({ src, name: text(options[src.kind]) });
    return out;
  }

  function setName() {
    const chosen = data && data.chosen;
    displayName = (chosen && text(chosen.name)) || rows()[0].name || '';
    labelWalletButton();
  }

  function inUse(row) {
    const chosen = data && data.chosen;
    if (chosen) return row.src.kind === chosen.kind && (row.src.kind !== 'quillmar' || row.name === chosen.name);
    return row.src.kind === 'quillmar' && row.name !== '' && row.name === displayName;
  }

  function face(src, name, line) {
    const mark = el('span', 'nmark', src.pic ? null : src.mark);
    if (src.pic) mark.append(img(src.pic));
    const words = el('span', 'nwords');
    const shown = el('b', null, name || '-');
    if (name) shown.title = name;
    words.append(shown, el('small', null, line));
    const f = el('span', 'nface');
    f.append(mark, words);
    return f;
  }

  function entry(row) {
    const b = el('button', 'namechoice');
    b.type = 'button';
    b.setAttribute('role', 'option');
    const used = inUse(row);
    b.setAttribute('aria-selected', used ? 'true' : 'false');
    if (used) b.setAttribute('aria-pressed', 'true');
    b.append(face(row.src, row.name, row.name ? row.src.label : (row.src.none || row.src.label)));
    if (used) b.append(el('span', 'inuse', 'IN USE'));
    b.disabled = saving || !row.name;
    b.addEventListener('click', () => {
      close();
      if (!used) choose(row.src.kind, row.name);
    });
    return b;
  }

  function render() {
    const on = signedIn();
    $('p-off').hidden = on;
    $('p-on').hidden = !on;
    if (!on) return;
    $('p-name').textContent = displayName || short(wallet);
    $('p-addr').textContent = wallet;
    const box = $('p-names');
    box.replaceChildren();
    if (!data) {
      box.append(el('p', 'note', failed
        ? 'Could not load your names. GLIMRA tries again when you come back to Profile.'
        : 'Looking up your names…'));
      return;
    }
    const all = rows();
    const used = all.find(inUse);
    const pick = el('button', 'namechoice namepick');
    pick.type = 'button';
    pick.setAttribute('aria-haspopup', 'listbox');
    pick.setAttribute('aria-expanded', open ? 'true' : 'false');
    pick.disabled = saving;
    pick.append(used
      ? face(used.src, used.name, used.src.label)
      : face(ADDRESS_SOURCE, displayName || short(wallet), ADDRESS_SOURCE.label));
    pick.append(el('span', 'caret', open ? '▴' : '▾'));
    pick.addEventListener('click', () => {
      open = !open;
      render();
      const target = open ? box.querySelector('.namelist .namechoice:not(:disabled)') : box.querySelector('.namepick');
      if (target) target.focus();
    });
    box.append(pick);
    if (open) {
      const list = el('div', 'namelist');
      list.setAttribute('role', 'listbox');
      for (const row of all) list.append(entry(row));
      box.append(list);
    }
  }

  function close() {
    open = false;
    render();
    const pick = $('p-names').querySelector('.namepick');
    if (pick) pick.focus();
  }

  async function load() {
    if (!signedIn()) {
      data = null;
      render();
      return;
    }
    const at = epoch;
    // One load at a time; a change of session starts its own at once.
    if (loadingAt === at) return;
    loadingAt = at;
    // Live data, never cached: and a request left hanging must not hold a later one back in the cache.
    try {
      const { ok, reply } = await fetchJSON(API + '/identity', { cache: 'no-store', headers: { Authorization: 'Bearer ' + token } });
      if (at === epoch && ok && isObject(reply)) {
        data = identityOf(reply, null);
        failed = false;
        setName();
      } else if (at === epoch) {
        failed = true;
      }
    } catch (_) {
      if (at === epoch) failed = true; // the last names stay
    }
    if (loadingAt === at) loadingAt = -1;
    if (at === epoch) render();
  }

  async function choose(kind, name) {
    if (saving || !signedIn()) return;
    saving = true;
    const at = epoch;
    // The picker is disabled while the choice is checked: it takes the focus back afterwards.
    const hadFocus = $('p-names').contains(document.activeElement);
    const msg = $('p-msg');
    msg.textContent = 'Checking…';
    render();
    let said;
    try {
      const res = await fetchJSON(API + '/identity', {
        method: 'POST',
        cache: 'no-store',
        headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + token },
        body: JSON.stringify({ use: kind, name }),
      });
      const reply = isObject(res.reply) ? res.reply : {};
      if (!res.ok) throw new Error(text(reply.error) || 'Could not save that name');
      if (at !== epoch) return;
      data = identityOf({ chosen: { kind, name }, ...reply }, data);
      setName();
      said = ['Your friends now see you as ', nameTag(text(data.chosen && data.chosen.name) || name), '.'];
    } catch (e) {
      said = e && e.message ? e.message : String(e);
    }
    if (at !== epoch) return;
    saving = false;
    if (Array.isArray(said)) msg.replaceChildren(...said);
    else msg.textContent = said;
    render();
    const lost = !document.activeElement || document.activeElement === document.body;
    const pick = $('p-names').querySelector('.namepick');
    if (hadFocus && lost && pick && view === 'profile') pick.focus();
  }

  // A click outside the picker closes the list; an entry that redrew it is gone from the page by now.
  document.addEventListener('click', (e) => {
    if (!open || !e.target.isConnected || $('p-names').contains(e.target)) return;
    open = false;
    render();
  });
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !open) return;
    e.preventDefault();
    close();
  });

  window.namePickerOpen = () => open && view === 'profile';
  window.closeNamePicker = () => { if (open) close(); };

  sessionHooks.push(() => {
    epoch++;
    data = null;
    failed = false;
    saving = false;
    open = false;
    $('p-msg').textContent = '';
    render();
    load();
  });
  viewHooks.push((v) => {
    if (open) {
      open = false;
      render();
    }
    if (v === 'profile') load();
  });

  load();
})();
