'use strict';
// The Friends view: presence and status lines, requests, Join, the timers, the
// presence beat in each role, direct messages, and changes of session.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStand, T0 } = require('./lib/harness');

let stand;
before(async () => { stand = await startStand(); });
after(() => stand.close());

const ME = '0x1234567890abcdef1234567890abcdef12345678';
const OTHER = '0x9999567890abcdef1234567890abcdef12349999';
const addr = (n) => '0x' + String(n).padStart(4, '0') + 'aa'.repeat(18);
const signedIn = (extra = {}) => ({ session: { value: { token: 'tok-1', address: ME, career: ME } }, ...extra });
const webSignedIn = { 'glimra.session': JSON.stringify({ token: 'tok-1', address: ME, exp: T0 + 86400000 }) };

const glimra = (game, room) => ({ app: 'glimra', game, room });
const flag = (over) => ({ app: 'quillmar', ...over });
// [shown name, person fields, presence, status line, dot, Join title (the name isolated) or null, join target or null]
const PEOPLE = [
  ['Ada', { glimraName: 'Ada', name: 'ada_q' }, glimra('', ''), 'Online in GLIMRA', 'dot on', null, null],
  ['Bea', { glimraName: 'Bea' }, glimra('vorniset', 'R00M-1'), 'Playing Vorniset · Open world', 'dot match', "Join \u2068Bea\u2069's world", ['vorniset', 'R00M-1']],
  ['Cyd', { name: 'Cyd' }, glimra('pettovan', ''), 'Playing Pettovan Bites', 'dot match', null, null],
  ['Dov', { name: 'Dov' }, glimra('aldrune', 'sq_9981'), 'Playing Aldrune · Squad open', 'dot match', "Join \u2068Dov\u2069's squad", ['aldrune', 'sq_9981']],
  ['Eli', { name: 'Eli' }, glimra('brawnix', 'lob-77'), 'Playing Brawnix Arena · Lobby open', 'dot match', "Join \u2068Eli\u2069's lobby", ['brawnix', 'lob-77']],
  ['Fay', { name: 'Fay' }, flag({ state: 'match' }), 'Playing QUILLMAR · In a match · Private', 'dot match', null, null],
  ['Gus', { name: 'Gus' }, flag({ state: 'match', mode: 'ctf', map: 'Harbor Nine', joinable: true, code: 'ABC123' }),
    'Playing QUILLMAR · Capture the Flag · Harbor Nine', 'dot match', "Join \u2068Gus\u2069's match", ['quillmar', 'ABC123']],
  ['Hal', { name: 'Hal' }, flag({ state: 'match', mode: 'zzq', joinable: false }), 'Playing QUILLMAR · zzq · Private', 'dot match', null, null],
  ['Ivy', { name: 'Ivy' }, flag({ state: 'menu' }), 'Playing QUILLMAR · In the menu', 'dot match', null, null],
  ['Jon', { name: 'Jon' }, glimra('zork', 'room-1'), 'Online in GLIMRA', 'dot on', null, null],
  [null, {}, null, 'Offline', 'dot', null, null],
  ['Kit', { name: 'Kit' }, undefined, 'Offline', 'dot', null, null],
];
const person = (i) => {
  const [, fields, presence] = PEOPLE[i];
  const p = { address: addr(i), ...fields };
  if (presence !== undefined) p.presence = presence;
  return p;
};
const SNAP = {
  friends: PEOPLE.map((_, i) => person(i)),
  incoming: [{ address: addr(90), name: 'Max' }],
  outgoing: [{ address: addr(91), glimraName: 'Nia' }, { address: addr(92) }],
};
const empty = { friends: [], incoming: [], outgoing: [] };

const friendPosts = () => stand.svc.requests('POST', '/api/friends');
const friendGets = () => stand.svc.requests('GET', '/api/friends');
const listCalls = () => stand.svc.log.filter((e) => e.path === '/api/friends' && e.method !== 'OPTIONS');
const chatGets = (who) => stand.svc.requests('GET', '/api/dm').filter((e) => e.query.with === who);

const rows = (h, id) => h.eval((box) => [...$(box).querySelectorAll('.frow')].map((r) => ({
  name: r.querySelector('.fr b').textContent,
  status: r.querySelector('.fr small').textContent,
  dot: r.querySelector('.dot').className,
  join: r.querySelector('.join') ? r.querySelector('.join').title : null,
  badge: r.querySelector('.fr .badge') ? r.querySelector('.fr .badge').textContent : null,
  current: r.querySelector('.fr').getAttribute('aria-current'),
})), id);
const badge = (h) => h.eval(() => ($('friends-badge').hidden ? null : $('friends-badge').textContent));

