'use strict';
// Controller navigation: a stand-in gamepad read on the fake clock's frames,
// moves by geometry, press, back, sections, the on-screen keyboard, and the
// rules on when the controller may act at all.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStand } = require('./lib/harness');

let stand;
before(async () => { stand = await startStand(); });
after(() => stand.close());

const BTN = { a: 0, b: 1, lb: 4, rb: 5, up: 12, down: 13, left: 14, right: 15 };
const FRAME = 40; // more than two animation frames of the fake clock

// A stand-in controller in the second slot of the browser's list.
function installPad() {
  const buttons = Array.from({ length: 17 }, () => ({ pressed: false, value: 0 }));
  window.__pad = { id: 'stand-in', index: 1, connected: true, buttons, axes: [0, 0, 0, 0] };
  window.__pads = [null, window.__pad];
  Object.defineProperty(navigator, 'getGamepads', { configurable: true, value: () => window.__pads });
}

function padHandle(h) {
  const frames = (ms = FRAME) => h.context.clock.runFor(ms);
  const set = (button, pressed) => h.eval(([b, p]) => { window.__pad.buttons[b].pressed = p; window.__pad.buttons[b].value = p ? 1 : 0; }, [button, pressed]);
  return {
    frames,
    set,
    axes: (list) => h.eval((a) => { window.__pad.axes = a; }, list),
    async tap(button, times = 1) {
      for (let i = 0; i < times; i++) {
        await set(button, true);
        await frames();
        await set(button, false);
        await frames();
      }
    },
    focused: () => h.eval(() => {
      const e = document.activeElement;
      if (!e || e === document.body) return null;
      return e.id || e.textContent;
    }),
    inKeyboard: () => h.eval(() => $('osk').contains(document.activeElement) && document.activeElement !== $('osk')),
  };
}

async function withPad(opts, body) {
  await stand.withPage(opts, async (h) => {
    await h.settle();
    await h.eval(installPad);
    await body(h, padHandle(h));
  });
}

const ME = '0x1234567890abcdef1234567890abcdef12345678';
const FRIEND = { address: '0x' + 'f'.repeat(40), glimraName: 'Mira', name: 'Mira', presence: { app: 'glimra' } };

// Signed in, on the Friends view, with a chat open with a friend who is online.
async function friendsView(h, { signIn = true } = {}) {
  const list = { json: { friends: [FRIEND], incoming: [], outgoing: [] } };
  stand.svc.script('GET', '/api/friends', ...Array(40).fill(list));
  stand.svc.script('POST', '/api/friends', ...Array(40).fill(list));
  if (signIn) await h.eval((a) => setWallet(a, 'tok-pad'), ME);
  await h.eval(() => show('friends'));
  await h.until(() => h.eval(() => !!document.querySelector('#f-online .fr')), 'the online friend');
  await h.page.click('#f-online .fr');
  await h.until(() => h.eval(() => !$('chat-form').hidden), 'the chat form');
  await h.settle();
}

// Hides the whole page and lays out buttons at the given centres (10 px squares).
function layout(spots) {
  document.querySelector('.app').hidden = true;
  const box = document.createElement('div');
  box.id = 'spots';
  for (const [id, x, y] of spots) {
    const b = document.createElement('button');
    b.id = id;
    b.type = 'button';
    b.textContent = id;
    Object.assign(b.style, { position: 'fixed', left: `${x - 5}px`, top: `${y - 5}px`, width: '10px', height: '10px', padding: '0', border: '0', fontSize: '1px' });
    box.append(b);
  }
  document.body.append(box);
}

test('nothing focused: the first move or A focuses the first control of the page, the dialog or the keyboard', async () => {
  for (const button of [BTN.down, BTN.right, BTN.up, BTN.a]) {
    await withPad({}, async (h, pad) => {
      assert.equal(await pad.focused(), null);
      await pad.tap(button);
      assert.equal(await pad.focused(), 'nav-library', `button ${button}`);
    });
  }
  await withPad({}, async (h, pad) => {
    await h.eval(() => { window.__answer = confirmBox('Switch?', 'Sure?', 'Yes'); document.activeElement.blur(); });
    await pad.tap(BTN.left);
    assert.equal(await pad.focused(), 'confirm-no');
  });
  await withPad({}, async (h, pad) => {
    await friendsView(h);
    await h.eval(() => $('f-add').focus());
    await pad.tap(BTN.a);
    await h.eval(() => document.activeElement.blur());
    await pad.tap(BTN.up);
    assert.equal(await pad.focused(), '1');
  });
});

