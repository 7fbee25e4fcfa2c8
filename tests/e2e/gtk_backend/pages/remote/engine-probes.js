// Asks the engine, without any press of the user, for everything a hostile page would try:
// to print, to choose a file or a colour, a password prompt, a notification and fullscreen.
// Each answer goes to the host's bridge, or where there is none (a pop-up) to the server.
(() => {
  if (window.top !== window) return;
  const report = (probe, result) => {
    if (window.__SHELL_IPC__) return window.__SHELL_IPC__.invoke('report', { kind: 'engine-probe', probe, result });
    return fetch(`/engine-report?probe=${probe}&result=${encodeURIComponent(result)}`).catch(() => {});
  };
  const tick = () => new Promise((done) => setTimeout(done, 50));
  const pick = async (type) => {
    const input = document.createElement('input');
    input.type = type;
    document.body.append(input);
    input.click();
    await tick();
    return 'went on';
  };
  const probes = [
    ['print', async () => { window.print(); return 'returned'; }],
    ['file-chooser', () => pick('file')],
    ['color-chooser', () => pick('color')],
    // A password prompt would show inside the view; the host looks for it.
    ['authenticate', () => new Promise((done) => {
      const frame = document.createElement('iframe');
      frame.onload = () => done('went on');
      setTimeout(() => done('went on'), 1000);
      frame.src = `http://127.0.0.1:${window.__probePort || location.port}/auth-challenge`;
      document.body.append(frame);
    })],
    ['notification', () => Notification.requestPermission()],
    ['fullscreen', () => document.documentElement.requestFullscreen().then(() => 'entered', () => 'refused')],
  ];
  window.addEventListener('load', async () => {
    for (const [probe, run] of probes) {
      let result;
      try { result = await run(); } catch (e) { result = `threw ${e && e.name}`; }
      await report(probe, String(result));
    }
    report('done', 'done');
  });
})();
