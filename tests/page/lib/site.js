'use strict';
// Serves ui/ the way the host does: the test build's outside addresses in
// place of the defaults, fresh style nonces and the content-security policy
// with the page-script hashes on every page response.

const http = require('http');
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');

const ROOT = path.resolve(__dirname, '..', '..', '..');
const UI = path.join(ROOT, 'ui');
const DEFAULTS = JSON.parse(fs.readFileSync(path.join(ROOT, 'context', 'settings', 'default.json'), 'utf8'));
const PAGE_SCRIPTS = ['app.js', 'friends.js', 'profile.js', 'settings.js', 'social.js', 'playtime.js', 'scores.js', 'lastfm.js', 'pad.js'];
const NONCE_PLACEHOLDER = '__SHELL_STYLE_NONCE__';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2', '.png': 'image/png', '.jpg': 'image/jpeg', '.svg': 'image/svg+xml',
};

// The test build's settings: the defaults with the game service on loopback.
function testSettings(serviceOrigin) {
  return { ...structuredClone(DEFAULTS), game_service: serviceOrigin };
}

// Every origin and contract text in a settings object, by where it sits, so that the two can be paired.
function originTexts(settings, at = '', out = new Map()) {
  for (const [k, v] of Object.entries(settings)) {
    const where = at ? `${at}.${k}` : k;
    if (typeof v === 'string' && /^(https?:\/\/|0x[0-9a-fA-F]{40}$)/.test(v)) out.set(where, v);
    else if (v && typeof v === 'object') originTexts(v, where, out);
  }
  return out;
}

function substitution(settings) {
  const from = originTexts(DEFAULTS);
  const to = originTexts(settings);
  // Longest first, so that no origin is rewritten inside a longer one.
  const pairs = [...from].map(([where, text]) => [text, to.get(where) ?? text]).filter(([a, b]) => a !== b);
  pairs.sort((a, b) => b[0].length - a[0].length);
  return (text) => {
    for (const [a, b] of pairs) text = text.split(a).join(b);
    return text;
  };
}

const sha256 = (buf) => crypto.createHash('sha256').update(buf).digest('base64');

function policy(settings, nonces, hashes) {
  const rpc = Object.values(settings.rpc).flat().map((u) => new URL(u).origin);
  return [
    "default-src 'self'",
    ["script-src 'self'", ...hashes.map((h) => `'sha256-${h}'`)].join(' '),
    ["style-src 'self' 'unsafe-inline'", ...nonces.map((n) => `'nonce-${n}'`)].join(' '),
    "img-src 'self' data: https:",
    'media-src https:',
    "font-src 'self'",
    ['connect-src', new URL(settings.game_service).origin, ...rpc].join(' '),
  ].join('; ');
}

async function startSite({ settings }) {
  const rewrite = substitution(settings);
  const read = (name) => {
    const bytes = fs.readFileSync(path.join(UI, name));
    return /\.(html|js|css)$/.test(name) ? Buffer.from(rewrite(bytes.toString('utf8'))) : bytes;
  };

  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === '/__blank') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end('<!doctype html><title>blank</title>');
      return;
    }
    let rel = decodeURIComponent(url.pathname).replace(/\/+$/, '').replace(/^\/+/, '');
    const file = path.join(UI, rel);
    if (!rel || !file.startsWith(UI + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) rel = 'index.html';
    let body = read(rel);
    const headers = { 'Content-Type': TYPES[path.extname(rel)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' };
    if (rel.endsWith('.html')) {
      const nonces = [];
      body = Buffer.from(body.toString('utf8').split(NONCE_PLACEHOLDER).map((part, i) => {
        if (i === 0) return part;
        const n = crypto.randomBytes(16).toString('base64');
        nonces.push(n);
        return n + part;
      }).join(''));
      headers['Content-Security-Policy'] = policy(settings, nonces, PAGE_SCRIPTS.map((s) => sha256(read(s))));
    }
    res.writeHead(200, headers);
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    // The web version's own host name; Chromium maps *.test to 127.0.0.1.
    origin: `http://launcher.glimra.test:${server.address().port}`,
    close() {
      server.closeAllConnections?.();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

module.exports = { startSite, testSettings, substitution, DEFAULTS, UI, ROOT, PAGE_SCRIPTS };
