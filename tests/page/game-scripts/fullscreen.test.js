'use strict';
// The Fullscreen interface answered from the window's fullscreen state.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { useStand, FRAMES } = require('./lib/stand');

const state = (h, name) => h.read(name, () => {
  const tag = (el) => (el ? el.id || el.nodeName : null);
  return {
    element: tag(document.fullscreenElement),
    webkitElement: tag(document.webkitFullscreenElement),
    fullscreen: document.fullscreen,
    webkit: document.webkitIsFullScreen,
    enabled: document.fullscreenEnabled,
  };
});
const ON = { element: 'HTML', webkitElement: 'HTML', fullscreen: true, webkit: true, enabled: true };
const OFF = { element: null, webkitElement: null, fullscreen: false, webkit: false, enabled: true };
const calls = async (h, name) => (await h.calls()).filter((c) => c.name === name);

describe('fullscreen emulation', () => {
  const stand = useStand();

  it('starts on in every frame, before anything asked', async () => {
    const h = await stand.open();
    for (const name of FRAMES) assert.deepEqual(await state(h, name), ON, name);
    assert.deepEqual(await h.calls(), []);
  });

  it('answers a request at once and shows the element only once the state comes back', async () => {
    const h = await stand.open();
    for (const method of ['requestFullscreen', 'webkitRequestFullscreen']) {
      const seen = await h.read('deep', async (m) => {
        const el = document.createElement('div');
        el.id = m;
        document.body.append(el);
        const before = document.fullscreenElement;
        const answer = el[m]();
        const now = document.fullscreenElement;
        let settled = false;
        answer.then(() => { settled = true; });
        await Promise.resolve();
        return { isPromise: answer instanceof Promise, settled, unchanged: now === before && now !== el };
      }, method);
      assert.deepEqual(seen, { isPromise: true, settled: true, unchanged: true }, method);
      await h.waitFor('deep', (m) => document.fullscreenElement && document.fullscreenElement.id === m, method);
      assert.deepEqual(await state(h, 'deep'), { ...ON, element: method, webkitElement: method });
    }
    assert.deepEqual(await calls(h, 'set_fullscreen'), [{ name: 'set_fullscreen', args: { on: true } }, { name: 'set_fullscreen', args: { on: true } }]);
    // The other frames stay on their document element.
    await h.waitFor('same', () => window.__test.fsEvents.length >= 4);
    for (const name of ['top', 'same', 'engine']) assert.deepEqual(await state(h, name), ON, name);
  });

  it('exits from the top frame: the host is told and every frame turns off with both events', async () => {
    const h = await stand.open();
    const answer = await h.read('top', async () => {
      const p = document.exitFullscreen();
      return p instanceof Promise && (await p) === undefined;
    });
    assert.equal(answer, true);
    for (const name of FRAMES) {
      await h.waitFor(name, () => window.__test.fsEvents.length >= 2);
      assert.deepEqual(await state(h, name), OFF, name);
      assert.deepEqual((await h.test(name)).fsEvents, [
        { type: 'fullscreenchange', bubbles: true, element: null },
        { type: 'webkitfullscreenchange', bubbles: true, element: null },
      ], name);
    }
    assert.deepEqual(await calls(h, 'set_fullscreen'), [{ name: 'set_fullscreen', args: { on: false } }]);
  });

  it('forgets the element that asked once the state goes off', async () => {
    const h = await stand.open();
    await h.read('engine', () => document.getElementById('stage').requestFullscreen());
    await h.waitFor('engine', () => document.fullscreenElement && document.fullscreenElement.id === 'stage');
    await h.read('engine', () => document.webkitExitFullscreen());
    await h.waitFor('engine', () => document.fullscreenElement === null);
    // F11 in the top frame turns it on again: the document element, not the old asker.
    await h.page.keyboard.press('F11');
    await h.waitFor('engine', () => document.fullscreen === true);
    assert.deepEqual(await state(h, 'engine'), ON);
    assert.deepEqual((await calls(h, 'set_fullscreen')).map((c) => c.args.on), [true, false, true]);
  });

  it('takes the state only from the top window in the top frame and from the parent below it', async () => {
    const h = await stand.open();
    // A child frame posts to the top, and frames post to themselves: nothing changes.
    await h.send('engine', 'top', [{ type: 'glimra:fs-state', on: false }]);
    await h.send('deep', 'self', [{ type: 'glimra:fs-state', on: false }]);
    await h.send('top', '1.0', [{ type: 'glimra:fs-state', on: false }], { at: 'deep' });
    await h.send('same', 'self', [{ type: 'glimra:fs-state', on: false }]);
    for (const name of FRAMES) {
      assert.deepEqual(await state(h, name), ON, name);
      assert.deepEqual((await h.test(name)).fsEvents, [], name);
    }
    // The top window posting to itself is the accepted sender, and it goes on down.
    await h.read('top', () => window.postMessage({ type: 'glimra:fs-state', on: 0 }, '*'));
    for (const name of FRAMES) {
      await h.waitFor(name, () => document.fullscreen === false);
      assert.deepEqual(await state(h, name), OFF, name);
    }
    assert.deepEqual(await h.calls(), []);
  });
});
