'use strict';
// The Social view: post cards, their ages, what outside addresses may become,
// and the loads while the view is open.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStand, T0 } = require('./lib/harness');

let stand;
before(async () => { stand = await startStand(); });
after(() => stand.close());

const NOW = T0 + 1000; // where the harness parks the fake clock
const S = 1000;
const feedGets = () => stand.svc.requests('GET', '/api/social');
const post = (over = {}) => ({
  url: 'https://warpcast.example/p/1', network: 'farcaster', app: 'Warpcast', at: NOW - 30 * S,
  text: 'gm', author: { name: 'ada', handle: 'ada.eth' }, ...over,
});

const cards = (h) => h.eval(() => [...document.querySelectorAll('#social-feed .post')].map((c) => ({
  tag: c.tagName, href: c.getAttribute('href'), target: c.getAttribute('target'), rel: c.getAttribute('rel'),
  avatar: c.querySelector('.post-top > .avatar').tagName === 'IMG'
    ? ['img', c.querySelector('.post-top > .avatar').getAttribute('src')]
    : ['mark', c.querySelector('.post-top > .avatar').textContent],
  name: c.querySelector('.post-who b').textContent,
  line: c.querySelector('.post-who small').textContent,
  chip: [c.querySelector('.net').className, c.querySelector('.net').textContent],
  text: c.querySelector('.post-text').textContent,
  marks: c.querySelector('.post-text').children.length,
  image: c.querySelector('.post-img') ? c.querySelector('.post-img').getAttribute('src') : null,
})));

async function openFeed(h) {
  await h.eval(() => show('social'));
  await h.settle();
}

test('post ages: now, minutes, hours, days, then the date', async () => {
  const ages = [
    [59 * S, 'now'], [60 * S, '1m'], [59 * 60 * S, '59m'], [3600 * S, '1h'], [23 * 3600 * S, '23h'],
    [29 * 86400 * S, '29d'], [-5 * S, 'now'],
  ];
  await stand.withPage({}, async (h) => {
    const thirty = await h.eval((at) => new Date(at).toLocaleDateString(undefined, { month: 'short', day: 'numeric' }), NOW - 30 * 86400 * S);
    stand.svc.script('GET', '/api/social', { json: { posts: [...ages, [30 * 86400 * S, thirty]].map(([old]) => post({ at: NOW - old })) } });
    await openFeed(h);
    const lines = (await cards(h)).map((c) => c.line.split(' · ').at(-1));
    assert.deepEqual(lines, [...ages.map((a) => a[1]), thirty]);
    assert.match(thirty, /[A-Za-z]{3}/, 'a short month name');
  });
});

test('a card: author, handle, app by network, the chip, the text as text', async () => {
  const posts = [
    post({ network: 'lens', app: 'Orb', author: { name: 'bob', handle: 'bob.lens' } }),
    post({ network: 'farcaster', app: 'Warpcast', author: { handle: 'nameless' } }),
    post({ network: 'zora', app: '', author: { name: 'émile', avatar: 'https://cdn.example/a.png' }, image: 'https://cdn.example/p.png' }),
    post({ network: 'mastodon', text: '<b>bold</b>\n<img src=x onerror="window.__owned=1">', author: {} }),
  ];
  await stand.withPage({}, async (h) => {
    stand.svc.script('GET', '/api/social', { json: { posts } });
    await openFeed(h);
    const got = await cards(h);
    assert.deepEqual(got.map((c) => [c.name, c.line, c.chip]), [
      ['bob', '@bob.lens · via Orb · now', ['net lens', 'Lens']],
      ['nameless', '@nameless · in Warpcast · now', ['net farcaster', 'Farcaster']],
      ['émile', 'now', ['net zora', 'Zora']],
      ['', 'in Warpcast · now', ['net mastodon', 'mastodon']],
    ]);
    for (const c of got) {
      assert.deepEqual([c.tag, c.href, c.target, c.rel], ['A', 'https://warpcast.example/p/1', '_blank', 'noopener']);
    }
    assert.equal(got[3].text, posts[3].text, 'markup from the service stays text');
    assert.equal(got[3].marks, 0);
    assert.equal(await h.eval(() => window.__owned), undefined);
    // Placeholders: the first letter upper-cased, or "?" without a name.
    assert.deepEqual(got[0].avatar, ['mark', 'B']);
    assert.deepEqual(got[3].avatar, ['mark', '?']);
    // Pictures that cannot load: the avatar gives way to its placeholder, the post picture goes.
    await h.until(async () => {
      const [c] = (await cards(h)).slice(2, 3);
      return c.avatar[0] === 'mark' && c.image === null;
    }, 'the broken pictures to degrade');
    assert.deepEqual((await cards(h))[2].avatar, ['mark', 'É']);
    const pics = await h.eval(() => [...document.querySelectorAll('#social-feed img')].map((i) => [i.loading, i.referrerPolicy]));
    assert.deepEqual(pics, []);
  });
});

