// Runs at the start of a game window's top document: the one place where the page's
// messages become host commands.
(function () {
  'use strict';

  const self = window;
  if (self !== self.top) return;

  // Answers are never awaited: a refused or missing host changes nothing on the page.
  function callHost(name, args) {
    try {
      const ipc = self.__SHELL_IPC__;
      if (!ipc || typeof ipc.invoke !== 'function') return;
      const answer = ipc.invoke(name, args);
      if (answer && typeof answer.then === 'function') answer.then(undefined, () => {});
    } catch (_) {
      // no host, no call
    }
  }

  function post(target, message) {
    try {
      target.postMessage(message, '*');
    } catch (_) {
      // nothing to reach
    }
  }

  let fullscreenOn = true; // game windows open fullscreen

  function setFullscreen(on) {
    fullscreenOn = !!on;
    callHost('set_fullscreen', { on: fullscreenOn });
    // The init script in this frame spreads the state down the frame tree.
    post(self, { type: 'glimra:fs-state', on: fullscreenOn });
  }

  function toggleOverlay() {
    callHost('toggle_overlay', {});
  }

  function reportRoom(code) {
    callHost('set_room', { code: code ? String(code) : '' });
  }
  self.__glimraRoom = reportRoom;

  // Messages count only from this window and the frames inside it: a pop-up or an opener
  // must not be able to switch the game's fullscreen, open its overlay, advertise a room or
  // post a score in this game's name.
  function inFrameTree(source) {
    if (!source) return false;
    const pending = [self];
    for (let visited = 0; pending.length > 0 && visited < 4096; visited++) {
      const frame = pending.pop();
      if (frame === source) return true;
      let count = 0;
      try {
        count = frame.length;
      } catch (_) {
        continue;
      }
      for (let i = 0; i < count; i++) {
        try {
          const child = frame[i];
          if (child) pending.push(child);
        } catch (_) {
          // a frame going away is skipped
        }
      }
    }
    return false;
  }

  // Only the player's own keystrokes: the controller scripts tap Shift+Tab and Escape into
  // the game's menus, and those taps are the game's.
  self.addEventListener('keydown', (event) => {
    if (!event.isTrusted) return;
    if (event.key === 'Tab' && event.shiftKey) {
      event.preventDefault();
      event.stopPropagation();
      toggleOverlay();
    } else if (event.key === 'F11') {
      event.preventDefault();
      setFullscreen(!fullscreenOn);
    }
  }, true);

  // Every message this script acts on, by type (no prototype: no other name is one).
  const MESSAGES = Object.assign(Object.create(null), {
    'glimra:f11': () => setFullscreen(!fullscreenOn),
    'glimra:fs': (data) => setFullscreen(data.on),
    'glimra:overlay': () => toggleOverlay(),
    'glimra:room': (data) => reportRoom(typeof data.code === 'string' ? data.code : ''),
    'glimra:score': (data) => {
      const result = data.result;
      if (result !== null && typeof result === 'object') callHost('report_score', { result });
    },
  });

  self.addEventListener('message', (event) => {
    const data = event.data;
    if (!data) return;
    const type = data.type;
    const handle = typeof type === 'string' ? MESSAGES[type] : undefined;
    if (!handle || !inFrameTree(event.source)) return;
    handle(data);
  });
})();
