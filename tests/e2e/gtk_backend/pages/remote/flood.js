// Keeps as many calls waiting as a frame may, each answered at once but slow to serve, for as
// long as the frame lives: a page that calls as fast as it is answered.
window.floodCalls = (from) => {
  const ipc = window.__SHELL_IPC__;
  const again = () => ipc.invoke('slow', { from }).then(again, () => {});
  for (let i = 0; i < 64; i++) again();
};
