'use strict';
// F11 and Shift+Tab belong to the launcher, from whichever frame holds the focus.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { useStand, FRAMES } = require('./lib/stand');

async function press(h, frame, key) {
  const before = (await h.calls()).length;
  await h.frame(frame).locator('#box').click();
  await h.page.keyboard.press(key);
  return before;
}

// Waits for the calls the key should make, then for a marker from the same frame, so a
// second call from a doubled handler would be in by then.
async function callsAfter(h, frame, before, count) {
  await h.waitFor('top', (n) => window.__test.calls.length >= n, before + count);
  await h.send(frame, 'top', []);
  return (await h.calls()).slice(before);
}

const seenByPage = async (h, frame, key) => (await h.test(frame)).keys.filter((k) => k.type === 'keydown' && k.key === key);

describe('launcher keys', () => {
  const stand = useStand();

  it('F11 toggles the window fullscreen once from the top and from every frame below it', async () => {
    const h = await stand.open();
    let on = true;
    for (const frame of FRAMES) {
      const before = await press(h, frame, 'F11');
      on = !on;
      assert.deepEqual(await callsAfter(h, frame, before, 1), [{ name: 'set_fullscreen', args: { on } }], frame);
      for (const name of FRAMES) await h.waitFor(name, (want) => document.fullscreen === want, on);
      const seen = await seenByPage(h, frame, 'F11');
      if (frame === 'top') {
        // The top frame keeps it from the browser but lets the page see it.
        assert.equal(seen.length, 1);
        assert.equal(seen[0].prevented, true);
      } else {
        assert.deepEqual(seen, [], `${frame} page saw F11`);
      }
    }
  });

  it('Shift+Tab asks for the overlay once from the top and from every frame below it', async () => {
    const h = await stand.open();
    for (const frame of FRAMES) {
      const before = await press(h, frame, 'Shift+Tab');
      assert.deepEqual(await callsAfter(h, frame, before, 1), [{ name: 'toggle_overlay', args: {} }], frame);
      assert.deepEqual(await seenByPage(h, frame, 'Tab'), [], `${frame} page saw Shift+Tab`);
    }
  });

  it('other keys pass to the page untouched', async () => {
    const h = await stand.open();
    for (const frame of ['top', 'engine']) {
      for (const key of ['Tab', 'a', 'Escape', 'F10']) {
        await press(h, frame, key);
        const seen = await seenByPage(h, frame, key === 'a' ? 'a' : key);
        assert.equal(seen.length >= 1, true, `${frame} ${key}`);
        assert.equal(seen.at(-1).prevented, false, `${frame} ${key}`);
      }
      await h.send(frame, 'top', []);
    }
    assert.deepEqual(await h.calls(), []);
  });

  it('a Shift+Tab or F11 that a script taps into the page is the game\'s, in every frame', async () => {
    const h = await stand.open();
    for (const frame of FRAMES) {
      await h.frame(frame).evaluate(() => {
        for (const [key, shiftKey] of [['Tab', true], ['F11', false]])
          document.dispatchEvent(new KeyboardEvent('keydown', { key, code: key, shiftKey, bubbles: true, cancelable: true }));
      });
      await h.send(frame, 'top', []);
      const seen = (await h.test(frame)).keys.filter((k) => k.type === 'keydown').map((k) => [k.key, k.prevented]);
      assert.deepEqual(seen, [['Tab', false], ['F11', false]], frame);
    }
    assert.deepEqual(await h.calls(), []);
  });

  it('the top-frame script stays out of frames below the top even when given to them', async () => {
    const h = await stand.open({ gameEverywhere: true });
    for (const frame of ['same', 'deep']) {
      for (const [key, want] of [['F11', 'set_fullscreen'], ['Shift+Tab', 'toggle_overlay']]) {
        const before = await press(h, frame, key);
        assert.deepEqual((await callsAfter(h, frame, before, 1)).map((c) => c.name), [want], `${frame} ${key}`);
        assert.deepEqual((await h.test(frame)).calls, [], `${frame} called the host itself`);
      }
      assert.equal(await h.read(frame, () => typeof window.__glimraRoom), 'undefined');
    }
  });
});
