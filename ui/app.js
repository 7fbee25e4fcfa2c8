'use strict';
// The launcher page's shell: shared state, navigation, the game table, sign-in.
// The other page scripts load after this one and hook in through the lists and
// window-level functions below.

// ---- Outside addresses. Each origin is written out whole: a test build swaps
// these texts for loopback ones, so never assemble an origin from parts.
const API = 'https://api.glimra.example/api';
const HANDOFF_API = API + '/handoff';
const WALLET_PAGE = 'https://www.glimra.example/wallet';
const RPC = {
  robinhood: ['https://rpc.testnet.chain.robinhood.com'],
  ronin: ['https://api.roninchain.com/rpc'],
  polygon: ['https://polygon-rpc.com', 'https://polygon-bor-rpc.publicnode.com'],
};
const ETH_EXPLORER = 'https://etherscan.io';
// Contracts, settings too: the SAND token on Polygon and Orlimb Station's token on Ethereum.
const SAND_CONTRACT = '0xBbba073C31bF03b8ACf7c28EF0738DeCF3695683';
const ORLIMB_TOKEN = '0x5f0e7d1c3b2a49e8a6c4d2b0f9e7c5a3b1d0e2f4';

const $ = (id) => document.getElementById(id);

// The host bridge exists only in the launcher's own windows; without it this is the web version.
const SHELL = window.__SHELL__;
const bridge = SHELL && typeof SHELL.invoke === 'function'
  ? {
    invoke(name, args) {
      try {
        return Promise.resolve(SHELL.invoke(name, args ?? {}));
      } catch (e) {
        return Promise.reject(e);
      }
    },
  }
  : undefined;
if (!bridge) document.documentElement.classList.add('web');

// ---- Utilities
// Reading JSON from outside: plain objects only, and only a table's own keys.
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const own = (table, key) => typeof key === 'string' && Object.prototype.hasOwnProperty.call(table, key);

// A service that accepts a request and never answers would hold it, and whatever waits for it,
// for many minutes: past this limit a game-service or market request counts as failed.
const REQUEST_LIMIT_MS = 10000;
const NO_ANSWER = 'The QUILLMAR server did not answer in time.';

// fetch and read the reply as JSON, both within the limit. Resolves { ok, status, reply }, reply
// being undefined when the body is not JSON; rejects on a network failure or past the limit.
async function fetchJSON(url, init = {}, limit = REQUEST_LIMIT_MS) {
  const stop = new AbortController();
  const timer = setTimeout(() => stop.abort(), limit);
  try {
    const res = await fetch(url, { ...init, signal: stop.signal });
    let reply;
    try {
      reply = await res.json();
    } catch (e) {
      if (stop.signal.aborted) throw e;
      reply = undefined;
    }
    return { ok: res.ok, status: res.status, reply };
  } catch (e) {
    throw stop.signal.aborted ? new Error(NO_ANSWER) : e;
  } finally {
    clearTimeout(timer);
  }
}

// Waits are measured on a clock that never goes back; the wall clock is for times shown or sent.
const steadyNow = () => performance.now();

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = text;
  return e;
}

function img(source, cls, alt) {
  const i = el('img', cls);
  i.src = source;
  i.alt = alt || '';
  if (alt) i.title = alt;
  return i;
}

// A name from outside, set inside a sentence: its direction stays its own (a
// right-to-left control in it cannot turn the words around it), it is cut
// where its box ends, and the whole name is its tooltip.
function nameTag(name) {
  const tag = el('bdi', 'nm', name);
  tag.title = name;
  return tag;
}

// The same isolation inside a plain text, such as a tooltip that is a sentence.
const isolated = (name) => '\u2068' + name + '\u2069';

function short(address) {
  const a = String(address ?? '');
  return a.slice(0, 6) + '…' + a.slice(-4);
}

// Formatters are built once: building one per number or date made a long list slow to draw.
const numberFormat = (maxFraction) => new Intl.NumberFormat('en-US', { maximumFractionDigits: maxFraction });
const GROUPED = numberFormat(3);

function fmt(n) {
  const v = Number(n);
  return v && Number.isFinite(v) ? GROUPED.format(v) : '0';
}

const CHAINS = {
  robinhood: { name: 'Robinhood Chain', icon: 'img/robinhood.png', explorer: 'https://explorer.testnet.chain.robinhood.com' },
  ronin: { name: 'Ronin', icon: 'img/ronin.png', explorer: 'https://app.roninchain.com' },
  polygon: { name: 'Polygon', icon: 'img/polygon.png', explorer: 'https://polygonscan.com' },
};
const OP_CHAINS = ['robinhood', 'ronin'];

// ---- Roles and navigation
const OVERLAY = !!window.__GLIMRA_OVERLAY__;
let view = 'library';
let game = 'quillmar';
let curTab = 'overview';
const viewHooks = [];
const sessionHooks = [];
const gameHooks = [];
const tabHooks = [];
let displayName = '';

// One failing hook must not stop the ones after it; its error still surfaces.
function runHooks(list, arg) {
  for (const hook of list) {
    try {
      hook(arg);
    } catch (e) {
      if (typeof reportError === 'function') reportError(e);
      else console.error(e);
    }
  }
}

function walletLabel() {
  if (!wallet) return 'Connect wallet';
  return displayName || short(wallet);
}

// The header's wallet button, cut where it ends: the whole name is its tooltip.
function labelWalletButton() {
  const btn = $('wallet-btn');
  btn.textContent = walletLabel();
  btn.title = wallet ? walletLabel() : '';
}

const VIEWS = ['library', 'friends', 'social', 'profile', 'wallet', 'settings'];

