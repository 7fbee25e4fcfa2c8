'use strict';
// The confirm dialog and the on-screen keyboard hold the keyboard and the controller: Tab,
// Shift+Tab and the pad's moves go round their own controls, nothing behind the dialog can be
// reached or pressed, and closing gives the focus back.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStand } = require('./lib/harness');

let stand;
before(async () => { stand = await startStand(); });
after(() => stand.close());

const BTN = { a: 0, b: 1, lb: 4, rb: 5, up: 12, down: 13, left: 14, right: 15 };
const FRAME = 40; // more than two animation frames of the fake clock
const PLAY_REST_MS = 800;
const ME = '0x1234567890abcdef1234567890abcdef12345678';
const ADA = '0x0000' + 'aa'.repeat(18);

// A stand-in controller in the first slot of the browser's list.
function installPad() {
  const buttons = Array.from({ length: 17 }, () => ({ pressed: false, value: 0 }));
  window.__pad = { id: 'stand-in', index: 0, connected: true, buttons, axes: [0, 0, 0, 0] };
  Object.defineProperty(navigator, 'getGamepads', { configurable: true, value: () => [window.__pad] });
}

async function tap(h, button) {
  const set = (p) => h.eval(([b, on]) => { window.__pad.buttons[b].pressed = on; window.__pad.buttons[b].value = on ? 1 : 0; }, [button, p]);
  await set(true);
  await h.context.clock.runFor(FRAME);
  await set(false);
  await h.context.clock.runFor(FRAME);
}

const focused = (h) => h.eval(() => {
  const e = document.activeElement;
  return !e || e === document.body ? null : e.id || e.textContent;
});
const DIALOG = ['confirm-no', 'confirm-yes'];

async function openSwitch(h) {
  await h.page.focus('#play');
  await h.page.keyboard.press('Enter');
  await h.until(() => h.eval(() => confirmOpen()), 'the switch question');
  assert.equal(await focused(h), 'confirm-no', 'Cancel takes the focus');
}

test('the switch dialog: Tab and Shift+Tab go round its two buttons, the page behind takes no focus, key or click', async () => {
  await stand.withPage({ answers: { games_open: { value: ['kelvo'] } } }, async (h) => {
    await h.settle();
    await openSwitch(h);
    for (const key of ['Tab', 'Shift+Tab']) {
      const seen = [];
      for (let i = 0; i < 10; i++) {
        await h.page.keyboard.press(key);
        seen.push(await focused(h));
      }
      assert.deepEqual(seen, Array.from({ length: 10 }, (_, i) => DIALOG[(i + 1) % 2]), `${key} ×10 stays in the dialog`);
    }
    // Behind it: no focus from script, no click, no Enter.
    await h.eval(() => $('nav-settings').focus());
    assert.ok(DIALOG.includes(await focused(h)), 'the header cannot take the focus');
    await h.page.mouse.click(...await h.eval(() => { const r = $('nav-settings').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; }));
    await h.page.keyboard.press('Enter');
    assert.equal(await h.eval(() => view), 'library', 'the view behind stays');
    assert.equal(await h.eval(() => confirmOpen()), false, 'Enter answered the dialog itself');
    assert.deepEqual(await h.callsOf('play'), [], 'Enter on Cancel starts nothing');
    // Play rests a moment after every press; the focus comes back with it.
    await h.context.clock.runFor(PLAY_REST_MS);
    assert.equal(await focused(h), 'play', 'the focus is back where it was');
    assert.equal(await h.eval(() => $('app').inert), false, 'the page is live again');
  });
});

test('the switch dialog and the controller: moves stay on its buttons, LB and RB do nothing, A presses only what is in it', async () => {
  await stand.withPage({ answers: { games_open: { value: ['kelvo'] } } }, async (h) => {
    await h.settle();
    await h.eval(installPad);
    await openSwitch(h);
    // Every move stays on the two buttons.
    for (const b of [BTN.down, BTN.up, BTN.left, BTN.right, BTN.right, BTN.down, BTN.left, BTN.up]) {
      await tap(h, b);
      assert.ok(DIALOG.includes(await focused(h)), `after button ${b}`);
    }
    await tap(h, BTN.rb);
    await tap(h, BTN.lb);
    assert.equal(await h.eval(() => view), 'library');
    await h.page.keyboard.press('Tab');
    await h.page.keyboard.press('Tab');
    await h.page.keyboard.press('Tab');
    assert.ok(DIALOG.includes(await focused(h)), 'three Tabs stay in the dialog');
    if ((await focused(h)) !== 'confirm-yes') await tap(h, BTN.right);
    assert.equal(await focused(h), 'confirm-yes');
    await tap(h, BTN.a);
    await h.until(async () => (await h.callsOf('play')).length === 1, 'the switch');
    assert.equal((await h.callsOf('play'))[0].args.replace, true);
    assert.equal(await h.eval(() => view), 'library');
  });
});

test('the on-screen keyboard: Tab and Shift+Tab go round its keys; Escape gives the focus back to the box', async () => {
  const session = { value: { token: 'tok-1', address: ME, career: ME } };
  const snap = { friends: [{ address: ADA, name: 'Ada', presence: { app: 'glimra', game: '', room: '' } }], incoming: [], outgoing: [] };
  await stand.withPage({ answers: { session }, service: (svc) => svc.always('POST', '/api/friends', { json: snap }) }, async (h) => {
    await h.until(() => h.eval(() => !!wallet), 'the sign-in');
    await h.eval(installPad);
    await h.page.click('#nav-friends');
    await h.until(() => h.eval(() => !!document.querySelector('#f-online .fr')), 'Ada in the list');
    await h.page.click('#f-online .fr');
    await h.settle();
    assert.equal(await focused(h), 'chat-in');
    await tap(h, BTN.a);
    assert.equal(await h.eval(() => oskOpen()), true);
    const inKeyboard = () => h.eval(() => $('osk').contains(document.activeElement) && document.activeElement !== $('osk'));
    for (const key of ['Tab', 'Shift+Tab']) {
      for (let i = 0; i < 10; i++) {
        await h.page.keyboard.press(key);
        assert.equal(await inKeyboard(), true, `${key} ×${i + 1} stays in the keyboard`);
      }
    }
    // Shift+Tab from the first key goes round to the last, Tab from the last to the first.
    await h.eval(() => $('osk').querySelector('.osk-key').focus());
    await h.page.keyboard.press('Shift+Tab');
    assert.equal(await focused(h), 'Send');
    await h.page.keyboard.press('Tab');
    assert.equal(await focused(h), '1');
    for (const b of [BTN.down, BTN.down, BTN.down, BTN.down, BTN.down, BTN.left, BTN.up]) {
      await tap(h, b);
      assert.equal(await inKeyboard(), true, `after button ${b}`);
    }
    await h.page.keyboard.press('Escape');
    assert.equal(await h.eval(() => oskOpen()), false);
    assert.equal(await focused(h), 'chat-in');
    await h.page.keyboard.press('Tab');
    assert.equal(await focused(h), 'chat-go', 'Tab goes on through the page once the keyboard is shut');
  });
});
