'use strict';
// Settings: the five themes, kept and followed between windows; the display
// mode through set_display and F11; the Remix account's status.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStand } = require('./lib/harness');

let stand;
before(async () => { stand = await startStand(); });
after(() => stand.close());

const THEMES = {
  glimra: ['GLIMRA', "Slate, amber and teal. The launcher's own.", '#0d1418 #121c21 #18252b #1f3038 #2a3d46 #e6eef0 #8fa5ad #f2b233 #1b1403 #4fc3c8'],
  quillmar: ['Quillmar', 'Near-black and one red.', '#08090c #0d0f14 #12141a #191c23 #1c1f26 #f2f3f5 #8b9099 #ff3b30 #ffffff #ff6a61'],
  pennant: ['Pennant', 'Red, blue and white.', '#061129 #0b1e42 #0f2550 #143060 #1b3f79 #ffffff #93b0d8 #e6485b #ffffff #3b86e0'],
  kawaii: ['Kawaii', 'Pink and lilac.', '#1a0a16 #2a0f22 #34142b #421a37 #6b2a52 #fff5fa #e3a9c9 #ff6fb5 #1a0a16 #c084fc'],
  hood: ['Hood', 'Black and money green.', '#070b08 #0f150f #132016 #18291c #1c5c2f #f2fbf4 #8fb79b #00c805 #04140a #2ee87a'],
};

const pressed = (h, p = h.page) => p.evaluate(() => [...document.querySelectorAll('#s-themes .theme[aria-pressed="true"]')].map((b) => b.querySelector('b').textContent));

test('the theme tiles: five, in order, with their names, notes and swatches', async () => {
  await stand.withPage({}, async (h) => {
    const tiles = await h.eval(() => [...document.querySelectorAll('#s-themes .theme')].map((b) => ({
      name: b.querySelector('b').textContent,
      note: b.querySelector('.tnote').textContent,
      swatches: [...b.querySelectorAll('.sw span')].map((s) => getComputedStyle(s).backgroundColor),
      type: b.type,
    })));
    const hex = (c) => `rgb(${parseInt(c.slice(1, 3), 16)}, ${parseInt(c.slice(3, 5), 16)}, ${parseInt(c.slice(5, 7), 16)})`;
    assert.deepEqual(tiles, Object.values(THEMES).map(([name, note, colours]) => {
      const c = colours.split(' ');
      return { name, note, type: 'button', swatches: [c[0], c[3], c[7], c[9]].map(hex) };
    }));
    assert.deepEqual(await pressed(h), ['GLIMRA']);
  });
});

test('choosing each theme sets its ten colours, marks it and keeps it', async () => {
  await stand.withPage({}, async (h) => {
    await h.page.click('#nav-settings');
    for (const [id, [name, , colours]] of Object.entries(THEMES)) {
      await h.page.locator('#s-themes .theme', { hasText: name }).click();
      assert.equal(await h.eval(() => ['ink', 'rail', 'panel', 'panel2', 'line', 'fg', 'dim', 'amber', 'amber-ink', 'teal']
        .map((n) => document.documentElement.style.getPropertyValue('--' + n)).join(' ')), colours, id);
      assert.deepEqual(await pressed(h), [name]);
      assert.equal(await h.eval(() => localStorage.getItem('glimra.theme')), id);
    }
    // The page itself takes the colours, not only the variables.
    assert.equal(await h.eval(() => getComputedStyle(document.body).backgroundColor), 'rgb(7, 11, 8)');
    await h.page.reload();
    assert.deepEqual(await pressed(h), ['Hood'], 'applied again at the next load');
  });
});

test('a stored id that is no theme applies GLIMRA and stays stored', async () => {
  await stand.withPage({ storage: { 'glimra.theme': 'neon' } }, async (h) => {
    assert.deepEqual(await pressed(h), ['GLIMRA']);
    assert.equal(await h.eval(() => document.documentElement.style.getPropertyValue('--amber')), '#f2b233');
    assert.equal(await h.eval(() => localStorage.getItem('glimra.theme')), 'neon');
  });
});