function show(v) {
  if (!VIEWS.includes(v)) return;
  const fresh = v !== view;
  view = v;
  for (const name of VIEWS) {
    $('view-' + name).hidden = name !== v;
    $('nav-' + name).setAttribute('aria-current', name === v ? 'true' : 'false');
  }
  // The views share one scrolling area: a view just opened starts at its top, not at the last one's place.
  if (fresh) toTop(document.querySelector('.main'));
  runHooks(viewHooks, v);
}

function toTop(area) {
  area.scrollTop = 0;
  // In the narrow layout the whole document scrolls instead: bring the area's top back into view.
  const above = area.getBoundingClientRect().top;
  if (above < 0) window.scrollBy(0, above);
}

const TABS = ['overview', 'highscores', 'characters'];

const GAMES = {
  quillmar: {
    name: 'QUILLMAR', banner: 'quillmar-banner.jpg', extra: true,
    video: 'https://launcher.glimra.example/trailers/quillmar.mp4',
    play: 'https://www.glimra.example/play',
  },
  kelvo: {
    name: 'Kelvo Drift', banner: 'kelvo-banner.jpg',
    video: 'https://launcher.glimra.example/trailers/kelvo.mp4',
    play: 'https://studio.enginecraft.example/play/7310442156',
  },
  brisna: {
    name: 'Brisna Hollow', banner: 'brisna-banner.jpg',
    video: 'https://launcher.glimra.example/trailers/brisna.mp4',
    play: 'https://studio.enginecraft.example/play/6124980337',
  },
  vorniset: {
    name: 'Vorniset', banner: 'vorniset-banner.jpg',
    video: 'https://launcher.glimra.example/trailers/vorniset.mp4',
    play: 'https://www.glimra.example/vorniset/',
  },
  aldrune: {
    name: 'Aldrune', banner: 'aldrune-logo.jpg',
    video: 'https://remix.example/media/trailers/aldrune.mp4',
    play: 'https://remix.example/g/aldrune',
  },
  pettovan: {
    name: 'Pettovan Bites', banner: 'pettovan-logo.jpg', scores: true,
    video: 'https://remix.example/media/trailers/pettovan-bites.mp4',
    play: 'https://remix.example/g/pettovan-bites',
  },
  morrowick: {
    name: 'Morrowick Halt', banner: 'morrowick-banner.jpg',
    video: 'https://launcher.glimra.example/trailers/morrowick.mp4',
    play: 'https://arcade.sharedhost.example/morrowick/game.html',
  },
  fennix: {
    name: 'Fennix Trail', banner: 'fennix-banner.jpg',
    video: 'https://launcher.glimra.example/trailers/fennix.mp4',
    play: 'https://arcade.sharedhost.example/fennix/',
  },
  orlimb: {
    name: 'Orlimb Station', banner: 'orlimb-banner.jpg', scores: true,
    play: 'https://orlimb.example/',
    token: { symbol: 'ORLM', chain: 'Ethereum', address: ORLIMB_TOKEN },
  },
  tamsk: {
    name: 'Tamsk', banner: 'tamsk-banner.jpg',
    play: 'https://tamsk.example/play/?world=0',
  },
  brawnix: {
    name: 'Brawnix Arena', banner: 'brawnix-banner.jpg',
    video: 'https://launcher.glimra.example/trailers/brawnix.mp4',
    play: 'https://brawnix.example/index.html',
  },
  vessaly: {
    name: 'Vessaly Oath', banner: 'vessaly-banner.jpg',
    play: 'https://html.uploadgames.example/html/8841207/index.html',
  },
  yuvane: {
    name: 'Yuvane Dusk', banner: 'yuvane-banner.jpg', scores: true,
    play: 'https://html.uploadgames.example/html/9013366/WebGL/index.html',
  },
};

function tab(t) {
  if (!TABS.includes(t)) return;
  curTab = t;
  for (const name of TABS) {
    const pane = $('pane-' + name);
    if (pane) pane.hidden = name !== t;
    $('tab-' + name).setAttribute('aria-selected', name === t ? 'true' : 'false');
  }
  for (const id of Object.keys(GAMES)) {
    $('pane-overview-' + id).hidden = !(t === 'overview' && id === game);
  }
  if (t === 'characters') loadRoster(false);
  runHooks(tabHooks, t);
}

function banner(G) {
  const pic = $('banner-img');
  const vid = $('banner-video');
  if (pic.getAttribute('src') !== G.banner) pic.src = G.banner;
  pic.alt = G.name;
  vid.muted = true;
  if (G.video && !OVERLAY) {
    // The trailer lies over the picture, which stays until the trailer has a frame to show.
    // A trailer that failed is tried again when its game is chosen again.
    const fresh = vid.getAttribute('src') !== G.video || vid.error !== null;
    if (fresh) vid.src = G.video;
    pic.hidden = !fresh && vid.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA;
    vid.hidden = false;
    try {
      const started = vid.play();
      if (started && typeof started.catch === 'function') started.catch(() => {});
    } catch (_) { /* a refused start leaves the banner dark */ }
  } else {
    vid.pause();
    if (vid.hasAttribute('src')) {
      vid.removeAttribute('src');
      vid.load();
    }
    vid.hidden = true;
    pic.hidden = false;
  }
}

{
  const pic = $('banner-img');
  const vid = $('banner-video');
  vid.addEventListener('loadeddata', () => {
    if (!vid.hidden) pic.hidden = true;
  });
  // A trailer that cannot load (no network, an unknown host, no video) gives the picture back.
  vid.addEventListener('error', () => {
    vid.hidden = true;
    pic.hidden = false;
  });
}

