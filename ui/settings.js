// Settings view: colour themes (kept in local storage and followed between
// windows), the library window's display mode, and the Remix account.
(function () {
  'use strict';

  const KEY = 'glimra.theme';
  const COLOURS = ['ink', 'rail', 'panel', 'panel2', 'line', 'fg', 'dim', 'amber', 'amber-ink', 'teal'];
  const THEMES = {
    glimra: {
      name: 'GLIMRA', note: "Slate, amber and teal. The launcher's own.",
      colours: ['#0d1418', '#121c21', '#18252b', '#1f3038', '#2a3d46', '#e6eef0', '#8fa5ad', '#f2b233', '#1b1403', '#4fc3c8'],
    },
    quillmar: {
      name: 'Quillmar', note: 'Near-black and one red.',
      colours: ['#08090c', '#0d0f14', '#12141a', '#191c23', '#1c1f26', '#f2f3f5', '#8b9099', '#ff3b30', '#ffffff', '#ff6a61'],
    },
    pennant: {
      name: 'Pennant', note: 'Red, blue and white.',
      colours: ['#061129', '#0b1e42', '#0f2550', '#143060', '#1b3f79', '#ffffff', '#93b0d8', '#e6485b', '#ffffff', '#3b86e0'],
    },
    kawaii: {
      name: 'Kawaii', note: 'Pink and lilac.',
      colours: ['#1a0a16', '#2a0f22', '#34142b', '#421a37', '#6b2a52', '#fff5fa', '#e3a9c9', '#ff6fb5', '#1a0a16', '#c084fc'],
    },
    hood: {
      name: 'Hood', note: 'Black and money green.',
      colours: ['#070b08', '#0f150f', '#132016', '#18291c', '#1c5c2f', '#f2fbf4', '#8fb79b', '#00c805', '#04140a', '#2ee87a'],
    },
  };
  const SWATCHES = ['ink', 'panel2', 'amber', 'teal'];

  let current = 'glimra';
  let fullscreen = false;
  let remix = false;
  // A choice or event newer than the get_settings answer wins over that answer.
  let displayChosen = false;
  let remixHeard = false;

  const known = (id) => Object.prototype.hasOwnProperty.call(THEMES, id);
  const colourOf = (theme, name) => theme.colours[COLOURS.indexOf(name)];

  function apply(id) {
    current = known(id) ? id : 'glimra';
    const theme = THEMES[current];
    const root = document.documentElement.style;
    for (const name of COLOURS) root.setProperty('--' + name, colourOf(theme, name));
    drawThemes();
  }

  function choose(id) {
    try {
      localStorage.setItem(KEY, id);
    } catch (_) { /* kept for this page only */ }
    apply(id);
  }

  function drawThemes() {
    const box = $('s-themes');
    box.replaceChildren();
    for (const [id, theme] of Object.entries(THEMES)) {
      const b = el('button', 'theme');
      b.type = 'button';
      b.dataset.theme = id;
      b.setAttribute('aria-pressed', id === current ? 'true' : 'false');
      const strip = el('span', 'sw');
      for (const name of SWATCHES) {
        const sw = el('span');
        sw.style.background = colourOf(theme, name);
        strip.append(sw);
      }
      b.append(strip, el('b', null, theme.name), el('span', 'tnote', theme.note));
      b.addEventListener('click', () => choose(id));
      box.append(b);
    }
  }

  function drawDisplay() {
    for (const b of $('s-display').querySelectorAll('[data-fs]')) {
      b.setAttribute('aria-pressed', (b.dataset.fs === 'true') === fullscreen ? 'true' : 'false');
    }
  }

  let displayPresses = 0;

  async function setDisplay(on) {
    displayChosen = true;
    fullscreen = on;
    drawDisplay();
    if (!bridge) return;
    const press = ++displayPresses;
    try {
      await bridge.invoke('set_display', { fullscreen: on });
    } catch (_) {
      // Not saved, and the window kept its mode: show what is saved, unless a newer press
      // has been made meanwhile.
      try {
        const saved = await bridge.invoke('get_settings');
        if (press !== displayPresses) return;
        fullscreen = !!saved && saved.fullscreen === true;
        drawDisplay();
      } catch (_) { /* the last state stays */ }
    }
  }

  function drawRemix() {
    const status = $('s-remix-status');
    status.textContent = remix ? 'Connected' : 'Not connected';
    status.classList.toggle('on', remix);
    $('s-remix').textContent = remix ? 'Switch Remix account' : 'Connect Remix account';
  }

  let stored = null;
  try {
    stored = localStorage.getItem(KEY);
  } catch (_) { /* no storage: the default theme */ }
  apply(stored || 'glimra');

  window.addEventListener('storage', (e) => {
    // A null key means the whole storage was cleared.
    if (e.key === KEY || e.key === null) apply(e.key === null ? 'glimra' : e.newValue || 'glimra');
  });

  for (const b of $('s-display').querySelectorAll('[data-fs]')) {
    b.addEventListener('click', () => setDisplay(b.dataset.fs === 'true'));
  }
  // F11 belongs to the browser unless there is a host window to switch.
  if (bridge && !OVERLAY) {
    window.addEventListener('keydown', (e) => {
      if (e.key !== 'F11') return;
      e.preventDefault();
      if (!e.repeat) setDisplay(!fullscreen);
    });
  }

  $('s-remix').addEventListener('click', () => {
    if (OVERLAY && typeof closeOverlay === 'function') closeOverlay();
    if (bridge) bridge.invoke('connect_remix', {}).catch(() => {});
  });

  try {
    const shell = window.__SHELL__;
    if (shell && typeof shell.listen === 'function') {
      Promise.resolve(shell.listen('glimra://remix', (event) => {
        remixHeard = true;
        remix = !!event && event.payload === true;
        drawRemix();
      })).catch(() => {});
    }
  } catch (_) { /* the status follows only the first read */ }

  if (bridge) {
    bridge.invoke('get_settings', {}).then((s) => {
      if (!displayChosen) fullscreen = !!s && s.fullscreen === true;
      if (!remixHeard) remix = !!s && s.remix === true;
      drawDisplay();
      drawRemix();
    }).catch(() => { /* windowed, not connected */ });
  }
  drawDisplay();
  drawRemix();
})();
