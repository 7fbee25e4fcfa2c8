// What the X server says about the program's windows.
'use strict';
const { run } = require('./host_process');

// Absolute position, size and map state of one X window.
async function windowGeometry(id) {
  const { stdout, code } = await run('xwininfo', ['-id', id]);
  if (code !== 0) return null;
  const field = (name) => {
    const match = stdout.match(new RegExp(`${name}:\\s+(-?\\d+)`));
    return match ? Number(match[1]) : null;
  };
  const mapState = (stdout.match(/Map State:\s+(\w+)/) || [])[1] || null;
  return {
    x: field('Absolute upper-left X'),
    y: field('Absolute upper-left Y'),
    width: field('Width'),
    height: field('Height'),
    viewable: mapState === 'IsViewable',
  };
}

// The window manager's state atoms of one window (_NET_WM_STATE_ABOVE and the like).
async function windowStates(id) {
  const { stdout } = await run('xprop', ['-id', id, '_NET_WM_STATE']);
  return stdout.match(/_NET_WM_STATE_[A-Z_]+/g) || [];
}

// The windows the window manager manages, as {id (decimal text), title}; GTK's own hidden
// leader window, which carries the program's name too, is not among them.
async function managedWindows() {
  const { stdout } = await run('wmctrl', ['-l']);
  return stdout.split('\n').filter(Boolean).map((line) => {
    const match = line.match(/^(0x[0-9a-f]+)\s+\S+\s+\S+\s?(.*)$/i);
    return match ? { id: String(parseInt(match[1], 16)), title: match[2] } : null;
  }).filter(Boolean);
}

// The rectangle of a window with the window manager's frame around it.
async function outerGeometry(id) {
  const inner = await windowGeometry(id);
  if (!inner) return null;
  const { stdout } = await run('xprop', ['-id', id, '_NET_FRAME_EXTENTS']);
  const match = stdout.match(/=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)/);
  const [left, right, top, bottom] = match ? match.slice(1).map(Number) : [0, 0, 0, 0];
  return { x: inner.x - left, y: inner.y - top, width: inner.width + left + right, height: inner.height + top + bottom, top };
}

async function activeWindowName() {
  const { stdout } = await run('xdotool', ['getactivewindow', 'getwindowname']);
  return stdout.trim();
}

// Saves the whole screen as a PNG.
async function screenshot(file) {
  const shot = await run('import', ['-window', 'root', file]);
  if (shot.code !== 0) throw new Error(`import failed: ${shot.stderr}`);
}

module.exports = { windowGeometry, outerGeometry, windowStates, managedWindows, activeWindowName, screenshot };
