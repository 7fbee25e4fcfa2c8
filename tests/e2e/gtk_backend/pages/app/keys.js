// Reports every key the page receives.
(() => {
  const report = (args) => window.__SHELL_IPC__.invoke('report', args);
  for (const type of ['keydown', 'keyup']) {
    window.addEventListener(type, (e) => {
      report({ kind: 'key', type, key: e.key, code: e.code, shift: e.shiftKey });
    }, true);
  }
  window.addEventListener('load', () => {
    document.getElementById('second').focus();
    report({ kind: 'keys-ready' });
  });
})();
