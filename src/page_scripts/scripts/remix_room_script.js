// The game frame of a Remix game: reports the room's code while the game's own test says
// it may be joined, and the empty text when it may not.
(function () {
  'use strict';

  const SITE = {SITE};
  const EVERY_MS = 1500;
  try {
    if (!location.hostname.endsWith('.games.' + SITE)) return;
  } catch (_) {
    return;
  }

  const OPEN = {OPEN};
  let last = null; // the code last posted

  function currentRoom() {
    try {
      const sdk = window.RemixSDK;
      const realtime = sdk && sdk.realtime;
      return (realtime && realtime.room) || null;
    } catch (_) {
      return null;
    }
  }

  function codeOf(room) {
    if (!room || room.ended || typeof room.code !== 'string') return '';
    try {
      return OPEN(room) ? room.code : '';
    } catch (_) {
      return '';
    }
  }

  function check() {
    let code = '';
    try {
      code = codeOf(currentRoom());
    } catch (_) {
      code = '';
    }
    if (code === last) return;
    last = code;
    try {
      window.top.postMessage({ type: 'glimra:room', code: code }, '*');
    } catch (_) {
      // the top window is gone
    }
  }

  setInterval(check, EVERY_MS);
})();
