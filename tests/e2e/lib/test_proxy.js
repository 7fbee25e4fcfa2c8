// The test run's web proxy: every *.test host name goes to the same port on 127.0.0.1, so
// the launcher's web views reach the stand-in servers by the names in the loopback settings
// and rules that hang on a host name see distinct hosts. Every other host is refused.
'use strict';
const http = require('node:http');
const net = require('node:net');

const isTestHost = (hostname) => /^([a-z0-9-]+\.)*[a-z0-9-]+\.test$/i.test(hostname);

// "host:port" of a CONNECT request, or null when it is not one.
function connectTarget(authority) {
  const match = /^([^:[\]]+):(\d{1,5})$/.exec(authority || '');
  if (!match) return null;
  const port = Number(match[2]);
  return port > 0 && port < 65536 ? { hostname: match[1], port } : null;
}

function refuse(response, status, text) {
  response.writeHead(status, { 'content-type': 'text/plain; charset=utf-8', connection: 'close' });
  response.end(text);
}

// Resolves to { url, env, hosts, close } once the proxy listens on a free loopback port.
// env holds the proxy variables to hand to the launcher; hosts lists every host asked for.
async function startTestProxy() {
  const hosts = [];
  const sockets = new Set();
  const server = http.createServer((request, response) => {
    let target;
    try {
      target = new URL(request.url);
    } catch (_) {
      refuse(response, 400, 'only absolute addresses go through this proxy');
      return;
    }
    hosts.push(target.host);
    if (target.protocol !== 'http:' || !isTestHost(target.hostname)) {
      refuse(response, 502, `no route to ${target.host} in the test run`);
      return;
    }
    const headers = { ...request.headers };
    delete headers['proxy-connection'];
    delete headers['proxy-authorization'];
    const upstream = http.request({
      host: '127.0.0.1',
      port: Number(target.port || 80),
      method: request.method,
      path: `${target.pathname}${target.search}`,
      headers,
    }, (answer) => {
      response.writeHead(answer.statusCode, answer.rawHeaders);
      answer.pipe(response);
    });
    upstream.on('error', (error) => {
      if (!response.headersSent) refuse(response, 502, `${target.host}: ${error.message}`);
      else response.destroy();
    });
    request.pipe(upstream);
  });

  server.on('connect', (request, client, head) => {
    const target = connectTarget(request.url);
    hosts.push(request.url);
    if (!target || !isTestHost(target.hostname)) {
      client.end('HTTP/1.1 403 Forbidden\r\nconnection: close\r\n\r\n');
      return;
    }
    const upstream = net.connect(target.port, '127.0.0.1', () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      if (head && head.length) upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    const drop = () => { upstream.destroy(); client.destroy(); };
    upstream.on('error', () => {
      if (client.writable) client.end('HTTP/1.1 502 Bad Gateway\r\nconnection: close\r\n\r\n');
      drop();
    });
    client.on('error', drop);
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  // The proxy lives as long as the test file's process and never keeps it running.
  server.unref();
  const url = `http://127.0.0.1:${server.address().port}`;
  return {
    url,
    hosts,
    env: {
      http_proxy: url, HTTP_PROXY: url, https_proxy: url, HTTPS_PROXY: url,
      no_proxy: '127.0.0.1,localhost', NO_PROXY: '127.0.0.1,localhost',
    },
    close() {
      for (const socket of sockets) socket.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

module.exports = { startTestProxy, isTestHost };
