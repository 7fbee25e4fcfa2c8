'use strict';
// Stand-in game pages on 127.0.0.1. Chromium maps every *.test host name here, so one
// server gives real top, same-origin and cross-origin frames.
//   /frame.html?name=N&kids=[{name, host, kids}]  a page with an input and one iframe per kid

const http = require('http');

const attr = (text) => String(text).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

async function startSite() {
  let port = 0;
  const pageUrl = (node) => {
    const kids = encodeURIComponent(JSON.stringify(node.kids ?? []));
    return `http://${node.host}:${port}/frame.html?name=${encodeURIComponent(node.name)}&kids=${kids}`;
  };

  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === '/frame.html') {
      let kids = [];
      try {
        kids = JSON.parse(url.searchParams.get('kids') ?? '[]');
      } catch (_) {
        res.writeHead(400).end();
        return;
      }
      const name = url.searchParams.get('name') ?? '';
      const frames = kids
        .map((kid) => `<iframe name="${attr(kid.name)}" src="${attr(pageUrl(kid))}" width="300" height="200"></iframe>`)
        .join('\n');
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
      res.end(`<!doctype html><html><head><meta charset="utf-8"><title>${attr(name)}</title></head>
<body><input id="box" aria-label="box"><div id="stage"></div>
${frames}
</body></html>`);
      return;
    }
    if (url.pathname === '/favicon.ico') {
      res.writeHead(204).end();
      return;
    }
    res.writeHead(404).end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  port = server.address().port;
  return {
    port,
    pageUrl,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

module.exports = { startSite };
