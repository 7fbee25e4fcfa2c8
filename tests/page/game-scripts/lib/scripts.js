'use strict';
// The game-window scripts as the host holds them, and the host's one-pass fill.

const fs = require('fs');
const path = require('path');

const DIR = path.resolve(__dirname, '..', '..', '..', '..', 'src', 'page_scripts', 'scripts');
const read = (file) => fs.readFileSync(path.join(DIR, file), 'utf8');

const TEXTS = {
  init: read('init_script.js'),
  game: read('game_script.js'),
  joinEval: read('join_eval.js'),
  pressEval: read('press_eval.js'),
  padHoldEval: read('pad_hold_eval.js'),
};

const PLACEHOLDER = /\{([A-Z][A-Z0-9_]*)\}/g;

function placeholders(text) {
  return [...text.matchAll(PLACEHOLDER)].map((m) => m[1]);
}

// Every placeholder becomes the JSON literal of its value; what was put in is never
// scanned again, and a name without a value is an error rather than a silent leftover.
function fill(text, values) {
  return text.replace(PLACEHOLDER, (whole, name) => {
    if (!Object.prototype.hasOwnProperty.call(values, name)) throw new Error(`no value for ${whole}`);
    return JSON.stringify(values[name]);
  });
}

const DEFAULT_INIT = {
  VERSION: '0.7.3',
  SESSION: null,
  JOIN: null,
  JOIN_UNTIL: 0,
  PLAYER: null,
  ENGINE_DOMAIN: 'engine.test',
};

module.exports = {
  TEXTS,
  placeholders,
  fill,
  DEFAULT_INIT,
  initScript: (values = {}) => fill(TEXTS.init, { ...DEFAULT_INIT, ...values }),
  gameScript: () => fill(TEXTS.game, {}),
  joinEval: (code) => fill(TEXTS.joinEval, { JOIN: code }),
  pressEval: () => fill(TEXTS.pressEval, {}),
  padHoldEval: (on) => fill(TEXTS.padHoldEval, { ON: on }),
};
