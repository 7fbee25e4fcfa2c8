'use strict';
// Wallet sign-in: the browser hand-off, polling on the fake clock, the
// session kept by the host or in local storage, sign-out, and bad answers.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('crypto');
const { startStand, T0 } = require('./lib/harness');

let stand;
before(async () => { stand = await startStand(); });
after(() => stand.close());

const ADDR = '0xAbCdEf0123456789abcdef0123456789ABCDEF01';
const addr = ADDR.toLowerCase();
const HOUR = 3600 * 1000;
const claims = () => stand.svc.requests('POST', '/api/handoff');

async function signInState(h) {
  return h.eval(() => ({
    wallet,
    token,
    button: $('wallet-btn').textContent,
    on: $('wallet-btn').classList.contains('on'),
    logout: !$('logout-btn').hidden,
    wOn: !$('w-on').hidden,
    wOff: !$('w-off').hidden,
    box: !$('connect-box').hidden,
    msg: $('addr-msg').textContent,
    kept: localStorage.getItem('glimra.wallet'),
  }));
}

// Presses Connect wallet and answers with the sign-in id that the page opened.
async function pressConnect(h) {
  await h.page.click('#wallet-btn');
  await h.until(async () => (await h.eval(() => window.__test.opened.length)) > 0, 'the sign-in page to open');
  const opened = await h.eval(() => window.__test.opened.at(-1));
  return opened;
}

test('Connect to signed in: the hand-off page, the code, the claims and the kept session', async () => {
  await stand.withPage({}, async (h) => {
    await h.eval(() => { window.__hooks = 0; sessionHooks.push(() => { window.__hooks++; }); });
    const token = stand.svc.mintToken(addr, T0 + 30 * 24 * HOUR);
    stand.svc.script('POST', '/api/handoff', { json: { pending: true } }, { json: { token, address: ADDR, career: 'c-17' } });

    const opened = await pressConnect(h);
    const url = new URL(opened.url);
    assert.equal(url.origin + url.pathname, 'https://www.glimra.example/wallet');
    assert.equal(opened.target, '_blank');
    const id = url.searchParams.get('h');
    assert.match(id, /^[0-9a-f]{32}$/);
    assert.equal(await h.text('#connect-code'), `${id.slice(0, 4)}-${id.slice(4, 8)}`.toUpperCase());
    assert.equal(await h.eval(() => view), 'wallet');
    assert.equal(await h.text('#wallet-btn'), 'Waiting for wallet…');
    assert.equal(await h.visible('#connect-box'), true);

    await h.tick(1999);
    assert.equal(claims().length, 0, 'the first claim waits 2 s');
    await h.tick(1);
    assert.equal(claims().length, 1);
    const first = claims()[0];
    assert.equal(first.body.action, 'claim');
    assert.equal(first.body.login, true);
    assert.match(first.body.secret, /^[0-9a-f]{64}$/);
    assert.equal(crypto.createHash('sha256').update(first.body.secret).digest('hex').slice(0, 32), id, 'the id is the digest of the secret');
    assert.equal(first.headers.authorization, undefined);
    assert.equal(first.headers['content-type'], 'application/json');
    const preflight = stand.svc.log.find((e) => e.method === 'OPTIONS' && e.path === '/api/handoff');
    assert.ok(preflight, 'the JSON post goes through a CORS preflight');
    assert.equal(preflight.headers['access-control-request-headers'], 'content-type');
    assert.equal(preflight.headers.origin, stand.site.origin);

    await h.tick(2000);
    assert.equal(claims().length, 2);
    assert.equal(claims()[1].body.secret, first.body.secret);
    const s = await signInState(h);
    assert.deepEqual(s, {
      wallet: addr, token, button: '0xabcd…ef01', on: true, logout: true,
      wOn: true, wOff: false, box: false, msg: '', kept: addr,
    });
    assert.equal(await h.text('#w-addr'), addr);
    assert.deepEqual((await h.callsOf('set_session')).map((c) => c.args), [{ token, address: addr, career: 'c-17', expiresAt: T0 + 30 * 24 * HOUR }]);
    assert.equal(await h.eval(() => window.__hooks), 1);

    // Signed in, the button only shows My Wallet.
    await h.page.click('#nav-library');
    await h.page.click('#wallet-btn');
    assert.equal(await h.eval(() => view), 'wallet');
    assert.equal(await h.eval(() => window.__test.opened.length), 1);
    await h.tick(10000);
    assert.equal(claims().length, 2, 'no claim after the sign-in');
  });
});

