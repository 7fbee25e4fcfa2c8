'use strict';
// The page messages: the relays down the frame tree, the top frame's commands, and who
// may send what.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { useStand, FRAMES } = require('./lib/stand');
const scripts = require('./lib/scripts');

const BELOW = FRAMES.filter((f) => f !== 'top');
// One message of each type the top frame's script acts on; none may come from outside the game.
const HOSTILE = [
  { type: 'glimra:f11' },
  { type: 'glimra:fs', on: false },
  { type: 'glimra:overlay' },
  { type: 'glimra:room', code: 'evil_room' },
  { type: 'glimra:score', result: { score: 999 } },
];
const gotOf = async (h, frame, type, p) => (await h.test(frame, p)).got.filter((g) => g.type === type);
const keysOf = async (h, frame, p) => (await h.test(frame, p)).keys;

describe('relays down the frame tree', () => {
  const stand = useStand();

  it('a join code from the host reaches every frame below the top, from its parent', async () => {
    const h = await stand.open();
    const code = `AB12CD"'\u2028{JOIN}`;
    await h.host(scripts.joinEval(code));
    for (const frame of BELOW) {
      await h.waitFor(frame, () => window.__test.got.some((g) => g.type === 'glimra:join'));
      assert.deepEqual(await gotOf(h, frame, 'glimra:join'), [{ type: 'glimra:join', code, from: 'parent' }], frame);
    }
    assert.deepEqual(await gotOf(h, 'top', 'glimra:join'), []);
    // The argument is turned into text; a frame's own call goes only to its children.
    await h.read('engine', () => window.__glimraJoin(12));
    await h.waitFor('deep', () => window.__test.got.filter((g) => g.type === 'glimra:join').length === 2);
    assert.deepEqual((await gotOf(h, 'deep', 'glimra:join'))[1], { type: 'glimra:join', code: '12', from: 'parent' });
    await h.send('top', '0', [], { at: 'same' });
    assert.equal((await gotOf(h, 'same', 'glimra:join')).length, 1);
  });

  it('a key press from the host lands on the focused element of every frame below the top', async () => {
    const h = await stand.open();
    await h.frame('engine').locator('#box').click();
    const clicked = (await keysOf(h, 'engine')).length;
    await h.host(scripts.pressEval());
    for (const frame of BELOW) {
      await h.waitFor(frame, (n) => window.__test.keys.length >= n + 2, frame === 'engine' ? clicked : 0);
      const keys = (await keysOf(h, frame)).slice(frame === 'engine' ? clicked : 0);
      const target = frame === 'engine' ? 'box' : 'BODY';
      const key = { key: 'Escape', code: 'Escape', shift: false, trusted: false, bubbles: true, cancelable: true, prevented: false, target };
      assert.deepEqual(keys, [{ type: 'keydown', ...key }, { type: 'keyup', ...key }], frame);
    }
    await h.send('top', 'self', []);
    assert.deepEqual(await keysOf(h, 'top'), []);
  });

  it('a key press in a window with only its top document fires nothing', async () => {
    const h = await stand.open({ tree: { name: 'top', host: 'game.test' } });
    await h.host(scripts.pressEval());
    await h.host(scripts.joinEval('AB12CD'));
    await h.send('top', 'self', []);
    const t = await h.test('top');
    assert.deepEqual([t.keys, t.got.filter((g) => g.type.startsWith('glimra:'))], [[], []]);
  });

  it('takes presses and join codes below the top only from the parent', async () => {
    const h = await stand.open();
    const press = { type: 'glimra:press', code: 'Escape' };
    const join = { type: 'glimra:join', code: 'AB12CD' };
    await h.send('engine', 'top', [press, join]); // a child to the top
    await h.send('top', 'self', [press, join]); // the top to itself
    await h.send('top', '1.0', [press, join], { at: 'deep' }); // past the parent
    await h.send('deep', 'self', [press, join]); // a frame to itself
    await h.send('deep', 'parent', [press, join], { at: 'engine' }); // a child to its parent
    // Markers down the tree behind anything the rejected messages might have set off.
    await h.send('top', '0', [], { at: 'same' });
    await h.send('top', '1', [], { at: 'engine' });
    await h.send('engine', '0', [], { at: 'deep' });
    for (const frame of FRAMES) {
      assert.deepEqual(await keysOf(h, frame), [], frame);
      const relayed = (await h.test(frame)).got.filter((g) => g.from === 'parent' && g.type.startsWith('glimra:'));
      assert.deepEqual(relayed, [], frame);
    }
  });
});