function setGame(g) {
  const G = GAMES[g];
  if (!G) return;
  game = g;
  for (const id of Object.keys(GAMES)) {
    $('game-' + id).setAttribute('aria-current', id === g ? 'true' : 'false');
  }
  banner(G);
  $('stat-token').hidden = !G.token;
  if (G.token) {
    const link = $('token-link');
    link.textContent = '$' + G.token.symbol;
    link.href = ETH_EXPLORER + '/token/' + G.token.address;
    link.title = G.token.symbol + ' on ' + G.token.chain;
  }
  $('stat-chain').hidden = !G.extra;
  $('tab-characters').hidden = !G.extra;
  $('tab-skins').hidden = !G.extra;
  $('tab-highscores').hidden = !G.scores;
  const keep = curTab === 'overview'
    || (curTab === 'characters' && G.extra)
    || (curTab === 'highscores' && G.scores);
  show('library');
  tab(keep ? curTab : 'overview');
  runHooks(gameHooks, g);
}

for (const b of document.querySelectorAll('.nav [data-view]')) {
  b.addEventListener('click', () => show(b.dataset.view));
}
for (const b of document.querySelectorAll('.tabs [data-tab]')) {
  b.addEventListener('click', () => tab(b.dataset.tab));
}
for (const id of Object.keys(GAMES)) {
  $('game-' + id).addEventListener('click', () => setGame(id));
}
banner(GAMES[game]);

// ---- Characters: the flagship's operators, numbered as the game numbers them
const ROSTER_REUSE_MS = 60000;
let roster = null; // null until a load has succeeded; a failed reload keeps the last one
let rosterInfo = null;
let rosterAt = 0;
let rosterLoading = null;
let register = new Map();
let opsSort = 'number';
let opsDesc = true;

function parsedUrl(address) {
  if (typeof address !== 'string') return null;
  try {
    return new URL(address);
  } catch (_) {
    return null;
  }
}

// Only http(s) addresses from outside are followed or shown.
function webUrl(address) {
  const u = parsedUrl(address);
  return u && (u.protocol === 'http:' || u.protocol === 'https:') ? u.href : null;
}

// A picture from outside: a web address the page's policy lets load, so https only;
// any other would draw a broken picture instead of the fallback.
function pictureUrl(address) {
  const u = parsedUrl(address);
  return u && u.protocol === 'https:' ? u.href : null;
}

function outLink(address, cls, text) {
  const a = el('a', cls, text);
  const href = webUrl(address);
  if (href) {
    a.href = href;
    a.target = '_blank';
    a.rel = 'noopener';
  }
  return a;
}

const chainOf = (o) => (typeof o.chain === 'string' && o.chain ? o.chain : 'robinhood');
const chainInfo = (c) => (Object.hasOwn(CHAINS, c) ? CHAINS[c] : null);
const regKey = (o) => chainOf(o) + ':' + o.tokenId;
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const mintOf = (o) => (num(o.mintedAt) > 0 ? o.mintedAt : 0);
const isListed = (o) => !!o.listing && typeof o.listing === 'object';

function chainOrder(c) {
  const i = OP_CHAINS.indexOf(c);
  return i < 0 ? OP_CHAINS.length : i;
}

function buildRegister(list) {
  const order = [...list].sort((a, b) => {
    const ma = mintOf(a);
    const mb = mintOf(b);
    if (!ma !== !mb) return ma ? -1 : 1;
    if (ma !== mb) return ma - mb;
    const ca = chainOrder(chainOf(a));
    const cb = chainOrder(chainOf(b));
    if (ca !== cb) return ca - cb;
    return num(a.tokenId) - num(b.tokenId);
  });
  const map = new Map();
  order.forEach((o, i) => map.set(regKey(o), i + 1));
  return map;
}

function regOf(o) {
  const n = register.get(regKey(o));
  return n === undefined ? o.tokenId : n;
}

function sortValue(o) {
  switch (opsSort) {
    case 'price': return isListed(o) ? num(o.listing.eth) : 0;
    case 'rank': return num(o.prestige) * 1000000 + num(o.rank);
    case 'qcash': return num(o.qcash);
    default: return num(regOf(o));
  }
}

function sortedOps(list) {
  return [...list].sort((a, b) => {
    if (opsSort === 'price' && isListed(a) !== isListed(b)) return isListed(a) ? -1 : 1;
    const d = sortValue(a) - sortValue(b);
    if (d) return opsDesc ? -d : d;
    return num(regOf(b)) - num(regOf(a));
  });
}

function rankText(o) {
  return (num(o.prestige) > 0 ? 'P' + o.prestige + ' · ' : '') + 'Rank ' + num(o.rank);
}

const PRICE_BELOW_1 = numberFormat(4);

function trimEth(price) {
  const v = num(price);
  return (v < 1 ? PRICE_BELOW_1 : GROUPED).format(v);
}

function played(seconds) {
  const s = num(seconds);
  const h = Math.floor(s / 3600);
  return h >= 1 ? h + 'h played' : Math.floor(s / 60) + 'm played';
}

const MINT_DATE = new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'short', year: 'numeric' });

function minted(o) {
  const at = mintOf(o);
  return at ? MINT_DATE.format(new Date(at)) : '';
}

function explorerFor(o) {
  const c = chainOf(o);
  const chains = rosterInfo && Array.isArray(rosterInfo.chains) ? rosterInfo.chains : [];
  const entry = chains.find((e) => e && typeof e === 'object' && e.chain === c);
  const own = entry && typeof entry.explorer === 'string' && entry.explorer ? entry.explorer : '';
  const base = own || (chainInfo(c) ? chainInfo(c).explorer : '');
  if (!base) return '';
  return entry && typeof entry.contract === 'string' && entry.contract ? base + '/token/' + entry.contract : base;
}

const opName = (o) => (typeof o.name === 'string' && o.name ? o.name : '-');
const currencyOf = (listing) => (typeof listing.currency === 'string' && listing.currency ? listing.currency : 'ETH');