test('a second press while an attempt runs only shows My Wallet', async () => {
  await stand.withPage({}, async (h) => {
    await pressConnect(h);
    await h.page.click('#nav-library');
    await h.page.click('#wallet-btn');
    assert.equal(await h.eval(() => view), 'wallet');
    assert.equal(await h.eval(() => window.__test.opened.length), 1, 'no second browser page');
    await h.tick(2000);
    await h.tick(2000);
    assert.equal(new Set(claims().map((c) => c.body.secret)).size, 1);
    assert.equal(claims().length, 2);
  });
});

test('Cancel, then Connect within 2 s: only the new attempt polls', async () => {
  await stand.withPage({}, async (h) => {
    await pressConnect(h);
    await h.tick(1000);
    await h.page.click('#connect-cancel');
    assert.equal(await h.visible('#connect-box'), false);
    assert.equal(await h.text('#wallet-btn'), 'Connect wallet');
    await pressConnect(h);
    for (let i = 0; i < 3; i++) await h.tick(1000);
    assert.equal(claims().length, 1, 'the cancelled attempt sent nothing');
    await h.tick(2000);
    assert.equal(new Set(claims().map((c) => c.body.secret)).size, 1);
  });
});

test('a late refusal of a cancelled attempt leaves the newer attempt running', async () => {
  await stand.withPage({}, async (h) => {
    const late = stand.svc.held();
    stand.svc.script('POST', '/api/handoff', late.plan);
    await pressConnect(h);
    await h.context.clock.runFor(2000);
    await stand.svc.waitFor((e) => e.path === '/api/handoff' && e.method === 'POST');
    const oldSecret = claims()[0].body.secret;
    await h.page.click('#connect-cancel');
    await pressConnect(h);
    late.release({ json: { error: 'expired' } });
    await h.settle();
    const s = await signInState(h);
    assert.equal(s.msg, '', 'no refusal shown for the old attempt');
    assert.equal(s.button, 'Waiting for wallet…');
    assert.equal(s.box, true);
    await h.tick(2000);
    const last = claims().at(-1);
    assert.notEqual(last.body.secret, oldSecret, 'the new attempt goes on polling');
  });
});

test('a session brought by a claim already under way at Cancel still signs in', async () => {
  await stand.withPage({ role: 'web' }, async (h) => {
    const late = stand.svc.held();
    stand.svc.script('POST', '/api/handoff', late.plan);
    await pressConnect(h);
    await h.context.clock.runFor(2000);
    await stand.svc.waitFor((e) => e.path === '/api/handoff' && e.method === 'POST');
    await h.page.click('#connect-cancel');
    const token = stand.svc.mintToken(addr, T0 + HOUR);
    late.release({ json: { token, address: addr } });
    await h.settle();
    assert.equal(await h.eval(() => wallet), addr);
    await h.tick(4000);
    assert.equal(claims().length, 1);
  });
});

