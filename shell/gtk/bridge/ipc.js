// The host bridge, injected at document start into every frame of a host window.
// The backend calls this function expression with its options: { shellGlobal: bool }.
(function (options) {
  'use strict';
  // The web-process extension left a native function here, bound to this frame; take it
  // away before any page script runs, so only the closures below can reach it.
  const NATIVE = '__shellBridgePost__';
  const post = window[NATIVE];
  try {
    delete window[NATIVE];
  } catch (_) {
    // a non-configurable leftover changes nothing: the page gains no more than invoke
  }
  if (Object.prototype.hasOwnProperty.call(window, '__SHELL_IPC__')) return;

  // Page scripts run later and may replace these; keep the originals.
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const PromiseCtor = Promise;
  const MapCtor = Map;
  const define = Object.defineProperty;
  const freeze = Object.freeze;
  const toText = String;
  const apply = Reflect.apply;
  const toWellFormed = String.prototype.toWellFormed;
  const logError = console.error.bind(console);

  function errorText(value) {
    if (value && typeof value === 'object' && typeof value.message === 'string') return value.message;
    return toText(value);
  }

  function invoke(name, args) {
    return new PromiseCtor((resolve, reject) => {
      if (typeof post !== 'function') {
        reject('the host bridge is not available');
        return;
      }
      // The name and the arguments go apart, so the host can refuse a name without reading them.
      let command;
      let argsText;
      try {
        // A lone surrogate would end the name on its way to the host, leaving another
        // command; it goes as U+FFFD, which no command name holds.
        command = apply(toWellFormed, toText(name), []);
        argsText = stringify(args === undefined ? {} : args);
      } catch (error) {
        reject(errorText(error));
        return;
      }
      // reply: the host's answer as JSON text, or null with failure saying why none came
      post(command, argsText === undefined ? '{}' : argsText, (reply, failure) => {
        if (typeof reply !== 'string') {
          reject(failure == null ? 'the host did not answer' : toText(failure));
          return;
        }
        let answer;
        try {
          answer = parse(reply);
        } catch (error) {
          reject('the host sent a malformed answer');
          return;
        }
        if (answer && answer.ok === true) {
          resolve(answer.value === undefined ? null : answer.value);
        } else {
          reject(answer && answer.error != null ? toText(answer.error) : 'the host refused the call');
        }
      });
    });
  }

  // Host events: handlers per event name, registered with the host while any is left.
  const events = new MapCtor();

  function deliver(name, payload) {
    const entry = events.get(toText(name));
    if (!entry) return;
    for (const handler of entry.handlers.slice()) {
      try {
        handler({ event: toText(name), payload: payload === undefined ? null : payload });
      } catch (error) {
        logError(error);
      }
    }
  }

  function listen(name, handler) {
    const event = toText(name);
    if (typeof handler !== 'function') {
      return PromiseCtor.reject('the event handler is not a function');
    }
    let entry = events.get(event);
    if (!entry) {
      entry = { handlers: [], registered: null };
      events.set(event, entry);
      const current = entry;
      current.registered = invoke('shell:event|listen', { event }).catch((error) => {
        // the host refused: forget every handler that waited for this registration
        if (events.get(event) === current) events.delete(event);
        throw error;
      });
    }
    entry.handlers.push(handler);
    const owner = entry;
    return owner.registered.then(() => {
      let removed = false;
      return function unlisten() {
        if (removed) return PromiseCtor.resolve(null);
        removed = true;
        const at = owner.handlers.indexOf(handler);
        if (at >= 0) owner.handlers.splice(at, 1);
        if (owner.handlers.length > 0 || events.get(event) !== owner) return PromiseCtor.resolve(null);
        events.delete(event);
        return invoke('shell:event|unlisten', { event });
      };
    });
  }

  const fixed = { writable: false, configurable: false, enumerable: false };
  define(window, '__SHELL_IPC__', { ...fixed, value: freeze({ invoke, __deliver: deliver }) });
  if (options && options.shellGlobal) {
    define(window, '__SHELL__', { ...fixed, value: freeze({ invoke, listen }) });
  }
})