async function ready(h) {
  await h.until(() => h.eval(() => !!wallet), 'the sign-in');
  await h.settle();
}
async function showFriends(h) {
  await h.eval(() => show('friends'));
  await h.settle();
}
const rowButton = (h, name, cls = '.fr') => h.page.locator('#f-on .frow', { has: h.page.locator('.fr b', { hasText: new RegExp(`^${name}$`) }) }).locator(cls);

test('status lines, dots and Join buttons, online and offline in snapshot order', async () => {
  for (const role of ['library', 'web']) {
    await stand.withPage({ ...(role === 'web' ? { role, storage: webSignedIn } : { answers: signedIn() }), service: (svc) => { svc.always('POST', '/api/friends', { json: SNAP }); svc.always('GET', '/api/friends', { json: SNAP }); } }, async (h) => {
      await ready(h);
      await showFriends(h);
      const expected = PEOPLE.map(([name, , , statusLine, dot, join], i) => ({
        name: name ?? `${addr(i).slice(0, 6)}…${addr(i).slice(-4)}`, status: statusLine, dot,
        join: role === 'web' ? null : join, badge: null, current: 'false',
      }));
      assert.deepEqual([...await rows(h, 'f-online'), ...await rows(h, 'f-offline')], [
        ...expected.filter((r) => r.status !== 'Offline'), ...expected.filter((r) => r.status === 'Offline'),
      ], role);
      assert.equal(await h.text('#f-on-n'), '· 10');
      assert.equal(await h.text('#f-off-n'), '· 2');
      const colours = await h.eval(() => ['.dot.on', '.dot.match', '.dot:not(.on):not(.match)'].map((s) => getComputedStyle(document.querySelector('#f-on ' + s)).backgroundColor));
      assert.deepEqual(colours, ['rgb(111, 207, 124)', 'rgb(242, 178, 51)', 'rgb(42, 61, 70)']);
      assert.deepEqual(await h.eval(() => [...$('f-requests').querySelectorAll('.req')].map((r) => [r.querySelector('span').textContent, [...r.querySelectorAll('button')].map((b) => [b.textContent, b.className])])),
        [['Max wants to be friends', [['Accept', 'btn'], ['Decline', 'btn ghost']]]]);
      assert.deepEqual(await h.eval(() => [...$('f-pending').children].map((n) => n.textContent)),
        ['Sent requests', 'NiaCancel', `${addr(92).slice(0, 6)}…${addr(92).slice(-4)}Cancel`]);
      assert.equal(await badge(h), '1', 'an incoming request counts one');
    });
  }
});

test('empty lists: their notes only once a snapshot exists', async () => {
  const cases = [
    [null, ['', '', '', '']],
    [{ ...empty }, ['· 0', 'No friends online right now.', '· 0', 'No friends yet. Add one by their QUILLMAR name.']],
    [{ ...empty, friends: [person(0)] }, ['· 1', 'Ada', '· 0', 'Everyone is online.']],
  ];
  for (const [snap, texts] of cases) {
    await stand.withPage({ answers: signedIn(), service: (svc) => { svc.always('POST', '/api/friends', snap ? { json: snap } : { status: 500, json: { error: 'down' } }); } }, async (h) => {
      await ready(h);
      await showFriends(h);
      const got = await h.eval(() => ['f-on-n', 'f-online', 'f-off-n', 'f-offline'].map((id) => $(id).textContent));
      assert.equal(got[0], texts[0]);
      assert.ok(got[1].startsWith(texts[1]), got[1]);
      assert.deepEqual([got[2], got[3]], texts.slice(2));
      assert.equal(await badge(h), null);
      assert.deepEqual(await h.eval(() => $('f-pending').childElementCount), 0);
    });
  }
});

test('signed out: only the note, no request, no badge', async () => {
  await stand.withPage({}, async (h) => {
    await showFriends(h);
    await h.tick(60000);
    assert.equal(await h.visible('#f-off'), true);
    assert.equal(await h.visible('#f-on'), false);
    assert.match(await h.text('#f-off'), /Connect your wallet to see your QUILLMAR friends\. They are the same friends you have in the game\./);
    assert.equal(await badge(h), null);
    assert.equal(stand.svc.log.filter((e) => /friends|dm/.test(e.path)).length, 0);
  });
});