test('refusals show their sentence and keep the page signed out', async () => {
  const valid = stand.svc.mintToken(addr, T0 + HOUR);
  const cases = [
    [{ json: { error: 'expired' } }, 'Sign-in was refused: expired'],
    [{ status: 403, json: { error: 'wallet mismatch' } }, 'Sign-in was refused: wallet mismatch'],
    [{ json: {} }, 'Sign-in was refused by the Quillmar server.'],
    [{ json: { error: '' } }, 'Sign-in was refused by the Quillmar server.'],
    [{ json: { token: valid, address: '0x1234' } }, 'Sign-in was refused by the Quillmar server.'],
    [{ json: { token: valid, address: addr + 'ff' } }, 'Sign-in was refused by the Quillmar server.'],
    [{ json: { token: valid } }, 'Sign-in was refused by the Quillmar server.'],
    [{ json: { token: '', address: addr } }, 'Sign-in was refused by the Quillmar server.'],
    [{ json: { token: 42, address: addr } }, 'Sign-in was refused by the Quillmar server.'],
    [{ json: null }, 'Sign-in was refused by the Quillmar server.'],
  ];
  for (const [answer, sentence] of cases) {
    await stand.withPage({}, async (h) => {
      stand.svc.script('POST', '/api/handoff', answer);
      await pressConnect(h);
      await h.tick(2000);
      const s = await signInState(h);
      assert.equal(s.msg, sentence, JSON.stringify(answer));
      assert.equal(s.wallet, null);
      assert.equal(s.token, null);
      assert.equal(s.button, 'Connect wallet');
      assert.equal(s.box, true, 'the box stays with its message');
      assert.deepEqual(await h.callsOf('set_session'), []);
      await h.tick(4000);
      assert.equal(claims().length, 1, 'a refusal ends the attempt');
    });
  }
});

test('failed requests, replies that are not JSON and a failing set_session only mean: ask again', async () => {
  await stand.withPage({ answers: { set_session: { reject: 'No data folder' } } }, async (h) => {
    const token = stand.svc.mintToken(addr, T0 + HOUR);
    stand.svc.script('POST', '/api/handoff',
      { raw: '<html>502 Bad Gateway</html>', status: 502 },
      { fail: true },
      { json: { token, address: addr } },
      { json: { token, address: addr } });
    await pressConnect(h);
    for (let i = 0; i < 3; i++) {
      await h.tick(2000);
      const s = await signInState(h);
      assert.equal(s.msg, '');
      assert.equal(s.wallet, null);
      assert.equal(s.button, 'Waiting for wallet…');
    }
    assert.equal((await h.callsOf('set_session')).length, 1);
    await h.answer('set_session', { value: null });
    await h.tick(2000);
    assert.equal(claims().length, 4);
    assert.equal(await h.eval(() => wallet), addr);
  });
});

test('a claim that never answers is given up at its time limit, and the next claim signs in', async () => {
  await stand.withPage({}, async (h) => {
    const token = stand.svc.mintToken(addr, T0 + HOUR);
    stand.svc.script('POST', '/api/handoff', { hang: true }, { json: { token, address: addr } });
    await pressConnect(h);
    await h.context.clock.runFor(2000);
    await stand.svc.waitFor(() => claims().length === 1);
    await h.context.clock.runFor(10000 + 2000);
    await h.until(() => h.eval((a) => wallet === a, addr), 'the sign-in');
    assert.equal(claims().length, 2);
    assert.equal(await h.text('#addr-msg'), '');
  });
});

test('pending for five minutes: the time-out sentence, and the box stays', async () => {
  await stand.withPage({}, async (h) => {
    await pressConnect(h);
    for (let i = 0; i < 149; i++) await h.tick(2000);
    assert.equal(await h.text('#wallet-btn'), 'Waiting for wallet…');
    assert.equal(await h.text('#addr-msg'), '');
    await h.tick(2000);
    assert.equal(claims().length, 150, 'no turn begins after the deadline');
    assert.equal(await h.text('#addr-msg'), 'Wallet sign-in timed out. Press Connect wallet to try again.');
    assert.equal(await h.text('#wallet-btn'), 'Connect wallet');
    assert.equal(await h.visible('#connect-box'), true);
    await h.tick(10000);
    assert.equal(claims().length, 150);
  });
});

test('the five minutes of a sign-in attempt run on the steady clock', async () => {
  await stand.withPage({}, async (h) => {
    await pressConnect(h);
    await h.context.clock.setSystemTime(await h.eval(() => Date.now()) - HOUR);
    for (let i = 0; i < 150; i++) await h.tick(2000);
    assert.equal(claims().length, 150);
    assert.equal(await h.text('#addr-msg'), 'Wallet sign-in timed out. Press Connect wallet to try again.');
  });
});

