'use strict';
// Starting games from the page, the switch question, and the page as the
// in-game overlay: its bar, its keys, its events and its layout.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStand } = require('./lib/harness');

let stand;
before(async () => { stand = await startStand(); });
after(() => stand.close());

const ADDR = '0x1234567890abcdef1234567890abcdef12345678';
const SIGNED_IN = { value: { token: 'tok-1', address: ADDR, career: ADDR } };
const SWITCH_TEXT = ' is running. Switching closes it, and anything not saved in it is lost.';
const EXIT_TEXT = 'The game closes and you go back to the GLIMRA library. Anything not saved in it is lost.';

const LAUNCH_CALLS = ['games_open', 'play', 'toggle_overlay', 'exit_game'];
const names = async (h) => (await h.calls()).map((c) => c.name).filter((n) => LAUNCH_CALLS.includes(n));
const dialog = (h) => h.eval(() => ({
  shown: !$('confirm').hidden,
  title: $('confirm-title').textContent,
  text: $('confirm-text').textContent,
  yes: $('confirm-yes').textContent,
  focused: document.activeElement && document.activeElement.id,
}));
const waitDialog = (h) => h.until(() => h.eval(() => !$('confirm').hidden), 'the confirm dialog');
const key = (h, k, shift = false) => h.eval(([k, shift]) => {
  const e = new KeyboardEvent('keydown', { key: k, shiftKey: shift, bubbles: true, cancelable: true });
  document.body.dispatchEvent(e);
  return e.defaultPrevented;
}, [k, shift]);

test('no other game open: play goes at once, without a question', async () => {
  // games_open failing counts as nothing open.
  for (const open of [{ value: [] }, { value: ['quillmar'] }, { reject: 'window query failed' }, { value: null }]) {
    await stand.withPage({ answers: { games_open: open } }, async (h) => {
      assert.equal(await h.eval(() => launch('quillmar')), true);
      assert.equal((await dialog(h)).shown, false);
      assert.deepEqual(await names(h), ['games_open', 'play']);
      assert.deepEqual((await h.callsOf('play'))[0].args, { game: 'quillmar', join: null, replace: false, name: null });
    });
  }
});

test('the join code goes along; a missing or empty one is null', async () => {
  await stand.withPage({}, async (h) => {
    for (const [join, sent] of [['ABC123', 'ABC123'], ['', null], [undefined, null], [null, null]]) {
      await h.eval((j) => launch('orlimb', j === null ? undefined : j), join ?? null);
      const last = (await h.callsOf('play')).at(-1).args;
      assert.equal(last.join, sent, String(join));
    }
  });
});

test('the player name: null signed out, the short address, then the display name', async () => {
  await stand.withPage({ answers: { session: SIGNED_IN } }, async (h) => {
    await h.until(() => h.eval(() => wallet), 'the kept sign-in');
    await h.eval(() => launch('kelvo'));
    await h.eval(() => { displayName = 'Mira'; });
    await h.eval(() => launch('kelvo'));
    await h.eval(() => setWallet(null));
    await h.eval(() => launch('kelvo'));
    assert.deepEqual((await h.callsOf('play')).map((c) => c.args.name), ['0x1234…5678', 'Mira', null]);
  });
});

test('a failing play fails launch with its text', async () => {
  await stand.withPage({ answers: { play: { reject: 'Unknown game' } } }, async (h) => {
    const out = await h.eval(() => launch('nosuch').then(() => 'resolved', (e) => String(e)));
    assert.equal(out, 'Unknown game');
  });
});

test('another game running: the question names it, Cancel changes nothing', async () => {
  await stand.withPage({ answers: { games_open: { value: ['kelvo', 'quillmar'] } } }, async (h) => {
    await h.page.click('#play');
    await waitDialog(h);
    assert.deepEqual(await dialog(h), {
      shown: true,
      title: 'Switch to QUILLMAR?',
      text: 'Kelvo Drift' + SWITCH_TEXT,
      yes: 'Close Kelvo Drift and play',
      focused: 'confirm-no',
    });
    assert.equal(await h.attr('#confirm', 'role'), 'dialog');
    assert.equal(await h.attr('#confirm', 'aria-modal'), 'true');
    assert.equal(await h.attr('#confirm', 'aria-labelledby'), 'confirm-title');
    assert.equal(await h.eval(() => confirmOpen()), true);
    // The button stays off while the question waits, and a press cannot start a second launch.
    await h.tick(5000);
    assert.equal(await h.eval(() => $('play').disabled), true);
    await h.page.locator('#play').dispatchEvent('click');
    assert.equal((await h.callsOf('games_open')).length, 1);
    // Outside the overlay, Escape leaves the dialog alone.
    await key(h, 'Escape');
    assert.equal((await dialog(h)).shown, true);

    await h.page.click('#confirm-no');
    assert.equal((await dialog(h)).shown, false);
    assert.equal(await h.eval(() => confirmOpen()), false);
    assert.deepEqual(await names(h), ['games_open']);
    await h.tick(799);
    assert.equal(await h.eval(() => $('play').disabled), true);
    await h.tick(1);
    assert.equal(await h.eval(() => $('play').disabled), false, 'enabled again 800 ms after a Cancel');
  });
});

