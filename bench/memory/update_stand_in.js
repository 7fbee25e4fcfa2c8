// Where the launcher's update check goes during the memory figure: a proxy that tunnels every
// CONNECT to one local TLS server with a self-signed certificate. The check makes its whole
// TLS handshake, loads the trust store, and refuses the certificate, as it ends on any
// network without a real update site.
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const https = require('node:https');
const net = require('node:net');
const path = require('node:path');

const listen = (server) => new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));

// Resolves to { env, asked, ended, close }: env holds the proxy variables for both sides, asked
// every "host:port" a CONNECT named, ended those whose tunnel the client has closed.
async function startUpdateStandIn(dir) {
  const key = path.join(dir, 'stand-in.key');
  const cert = path.join(dir, 'stand-in.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-days', '2', '-subj', '/CN=update stand-in', '-keyout', key, '-out', cert], { stdio: 'ignore' });
  const site = https.createServer({ key: fs.readFileSync(key), cert: fs.readFileSync(cert) }, (req, res) => res.end('{}'));
  const sitePort = await listen(site);
  const stand = { asked: [], ended: [] };
  const sockets = new Set();
  const proxy = http.createServer((req, res) => res.writeHead(502).end());
  proxy.on('connect', (req, client, head) => {
    stand.asked.push(req.url);
    const upstream = net.connect(sitePort, '127.0.0.1', () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      if (head && head.length) upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    const drop = () => { upstream.destroy(); client.destroy(); };
    upstream.on('error', drop);
    client.on('error', drop);
    client.on('close', () => stand.ended.push(req.url));
  });
  for (const server of [site, proxy]) server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });
  const url = `http://127.0.0.1:${await listen(proxy)}`;
  stand.env = { http_proxy: url, HTTP_PROXY: url, https_proxy: url, HTTPS_PROXY: url,
    no_proxy: '127.0.0.1,localhost', NO_PROXY: '127.0.0.1,localhost' };
  stand.close = () => {
    for (const s of sockets) s.destroy();
    return Promise.all([site, proxy].map((server) => new Promise((resolve) => server.close(resolve))));
  };
  return stand;
}

module.exports = { startUpdateStandIn };
