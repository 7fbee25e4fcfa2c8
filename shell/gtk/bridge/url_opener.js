// Links that ask for a new tab open with the system's default handler instead.
// Runs after the page's own click handlers: a bubbling listener on the window.
(function () {
  'use strict';
  const ipc = window.__SHELL_IPC__;
  if (!ipc || typeof ipc.invoke !== 'function') return;
  const invoke = ipc.invoke;
  const URLCtor = URL;
  const OPENED_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];

  function attributeText(value) {
    // SVG links carry animated strings
    if (typeof value === 'string') return value;
    if (value && typeof value.baseVal === 'string') return value.baseVal;
    return '';
  }

  function linkOf(event) {
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [event.target];
    for (const node of path) {
      if (!node || node.nodeType !== 1) continue;
      const name = node.localName;
      if ((name === 'a' || name === 'area') && node.hasAttribute('href')) return node;
    }
    return null;
  }

  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    const link = linkOf(event);
    if (!link) return;
    const newTab = attributeText(link.target).toLowerCase() === '_blank' || event.ctrlKey || event.shiftKey;
    if (!newTab) return;
    let url;
    try {
      url = new URLCtor(attributeText(link.href) || link.getAttribute('href'), document.baseURI);
    } catch (_) {
      return;
    }
    if (!OPENED_SCHEMES.includes(url.protocol)) return;
    event.preventDefault();
    invoke('shell:opener|open_url', { url: url.href }).catch(() => {});
  }, false);
})();
