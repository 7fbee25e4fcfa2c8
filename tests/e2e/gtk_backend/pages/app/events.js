// Host events: two handlers of one event, then both removed again.
(async () => {
  const shell = window.__SHELL__;
  const report = (args) => shell.invoke('report', args);
  const first = await shell.listen('test://ping', (e) => report({ kind: 'event', handler: 1, event: e.event, payload: e.payload }));
  const second = await shell.listen('test://ping', (e) => report({ kind: 'event', handler: 2, event: e.event, payload: e.payload }));
  let refused = null;
  try {
    await shell.listen('test://refused', () => {});
  } catch (error) {
    refused = error;
  }
  window.testUnlistenFirst = first;
  window.testUnlistenSecond = second;
  await report({ kind: 'listening', refused, unlistenType: typeof first });
})();