test('addresses that are not web addresses become neither links nor pictures', async () => {
  const bad = ['javascript:alert(1)', 'data:image/png;base64,AAAA', '//cdn.example/x.png', 'file:///etc/passwd', 'not a url', 42];
  await stand.withPage({}, async (h) => {
    stand.svc.script('GET', '/api/social', {
      json: {
        posts: [
          ...bad.map((u) => post({ url: u, image: u, author: { name: 'eve', avatar: u } })),
          post({ url: 'http://plain.example/p', image: 'https://cdn.example/p.png', author: { name: 'eve', avatar: 'https://cdn.example/a.png' } }),
        ],
      },
    });
    // Every picture the feed makes, as it is added (the broken ones go again soon after).
    await h.eval(() => {
      window.__pics = [];
      new MutationObserver((list) => {
        for (const m of list) {
          for (const n of m.addedNodes) {
            for (const i of n.querySelectorAll ? [...(n.tagName === 'IMG' ? [n] : []), ...n.querySelectorAll('img')] : []) {
              window.__pics.push([i.className, i.getAttribute('src'), i.loading, i.referrerPolicy]);
            }
          }
        }
      }).observe($('social-feed'), { childList: true, subtree: true });
    });
    await openFeed(h);
    const got = await cards(h);
    for (const c of got.slice(0, bad.length)) {
      assert.deepEqual([c.tag, c.href, c.avatar, c.image], ['DIV', null, ['mark', 'E'], null]);
    }
    const last = got.at(-1);
    assert.deepEqual([last.tag, last.href], ['A', 'http://plain.example/p']);
    assert.deepEqual(await h.eval(() => window.__pics), [
      ['avatar', 'https://cdn.example/a.png', 'lazy', 'no-referrer'],
      ['post-img', 'https://cdn.example/p.png', 'lazy', 'no-referrer'],
    ]);
  });
});

test('loads: on showing, again every 5 minutes while open, none on a quick return, none while away', async () => {
  await stand.withPage({}, async (h) => {
    await h.settle();
    assert.equal(feedGets().length, 0, 'nothing before the view is shown');
    assert.equal(await h.text('#social-feed'), 'Loading posts…');
    stand.svc.always('GET', '/api/social', { json: { posts: [post()] } });
    await openFeed(h);
    assert.equal(feedGets().length, 1);
    assert.equal(feedGets()[0].headers.authorization, undefined);
    await h.tick(299999);
    assert.equal(feedGets().length, 1);
    await h.tick(1);
    assert.equal(feedGets().length, 2, 'the forced refresh');
    await h.eval(() => show('library'));
    await h.tick(200000);
    await openFeed(h);
    assert.equal(feedGets().length, 2, 'back within 5 minutes of the last load: nothing sent');
    await h.eval(() => show('friends'));
    await h.tick(600000);
    assert.equal(feedGets().length, 2, 'no timer while the view is away');
    await openFeed(h);
    assert.equal(feedGets().length, 3, 'an old feed reloads at once');
    // Showing the view again restarts the timer rather than adding one.
    await openFeed(h);
    await h.tick(300000);
    assert.equal(feedGets().length, 4);
  });
});

test('failures: a first one shows a note without a button and retries on the next showing; later ones keep the feed', async () => {
  await stand.withPage({}, async (h) => {
    stand.svc.script('GET', '/api/social', { fail: true }, { status: 502, raw: '<html>bad gateway</html>' });
    await openFeed(h);
    const note = await h.text('#social-feed');
    assert.match(note, /^Could not load the feed\. Check your connection/);
    assert.doesNotMatch(note, /Refresh/);
    assert.equal(await h.eval(() => $('social-feed').querySelectorAll('button').length), 0);
    await h.eval(() => show('library'));
    await openFeed(h);
    assert.equal(feedGets().length, 2, 'nothing loaded yet: showing again retries at once');
    assert.equal(await h.text('#social-feed'), note);

    stand.svc.script('GET', '/api/social', { json: { posts: [post({ text: 'kept' })] } }, { fail: true }, { status: 503, json: { error: 'busy' } });
    await h.eval(() => show('library'));
    await openFeed(h);
    assert.equal((await cards(h))[0].text, 'kept');
    await h.tick(300000);
    assert.equal((await cards(h))[0].text, 'kept', 'a failed refresh keeps the feed');
    await h.tick(300000);
    assert.equal(feedGets().length, 5);
    assert.equal((await cards(h))[0].text, 'kept', 'a refusal is no empty feed');
    stand.svc.script('GET', '/api/social', { json: { posts: [] } });
    await h.tick(300000);
    assert.equal(await h.text('#social-feed'), 'No posts right now. Try again in a few minutes.', 'an empty feed says so');
  });
});

test('one load at a time: a refresh while one is under way is skipped', async () => {
  await stand.withPage({}, async (h) => {
    const held = stand.svc.held();
    stand.svc.script('GET', '/api/social', held.plan);
    await h.eval(() => show('social'));
    await stand.svc.waitFor((e) => e.path === '/api/social');
    await h.context.clock.runFor(9999); // within the request's time limit
    await h.eval(() => show('social'));
    assert.equal(feedGets().length, 1);
    held.release({ json: { posts: [post({ text: 'late' })] } });
    await h.settle();
    assert.equal((await cards(h))[0].text, 'late');
  });
});

test('a feed older than 5 minutes reloads on showing even when the wall clock was set back', async () => {
  await stand.withPage({}, async (h) => {
    await openFeed(h);
    assert.equal(feedGets().length, 1);
    await h.eval(() => show('library'));
    await h.context.clock.setSystemTime(await h.eval(() => Date.now()) - 3600000);
    await h.tick(360000);
    await openFeed(h);
    assert.equal(feedGets().length, 2);
  });
});
