'use strict';
// Pictures from outside addresses: only web addresses the page's policy lets load
// are drawn (https); anything else shows the fallback, never a broken picture, and
// the policy is never asked to block one.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStand, T0 } = require('./lib/harness');

let stand;
before(async () => { stand = await startStand(); });
after(() => stand.close());

const ME = '0x1234567890abcdef1234567890abcdef12345678';
const PNG = 'data:image/png;base64,iVBORw0KGgo=';
// [picture address, drawn as a picture?]
const ADDRESSES = [
  ['http://assets.test/plain.png', false],
  ['https://assets.test/secure.png', true],
  [PNG, false], // allowed by the policy, but not a web address
  ['data:text/html,<b>hi</b>', false],
  ['ftp://assets.test/old.png', false],
  ['//assets.test/relative.png', false],
];

test('ASSET cards: a picture the policy would block shows the striped face', async () => {
  const owned = ADDRESSES.map(([image], i) => ({ url: `https://assets.test/asset/${i}`, image, name: `A${i}`, tokenId: i }));
  await stand.withPage({ service: (svc) => { svc.always('GET', '/api/props', { json: { owned } }); } }, async (h) => {
    await h.eval((a) => { setWallet(a, 'tok-1'); show('wallet'); }, ME);
    await h.settle();
    const cards = await h.eval(() => [...$('w-nfts').querySelectorAll('a.card')].map((c) => [c.querySelector('img')?.getAttribute('src') ?? null, c.querySelector('.face')?.textContent ?? null]));
    assert.deepEqual(cards, ADDRESSES.map(([image, drawn]) => (drawn ? [image, null] : [null, 'S'])));
  });
});

test('social posts: an avatar or post picture the policy would block is left out for its fallback', async () => {
  // (An https picture whose host fails is taken away on its error, as the feed's own tests show.)
  const addresses = ADDRESSES.filter(([image]) => !image.startsWith('https:'));
  const posts = addresses.map(([image], i) => ({
    url: `https://warpcast.example/p/${i}`, network: 'farcaster', at: T0, text: 'gm', image, author: { name: `ada${i}`, avatar: image },
  }));
  await stand.withPage({ service: (svc) => { svc.always('GET', '/api/social', { json: { posts } }); } }, async (h) => {
    await h.eval(() => show('social'));
    await h.settle();
    const cards = await h.eval(() => [...document.querySelectorAll('#social-feed .post')].map((c) => {
      const avatar = c.querySelector('.post-top > .avatar');
      return [avatar.tagName === 'IMG' ? avatar.getAttribute('src') : avatar.textContent, c.querySelector('.post-img')?.getAttribute('src') ?? null];
    }));
    // The placeholder mark is the first letter of the author's name.
    assert.deepEqual(cards, addresses.map(([image, drawn]) => (drawn ? [image, image] : ['A', null])));
  });
});
