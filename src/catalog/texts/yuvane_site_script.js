// Yuvane Dusk: fits the game to the window and reports the game's stored high score
// whenever it rises.
(function () {
  'use strict';
  const PATH = '/html/' + {GAME_PATHS_YUVANE_UPLOAD} + '/';
  if (window !== window.top || location.hostname !== {HOSTS_HTML5_HOSTNAME} || !location.pathname.startsWith(PATH)) return;

  const KEY = 'LocalHighScore';
  const STYLE = [
    'html,body{margin:0!important;padding:0!important;width:100%!important;height:100%!important;' +
      'overflow:hidden!important;background:#000!important}',
    '.webgl-content{position:fixed!important;inset:0!important;left:0!important;top:0!important;' +
      'transform:none!important;width:100vw!important;height:100vh!important}',
    '#gameContainer{width:100vw!important;height:100vh!important}',
    '#gameContainer canvas{width:100%!important;height:100%!important;display:block}',
    '.footer{display:none!important}',
  ].join('\n');

  {PART_KEEP_STYLE}

  // A player-preferences entry: name length, name, type byte, four little-endian value bytes.
  function highScoreIn(bytes) {
    for (let at = 0; at + 20 <= bytes.length; at++) {
      if (bytes[at] !== KEY.length) continue;
      let named = true;
      for (let i = 0; i < KEY.length && named; i++) named = bytes[at + 1 + i] === KEY.charCodeAt(i);
      if (!named) continue;
      const type = bytes[at + 15];
      const value = new DataView(bytes.buffer, bytes.byteOffset + at + 16, 4);
      if (type === 0xfd) return value.getFloat32(0, true);
      if (type === 0xfe) return value.getInt32(0, true);
      return null;
    }
    return null;
  }

  function bytesOf(contents) {
    if (contents instanceof ArrayBuffer) return new Uint8Array(contents);
    if (ArrayBuffer.isView(contents)) return new Uint8Array(contents.buffer, contents.byteOffset, contents.byteLength);
    if (Array.isArray(contents)) return Uint8Array.from(contents);
    return new Uint8Array(0);
  }

  let best = -1;

  function found(value) {
    if (!(value > best)) return;
    const first = best === -1;
    best = value;
    if (first && value <= 0) return;
    try {
      const ipc = window.__SHELL_IPC__;
      if (!ipc || typeof ipc.invoke !== 'function') return;
      const answer = ipc.invoke('report_score', { result: { score: value } });
      if (answer && typeof answer.then === 'function') answer.then(undefined, () => {});
    } catch (_) {
      // no host, no report
    }
  }

  function look() {
    const request = indexedDB.open('/idbfs');
    // Looking must never create the game's database before the game does.
    request.onupgradeneeded = () => request.transaction.abort();
    request.onerror = (event) => event.preventDefault();
    request.onsuccess = () => {
      const db = request.result;
      db.onversionchange = () => db.close();
      let highest = null;
      const finish = (ok) => {
        db.close();
        if (ok && highest !== null) found(Math.floor(highest));
      };
      try {
        const cursor = db.transaction('FILE_DATA', 'readonly').objectStore('FILE_DATA').openCursor();
        cursor.onerror = (event) => {
          event.preventDefault();
          finish(false);
        };
        cursor.onsuccess = () => {
          const entry = cursor.result;
          if (!entry) {
            finish(true);
            return;
          }
          try {
            if (String(entry.key).endsWith('/PlayerPrefs') && entry.value && entry.value.contents) {
              const value = highScoreIn(bytesOf(entry.value.contents));
              if (value !== null && Number.isFinite(value) && (highest === null || value > highest)) highest = value;
            }
          } catch (_) {
            // an entry that does not read is passed over
          }
          entry.continue();
        };
      } catch (_) {
        finish(false);
      }
    };
  }

  keepStyle(STYLE);
  setInterval(() => {
    try {
      look();
    } catch (_) {
      // no database to look in
    }
  }, 3000);
})();