function opRow(o) {
  const row = el('div', 'op');
  const chain = chainInfo(chainOf(o)) || CHAINS.robinhood;
  row.append(img(chain.icon, 'ico', chain.name));

  const numbered = el('div');
  const no = el('span', 'num', '#' + regOf(o));
  no.title = chain.name + ' token #' + o.tokenId;
  numbered.append(no, el('small', 'sub', minted(o)));
  const name = el('span', 'name', opName(o));
  name.title = opName(o);
  row.append(numbered, name, el('span', 'rank', rankText(o)));

  const career = el('div');
  const qcash = el('span', 'qcash', fmt(o.qcash) + ' QCASH');
  // A long amount gets a smaller size that keeps it on one line of its column.
  qcash.style.setProperty('--chars', String(qcash.textContent.length));
  career.className = 'career';
  career.append(qcash, el('small', 'sub', played(o.secondsPlayed)));
  row.append(career, el('span', 'owner mono', typeof o.owner === 'string' && o.owner ? short(o.owner) : ''));

  const price = el('div', 'price');
  if (isListed(o)) {
    price.append(el('span', 'eth', trimEth(o.listing.eth) + ' ' + currencyOf(o.listing)));
    price.append(el('small', 'sub', num(o.listing.usd) > 0 ? '$' + fmt(o.listing.usd) : ''));
    price.append(outLink(o.listing.url, 'buy', 'BUY'));
  } else {
    price.append(el('span', 'note', 'Not for sale'));
  }
  row.append(price);

  const explorer = outLink(explorerFor(o), 'ext', '↗');
  explorer.title = 'View on explorer';
  row.append(explorer);
  return row;
}

function renderOps() {
  const box = $('ops');
  box.textContent = '';
  if (!roster) {
    box.append(el('p', 'note', rosterLoading
      ? 'Loading operators…'
      : 'Could not reach the QUILLMAR market. Try again in a moment.'));
  } else if (!roster.length) {
    box.append(el('p', 'note', 'No operators minted yet.'));
  } else {
    for (const o of sortedOps(roster)) box.append(opRow(o));
  }
}

// One request at a time, shared by every caller; within a minute the roster held is reused.
function loadRoster(force) {
  if (rosterLoading) return rosterLoading;
  if (!force && roster && steadyNow() - rosterAt < ROSTER_REUSE_MS) {
    renderOps();
    return Promise.resolve(roster);
  }
  rosterLoading = (async () => {
    try {
      const { ok, reply } = await fetchJSON(API + '/operators');
      // A refusal or an error page is a market that failed, not an empty one.
      if (!ok || !isObject(reply)) throw new Error('no roster');
      const list = Array.isArray(reply.roster) ? reply.roster : [];
      roster = list.filter((o) => o && typeof o === 'object');
      rosterInfo = reply;
      rosterAt = steadyNow();
      register = buildRegister(roster);
    } catch (_) { /* the last roster stays */ }
    rosterLoading = null;
    renderOps();
    if (wallet) renderNfts();
    return roster;
  })();
  // Without a roster the notes say the market failed; while this one runs they say Loading.
  if (!roster) {
    renderOps();
    if (wallet) renderNfts();
  }
  return rosterLoading;
}

const sortButtons = document.querySelectorAll('#ops-sorts [data-sort]');
for (const b of sortButtons) {
  b.addEventListener('click', () => {
    const key = b.dataset.sort;
    if (key === opsSort) {
      opsDesc = !opsDesc;
    } else {
      opsSort = key;
      opsDesc = key !== 'price'; // cheapest first
    }
    for (const other of sortButtons) other.setAttribute('aria-pressed', other.dataset.sort === opsSort ? 'true' : 'false');
    renderOps();
  });
}

// ---- Host events: subscribe through the bridge's event side, if it has one.
function hear(name, handler) {
  try {
    const shell = window.__SHELL__;
    if (!shell || typeof shell.listen !== 'function') return;
    Promise.resolve(shell.listen(name, (event) => handler(event ? event.payload : undefined))).catch(() => {});
  } catch (_) { /* no notices then */ }
}

// ---- Wallet sign-in
let wallet = null;
let token = null;
let signRun = 0;
let signing = false;
// Attempts up to this run number are over for good: even a claim still under way is dropped.
let signDropped = 0;

const ADDRESS = /^0x[0-9a-fA-F]{40}$/;
const WEB_SESSION_KEY = 'glimra.session';
const WALLET_KEY = 'glimra.wallet';
const CLAIM_EVERY_MS = 2000;
const SIGN_IN_LIMIT_MS = 300000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function hexOf(bytes) {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

function tokenExpiry(t) {
  try {
    let part = String(t).split('.')[0].replace(/-/g, '+').replace(/_/g, '/');
    while (part.length % 4) part += '=';
    const raw = atob(part);
    const text = new TextDecoder('utf-8', { fatal: true }).decode(Uint8Array.from(raw, (c) => c.charCodeAt(0)));
    const claims = JSON.parse(text);
    const exp = claims && claims.exp;
    return typeof exp === 'number' && Number.isFinite(exp) && exp !== 0 ? exp : 0;
  } catch (_) {
    return 0;
  }
}

function webSession(entry) {
  try {
    if (entry) {
      localStorage.setItem(WEB_SESSION_KEY, JSON.stringify(entry));
      return entry;
    }
    if (entry === null) {
      localStorage.removeItem(WEB_SESSION_KEY);
      return null;
    }
    const raw = localStorage.getItem(WEB_SESSION_KEY);
    if (raw === null) return null;
    let v = null;
    try { v = JSON.parse(raw); } catch (_) { v = null; }
    if (v && typeof v === 'object'
      && typeof v.token === 'string' && v.token !== ''
      && typeof v.address === 'string' && /^0x[0-9a-f]{40}$/.test(v.address)
      && typeof v.exp === 'number' && v.exp > Date.now()) {
      return v;
    }
    localStorage.removeItem(WEB_SESSION_KEY);
    return null;
  } catch (_) {
    return null;
  }
}

function setWallet(address, tok) {
  wallet = address || null;
  if (!wallet) token = null;
  else if (tok) token = tok;
  try {
    if (wallet) localStorage.setItem(WALLET_KEY, wallet);
    else localStorage.removeItem(WALLET_KEY);
  } catch (_) { /* storage off: nothing kept */ }
  if (!wallet) displayName = '';
  labelWalletButton();
  $('wallet-btn').classList.toggle('on', !!wallet);
  $('logout-btn').hidden = !wallet;
  $('w-off').hidden = !!wallet;
  $('w-on').hidden = !wallet;
  $('w-addr').textContent = wallet || '';
  $('connect-box').hidden = true;
  if (wallet) loadWallet();
  runHooks(sessionHooks);
}

function idle() {
  signing = false;
  labelWalletButton();
}

const attemptRunning = (run) => signing && signRun === run;

// A session that came from elsewhere, or a sign-out, ends every attempt started before it.
function dropAttempts() {
  signDropped = signRun;
  if (signing) idle();
}

async function claim(secret) {
  const { reply } = await fetchJSON(HANDOFF_API, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ action: 'claim', secret, login: true }),
  });
  if (reply === undefined) throw new Error('not JSON');
  return reply;
}