test('two windows of one origin follow each other’s theme, and a removal returns to GLIMRA', async () => {
  await stand.withPage({}, async (h) => {
    const other = await h.newPage();
    await h.page.click('#nav-settings');
    await h.page.locator('#s-themes .theme', { hasText: 'Kawaii' }).click();
    await h.until(async () => (await pressed(h, other))[0] === 'Kawaii', 'the other window to follow');
    assert.equal(await other.evaluate(() => document.documentElement.style.getPropertyValue('--teal')), '#c084fc');

    await other.evaluate(() => { document.getElementById('nav-settings').click(); });
    await other.locator('#s-themes .theme', { hasText: 'Pennant' }).click();
    await h.until(async () => (await pressed(h))[0] === 'Pennant', 'the first window to follow');

    await other.evaluate(() => localStorage.removeItem('glimra.theme'));
    await h.until(async () => (await pressed(h))[0] === 'GLIMRA', 'the removal to reach the first window');
    assert.equal(await h.eval(() => document.documentElement.style.getPropertyValue('--ink')), '#0d1418');
  });
});

test('get_settings at load sets the display and Remix state', async () => {
  const cases = [
    [{ value: { fullscreen: true, remix: false } }, 'Fullscreen', 'Not connected', 'Connect Remix account'],
    [{ value: { fullscreen: false, remix: true } }, 'Windowed', 'Connected', 'Switch Remix account'],
    [{ value: { fullscreen: 'yes', remix: 1 } }, 'Windowed', 'Not connected', 'Connect Remix account'],
    [{ reject: 'No data folder' }, 'Windowed', 'Not connected', 'Connect Remix account'],
  ];
  for (const [answer, mode, status, label] of cases) {
    await stand.withPage({ answers: { get_settings: answer } }, async (h) => {
      await h.page.click('#nav-settings');
      assert.equal(await h.text('#s-display [aria-pressed="true"]'), mode, JSON.stringify(answer));
      assert.equal(await h.eval(() => document.querySelectorAll('#s-display [aria-pressed="true"]').length), 1);
      assert.equal(await h.text('#s-remix-status'), status);
      assert.equal(await h.eval(() => $('s-remix-status').classList.contains('on')), status === 'Connected');
      assert.equal(await h.text('#s-remix'), label);
    });
  }
});

test('the Display buttons call set_display, and a press that is not saved shows the saved mode again', async () => {
  const cases = [
    { saved: { value: { fullscreen: false, remix: false } }, shown: 'Windowed' },
    { saved: { value: { fullscreen: true, remix: false } }, shown: 'Fullscreen' },
    // Nothing to learn what is saved from: the last state stays.
    { saved: { reject: 'No data folder' }, shown: 'Fullscreen' },
  ];
  for (const { saved, shown } of cases) {
    await stand.withPage({ answers: { set_display: { reject: 'settings.json is held by another process' } } }, async (h) => {
      await h.page.click('#nav-settings');
      await h.answer('get_settings', { hold: true });
      await h.page.locator('#s-display [data-fs="true"]').click();
      await h.page.waitForFunction(() => window.__test.bridge.held('get_settings') === 1);
      await h.release('get_settings', saved);
      await h.page.waitForFunction((mode) => document.querySelector('#s-display [aria-pressed="true"]').textContent === mode, shown);
      assert.deepEqual((await h.callsOf('set_display')).map((c) => c.args), [{ fullscreen: true }], JSON.stringify(saved));
    });
  }
});

test('a saved mode that comes after a newer press leaves that press shown', async () => {
  await stand.withPage({ answers: { set_display: { reject: 'settings.json is held by another process' } } }, async (h) => {
    await h.page.click('#nav-settings');
    await h.answer('get_settings', { hold: true });
    await h.page.locator('#s-display [data-fs="true"]').click();
    await h.page.waitForFunction(() => window.__test.bridge.held('get_settings') === 1);
    await h.answer('set_display', { value: null });
    await h.page.locator('#s-display [data-fs="false"]').click();
    await h.release('get_settings', { value: { fullscreen: true, remix: false } });
    await h.page.waitForFunction(() => window.__test.bridge.held('get_settings') === 0);
    assert.equal(await h.text('#s-display [aria-pressed="true"]'), 'Windowed');
    assert.deepEqual((await h.callsOf('set_display')).map((c) => c.args), [{ fullscreen: true }, { fullscreen: false }]);
  });
});

test('F11 toggles the library window only; the overlay and the browser keep it', async () => {
  for (const role of ['library', 'overlay', 'web']) {
    await stand.withPage({ role }, async (h) => {
      await h.eval(() => {
        window.__f11 = [];
        window.addEventListener('keydown', (e) => { if (e.key === 'F11') window.__f11.push(e.defaultPrevented); });
      });
      for (let i = 0; i < 3; i++) await h.page.keyboard.press('F11');
      const taken = role === 'library';
      assert.deepEqual(await h.eval(() => window.__f11), [taken, taken, taken], role);
      await h.page.click('#nav-settings');
      if (role === 'web') {
        assert.equal(await h.visible('#s-display'), false);
        return;
      }
      assert.equal(await h.text('#s-display [aria-pressed="true"]'), taken ? 'Fullscreen' : 'Windowed', role);
      const calls = (await h.callsOf('set_display')).map((c) => c.args.fullscreen);
      assert.deepEqual(calls, taken ? [true, false, true] : [], role);
    });
  }
});

