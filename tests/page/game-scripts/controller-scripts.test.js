'use strict';
// The controller mapping scripts as the host gives them to kelvo (pad map), morrowick and
// fennix (adapters), driven through a stand-in navigator.getGamepads and a fake clock.

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { useHostGame, html, pad } = require('./lib/host_game');

const game = useHostGame();
const FRAME = 17; // a little more than one animation frame of the fake clock

describe('PAD_SCRIPT with the kelvo pad map', () => {
  // The game's page with a same-origin frame and one from another site.
  async function openKelvo() {
    const h = await game.open('kelvo');
    const same = h.at('/frame/same.html');
    const cross = 'http://cdn.other.test/frame/cross.html';
    h.pages.set(h.url.href, html(`<input id="box"><iframe name="same" src="${same}"></iframe>
      <iframe name="cross" src="${cross}"></iframe>`));
    h.pages.set(same, html('<p>same</p>'));
    h.pages.set(cross, html('<p>cross</p>'));
    await h.goto();
    await h.page.waitForFunction(() => window.frames.length === 2);
    for (const name of ['same', 'cross']) await h.frame(name).waitForLoadState();
    return h;
  }
  const everywhere = async (h) => ({ top: await h.keys('top'), same: await h.keys('same'), cross: await h.keys('cross') });
  const all = (keys) => ({ top: keys, same: keys, cross: keys });

  it('maps every button and the left stick to its key, in every frame', async () => {
    const h = await openKelvo();
    const inputs = [
      [{ buttons: { 0: 1 } }, 'Space', ' '], [{ buttons: { 1: 1 } }, 'KeyS', 's'], [{ buttons: { 2: 1 } }, 'KeyR', 'r'],
      [{ buttons: { 3: 1 } }, 'KeyH', 'h'], [{ buttons: { 6: { value: 0.31 } } }, 'KeyS', 's'],
      [{ buttons: { 8: 1 } }, 'KeyM', 'm'], [{ buttons: { 12: 1 } }, 'KeyW', 'w'], [{ buttons: { 13: 1 } }, 'KeyS', 's'],
      [{ buttons: { 14: 1 } }, 'KeyA', 'a'], [{ buttons: { 15: 1 } }, 'KeyD', 'd'],
      [{ axes: { 0: -0.36 } }, 'KeyA', 'a'], [{ axes: { 0: 0.36 } }, 'KeyD', 'd'],
    ];
    const quiet = [{ buttons: { 6: { value: 0.3 } } }, { axes: { 0: 0.35 } }, { buttons: { 4: 1, 5: 1, 9: 1 } }, { axes: { 1: 1 } }];
    let expected = [];
    for (const [input, code] of inputs) {
      await h.pads([pad(input)]);
      await h.run(FRAME);
      await h.pads([pad()]);
      await h.run(FRAME);
      expected = [...expected, `+${code}`, `-${code}`];
    }
    for (const input of quiet) {
      await h.pads([null, pad(input)]);
      await h.run(FRAME * 2);
    }
    await h.page.waitForTimeout(100); // the last messages down the frames
    assert.deepEqual(await everywhere(h), all(expected));
    const values = (await h.test('cross')).keys.filter((k) => k.type === 'keydown').map((k) => k.key);
    assert.deepEqual(values, inputs.map(([, , key]) => key));
    const first = (await h.test('top')).keys[0];
    assert.deepEqual([first.bubbles, first.cancelable, first.target], [true, true, 'BODY']);
  });

  it('keeps KeyW down while the right trigger or D-pad up wants it, and lets all go when the focus leaves', async () => {
    const h = await openKelvo();
    await h.pads([pad({ buttons: { 7: 1 } })]);
    await h.run(FRAME);
    await h.pads([pad({ buttons: { 7: 1, 12: 1 } })]);
    await h.run(FRAME);
    await h.pads([pad({ buttons: { 12: 1 } })]);
    await h.run(FRAME * 3);
    await h.page.waitForTimeout(100);
    assert.deepEqual(await everywhere(h), all(['+KeyW']), 'released the trigger, D-pad up still holds');
    await h.pads([pad()]);
    await h.run(FRAME * 3);
    await h.page.waitForTimeout(100);
    assert.deepEqual(await everywhere(h), all(['+KeyW', '-KeyW']));

    await h.pads([pad({ buttons: { 0: 1, 14: 1 } })]);
    await h.run(FRAME);
    await h.blur(true);
    await h.run(FRAME);
    await h.page.waitForTimeout(100);
    const afterBlur = ['+KeyW', '-KeyW', '+Space', '+KeyA', '-Space', '-KeyA'];
    assert.deepEqual(await everywhere(h), all(afterBlur), 'every key up in the next frame, in every frame');
    await h.run(FRAME * 3);
    await h.blur(false);
    await h.run(FRAME);
    await h.page.waitForTimeout(100);
    assert.deepEqual(await everywhere(h), all([...afterBlur, '+Space', '+KeyA']));
  });

  it('takes glimra:key only from the parent frame', async () => {
    const h = await openKelvo();
    const post = (from, to, message) => h.frame(from).evaluate(([to, m]) => {
      const target = { top: window.top, parent: window.parent, self: window, sibling: window.parent.frames[1] }[to];
      target.postMessage(m, '*');
    }, [to, message]);
    const key = (code) => ({ type: 'glimra:key', code, on: true });
    await post('same', 'self', key('KeyQ'));
    await post('same', 'sibling', key('KeyZ'));
    await post('cross', 'top', key('KeyX'));
    await post('top', 'top', { type: 'glimra:other', code: 'KeyV', on: true });
    await h.page.waitForTimeout(150);
    assert.deepEqual(await everywhere(h), all([]));
    await h.page.evaluate(() => window.frames[0].postMessage({ type: 'glimra:key', code: 'KeyU', on: 1 }, '*'));
    await h.page.waitForTimeout(150);
    assert.deepEqual(await everywhere(h), { top: [], same: ['+KeyU'], cross: [] });
  });

  it('runs on after a frame in which the pads cannot be read', async () => {
    const h = await openKelvo();
    await h.page.evaluate(() => { window.__test.pads = null; }); // the stand-in list then throws
    await h.run(FRAME * 3);
    await h.pads([pad({ buttons: { 0: 1 } })]);
    await h.run(FRAME);
    assert.deepEqual(await h.keys('top'), ['+Space']);
  });
});