async function connect() {
  if (wallet || signing) {
    show('wallet');
    return;
  }
  const run = ++signRun;
  signing = true;
  let secret;
  let id;
  try {
    secret = hexOf(crypto.getRandomValues(new Uint8Array(32)));
    const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(secret));
    id = hexOf(new Uint8Array(digest)).slice(0, 32);
  } catch (_) {
    if (attemptRunning(run)) {
      idle();
      $('addr-msg').textContent = 'Wallet sign-in could not start in this browser.';
      $('connect-box').hidden = false;
      show('wallet');
    }
    return;
  }
  if (!attemptRunning(run)) return;
  window.open(WALLET_PAGE + '?h=' + id, '_blank');
  $('connect-code').textContent = id.slice(0, 4).toUpperCase() + '-' + id.slice(4, 8).toUpperCase();
  $('addr-msg').textContent = '';
  $('connect-box').hidden = false;
  show('wallet');
  $('wallet-btn').textContent = 'Waiting for wallet…';

  const deadline = steadyNow() + SIGN_IN_LIMIT_MS;
  while (attemptRunning(run) && steadyNow() < deadline) {
    await sleep(CLAIM_EVERY_MS);
    if (!attemptRunning(run)) return;
    let reply;
    try {
      reply = await claim(secret);
    } catch (_) {
      continue; // offline for a moment, or not JSON: ask again
    }
    if (reply && reply.pending === true) continue;
    const address = reply && typeof reply.address === 'string' && ADDRESS.test(reply.address)
      ? reply.address.toLowerCase()
      : null;
    // An empty token would sign in with nothing to send: treat it as a refusal.
    if (reply && typeof reply.token === 'string' && reply.token !== '' && address) {
      if (run <= signDropped) return;
      const exp = tokenExpiry(reply.token);
      if (bridge) {
        try {
          await bridge.invoke('set_session', {
            token: reply.token,
            address,
            career: typeof reply.career === 'string' ? reply.career : address,
            expiresAt: exp,
          });
        } catch (_) {
          continue;
        }
      } else {
        webSession({ token: reply.token, address, exp });
      }
      if (run <= signDropped) return;
      idle();
      setWallet(address, reply.token);
      return;
    }
    // A refusal for an attempt that was cancelled or replaced must leave the newer one alone.
    if (!attemptRunning(run)) return;
    idle();
    $('addr-msg').textContent = reply && typeof reply.error === 'string' && reply.error
      ? 'Sign-in was refused: ' + reply.error
      : 'Sign-in was refused by the Quillmar server.';
    return;
  }
  if (attemptRunning(run)) {
    idle();
    $('addr-msg').textContent = 'Wallet sign-in timed out. Press Connect wallet to try again.';
  }
}

function logOut() {
  dropAttempts();
  if (bridge) bridge.invoke('clear_session', {}).catch(() => {});
  else webSession(null);
  setWallet(null);
  show('library');
}

$('wallet-btn').addEventListener('click', () => { connect(); });
$('connect-cancel').addEventListener('click', () => {
  idle();
  $('connect-box').hidden = true;
});
$('logout-btn').addEventListener('click', logOut);
$('w-disconnect').addEventListener('click', logOut);

// ---- My Wallet: balances straight from the chains, operators and ASSETs
const TOKENS = [
  { id: 'eth', symbol: 'ETH', chain: 'robinhood', icon: 'img/robinhood.png' },
  { id: 'ron', symbol: 'RON', chain: 'ronin', icon: 'img/ronin.png' },
  { id: 'pol', symbol: 'POL', chain: 'polygon', icon: 'img/polygon.png' },
  { id: 'sand', symbol: 'SAND', chain: 'polygon', icon: 'img/sand.png', contract: SAND_CONTRACT },
];
const WEI = 10n ** 18n;
// A hung endpoint must not hold its balance back: the next one gets a turn.
const RPC_LIMIT_MS = 6000;
let walletRun = 0;
let ownedProps = null;
const PROPS_FAILED = 'failed';
let propsLoading = 0; // the run whose ASSET request is under way, 0 when none
let balanceCells = [];

// A hexadecimal quantity as whole units plus a fraction; null when it is not one.
function unitsOf(result) {
  if (typeof result !== 'string' || !/^0x[0-9a-fA-F]*$/.test(result)) return null;
  const v = result === '0x' ? 0n : BigInt(result);
  return Number(v / WEI) + Number(v % WEI) / 1e18;
}