describe('messages to the top frame', () => {
  const stand = useStand();

  it('become host commands by type, from a frame below the top', async () => {
    const table = [
      [{ type: 'glimra:room', code: 'room_42' }, { name: 'set_room', args: { code: 'room_42' } }],
      [{ type: 'glimra:room', code: 42 }, { name: 'set_room', args: { code: '' } }],
      [{ type: 'glimra:room' }, { name: 'set_room', args: { code: '' } }],
      [{ type: 'glimra:room', code: '' }, { name: 'set_room', args: { code: '' } }],
      [{ type: 'glimra:score', result: { score: 12.7, kills: -3, time: '40' } }, { name: 'report_score', args: { result: { score: 12.7, kills: -3, time: '40' } } }],
      [{ type: 'glimra:score', result: [1, 2] }, { name: 'report_score', args: { result: [1, 2] } }],
      [{ type: 'glimra:score', result: 42 }, null],
      [{ type: 'glimra:score', result: null }, null],
      [{ type: 'glimra:score', result: 'won' }, null],
      [{ type: 'glimra:score' }, null],
      [{ type: 'glimra:fs', on: 'yes' }, { name: 'set_fullscreen', args: { on: true } }],
      [{ type: 'glimra:f11' }, { name: 'set_fullscreen', args: { on: false } }],
      [{ type: 'glimra:fs', on: 0 }, { name: 'set_fullscreen', args: { on: false } }],
      [{ type: 'glimra:overlay' }, { name: 'toggle_overlay', args: {} }],
      [{ type: 'glimra:unknown' }, null],
      [{ type: 'glimra:press', code: 'Escape' }, null],
      [null, null],
      [0, null],
      ['glimra:f11', null],
      [{ type: ['glimra:f11'] }, null],
    ];
    const h = await stand.open();
    for (const from of ['same', 'deep']) {
      const before = (await h.calls()).length;
      await h.send(from, 'top', table.map(([message]) => message));
      assert.deepEqual((await h.calls()).slice(before), table.map(([, call]) => call).filter(Boolean), from);
    }
  });

  it('take rooms and scores from the top window itself', async () => {
    const h = await stand.open();
    await h.send('top', 'self', [{ type: 'glimra:room', code: 'x7-Q' }, { type: 'glimra:score', result: { score: 1 } }]);
    assert.deepEqual(await h.calls(), [
      { name: 'set_room', args: { code: 'x7-Q' } },
      { name: 'report_score', args: { result: { score: 1 } } },
    ]);
  });

  it('__glimraRoom sends the code as text, and the empty text for no code', async () => {
    const h = await stand.open();
    await h.read('top', () => {
      for (const code of [undefined, 0, null, '', false, 'abc', 1234]) window.__glimraRoom(code);
      window.__glimraRoom();
    });
    assert.deepEqual((await h.calls()).map((c) => c.args.code), ['', '', '', '', '', 'abc', '1234', '']);
  });

  it('the hostile cases name every type the top frame acts on', () => {
    const source = scripts.TEXTS.game;
    const table = source.slice(source.indexOf('const MESSAGES'), source.indexOf('});', source.indexOf('const MESSAGES')));
    const types = [...table.matchAll(/^    '(glimra:[a-z0-9-]+)':/gm)].map((m) => m[1]);
    assert.ok(types.length >= 5, table);
    assert.deepEqual(HOSTILE.map((m) => m.type).sort(), types.sort());
  });

  it('ignore every message of the game from a pop-up the game opened, and from its frames', async () => {
    const h = await stand.open();
    const popupUrl = h.url({ name: 'popup', host: 'popup.test', kids: [{ name: 'popkid', host: 'game.test' }] });
    const [popup] = await Promise.all([
      h.context.waitForEvent('page'),
      h.read('top', (url) => { window.__opened = window.open(url, '_blank'); }, popupUrl),
    ]);
    await popup.waitForLoadState('load');
    const hostile = HOSTILE;
    await h.send('top', 'opener', hostile, { p: popup, atPage: h.page, at: 'top' });
    await popup.frame({ name: 'popkid' }).evaluate((msgs) => {
      for (const m of msgs) window.top.opener.postMessage(m, '*');
      window.top.opener.postMessage({ type: 'test:done', n: 'popkid' }, '*');
    }, hostile);
    await h.waitFor('top', () => window.__test.got.some((g) => g.type === 'test:done' && g.n === 'popkid'));
    // The same-origin pop-up can reach into the game, but its own posts stay outside.
    await popup.evaluate((msgs) => { for (const m of msgs) window.opener.postMessage(m, '*'); }, hostile);
    await h.send('top', 'opener', [], { p: popup, atPage: h.page, at: 'top' });
    assert.deepEqual(await h.calls(), []);
    // A frame of the game's own tree still counts.
    await h.send('deep', 'top', [{ type: 'glimra:room', code: 'good_room' }]);
    assert.deepEqual(await h.calls(), [{ name: 'set_room', args: { code: 'good_room' } }]);
  });

  it('ignore every message of the game from the window that opened the game', async () => {
    const h = await stand.open({ tree: { name: 'top', host: 'outside.test' } });
    const gameUrl = h.url({ name: 'top', host: 'game.test', kids: [{ name: 'engine', host: 'play.engine.test' }] });
    const [game] = await Promise.all([
      h.context.waitForEvent('page'),
      h.read('top', (url) => { window.__opened = window.open(url, '_blank'); }, gameUrl),
    ]);
    await game.waitForLoadState('load');
    await h.send('top', 'opened', HOSTILE, { atPage: game, at: 'top' });
    assert.deepEqual(await h.calls(game), []);
    await h.send('engine', 'top', [{ type: 'glimra:score', result: { score: 5 } }], { p: game });
    assert.deepEqual(await h.calls(game), [{ name: 'report_score', args: { result: { score: 5 } } }]);
  });
});