test('glimra://remix changes the status in every window', async () => {
  for (const role of ['library', 'overlay']) {
    await stand.withPage({ role }, async (h) => {
      await h.page.click('#nav-settings');
      await h.emit('glimra://remix', true);
      assert.equal(await h.text('#s-remix-status'), 'Connected');
      assert.equal(await h.text('#s-remix'), 'Switch Remix account');
      assert.equal(await h.eval(() => $('s-remix-status').classList.contains('on')), true);
      await h.emit('glimra://remix', false);
      assert.equal(await h.text('#s-remix-status'), 'Not connected');
      assert.equal(await h.text('#s-remix'), 'Connect Remix account');
    });
  }
});

test('the Remix button asks the host; in the overlay it first closes the overlay', async () => {
  for (const role of ['library', 'overlay']) {
    await stand.withPage({ role, answers: { connect_remix: { reject: 'window failed' } } }, async (h) => {
      await h.page.click('#nav-settings');
      await h.page.click('#s-remix');
      const names = (await h.calls()).map((c) => c.name).filter((n) => n === 'toggle_overlay' || n === 'connect_remix');
      assert.deepEqual(names, role === 'overlay' ? ['toggle_overlay', 'connect_remix'] : ['connect_remix'], role);
      assert.equal(await h.text('#s-remix-status'), 'Not connected', 'a failure changes nothing');
    });
  }
});

test('web version: themes work, nothing asks a host', async () => {
  await stand.withPage({ role: 'web' }, async (h) => {
    await h.page.click('#nav-settings');
    const visible = await h.eval(() => [...document.querySelectorAll('#view-settings h3')].filter((e) => e.checkVisibility()).map((e) => e.textContent));
    assert.deepEqual(visible, ['Theme']);
    await h.page.locator('#s-themes .theme', { hasText: 'Quillmar' }).click();
    assert.deepEqual(await pressed(h), ['Quillmar']);
    assert.equal(await h.eval(() => localStorage.getItem('glimra.theme')), 'quillmar');
  });
});

test('a late get_settings answer leaves a newer display choice and a newer Remix event alone', async () => {
  const steps = {
    fullscreen: (h) => h.page.click('#s-display [data-fs="true"]'),
    f11: (h) => h.page.keyboard.press('F11'),
    remixOn: (h) => h.emit('glimra://remix', true),
    remixOff: (h) => h.emit('glimra://remix', false),
  };
  // what happens before the answer, the answer, then the mode and the Remix status shown
  const cases = [
    [['fullscreen'], { fullscreen: false, remix: true }, 'Fullscreen', 'Connected'],
    [['f11'], { fullscreen: false, remix: false }, 'Fullscreen', 'Not connected'],
    [['remixOff'], { fullscreen: true, remix: true }, 'Fullscreen', 'Not connected'],
    [['remixOn'], { fullscreen: false, remix: false }, 'Windowed', 'Connected'],
    [['fullscreen', 'remixOn'], { fullscreen: false, remix: false }, 'Fullscreen', 'Connected'],
    [[], { fullscreen: true, remix: true }, 'Fullscreen', 'Connected'],
  ];
  for (const [before, answer, mode, status] of cases) {
    const name = before.join(', ') || 'nothing';
    await stand.withPage({ answers: { get_settings: { hold: true } } }, async (h) => {
      await h.page.click('#nav-settings');
      for (const step of before) await steps[step](h);
      await h.release('get_settings', { value: answer });
      await h.settle();
      assert.equal(await h.text('#s-display [aria-pressed="true"]'), mode, name);
      assert.equal(await h.text('#s-remix-status'), status, name);
      assert.equal(await h.text('#s-remix'), status === 'Connected' ? 'Switch Remix account' : 'Connect Remix account', name);
      const chosen = before.filter((step) => step === 'fullscreen' || step === 'f11').map(() => ({ fullscreen: true }));
      assert.deepEqual((await h.callsOf('set_display')).map((c) => c.args), chosen, name);
      // F11 switches from the mode shown.
      await h.page.keyboard.press('F11');
      assert.equal(await h.text('#s-display [aria-pressed="true"]'), mode === 'Fullscreen' ? 'Windowed' : 'Fullscreen', name);
    });
  }
});