test('the presence beat per role and open game; the flagship open sends none', async () => {
  const cases = [
    // [role, games_open answer, game_rooms answer, expected request]
    ['library', { value: [] }, undefined, ['POST', { action: 'presence', app: 'glimra', game: '', room: '' }]],
    ['library', { value: ['vorniset', 'kelvo'] }, { value: { vorniset: 'R00M-1' } }, ['POST', { action: 'presence', app: 'glimra', game: 'vorniset', room: 'R00M-1' }]],
    ['library', { value: ['tamsk'] }, { reject: 'no rooms' }, ['POST', { action: 'presence', app: 'glimra', game: 'tamsk', room: '' }]],
    ['library', { reject: 'window query failed' }, undefined, ['POST', { action: 'presence', app: 'glimra', game: '', room: '' }]],
    ['library', { value: ['kelvo', 'quillmar'] }, undefined, ['GET', null]],
    ['web', undefined, undefined, ['POST', { action: 'presence', app: 'glimra', game: '', room: '' }]],
  ];
  for (const [role, open, rooms, [method, body]] of cases) {
    const answers = signedIn();
    if (open) answers.games_open = open;
    if (rooms) answers.game_rooms = rooms;
    await stand.withPage(role === 'web' ? { role, storage: webSignedIn } : { answers }, async (h) => {
      await ready(h);
      const calls = listCalls();
      assert.equal(calls.length, 1, JSON.stringify(open));
      assert.deepEqual([calls[0].method, calls[0].body], [method, body], JSON.stringify(open));
      assert.equal(calls[0].headers.authorization, 'Bearer tok-1');
      assert.equal(calls[0].headers['content-type'], 'application/json');
      const dm = stand.svc.requests('GET', '/api/dm');
      assert.deepEqual(dm.map((e) => e.query), [{}], 'the unread counts follow');
    });
  }
});

test('the list timer: 15 s while looking, 45 s otherwise, chosen when scheduled', async () => {
  await stand.withPage({ answers: signedIn() }, async (h) => {
    await ready(h);
    assert.equal(listCalls().length, 1, 'the sign-in refreshes');
    await h.tick(44999);
    assert.equal(listCalls().length, 1);
    await h.tick(1);
    assert.equal(listCalls().length, 2, 'away from the view: 45 s');
    await showFriends(h);
    assert.equal(listCalls().length, 3, 'showing the view refreshes at once');
    await h.tick(14999);
    assert.equal(listCalls().length, 3);
    await h.tick(1);
    assert.equal(listCalls().length, 4, 'looking: 15 s');
    await h.eval(() => show('library'));
    await h.tick(15000);
    assert.equal(listCalls().length, 5, 'the tick already scheduled keeps its wait');
    await h.tick(44999);
    assert.equal(listCalls().length, 5);
    await h.tick(1);
    assert.equal(listCalls().length, 6);
  });
});

test('a refresh while one is under way is skipped, not queued', async () => {
  await stand.withPage({ answers: signedIn() }, async (h) => {
    await ready(h);
    const held = stand.svc.held();
    stand.svc.script('POST', '/api/friends', held.plan);
    await h.eval(() => show('friends'));
    await stand.svc.waitFor(() => friendPosts().length === 2);
    await h.eval(() => { show('friends'); show('friends'); });
    await h.context.clock.runFor(9999); // within the request's time limit
    assert.equal(friendPosts().length, 2);
    held.release({ json: { ...empty, friends: [person(0)] } });
    await h.settle();
    assert.equal((await rows(h, 'f-online'))[0].name, 'Ada');
    await h.tick(15000);
    assert.equal(friendPosts().length, 3, 'the next tick refreshes again');
  });
});

test('a change of session clears everything at once, and the earlier session’s reply is never applied', async () => {
  const service = (svc) => {
    svc.always('GET', '/api/dm', (req, e) => ({ json: e.query.with ? { messages: [] } : { unread: { [addr(0)]: 2 } } }));
    svc.always('POST', '/api/friends', { json: SNAP });
  };
  await stand.withPage({ answers: signedIn(), service }, async (h) => {
    await ready(h);
    await showFriends(h);
    await rowButton(h, 'Ada').click();
    await h.settle();
    await h.eval(() => { $('f-msg').textContent = 'Request sent to Zed.'; });
    assert.equal(await badge(h), '1');

    const old = stand.svc.held();
    const fresh = stand.svc.held();
    stand.svc.script('POST', '/api/friends', old.plan, fresh.plan);
    await h.context.clock.runFor(15000);
    await stand.svc.waitFor(() => friendPosts().length === 3);
    await h.eval((a) => setWallet(a, 'tok-2'), OTHER);
    await stand.svc.waitFor(() => friendPosts().length === 4);
    assert.equal(friendPosts()[3].headers.authorization, 'Bearer tok-2', 'the new session refreshes at once');
    const cleared = await h.eval(() => ({
      lists: ['f-online', 'f-offline', 'f-requests', 'f-pending', 'f-on-n', 'f-off-n', 'f-msg', 'chat-log'].map((id) => $(id).textContent),
      head: $('chat-head').textContent,
      form: $('chat-form').hidden,
      badge: $('friends-badge').hidden,
    }));
    assert.deepEqual(cleared, { lists: ['', '', '', '', '', '', '', ''], head: 'Pick a friend to chat with.', form: true, badge: true });

    old.release({ json: SNAP });
    await h.until(() => h.eval(() => window.__test.net.busy === 1), 'the old reply to be read');
    assert.equal(await h.eval(() => $('f-online').textContent), '', 'the old reply is dropped');
    fresh.release({ json: { ...empty, friends: [person(11)] } });
    await h.settle();
    assert.deepEqual((await rows(h, 'f-offline')).map((r) => r.name), ['Kit']);
    assert.equal(await badge(h), '2');
  });
});