test('another game running: yes plays with replace', async () => {
  await stand.withPage({ answers: { games_open: { value: ['kelvo'] } } }, async (h) => {
    const result = h.eval(() => launch('tamsk', 'room_42'));
    await waitDialog(h);
    await h.page.click('#confirm-yes');
    assert.equal(await result, true);
    assert.deepEqual((await h.callsOf('play')).map((c) => c.args), [{ game: 'tamsk', join: 'room_42', replace: true, name: null }]);
    assert.equal((await dialog(h)).shown, false);
  });
});

test('several other games, and ids the page does not know, fill the question', async () => {
  const cases = [
    [['kelvo', 'brisna'], 'Kelvo Drift and Brisna Hollow'],
    [['kelvo', 'zork', 'kelvo'], 'Kelvo Drift and zork'],
    [['constructor'], 'constructor'],
  ];
  for (const [open, joined] of cases) {
    await stand.withPage({ answers: { games_open: { value: open } } }, async (h) => {
      const result = h.eval(() => launch('vessaly'));
      await waitDialog(h);
      const d = await dialog(h);
      assert.equal(d.title, 'Switch to Vessaly Oath?');
      assert.equal(d.text, joined + SWITCH_TEXT);
      assert.equal(d.yes, 'Close ' + joined + ' and play');
      await h.eval(() => confirmCancel());
      assert.equal(await result, false);
      assert.equal((await h.callsOf('play')).length, 0);
    });
  }
});

test('a second question answers the pending one with Cancel', async () => {
  await stand.withPage({}, async (h) => {
    await h.eval(() => {
      window.__answers = [];
      confirmBox('First?', 'one', 'Yes 1').then((a) => window.__answers.push(['first', a]));
      confirmBox('Second?', 'two', 'Yes 2').then((a) => window.__answers.push(['second', a]));
    });
    assert.deepEqual(await h.eval(() => window.__answers), [['first', false]]);
    const d = await dialog(h);
    assert.equal(d.title, 'Second?');
    assert.equal(d.yes, 'Yes 2');
    await h.page.click('#confirm-yes');
    assert.deepEqual(await h.eval(() => window.__answers), [['first', false], ['second', true]]);
    // No answer is left pending: a stray Cancel now does nothing.
    await h.eval(() => confirmCancel());
    assert.equal((await h.eval(() => window.__answers)).length, 2);
  });
});

test('the dialog covers the whole page above the keyboard layer', async () => {
  await stand.withPage({ viewport: { width: 400, height: 600 } }, async (h) => {
    await h.eval(() => { confirmBox('Exit?', 'x', 'Exit'); });
    await waitDialog(h);
    const box = await h.page.locator('#confirm').boundingBox();
    assert.deepEqual(box, { x: 0, y: 0, width: 400, height: 600 });
    assert.equal(await h.eval(() => getComputedStyle($('confirm')).zIndex), '60');
    const inner = await h.page.locator('.confirm-box').boundingBox();
    assert.equal(inner.width, 368, 'at least 32px narrower than the viewport');
    assert.equal(await h.eval(() => document.elementFromPoint(200, 20).closest('#confirm') !== null), true);
  });
  await stand.withPage({}, async (h) => {
    await h.eval(() => { confirmBox('Exit?', 'x', 'Exit'); });
    await waitDialog(h);
    assert.equal((await h.page.locator('.confirm-box').boundingBox()).width, 460);
  });
});

test('web version: launch opens the game page in a new tab and answers false', async () => {
  await stand.withPage({ role: 'web' }, async (h) => {
    const popup = h.context.waitForEvent('page');
    assert.equal(await h.eval(() => launch('kelvo', 'ABC123')), false);
    await popup;
    assert.equal(await h.eval(() => launch('nosuch')), false);
    assert.deepEqual(await h.eval(() => window.__test.opened), [{ url: 'https://studio.enginecraft.example/play/7310442156', target: '_blank' }]);
  });
});