test('moves: the nearest control ahead, sideways distance weighing 2.5, nothing 4 px or less ahead', async () => {
  const spots = [
    ['from', 200, 200],
    ['right4', 204, 200], ['ahead', 350, 200], ['tie', 300, 220], ['side', 230, 260],
    ['down', 210, 260], ['left4', 196, 200], ['left', 100, 205], ['up4', 200, 196],
  ];
  const moves = [
    [BTN.right, 'ahead'], // 150 straight ahead beats 30 ahead but 60 aside; the tie goes to the earlier one
    [BTN.down, 'down'],
    [BTN.left, 'left'],
    [BTN.up, 'from'], // only a control 4 px ahead: the focus stays
  ];
  await withPad({}, async (h, pad) => {
    await h.eval(layout, spots);
    for (const [button, want] of moves) {
      await h.eval(() => $('from').focus());
      await pad.tap(button);
      assert.equal(await pad.focused(), want, `button ${button}`);
    }
    // A hidden or disabled control is never a candidate.
    await h.eval(() => { $('ahead').disabled = true; $('tie').hidden = true; $('from').focus(); });
    await pad.tap(BTN.right);
    assert.equal(await pad.focused(), 'down');
  });
});

test('direction input: D-pad, stick beyond 0.6, the first of up, down, left, right, the first connected pad', async () => {
  const cases = [
    // buttons held, axes, where the focus goes from the centre
    [[BTN.up], [0, 0], 'U'], [[BTN.down], [0, 0], 'D'], [[BTN.left], [0, 0], 'L'], [[BTN.right], [0, 0], 'R'],
    [[], [0, -0.61], 'U'], [[], [0, 0.61], 'D'], [[], [-0.7, 0], 'L'], [[], [0.7, 0], 'R'],
    [[], [0, 0.6], 'C'], [[], [-0.6, 0], 'C'],
    [[BTN.right, BTN.up], [0, 0], 'U'], [[], [0.9, 0.9], 'D'], [[BTN.left], [0, 0.9], 'D'],
  ];
  await withPad({}, async (h, pad) => {
    await h.eval(layout, [['C', 200, 200], ['U', 200, 150], ['D', 200, 250], ['L', 150, 200], ['R', 250, 200]]);
    // A pad that is listed first but not connected is passed over.
    await h.eval(() => {
      const gone = { connected: false, buttons: Array.from({ length: 17 }, (_, i) => ({ pressed: i === 15, value: 0 })), axes: [0, 0] };
      window.__pads = [null, gone, window.__pad];
    });
    for (const [held, axes, want] of cases) {
      await h.eval(() => $('C').focus());
      for (const b of held) await pad.set(b, true);
      await pad.axes(axes);
      await pad.frames();
      assert.equal(await pad.focused(), want, JSON.stringify([held, axes]));
      for (const b of held) await pad.set(b, false);
      await pad.axes([0, 0]);
      await pad.frames();
    }
  });
});