async function rpcBalance(tok, address) {
  const call = tok.contract
    ? {
      method: 'eth_call',
      params: [{ to: tok.contract, data: '0x70a08231' + address.replace(/^0x/i, '').toLowerCase().padStart(64, '0') }, 'latest'],
    }
    : { method: 'eth_getBalance', params: [address, 'latest'] };
  const body = JSON.stringify({ jsonrpc: '2.0', id: 1, method: call.method, params: call.params });
  for (const url of (Object.hasOwn(RPC, tok.chain) ? RPC[tok.chain] : [])) {
    try {
      const { reply } = await fetchJSON(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body }, RPC_LIMIT_MS);
      const units = unitsOf(reply && reply.result);
      if (units !== null) return units;
    } catch (_) {
      /* the next endpoint */
    }
  }
  return null;
}

const BALANCE = { small: numberFormat(4), medium: numberFormat(2), large: numberFormat(0) };

function amount(v) {
  if (typeof v !== 'number' || !Number.isFinite(v)) return '-';
  if (v === 0) return '0';
  if (v < 0.0001) return '<0.0001';
  return (v < 1 ? BALANCE.small : v < 1000 ? BALANCE.medium : BALANCE.large).format(v);
}

function tokenCell(icon, value, symbol, where) {
  const cell = el('div', 'cell tok');
  const line = el('b', 'tok-val', value + ' ' + symbol);
  const text = el('div');
  const under = el('small', 'tok-where', where);
  text.append(line, under);
  cell.append(img(icon, 'tok-ico', where), text);
  // under: the chain's name, or the sentence of a balance that no endpoint gave.
  return { cell, set: (v) => { line.textContent = v + ' ' + symbol; }, under: (words) => { under.textContent = words; } };
}

function chainHead(id, count) {
  const chain = chainInfo(id);
  const head = el('div', 'chain-head');
  head.append(img(chain.icon, 'ico', chain.name), el('span', 'chain-name', chain.name));
  if (count !== null && count !== undefined) head.append(el('span', 'note mono', String(count)));
  return head;
}

function faceSize(name) {
  const n = [...name].length;
  return n <= 5 ? 40 : n <= 8 ? 28 : n <= 11 ? 22 : n <= 15 ? 17 : 14;
}

function face(letters) {
  const f = el('div', 'face', letters);
  f.style.fontSize = faceSize(letters) + 'px';
  // The longest word: the size gives way where that word would not fit whole on one line.
  f.style.setProperty('--size', f.style.fontSize);
  f.style.setProperty('--word', String(Math.max(1, ...letters.split(/\s+/).map((w) => [...w].length))));
  return f;
}

function opCard(o) {
  const card = el('div', 'card');
  const name = opName(o);
  const head = el('h4', null, name);
  head.title = name;
  card.append(face(name), head, el('p', 'note', 'Operator #' + regOf(o) + ' · ' + rankText(o)));
  card.append(el('p', 'note', isListed(o)
    ? 'Listed for ' + trimEth(o.listing.eth) + ' ' + currencyOf(o.listing)
    : fmt(o.qcash) + ' QCASH'));
  return card;
}

function propCard(p) {
  const card = outLink(p.url, 'card');
  const picture = pictureUrl(p.image);
  if (picture) {
    const pic = img(picture, 'pic', '');
    // A picture that cannot be had gives way to the face, never a broken picture.
    pic.addEventListener('error', () => pic.replaceWith(face('S')), { once: true });
    card.append(pic);
  } else {
    card.append(face('S'));
  }
  const title = typeof p.name === 'string' && p.name ? p.name : 'ASSET #' + p.tokenId;
  const head = el('h4', null, title);
  head.title = title;
  card.append(head, el('p', 'note', 'The Sandbox ASSET'));
  return card;
}

function renderNfts() {
  if (!wallet) return;
  const box = $('w-nfts');
  box.textContent = '';
  const mine = roster
    ? roster.filter((o) => typeof o.owner === 'string' && o.owner.toLowerCase() === wallet)
    : [];
  for (const c of OP_CHAINS) {
    const ops = sortedOps(mine.filter((o) => chainOf(o) === c));
    box.append(chainHead(c, roster ? ops.length : null));
    const grid = el('div', 'cards');
    if (!roster) {
      grid.append(el('p', 'note', rosterLoading ? 'Loading…' : 'Could not reach the QUILLMAR market.'));
    } else if (!ops.length) {
      grid.append(el('p', 'note', 'No QUILLMAR operators on ' + chainInfo(c).name + '.'));
    }
    for (const o of ops) grid.append(opCard(o));
    box.append(grid);
  }
  if (ownedProps === PROPS_FAILED) {
    // A failed list is no empty one: it says so, and showing My Wallet again asks again.
    box.append(chainHead('polygon', null));
    const grid = el('div', 'cards');
    grid.append(el('p', 'note', 'Could not load your ASSETs. GLIMRA tries again when you come back to My Wallet.'));
    box.append(grid);
  } else if (Array.isArray(ownedProps) && ownedProps.length) {
    box.append(chainHead('polygon', ownedProps.length));
    const grid = el('div', 'cards');
    for (const p of ownedProps) grid.append(propCard(p));
    box.append(grid);
  }
}

// The wallet's ASSETs; on a refusal, a body without the list or no answer, PROPS_FAILED.
function loadProps(run) {
  const address = wallet;
  const latest = () => run === walletRun;
  propsLoading = run;
  const done = (list) => {
    if (!latest()) return;
    propsLoading = 0;
    ownedProps = list;
    renderNfts();
  };
  fetchJSON(API + '/props?owner=' + encodeURIComponent(address), { cache: 'no-store' })
    .then(({ ok, reply }) => done(ok && isObject(reply) && Array.isArray(reply.owned)
      ? reply.owned.filter((p) => p && typeof p === 'object')
      : PROPS_FAILED), () => done(PROPS_FAILED));
}

