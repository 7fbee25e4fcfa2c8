'use strict';
// A missing or failing IPC object costs the page nothing: no error, and the page's own
// side of every exchange still happens.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { useStand, FRAMES } = require('./lib/stand');
const scripts = require('./lib/scripts');

describe('without a working host', () => {
  const stand = useStand();

  for (const ipc of ['missing', 'reject', 'throw', 'not-a-function']) {
    it(`IPC ${ipc}: no page error, and fullscreen still spreads through the frames`, async () => {
      const h = await stand.open({ ipc });
      const fullscreenEverywhere = async (want) => {
        for (const name of FRAMES) await h.waitFor(name, (on) => document.fullscreen === on, want);
      };

      await h.frame('top').locator('#box').click();
      await h.page.keyboard.press('F11');
      await fullscreenEverywhere(false);
      await h.frame('deep').locator('#box').click();
      await h.page.keyboard.press('F11');
      await fullscreenEverywhere(true);
      await h.frame('same').locator('#box').click();
      await h.page.keyboard.press('Shift+Tab');
      await h.read('engine', () => document.documentElement.requestFullscreen());
      await h.read('top', () => document.exitFullscreen());
      await fullscreenEverywhere(false);
      await h.send('deep', 'top', [
        { type: 'glimra:room', code: 'room_42' },
        { type: 'glimra:score', result: { score: 3 } },
        { type: 'glimra:overlay' },
      ]);
      await h.read('top', () => window.__glimraRoom('abc'));
      await h.host(scripts.padHoldEval(true));
      await h.host(scripts.pressEval());
      await h.host(scripts.joinEval('AB12CD'));
      await h.waitFor('deep', () => window.__test.got.some((g) => g.type === 'glimra:join'));
      // Let any late rejection surface before the page errors are read.
      await h.send('top', 'self', []);
      await new Promise((resolve) => setTimeout(resolve, 200));

      // Messages from different frames may arrive in either order.
      const names = (await h.calls()).map((c) => c.name).sort();
      const tried = ['reject', 'throw'].includes(ipc);
      assert.deepEqual(names, tried
        ? ['report_score', 'set_fullscreen', 'set_fullscreen', 'set_fullscreen', 'set_fullscreen', 'set_room', 'set_room', 'toggle_overlay', 'toggle_overlay']
        : []);
    });
  }
});
