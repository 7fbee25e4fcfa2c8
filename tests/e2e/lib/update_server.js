// Stand-ins for the update endpoints: an HTTPS server with the build's test certificate, and
// a CONNECT proxy that routes the update hosts' names to it on 127.0.0.1, so the launcher's
// HTTPS client checks the real host names.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const https = require('node:https');
const net = require('node:net');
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

// Any host name to 127.0.0.1 at the same port, through CONNECT only.
async function startRoutingProxy() {
  const proxy = { tunnels: [] };
  proxy.server = http.createServer((req, res) => res.writeHead(405).end());
  proxy.server.on('connect', (req, client, head) => {
    const [host, port] = req.url.split(':');
    proxy.tunnels.push(req.url);
    const upstream = net.connect(Number(port), '127.0.0.1', () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    upstream.on('error', () => { client.end('HTTP/1.1 502 Bad Gateway\r\n\r\n'); });
    client.on('error', () => upstream.destroy());
    void host;
  });
  proxy.port = await listen(proxy.server, 0);
  proxy.env = { https_proxy: `http://127.0.0.1:${proxy.port}`, HTTPS_PROXY: `http://127.0.0.1:${proxy.port}` };
  proxy.close = () => new Promise((resolve) => { proxy.server.closeAllConnections(); proxy.server.close(resolve); });
  return proxy;
}

module.exports = { startUpdateSite, startRoutingProxy };
