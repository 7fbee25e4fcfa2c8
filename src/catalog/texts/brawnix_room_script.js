// Brawnix Arena: announces the invite code of the player's open private lobby, or the
// empty code when there is none to join.
(function () {
  'use strict';
  if (window !== window.top || location.hostname !== {HOSTS_BRAWNIX_HOSTNAME}) return;

  const ROOM_CODE = /^[A-Za-z0-9_-]{4,96}$/;
  let announced = null;

  function hidden(element) {
    if (element.hidden || element.getClientRects().length === 0) return true;
    return getComputedStyle(element).visibility === 'hidden';
  }

  function openCode() {
    const lobby = document.getElementById('private-lobby');
    if (!lobby || hidden(lobby) || lobby.dataset.state !== 'lobby') return '';
    const input = lobby.querySelector('.pl-invite input');
    let code = '';
    try {
      code = new URL(input.value).searchParams.get('join') || '';
    } catch (_) {
      return '';
    }
    const count = lobby.querySelector('.pl-count');
    const players = count && /(\d+)\s*\/\s*(\d+)/.exec(count.textContent || '');
    if (players && Number(players[1]) >= Number(players[2])) return '';
    return ROOM_CODE.test(code) ? code : '';
  }

  setInterval(() => {
    let code;
    try {
      code = openCode();
    } catch (_) {
      return; // the page changed under us: the next tick looks again
    }
    if (code === announced) return;
    announced = code;
    try {
      window.postMessage({ type: 'glimra:room', code }, '*');
    } catch (_) {
      // nothing to reach
    }
  }, 1500);
})();
