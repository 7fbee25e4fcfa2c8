'use strict';
// The gamepad hold: pads at rest while the overlay is open, and back only once let go.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { useStand, FRAMES } = require('./lib/stand');
const scripts = require('./lib/scripts');

const pad = ({ buttons = [0, 0, 0], axes = [0, 0, 0, 0] } = {}) => ({
  id: 'Stand-in pad (STANDARD GAMEPAD)',
  index: 0,
  connected: true,
  mapping: 'standard',
  timestamp: 1234.5,
  vibrationActuator: { type: 'dual-rumble' },
  axes,
  buttons: buttons.map((b) => (typeof b === 'object' ? b : { pressed: b > 0.5, touched: b > 0, value: b })),
});
const REST = {
  ...pad(),
  buttons: [0, 0, 0].map(() => ({ pressed: false, touched: false, value: 0 })),
  axes: [0, 0, 0, 0],
};

const setPads = (h, frame, pads) => h.read(frame, (p) => { window.__test.pads = p; }, pads);
const readPads = (h, frame) => h.read(frame, () => {
  const list = navigator.getGamepads();
  return {
    list: JSON.parse(JSON.stringify(list)),
    plain: list.map((p) => (p ? Object.getPrototypeOf(p) === Object.prototype : null)),
    isArray: Array.isArray(list),
  };
});
const holdReached = (h, frame, on) => h.waitFor(frame, (want) => window.__test.got.some((g) => g.type === 'glimra:pad-hold' && g.on === want), on);

describe('gamepad hold', () => {
  const stand = useStand();

  it('shows every frame its pads at rest while held, keeping their shape and empty slots', async () => {
    const h = await stand.open();
    const held = pad({ buttons: [1, 0.6, 0], axes: [0.9, -1, 0, 0] });
    for (const frame of FRAMES) {
      await setPads(h, frame, [held, null, null, null]);
      assert.deepEqual((await readPads(h, frame)).list[0], held, `${frame} before the hold`);
    }
    await h.host(scripts.padHoldEval(true));
    for (const frame of FRAMES) {
      await holdReached(h, frame, true);
      assert.deepEqual(await readPads(h, frame), { list: [REST, null, null, null], plain: [true, null, null, null], isArray: true }, frame);
    }
  });

  it('gives the pads back after the release only once every button and stick is let go', async () => {
    const h = await stand.open();
    const frame = 'deep';
    await setPads(h, frame, [pad({ buttons: [1, 0, 0] }), null, null, null]);
    await h.host(scripts.padHoldEval(true));
    await holdReached(h, frame, true);
    await h.host(scripts.padHoldEval(false));
    await holdReached(h, frame, false);
    // Still in use: each read shows the pads at rest.
    const inUse = [
      pad({ buttons: [1, 0, 0] }),
      pad({ buttons: [{ pressed: true, touched: true, value: 0 }, 0, 0] }),
      pad({ buttons: [0, 0, 0.31] }),
      pad({ axes: [0, 0, -0.31, 0] }),
      pad({ axes: [0.31, 0, 0, 0] }),
    ];
    for (const p of inUse) {
      await setPads(h, frame, [null, p, null, null].map((x) => (x ? { ...x, index: 1 } : x)));
      assert.deepEqual((await readPads(h, frame)).list[1], { ...REST, index: 1 }, JSON.stringify(p));
    }
    // Let go (0.3 is not beyond the limit): this read already answers the real list, and so do later ones.
    const letGo = pad({ buttons: [0, 0.3, { pressed: false, touched: true, value: 0 }], axes: [0.3, -0.3, 0, 0] });
    await setPads(h, frame, [letGo, null, null, null]);
    assert.deepEqual((await readPads(h, frame)).list[0], letGo);
    const pressedAgain = pad({ buttons: [1, 0, 0] });
    await setPads(h, frame, [pressedAgain, null, null, null]);
    assert.deepEqual((await readPads(h, frame)).list[0], pressedAgain);
  });

  it('takes the hold only from the top window in the top frame and from the parent below it', async () => {
    const h = await stand.open();
    const held = pad({ buttons: [1, 0, 0] });
    for (const frame of FRAMES) await setPads(h, frame, [held, null, null, null]);
    await h.send('engine', 'top', [{ type: 'glimra:pad-hold', on: true }]);
    await h.send('deep', 'self', [{ type: 'glimra:pad-hold', on: true }]);
    await h.send('top', '1.0', [{ type: 'glimra:pad-hold', on: true }], { at: 'deep' });
    for (const frame of FRAMES) assert.deepEqual((await readPads(h, frame)).list[0], held, frame);
  });

  it('ends the release wait at the first read with nothing in use, also with no pads at all', async () => {
    const h = await stand.open();
    await h.host(scripts.padHoldEval(true));
    await holdReached(h, 'same', true);
    assert.deepEqual((await readPads(h, 'same')).list, [null, null, null, null]);
    await h.host(scripts.padHoldEval(false));
    await holdReached(h, 'same', false);
    assert.deepEqual((await readPads(h, 'same')).list, [null, null, null, null]);
    const p = pad({ buttons: [0, 1, 0] });
    await setPads(h, 'same', [p, null, null, null]);
    assert.deepEqual((await readPads(h, 'same')).list[0], p);
  });
});
