// Morrowick Halt on the shared host: keys, both mouse buttons and mouse-look. The game turns
// its camera only under pointer lock, which is emulated while the pad is in use.
({
  match: new RegExp({HOSTS_SHARED_HOST_PATTERN} + '/morrowick/'),
  lock: true,
  ready: () => !!(window.__game && window.__game.ready),
  keys: { 0: 'Enter', 2: 'KeyR', 3: 'KeyE', 4: 'ShiftLeft', 10: 'ShiftLeft', 9: 'Escape', 8: 'KeyN' },
  axes: [{ axis: 0, neg: 'KeyA', pos: 'KeyD' }, { axis: 1, neg: 'KeyW', pos: 'KeyS' }],
  mouse: { 7: 0, 6: 2 },
  // Squared, so that small deflections aim finely: 1400 px/s across and 900 up and down at
  // full tilt, about 3 and 2 rad/s at the game's 0.0022 rad per pixel.
  step(pad, dt, api) {
    const x = api.axis(pad, 2);
    const y = api.axis(pad, 3);
    if (x !== 0 || y !== 0) api.look(Math.sign(x) * x * x * 1400 * dt, Math.sign(y) * y * y * 900 * dt);
  },
})
