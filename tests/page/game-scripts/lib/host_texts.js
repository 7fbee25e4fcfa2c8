'use strict';
// A game's page scripts exactly as the host fills them for a new window, printed by the
// build's print_game_scripts (the loopback build unless GLIMRA_SCRIPTS_BUILD names another).

const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const REPO = path.resolve(__dirname, '..', '..', '..', '..');
const BUILD = process.env.GLIMRA_SCRIPTS_BUILD || path.join(REPO, 'build', 'loopback');
const TOOL = path.join(BUILD, 'tests', 'page', 'host_scripts', 'print_game_scripts');

function gameScripts(game, { name } = {}) {
  if (!fs.existsSync(TOOL)) {
    throw new Error(`${TOOL} is missing: build it with ` +
      'scripts/build.sh build/loopback context/settings/loopback.json e2e_all');
  }
  const args = [game];
  if (name !== undefined) args.push('--name', name);
  const printed = JSON.parse(execFileSync(TOOL, args, { encoding: 'utf8' }));
  return { url: new URL(printed.url), scripts: printed.scripts };
}

// Tests that need a name under a host (the Remix games frames) cannot run while the build's
// settings still give a bare address.
const isAddress = (hostname) => /^[0-9.]+$/.test(hostname) || hostname.startsWith('[');

// The Remix sign-in window's address and script.
function remixWindowScripts() {
  if (!fs.existsSync(TOOL)) throw new Error(`${TOOL} is missing`);
  const printed = JSON.parse(execFileSync(TOOL, ['--remix-window'], { encoding: 'utf8' }));
  return { url: new URL(printed.url), scripts: printed.scripts };
}

module.exports = { gameScripts, remixWindowScripts, isAddress };