test('the career falls back to the address, and a token without a readable expiry gives 0', async () => {
  await stand.withPage({}, async (h) => {
    stand.svc.script('POST', '/api/handoff', { json: { token: 'not-base64!.x.y', address: ADDR } });
    await pressConnect(h);
    await h.tick(2000);
    assert.deepEqual((await h.callsOf('set_session')).map((c) => c.args), [{ token: 'not-base64!.x.y', address: addr, career: addr, expiresAt: 0 }]);
    assert.equal(await h.eval(() => wallet), addr, 'signed in until the page loads again');
  });
});

test('tokenExpiry reads exp from the first base64url segment', async () => {
  await stand.withPage({}, async (h) => {
    const b64 = (o) => Buffer.from(JSON.stringify(o)).toString('base64url');
    const cases = [
      [`${b64({ exp: 1700000000123 })}.sig`, 1700000000123],
      [`${b64({ exp: 1, pad: 'é?>' })}`, 1],
      [`${Buffer.from(JSON.stringify({ exp: 99 })).toString('base64')}.x`, 99],
      [`${b64({ exp: 0 })}.x`, 0],
      [`${b64({ sub: 'a' })}.x`, 0],
      [`${b64({ exp: '123' })}.x`, 0],
      [`${b64([1, 2])}.x`, 0],
      ['%%%.x', 0],
      ['', 0],
    ];
    for (const [t, exp] of cases) assert.equal(await h.eval((x) => tokenExpiry(x), t), exp, t);
  });
});

test('restore at load in the desktop app', async () => {
  const token = stand.svc.mintToken(addr, T0 + HOUR);
  const cases = [
    [{ value: { token, address: addr, career: addr } }, addr],
    [{ value: { token, address: ADDR, career: null } }, addr],
    [{ value: null }, null],
    [{ reject: 'No data folder' }, null],
    [{ value: { token: '', address: addr } }, null],
    [{ value: { token, address: 'nobody' } }, null],
  ];
  for (const [answer, expected] of cases) {
    await stand.withPage({ answers: { session: answer }, storage: { 'glimra.wallet': '0xstale' } }, async (h) => {
      await h.settle();
      const s = await signInState(h);
      assert.equal(s.wallet, expected, JSON.stringify(answer));
      assert.equal(s.kept, expected, 'glimra.wallet follows the sign-in, never the stale value');
      assert.equal(s.logout, expected !== null);
      if (expected) assert.equal(s.token, token);
    });
  }
});

test('log out in the desktop app clears the host session and returns to the Library', async () => {
  const token = stand.svc.mintToken(addr, T0 + HOUR);
  await stand.withPage({ answers: { session: { value: { token, address: addr } }, clear_session: { reject: 'No data folder' } } }, async (h) => {
    await h.until(() => h.eval(() => wallet), 'the restore');
    await h.eval(() => { displayName = 'Nova'; $('wallet-btn').textContent = walletLabel(); });
    assert.equal(await h.text('#wallet-btn'), 'Nova');
    await h.page.click('#nav-settings');
    await h.page.click('#logout-btn');
    const s = await signInState(h);
    assert.equal(s.wallet, null);
    assert.equal(s.token, null);
    assert.equal(s.kept, null);
    assert.equal(s.button, 'Connect wallet');
    assert.equal(s.wOff, true);
    assert.equal(await h.eval(() => displayName), '');
    assert.equal(await h.eval(() => view), 'library');
    assert.equal((await h.callsOf('clear_session')).length, 1);
  });
});

