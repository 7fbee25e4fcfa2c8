// Stand-in for the update endpoints: an HTTPS server with the build's test certificate. The
// test proxy routes the update hosts' names to it, so the launcher checks the real names.
'use strict';
const fs = require('node:fs');
const https = require('node:https');
const path = require('node:path');

function listen(server, port) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server.address().port));
  });
}

// routes: { '/path': (req, res) => ... }; every request is recorded.
async function startUpdateSite(port, routes) {
  const dir = process.env.GLIMRA_UPDATE_CA_DIR;
  const site = { requests: [] };
  site.server = https.createServer({
    key: fs.readFileSync(path.join(dir, 'server.key')),
    cert: fs.readFileSync(path.join(dir, 'server.pem')),
  }, (req, res) => {
    site.requests.push({ url: req.url, host: req.headers.host, accept: req.headers.accept });
    const route = routes[req.url];
    if (!route) {
      res.writeHead(404).end();
      return;
    }
    route(req, res);
  });
  await listen(site.server, port);
  site.close = () => new Promise((resolve) => { site.server.closeAllConnections(); site.server.close(resolve); });
  return site;
}

module.exports = { startUpdateSite };
