'use strict';
// Display names: the Profile view's picker, choosing a name, and the name the
// header and the rest of the page use.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStand } = require('./lib/harness');

let stand;
before(async () => { stand = await startStand(); });
after(() => stand.close());

const ADDR = '0x1234567890abcdef1234567890abcdef12345678';
const OTHER = '0x9999567890abcdef1234567890abcdef12349999';
const signedIn = (address = ADDR, tok = 'tok-1') => ({ session: { value: { token: tok, address, career: address } } });
const identity = (options, chosen = null) => ({ json: { chosen, options } });
const identityGets = () => stand.svc.requests('GET', '/api/identity');
const identityPosts = () => stand.svc.requests('POST', '/api/identity');

async function signedInPage(h) {
  await h.until(() => h.eval(() => !!wallet), 'the kept sign-in');
  await h.settle();
}

// What the picker shows: its button, and each entry of the list when it is open.
const picker = (h) => h.eval(() => {
  const faceOf = (b) => [b.querySelector('.nwords b').textContent, b.querySelector('.nwords small').textContent];
  const pick = document.querySelector('#p-names .namepick');
  return {
    button: pick && [...faceOf(pick), pick.querySelector('.caret').textContent, pick.getAttribute('aria-expanded'), pick.disabled],
    entries: [...document.querySelectorAll('#p-names .namelist .namechoice')].map((b) => [
      ...faceOf(b), b.getAttribute('aria-selected'), b.querySelector('.inuse') ? b.querySelector('.inuse').textContent : '', b.disabled,
    ]),
    focused: document.activeElement && document.activeElement.closest('#p-names') ? (
      document.activeElement.classList.contains('namepick') ? 'button' : document.activeElement.querySelector('.nwords b').textContent) : null,
    msg: $('p-msg').textContent,
  };
});

test('two flagship names, nothing chosen: the first is in use, every source listed in order', async () => {
  stand.svc.reset();
  await stand.withPage({ answers: signedIn() }, async (h) => {
    stand.svc.always('GET', '/api/identity', identity({ quillmar: ['Mira', 'Zed'], eth: 'mira.eth', ron: '', address: ADDR }));
    await signedInPage(h);
    await h.page.click('#nav-profile');
    await h.settle();
    const get = identityGets().at(-1);
    assert.equal(get.headers.authorization, 'Bearer tok-1');
    assert.equal(get.headers['content-type'], undefined, 'a plain GET');
    assert.equal(await h.visible('#p-on'), true);
    assert.equal(await h.visible('#p-off'), false);
    assert.equal(await h.text('#p-name'), 'Mira');
    assert.equal(await h.text('#p-addr'), ADDR);
    assert.equal(await h.eval(() => displayName), 'Mira');
    assert.equal(await h.text('#wallet-btn'), 'Mira');

    let p = await picker(h);
    assert.deepEqual(p.button, ['Mira', 'QUILLMAR name', '▾', 'false', false]);
    assert.deepEqual(p.entries, []);
    await h.page.click('#p-names .namepick');
    p = await picker(h);
    assert.deepEqual(p.button, ['Mira', 'QUILLMAR name', '▴', 'true', false]);
    assert.deepEqual(p.entries, [
      ['Mira', 'QUILLMAR name', 'true', 'IN USE', false],
      ['Zed', 'QUILLMAR name', 'false', '', false],
      ['mira.eth', 'ENS (.eth)', 'false', '', false],
      ['-', 'No primary .ron name on this wallet.', 'false', '', true],
      ['-', 'No primary Unstoppable Domains name on this wallet.', 'false', '', true],
      [ADDR, 'Wallet address', 'false', '', false],
    ]);
    assert.equal(p.focused, 'Mira', 'the first enabled entry takes the focus');
    assert.equal(await h.eval(() => window.namePickerOpen()), true);
    // Choosing the entry already in use only closes the list.
    await h.page.click('#p-names .namelist .namechoice >> nth=0');
    p = await picker(h);
    assert.deepEqual(p.entries, []);
    assert.equal(p.focused, 'button');
    await h.settle();
    assert.equal(identityPosts().length, 0, 'nothing sent');
  });
});

