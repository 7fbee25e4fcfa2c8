'use strict';
// The page shell in its three roles: navigation, games, tabs, trailers,
// update notices, the narrow layout and the Play button's reach.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStand } = require('./lib/harness');

let stand;
before(async () => { stand = await startStand(); });
after(() => stand.close());

const VIEWS = ['library', 'friends', 'social', 'profile', 'wallet', 'settings'];

async function shown(h, ids) {
  const out = {};
  for (const id of ids) out[id] = await h.visible('#' + id);
  return out;
}

test('each role marks itself once at load', async () => {
  const roles = [
    ['library', '', ''],
    ['overlay', '', 'overlay guide'],
    ['web', 'web', ''],
  ];
  for (const [role, htmlClass, bodyClass] of roles) {
    await stand.withPage({ role }, async (h) => {
      assert.equal(await h.eval(() => document.documentElement.className), htmlClass, role);
      assert.equal(await h.eval(() => document.body.className), bodyClass, role);
      assert.equal(await h.eval(() => OVERLAY), role === 'overlay', role);
      assert.equal(await h.eval(() => typeof bridge === 'object'), role !== 'web', role);
      await h.page.click('#nav-settings');
      const desk = await shown(h, ['s-display', 's-remix', 's-themes']);
      assert.deepEqual(desk, { 's-display': role !== 'web', 's-remix': role !== 'web', 's-themes': true }, role);
    });
  }
});

test('show: one view at a time, the current button marked, hooks every time', async () => {
  await stand.withPage({}, async (h) => {
    await h.eval(() => { window.__seen = []; viewHooks.push((v) => window.__seen.push(v)); });
    for (const v of [...VIEWS.slice(1), 'library']) {
      await h.page.click('#nav-' + v);
      assert.equal(await h.eval(() => view), v);
      for (const other of VIEWS) {
        assert.equal(await h.visible('#view-' + other), other === v, `${other} while ${v} is shown`);
        assert.equal(await h.attr('#nav-' + other, 'aria-current'), other === v ? 'true' : 'false');
      }
    }
    await h.page.click('#nav-library');
    assert.deepEqual(await h.eval(() => window.__seen), ['friends', 'social', 'profile', 'wallet', 'settings', 'library', 'library']);
  });
});

test('setGame: what each kind of game shows', async () => {
  const cases = [
    // id, chains stat, characters + skins tabs, highscores tab, token text, banner picture
    ['quillmar', true, true, false, null, 'quillmar-banner.jpg'],
    ['orlimb', false, false, true, '$ORLM', 'orlimb-banner.jpg'],
    ['kelvo', false, false, false, null, 'kelvo-banner.jpg'],
    ['vorniset', false, false, false, null, 'vorniset-banner.jpg'],
    ['pettovan', false, false, true, null, 'pettovan-logo.jpg'],
    ['aldrune', false, false, false, null, 'aldrune-logo.jpg'],
  ];
  await stand.withPage({}, async (h) => {
    await h.page.click('#game-kelvo');
    for (const [id, chains, extra, scores, tokenText, picture] of cases) {
      await h.page.click('#game-' + id);
      assert.equal(await h.eval(() => game), id);
      assert.equal(await h.visible('#stat-chain'), chains, id);
      assert.equal(await h.visible('#tab-characters'), extra, id);
      assert.equal(await h.visible('#tab-skins'), extra, id);
      assert.equal(await h.visible('#tab-highscores'), scores, id);
      assert.equal(await h.visible('#stat-token'), tokenText !== null, id);
      if (tokenText) {
        assert.equal(await h.text('#token-link'), tokenText);
        assert.equal(await h.attr('#token-link', 'title'), 'ORLM on Ethereum');
        assert.match(await h.attr('#token-link', 'href'), /^https:\/\/etherscan\.io\/token\/0x[0-9a-f]{40}$/);
        assert.equal(await h.attr('#token-link', 'target'), '_blank');
      }
      assert.equal(await h.attr('#banner-img', 'src'), picture, id);
      assert.equal(await h.eval(() => $('banner-img').alt), await h.eval((g) => GAMES[g].name, id));
      assert.equal(await h.visible('#pane-overview-' + id), true, id);
      const current = await h.eval(() => [...document.querySelectorAll('.rail .game[aria-current="true"]')].map((b) => b.id));
      assert.deepEqual(current, ['game-' + id]);
    }
    // The flagship's Skins tab never opens.
    await h.page.click('#game-quillmar');
    assert.equal(await h.eval(() => $('tab-skins').disabled && $('tab-skins').getAttribute('aria-disabled')), 'true');
    assert.equal(await h.text('#tab-skins .soon'), 'Soon');
    await h.page.click('#tab-skins', { force: true });
    assert.equal(await h.eval(() => curTab), 'overview');
  });
});

