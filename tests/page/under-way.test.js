'use strict';
// While a request is under way: the words typed after a chat message went out stay in the
// box, and a control whose request runs is disabled, looks it and sends nothing more, until
// the answer or the time limit.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStand } = require('./lib/harness');

let stand;
before(async () => { stand = await startStand(); });
after(() => stand.close());

const LIMIT_MS = 10000; // the page's time limit of a service request
const ME = '0x1234567890abcdef1234567890abcdef12345678';
const addr = (n) => '0x' + String(n).padStart(4, '0') + 'aa'.repeat(18);
const ADA = addr(1);
const signedIn = () => ({ session: { value: { token: 'tok-1', address: ME, career: ME } } });
const SNAP = {
  friends: [{ address: ADA, name: 'Ada', presence: { app: 'glimra', game: '', room: '' } }],
  incoming: [{ address: addr(90), name: 'Max' }, { address: addr(91), name: 'Noa' }],
  outgoing: [],
};
const actions = () => stand.svc.requests('POST', '/api/friends').filter((e) => e.body.action !== 'presence').map((e) => e.body);

// The presence beats answer at once; every other friends action waits for the given plan.
const friendsAnswering = (plan) => (req, e) => (e.body && e.body.action === 'presence' ? { json: SNAP } : plan);

async function friendsView(h) {
  await h.until(() => h.eval(() => !!wallet), 'the sign-in');
  await h.page.click('#nav-friends');
  await h.until(() => h.eval(() => $('f-requests').querySelectorAll('.req').length === 2), 'the requests');
  await h.settle();
}

// Disabled, and drawn as disabled (faded).
const looksDisabled = (h, sel) => h.eval((s) => {
  const b = document.querySelector(s);
  return b.disabled && Number(getComputedStyle(b).opacity) < 0.6;
}, sel);

test('a chat message: what is typed while it sends stays in the box, with the caret at its end', async () => {
  const send = stand.svc.held();
  const service = (svc) => {
    svc.always('POST', '/api/friends', { json: SNAP });
    svc.script('POST', '/api/dm', send.plan);
  };
  await stand.withPage({ answers: signedIn(), service }, async (h) => {
    await friendsView(h);
    await h.page.click('#f-online .fr');
    await h.settle();
    await h.page.keyboard.type('first message');
    await h.page.keyboard.press('Enter');
    await stand.svc.waitFor((e) => e.method === 'POST' && e.path === '/api/dm');
    await h.page.keyboard.type(' second one typed while the first is sending');
    send.release({ json: {} });
    await h.until(() => h.eval(() => !$('chat-go').disabled), 'the send to end');
    await h.settle();
    assert.deepEqual(stand.svc.requests('POST', '/api/dm').map((e) => e.body.text), ['first message']);
    assert.equal(await h.page.inputValue('#chat-in'), 'second one typed while the first is sending');
    const caret = await h.eval(() => [$('chat-in').selectionStart, $('chat-in').selectionEnd, $('chat-in').value.length]);
    assert.deepEqual(caret, [caret[2], caret[2], caret[2]], 'the caret at the end');
    await h.page.keyboard.type('!');
    assert.equal(await h.page.inputValue('#chat-in'), 'second one typed while the first is sending!');
  });
});

// [control, its selector, how it is pressed, the controls that must be disabled with it, the request it sends]
const CONTROLS = [
  ['Add', '#f-add-go', async (h) => { await h.page.fill('#f-add', 'Zed'); await h.page.click('#f-add-go'); },
    ['#f-add-go'], { action: 'request', target: 'Zed' }],
  ['Accept', '#f-requests .req >> nth=0 >> button:text("Accept")', (h) => h.page.click('#f-requests .req >> nth=0 >> button:text("Accept")'),
    ['#f-requests .req:nth-child(1) button:nth-child(1)', '#f-requests .req:nth-child(1) button:nth-child(2)'], { action: 'accept', target: addr(90) }],
  ['Decline', '#f-requests .req >> nth=1 >> button:text("Decline")', (h) => h.page.click('#f-requests .req >> nth=1 >> button:text("Decline")'),
    ['#f-requests .req:nth-child(2) button:nth-child(1)', '#f-requests .req:nth-child(2) button:nth-child(2)'], { action: 'decline', target: addr(91) }],
];