test('a reply of /friends that is not JSON or lacks the lists keeps the friends on screen', async () => {
  const replies = [{ raw: 'gateway says hi' }, { json: { friends: [] } }, { json: [1, 2] }, { json: { ...empty, friends: 'x', incoming: [] } }];
  await stand.withPage({ answers: signedIn(), service: (svc) => svc.script('POST', '/api/friends', { json: SNAP }, { json: SNAP }, ...replies) }, async (h) => {
    await ready(h);
    await showFriends(h);
    const first = [...await rows(h, 'f-online'), ...await rows(h, 'f-offline')];
    assert.equal(first.length, 12);
    for (let i = 0; i < 4; i++) {
      await h.tick(15000);
      assert.deepEqual([...await rows(h, 'f-online'), ...await rows(h, 'f-offline')], first, `reply ${i}`);
    }
    // Acting on a request with such a reply also keeps them.
    stand.svc.script('POST', '/api/friends', { raw: '' });
    await h.page.click('#f-requests .btn:not(.ghost)');
    await h.settle();
    assert.equal(await h.text('#f-msg'), '');
    assert.equal((await rows(h, 'f-online')).length, 10);
  });
});

test('requests: add, accept, decline, cancel; a refusal keeps the typed name; spaces send nothing', async () => {
  await stand.withPage({ answers: signedIn(), service: (svc) => { svc.always('POST', '/api/friends', (req, e) => (e.body.action === 'presence' ? { json: SNAP } : undefined)); } }, async (h) => {
    await ready(h);
    await showFriends(h);
    const acted = () => friendPosts().filter((e) => e.body.action !== 'presence').map((e) => e.body);

    await h.page.fill('#f-add', '   ');
    await h.page.press('#f-add', 'Enter');
    await h.settle();
    assert.deepEqual(acted(), []);

    stand.svc.script('POST', '/api/friends', { status: 404, json: { error: 'No player goes by that name' } }, { status: 500, raw: 'x' });
    await h.page.fill('#f-add', '  Zed ');
    await h.page.click('#f-add-form button');
    await h.settle();
    assert.equal(await h.text('#f-msg'), 'No player goes by that name');
    assert.equal(await h.page.inputValue('#f-add'), '  Zed ', 'the typed name stays');
    await h.page.click('#f-add-form button');
    await h.settle();
    assert.equal(await h.text('#f-msg'), 'The QUILLMAR server said no (500)');

    stand.svc.script('POST', '/api/friends', { json: { ...SNAP, outgoing: [...SNAP.outgoing, { address: addr(93), name: 'Zed' }] } });
    await h.page.click('#f-add-form button');
    await h.settle();
    assert.equal(await h.text('#f-msg'), 'Request sent to Zed.');
    assert.equal(await h.page.inputValue('#f-add'), '');
    assert.equal(await h.eval(() => $('f-pending').querySelectorAll('.prow').length), 3);

    stand.svc.script('POST', '/api/friends', { json: { ...SNAP, incoming: [] } });
    await h.page.click('#f-requests button:text("Accept")');
    await h.settle();
    assert.equal(await badge(h), null, 'the request is gone');
    stand.svc.script('POST', '/api/friends', { status: 409, json: { error: 'Already gone' } });
    await h.eval(() => $('f-msg').textContent = 'old words');
    await h.page.click('#f-pending .prow >> nth=0 >> button');
    await h.settle();
    assert.equal(await h.text('#f-msg'), 'Already gone');
    assert.equal(await h.eval(() => $('f-pending').querySelectorAll('.prow').length), 2, 'the snapshot stays');
    assert.deepEqual(acted(), [
      { action: 'request', target: 'Zed' }, { action: 'request', target: 'Zed' }, { action: 'request', target: 'Zed' },
      { action: 'accept', target: addr(90) }, { action: 'cancel', target: addr(91) },
    ]);
  });
});