test('holding a direction: a move at once, again after 380 ms, then every 110 ms; a new direction restarts', async () => {
  const column = Array.from({ length: 24 }, (_, i) => [`b${i}`, 100, 20 + i * 30]);
  await withPad({}, async (h, pad) => {
    await h.eval(layout, column);
    await h.eval(() => {
      window.__moves = [];
      document.addEventListener('focusin', () => window.__moves.push([performance.now(), document.activeElement.id]));
      $('b10').focus();
      window.__moves.length = 0;
    });
    await pad.set(BTN.down, true);
    await pad.frames(16);
    const pressedAt = await h.eval(() => performance.now());
    await pad.frames(800);
    await pad.set(BTN.down, false);
    await pad.set(BTN.up, true);
    await pad.frames(16);
    const switchedAt = await h.eval(() => performance.now());
    await pad.frames(600);
    await pad.set(BTN.up, false);
    await pad.frames(300);
    const moves = await h.eval(() => window.__moves);

    const downs = moves.filter(([t]) => t <= switchedAt - 16);
    const ups = moves.slice(downs.length);
    assert.ok(downs[0][0] <= pressedAt, 'the first move comes with the first frame');
    const gaps = (list) => list.slice(1).map(([t], i) => t - list[i][0]);
    const dg = gaps(downs);
    assert.ok(dg[0] >= 380 && dg[0] <= 400, `first repeat after ${dg[0]} ms`);
    assert.ok(dg.length >= 4, 'repeats go on while held');
    for (const g of dg.slice(1)) assert.ok(g >= 110 && g <= 130, `repeat gap ${g} ms`);
    assert.deepEqual(downs.map(([, id]) => id), downs.map((_, i) => `b${11 + i}`));

    assert.ok(ups[0][0] <= switchedAt, 'a change of direction moves at once');
    const ug = gaps(ups);
    assert.ok(ug[0] >= 380 && ug[0] <= 400, `the delay restarts: ${ug[0]} ms`);
    assert.equal(ups.at(-1)[0] <= switchedAt + 600, true, 'a release makes no move');
  });
});

test('the confirm dialog: moves stay in it, B answers no, LB and RB do nothing', async () => {
  await withPad({}, async (h, pad) => {
    await h.eval(() => { window.__answer = confirmBox('Switch?', 'Sure?', 'Yes'); });
    assert.equal(await pad.focused(), 'confirm-no');
    const path = [[BTN.right, 'confirm-yes'], [BTN.right, 'confirm-yes'], [BTN.up, 'confirm-yes'], [BTN.down, 'confirm-yes'], [BTN.left, 'confirm-no'], [BTN.left, 'confirm-no']];
    for (const [button, want] of path) {
      await pad.tap(button);
      assert.equal(await pad.focused(), want);
    }
    await pad.tap(BTN.lb);
    await pad.tap(BTN.rb);
    assert.equal(await h.eval(() => view), 'library');
    assert.equal(await h.eval(() => confirmOpen()), true);
    await pad.tap(BTN.b);
    assert.equal(await h.eval(() => window.__answer), false);
    assert.equal(await h.eval(() => confirmOpen()), false);
  });
});

test('LB and RB step through the visible sections, wrapping at both ends', async () => {
  const steps = [[BTN.rb, 'friends'], [BTN.lb, 'library'], [BTN.lb, 'settings'], [BTN.lb, 'wallet'], [BTN.rb, 'settings'], [BTN.rb, 'library']];
  await withPad({}, async (h, pad) => {
    for (const [button, want] of steps) {
      await pad.tap(button);
      assert.equal(await h.eval(() => view), want);
      assert.equal(await pad.focused(), `nav-${want}`);
    }
    // A hidden section button is skipped.
    await h.eval(() => { $('nav-friends').hidden = true; });
    await pad.tap(BTN.rb);
    assert.equal(await h.eval(() => view), 'social');
  });
});

