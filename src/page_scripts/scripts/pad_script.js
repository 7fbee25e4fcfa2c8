// Runs at the start of every document of a game window whose game takes only keys: the
// top frame turns the first pad into key presses of the game's pad map and hands each
// press down the frame tree, where every frame fires it on its focused element.
(function () {
  'use strict';

  const self = window;
  const KEY_VALUES = { Space: ' ', KeyW: 'w', KeyA: 'a', KeyS: 's', KeyD: 'd', KeyR: 'r', KeyH: 'h', KeyM: 'm' };

  function fire(code, on) {
    const target = document.activeElement || document.body || document.documentElement;
    if (!target) return;
    try {
      target.dispatchEvent(new KeyboardEvent(on ? 'keydown' : 'keyup', {
        code, key: KEY_VALUES[code] || code, bubbles: true, cancelable: true,
      }));
    } catch (_) {
      // a document going away
    }
  }

  function pass(message) {
    let count = 0;
    try {
      count = self.frames.length;
    } catch (_) {
      return;
    }
    for (let i = 0; i < count; i++) {
      try {
        self.frames[i].postMessage(message, '*');
      } catch (_) {
        // a frame going away is skipped
      }
    }
  }

  self.addEventListener('message', (event) => {
    const data = event.data;
    if (!data || data.type !== 'glimra:key' || event.source !== self.parent) return;
    const code = String(data.code);
    const on = !!data.on;
    fire(code, on);
    pass({ type: 'glimra:key', code, on });
  });

  if (self !== self.top) return;

  const MAP = {PAD};
  const held = new Map();

  function send(code, on) {
    if ((held.get(code) || false) === on) return;
    held.set(code, on);
    fire(code, on);
    pass({ type: 'glimra:key', code, on });
  }

  function firstPad() {
    if (typeof navigator.getGamepads !== 'function') return null;
    for (const pad of navigator.getGamepads() || []) if (pad && pad.connected) return pad;
    return null;
  }

  function wantedCodes() {
    const wanted = new Set();
    const pad = firstPad();
    if (!pad || !document.hasFocus()) return wanted;
    for (const [number, code] of Object.entries(MAP.buttons || {})) {
      const button = pad.buttons[Number(number)];
      if (button && (button.pressed || button.value > 0.3)) wanted.add(code);
    }
    for (const entry of MAP.axes || []) {
      const value = Number(pad.axes[entry.axis]) || 0;
      if (value < -0.35) wanted.add(entry.neg);
      if (value > 0.35) wanted.add(entry.pos);
    }
    return wanted;
  }

  function frame() {
    // Asked first, so that a frame that fails leaves the loop running.
    requestAnimationFrame(frame);
    let wanted;
    try {
      wanted = wantedCodes();
    } catch (_) {
      return; // a pad list that cannot be read this frame
    }
    for (const [code, on] of held) if (on && !wanted.has(code)) send(code, false);
    for (const code of wanted) send(code, true);
  }
  requestAnimationFrame(frame);
})();