describe('ADAPTER_SCRIPT with the morrowick and fennix adapters', () => {
  // The game's page: a canvas that records what reaches it, and the game's ready flag.
  const GAME = `<script>
    window.got = [];
    addEventListener('DOMContentLoaded', () => {
      const canvas = document.querySelector('canvas');
      for (const type of ['mousedown', 'mouseup', 'mousemove'])
        canvas.addEventListener(type, (e) => window.got.push({ type, button: e.button, buttons: e.buttons,
          x: e.clientX, y: e.clientY, dx: e.movementX, dy: e.movementY, at: performance.now() }));
    });
    window.frameTimes = [];
    const record = (t) => { window.frameTimes.push(t); requestAnimationFrame(record); };
    requestAnimationFrame(record);
  </script>`;

  async function openAdapter(id, { path, ready = "window.__game = { ready: true };" } = {}) {
    const h = await game.open(id);
    const address = path ? h.at(path) : h.url.href;
    h.pages.set(address, html('<canvas width="400" height="200"></canvas>', `${GAME}<script>${ready}</script>`));
    await h.goto(address);
    return h;
  }
  const got = (h) => h.page.evaluate(() => window.got);
  const moved = async (h) => (await got(h)).filter((e) => e.type === 'mousemove');
  const mouseButtons = async (h) => (await got(h)).filter((e) => e.type !== 'mousemove')
    .map((e) => `${e.type === 'mousedown' ? '+' : '-'}${e.button}:${e.buttons}`);

  it('does nothing at all in a frame that its match refuses', async () => {
    const h = await openAdapter('morrowick', { path: '/fennix/index.html' });
    await h.pads([pad({ buttons: { 0: 1, 7: 1 }, axes: { 2: 1 } })]);
    await h.run(FRAME * 5);
    assert.deepEqual([await h.keys(), await got(h)], [[], []]);
    assert.equal(await h.page.evaluate(() => Object.getOwnPropertyDescriptor(document, 'pointerLockElement')), undefined);
  });

  it('morrowick: keys, triggers as mouse buttons and pointer lock while active; a trigger alone does not wake it', async () => {
    const h = await openAdapter('morrowick');
    const lock = () => h.page.evaluate(() => (document.pointerLockElement ? document.pointerLockElement.nodeName : null));
    await h.pads([pad({ buttons: { 7: { value: 0.9 } } })]);
    await h.run(FRAME * 3);
    assert.deepEqual([await mouseButtons(h), await lock()], [[], null], 'a trigger that reports no press wakes nothing');
    await h.pads([pad({ buttons: { 7: { value: 0.9 } }, axes: { 1: -0.31 } })]);
    await h.run(FRAME);
    assert.deepEqual([await mouseButtons(h), await lock()], [['+0:1'], 'CANVAS'], 'a stick beyond 0.3 does, and the trigger counts');
    const down = (await got(h))[0];
    assert.deepEqual([down.x, down.y], [200 + 8, 100 + 8]);

    await h.pads([pad({ buttons: { 0: 1, 4: 1, 6: 1, 9: 1, 8: 1 }, axes: { 0: 0.5, 1: -0.36 } })]);
    await h.run(FRAME);
    assert.deepEqual(await h.keys(), ['+Enter', '+ShiftLeft', '+KeyN', '+Escape', '+KeyD', '+KeyW']);
    assert.deepEqual(await mouseButtons(h), ['+0:1', '+2:2', '-0:0']);
    const shift = (await h.test()).keys.find((k) => k.code === 'ShiftLeft');
    assert.deepEqual([shift.key, shift.bubbles, shift.cancelable], ['Shift', true, true]);

    await h.blur(true);
    await h.run(FRAME);
    assert.deepEqual(await h.keys(), ['+Enter', '+ShiftLeft', '+KeyN', '+Escape', '+KeyD', '+KeyW',
      '-Enter', '-ShiftLeft', '-KeyN', '-Escape', '-KeyD', '-KeyW']);
    assert.deepEqual([await mouseButtons(h), await lock()], [['+0:1', '+2:2', '-0:0', '-2:0'], null]);
  });

  it('morrowick: lets go of everything while the overlay holds the pad, and presses nothing until pressed anew', async () => {
    const h = await openAdapter('morrowick');
    const hold = (on) => h.page.evaluate((on) => window.postMessage({ type: 'glimra:pad-hold', on }, '*'), on);
    const pressing = pad({ buttons: { 0: 1, 7: 1 }, axes: { 0: 1 } });
    await h.pads([pressing]);
    await h.run(FRAME);
    await hold(true);
    await h.run(FRAME * 3);
    const letGo = ['+Enter', '+KeyD', '-Enter', '-KeyD'];
    assert.deepEqual([await h.keys(), await mouseButtons(h)], [letGo, ['+0:1', '-0:0']]);
    await hold(false);
    await h.run(FRAME * 3);
    assert.deepEqual([await h.keys(), await mouseButtons(h)], [letGo, ['+0:1', '-0:0']], 'still held down: nothing yet');
    await h.pads([pad()]);
    await h.run(FRAME);
    await h.pads([pad({ buttons: { 0: 1 } })]);
    await h.run(FRAME);
    assert.deepEqual(await h.keys(), [...letGo, '+Enter']);
  });

  it('morrowick: 1400 px of movementX a second at full tilt, fractions carried, dt at most 0.05 s', async () => {
    const h = await openAdapter('morrowick');
    await h.run(FRAME * 2);
    const before = await h.page.evaluate(() => window.frameTimes.at(-1));
    await h.pads([pad({ axes: { 2: 1 } })]);
    await h.run(1000);
    const times = await h.page.evaluate(() => window.frameTimes);
    const seconds = (times.at(-1) - before) / 1000;
    const moves = await moved(h);
    const total = moves.reduce((sum, e) => sum + e.dx, 0);
    assert.ok(seconds > 0.95, `frames for ${seconds} s`);
    assert.ok(moves.every((e) => Number.isInteger(e.dx) && e.dy === 0));
    const exact = 1400 * seconds;
    assert.ok(total <= exact + 1e-6 && total > exact - 1, `${total} px for ${exact}`);

    const stall = moves.length;
    await h.page.clock.fastForward(1000);
    await h.run(1);
    const after = (await moved(h)).slice(stall);
    assert.equal(after[0].dx, 70, 'after a stall of a second the frame counts 0.05 s');
  });

  it('morrowick: a look of half a pixel a frame moves one pixel every second frame', async () => {
    const h = await openAdapter('morrowick');
    await h.run(FRAME * 3);
    const times = await h.page.evaluate(() => window.frameTimes);
    const dt = (times.at(-1) - times.at(-2)) / 1000;
    // Half a pixel a frame: sign(x)·x²·1400·dt = 0.5, x the stick past its dead zone.
    const x = Math.sqrt(0.5 / (1400 * dt));
    await h.pads([pad({ buttons: { 3: 1 }, axes: { 2: 0.18 + x * 0.82 } })]);
    await h.run(FRAME);
    const start = (await moved(h)).length;
    const frames = [];
    for (let i = 0; i < 12; i++) {
      await h.run(Math.round(dt * 1000));
      frames.push((await moved(h)).length);
    }
    const steps = frames.map((n, i) => n - (i ? frames[i - 1] : start));
    assert.deepEqual(steps.filter((s) => s > 1), [], `${steps}`);
    assert.equal(steps.reduce((a, b) => a + b, 0), 6, `${steps}`);
    assert.ok(steps.every((s, i) => i === 0 || s + steps[i - 1] === 1), `${steps}`);
    assert.ok((await moved(h)).every((e) => e.dx === 1));
  });

  it('morrowick: a stick that reads infinite looks nowhere, and the look goes on after it', async () => {
    const h = await openAdapter('morrowick');
    await h.run(FRAME * 2);
    for (const value of [Infinity, -Infinity, NaN]) {
      await h.pads([pad({ axes: { 2: value, 3: value } })]);
      await h.run(FRAME * 3);
    }
    const stuck = await moved(h);
    assert.deepEqual(stuck.filter((e) => e.dx !== 0 || e.dy !== 0), [], 'no look from a value that is not a number');
    await h.pads([pad({ axes: { 2: 1 } })]);
    await h.run(500);
    const after = (await moved(h)).slice(stuck.length);
    const total = after.reduce((sum, e) => sum + e.dx, 0);
    assert.ok(after.every((e) => Number.isInteger(e.dx) && e.dy === 0));
    assert.ok(total > 600, `${total} px in half a second at full tilt`);
  });

  it('fennix: menu taps and both mouse buttons up in menus; Start, A and the triggers in play', async () => {
    const h = await openAdapter('fennix', {
      ready: "window.FENNIX = { ready: true, now: { mode: 'menu', modal: null }, state() { return this.now; } };",
    });
    const press = async (buttons) => {
      await h.pads([pad({ buttons })]);
      await h.run(FRAME);
      await h.pads([pad({ axes: { 3: 0.2 } })]);
      await h.run(FRAME);
    };
    const taps = async () => (await h.test()).keys.map((k) => `${k.type === 'keydown' ? '+' : '-'}${k.shift ? 'Shift+' : ''}${k.code}`);
    await h.pads([pad({ axes: { 3: 0.31 } })]); // wakes it, looks not at all in a menu
    await h.run(FRAME);
    for (const b of [0, 1, 13, 15, 12, 14, 9]) await press({ [b]: 1 });
    await press({ 7: 1, 6: 1 });
    assert.deepEqual(await taps(), ['+Enter', '-Enter', '+Escape', '-Escape', '+Tab', '-Tab', '+Tab', '-Tab',
      '+Shift+Tab', '-Shift+Tab', '+Shift+Tab', '-Shift+Tab', '+Escape', '-Escape']);
    assert.deepEqual([await mouseButtons(h), await moved(h)], [[], []]);
    assert.deepEqual(await h.calls(), [], 'a tapped Shift+Tab is the menu\'s, not the overlay\'s');

    await h.page.evaluate(() => { window.FENNIX.now = { mode: 'playing', modal: null }; });
    await h.run(250); // the game's state is read at most every 200 ms
    await press({ 0: 1 });
    await press({ 9: 1 });
    await h.pads([pad({ buttons: { 7: 1, 3: 1 }, axes: { 2: 1 } })]);
    await h.run(FRAME);
    const played = (await taps()).slice(14);
    assert.deepEqual(played, ['+Space', '-Space', '+Escape', '-Escape', '+KeyQ']);
    assert.deepEqual(await mouseButtons(h), ['+0:1']);
    assert.ok((await moved(h)).length > 0, 'the right stick looks in play');

    await h.page.evaluate(() => { window.FENNIX.now = { mode: 'playing', modal: 'pause' }; });
    await h.run(250);
    assert.deepEqual(await mouseButtons(h), ['+0:1', '-0:0'], 'a dialog lets go of the mouse');
  });
});
