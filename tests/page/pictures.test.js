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
    await h.pictures();
    await h.eval((a) => { setWallet(a, 'tok-1'); show('wallet'); }, ME);
    await h.settle();
    const cards = await h.eval(() => [...$('w-nfts').querySelectorAll('a.card')].map((c) => [c.querySelector('img')?.getAttribute('src') ?? null, c.querySelector('.face')?.textContent ?? null]));
    assert.deepEqual(cards, ADDRESSES.map(([image, drawn]) => (drawn ? [image, null] : [null, 'S'])));
  });
});

test('ASSET cards: a picture that fails to load gives way to the striped face, the card keeps its heading and link', async () => {
  const owned = [
    { url: 'https://assets.test/asset/1', image: 'https://assets.test/gone.png', name: 'Harbour', tokenId: 1 },
    { url: 'https://assets.test/asset/2', image: 'https://assets.test/here.png', tokenId: 2 },
    // The host answers nothing at all for this one.
    { url: 'https://assets.test/asset/3', image: 'https://nowhere.test/x.png', name: 'Dock', tokenId: 3 },
  ];
  for (const viewport of [{ width: 1280, height: 800 }, { width: 900, height: 600 }]) {
    await stand.withPage({ viewport, service: (svc) => { svc.always('GET', '/api/props', { json: { owned } }); } }, async (h) => {
      await h.pictures(['/gone.png']);
      await h.eval((a) => { setWallet(a, 'tok-1'); show('wallet'); }, ME);
      await h.settle();
      const cards = () => h.eval(() => [...$('w-nfts').querySelectorAll('a.card')].map((c) => {
        const pic = c.querySelector('img');
        const face = c.querySelector('.face');
        return {
          href: c.getAttribute('href'),
          first: c.firstElementChild.className,
          pic: pic ? { drawn: pic.complete && pic.naturalWidth > 0, wide: Math.round(pic.getBoundingClientRect().width) } : null,
          face: face ? { text: face.textContent, wide: Math.round(face.getBoundingClientRect().width), square: Math.abs(face.offsetWidth - face.offsetHeight) < 1 } : null,
          lines: [...c.querySelectorAll('h4, p')].map((p) => p.textContent),
        };
      }));
      const settled = await h.until(async () => {
        const now = await cards();
        return now.length === 3 && now.every((c) => c.face || (c.pic && c.pic.drawn)) && now;
      }, 'every picture drawn or replaced');
      const at = JSON.stringify(viewport);
      const wide = settled[1].pic.wide;
      assert.deepEqual(settled, [
        { href: 'https://assets.test/asset/1', first: 'face', pic: null, face: { text: 'S', wide, square: true }, lines: ['Harbour', 'The Sandbox ASSET'] },
        { href: 'https://assets.test/asset/2', first: 'pic', pic: { drawn: true, wide }, face: null, lines: ['ASSET #2', 'The Sandbox ASSET'] },
        { href: 'https://assets.test/asset/3', first: 'face', pic: null, face: { text: 'S', wide, square: true }, lines: ['Dock', 'The Sandbox ASSET'] },
      ], at);
    });
  }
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
