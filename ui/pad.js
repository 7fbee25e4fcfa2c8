// A game controller drives the page: the D-pad or left stick moves the focus,
// A presses, B goes back, LB and RB step through the sections, and a text box
// opens an on-screen keyboard. Loaded last; the other scripts' window-level
// functions are looked up only when needed.
(function () {
  'use strict';

  const SEL = 'button,a[href],input,[tabindex]:not([tabindex="-1"])';
  const ROWS = ['1234567890', 'qwertyuiop', "asdfghjkl'", 'zxcvbnm,.?'];
  const DEAD_ZONE = 0.6;
  const FIRST_REPEAT_MS = 380;
  const REPEAT_MS = 110;
  const MIN_AHEAD_PX = 4;
  const SIDEWAYS_WEIGHT = 2.5;
  const BUTTON = { a: 0, b: 1, lb: 4, rb: 5, up: 12, down: 13, left: 14, right: 15 };
  const NOT_TEXT = ['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range', 'reset', 'submit'];

  const osk = $('osk');
  let target = null;
  let shift = false;
  const wasDown = new Map();
  let held = null;
  let nextRepeat = 0;

  const keyboardOpen = () => !osk.hidden;
  window.oskOpen = keyboardOpen;
  const dialog = () => $('confirm');
  const dialogOpen = () => (typeof window.confirmOpen === 'function' ? window.confirmOpen() : !dialog().hidden);

  // A control the page draws: enabled, not hidden, with a box (in view or scrolled away).
  function drawn(e) {
    if (e.disabled || e.closest('[hidden]')) return false;
    const r = e.getBoundingClientRect();
    return r.width > 0 && r.height > 0;
  }

  function visible(e) {
    if (!drawn(e)) return false;
    const r = e.getBoundingClientRect();
    return r.bottom > 0 && r.right > 0 && r.top < window.innerHeight && r.left < window.innerWidth;
  }

  function controls() {
    const open = keyboardOpen();
    const scope = open ? osk : dialogOpen() ? dialog() : document;
    return [...scope.querySelectorAll(SEL)].filter((e) => e !== osk && (open || !osk.contains(e)) && drawn(e));
  }

  // ---- What is in view: the window, cut down by every box that clips what it holds.
  // Worked out once per move; the page does not change during one.
  let regions = new Map();
  const viewport = () => ({ left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight });
  const meet = (a, b) => ({
    left: Math.max(a.left, b.left), top: Math.max(a.top, b.top), right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom),
  });
  const empty = (r) => r.right - r.left <= 0 || r.bottom - r.top <= 0;

  // The part of the window where e's contents can be seen.
  function region(e) {
    if (!e || e === document.documentElement) return viewport();
    if (regions.has(e)) return regions.get(e);
    const s = getComputedStyle(e);
    const outer = region(e.parentElement);
    const r = s.overflowX !== 'visible' || s.overflowY !== 'visible' ? meet(e.getBoundingClientRect(), outer) : outer;
    regions.set(e, r);
    return r;
  }

  const shown = (e) => !empty(meet(e.getBoundingClientRect(), region(e.parentElement)));

  // The box that scrolls e (the rail, the main area, the friends list…), or null for the window.
  function scroller(e) {
    for (let p = e.parentElement; p && p !== document.documentElement; p = p.parentElement) {
      const s = getComputedStyle(p);
      if (/auto|scroll/.test(s.overflowX + ' ' + s.overflowY)) return p;
    }
    return null;
  }

  // Wholly past the edge of a box on the side the move goes, and level with the box
  // across the move (below it, not below and beside it).
  function beyond(e, edge, dir) {
    const r = e.getBoundingClientRect();
    if (dir === 'down' || dir === 'up') {
      if (r.right <= edge.left || r.left >= edge.right) return false;
      return dir === 'down' ? r.top >= edge.bottom - 0.5 : r.bottom <= edge.top + 0.5;
    }
    if (r.bottom <= edge.top || r.top >= edge.bottom) return false;
    return dir === 'right' ? r.left >= edge.right - 0.5 : r.right <= edge.left + 0.5;
  }

  function focus(e) {
    e.focus({ preventScroll: true });
    e.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }

  function centre(e) {
    const r = e.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }

  // The control ahead of from with the lowest score, or null.
  function nearest(from, current, list, dir) {
    let best = null;
    let bestScore = Infinity;
    for (const c of list) {
      if (c === current) continue;
      const to = centre(c);
      const dx = to.x - from.x;
      const dy = to.y - from.y;
      const across = dir === 'left' || dir === 'right';
      const ahead = dir === 'left' ? -dx : dir === 'right' ? dx : dir === 'up' ? -dy : dy;
      if (ahead <= MIN_AHEAD_PX) continue;
      const score = ahead + SIDEWAYS_WEIGHT * Math.abs(across ? dy : dx);
      if (score < bestScore) { // a tie keeps the earlier one
        best = c;
        bestScore = score;
      }
    }
    return best;
  }

  // Within the focused control's scrolling box first: a control in view ahead, else the
  // nearest one scrolled away past its edge (focusing scrolls it in). Then the same one
  // box further out, and at last the whole window, each time only past the edge of the
  // box just left: at the end of a list the focus stays, it does not jump sideways.
  function move(dir) {
    regions = new Map();
    const list = controls();
    const inView = list.filter(shown);
    if (!inView.length) return;
    const current = document.activeElement;
    if (!current || current === document.body || !list.includes(current)) {
      focus(inView[0]);
      return;
    }
    const from = centre(current);
    let left = null;
    for (let area = scroller(current); ; area = scroller(area)) {
      const inside = list.filter((c) => (!area || area.contains(c)) && (!left || beyond(c, left, dir)));
      const edge = area ? region(area) : viewport();
      const pick = nearest(from, current, inside.filter(shown), dir)
        || nearest(from, current, inside.filter((c) => !shown(c) && beyond(c, edge, dir)), dir);
      if (pick) {
        focus(pick);
        return;
      }
      if (!area) return;
      left = region(area);
    }
  }

  const isTextBox = (e) => e.tagName === 'TEXTAREA' || (e.tagName === 'INPUT' && !NOT_TEXT.includes(e.type));

  function press() {
    const current = document.activeElement;
    // Nothing behind an open dialog or keyboard is pressed: the first control of the box takes the focus instead.
    const behind = (dialogOpen() || keyboardOpen()) && !controls().includes(current);
    if (!current || current === document.body || behind) move('down');
    else if (isTextBox(current)) openOsk(current);
    else current.click();
  }

  function section(step) {
    if (dialogOpen() || keyboardOpen()) return;
    const buttons = [...document.querySelectorAll('.nav button[data-view]')].filter(visible);
    if (!buttons.length) return;
    const at = Math.max(0, buttons.findIndex((b) => b.dataset.view === view));
    const next = buttons[(at + step + buttons.length) % buttons.length];
    next.click();
    focus(next);
  }

  function back() {
    if (dialogOpen()) {
      if (typeof window.confirmCancel === 'function') window.confirmCancel();
    } else if (keyboardOpen()) {
      closeOsk();
    } else if (typeof window.namePickerOpen === 'function' && window.namePickerOpen()) {
      if (typeof window.closeNamePicker === 'function') window.closeNamePicker();
    } else if (OVERLAY) {
      closeOverlay();
    } else if (view !== 'library') {
      show('library');
    }
  }

  // ---- On-screen keyboard
  function preview() {
    const line = osk.querySelector('.osk-preview');
    if (line) line.textContent = target ? target.value : '';
  }

  function typeText(text) {
    if (!target) return;
    const max = target.maxLength;
    if (max > 0 && target.value.length >= max) return;
    target.value += text;
    target.dispatchEvent(new Event('input', { bubbles: true }));
    preview();
  }

  function erase() {
    if (!target || !target.value) return;
    target.value = target.value.slice(0, -1);
    target.dispatchEvent(new Event('input', { bubbles: true }));
    preview();
  }

  function flipShift() {
    shift = !shift;
    buildOsk();
    focus(osk.querySelector('.osk-shift'));
  }

  function submit() {
    const box = target;
    closeOsk();
    const form = box && box.form;
    if (!form) return;
    if (typeof form.requestSubmit === 'function') form.requestSubmit();
    else form.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
  }

  function oskKey(label, action, cls) {
    const k = el('button', cls ? 'osk-key ' + cls : 'osk-key', label);
    k.type = 'button';
    k.addEventListener('click', action);
    return k;
  }

  function buildOsk() {
    osk.textContent = '';
    osk.append(el('div', 'osk-preview', target ? target.value : ''));
    for (const chars of ROWS) {
      const row = el('div', 'osk-row');
      for (const ch of chars) {
        const shown = shift ? ch.toUpperCase() : ch;
        row.append(oskKey(shown, () => typeText(shown)));
      }
      osk.append(row);
    }
    const last = el('div', 'osk-row');
    last.append(
      oskKey('Shift', flipShift, 'osk-shift'),
      oskKey('Space', () => typeText(' '), 'wide'),
      oskKey('⌫', erase),
      oskKey(target && target.id === 'chat-in' ? 'Send' : 'Done', submit, 'wide'),
    );
    osk.append(last);
  }

  function openOsk(box) {
    target = box;
    shift = false;
    buildOsk();
    osk.hidden = false;
    holdInput(osk);
    focus(osk.querySelector('.osk-key'));
  }

  function closeOsk() {
    osk.hidden = true;
    releaseInput(osk);
    if (target && target.isConnected) focus(target);
  }

  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && keyboardOpen()) {
      e.preventDefault();
      closeOsk();
    }
  });
  document.addEventListener('mousemove', () => document.body.classList.remove('padnav'));

  // ---- Reading the controller, once a frame
  function firstPad() {
    const pads = typeof navigator.getGamepads === 'function' ? navigator.getGamepads() : [];
    for (const p of pads || []) if (p && p.connected) return p;
    return null;
  }

  const isDown = (p, i) => !!(p.buttons && p.buttons[i] && p.buttons[i].pressed);
  const axis = (p, i) => (p.axes && typeof p.axes[i] === 'number' ? p.axes[i] : 0);

  function direction(p) {
    if (isDown(p, BUTTON.up) || axis(p, 1) < -DEAD_ZONE) return 'up';
    if (isDown(p, BUTTON.down) || axis(p, 1) > DEAD_ZONE) return 'down';
    if (isDown(p, BUTTON.left) || axis(p, 0) < -DEAD_ZONE) return 'left';
    if (isDown(p, BUTTON.right) || axis(p, 0) > DEAD_ZONE) return 'right';
    return null;
  }

  function act(action) {
    document.body.classList.add('padnav');
    action();
  }

  const ACTIONS = [
    [BUTTON.a, press],
    [BUTTON.b, back],
    [BUTTON.lb, () => section(-1)],
    [BUTTON.rb, () => section(1)],
  ];

  // While the overlay is hidden the game has the controller.
  const ours = () => document.hasFocus() && (!OVERLAY || overlayVisible);

  // What is held at the moment the page gets the controller was pressed for the game or
  // another window: the page starts from there, and only a fresh press acts on it. A
  // direction held then moves nothing until it is let go.
  function startFromHere() {
    const p = firstPad();
    if (!p) return;
    for (const [button] of ACTIONS) wasDown.set(button, isDown(p, button));
    held = direction(p);
    nextRepeat = Infinity;
  }
  if (OVERLAY) hear('glimra://overlay-shown', startFromHere);
  window.addEventListener('focus', startFromHere);

  function tick(now) {
    const p = firstPad();
    if (p && ours()) {
      const dir = direction(p);
      if (dir !== held) {
        held = dir;
        nextRepeat = now + FIRST_REPEAT_MS;
        if (dir) act(() => move(dir));
      } else if (dir && now > nextRepeat) {
        nextRepeat = now + REPEAT_MS;
        act(() => move(dir));
      }
      for (const [button, action] of ACTIONS) {
        const down = isDown(p, button);
        if (down && !wasDown.get(button)) act(action);
        wasDown.set(button, down);
      }
    } else {
      held = null;
    }
    requestAnimationFrame(tick);
  }
  requestAnimationFrame(tick);
})();
