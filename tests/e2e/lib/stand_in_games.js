// Stand-in game pages on the loopback game ports, in place of the games' own sites.
'use strict';
const http = require('node:http');

// A page that is easy to tell apart on screen and says what its scripts saw.
function gamePage(title) {
  return `<!doctype html>
<html><head><meta charset="utf-8"><title>${title} stand-in</title>
<style>
  html, body { margin: 0; height: 100%; background: #1b6b3a; color: #fff; font: 32px sans-serif; }
  body { display: flex; flex-direction: column; align-items: center; justify-content: center; gap: 24px; }
  .stripe { position: fixed; left: 0; right: 0; height: 40px; background: #e0b020; }
  iframe { width: 320px; height: 120px; border: 4px solid #fff; background: #234; }
</style></head>
<body>
<div class="stripe" style="top: 0"></div>
<h1 id="stand-in">${title} stand-in game</h1>
<iframe id="child" src="frame.html"></iframe>
<div class="stripe" style="bottom: 0"></div>
<script>
  window.__standInKeys = [];
  window.addEventListener('keydown', (e) => { window.__standInKeys.push({ key: e.key, code: e.code, shift: e.shiftKey }); }, true);
  window.__standInMessages = [];
  window.addEventListener('message', (e) => { if (e.data && typeof e.data.type === 'string') window.__standInMessages.push(e.data); });
</script>
</body></html>`;
}

const FRAME_PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>child</title></head>
<body style="margin:0;color:#fff;font:20px sans-serif">same-origin child frame</body></html>`;

// Serves the stand-in pages on each port; resolves once all listen. A game's pages, when
// given, map a path to the page served there, in place of the usual stand-in; its handlers
// map a path to a function that answers the request itself (request, response).
async function startStandInGames(games) {
  const requests = [];
  const servers = [];
  for (const { port, title, pages = {}, handlers = {} } of games) {
    const server = http.createServer((request, response) => {
      requests.push({ port, url: request.url, host: request.headers.host });
      const path = request.url.split('?')[0];
      if (Object.hasOwn(handlers, path)) {
        handlers[path](request, response);
      } else if (Object.hasOwn(pages, path)) {
        response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
        response.end(pages[path]);
      } else if (path.endsWith('/frame.html')) {
        response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
        response.end(FRAME_PAGE);
      } else if (path.endsWith('/')) {
        response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
        response.end(gamePage(title));
      } else {
        response.writeHead(404, { 'content-type': 'text/plain' });
        response.end('not here');
      }
    });
    try {
      await new Promise((resolve, reject) => {
        server.once('error', (error) => reject(new Error(`stand-in game port ${port}: ${error.message}`)));
        server.listen(port, '127.0.0.1', resolve);
      });
    } catch (error) {
      // The servers already listening would keep the test process alive until its time-out.
      await closeServers(servers);
      throw error;
    }
    servers.push(server);
  }
  return { requests, close: () => closeServers(servers) };
}

function closeServers(servers) {
  return Promise.all(servers.map((s) => new Promise((resolve) => {
    s.closeAllConnections();
    s.close(resolve);
  })));
}

module.exports = { startStandInGames };