test('the keyboard: opens on A in a text box, keeps the moves, types, shifts, erases, stops at the maximum length', async () => {
  await withPad({}, async (h, pad) => {
    await friendsView(h);
    await h.eval(() => $('f-add').focus());
    assert.equal(await h.eval(() => oskOpen()), false);
    await pad.tap(BTN.a);
    assert.equal(await h.eval(() => oskOpen()), true);
    assert.equal(await pad.focused(), '1');
    const rows = await h.eval(() => [...$('osk').querySelectorAll('.osk-row')].map((r) => [...r.children].map((k) => k.textContent).join(' ')));
    assert.deepEqual(rows, ['1 2 3 4 5 6 7 8 9 0', 'q w e r t y u i o p', "a s d f g h j k l '", 'z x c v b n m , . ?', 'Shift Space ⌫ Done']);

    for (const button of [BTN.left, BTN.up, BTN.up]) {
      await pad.tap(button);
      assert.equal(await pad.focused(), '1', 'nothing outside the keyboard is reached');
    }
    for (let i = 0; i < 12; i++) {
      await pad.tap([BTN.right, BTN.down][i % 2]);
      assert.equal(await pad.inKeyboard(), true);
    }
    await pad.tap(BTN.lb);
    assert.equal(await h.eval(() => view), 'friends', 'no section steps under the keyboard');

    // q, Shift, Q, Space, ⌫.
    const focusKey = (label) => h.eval((l) => [...$('osk').querySelectorAll('button')].find((k) => k.textContent === l).focus(), label);
    await focusKey('q');
    await pad.tap(BTN.a);
    await focusKey('Shift');
    await pad.tap(BTN.a);
    assert.equal(await pad.focused(), 'Shift', 'the focus stays on Shift');
    assert.equal(await h.eval(() => [...$('osk').querySelectorAll('.osk-row')][1].textContent), 'QWERTYUIOP');
    await focusKey('Q');
    await pad.tap(BTN.a);
    await focusKey('Space');
    await pad.tap(BTN.a, 2);
    await focusKey('⌫');
    await pad.tap(BTN.a);
    assert.equal(await h.eval(() => $('f-add').value), 'qQ ');
    assert.equal(await h.eval(() => $('osk').querySelector('.osk-preview').textContent), 'qQ ');

    await focusKey('Q');
    await pad.tap(BTN.a, 40);
    assert.equal((await h.eval(() => $('f-add').value)).length, 40, 'the add box takes 40 characters');

    // B closes the keyboard and gives the focus back; opening again starts in lower case.
    await pad.tap(BTN.b);
    assert.equal(await h.eval(() => oskOpen()), false);
    assert.equal(await pad.focused(), 'f-add');
    await pad.tap(BTN.a);
    assert.equal(await h.eval(() => [...$('osk').querySelectorAll('.osk-row')][1].textContent), 'qwertyuiop');
    // Escape on the physical keyboard closes it too.
    await h.page.keyboard.press('Escape');
    assert.equal(await h.eval(() => oskOpen()), false);
    assert.equal(await pad.focused(), 'f-add');

    // The message box stops at 500.
    await h.eval(() => { $('chat-in').value = 'x'.repeat(498); $('chat-in').focus(); });
    await pad.tap(BTN.a);
    await pad.tap(BTN.a, 4);
    assert.equal(await h.eval(() => $('chat-in').value), 'x'.repeat(498) + '11');
  });
});

test('Send and Done close the keyboard and submit the box\'s form: the message goes out, the request is made', async () => {
  await withPad({}, async (h, pad) => {
    await friendsView(h);
    for (const [box, label] of [['chat-in', 'Send'], ['f-add', 'Done']]) {
      await h.eval((id) => { $(id).value = 'hi'; $(id).focus(); }, box);
      await pad.tap(BTN.a);
      await pad.tap(BTN.a);
      assert.equal(await h.eval(() => [...$('osk').querySelectorAll('.osk-row')].at(-1).lastElementChild.textContent), label);
      await h.eval(() => [...$('osk').querySelectorAll('.osk-row')].at(-1).lastElementChild.focus());
      await pad.tap(BTN.a);
      assert.equal(await h.eval(() => oskOpen()), false);
      assert.equal(await pad.focused(), box);
      await h.settle();
    }
    const sent = stand.svc.requests('POST', '/api/dm').map((r) => r.body);
    assert.deepEqual(sent, [{ to: FRIEND.address, text: 'hi1' }]);
    const asked = stand.svc.requests('POST', '/api/friends').map((r) => r.body).filter((b) => b.action === 'request');
    assert.deepEqual(asked.map((b) => b.target), ['hi1']);
  });
});

test('B in order: dialog, keyboard, name list, overlay', async () => {
  const session = { value: { token: 'tok-pad', address: ME, career: ME } };
  await withPad({ role: 'overlay', answers: { session } }, async (h, pad) => {
    await h.emit('glimra://overlay-shown', 'quillmar');
    await h.settle();
    await friendsView(h, { signIn: false });
    await h.eval(() => $('chat-in').focus());
    await pad.tap(BTN.a);
    await h.page.click('#nav-profile');
    await h.until(() => h.eval(() => { const b = document.querySelector('#p-names .namepick'); return b && !b.disabled; }), 'the name picker');
    await h.eval(() => document.querySelector('#p-names .namepick').click()); // the keyboard covers it
    await h.eval(() => { window.__answer = confirmBox('Exit?', 'Sure?', 'Exit'); });
    const state = () => h.eval(() => [confirmOpen(), oskOpen(), namePickerOpen(), window.__test.bridge.calls.filter((c) => c.name === 'toggle_overlay').length]);
    assert.deepEqual(await state(), [true, true, true, 0]);
    for (const want of [[false, true, true, 0], [false, false, true, 0], [false, false, false, 0], [false, false, false, 1]]) {
      await pad.tap(BTN.b);
      assert.deepEqual(await state(), want);
    }
    assert.equal(await h.eval(() => window.__answer), false);
  });
});