test('library window: no overlay bar, and Escape and Shift+Tab are not taken', async () => {
  await stand.withPage({}, async (h) => {
    assert.equal(await h.visible('#ovbar'), false);
    assert.equal(await key(h, 'Escape'), false);
    assert.equal(await key(h, 'Tab', true), false);
    assert.equal((await h.callsOf('toggle_overlay')).length, 0);
  });
});

test('overlay: Play for the game under it closes the overlay and plays without replace', async () => {
  await stand.withPage({ role: 'overlay', answers: { games_open: { value: ['quillmar'] } } }, async (h) => {
    await h.emit('glimra://overlay-shown', 'quillmar');
    await h.page.click('#nav-library');
    await h.page.click('#play');
    await h.until(async () => (await h.callsOf('play')).length, 'play');
    assert.deepEqual(await names(h), ['games_open', 'toggle_overlay', 'play']);
    assert.equal((await h.callsOf('play'))[0].args.replace, false);
    assert.equal(await h.eval(() => overlayVisible), false);
  });
});

test('overlay: Play while another game runs leaves the closing to the host', async () => {
  await stand.withPage({ role: 'overlay', answers: { games_open: { value: ['quillmar'] } } }, async (h) => {
    await h.emit('glimra://overlay-shown', 'quillmar');
    await h.page.click('#nav-library');
    await h.page.click('#game-fennix');
    await h.page.click('#play');
    await waitDialog(h);
    assert.equal((await dialog(h)).title, 'Switch to Fennix Trail?');
    await h.page.click('#confirm-yes');
    await h.until(async () => (await h.callsOf('play')).length, 'play');
    assert.deepEqual(await names(h), ['games_open', 'play']);
    assert.equal((await h.callsOf('play'))[0].args.replace, true);
    assert.equal(await h.eval(() => overlayVisible), true);
  });
});

test('overlay shown: the game named, Friends opened, the refresh hook run; hidden clears it', async () => {
  await stand.withPage({ role: 'overlay' }, async (h) => {
    assert.equal(await h.visible('#ovbar'), true);
    assert.equal(await h.text('.ovlabel'), 'GLIMRA overlay ');
    assert.equal(await h.eval(() => overlayVisible), false);
    await h.eval(() => { window.__shown = 0; window.onOverlayShown = () => { window.__shown += 1; }; });
    const before = (await h.callsOf('session')).length;
    await h.emit('glimra://overlay-shown', 'pettovan');
    assert.equal(await h.eval(() => overlayVisible), true);
    assert.equal(await h.text('#ov-game'), 'Pettovan Bites');
    assert.equal(await h.eval(() => view), 'friends');
    assert.equal(await h.eval(() => window.__shown), 1);
    assert.equal((await h.callsOf('session')).length, before + 1);
    await h.emit('glimra://overlay-hidden', null);
    assert.equal(await h.eval(() => overlayVisible), false);
    await h.emit('glimra://overlay-shown', 'zork');
    assert.equal(await h.text('#ov-game'), '');
    assert.equal(await h.eval(() => window.__shown), 2);
  });
});

test('overlay shown: takes over a sign-in or sign-out made in the library window', async () => {
  await stand.withPage({ role: 'overlay' }, async (h) => {
    assert.equal(await h.eval(() => wallet), null);
    await h.answer('session', SIGNED_IN);
    await h.emit('glimra://overlay-shown', 'kelvo');
    await h.until(() => h.eval(() => wallet === '0x1234567890abcdef1234567890abcdef12345678'), 'the sign-in');
    assert.equal(await h.eval(() => token), 'tok-1');
    assert.equal(await h.text('#wallet-btn'), '0x1234…5678');

    // A failing session keeps what is shown.
    await h.answer('session', { reject: 'No data folder' });
    await h.emit('glimra://overlay-shown', 'kelvo');
    await h.tick(10);
    assert.equal(await h.eval(() => wallet), ADDR);

    await h.answer('session', { value: null });
    await h.emit('glimra://overlay-shown', 'kelvo');
    await h.until(() => h.eval(() => wallet === null), 'the sign-out');
    assert.equal(await h.text('#wallet-btn'), 'Connect wallet');
  });
});