test('the open tab stays only where the new game has it', async () => {
  await stand.withPage({}, async (h) => {
    await h.eval(() => {
      window.__order = [];
      viewHooks.push((v) => window.__order.push('view:' + v));
      tabHooks.push((t) => window.__order.push('tab:' + t));
      gameHooks.push((g) => window.__order.push('game:' + g));
    });
    await h.page.click('#game-orlimb');
    await h.page.click('#tab-highscores');
    assert.equal(await h.visible('#pane-highscores'), true);
    assert.equal(await h.visible('#pane-overview-orlimb'), false);
    await h.page.click('#game-yuvane');
    assert.equal(await h.eval(() => curTab), 'highscores', 'another game with a board keeps Highscores');
    await h.page.click('#game-kelvo');
    assert.equal(await h.eval(() => curTab), 'overview', 'a game without a board opens Overview');
    assert.equal(await h.visible('#pane-highscores'), false);
    await h.page.click('#game-quillmar');
    await h.page.click('#tab-characters');
    assert.equal(await h.visible('#pane-characters'), true);
    await h.page.click('#game-quillmar');
    assert.equal(await h.eval(() => curTab), 'characters', 'the same flagship keeps Characters');
    await h.page.click('#game-pettovan');
    assert.equal(await h.eval(() => curTab), 'overview');
    assert.equal(await h.attr('#tab-overview', 'aria-selected'), 'true');
    assert.equal(await h.attr('#tab-characters', 'aria-selected'), 'false');
    const order = await h.eval(() => window.__order);
    assert.deepEqual(order.slice(-3), ['view:library', 'tab:overview', 'game:pettovan']);
    assert.deepEqual(order.slice(0, 4), ['view:library', 'tab:overview', 'game:orlimb', 'tab:highscores']);
  });
});

test('choosing a game from another view brings the Library back', async () => {
  await stand.withPage({}, async (h) => {
    await h.page.click('#nav-settings');
    await h.eval(() => setGame('tamsk'));
    assert.equal(await h.eval(() => view), 'library');
    assert.equal(await h.visible('#view-library'), true);
    assert.equal(await h.visible('#view-settings'), false);
  });
});

test('a failing hook does not stop the hooks after it', async () => {
  await stand.withPage({}, async (h) => {
    await h.eval(() => {
      window.__ran = [];
      viewHooks.push(() => { throw new Error('hook failed on purpose'); });
      viewHooks.push((v) => window.__ran.push(v));
    });
    await h.page.click('#nav-social');
    assert.deepEqual(await h.eval(() => window.__ran), ['social']);
    assert.equal(h.errors.length, 1, 'the failure still surfaces');
    h.errors.length = 0;
  });
});

test('trailers: play in the library and the web version, keep going on a re-pick, stop when not shown', async () => {
  for (const role of ['library', 'web']) {
    await stand.withPage({ role, media: true }, async (h) => {
      assert.equal(await h.visible('#banner-video'), true, role);
      assert.equal(await h.attr('#banner-video', 'src'), 'https://launcher.glimra.example/trailers/quillmar.mp4');
      assert.equal(await h.attr('#banner-video', 'preload'), 'none');
      assert.equal(await h.eval(() => $('banner-video').muted && $('banner-video').loop), true);
      await h.until(() => h.eval(() => $('banner-video').currentTime > 0.2), 'the trailer to play');
      // The picture under the trailer goes once the trailer shows a frame.
      assert.equal(await h.visible('#banner-img'), false, role);
      // The short fixture loops, so count reloads instead of comparing play positions.
      await h.eval(() => {
        window.__trailerLoads = 0;
        $('banner-video').addEventListener('loadstart', () => { window.__trailerLoads += 1; });
      });
      const requests = h.media.length;
      await h.page.click('#game-quillmar');
      assert.equal(await h.eval(() => window.__trailerLoads), 0, 'the trailer restarted');
      assert.equal(h.media.length, requests, 'no new trailer download');
      assert.equal(await h.eval(() => $('banner-video').paused), false);

      await h.page.click('#game-tamsk');
      assert.equal(await h.visible('#banner-video'), false);
      assert.equal(await h.visible('#banner-img'), true);
      assert.equal(await h.eval(() => $('banner-video').hasAttribute('src')), false, 'the hidden trailer lets go of its source');
      assert.equal(await h.eval(() => $('banner-video').paused), true);

      await h.page.click('#game-pettovan');
      assert.equal(await h.attr('#banner-video', 'src'), 'https://remix.example/media/trailers/pettovan-bites.mp4');
      assert.equal(await h.attr('#banner-img', 'src'), 'pettovan-logo.jpg', 'the picture follows the game under the trailer');
    });
  }
});

