// Runs at the start of every document of a game window whose game has a controller adapter:
// in the frames the adapter matches, the first pad becomes the keys, mouse buttons and
// mouse-look that the adapter describes, while the game is ready and its window in front.
(function () {
  'use strict';

  const A = {ADAPTER};
  try {
    if (!A || !(A.match instanceof RegExp) || !A.match.test(String(location.href))) return;
  } catch (_) {
    return;
  }

  const DEAD = 0.18;
  const held = new Map();
  const mouse = new Map();
  const rest = { x: 0, y: 0 };
  let active = false;
  let prev = [];

  function focused() {
    try {
      return window.top.document.hasFocus();
    } catch (_) {
      return document.hasFocus();
    }
  }

  function keyValue(code) {
    if (code === 'Space') return ' ';
    if (code === 'ShiftLeft') return 'Shift';
    if (code === 'ControlLeft') return 'Control';
    if (code.startsWith('Key')) return code.slice(3).toLowerCase();
    if (code.startsWith('Digit')) return code.slice(5);
    return code;
  }

  function dispatch(target, event) {
    try {
      target.dispatchEvent(event);
    } catch (_) {
      // a document going away
    }
  }

  function key(code, on) {
    if ((held.get(code) || false) === on) return;
    held.set(code, on);
    dispatch(document, new KeyboardEvent(on ? 'keydown' : 'keyup', {
      code, key: keyValue(code), bubbles: true, cancelable: true,
    }));
  }

  const canvas = () => document.querySelector('canvas');

  function button(b, on) {
    if ((mouse.get(b) || false) === on) return;
    mouse.set(b, on);
    const target = canvas();
    if (!target) return;
    const box = target.getBoundingClientRect();
    const buttons = on ? ({ 0: 1, 2: 2 }[b] || 0) : 0;
    dispatch(target, new MouseEvent(on ? 'mousedown' : 'mouseup', {
      button: b, buttons, bubbles: true, cancelable: true,
      clientX: box.left + box.width / 2, clientY: box.top + box.height / 2,
    }));
  }

  // Fractions of a pixel are carried to later frames, never lost.
  function look(dx, dy) {
    // One non-finite step would leave the remainder NaN, and the look dead, for good.
    rest.x += Number.isFinite(dx) ? dx : 0;
    rest.y += Number.isFinite(dy) ? dy : 0;
    const mx = Math.trunc(rest.x);
    const my = Math.trunc(rest.y);
    if (mx === 0 && my === 0) return;
    rest.x -= mx;
    rest.y -= my;
    dispatch(canvas() || window, new MouseEvent('mousemove', { movementX: mx, movementY: my, bubbles: true }));
  }

  function axis(pad, i) {
    const read = Number(pad.axes && pad.axes[i]);
    const v = Number.isFinite(read) ? read : 0;
    if (Math.abs(v) < DEAD) return 0;
    return (v - Math.sign(v) * DEAD) / (1 - DEAD);
  }

  const api = { key, button, look, axis };

  function letGo() {
    for (const [code, on] of held) if (on) key(code, false);
    for (const [b, on] of mouse) if (on) button(b, false);
    if (typeof A.release === 'function') {
      try {
        A.release(api);
      } catch (_) {
        // the adapter's own clean-up failed; what it held is let go above
      }
    }
  }

  // A game that moves its camera only under pointer lock turns with the pad.
  if (A.lock === true) {
    try {
      let proto = Object.getPrototypeOf(document);
      let real = null;
      while (proto && !real) {
        const found = Object.getOwnPropertyDescriptor(proto, 'pointerLockElement');
        if (found && found.get) real = found.get;
        proto = Object.getPrototypeOf(proto);
      }
      if (real) {
        Object.defineProperty(document, 'pointerLockElement', {
          configurable: true,
          get() {
            return real.call(this) || (active ? canvas() : null);
          },
        });
      }
    } catch (_) {
      // the game keeps the browser's own answer
    }
  }

  function firstPad() {
    if (typeof navigator.getGamepads !== 'function') return null;
    for (const pad of navigator.getGamepads() || []) if (pad && pad.connected) return pad;
    return null;
  }

  function ready() {
    try {
      return !!A.ready();
    } catch (_) {
      return false;
    }
  }

  function step(pad, dt) {
    if (!pad || !focused() || !ready()) {
      if (active) {
        letGo();
        active = false;
      }
      prev = [];
      return;
    }
    const b = Array.from(pad.buttons || [], (x) => !!x && (!!x.pressed || x.value > 0.4));
    const down = b.map((isDown, i) => isDown && !prev[i]);
    if (!active) {
      const touched = Array.from(pad.buttons || []).some((x) => x && x.pressed) ||
        Array.from(pad.axes || []).some((v) => Math.abs(v) > 0.3);
      if (!touched) return;
      active = true;
    }
    const wanted = new Set();
    for (const [number, code] of Object.entries(A.keys || {})) if (b[Number(number)]) wanted.add(code);
    for (const entry of A.axes || []) {
      const value = Number(pad.axes && pad.axes[entry.axis]) || 0;
      if (value < -0.35) wanted.add(entry.neg);
      if (value > 0.35) wanted.add(entry.pos);
    }
    for (const code of [...held.keys(), ...wanted]) key(code, wanted.has(code));
    for (const [number, b2] of Object.entries(A.mouse || {})) button(Number(b2), !!b[Number(number)]);
    if (typeof A.step === 'function') A.step(pad, dt, api, b, down);
    prev = b;
  }

  let last = performance.now();
  function frame(t) {
    requestAnimationFrame(frame);
    const dt = Math.min(0.05, Math.max(0, (t - last) / 1000));
    last = t;
    try {
      step(firstPad(), dt);
    } catch (_) {
      // the next frame tries again
    }
  }
  requestAnimationFrame(frame);
})();