test('overlay: Return to game and Exit game', async () => {
  const cases = [['orlimb', 'Orlimb Station'], ['zork', 'the game'], ['__proto__', 'the game']];
  for (const [id, name] of cases) {
    await stand.withPage({ role: 'overlay' }, async (h) => {
      await h.emit('glimra://overlay-shown', id);
      await h.page.click('#ov-exit');
      await waitDialog(h);
      assert.deepEqual(await dialog(h), { shown: true, title: `Exit ${name}?`, text: EXIT_TEXT, yes: `Exit ${name}`, focused: 'confirm-no' });
      await h.page.click('#confirm-no');
      assert.equal((await h.callsOf('exit_game')).length, 0);
      assert.equal(await h.eval(() => overlayVisible), true);

      await h.page.click('#ov-exit');
      await waitDialog(h);
      await h.page.click('#confirm-yes');
      await h.until(async () => (await h.callsOf('exit_game')).length, 'exit_game');
      assert.equal(await h.eval(() => overlayVisible), false);
    });
  }
  await stand.withPage({ role: 'overlay', answers: { toggle_overlay: { reject: 'gone' } } }, async (h) => {
    await h.emit('glimra://overlay-shown', 'kelvo');
    await h.page.click('#ov-close');
    assert.equal((await h.callsOf('toggle_overlay')).length, 1);
    assert.equal(await h.eval(() => overlayVisible), false, 'a failing toggle is ignored');
  });
});

test('overlay keys: Escape cancels the dialog first, then closes; Shift+Tab always closes', async () => {
  await stand.withPage({ role: 'overlay' }, async (h) => {
    await h.emit('glimra://overlay-shown', 'kelvo');
    await h.page.click('#ov-exit');
    await waitDialog(h);
    await h.page.keyboard.press('Escape');
    assert.equal((await dialog(h)).shown, false);
    assert.equal((await h.callsOf('toggle_overlay')).length, 0, 'the first Escape only cancels');
    assert.equal(await h.eval(() => overlayVisible), true);
    await h.page.keyboard.press('Escape');
    assert.equal((await h.callsOf('toggle_overlay')).length, 1);
    assert.equal(await h.eval(() => overlayVisible), false);

    // Shift+Tab with the dialog open closes the overlay; the question is still there at the next showing.
    await h.emit('glimra://overlay-shown', 'kelvo');
    await h.page.click('#ov-exit');
    await waitDialog(h);
    assert.equal(await key(h, 'Tab', true), true);
    assert.equal((await h.callsOf('toggle_overlay')).length, 2);
    await h.emit('glimra://overlay-hidden', null);
    await h.emit('glimra://overlay-shown', 'kelvo');
    assert.equal((await dialog(h)).shown, true);
  });
});

test('overlay keys: Escape is left to an open keyboard or name list, and runs ahead of other listeners', async () => {
  await stand.withPage({ role: 'overlay' }, async (h) => {
    await h.emit('glimra://overlay-shown', 'kelvo');
    await h.eval(() => {
      window.__open = { osk: false, names: false };
      window.oskOpen = () => window.__open.osk;
      window.namePickerOpen = () => window.__open.names;
      window.__seen = [];
      document.addEventListener('keydown', (e) => window.__seen.push([e.key, e.defaultPrevented, overlayVisible]));
    });
    for (const which of ['osk', 'names']) {
      await h.eval((w) => { window.__open = { osk: false, names: false }; window.__open[w] = true; }, which);
      assert.equal(await key(h, 'Escape'), false, which);
      assert.equal((await h.callsOf('toggle_overlay')).length, 0, which);
    }
    assert.equal(await key(h, 'Tab', true), true, 'Shift+Tab closes with the keyboard open too');
    assert.equal(await key(h, 'Tab'), false, 'plain Tab moves the focus as usual');
    await h.eval(() => { window.__open = { osk: false, names: false }; });
    await h.emit('glimra://overlay-shown', 'kelvo');
    assert.equal(await key(h, 'Escape'), true);
    assert.equal((await h.callsOf('toggle_overlay')).length, 2);
    const seen = await h.eval(() => window.__seen);
    assert.deepEqual(seen.at(-1), ['Escape', true, false], 'the overlay key ran first');
  });
});

test('overlay without an event side still lays itself out and closes', async () => {
  await stand.withPage({ role: 'overlay', listen: false }, async (h) => {
    assert.equal(await h.eval(() => document.body.className), 'overlay guide');
    assert.equal(await h.visible('#ovbar'), true);
    await h.page.click('#ov-close');
    assert.equal((await h.callsOf('toggle_overlay')).length, 1);
    assert.equal(await h.eval(() => overlayVisible), false);
  });
});