// A balance that no endpoint gave shows "-"; its cell asks again when My Wallet is shown again.
function loadBalance(tok, cell, run) {
  const address = wallet;
  const chain = chainInfo(tok.chain).name;
  cell.asking = true;
  rpcBalance(tok, address).then((v) => {
    if (run !== walletRun) return;
    cell.asking = false;
    // A failure that follows a shown balance leaves that balance on screen.
    if (v === null && cell.shown) return;
    cell.failed = v === null;
    cell.shown = v !== null;
    cell.set(amount(v));
    cell.under(v === null ? 'Could not reach ' + chain + '.' : chain);
  });
}

function loadWallet() {
  const run = ++walletRun;
  const cells = $('w-tokens');
  cells.textContent = '';
  balanceCells = TOKENS.map((tok) => {
    const c = tokenCell(tok.icon, '…', tok.symbol, chainInfo(tok.chain).name);
    cells.append(c.cell);
    loadBalance(tok, c, run);
    return c;
  });
  ownedProps = null;
  loadProps(run);
  // The roster request starts first, so that the operator groups say Loading rather than failed.
  loadRoster(true);
  renderNfts();
}

// Coming back to My Wallet asks again for what failed, and only that; what is shown stays meanwhile.
viewHooks.push((v) => {
  if (v !== 'wallet' || !wallet) return;
  balanceCells.forEach((c, i) => { if (c.failed && !c.asking) loadBalance(TOKENS[i], c, walletRun); });
  if (ownedProps === PROPS_FAILED && propsLoading !== walletRun) loadProps(walletRun);
  if (!roster && !rosterLoading) loadRoster(false);
});

// Every load starts signed out; a kept session then signs back in.
setWallet(null);
if (bridge) {
  bridge.invoke('session', {}).then((s) => {
    if (s && typeof s.address === 'string' && ADDRESS.test(s.address)
      && typeof s.token === 'string' && s.token !== '') {
      dropAttempts();
      setWallet(s.address.toLowerCase(), s.token);
    }
  }).catch(() => { /* stay signed out */ });
} else {
  const kept = webSession();
  if (kept) setWallet(kept.address, kept.token);
}

// ---- Boxes that hold the input (the confirm dialog, the on-screen keyboard): while one is open,
// Tab goes round its own controls. A dialog (shut) also leaves what lies behind it out of reach of
// focus and mouse; the keyboard leaves the mouse free, which keeps working beside the controller.
const inputHolders = []; // { box, shut } of the open ones, the topmost last

function holdInput(box, shut) {
  releaseInput(box);
  inputHolders.push({ box, shut: !!shut });
  layHolders();
}

function releaseInput(box) {
  const i = inputHolders.findIndex((h) => h.box === box);
  if (i >= 0) inputHolders.splice(i, 1);
  layHolders();
}

function layHolders() {
  const shut = inputHolders.filter((h) => h.shut).at(-1);
  for (const part of [$('app'), $('osk'), $('confirm')]) part.inert = !!shut && part !== shut.box;
}

// The controls that Tab reaches in a box: enabled, shown, and not taken out of the tab order.
function tabStops(box) {
  return [...box.querySelectorAll('button,a[href],input,select,textarea,[tabindex]')].filter((e) => !e.disabled
    && e.tabIndex >= 0 && !e.closest('[hidden]') && e.getClientRects().length > 0);
}

document.addEventListener('keydown', (e) => {
  const top = inputHolders.length ? inputHolders[inputHolders.length - 1].box : null;
  if (!top || e.key !== 'Tab' || e.altKey || e.ctrlKey || e.metaKey) return;
  // The overlay's own Shift+Tab closes it, dialog or not.
  if (OVERLAY && e.shiftKey) return;
  e.preventDefault();
  const stops = tabStops(top);
  if (!stops.length) return;
  const at = stops.indexOf(document.activeElement);
  const step = e.shiftKey ? -1 : 1;
  const next = at < 0 ? (e.shiftKey ? stops.length - 1 : 0) : (at + step + stops.length) % stops.length;
  stops[next].focus();
}, true);

// ---- Confirm dialog: one pending answer at a time.
let confirmResolve = null;
let confirmReturnFocus = null;

function confirmAnswer(yes) {
  const resolve = confirmResolve;
  confirmResolve = null;
  $('confirm').hidden = true;
  releaseInput($('confirm'));
  const back = confirmReturnFocus;
  confirmReturnFocus = null;
  if (back && back.isConnected && typeof back.focus === 'function') back.focus();
  if (resolve) resolve(yes);
}

function confirmBox(title, text, yesLabel) {
  // A second question replaces the first; the earlier caller still gets its answer
  // instead of waiting forever.
  if (confirmResolve) {
    const earlier = confirmResolve;
    confirmResolve = null;
    earlier(false);
  } else {
    confirmReturnFocus = document.activeElement;
  }
  $('confirm-title').textContent = title;
  $('confirm-text').textContent = text;
  $('confirm-yes').textContent = yesLabel;
  $('confirm').hidden = false;
  holdInput($('confirm'), true);
  // Cancel first, so a stray press of A never closes a game.
  $('confirm-no').focus();
  return new Promise((resolve) => { confirmResolve = resolve; });
}

