// Writes url_readings.json: how a WHATWG URL parser (node's URL) reads each address below,
// beside whether the host's reader is to accept it. Run from this folder after changing the
// list:  node make_url_readings.js > url_readings.json
'use strict';

// accept: the host reads it, and must read it exactly as node does.
// refuse: the host refuses it (node may read it; the note says how the two would part).
const addresses = [
  // Addresses a page hands connect_lastfm.
  ['refuse', 'https://evil.test\\@www.lastfm.test/api/auth', 'a backslash ends the host here'],
  ['accept', ' https://www.lastfm.test/api/auth/?api_key=k', 'a leading blank is stripped'],
  ['accept', '\t\u0001https://www.lastfm.test/api/auth\n ', 'leading and trailing controls are stripped'],
  ['accept', 'HTTPS://WWW.LASTFM.TEST:443/api/auth?api_key=k&cb=https://www.glimra.test/lastfm', ''],
  ['accept', 'https://www.lastfm.test:8443/api/authorize?x=1#top', ''],
  ['refuse', 'https://www.lastfm.test\\api\\auth', ''],
  ['refuse', 'https:\\\\evil.test/api/auth', ''],
  ['refuse', 'https://a.test/x?q=a\\b', 'kept in a query, still refused'],
  ['refuse', 'https://www.last\tfm.test/api/auth', 'the tab is dropped'],
  ['refuse', 'https://www.lastfm.test/api/a\nuth', 'the newline is dropped'],
  ['refuse', 'https://www.lastfm.test/api/auth\r?x=1', ''],
  ['refuse', 'java\nscript:alert(1)', ''],
  ['refuse', 'https://user@www.lastfm.test/api/auth', 'userinfo'],
  ['refuse', 'https://www.lastfm.test@evil.test/api/auth', 'userinfo'],
  ['refuse', 'https://user:pass@www.lastfm.test/', 'userinfo'],
  ['refuse', 'https://@www.lastfm.test/', 'empty userinfo'],
  // Hosts.
  ['refuse', 'https://www.lastfm%2Etest/api/auth', 'a percent-encoded host'],
  ['refuse', 'https://%77ww.lastfm.test/', 'a percent-encoded host'],
  ['refuse', 'https://www.\uff4castfm.test/api/auth', 'a full-width letter, mapped by IDNA'],
  ['refuse', 'https://www.lastfm\u3002test/api/auth', 'an ideographic full stop'],
  ['refuse', 'https://xn--lastfm-9ya.test/', 'an IDNA label'],
  ['refuse', 'https://XN--abc.test/', 'an IDNA label that does not decode'],
  ['refuse', 'https://www.lastfm.test./api/auth', 'a trailing dot'],
  ['refuse', 'https://www..lastfm.test/', 'an empty label'],
  ['refuse', 'https://0x7f.1/', 'a numeric host'],
  ['refuse', 'https://127.1/', 'a numeric host'],
  ['refuse', 'https://2130706433/', 'a numeric host'],
  ['refuse', 'https://01.2.3.4/', 'a numeric host with a leading zero'],
  ['refuse', 'https://1.2.3.256/', 'no address'],
  ['refuse', 'https://lastfm.test.123/', 'ends in a number'],
  ['refuse', 'https://lastfm.test.0x/', 'ends in a number'],
  ['refuse', 'https://[::1]/', 'IPv6'],
  ['refuse', 'https://a_b.test/', 'an underscore'],
  ['refuse', 'https://a b.test/', ''],
  ['refuse', 'https:///', 'no host'],
  ['accept', 'https://1.2.3.4/', ''],
  ['accept', 'http://127.0.0.1:47810/api', ''],
  ['accept', 'https://1e5.test/', ''],
  ['accept', 'https://-a-.b--c.test/', ''],
  ['accept', 'https://Mixed.CASE.Test/Path?Q=V#F', ''],
  // Scheme and slashes.
  ['refuse', 'http:www.lastfm.test/api/auth', 'no slashes'],
  ['refuse', 'https:/www.lastfm.test/api/auth', 'one slash'],
  ['refuse', 'https:///www.lastfm.test/api/auth', 'three slashes'],
  ['refuse', 'https:////evil.test', 'four slashes'],
  ['refuse', 'file:///etc/passwd', 'the file scheme'],
  ['refuse', '//www.lastfm.test/api/auth', 'no scheme'],
  ['refuse', 'www.lastfm.test/api/auth', 'no scheme'],
  ['refuse', '1http://a.test/', 'no scheme'],
  ['refuse', '', 'empty'],
  ['accept', 'wss://a.test:443/x', ''],
  ['accept', 'ftp://a.test:21/x', ''],
  // Ports.
  ['accept', 'http://a.test:80/', ''],
  ['accept', 'https://a.test:65535/', ''],
  ['refuse', 'https://a.test:/x', 'an empty port'],
  ['refuse', 'https://a.test:0443/', 'a leading zero'],
  ['refuse', 'https://a.test:65536/', ''],
  ['refuse', 'https://a.test:8a/', ''],
  // Paths.
  ['refuse', 'https://www.lastfm.test/api/auth/../../evil', 'dot segments'],
  ['refuse', 'https://www.lastfm.test/x/%2e%2E/api/auth', 'encoded dot segments'],
  ['refuse', 'https://a.test/./x', 'a dot segment'],
  ['refuse', 'https://a.test/x/.', 'a dot segment'],
  ['refuse', 'https://a.test/x/.%2E/', 'a dot segment'],
  ['refuse', 'https://a.test/x^y', 'engines differ on "^" in a path'],
  ['accept', 'https://a.test/a.b/..c/x%2ey/...', ''],
  ['accept', 'https://a.test/x|y[]{}`"<> z', ''],
  ['accept', 'https://a.test/\u00fc/\u2713', ''],
  ['accept', 'https://a.test/100%/%zz/%41', ''],
  ['accept', "https://a.test/it's@home:1;a=b,c!$&()*+~", ''],
  ['accept', 'https://a.test?x', ''],
  ['accept', 'https://a.test#x', ''],
  ['accept', 'https://a.test', ''],
  // Queries and fragments.
  ['accept', 'https://a.test/?q=a[]&b={}|^`\'"<> \u00fc?', ''],
  ['accept', 'https://a.test/#f a"<>`\'{}|^#x?y', ''],
  ['accept', 'https://a.test/x?', ''],
  ['accept', 'https://a.test/x#', ''],
  ['accept', 'https://a.test/x?#', ''],
  // Other schemes.
  ['accept', 'app://localhost/index.html', ''],
  ['accept', 'app://LocalHost/x', ''],
  ['accept', 'app://localhost', ''],
  ['accept', "app://localhost:8080?x='y' z", ''],
  ['refuse', 'app:/x', 'a path with no host'],
  ['refuse', 'app:///x', 'an empty host'],
  ['accept', 'mailto:someone@example.test?subject=Hi%20there', ''],
  ['accept', 'mailto:', ''],
  ['accept', 'mailto:\u00fc@x.test', ''],
  ['refuse', 'mailto:a b@c.test', 'a blank in an opaque path'],
  ['accept', 'tel:+1-555-0100', ''],
  ['accept', 'about:blank', ''],
  ['accept', 'javascript:alert(1)', ''],
  ['accept', 'data:text/html,<b>hi</b>', ''],
  // Callback addresses.
  ['accept', 'https://www.glimra.test/lastfm?token=abc&note=100%', 'a lone "%" stays'],
  ['accept', 'https://www.glimra.test/lastfm?token=100%', ''],
  ['accept', 'https://www.glimra.test/lastfm?token=a+b', ''],
  ['accept', 'https://www.glimra.test/lastfm?token=%41%2b%26', ''],
  ['accept', 'https://www.glimra.test/lastfm?token=%E2%9C%93', ''],
  ['accept', 'https://www.glimra.test/lastfm?token=%E2%9C', ''],
  ['accept', 'https://www.glimra.test/lastfm?token=%FFx', ''],
  ['accept', 'https://www.glimra.test/lastfm?token=a%00b', ''],
  ['accept', "https://www.glimra.test/lastfm?token=it's \u2713", ''],
  ['accept', 'https://www.glimra.test/lastfm?t%6Fken=named', ''],
  ['accept', 'https://www.glimra.test/lastfm?x=1&token=first&token=second', ''],
  ['accept', 'https://www.glimra.test/lastfm?&&token&token=late', ''],
  ['accept', 'http://glimra.test:47812/lastfm.html?token=t#top', ''],
  ['accept', 'https://www.glimra.test/lastfm#token=x', ''],
];

