// Remix pages: reports whether the player is signed in to Remix. In the sign-in window it
// also opens the site's sign-in prompt once and asks for the window to close after a
// sign-in it saw happen.
(function () {
  'use strict';

  const CONNECT = {CONNECT};
  const SITE = {SITE};
  const GUEST_KEY = 'glimra.remixGuest';
  const EVERY_MS = 1500;
  try {
    if (window !== window.top) return;
    const host = location.hostname;
    if (host !== SITE && !host.endsWith('.' + SITE)) return;
  } catch (_) {
    return;
  }

  let last = null; // the state last reported
  let seen = null; // the previous reading
  let count = 0; // equal readings in a row
  let asked = false; // the prompt was clicked in this page

  function labelOf(button) {
    return button.getAttribute('aria-label') || button.getAttribute('title') || button.textContent || '';
  }

  // The site shows this prompt only to a player who is not signed in.
  function signInPrompt() {
    const buttons = document.getElementsByTagName('button');
    for (let i = 0; i < buttons.length; i++) {
      if (labelOf(buttons[i]).toLowerCase().indexOf('save progress') >= 0) return buttons[i];
    }
    return null;
  }

  function hasDownloadLink() {
    const links = document.getElementsByTagName('a');
    for (let i = 0; i < links.length; i++) {
      if (links[i].getAttribute('href') === '/download') return true;
    }
    return false;
  }

  function setGuestMark() {
    try {
      sessionStorage.setItem(GUEST_KEY, '1');
    } catch (_) {
      // no storage: the mark is simply missing
    }
    return true;
  }

  function hasGuestMark() {
    try {
      return sessionStorage.getItem(GUEST_KEY) === '1';
    } catch (_) {
      return false;
    }
  }

  function report(connected, done) {
    try {
      const ipc = window.__SHELL_IPC__;
      if (!ipc || typeof ipc.invoke !== 'function') return;
      const answer = ipc.invoke('set_remix', { connected: connected, done: done });
      if (answer && typeof answer.then === 'function') answer.then(undefined, () => {});
    } catch (_) {
      // no host, no report
    }
  }

  function check() {
    try {
      // The link stands on every finished page of the site; before it, the page is not drawn.
      if (!hasDownloadLink()) return;
      const prompt = signInPrompt();
      const signedIn = prompt === null;
      count = signedIn === seen ? count + 1 : 1;
      seen = signedIn;
      if (CONNECT && !signedIn) setGuestMark();
      if (CONNECT && prompt && !asked) {
        asked = true;
        prompt.click();
      }
      if (count < 2 || signedIn === last) return;
      last = signedIn;
      report(signedIn, CONNECT && signedIn && hasGuestMark());
    } catch (_) {
      // the next check tries again
    }
  }

  setInterval(check, EVERY_MS);
})();
