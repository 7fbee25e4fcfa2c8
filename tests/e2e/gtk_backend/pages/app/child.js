// A same-origin child frame: it reaches the host through its own bridge.
(async () => {
  const ipc = window.__SHELL_IPC__;
  const echo = await ipc.invoke('echo', { from: 'child' }).catch((error) => 'rejected: ' + error);
  await ipc.invoke('report', { kind: 'child', order: (window.__order || []).slice(), echo });
})();