// Queries as form-urlencoded parsing reads them.
const queries = [
  'token=a%2Bb&x=1+2&empty=&flag&%ZZ=bad',
  'v=%c3%bc', 'v=%4', 'v=%%41', 'v=%2B+%20', 'v=%FF', 'v=a%00b',
  'v=%E2%9C', 'v=%F0%9F%98x', 'v=%ED%A0%80', 'v=%C0%AF', 'v=%F4%90%80%80', 'v=%E2%9C%93%E2',
  '&&a=1&&', '=x', 'a==b', 'a=1&a=2',
];

function reading(input) {
  let url;
  try {
    url = new URL(input);
  } catch (_) {
    return { parses: false };
  }
  return {
    parses: true,
    href: url.href,
    scheme: url.protocol.slice(0, -1),
    host: url.hostname,
    port: url.port === '' ? null : Number(url.port),
    path: url.pathname,
    query: url.search === '' ? (url.href.split('#')[0].endsWith('?') ? '' : null) : url.search.slice(1),
    token: url.searchParams.get('token'),
  };
}

const fixture = {
  made_by: `node ${process.version}: new URL() and URLSearchParams`,
  addresses: addresses.map(([reader, input, note]) => ({ input, reader, note, node: reading(input) })),
  queries: queries.map((query) => ({ query, pairs: [...new URLSearchParams(query)] })),
};
for (const row of fixture.addresses)
  if (row.reader === 'accept' && !row.node.parses) throw new Error(`node does not read ${row.input}`);
process.stdout.write(`${JSON.stringify(fixture, null, 1)}\n`);
