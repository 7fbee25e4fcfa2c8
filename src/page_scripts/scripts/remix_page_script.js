// Remix game pages: the game frame fills the window and the rest of the site's page is
// hidden, its dialogs excepted. The sheet is adopted, not put into the page: the site
// rebuilds its whole document and throws away what it did not put there itself.
(function () {
  'use strict';

  const SITE = {SITE};
  try {
    if (window !== window.top) return;
    const host = location.hostname;
    if (host !== SITE && !host.endsWith('.' + SITE)) return;
  } catch (_) {
    return;
  }

  const FRAME = 'iframe[src*=' + JSON.stringify('.games.' + SITE) + ']';
  const HOLDS_FRAME = ':has(' + FRAME + ')';
  const DIALOG = '[role="dialog"],[role="alertdialog"]';
  const IN_DIALOG = '[role="dialog"] *,[role="alertdialog"] *';
  const important = (declarations) => '{' + declarations.map((d) => d + '!important').join(';') + '}';

  const CSS = [
    'html,body' + important(['overflow:hidden', 'background:#000']),
    HOLDS_FRAME + important(['transform:none', 'filter:none', 'contain:none', 'backdrop-filter:none',
      'perspective:none', 'will-change:auto']),
    FRAME + important(['position:fixed', 'inset:0', 'width:100vw', 'height:100vh', 'max-width:none',
      'max-height:none', 'margin:0', 'border:0', 'border-radius:0', 'transform:none', 'z-index:2147483646']),
    'body *:not(' + HOLDS_FRAME + '):not(' + FRAME + '):not(' + DIALOG + '):not(' + IN_DIALOG + ')' +
      important(['visibility:hidden']),
    // visibility is inherited: a dialog inside a hidden part of the page must show again.
    DIALOG + important(['z-index:2147483647', 'visibility:visible']),
  ].join('');

  let sheet = null;
  try {
    sheet = new CSSStyleSheet();
    sheet.replaceSync(CSS);
  } catch (_) {
    sheet = null;
  }

  function addSheet() {
    const adopted = Array.prototype.slice.call(document.adoptedStyleSheets);
    if (adopted.indexOf(sheet) < 0) document.adoptedStyleSheets = adopted.concat([sheet]);
  }

  function addStyleElement() {
    if (document.getElementById('glimra-remix')) return;
    const style = document.createElement('style');
    style.id = 'glimra-remix';
    style.textContent = CSS;
    (document.head || document.documentElement).appendChild(style);
  }

  function add() {
    try {
      if (sheet) addSheet();
      else addStyleElement();
    } catch (_) {
      // tried again in a second
    }
  }

  add();
  document.addEventListener('DOMContentLoaded', add);
  setInterval(add, 1000);
})();