test('web version: the session lives in local storage', async () => {
  await stand.withPage({ role: 'web' }, async (h) => {
    const token = stand.svc.mintToken(addr, T0 + HOUR);
    stand.svc.script('POST', '/api/handoff', { json: { token, address: ADDR, career: 'x' } });
    await pressConnect(h);
    await h.tick(2000);
    assert.equal(await h.eval(() => wallet), addr);
    assert.deepEqual(JSON.parse(await h.eval(() => localStorage.getItem('glimra.session'))), { token, address: addr, exp: T0 + HOUR });
    await h.page.reload();
    assert.equal(await h.eval(() => wallet), addr, 'restored at the next load');
    await h.page.click('#nav-wallet');
    await h.page.click('#w-disconnect');
    assert.equal(await h.eval(() => localStorage.getItem('glimra.session')), null);
    assert.equal(await h.eval(() => wallet), null);
    await h.page.reload();
    assert.equal(await h.eval(() => wallet), null);
  });
});

test('web version: a kept session signs in before the other scripts run; a bad one is removed', async () => {
  const token = stand.svc.mintToken(addr, T0 + HOUR);
  const entry = (o) => JSON.stringify({ token, address: addr, exp: T0 + HOUR, ...o });
  const cases = [
    [entry({}), addr],
    [entry({ exp: T0 - 1 }), null],
    [entry({ exp: 0 }), null],
    [entry({ address: ADDR }), null],
    [entry({ token: '' }), null],
    [entry({ token: 7 }), null],
    ['{not json', null],
  ];
  // friends.js is the first script after app.js: it notes the sign-in it finds.
  const replace = { 'friends.js': 'window.__seenAtLoad = wallet;' };
  for (const [stored, expected] of cases) {
    await stand.withPage({ role: 'web', storage: { 'glimra.session': stored }, replace }, async (h) => {
      assert.equal(await h.eval(() => window.__seenAtLoad), expected, stored);
      assert.equal(await h.eval(() => wallet), expected);
      const left = await h.eval(() => localStorage.getItem('glimra.session'));
      assert.equal(left, expected ? stored : null, 'an invalid entry is removed when read');
    });
  }
});

test('the host’s session answer during an attempt ends it for good', async () => {
  const token = stand.svc.mintToken(addr, T0 + HOUR);
  const other = '0x' + '12'.repeat(20);
  // what the answer brings, whether a claim is under way when it comes, whether that attempt polls on
  const cases = [
    ['a session between two claims', { token, address: addr }, false, false],
    ['a session while a claim is under way', { token, address: addr }, true, false],
    ['no session', null, false, true],
  ];
  for (const [name, session, underWay, pollsOn] of cases) {
    await stand.withPage({ answers: { session: { hold: true } } }, async (h) => {
      const late = stand.svc.held();
      stand.svc.script('POST', '/api/handoff', underWay ? late.plan : { json: { pending: true } });
      await pressConnect(h);
      if (underWay) {
        await h.context.clock.runFor(2000);
        await stand.svc.waitFor((e) => e.path === '/api/handoff' && e.method === 'POST');
      } else {
        await h.tick(2000);
      }
      await h.release('session', { value: session });
      if (session) await h.until(() => h.eval(() => wallet), 'the restore');
      else await h.settle();
      let s = await signInState(h);
      assert.equal(s.wallet, session ? addr : null, name);
      assert.equal(s.button, session ? '0xabcd…ef01' : 'Waiting for wallet…', name);
      assert.equal(s.box, !session, name);

      if (session) {
        await h.page.click('#logout-btn');
        // The claim that was under way now brings another wallet's session.
        late.release({ json: { token: stand.svc.mintToken(other, T0 + HOUR), address: other } });
      }
      if (pollsOn) {
        for (let i = 0; i < 3; i++) await h.tick(2000);
      } else {
        // Past the deadline in one step: an attempt still alive would claim once more and time out.
        await h.tick(310000);
      }
      s = await signInState(h);
      assert.equal(claims().length, pollsOn ? 4 : 1, name);
      assert.equal(s.wallet, null, `${name}: nothing signs the player back in`);
      assert.equal(s.logout, false, name);
      assert.deepEqual(await h.callsOf('set_session'), [], name);
      assert.equal(s.msg, '', `${name}: no time-out sentence`);
      assert.equal(s.button, pollsOn ? 'Waiting for wallet…' : 'Connect wallet', name);
    });
  }
});