test('the overlay never loads a trailer', async () => {
  await stand.withPage({ role: 'overlay', media: true }, async (h) => {
    for (const id of ['quillmar', 'kelvo', 'aldrune']) {
      await h.page.locator('#game-' + id).dispatchEvent('click');
      assert.equal(await h.visible('#banner-video'), false);
      assert.equal(await h.eval(() => $('banner-video').hasAttribute('src')), false);
      assert.equal(await h.attr('#banner-img', 'src'), await h.eval((g) => GAMES[g].banner, id));
    }
    assert.deepEqual(h.media, []);
  });
});

test('update notices: the version named, a later one replacing an earlier one', async () => {
  for (const role of ['library', 'overlay']) {
    await stand.withPage({ role }, async (h) => {
      assert.equal(await h.visible('#upd'), false);
      await h.emit('glimra://updating', '1.2.3');
      assert.equal(await h.visible('#upd'), true);
      assert.equal(await h.text('#upd'), 'Updating GLIMRA to 1.2.3. It restarts by itself in a moment.');
      assert.equal(await h.attr('#upd', 'role'), 'status');
      await h.emit('glimra://updated-later', null);
      assert.equal(await h.text('#upd'), 'A GLIMRA update is ready. It installs the next time you start GLIMRA.');
    });
  }
});

test('a failed update takes back the promise of a restart', async () => {
  for (const role of ['library', 'overlay']) {
    await stand.withPage({ role }, async (h) => {
      await h.emit('glimra://updating', '1.2.3');
      await h.emit('glimra://update-failed', '1.2.3');
      assert.equal(await h.visible('#upd'), true);
      const text = await h.text('#upd');
      assert.equal(text, 'GLIMRA could not update to 1.2.3. It keeps running this version.');
      assert.doesNotMatch(text, /restart/);
    });
  }
});

test('a bridge without events, or one whose subscribing fails, just gives no notices', async () => {
  for (const listen of [false, 'throws']) {
    await stand.withPage({ listen }, async (h) => {
      assert.equal(await h.visible('#upd'), false);
      assert.equal(await h.eval(() => view), 'library');
    });
  }
});

test('narrow layout up to 720px: the rail stacks above the main area', async () => {
  for (const [width, stacked] of [[720, true], [721, false], [1280, false]]) {
    await stand.withPage({ viewport: { width, height: 800 } }, async (h) => {
      const rail = await h.page.locator('.rail').boundingBox();
      const main = await h.page.locator('.main').boundingBox();
      if (stacked) {
        assert.equal(rail.width, width, 'the rail takes the full width');
        assert.ok(main.y >= rail.y + rail.height - 1, 'the main area sits below the rail');
        assert.equal(await h.eval(() => getComputedStyle(document.querySelector('.rail')).overflowY), 'visible');
        assert.ok(await h.eval(() => document.documentElement.scrollHeight > innerHeight), 'the document scrolls');
      } else {
        assert.equal(rail.width, 240);
        assert.equal(main.x, 240);
        assert.equal(await h.eval(() => getComputedStyle(document.querySelector('.main')).overflowY), 'auto');
      }
    });
  }
});

test('web version: Play opens the game page in a new tab and asks no host', async () => {
  await stand.withPage({ role: 'web' }, async (h) => {
    await h.page.click('#game-vessaly');
    const popup = h.context.waitForEvent('page');
    await h.page.click('#play');
    await popup;
    assert.deepEqual(await h.eval(() => window.__test.opened), [{ url: 'https://html.uploadgames.example/html/8841207/index.html', target: '_blank' }]);
    assert.equal(await h.eval(() => typeof window.__SHELL__), 'undefined');
  });
});

