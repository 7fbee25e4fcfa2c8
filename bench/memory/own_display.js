// A virtual X display of its own for one side of a benchmark, so that two windows side by side
// never cover each other (a covered window paints less and holds less memory).
'use strict';
const { spawn } = require('node:child_process');

// Resolves to { display, close } once the server has picked its number and listens.
function startOwnDisplay() {
  return new Promise((resolve, reject) => {
    const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let text = '';
    server.once('error', reject);
    server.once('exit', (code) => reject(new Error(`Xvfb ended with ${code} before it listened`)));
    server.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (!text.includes('\n')) return;
      const ended = new Promise((done) => server.once('exit', done));
      resolve({
        display: `:${text.trim()}`,
        close: () => {
          server.kill('SIGTERM');
          return ended;
        },
      });
    });
  });
}

module.exports = { startOwnDisplay };