test('Add, Accept and Decline: disabled while their request runs, a second press sends nothing, back after the answer', async (t) => {
  for (const [what, sel, press, disabled, sent] of CONTROLS) {
    const answer = stand.svc.held();
    await t.test(what, () => stand.withPage({ answers: signedIn(), service: (svc) => svc.always('POST', '/api/friends', friendsAnswering(answer.plan)) }, async (h) => {
      await friendsView(h);
      await press(h);
      await stand.svc.waitFor(() => actions().length === 1);
      for (const s of disabled) assert.equal(await looksDisabled(h, s), true, `${what}: ${s} is disabled and looks it`);
      if (what !== 'Add') {
        const other = what === 'Accept' ? '#f-requests .req:nth-child(2) button' : '#f-requests .req:nth-child(1) button';
        assert.equal(await h.eval((s) => document.querySelector(s).disabled, other), false, `${what}: the other request's buttons stay`);
      }
      await h.page.click(sel, { force: true });
      if (what === 'Add') await h.page.press('#f-add', 'Enter');
      await h.page.waitForTimeout(50);
      assert.deepEqual(actions(), [sent], `${what}: one request`);
      answer.release({ status: 409, json: { error: 'Try again later' } });
      await h.until(() => h.eval((s) => !document.querySelector(s).disabled, disabled[0]), `${what} to come back`);
      await h.settle();
      assert.equal(await h.text('#f-msg'), 'Try again later');
    }));
  }
});

test('Add with no answer: disabled until the time limit, then back with the limit sentence', async () => {
  await stand.withPage({ answers: signedIn(), service: (svc) => svc.always('POST', '/api/friends', friendsAnswering({ hang: true })) }, async (h) => {
    await friendsView(h);
    await h.page.fill('#f-add', 'Zed');
    await h.page.press('#f-add', 'Enter');
    await stand.svc.waitFor(() => actions().length === 1);
    await h.context.clock.runFor(LIMIT_MS - 1);
    assert.equal(await looksDisabled(h, '#f-add-go'), true, 'still under way just before the limit');
    await h.context.clock.runFor(1);
    await h.until(() => h.eval(() => !$('f-add-go').disabled), 'Add to come back at the limit');
    assert.equal(await h.text('#f-msg'), 'The QUILLMAR server did not answer in time.');
    assert.equal(await h.page.inputValue('#f-add'), 'Zed');
    assert.equal(actions().length, 1);
  });
});

test('the name picker: a choice under way disables the picker, a second press sends nothing, the focus comes back', async () => {
  const options = { quillmar: ['Zed', 'Ann'], eth: null, ron: null, ud: null, address: null };
  const save = stand.svc.held();
  const service = (svc) => {
    svc.always('GET', '/api/identity', { json: { chosen: { kind: 'quillmar', name: 'Zed' }, options } });
    svc.script('POST', '/api/identity', save.plan);
  };
  await stand.withPage({ answers: signedIn(), service }, async (h) => {
    await h.until(() => h.eval(() => !!wallet), 'the sign-in');
    await h.page.click('#nav-profile');
    await h.until(() => h.eval(() => { const b = document.querySelector('#p-names .namepick'); return b && !b.disabled; }), 'the picker');
    await h.page.focus('#p-names .namepick');
    await h.page.keyboard.press('Enter'); // the list opens on Zed, the name in use
    await h.page.keyboard.press('Tab');
    assert.equal(await h.eval(() => document.activeElement.textContent), 'AnnQUILLMAR name');
    await h.page.keyboard.press('Enter');
    await stand.svc.waitFor((e) => e.method === 'POST' && e.path === '/api/identity');
    assert.equal(await looksDisabled(h, '#p-names .namepick'), true);
    await h.page.click('#p-names .namepick', { force: true });
    await h.page.keyboard.press('Enter');
    await h.page.waitForTimeout(50);
    assert.equal(stand.svc.requests('POST', '/api/identity').length, 1);
    assert.equal(await h.eval(() => !!document.querySelector('#p-names .namelist')), false, 'the list stays shut');
    save.release({ json: { chosen: { kind: 'quillmar', name: 'Ann' } } });
    await h.until(() => h.eval(() => !document.querySelector('#p-names .namepick').disabled), 'the picker back');
    assert.equal(await h.eval(() => document.activeElement === document.querySelector('#p-names .namepick')), true, 'the focus is on the picker again');
    assert.equal(await h.text('#p-msg'), 'Your friends now see you as Ann.');
  });
});
