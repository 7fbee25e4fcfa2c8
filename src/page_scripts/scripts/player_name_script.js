// Runs at the start of the game's top document: copies the launcher's player name into
// the game's own storage, so the game shows the name the player goes by.
(function () {
  'use strict';
  if (window !== window.top || location.hostname !== {HOST}) return;
  const player = window.__GLIMRA_PLAYER__;
  if (!player || typeof player !== 'object' || typeof player.name !== 'string' || !player.name) return;
  try {
    window.localStorage.setItem({KEY}, player.name);
  } catch (_) {
    // storage refused: the game keeps its own name
  }
})();