test('rows without a name, and what the picker shows for each kind of choice', async () => {
  const cases = [
    // [options, chosen, button face, entry marked in use]
    [{ quillmar: [], eth: null }, null, [ADDR.slice(0, 6) + '…' + ADDR.slice(-4), 'Wallet address'], null],
    [{ quillmar: [], eth: 'mira.eth', address: ADDR }, { kind: 'address', name: ADDR }, [ADDR, 'Wallet address'], ADDR],
    [{ quillmar: ['Mira', 'Zed'], ud: 'mira.crypto' }, { kind: 'quillmar', name: 'Zed' }, ['Zed', 'QUILLMAR name'], 'Zed'],
    [{ quillmar: ['Mira'], ud: 'mira.crypto', address: ADDR }, { kind: 'ud', name: 'mira.crypto' }, ['mira.crypto', 'Unstoppable Domains'], 'mira.crypto'],
  ];
  for (const [options, chosen, button, marked] of cases) {
    await stand.withPage({ answers: signedIn() }, async (h) => {
      stand.svc.always('GET', '/api/identity', identity(options, chosen));
      await signedInPage(h);
      await h.eval(() => show('profile'));
      await h.settle();
      await h.page.click('#p-names .namepick');
      const p = await picker(h);
      assert.deepEqual(p.button.slice(0, 2), button, JSON.stringify(chosen));
      const inUse = p.entries.filter((e) => e[3] === 'IN USE').map((e) => e[0]);
      assert.deepEqual(inUse, marked ? [marked] : [], JSON.stringify(chosen));
      const nameless = p.entries.filter((e) => e[0] === '-');
      assert.ok(nameless.every((e) => e[4] === true), 'an entry without a name cannot be picked');
      if (!options.address) assert.deepEqual(p.entries.at(-1), ['-', 'Wallet address', 'false', '', true]);
      const first = p.entries[0];
      if (!options.quillmar.length) assert.deepEqual(first.slice(0, 2), ['-', 'No QUILLMAR name yet. Pick one in the game.']);
    });
  }
});

test('choosing a name: checking, the picker disabled, then the new name everywhere', async () => {
  await stand.withPage({ answers: signedIn() }, async (h) => {
    stand.svc.always('GET', '/api/identity', identity({ quillmar: ['Mira'], eth: 'mira.eth', address: ADDR }));
    await signedInPage(h);
    await h.eval(() => show('profile'));
    await h.settle();
    const held = stand.svc.held();
    stand.svc.script('POST', '/api/identity', held.plan);
    await h.page.click('#p-names .namepick');
    await h.page.click('#p-names .namelist .namechoice >> nth=1');
    await stand.svc.waitFor((e) => e.method === 'POST' && e.path === '/api/identity');
    let p = await picker(h);
    assert.equal(p.msg, 'Checking…');
    assert.equal(p.button[4], true, 'disabled while saving');
    const post = identityPosts()[0];
    assert.deepEqual(post.body, { use: 'eth', name: 'mira.eth' });
    assert.equal(post.headers['content-type'], 'application/json');
    assert.equal(post.headers.authorization, 'Bearer tok-1');
    held.release({ json: { chosen: { kind: 'eth', name: 'mira.eth' }, options: { quillmar: ['Mira'], eth: 'mira.eth', address: ADDR } } });
    await h.until(async () => (await picker(h)).msg !== 'Checking…', 'the answer');
    p = await picker(h);
    assert.equal(p.msg, 'Your friends now see you as mira.eth.');
    assert.deepEqual(p.button.slice(0, 2).concat(p.button[4]), ['mira.eth', 'ENS (.eth)', false]);
    assert.equal(await h.eval(() => displayName), 'mira.eth');
    assert.equal(await h.text('#wallet-btn'), 'mira.eth');
    assert.equal(await h.text('#p-name'), 'mira.eth');
  });
});

test('a refused choice shows the service’s words, or its own, and the name in use stays', async () => {
  for (const [answer, words] of [
    [{ status: 403, json: { error: 'This wallet does not hold that name' } }, 'This wallet does not hold that name'],
    [{ status: 500, raw: '<h1>oops</h1>' }, 'Could not save that name'],
  ]) {
    await stand.withPage({ answers: signedIn() }, async (h) => {
      stand.svc.always('GET', '/api/identity', identity({ quillmar: ['Mira'], eth: 'mira.eth' }));
      stand.svc.script('POST', '/api/identity', answer);
      await signedInPage(h);
      await h.eval(() => show('profile'));
      await h.settle();
      await h.page.click('#p-names .namepick');
      await h.page.click('#p-names .namelist .namechoice >> nth=1');
      await h.until(async () => (await picker(h)).msg !== 'Checking…', 'the refusal');
      const p = await picker(h);
      assert.equal(p.msg, words);
      assert.deepEqual(p.button.slice(0, 2), ['Mira', 'QUILLMAR name']);
      assert.equal(p.button[4], false);
      assert.equal(await h.eval(() => displayName), 'Mira');
    });
  }
});

