'use strict';
// The script texts as the host fills them: which names each one takes, and that every
// name stands where a JSON literal is a whole expression.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const vm = require('node:vm');
const scripts = require('./lib/scripts');

// Values that would break out of a quoted slot or be taken for another name on a second pass.
const HOSTILE = `it's "quoted" \\ back\\slash </script> */ {JOIN} {ON} \u2028\u2029 line\nbreak \u0000 ${'\u{1F3AE}'}`;

describe('script texts', () => {
  it('take exactly their own placeholders, each once', () => {
    const table = [
      ['init', ['VERSION', 'SESSION', 'JOIN', 'JOIN_UNTIL', 'PLAYER', 'ENGINE_DOMAIN']],
      ['game', []],
      ['joinEval', ['JOIN']],
      ['pressEval', []],
      ['padHoldEval', ['ON']],
    ];
    for (const [name, want] of table) {
      assert.deepEqual(scripts.placeholders(scripts.TEXTS[name]), want, name);
    }
  });

  it('parse once filled, whatever the values hold', () => {
    const valueSets = [
      scripts.DEFAULT_INIT,
      {
        VERSION: HOSTILE,
        SESSION: { token: HOSTILE, address: '0xabc', career: HOSTILE },
        JOIN: 'AB12CD',
        JOIN_UNTIL: 1736942520000,
        PLAYER: { name: HOSTILE },
        ENGINE_DOMAIN: HOSTILE,
      },
    ];
    for (const values of valueSets) {
      const text = scripts.initScript(values);
      assert.deepEqual(scripts.placeholders(text).filter((n) => !HOSTILE.includes(`{${n}}`)), []);
      assert.doesNotThrow(() => new vm.Script(text), 'INIT_SCRIPT');
    }
    assert.doesNotThrow(() => new vm.Script(scripts.gameScript()), 'GAME_SCRIPT');
    for (const code of ['AB12CD', HOSTILE]) assert.doesNotThrow(() => new vm.Script(scripts.joinEval(code)));
    for (const on of [true, false]) assert.doesNotThrow(() => new vm.Script(scripts.padHoldEval(on)));
    assert.doesNotThrow(() => new vm.Script(scripts.pressEval()));
  });

  it('evaluations hand the page exactly the value filled in', () => {
    const seen = [];
    const sandbox = {
      window: {
        __glimraJoin: (code) => seen.push(['join', code]),
        __glimraPress: (code) => seen.push(['press', code]),
        postMessage: (message, origin) => seen.push(['post', message, origin]),
      },
    };
    vm.createContext(sandbox);
    vm.runInContext(scripts.joinEval(HOSTILE), sandbox);
    vm.runInContext(scripts.pressEval(), sandbox);
    vm.runInContext(scripts.padHoldEval(true), sandbox);
    vm.runInContext(scripts.padHoldEval(false), sandbox);
    assert.deepEqual(JSON.parse(JSON.stringify(seen)), [
      ['join', HOSTILE],
      ['press', 'Escape'],
      ['post', { type: 'glimra:pad-hold', on: true }, '*'],
      ['post', { type: 'glimra:pad-hold', on: false }, '*'],
    ]);
    // A page without the scripts' functions is left alone.
    const bare = vm.createContext({ window: {} });
    assert.equal(vm.runInContext(scripts.joinEval('AB12CD'), bare), undefined);
    assert.equal(vm.runInContext(scripts.pressEval(), bare), undefined);
  });
});
