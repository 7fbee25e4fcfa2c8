// The top frame of the bridge test: what the page sees of the host, reported back.
(async () => {
  const ipc = window.__SHELL_IPC__;
  const report = (args) => ipc.invoke('report', args);
  const result = {
    kind: 'top',
    secure: window.isSecureContext,
    subtle: typeof crypto.subtle,
    inline: window.inlineRan === true,
    order: (window.__order || []).slice(),
    ipcAtInit: window.__ipcAtInit || null,
    strict: window.__strict === true,
  };
  try { window.__SHELL_IPC__ = null; } catch (_) {}
  try { delete window.__SHELL__; } catch (_) {}
  try { window.__SHELL_IPC__.invoke = null; } catch (_) {}
  result.ipcKept = window.__SHELL_IPC__ === ipc && typeof ipc.invoke === 'function';
  result.shellKept = typeof window.__SHELL__ === 'object' && typeof window.__SHELL__.listen === 'function';
  result.nativeHidden = !('__shellBridgePost__' in window);
  try {
    result.echo = await ipc.invoke('echo', { x: 1, text: 'grüße' });
  } catch (error) {
    result.echo = 'rejected: ' + error;
  }
  try {
    await window.__SHELL__.invoke('fail', { text: 'nope' });
    result.fail = 'resolved';
  } catch (error) {
    result.fail = error;
    result.failType = typeof error;
  }
  try {
    await ipc.invoke('hold', {});
    result.hold = 'resolved';
  } catch (error) {
    result.hold = 'rejected';
  }
  await report(result);

  const remote = new URLSearchParams(location.search).get('remote');
  const add = () => {
    const frame = document.createElement('iframe');
    frame.src = remote + '/remote-child.html';
    document.body.appendChild(frame);
  };
  if (document.body) add(); else document.addEventListener('DOMContentLoaded', add);
})();