test('Join: the friend’s room or match through launch; a failure names the game', async () => {
  const cases = [['Bea', 'vorniset', 'R00M-1'], ['Gus', 'quillmar', 'ABC123'], ['Eli', 'brawnix', 'lob-77']];
  for (const [name, game, join] of cases) {
    await stand.withPage({ answers: signedIn(), service: (svc) => { svc.always('POST', '/api/friends', { json: SNAP }); } }, async (h) => {
      await ready(h);
      await showFriends(h);
      await rowButton(h, name, '.join').click();
      await h.until(async () => (await h.callsOf('play')).length === 1, 'play');
      assert.deepEqual((await h.callsOf('play'))[0].args, { game, join, replace: false, name: '0x1234…5678' });
      await h.until(async () => (await h.text('#f-msg')) === '', 'the message to clear');
    });
  }
  await stand.withPage({ answers: signedIn({ play: { reject: 'Bad game address' } }), service: (svc) => { svc.always('POST', '/api/friends', { json: SNAP }); } }, async (h) => {
    await ready(h);
    await showFriends(h);
    await rowButton(h, 'Bea', '.join').click();
    await h.until(async () => (await h.text('#f-msg')) === 'Could not open Vorniset.', 'the failure');
  });
  // Declining the switch also clears the line.
  await stand.withPage({ answers: signedIn({ games_open: { value: ['tamsk'] } }), service: (svc) => { svc.always('POST', '/api/friends', { json: SNAP }); } }, async (h) => {
    await ready(h);
    await showFriends(h);
    await rowButton(h, 'Gus', '.join').click();
    await h.until(() => h.eval(() => !$('confirm').hidden), 'the switch question');
    assert.equal(await h.text('#f-msg'), 'Joining Gus…');
    await h.page.click('#confirm-no');
    await h.until(async () => (await h.text('#f-msg')) === '', 'the message to clear');
    assert.equal((await h.callsOf('play')).length, 0);
  });
});

