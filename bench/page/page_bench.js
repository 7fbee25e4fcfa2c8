'use strict';
// Launcher page redraws with a large roster, in headless Chromium on the page's
// own stand-in service: a press of a Characters sort button (the list redrawn
// and laid out) and a full draw of My Wallet's NFTs. Prints figures only.
//   node bench/page/page_bench.js   (tests/page's packages installed)

const path = require('path');
const { startStand } = require(path.join(__dirname, '..', '..', 'tests', 'page', 'lib', 'harness'));

const OPERATORS = 500;
const ASSETS = 100;
const RUNS = 12;
const WALLET = '0x1234567890abcdef1234567890abcdef12345678';

const roster = Array.from({ length: OPERATORS }, (_, i) => ({
  tokenId: i + 1,
  chain: i % 3 ? 'robinhood' : 'ronin',
  mintedAt: Date.UTC(2024, 0, 1) + i * 3600000,
  name: `Operator ${i + 1}`,
  rank: (i * 7) % 100,
  prestige: i % 4,
  qcash: (i * 7919) % 1000000,
  secondsPlayed: i * 997,
  owner: WALLET,
  ...(i % 2 ? { listing: { eth: 0.01 * (i % 50) + 0.0012, currency: 'ETH', usd: 25 * (i % 50), url: `https://market.example/${i}` } } : {}),
}));
const owned = Array.from({ length: ASSETS }, (_, i) => ({ url: `https://assets.example/${i}`, name: `ASSET ${i}`, tokenId: String(i) }));

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

// Milliseconds for one call of fn in the page, read on the Node side (the page runs on a fake clock).
async function timed(h, fn) {
  const t0 = process.hrtime.bigint();
  await h.eval(fn);
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

(async () => {
  const stand = await startStand();
  try {
    await stand.withPage({
      viewport: { width: 1280, height: 800 },
      service: (svc) => {
        svc.always('GET', '/api/operators', { json: { roster, chains: [] } });
        svc.always('GET', '/api/props', { json: { owned } });
      },
    }, async (h) => {
      await h.settle();
      await h.page.click('#tab-characters');
      await h.settle();
      const sorts = [];
      for (let i = 0; i < RUNS; i++) {
        // Rank and QCASH in turn: every press is a new order.
        const key = i % 2 ? 'rank' : 'qcash';
        sorts.push(await timed(h, `(() => { document.querySelector('#ops-sorts [data-sort="${key}"]').click(); return document.getElementById('ops').getBoundingClientRect().height; })()`));
      }

      await h.eval((a) => { setWallet(a, 'tok-bench'); show('wallet'); }, WALLET);
      await h.settle();
      const draws = [];
      for (let i = 0; i < RUNS; i++) {
        draws.push(await timed(h, () => { renderNfts(); return document.getElementById('w-nfts').getBoundingClientRect().height; }));
      }
      const cards = await h.eval(() => document.querySelectorAll('#w-nfts .card').length);

      console.log(`Characters sort press with ${OPERATORS} operators (redraw and layout): median ${median(sorts).toFixed(1)} ms, min ${Math.min(...sorts).toFixed(1)} ms (${RUNS} presses)`);
      console.log(`My Wallet NFT draw, ${cards} cards (${OPERATORS} operators, ${ASSETS} ASSETs; redraw and layout): median ${median(draws).toFixed(1)} ms, min ${Math.min(...draws).toFixed(1)} ms (${RUNS} draws)`);
    });
  } finally {
    await stand.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