test('guide layout: a centred panel, the bar, the header and the rail as a strip', async () => {
  await stand.withPage({ role: 'overlay', viewport: { width: 1280, height: 800 } }, async (h) => {
    const panelOf = () => h.page.locator('#app').boundingBox();
    // The panel scales in; measure it once its entry animation is over.
    await h.eval(() => Promise.all(document.getAnimations().map((a) => a.finished)));
    let panel = await panelOf();
    assert.equal(panel.width, 520);
    assert.ok(panel.height < 640, 'the Library view follows its content');
    assert.ok(Math.abs(panel.x + panel.width / 2 - 640) <= 1 && Math.abs(panel.y + panel.height / 2 - 400) <= 1, 'centred');
    for (const sel of ['.brand', '#wallet-btn', '.banner', '.tabs', '#pane-overview-quillmar', '.rail h2']) {
      assert.equal(await h.visible(sel), false, sel);
    }
    assert.equal(await h.visible('.rail'), true);
    assert.equal(await h.visible('#play'), true);
    const caps = await h.eval(() => [getComputedStyle($('nav-library').parentElement, '::before').content, getComputedStyle($('nav-library').parentElement, '::after').content]);
    assert.deepEqual(caps, ['"LB"', '"RB"']);
    const widths = await h.eval(() => [...document.querySelectorAll('.nav button')].map((b) => Math.round(b.getBoundingClientRect().width)));
    assert.equal(new Set(widths).size, 1, `equal section buttons: ${widths}`);
    // Return to game on the left, Exit game on the right, below the name.
    const back = await h.page.locator('#ov-close').boundingBox();
    const exit = await h.page.locator('#ov-exit').boundingBox();
    const name = await h.page.locator('.ovlabel').boundingBox();
    assert.ok(back.x < exit.x && back.y === exit.y && back.y >= name.y + name.height);
    const tile = await h.page.locator('#game-kelvo').boundingBox();
    assert.ok(tile.width >= 84 && tile.width <= 100, `tile width ${tile.width}`);
    const other = await h.page.locator('#game-brisna').boundingBox();
    assert.equal(other.y, tile.y, 'tiles side by side');

    await h.page.click('#nav-friends');
    panel = await panelOf();
    assert.equal(panel.height, 640);
    assert.equal(await h.visible('.rail'), false, 'the strip belongs to the Library view');
  });
  await stand.withPage({ role: 'overlay', viewport: { width: 400, height: 500 } }, async (h) => {
    await h.page.click('#nav-settings');
    const panel = await h.page.locator('#app').boundingBox();
    assert.equal(panel.width, 352);
    assert.equal(panel.height, 452);
    assert.equal(await h.eval(() => document.documentElement.scrollHeight <= innerHeight), true, 'the window itself does not scroll');
  });
});

test('rail fades follow the strip’s scroll; the wheel scrolls it sideways', async () => {
  await stand.withPage({ role: 'overlay' }, async (h) => {
    const cls = () => h.eval(() => ['more-l', 'more-r'].filter((c) => document.querySelector('.rail').classList.contains(c)).join(' '));
    const scrollTo = (where) => h.eval((w) => {
      const r = document.querySelector('.rail');
      const max = r.scrollWidth - r.clientWidth;
      r.style.scrollSnapType = 'none';
      r.scrollTo({ left: w === 'end-1' ? max - 1 : w === 'end-3' ? max - 3 : w === 'mid' ? max / 2 : Number(w), behavior: 'instant' });
    }, where);
    assert.equal(await cls(), 'more-r', 'fully left at load');
    const steps = [
      ['3', 'more-l more-r'], ['2', 'more-r'], ['mid', 'more-l more-r'], ['end-3', 'more-l more-r'], ['end-1', 'more-l'], ['0', 'more-r'],
    ];
    for (const [where, want] of steps) {
      await scrollTo(where);
      await h.until(async () => (await cls()) === want, `${want} at ${where}`);
    }
    const box = await h.page.locator('.rail').boundingBox();
    await h.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await h.page.mouse.wheel(0, 150);
    await h.until(() => h.eval(() => document.querySelector('.rail').scrollLeft > 40), 'the strip to scroll sideways');
    assert.equal(await h.eval(() => document.querySelector('.main').scrollTop + scrollY), 0, 'the page does not scroll');
  });
});