test('B in the library window: back to the library, and nothing on the library', async () => {
  await withPad({}, async (h, pad) => {
    await h.page.click('#nav-wallet');
    await pad.tap(BTN.b);
    assert.equal(await h.eval(() => view), 'library');
    await h.eval(() => { window.__shown = 0; viewHooks.push(() => { window.__shown++; }); });
    await pad.tap(BTN.b);
    assert.equal(await h.eval(() => window.__shown), 0, 'B on the library does nothing');
    assert.deepEqual((await h.calls()).filter((c) => c.name === 'toggle_overlay'), []);
  });
});

test('the overlay hidden or the window without the focus: the controller changes nothing', async () => {
  await withPad({ role: 'overlay' }, async (h, pad) => {
    const toggles = async () => (await h.callsOf('toggle_overlay')).length;
    await pad.tap(BTN.down);
    await pad.tap(BTN.b);
    await pad.tap(BTN.rb);
    assert.equal(await pad.focused(), null);
    assert.equal(await toggles(), 0);
    assert.equal(await h.eval(() => document.body.classList.contains('padnav')), false);

    await h.emit('glimra://overlay-shown', 'quillmar');
    await h.settle();
    await pad.tap(BTN.b);
    assert.equal(await toggles(), 1, 'shown, B closes the overlay');

    await h.eval(() => { document.hasFocus = () => false; });
    await pad.tap(BTN.b);
    await pad.tap(BTN.down);
    assert.equal(await toggles(), 1, 'without the focus, nothing');
    assert.equal(await pad.focused(), null);
  });
});

test('what is held when the page gets the controller is no press: only a fresh one acts', async () => {
  // A fresh page each time: no earlier press of the button is remembered.
  const focused = async (h) => h.eval(() => (document.activeElement === document.body ? null : document.activeElement.id));
  await withPad({ role: 'overlay' }, async (h, pad) => {
    const toggles = async () => (await h.callsOf('toggle_overlay')).length;
    // Held in the game (B, and down on the D-pad) while the overlay opens over it.
    await pad.set(BTN.b, true);
    await pad.set(BTN.down, true);
    await pad.frames();
    await h.emit('glimra://overlay-shown', 'quillmar');
    await pad.frames(1000);
    assert.equal(await toggles(), 0, 'B held from the game does not close the overlay');
    assert.equal(await focused(h), null, 'a direction held from the game moves nothing');
    await pad.set(BTN.b, false);
    await pad.set(BTN.down, false);
    await pad.frames();
    await pad.tap(BTN.down);
    assert.notEqual(await focused(h), null, 'a fresh move moves');
    await pad.tap(BTN.b);
    assert.equal(await toggles(), 1, 'a fresh press of B closes it');
  });
  await withPad({}, async (h, pad) => {
    // The library window gets the focus back while A is held down for another window.
    await h.eval(() => { document.hasFocus = () => false; });
    await pad.set(BTN.a, true);
    await pad.frames();
    await h.eval(() => { document.hasFocus = () => true; window.dispatchEvent(new Event('focus')); });
    await pad.frames();
    assert.equal(await focused(h), null, 'A held from elsewhere presses nothing');
    await pad.set(BTN.a, false);
    await pad.frames();
    await pad.tap(BTN.a);
    assert.equal(await focused(h), 'nav-library', 'a fresh press of A acts');
  });
});

const railOrder = (h) => h.eval(() => [...document.querySelectorAll('.rail .game')].map((b) => b.id));

