// The Social view: a read-only feed of public posts that the game service
// gathers, loaded while the view is open and refreshed every few minutes.
(function () {
  'use strict';

  const NAMES = { farcaster: 'Farcaster', lens: 'Lens', zora: 'Zora' };
  const REFRESH_MS = 300000;
  const FAILED = 'Could not load the feed. Check your connection: GLIMRA tries again when you come back to Social, and every 5 minutes while it is open.';

  let loadedAt = 0;
  let everLoaded = false;
  let loading = false;
  let timer = null;

  const text = (v) => (typeof v === 'string' ? v : '');

  function ago(at) {
    const when = Number(at);
    if (typeof at !== 'number' || !Number.isFinite(when)) return '';
    const s = Math.max(0, Math.floor((Date.now() - when) / 1000));
    if (s < 60) return 'now';
    if (s < 3600) return Math.floor(s / 60) + 'm';
    if (s < 86400) return Math.floor(s / 3600) + 'h';
    if (s < 30 * 86400) return Math.floor(s / 86400) + 'd';
    return new Date(when).toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
  }

  // A picture from outside: lazy, sent without a referrer.
  function outsidePicture(src, cls, onFail) {
    const pic = el('img', cls);
    pic.alt = '';
    pic.loading = 'lazy';
    pic.referrerPolicy = 'no-referrer';
    pic.addEventListener('error', onFail, { once: true });
    pic.src = src;
    return pic;
  }

  function card(post) {
    const url = webUrl(post.url);
    const c = el(url ? 'a' : 'div', 'post');
    if (url) {
      c.href = url;
      c.target = '_blank';
      c.rel = 'noopener';
    }
    const author = isObject(post.author) ? post.author : {};
    const name = text(author.name);
    const handle = text(author.handle);
    const network = text(post.network);
    const app = text(post.app);

    const top = el('div', 'post-top');
    const placeholder = el('span', 'avatar', name ? Array.from(name)[0].toUpperCase() : '?');
    const avatar = pictureUrl(author.avatar);
    top.append(avatar ? outsidePicture(avatar, 'avatar', (e) => e.target.replaceWith(placeholder)) : placeholder);
    const who = el('div', 'post-who');
    // Handle and app from outside: each cut on its own, the age after them always in view.
    const parts = [];
    if (handle) parts.push(el('bdi', null, '@' + handle));
    if (app) {
      const by = el('span', null, network === 'lens' ? 'via ' : 'in ');
      by.append(el('bdi', null, app));
      parts.push(by);
    }
    for (const part of parts) part.title = part.textContent;
    const age = ago(post.at);
    if (age) parts.push(el('span', 'age', age));
    const line = el('small');
    parts.forEach((part, i) => {
      if (i) line.append(el('span', 'sep', ' · '));
      line.append(part);
    });
    const shown = el('b', null, name || handle);
    shown.title = name || handle;
    who.append(shown, line);
    top.append(who);
    if (network) {
      const chip = el('span', 'net', own(NAMES, network) ? NAMES[network] : network);
      if (/^[a-z0-9_-]+$/i.test(network)) chip.classList.add(network);
      top.append(chip);
    }
    c.append(top, el('p', 'post-text', text(post.text)));

    const picture = pictureUrl(post.image);
    if (picture) c.append(outsidePicture(picture, 'post-img', (e) => e.target.remove()));
    return c;
  }

  function note(words) {
    $('social-feed').replaceChildren(el('p', 'note', words));
  }

  async function load(force) {
    if (loading) return;
    if (!force && everLoaded && steadyNow() - loadedAt < REFRESH_MS) return;
    loading = true;
    try {
      // A refusal is no empty feed: the last one stays.
      const { ok, reply } = await fetchJSON(API + '/social', { cache: 'no-store' });
      if (!ok || reply === undefined) throw new Error('no feed');
      const posts = isObject(reply) && Array.isArray(reply.posts) ? reply.posts.filter(isObject) : [];
      if (posts.length) $('social-feed').replaceChildren(...posts.map(card));
      else note('No posts right now. Try again in a few minutes.');
      loadedAt = steadyNow();
      everLoaded = true;
    } catch (_) {
      if (!everLoaded) note(FAILED);
    } finally {
      loading = false;
    }
  }

  viewHooks.push((v) => {
    clearInterval(timer);
    timer = null;
    if (v !== 'social') return;
    load(false);
    timer = setInterval(() => load(true), REFRESH_MS);
  });
})();
