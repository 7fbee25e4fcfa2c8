'use strict';
// The page globals and functions in top, same-origin and cross-origin frames.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { useStand } = require('./lib/stand');

// top game.test, a same-origin frame, frames on the engine domain (a subdomain and the
// domain itself), one that only ends in the same letters, and a third site inside the engine.
const TREE = {
  name: 'top',
  host: 'game.test',
  kids: [
    { name: 'same', host: 'game.test' },
    { name: 'engine', host: 'play.engine.test', kids: [{ name: 'deep', host: 'other.test' }] },
    { name: 'bare', host: 'engine.test' },
    { name: 'lookalike', host: 'notengine.test' },
  ],
};
const ALL = ['top', 'same', 'engine', 'deep', 'bare', 'lookalike'];
const ON_DOMAIN = ['engine', 'bare'];

const T0 = Date.UTC(2025, 0, 15, 12, 0, 0);
const SESSION = { token: 'tok "quoted" \u2028 {JOIN}', address: '0xAbC0000000000000000000000000000000000001', career: "it's" };
const PLAYER = { name: 'Ann </script> \\ {PLAYER}' };

async function globalsOf(h, name) {
  return h.read(name, () => ({
    version: window.__GLIMRA__,
    session: Object.prototype.hasOwnProperty.call(window, '__GLIMRA_SESSION__') ? window.__GLIMRA_SESSION__ : 'absent',
    join: Object.prototype.hasOwnProperty.call(window, '__GLIMRA_JOIN__') ? window.__GLIMRA_JOIN__ : 'absent',
    player: Object.prototype.hasOwnProperty.call(window, '__GLIMRA_PLAYER__') ? window.__GLIMRA_PLAYER__ : 'absent',
    join_fn: typeof window.__glimraJoin,
    press_fn: typeof window.__glimraPress,
    room_fn: typeof window.__glimraRoom,
  }));
}

describe('page globals', () => {
  const stand = useStand();

  it('reach every frame, and the session and join code only the engine domain', async () => {
    const h = await stand.open({
      tree: TREE,
      fixedTime: T0,
      values: { VERSION: '0.7.3', SESSION, JOIN: 'AB12CD', JOIN_UNTIL: T0 + 120000, PLAYER },
    });
    for (const name of ALL) {
      const onDomain = ON_DOMAIN.includes(name);
      assert.deepEqual(await globalsOf(h, name), {
        version: '0.7.3',
        session: onDomain ? SESSION : 'absent',
        join: onDomain ? 'AB12CD' : 'absent',
        player: PLAYER,
        join_fn: 'function',
        press_fn: 'function',
        room_fn: name === 'top' ? 'function' : 'undefined',
      }, name);
    }
  });

  it('leave out what the host filled with null, in every frame', async () => {
    const h = await stand.open({ tree: TREE, values: { SESSION: null, JOIN: null, JOIN_UNTIL: Date.now() + 120000, PLAYER: null } });
    for (const name of ALL) {
      const g = await globalsOf(h, name);
      assert.deepEqual([g.version, g.session, g.join, g.player], ['0.7.3', 'absent', 'absent', 'absent'], name);
    }
  });

  it('publish the join code only before the deadline, by the page clock', async () => {
    const cases = [
      { until: T0 + 120000, now: T0, published: true },
      { until: T0 + 120000, now: T0 + 119999, published: true },
      { until: T0 + 120000, now: T0 + 120000, published: false },
      { until: T0 + 120000, now: T0 + 600000, published: false },
      { until: 0, now: T0, published: false },
    ];
    for (const c of cases) {
      const h = await stand.open({ tree: TREE, fixedTime: c.now, values: { JOIN: 'AB12CD', JOIN_UNTIL: c.until } });
      for (const name of ALL) {
        const want = c.published && ON_DOMAIN.includes(name) ? 'AB12CD' : 'absent';
        assert.equal((await globalsOf(h, name)).join, want, `${name} ${JSON.stringify(c)}`);
      }
    }
  });

  it('come back with the same values at every load of the window', async () => {
    const values = { SESSION, JOIN: 'AB12CD', JOIN_UNTIL: T0 + 120000, PLAYER };
    const h = await stand.open({ tree: TREE, fixedTime: T0, values });
    const before = await globalsOf(h, 'engine');
    await h.read('engine', () => { window.__GLIMRA_JOIN__ = 'changed'; });
    await h.page.reload();
    assert.deepEqual(await globalsOf(h, 'engine'), before);
    assert.equal(before.join, 'AB12CD');
  });

  it('give no session to any frame when there is no engine domain', async () => {
    const h = await stand.open({ tree: TREE, values: { SESSION, ENGINE_DOMAIN: '' } });
    for (const name of ALL) assert.equal((await globalsOf(h, name)).session, 'absent', name);
  });
});