test('Play in the library window calls play and rests 800 ms after it ends', async () => {
  await stand.withPage({ answers: { play: { hold: true } } }, async (h) => {
    await h.page.click('#game-brawnix');
    await h.page.click('#play');
    assert.equal(await h.eval(() => $('play').disabled), true);
    assert.deepEqual((await h.callsOf('play')).map((c) => c.args), [{ game: 'brawnix', join: null, replace: false, name: null }]);
    await h.page.locator('#play').dispatchEvent('click');
    assert.equal((await h.callsOf('play')).length, 1, 'no second launch while the first runs');
    await h.release('play', { reject: 'Unknown game' });
    await h.tick(799);
    assert.equal(await h.eval(() => $('play').disabled), true);
    await h.tick(1);
    assert.equal(await h.eval(() => $('play').disabled), false, 'enabled again after a failure too');
  });
});

test('links shown with a new-tab target go to http or https addresses and keep no opener', async () => {
  await stand.withPage({}, async (h) => {
    const links = await h.eval(() => [...document.querySelectorAll('a[target="_blank"][href]')].map((a) => [a.getAttribute('href'), a.rel]));
    assert.ok(links.length >= 10);
    for (const [href, rel] of links) {
      assert.match(href, /^https?:\/\//);
      assert.equal(rel, 'noopener', href);
    }
  });
});

test('the header fits at every width: nothing outside it, nothing cut, no sideways scroll', async () => {
  const FIT = 'north-gate-nightwarden.eth'; // all but fills the wallet button
  const HUGE = 'the-one-who-reads-every-patch-note-before-breakfast.eth';
  // signed in (with Log out and the friends badge shown) for the two names
  const states = [
    ['signed out', null],
    ['waiting', 'Waiting for wallet…'],
    ['long name', FIT],
    ['name beyond the button', HUGE],
  ];
  const widths = [400, 720, 721, 800, 900, 1000, 1180, 1181, 1280, 1600];
  // The names are set by hand here: the page's own name lookup is refused, so it keeps them.
  const service = (svc) => svc.always('GET', '/api/identity', { status: 503, json: { error: 'busy' } });
  await stand.withPage({ service }, async (h) => {
    await h.eval(() => document.fonts.ready);
    for (const [state, label] of states) {
      const signedIn = state === 'long name' || state === 'name beyond the button';
      await h.eval((on) => setWallet(on ? '0x' + 'ab'.repeat(20) : null, 'tok'), signedIn);
      // The scripts that follow the sign-in have their answers before the header is dressed.
      await h.settle();
      await h.eval(([on, text]) => {
        if (on) displayName = text;
        $('wallet-btn').textContent = text ?? walletLabel();
        $('friends-badge').hidden = !on;
        $('friends-badge').textContent = '12';
      }, [signedIn, label]);
      for (const width of widths) {
        await h.page.setViewportSize({ width, height: 800 });
        const where = `${state} at ${width}px`;
        const m = await h.eval(() => {
          const header = document.querySelector('.top');
          const box = header.getBoundingClientRect();
          const name = (e) => e.id || e.className || e.tagName;
          const outside = [];
          const cut = [];
          const wrapped = [];
          for (const e of header.querySelectorAll('*')) {
            if (!e.checkVisibility()) continue;
            const r = e.getBoundingClientRect();
            if (r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5) outside.push(name(e));
            const style = getComputedStyle(e);
            const clips = style.overflowX !== 'visible' || style.overflowY !== 'visible';
            if (clips && (e.scrollWidth > e.clientWidth || e.scrollHeight > e.clientHeight)) cut.push(name(e));
            for (const t of e.childNodes) {
              if (t.nodeType !== Node.TEXT_NODE || !t.textContent.trim()) continue;
              const range = document.createRange();
              range.selectNodeContents(t);
              const lines = new Set([...range.getClientRects()].filter((q) => q.width > 0).map((q) => Math.round(q.top)));
              if (lines.size > 1) wrapped.push(name(e));
            }
          }
          const overlaps = [];
          const parts = [...header.children, ...document.querySelectorAll('.nav button, .who > *')].filter((e) => e.checkVisibility());
          for (const a of parts) {
            for (const b of parts) {
              if (a === b || a.contains(b) || b.contains(a) || name(a) >= name(b)) continue;
              const p = a.getBoundingClientRect();
              const q = b.getBoundingClientRect();
              if (p.left < q.right && q.left < p.right && p.top < q.bottom && q.top < p.bottom) overlaps.push(`${name(a)}/${name(b)}`);
            }
          }
          const wb = $('wallet-btn');
          return {
            outside, cut, wrapped, overlaps,
            scroll: [document.documentElement.scrollWidth, document.body.scrollWidth],
            inner: innerWidth,
            rightEdge: Math.round(box.right),
            walletWidth: wb.getBoundingClientRect().width,
            ellipsis: getComputedStyle(wb).textOverflow,
          };
        });
        assert.deepEqual(m.scroll, [width, width], `${where}: the page scrolls sideways`);
        assert.equal(m.rightEdge, width, where);
        assert.deepEqual(m.outside, [], `${where}: outside the header`);
        assert.deepEqual(m.overlaps, [], `${where}: overlapping`);
        assert.deepEqual(m.wrapped, [], `${where}: text on two lines`);
        if (state === 'name beyond the button') {
          // The one allowed cut: a name wider than the button ends in an ellipsis.
          assert.deepEqual(m.cut, ['wallet-btn'], where);
          assert.equal(m.ellipsis, 'ellipsis');
          assert.ok(m.walletWidth <= 240, where);
        } else {
          assert.deepEqual(m.cut, [], `${where}: cut off`);
        }
        if (state === 'long name') assert.ok(m.walletWidth >= 230, `${where}: the name's button is ${m.walletWidth}px wide`);
      }
    }
    assert.equal(await h.text('#wallet-btn'), HUGE);
  });
});

test('a trailer that cannot load leaves the banner picture on screen, never an empty area', async () => {
  const held = [];
  // role, how the trailer fails, whether it ends in a media error (else it is still loading)
  const cases = [
    ['library', 'its host does not resolve, as with the default settings', undefined, true],
    ['web', 'its host does not resolve, as with the default settings', undefined, true],
    ['library', 'the connection is refused', (route) => route.abort('connectionrefused'), true],
    ['library', 'the server answers 404', (route) => route.fulfill({ status: 404, contentType: 'text/html', body: 'gone' }), true],
    ['library', 'the answer is no video', (route) => route.fulfill({ status: 200, contentType: 'video/webm', body: 'no video at all' }), true],
    ['library', 'the answer breaks off', (route, trailer) => route.fulfill({ status: 200, contentType: 'video/webm', body: trailer.subarray(0, 300) }), true],
    ['library', 'the answer never comes', (route) => { held.push(route); }, false],
  ];
  for (const [role, how, media, fails] of cases) {
    const where = `${role}: ${how}`;
    await stand.withPage({ role, media }, async (h) => {
      const settled = async () => {
        if (fails) await h.until(() => h.eval(() => $('banner-video').error !== null), `${where}: the trailer's error`);
        else await h.until(() => h.media.length > 0, `${where}: the trailer's request`);
        // The page clock is paused: let the error's handlers and a paint happen in real time.
        await new Promise((r) => setTimeout(r, 100));
        await h.until(() => h.eval(() => $('banner-img').complete && $('banner-img').naturalWidth > 0), 'the picture');
      };
      // What the player sees must be the picture itself.
      const seesPicture = async (pixels) => {
        assert.equal(await h.visible('#banner-img'), true, where);
        assert.equal(await h.eval(() => $('banner-video').hidden || $('banner-video').readyState < 2), true, where);
        if (!pixels) return;
        const shown = await h.page.locator('.banner').screenshot();
        const wasHidden = await h.eval(() => {
          const v = $('banner-video');
          const before = v.hidden;
          v.hidden = true;
          return before;
        });
        const picture = await h.page.locator('.banner').screenshot();
        await h.eval((b) => { $('banner-video').hidden = b; }, wasHidden);
        assert.ok(shown.equals(picture), `${where}: the banner shows something other than the picture`);
      };
      await settled();
      assert.equal(await h.attr('#banner-img', 'src'), 'quillmar-banner.jpg');
      await seesPicture(true);

      await h.page.click('#game-kelvo');
      await settled();
      const before = h.media.length;
      assert.equal(await h.attr('#banner-img', 'src'), 'kelvo-banner.jpg');
      await seesPicture();
      if (media && fails) {
        // Chosen again, a failed trailer is tried once more; the picture stays meanwhile.
        await h.page.click('#game-kelvo');
        await h.until(() => h.media.length > before, `${where}: another try`);
        await settled();
        await seesPicture();
      }
    });
  }
  for (const route of held) route.abort().catch(() => {});
});
