// Fennix Trail on the shared host: menus are driven with taps of Enter, Escape and Tab; in
// play A jumps, the triggers fire and the right stick looks.
({
  match: new RegExp({HOSTS_SHARED_HOST_PATTERN} + '/fennix/'),
  ready: () => !!(window.FENNIX && window.FENNIX.ready),
  keys: { 2: 'KeyR', 3: 'KeyQ', 5: 'KeyC', 11: 'KeyC' },
  axes: [{ axis: 0, neg: 'KeyA', pos: 'KeyD' }, { axis: 1, neg: 'KeyW', pos: 'KeyS' }],
  state: { mode: 'menu', modal: null, at: 0 },
  tap(code, shift) {
    for (const type of ['keydown', 'keyup']) {
      try {
        document.dispatchEvent(new KeyboardEvent(type, {
          code, key: code === 'Space' ? ' ' : code, shiftKey: !!shift, bubbles: true, cancelable: true,
        }));
      } catch (_) {
        // a document going away
      }
    }
  },
  step(pad, dt, api, b, down) {
    const now = performance.now();
    // The game's own state, read at most every 200 ms; the first step reads at once.
    if (this.state.at === 0 || now - this.state.at > 200) {
      try {
        const state = window.FENNIX.state();
        this.state.mode = state.mode;
        this.state.modal = state.modal;
      } catch (_) {
        // keeps what it knew
      }
      this.state.at = now;
    }
    if (down[9]) this.tap('Escape');
    if (this.state.mode !== 'playing' || this.state.modal) {
      api.button(0, false);
      api.button(2, false);
      if (down[0]) this.tap('Enter');
      if (down[1]) this.tap('Escape');
      if (down[13] || down[15]) this.tap('Tab');
      if (down[12] || down[14]) this.tap('Tab', true);
      return;
    }
    if (down[0]) this.tap('Space');
    api.button(0, !!b[7]);
    api.button(2, !!b[6]);
    const x = api.axis(pad, 2);
    const y = api.axis(pad, 3);
    if (x !== 0 || y !== 0) api.look(Math.sign(x) * x * x * 1200 * dt, Math.sign(y) * y * y * 700 * dt);
  },
})
