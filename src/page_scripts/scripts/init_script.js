// Runs at the start of every document of a game window, in every frame.
// The host fills each brace-wrapped upper-case name with a JSON literal, in one pass.
(function () {
  'use strict';

  const VERSION = {VERSION};
  const SESSION = {SESSION};
  const JOIN = {JOIN};
  const JOIN_UNTIL = {JOIN_UNTIL};
  const PLAYER = {PLAYER};
  const ENGINE_DOMAIN = {ENGINE_DOMAIN};

  const self = window;
  const isTop = self === self.top;
  const PromiseCtor = Promise;

  function post(target, message) {
    try {
      target.postMessage(message, '*');
    } catch (_) {
      // a frame that cannot be reached is skipped
    }
  }

  function sendUp(message) {
    let top = null;
    try {
      top = self.top;
    } catch (_) {
      return;
    }
    if (top) post(top, message);
  }

  // Frames that do not exist yet receive nothing; each one that does gets its own post.
  function sendDown(message) {
    let count = 0;
    try {
      count = self.frames.length;
    } catch (_) {
      return;
    }
    for (let i = 0; i < count; i++) {
      let child = null;
      try {
        child = self.frames[i];
      } catch (_) {
        continue;
      }
      if (child) post(child, message);
    }
  }

  function onEngineDomain() {
    if (typeof ENGINE_DOMAIN !== 'string' || ENGINE_DOMAIN === '') return false;
    let host = '';
    try {
      host = String(self.location.hostname).toLowerCase();
    } catch (_) {
      return false;
    }
    const domain = ENGINE_DOMAIN.toLowerCase();
    return host !== '' && (host === domain || host.endsWith('.' + domain));
  }

  // Page globals.
  self.__GLIMRA__ = VERSION;
  const onDomain = onEngineDomain();
  if (SESSION !== null && onDomain) self.__GLIMRA_SESSION__ = SESSION;
  if (JOIN !== null && onDomain && Date.now() < JOIN_UNTIL) self.__GLIMRA_JOIN__ = JOIN;
  if (PLAYER !== null) self.__GLIMRA_PLAYER__ = PLAYER;

  // Relays from the top frame down.
  self.__glimraJoin = function (code) {
    sendDown({ type: 'glimra:join', code: String(code) });
  };
  self.__glimraPress = function (code) {
    sendDown({ type: 'glimra:press', code: String(code) });
  };

  function pressKey(code) {
    const doc = self.document;
    const target = (doc && (doc.activeElement || doc.body || doc.documentElement)) || null;
    if (!target) return;
    for (const kind of ['keydown', 'keyup']) {
      try {
        target.dispatchEvent(new KeyboardEvent(kind, { key: code, code, bubbles: true, cancelable: true }));
      } catch (_) {
        // a page that breaks its own key handler keeps the relay going
      }
    }
  }

  // The state of this document.
  let fullscreenOn = true; // game windows open fullscreen
  let fullscreenAsker = null; // the element that last asked
  let fullscreenShown = null; // what the page is told, once the window's state has come back
  let padHold = false;
  let releaseWait = false;

  function fireFullscreenChange() {
    for (const kind of ['fullscreenchange', 'webkitfullscreenchange']) {
      try {
        self.document.dispatchEvent(new Event(kind, { bubbles: true }));
      } catch (_) {
        // one listener's failure does not stop the other event
      }
    }
  }

  // The top frame hears the host and its own scripts; every other frame hears its parent.
  function fromAccepted(source) {
    return isTop ? source === self : source === self.parent;
  }

  self.addEventListener('message', (event) => {
    const data = event.data;
    if (!data || typeof data !== 'object') return;
    const source = event.source;
    switch (data.type) {
      case 'glimra:press':
        if (isTop || source !== self.parent) return;
        pressKey(String(data.code));
        sendDown(data);
        return;
      case 'glimra:join':
        if (isTop || source !== self.parent) return;
        sendDown(data);
        return;
      case 'glimra:fs-state':
        if (!fromAccepted(source)) return;
        fullscreenOn = !!data.on;
        fullscreenShown = fullscreenOn ? fullscreenAsker : null;
        if (!fullscreenOn) fullscreenAsker = null;
        fireFullscreenChange();
        sendDown(data);
        return;
      case 'glimra:pad-hold':
        if (!fromAccepted(source)) return;
        padHold = !!data.on;
        if (!padHold) releaseWait = true;
        sendDown(data);
        return;
      default:
    }
  });

  // Fullscreen: the window is the only fullscreen; the page only asks the top frame for it.
  try {
    const resolved = () => PromiseCtor.resolve();
    const getter = (get) => ({ get, configurable: true, enumerable: true });
    const current = function () {
      return fullscreenOn ? fullscreenShown || self.document.documentElement : null;
    };
    const docProto = Document.prototype;
    const elemProto = Element.prototype;
    Object.defineProperty(docProto, 'fullscreenElement', getter(current));
    Object.defineProperty(docProto, 'webkitFullscreenElement', getter(current));
    Object.defineProperty(docProto, 'fullscreen', getter(() => fullscreenOn));
    Object.defineProperty(docProto, 'webkitIsFullScreen', getter(() => fullscreenOn));
    Object.defineProperty(docProto, 'fullscreenEnabled', getter(() => true));
    const request = function () {
      fullscreenAsker = this;
      sendUp({ type: 'glimra:fs', on: true });
      return resolved();
    };
    const exit = function () {
      sendUp({ type: 'glimra:fs', on: false });
      return resolved();
    };
    const method = (value) => ({ value, configurable: true, enumerable: true, writable: true });
    Object.defineProperty(elemProto, 'requestFullscreen', method(request));
    Object.defineProperty(elemProto, 'webkitRequestFullscreen', method(request));
    Object.defineProperty(docProto, 'exitFullscreen', method(exit));
    Object.defineProperty(docProto, 'webkitExitFullscreen', method(exit));
  } catch (_) {
    // an engine that will not let us replace these keeps its own
  }

  // Gamepad hold: the game sees the pads at rest while the overlay is open, and gets them
  // back only once every button and stick is let go, so the press that closed it is not seen.
  try {
    const navProto = Navigator.prototype;
    const realGetGamepads = navProto.getGamepads;
    if (typeof realGetGamepads === 'function') {
      const LIMIT = 0.3;
      const inUse = (pad) => {
        if (!pad) return false;
        for (const button of pad.buttons || []) {
          if (button && (button.pressed || button.value > LIMIT)) return true;
        }
        for (const axis of pad.axes || []) {
          if (Math.abs(axis) > LIMIT) return true;
        }
        return false;
      };
      const atRest = (pad) => {
        if (!pad) return pad;
        return {
          id: pad.id,
          index: pad.index,
          connected: pad.connected,
          mapping: pad.mapping,
          timestamp: pad.timestamp,
          vibrationActuator: pad.vibrationActuator,
          axes: Array.from(pad.axes || [], () => 0),
          buttons: Array.from(pad.buttons || [], () => ({ pressed: false, touched: false, value: 0 })),
        };
      };
      const getGamepads = function getGamepads() {
        const list = realGetGamepads.call(this);
        if (!padHold && !releaseWait) return list;
        const pads = Array.from(list || []);
        if (releaseWait && !padHold && !pads.some(inUse)) {
          releaseWait = false;
          return list;
        }
        return pads.map(atRest);
      };
      Object.defineProperty(navProto, 'getGamepads', {
        value: getGamepads, configurable: true, enumerable: true, writable: true,
      });
    }
  } catch (_) {
    // without the Gamepad API there is nothing to hold
  }

  // F11 and Shift+Tab belong to the launcher; frames below the top pass them up.
  if (isTop) return;
  self.addEventListener('keydown', (event) => {
    if (!event.isTrusted) return; // a tap of a controller script belongs to the game
    let message = null;
    if (event.key === 'F11') message = { type: 'glimra:f11' };
    else if (event.key === 'Tab' && event.shiftKey) message = { type: 'glimra:overlay' };
    if (!message) return;
    event.preventDefault();
    event.stopPropagation();
    sendUp(message);
  }, true);
})();