// A click on the dialog's backdrop or text leaves the focus on its buttons.
$('confirm').addEventListener('mousedown', (e) => {
  if (!e.target.closest('button')) e.preventDefault();
});
$('confirm-yes').addEventListener('click', () => confirmAnswer(true));
$('confirm-no').addEventListener('click', () => confirmAnswer(false));
window.confirmOpen = () => !$('confirm').hidden;
window.confirmCancel = () => { if (!$('confirm').hidden || confirmResolve) confirmAnswer(false); };

// ---- Starting a game
const gameName = (id) => (Object.hasOwn(GAMES, id) ? GAMES[id].name : null);

async function openGames() {
  try {
    const ids = await bridge.invoke('games_open', {});
    return Array.isArray(ids) ? ids.filter((id) => typeof id === 'string') : [];
  } catch (_) {
    return [];
  }
}

async function launch(g, join) {
  if (!bridge) {
    if (Object.hasOwn(GAMES, g)) window.open(GAMES[g].play, '_blank');
    return false;
  }
  const others = [...new Set((await openGames()).filter((id) => id !== g))];
  if (others.length) {
    const names = others.map((id) => gameName(id) ?? id).join(' and ');
    const ok = await confirmBox(
      'Switch to ' + (gameName(g) ?? g) + '?',
      names + ' is running. Switching closes it, and anything not saved in it is lost.',
      'Close ' + names + ' and play',
    );
    if (!ok) return false;
  } else if (OVERLAY) {
    closeOverlay();
  }
  const name = wallet ? (displayName || short(wallet)) : null;
  await bridge.invoke('play', { game: g, join: join || null, replace: others.length > 0, name });
  return true;
}

const PLAY_REST_MS = 800;
$('play').addEventListener('click', async () => {
  const btn = $('play');
  if (btn.disabled) return;
  // Disabling drops the focus; it comes back with the button unless something else took it.
  const hadFocus = document.activeElement === btn;
  btn.disabled = true;
  try {
    await launch(game);
  } catch (_) { /* dropped: the button just comes back */ }
  setTimeout(() => {
    btn.disabled = false;
    const now = document.activeElement;
    if (hadFocus && (!now || now === document.body)) btn.focus();
  }, PLAY_REST_MS);
});

// ---- Update notices
function notice(text) {
  const box = $('upd');
  box.textContent = text;
  box.hidden = false;
}
hear('glimra://updating', (version) => {
  notice('Updating GLIMRA to ' + String(version ?? '') + '. It restarts by itself in a moment.');
});
hear('glimra://updated-later', () => {
  notice('A GLIMRA update is ready. It installs the next time you start GLIMRA.');
});
// The download, its check or the install failed after the notice above promised a restart.
hear('glimra://update-failed', (version) => {
  notice('GLIMRA could not update to ' + String(version ?? '') + '. It keeps running this version.');
});

// The roster is there before anyone opens the Characters tab.
loadRoster(false);

// ---- Overlay window
let overlayVisible = false;
let overlayGame = '';

function closeOverlay() {
  overlayVisible = false;
  if (bridge) bridge.invoke('toggle_overlay', {}).catch(() => {});
}

function railFades(rail) {
  const left = rail.scrollLeft;
  rail.classList.toggle('more-l', left > 2);
  rail.classList.toggle('more-r', left < rail.scrollWidth - rail.clientWidth - 2);
}

function overlayMode() {
  document.body.classList.add('overlay', 'guide');

  const rail = document.querySelector('.rail');
  rail.addEventListener('scroll', () => railFades(rail), { passive: true });
  if (typeof ResizeObserver === 'function') new ResizeObserver(() => railFades(rail)).observe(rail);
  railFades(rail);
  // A mouse wheel only moves up and down; the strip runs sideways.
  rail.addEventListener('wheel', (e) => {
    if (Math.abs(e.deltaY) <= Math.abs(e.deltaX)) return;
    e.preventDefault();
    rail.scrollBy({ left: e.deltaY });
  }, { passive: false });

  $('ovbar').hidden = false;
  $('ov-close').addEventListener('click', closeOverlay);
  $('ov-exit').addEventListener('click', async () => {
    const name = gameName(overlayGame) ?? 'the game';
    const ok = await confirmBox(
      'Exit ' + name + '?',
      'The game closes and you go back to the GLIMRA library. Anything not saved in it is lost.',
      'Exit ' + name,
    );
    if (!ok) return;
    overlayVisible = false;
    if (bridge) bridge.invoke('exit_game', {}).catch(() => {});
  });

  hear('glimra://overlay-shown', (id) => {
    overlayVisible = true;
    // The library window may have signed in or out since the last showing.
    if (bridge) {
      bridge.invoke('session', {}).then((s) => {
        const signedIn = s && typeof s.address === 'string' && ADDRESS.test(s.address)
          && typeof s.token === 'string' && s.token !== '';
        const address = signedIn ? s.address.toLowerCase() : null;
        if (address) dropAttempts();
        if (address !== wallet) setWallet(address, signedIn ? s.token : null);
      }).catch(() => { /* the sign-in shown stays */ });
    }
    overlayGame = typeof id === 'string' ? id : '';
    $('ov-game').textContent = gameName(overlayGame) ?? '';
    show('friends');
    if (typeof window.onOverlayShown === 'function') window.onOverlayShown();
  });
  hear('glimra://overlay-hidden', () => { overlayVisible = false; });

  // Capture phase: ahead of the page's other key listeners.
  window.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && window.confirmOpen()) {
      e.preventDefault();
      window.confirmCancel();
      return;
    }
    const shiftTab = e.key === 'Tab' && e.shiftKey;
    const listOpen = (typeof window.oskOpen === 'function' && window.oskOpen())
      || (typeof window.namePickerOpen === 'function' && window.namePickerOpen());
    if (shiftTab || (e.key === 'Escape' && !listOpen)) {
      e.preventDefault();
      closeOverlay();
    }
  }, true);
}

if (OVERLAY) overlayMode();