test('beyond the edge: every game takes the focus in turn, at 900x600 and in the overlay strip', async () => {
  const cases = [
    // role, viewport, the move along the rail, the move back
    ['library', { width: 900, height: 600 }, BTN.down, BTN.up],
    ['overlay', { width: 1280, height: 800 }, BTN.right, BTN.left],
  ];
  for (const [role, viewport, forth, back] of cases) {
    await withPad({ role, viewport }, async (h, pad) => {
      if (role === 'overlay') {
        await h.emit('glimra://overlay-shown', 'quillmar');
        await h.eval(() => show('library'));
        await h.settle();
      }
      const games = await railOrder(h);
      assert.equal(games.length, 13);
      await h.eval(() => $('game-quillmar').focus());
      const walk = [await pad.focused()];
      for (let i = 1; i < games.length; i++) {
        await pad.tap(forth);
        walk.push(await pad.focused());
      }
      assert.deepEqual(walk, games, role);
      // (The overlay's strip scrolls smoothly, in real time.)
      await h.until(() => h.eval(() => {
        const r = document.activeElement.getBoundingClientRect();
        const box = document.querySelector('.rail').getBoundingClientRect();
        return r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5 && r.left >= box.left - 0.5 && r.right <= box.right + 0.5;
      }), `${role}: the last game scrolled into view`, 5000);
      const home = [];
      for (let i = 1; i < games.length; i++) {
        await pad.tap(back);
        home.push(await pad.focused());
      }
      assert.deepEqual(home, games.slice(0, -1).reverse(), `${role}: and back`);
    });
  }
});

test('holding down walks the whole Characters list to its end, never out of it', async () => {
  const cases = [[{ width: 1280, height: 800 }, 500], [{ width: 900, height: 600 }, 60]];
  for (const [viewport, count] of cases) {
    const roster = Array.from({ length: count }, (_, i) => ({ tokenId: i + 1, mintedAt: 1000 + i, name: `op ${i}`, rank: 1, qcash: i }));
    const service = (svc) => { svc.always('GET', '/api/operators', { json: { roster, chains: [] } }); };
    await withPad({ viewport, service }, async (h, pad) => {
      await h.page.reload();
      await h.settle();
      await h.eval(installPad);
      await h.page.click('#tab-characters');
      await h.settle();
      await h.eval(() => {
        window.__walk = [];
        const rows = [...$('ops').querySelectorAll('.op')];
        document.addEventListener('focusin', (e) => window.__walk.push(rows.indexOf(e.target.closest('.op'))));
        rows[0].querySelector('.ext').focus();
        window.__walk.length = 0;
      });
      await pad.set(BTN.down, true);
      // Long enough for every row and then some: at the end the focus stays where it is.
      await pad.frames(380 + 125 * count + 1000);
      await pad.set(BTN.down, false);
      await pad.frames();
      const walk = await h.eval(() => window.__walk);
      assert.deepEqual(walk, Array.from({ length: count - 1 }, (_, i) => i + 1), `${JSON.stringify(viewport)}: one row at a time, to the last`);
      const seen = await h.eval(() => {
        const main = document.querySelector('.main');
        const r = document.activeElement.getBoundingClientRect();
        const box = main.getBoundingClientRect();
        return { top: main.scrollTop > 0, inside: r.top >= box.top - 1 && r.bottom <= box.bottom + 1 };
      });
      assert.deepEqual(seen, { top: true, inside: true }, 'the page scrolled with the focus');
    });
  }
});

test('padnav: set by each controller action, removed by the mouse', async () => {
  await withPad({}, async (h, pad) => {
    const marked = () => h.eval(() => document.body.classList.contains('padnav'));
    assert.equal(await marked(), false);
    await pad.tap(BTN.down);
    assert.equal(await marked(), true);
    const ring = await h.eval(() => { const s = getComputedStyle(document.activeElement); return [s.outlineStyle, s.outlineWidth, s.outlineOffset]; });
    assert.deepEqual(ring, ['solid', '3px', '2px']);
    await h.page.mouse.move(400, 300);
    await h.page.mouse.move(420, 320);
    assert.equal(await marked(), false);
    await pad.tap(BTN.rb);
    assert.equal(await marked(), true);
  });
});
