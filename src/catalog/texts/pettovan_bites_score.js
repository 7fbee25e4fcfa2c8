// Pettovan Bites, in the Remix game frame: sends the result screen's score and place up
// once the score has held still for a tick.
(function () {
  'use strict';
  const GAMES_DOMAIN = '.games.' + {HOSTS_REMIX_HOSTNAME};
  if (!String(location.hostname).endsWith(GAMES_DOMAIN)) return;

  let reported = false;
  let previous = null;

  function number(element) {
    const digits = String((element && element.textContent) || '').replace(/[^0-9]/g, '');
    return digits ? parseInt(digits, 10) : null;
  }

  function tick() {
    const kicker = document.querySelector('[data-kicker]');
    const up = !!kicker && /wrap/i.test(kicker.textContent || '') && kicker.getClientRects().length > 0;
    if (!up) {
      reported = false;
      previous = null;
      return;
    }
    if (reported) return;
    let box = kicker.parentElement;
    while (box && !box.querySelector('[data-score]')) box = box.parentElement;
    if (!box) return;
    const score = number(box.querySelector('[data-score]'));
    // A count-up animation reads differently from tick to tick: wait until it holds.
    if (score === null || score !== previous) {
      previous = score;
      return;
    }
    reported = true;
    const place = number(box.querySelector('[data-place]')) || 0;
    try {
      window.top.postMessage({ type: 'glimra:score', result: { score, place } }, '*');
    } catch (_) {
      // the top window cannot be reached
    }
  }

  setInterval(() => {
    try {
      tick();
    } catch (_) {
      // the next tick tries again
    }
  }, 1000);
})();