test('closing the list: Escape, a click outside, another view; Escape does nothing more', async () => {
  await stand.withPage({ answers: signedIn() }, async (h) => {
    stand.svc.always('GET', '/api/identity', identity({ quillmar: ['Mira'], address: ADDR }));
    await signedInPage(h);
    await h.eval(() => {
      show('profile');
      window.__escapes = 0;
      document.addEventListener('keydown', (e) => { if (e.key === 'Escape' && !e.defaultPrevented) window.__escapes++; });
    });
    await h.settle();
    await h.page.click('#p-names .namepick');
    await h.page.keyboard.press('Escape');
    let p = await picker(h);
    assert.equal(p.button[3], 'false');
    assert.equal(p.focused, 'button', 'the focus goes back to the picker');
    assert.equal(await h.eval(() => window.__escapes), 0);
    assert.equal(await h.eval(() => window.namePickerOpen()), false);

    await h.page.click('#p-names .namepick');
    await h.page.click('#p-name');
    p = await picker(h);
    assert.equal(p.button[3], 'false');
    assert.equal(p.focused, null, 'an outside click moves no focus');

    await h.page.click('#p-names .namepick');
    await h.eval(() => window.closeNamePicker());
    assert.equal((await picker(h)).button[3], 'false');

    await h.page.click('#p-names .namepick');
    await h.eval(() => show('library'));
    assert.equal(await h.eval(() => window.namePickerOpen()), false);
    await h.eval(() => show('profile'));
    await h.settle();
    assert.equal((await picker(h)).button[3], 'false');
  });
});

test('signed out: only the note, no request; a names reply from before a change of session is dropped', async () => {
  await stand.withPage({}, async (h) => {
    await h.eval(() => show('profile'));
    await h.settle();
    assert.equal(await h.visible('#p-off'), true);
    assert.equal(await h.visible('#p-on'), false);
    assert.equal(identityGets().length, 0);

    const held = stand.svc.held();
    stand.svc.script('GET', '/api/identity', held.plan, identity({ quillmar: ['Second'] }));
    await h.eval((a) => setWallet(a, 'tok-a'), ADDR);
    await stand.svc.waitFor((e) => e.path === '/api/identity');
    assert.deepEqual(await picker(h), { button: null, entries: [], focused: null, msg: '' });
    assert.equal(await h.text('#p-names'), 'Looking up your names…');
    await h.eval((a) => setWallet(a, 'tok-b'), OTHER);
    await h.until(() => h.eval(() => displayName === 'Second'), 'the new session’s names');
    held.release(identity({ quillmar: ['First'] }));
    await h.settle();
    assert.equal(await h.eval(() => displayName), 'Second');
    assert.equal(await h.text('#wallet-btn'), 'Second');
    assert.equal(identityGets().map((e) => e.headers.authorization).join(), 'Bearer tok-a,Bearer tok-b');

    // A failed lookup keeps the names shown.
    stand.svc.script('GET', '/api/identity', { fail: true });
    await h.eval(() => show('profile'));
    await h.settle();
    assert.equal((await picker(h)).button[0], 'Second');
    await h.eval(() => logOut());
    assert.equal(await h.eval(() => displayName), '');
    await h.eval(() => show('profile'));
    assert.equal(await h.visible('#p-off'), true);
  });
});

test('overlay: Escape with the name list open closes only the list; the next one closes the overlay', async () => {
  const service = (svc) => svc.always('GET', '/api/identity', identity({ quillmar: ['Mira'], address: ADDR }));
  await stand.withPage({ role: 'overlay', answers: signedIn(), service }, async (h) => {
    await signedInPage(h);
    await h.emit('glimra://overlay-shown', 'tamsk');
    await h.eval(() => show('profile'));
    await h.settle();
    await h.page.click('#p-names .namepick');
    assert.equal(await h.eval(() => window.namePickerOpen()), true);
    await h.page.keyboard.press('Escape');
    assert.equal(await h.eval(() => window.namePickerOpen()), false);
    assert.equal((await h.callsOf('toggle_overlay')).length, 0, 'the overlay stays');
    await h.page.keyboard.press('Escape');
    assert.equal((await h.callsOf('toggle_overlay')).length, 1);
  });
});
