// HTTPS servers for the updater's transfer tests, reached by .test names through a CONNECT
// proxy on 127.0.0.1. Prints one JSON line with the proxy's port, then serves until stdin ends.
//   node https_stand_in.js <certificate folder>
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const https = require('node:https');
const net = require('node:net');
const path = require('node:path');
const zlib = require('node:zlib');

const dir = process.argv[2];
const read = (name) => fs.readFileSync(path.join(dir, name));
const listen = (server) => new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));

async function main() {
  const routes = (req, res) => {
    if (req.url === '/small') return res.end('{"version": "1.0.0"}');
    if (req.url === '/accept') return res.end(String(req.headers.accept || ''));
    if (req.url === '/big') return res.end(Buffer.alloc(3 * 1024 * 1024, 7));
    if (req.url === '/to-http') return res.writeHead(302, { location: `http://plain.glimra.test:${ports.plain}/small` }).end();
    if (req.url === '/to-https') return res.writeHead(302, { location: '/small' }).end();
    if (req.url === '/loop') return res.writeHead(302, { location: '/loop' }).end();
    if (req.url === '/gzip') return res.writeHead(200, { 'content-encoding': 'gzip' }).end(zlib.gzipSync('packed'));
    if (req.url === '/declared-big') return res.writeHead(200, { 'content-length': 2 * 1024 * 1024 }).end();
    // Headers and one byte, then nothing more: a stalled transfer.
    if (req.url === '/stall') return res.writeHead(200).write('x');
    // No answer at all.
    if (req.url === '/silent') return;
    return res.writeHead(404).end('missing');
  };
  const ports = {};
  ports.good = await listen(https.createServer({ key: read('good.key'), cert: read('good.pem') }, routes));
  ports.rogue = await listen(https.createServer({ key: read('rogue.key'), cert: read('rogue.pem') }, routes));
  ports.wrong = await listen(https.createServer({ key: read('good.key'), cert: read('good.pem') }, routes));
  ports.store = await listen(https.createServer({ key: read('store.key'), cert: read('store.pem') }, routes));
  ports.plain = await listen(http.createServer(routes));
  // Takes the connection and never starts the TLS handshake.
  ports.mute = await listen(net.createServer(() => {}));
  // good.glimra.test holds a certificate of the trusted CA, rogue.glimra.test one of another
  // CA for its own name, wrong.glimra.test the good certificate, which names another host;
  // store.glimra.test one of the trusted CA that only the system store's case asks; mute.glimra.test
  // never speaks.
  const byName = { 'good.glimra.test': ports.good, 'rogue.glimra.test': ports.rogue, 'wrong.glimra.test': ports.wrong,
    'store.glimra.test': ports.store, 'plain.glimra.test': ports.plain, 'mute.glimra.test': ports.mute };
  const proxy = http.createServer((req, res) => {
    const target = new URL(req.url);
    const upstream = http.request({ host: '127.0.0.1', port: byName[target.hostname], path: target.pathname, headers: req.headers },
      (answer) => { res.writeHead(answer.statusCode, answer.headers); answer.pipe(res); });
    upstream.on('error', () => res.writeHead(502).end());
    req.pipe(upstream);
  });
  proxy.on('connect', (req, client, head) => {
    const port = byName[req.url.split(':')[0]];
    if (!port) return client.end('HTTP/1.1 403 Forbidden\r\n\r\n');
    const upstream = net.connect(port, '127.0.0.1', () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    upstream.on('error', () => client.destroy());
    client.on('error', () => upstream.destroy());
  });
  const proxyPort = await listen(proxy);
  process.stdout.write(JSON.stringify({ proxy: proxyPort }) + '\n');
  process.stdin.on('end', () => process.exit(0));
  process.stdin.resume();
}
main();