test('chat: messages, sending, a failed send, unread counts and the chat timer', async () => {
  const ada = addr(0);
  await stand.withPage({ answers: signedIn(), service: (svc) => { svc.always('POST', '/api/friends', { json: SNAP }); } }, async (h) => {
    let unread = { [ada]: 3, [addr(1)]: 1 };
    const messages = [{ from: ada, text: 'hi\nthere', at: T0 - 60000 }, { from: ME, text: '<i>yo</i>', at: T0 }];
    stand.svc.always('GET', '/api/dm', (req, e) => ({ json: e.query.with ? { messages } : { unread } }));
    await ready(h);
    await showFriends(h);
    assert.equal(await badge(h), '5');
    assert.deepEqual((await rows(h, 'f-online')).slice(0, 2).map((r) => r.badge), ['3', '1']);
    assert.equal(await h.text('#chat-head'), 'Pick a friend to chat with.');

    unread = { [addr(1)]: 1 };
    await rowButton(h, 'Ada').click();
    await h.settle();
    assert.equal(chatGets(ada).length, 1);
    const log = await h.eval(() => [...$('chat-log').querySelectorAll('.bubble')].map((b) => [b.className, b.querySelector('span').textContent, b.querySelector('time').textContent]));
    const hhmm = await h.eval((ts) => ts.map((t) => new Date(t).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' })), [T0 - 60000, T0]);
    assert.deepEqual(log, [['bubble', 'hi\nthere', hhmm[0]], ['bubble me', '<i>yo</i>', hhmm[1]]]);
    assert.equal(await h.eval(() => $('chat-log').querySelectorAll('i').length), 0);
    assert.equal(await h.eval(() => document.activeElement.id), 'chat-in');
    assert.equal((await rows(h, 'f-online'))[0].current, 'true');
    assert.equal((await rows(h, 'f-online'))[0].badge, null, 'read once the chat loaded');
    assert.equal(await badge(h), '2');
    assert.equal(await h.text('#chat-head'), 'AdaOnline in GLIMRA');

    // Spaces send nothing; a message goes, the box empties, the chat reloads.
    await h.page.fill('#chat-in', '   ');
    await h.page.press('#chat-in', 'Enter');
    await h.settle();
    assert.equal(stand.svc.requests('POST', '/api/dm').length, 0);
    await h.page.fill('#chat-in', ' see you ');
    await h.page.click('#chat-go');
    await h.settle();
    assert.deepEqual(stand.svc.requests('POST', '/api/dm').map((e) => e.body), [{ to: ada, text: 'see you' }]);
    assert.equal(await h.page.inputValue('#chat-in'), '');
    assert.equal(chatGets(ada).length, 2);

    stand.svc.script('POST', '/api/dm', { status: 403, json: { error: 'You are not friends' } });
    await h.page.fill('#chat-in', 'again');
    await h.page.click('#chat-go');
    await h.settle();
    assert.equal(await h.visible('#chat-off'), true);
    assert.equal(await h.text('#chat-off'), 'You are not friends');
    assert.equal(await h.page.inputValue('#chat-in'), 'again');
    assert.equal(await h.eval(() => $('chat-go').disabled), false);

    // Every 3 s while looking at the open chat; never while the view is away.
    await h.tick(3000);
    assert.equal(chatGets(ada).length, 3);
    await h.eval(() => show('library'));
    await h.tick(9000);
    assert.equal(chatGets(ada).length, 3);
  });
});

test('chat with an offline friend: the note, no form, the focus stays', async () => {
  await stand.withPage({ answers: signedIn(), service: (svc) => { svc.always('POST', '/api/friends', { json: SNAP }); } }, async (h) => {
    await ready(h);
    await showFriends(h);
    await rowButton(h, 'Kit').click();
    await h.settle();
    assert.equal(await h.visible('#chat-form'), false);
    assert.equal(await h.text('#chat-off'), 'Kit is offline. You can text friends while they are online.');
    assert.equal(await h.visible('#chat-off'), true);
    assert.notEqual(await h.eval(() => document.activeElement.id), 'chat-in');
    assert.equal(await h.eval(() => document.activeElement.closest('.frow').querySelector('b').textContent), 'Kit');
    assert.equal(await h.text('#chat-log'), 'No messages yet. Say hi.');
  });
});

test('overlay: no beat, quiet while hidden, a refresh and the open chat at each showing', async () => {
  await stand.withPage({ role: 'overlay', answers: signedIn(), service: (svc) => { svc.always('GET', '/api/friends', { json: SNAP }); } }, async (h) => {
    await ready(h);
    assert.equal(friendGets().length, 1, 'the sign-in loads the list, without a beat');
    assert.equal(friendPosts().length, 0);
    await h.tick(200000);
    assert.equal(friendGets().length, 1, 'the timers tick without asking while hidden');

    await h.emit('glimra://overlay-shown', 'tamsk');
    await h.settle();
    assert.equal(friendGets().length, 2);
    await rowButton(h, 'Ada').click();
    await h.settle();
    const chats = chatGets(addr(0)).length;
    await h.emit('glimra://overlay-shown', 'tamsk');
    await h.settle();
    assert.equal(chatGets(addr(0)).length, chats + 1, 'the open chat reloads');
    await h.tick(15000);
    assert.equal(friendGets().length, 4, 'shown: the list timer asks');
    assert.equal(friendPosts().length, 0, 'never a beat');
    assert.equal((await h.callsOf('games_open')).length, 0);

    // One column; the list keeps at most 45 % of the height while a chat is open.
    const layout = await h.eval(() => {
      const f = $('f-on').getBoundingClientRect();
      const list = document.querySelector('.flist').getBoundingClientRect();
      const chat = document.querySelector('.chat').getBoundingClientRect();
      return { stacked: chat.top >= list.bottom - 1, share: list.height / f.height, bubble: getComputedStyle($('chat-log').querySelector('.note, .bubble')).maxWidth };
    });
    assert.equal(layout.stacked, true);
    assert.ok(layout.share <= 0.451, String(layout.share));
  });
});

test('layout: the list column 320 px beside the chat; the view does not scroll the main area', async () => {
  const many = { ...SNAP, friends: Array.from({ length: 40 }, (_, i) => ({ address: addr(i), name: 'F' + i })) };
  await stand.withPage({ answers: signedIn(), service: (svc) => svc.always('POST', '/api/friends', { json: many }) }, async (h) => {
    await ready(h);
    await showFriends(h);
    const m = await h.eval(() => {
      const list = document.querySelector('.flist');
      const main = document.querySelector('.main');
      return {
        width: list.getBoundingClientRect().width,
        listScrolls: list.scrollHeight > list.clientHeight && getComputedStyle(list).overflowY === 'auto',
        mainScrolls: main.scrollHeight > main.clientHeight,
        bottom: Math.round($('f-on').getBoundingClientRect().bottom),
        vh: innerHeight,
      };
    });
    assert.deepEqual(m, { width: 320, listScrolls: true, mainScrolls: false, bottom: 800, vh: 800 });
  });
});

test('an action’s reply and a chat reply from before a change of session are not applied', async () => {
  await stand.withPage({ answers: signedIn(), service: (svc) => svc.always('POST', '/api/friends', (req, e) => (e.body.action === 'presence' ? { json: SNAP } : undefined)) }, async (h) => {
    await ready(h);
    await showFriends(h);
    await rowButton(h, 'Ada').click();
    await h.settle();
    const act = stand.svc.held();
    const chat = stand.svc.held();
    stand.svc.script('POST', '/api/friends', act.plan);
    stand.svc.script('GET', '/api/dm', chat.plan);
    await h.page.fill('#f-add', 'Zed');
    await h.page.click('#f-add-form button');
    await h.context.clock.runFor(3000);
    await stand.svc.waitFor(() => chatGets(addr(0)).length === 2);
    await h.eval((a) => setWallet(a, 'tok-2'), ME);
    await h.until(async () => (await rows(h, 'f-online')).length === 10, 'the new session’s list');
    act.release({ status: 404, json: { error: 'No player goes by that name' } });
    chat.release({ json: { messages: [{ from: addr(0), text: 'old', at: T0 }] } });
    await h.until(() => h.eval(() => window.__test.net.busy === 0), 'the late replies');
    await h.settle();
    assert.equal(await h.text('#f-msg'), '', 'the refusal belongs to the earlier session');
    assert.equal(await h.page.inputValue('#f-add'), 'Zed');
    assert.equal(await h.text('#chat-log'), '', 'no chat is open after the change');
    assert.equal(await h.text('#chat-head'), 'Pick a friend to chat with.');
  });
});

test('the chat log shows its end when a chat opens, after your own message, and while you read near the end', async () => {
  const ada = addr(0);
  const messages = Array.from({ length: 40 }, (_, i) => ({ from: i % 2 ? ME : ada, text: `message ${i}\nwith a second line`, at: T0 - (40 - i) * 60000 }));
  const service = (svc) => {
    svc.always('POST', '/api/friends', { json: SNAP });
    svc.always('GET', '/api/dm', (req, e) => ({ json: e.query.with ? { messages } : { unread: {} } }));
  };
  await stand.withPage({ answers: signedIn(), service }, async (h) => {
    await ready(h);
    await showFriends(h);
    await rowButton(h, 'Ada').click();
    await h.settle();
    const gap = () => h.eval(() => { const l = $('chat-log'); return Math.round(l.scrollHeight - l.scrollTop - l.clientHeight); });
    const scrollTo = (fromEnd) => h.eval((d) => { const l = $('chat-log'); l.scrollTop = l.scrollHeight - l.clientHeight - d; }, fromEnd);
    assert.ok(await h.eval(() => $('chat-log').scrollHeight > $('chat-log').clientHeight * 2), 'the log overflows');
    assert.equal(await gap(), 0, 'a chat opens at its end');

    await scrollTo(600);
    const up = await h.eval(() => $('chat-log').scrollTop);
    messages.push({ from: ada, text: 'new one', at: T0 });
    await h.tick(3000);
    assert.equal(await h.eval(() => $('chat-log').querySelectorAll('.bubble').length), 41);
    assert.equal(await h.eval(() => $('chat-log').scrollTop), up, 'a reader further up stays where they are');

    await scrollTo(30);
    messages.push({ from: ada, text: 'and another', at: T0 });
    await h.tick(3000);
    assert.equal(await gap(), 0, 'within 40 px of the end: the log follows');

    await h.eval(() => { $('chat-log').scrollTop = 0; });
    messages.push({ from: ME, text: 'mine', at: T0 });
    await h.page.fill('#chat-in', 'mine');
    await h.page.click('#chat-go');
    await h.settle();
    assert.equal(await gap(), 0, 'your own message brings the end');
  });
});

test('a draft stays with its chat: what was typed to one friend never goes to another', async () => {
  const [ada, bea] = [addr(0), addr(1)];
  await stand.withPage({ answers: signedIn(), service: (svc) => { svc.always('POST', '/api/friends', { json: SNAP }); } }, async (h) => {
    await ready(h);
    await showFriends(h);
    const sent = () => stand.svc.requests('POST', '/api/dm').map((e) => e.body);
    await rowButton(h, 'Ada').click();
    await h.settle();
    await h.page.fill('#chat-in', 'for Ada only');
    await rowButton(h, 'Bea').click();
    await h.settle();
    assert.equal(await h.page.inputValue('#chat-in'), '', 'Bea’s chat starts empty');
    await h.page.press('#chat-in', 'Enter');
    await h.settle();
    assert.deepEqual(sent(), []);
    await h.page.fill('#chat-in', 'hi Bea');
    await rowButton(h, 'Ada').click();
    await h.settle();
    assert.equal(await h.page.inputValue('#chat-in'), 'for Ada only', 'Ada’s draft comes back');
    await h.page.press('#chat-in', 'Enter');
    await h.settle();
    await rowButton(h, 'Bea').click();
    await h.settle();
    assert.equal(await h.page.inputValue('#chat-in'), 'hi Bea');

    // Sent, then another chat opened before the answer: the message went where it was typed.
    const held = stand.svc.held();
    stand.svc.script('POST', '/api/dm', held.plan);
    await h.page.click('#chat-go');
    await stand.svc.waitFor(() => sent().length === 2);
    await rowButton(h, 'Ada').click();
    assert.equal(await h.page.inputValue('#chat-in'), '');
    held.release({ json: {} });
    await h.settle();
    await rowButton(h, 'Bea').click();
    await h.settle();
    assert.equal(await h.page.inputValue('#chat-in'), '', 'a sent draft is gone');
    assert.deepEqual(sent(), [{ to: ada, text: 'for Ada only' }, { to: bea, text: 'hi Bea' }]);

    // Another account never finds the last one's words.
    await h.page.fill('#chat-in', 'half a thought');
    await h.eval((a) => setWallet(a, 'tok-2'), OTHER);
    await h.settle();
    assert.equal(await h.page.inputValue('#chat-in'), '');
    await rowButton(h, 'Bea').click();
    await h.settle();
    assert.equal(await h.page.inputValue('#chat-in'), '');
  });
});

test('the reply to the later request wins; a second press while its request runs sends nothing', async () => {
  const accepted = { ...SNAP, incoming: [] };
  const service = (svc) => {
    svc.always('POST', '/api/friends', { json: SNAP });
    svc.always('GET', '/api/dm', (req, e) => ({ json: e.query.with ? { messages: [] } : { unread: { [addr(0)]: 2 } } }));
  };
  await stand.withPage({ answers: signedIn(), service }, async (h) => {
    await ready(h);
    await showFriends(h);
    const acted = () => friendPosts().filter((e) => e.body.action !== 'presence').map((e) => e.body);
    const requests = () => h.eval(() => $('f-requests').textContent);
    assert.equal(await badge(h), '3');

    // A refresh under way when Accept is pressed answers with the list from before it.
    const stale = stand.svc.held();
    stand.svc.script('POST', '/api/friends', stale.plan, { json: accepted });
    await h.context.clock.runFor(15000);
    await stand.svc.waitFor(() => friendPosts().length === 3);
    await h.page.click('#f-requests button:text("Accept")');
    await h.until(async () => (await requests()) === '', 'the accept reply');
    stale.release({ json: SNAP });
    await h.settle();
    assert.equal(await requests(), '', 'the older list does not bring the request back');
    assert.equal(await badge(h), '2', 'its unread counts still count');

    // An action answered after a later refresh: the refresh's list stays.
    const slow = stand.svc.held();
    const add = stand.svc.held();
    const later = { ...accepted, friends: [...SNAP.friends, { address: addr(93), name: 'Zed' }] };
    stand.svc.script('POST', '/api/friends', slow.plan, add.plan, { json: later });
    await h.page.click('#f-pending .prow >> nth=0 >> button');
    await stand.svc.waitFor(() => acted().length === 2);
    // Pressed again, and Add pressed twice: one request each (the second presses meet disabled buttons).
    await h.page.click('#f-pending .prow >> nth=0 >> button', { force: true });
    await h.page.fill('#f-add', 'Zed');
    await h.page.click('#f-add-form button');
    await stand.svc.waitFor(() => acted().length === 3);
    await h.page.click('#f-add-form button', { force: true });
    await h.page.press('#f-add', 'Enter');
    await h.eval(() => show('friends'));
    await stand.svc.waitFor(() => friendPosts().at(-1).body.action === 'presence');
    await h.until(async () => (await rows(h, 'f-offline')).some((r) => r.name === 'Zed'), 'the later list');
    slow.release({ json: SNAP });
    add.release({ json: accepted });
    await h.settle();
    assert.equal(await requests(), '', 'the cancel reply is older than the list on screen');
    assert.ok((await rows(h, 'f-offline')).some((r) => r.name === 'Zed'));
    assert.equal(await h.text('#f-msg'), 'Request sent to Zed.');
    assert.deepEqual(acted(), [
      { action: 'accept', target: addr(90) }, { action: 'cancel', target: addr(91) }, { action: 'request', target: 'Zed' },
    ]);
  });
});
