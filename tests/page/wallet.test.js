'use strict';
// My Wallet: balances read from stand-in JSON-RPC endpoints under their own
// names, endpoint fall-through and time limit, late replies of an older
// sign-in, and the operator and ASSET groups.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStand } = require('./lib/harness');
const { testSettings } = require('./lib/site');
const { startRpc } = require('./lib/rpc');

const SAND = '0x00000000000000000000000000000000005a4d01';
let rpc;
let stand;
before(async () => {
  rpc = await startRpc({
    robinhood: { host: 'rpc.robinhood.test' },
    ronin: { host: 'rpc.ronin.test', path: '/rpc' },
    polygon1: { host: 'rpc1.polygon.test' },
    polygon2: { host: 'rpc2.polygon.test' },
  });
  stand = await startStand({
    makeSettings: (svc) => {
      const s = testSettings(svc);
      s.rpc = { robinhood: [rpc.urls.robinhood], ronin: [rpc.urls.ronin], polygon: [rpc.urls.polygon1, rpc.urls.polygon2] };
      s.contracts.sand_polygon = SAND;
      return s;
    },
  });
  rpc.allow(stand.site.origin);
});
after(async () => {
  await stand.close();
  await rpc.close();
});

const A = '0x1234567890abcdef1234567890abcdef12345678';
const B = '0xfedcba0987654321fedcba0987654321fedcba09';
const E18 = 10n ** 18n;
const RPC_LIMIT_MS = 6000;

async function withWallet(body) {
  rpc.reset();
  await stand.withPage({}, async (h) => {
    await h.settle();
    await body(h);
  });
}

const signIn = (h, address) => h.eval((a) => setWallet(a, 'tok-' + a.slice(2, 6)), address);
const cells = (h) => h.eval(() => [...document.querySelectorAll('#w-tokens .tok')].map((c) => c.querySelector('.tok-val').textContent));
const cellsSettled = (h) => h.until(async () => {
  const v = await cells(h);
  return v.length === 4 && v.every((t) => !t.startsWith('…')) && v;
}, 'the four balances');

test('amount: the balance text', async () => {
  const cases = [
    [0, '0'], [0.00005, '<0.0001'], [0.0001, '0.0001'], [0.5, '0.5'], [0.123456, '0.1235'], [12.3456, '12.35'],
    [999.999, '1,000'], [1234.567, '1,235'], [null, '-'], [undefined, '-'], [NaN, '-'], [Infinity, '-'], ['5', '-'],
  ];
  await withWallet(async (h) => {
    const got = await h.eval((list) => list.map((v) => amount(v)), cases.map(([v]) => v));
    assert.deepEqual(got, cases.map(([, want]) => want));
  });
});

test('a token cell holds its amount at both window sizes', async () => {
  for (const viewport of [{ width: 900, height: 600 }, { width: 1280, height: 800 }]) {
    rpc.reset();
    rpc.native('ronin', A, 123456789n * E18);
    rpc.erc20('polygon1', SAND, A, 10n ** 12n * E18);
    await stand.withPage({ viewport }, async (h) => {
      await signIn(h, A);
      await h.eval(() => show('wallet'));
      assert.deepEqual(await cellsSettled(h), ['0 ETH', '123,456,789 RON', '0 POL', '1,000,000,000,000 SAND']);
      const bad = await h.eval(() => [...document.querySelectorAll('#w-tokens .tok')].flatMap((c) => {
        const box = c.getBoundingClientRect();
        const inner = { left: box.left + c.clientLeft + parseFloat(getComputedStyle(c).paddingLeft), right: box.right - c.clientLeft - parseFloat(getComputedStyle(c).paddingRight) };
        return [...c.querySelectorAll('*')].filter((e) => {
          const r = e.getBoundingClientRect();
          return r.right > inner.right + 0.5 || r.left < inner.left - 0.5 || e.scrollWidth > e.clientWidth + (e.tagName === 'IMG' ? Infinity : 0);
        }).map((e) => `${c.querySelector('.tok-val').textContent}: ${e.className} ${Math.round(e.getBoundingClientRect().right)} > ${Math.round(inner.right)}`);
      }));
      assert.deepEqual(bad, [], JSON.stringify(viewport));
      const grid = await h.eval(() => [$('w-tokens').scrollWidth, $('w-tokens').clientWidth]);
      assert.ok(grid[0] <= grid[1], `the grid does not scroll sideways: ${grid}`);
    });
  }
});

test('sign-in: four balances from their chains, each request as the endpoint expects it', async () => {
  const mixed = '0xAbCdEf0123456789abcdef0123456789ABCDEF01';
  await withWallet(async (h) => {
    rpc.native('robinhood', A, 0);
    rpc.native('ronin', A, 12345600000000000000n);
    rpc.native('polygon1', A, 50000000000000n);
    // Far above 2^53 wei: the whole units stay exact.
    rpc.erc20('polygon1', SAND, A, 1234567n * E18 + 890000000000000000n);
    const ronHeld = rpc.held();
    rpc.plan('ronin', ronHeld.plan);
    await signIn(h, A);
    await h.until(async () => (await cells(h)).filter((t) => !t.startsWith('…')).length === 3, 'three balances');
    assert.deepEqual(await cells(h), ['0 ETH', '… RON', '<0.0001 POL', '1,234,568 SAND']);
    ronHeld.release();
    assert.deepEqual(await cellsSettled(h), ['0 ETH', '12.35 RON', '<0.0001 POL', '1,234,568 SAND']);

    const looks = await h.eval(() => [...document.querySelectorAll('#w-tokens .cell.tok')].map((c) => {
      const i = c.querySelector('img');
      return [i.getAttribute('src'), i.alt, i.title, c.querySelector('.tok-where').textContent];
    }));
    assert.deepEqual(looks, [
      ['img/robinhood.png', 'Robinhood Chain', 'Robinhood Chain', 'Robinhood Chain'],
      ['img/ronin.png', 'Ronin', 'Ronin', 'Ronin'],
      ['img/polygon.png', 'Polygon', 'Polygon', 'Polygon'],
      ['img/sand.png', 'Polygon', 'Polygon', 'Polygon'],
    ]);

    const byEndpoint = Object.fromEntries(['robinhood', 'ronin', 'polygon1', 'polygon2'].map((n) => [n, rpc.calls(n)]));
    assert.equal(byEndpoint.polygon2.length, 0, 'the second Polygon endpoint is not asked while the first answers');
    assert.equal(byEndpoint.robinhood[0].host, new URL(rpc.urls.robinhood).host, 'reached under its own name');
    assert.equal(byEndpoint.ronin[0].path, '/rpc');
    for (const call of [...byEndpoint.robinhood, ...byEndpoint.ronin, ...byEndpoint.polygon1]) {
      assert.equal(call.contentType, 'application/json');
      assert.equal(call.body.jsonrpc, '2.0');
      assert.equal(call.body.id, 1);
    }
    assert.deepEqual(byEndpoint.robinhood[0].body.params, [A, 'latest']);
    assert.equal(byEndpoint.robinhood[0].body.method, 'eth_getBalance');
    const sandCall = byEndpoint.polygon1.find((c) => c.body.method === 'eth_call');
    assert.deepEqual(sandCall.body.params, [{ to: SAND, data: '0x70a08231' + '0'.repeat(24) + A.slice(2) }, 'latest'],
      'balanceOf for the contract of the settings file');

    // An address in mixed case is sent in lower case, filled to 64 digits.
    rpc.erc20('polygon1', SAND, mixed, 2n * E18);
    assert.equal(await h.eval((a) => rpcBalance(TOKENS.find((t) => t.id === 'sand'), a), mixed), 2);
    const last = rpc.calls('polygon1').at(-1).body.params[0].data;
    assert.equal(last, '0x70a08231000000000000000000000000abcdef0123456789abcdef0123456789abcdef01');
    assert.equal(last.length, 10 + 64);
  });
});

test('results that are not a balance: the next endpoint, "0x" counts as 0, none at all shows -', async () => {
  const failures = [
    ['dropped connection', { fail: true }],
    ['not JSON', { raw: '<html>busy</html>' }],
    ['an error instead of a result', { json: { jsonrpc: '2.0', id: 1, error: { code: -32000, message: 'limit' } } }],
    ['a result that is not a text', { json: { jsonrpc: '2.0', id: 1, result: 5 } }],
    ['a result that is not hexadecimal', { json: { jsonrpc: '2.0', id: 1, result: '0xzz' } }],
    ['a decimal result', { json: { jsonrpc: '2.0', id: 1, result: '1000' } }],
  ];
  for (const [what, plan] of failures) {
    await withWallet(async (h) => {
      rpc.plan('polygon1', plan, plan);
      rpc.native('polygon2', A, 3n * E18 / 2n);
      rpc.erc20('polygon2', SAND, A, 7n * E18);
      rpc.plan('robinhood', { json: { jsonrpc: '2.0', id: 1, result: '0x' } });
      rpc.plan('ronin', { fail: true });
      await signIn(h, A);
      assert.deepEqual(await cellsSettled(h), ['0 ETH', '- RON', '1.5 POL', '7 SAND'], what);
      assert.equal(rpc.calls('polygon2').length, 2, what);
    });
  }
});

test('a hung endpoint gives way to the next one at its time limit', async () => {
  await withWallet(async (h) => {
    rpc.plan('polygon1', { hang: true }, { hang: true });
    rpc.native('polygon2', A, 4n * E18);
    rpc.erc20('polygon2', SAND, A, 9n * E18);
    await signIn(h, A);
    await h.until(() => rpc.calls('polygon1').length === 2, 'both Polygon calls to reach the hung endpoint');
    await h.context.clock.runFor(RPC_LIMIT_MS - 1);
    await new Promise((r) => setTimeout(r, 200));
    assert.deepEqual((await cells(h)).slice(2), ['… POL', '… SAND']);
    assert.equal(rpc.calls('polygon2').length, 0);
    await h.context.clock.runFor(1);
    assert.deepEqual((await cellsSettled(h)).slice(2), ['4 POL', '9 SAND']);
  });
});

test('signing out and into another wallet before the replies: only the second wallet shows', async () => {
  await withWallet(async (h) => {
    const held = { rh: rpc.held(), pol: rpc.held(), props: stand.svc.held() };
    rpc.plan('robinhood', held.rh.plan);
    rpc.plan('polygon1', held.pol.plan);
    stand.svc.script('GET', '/api/props', held.props.plan, { json: { owned: [{ url: 'https://assets.test/b/1', name: 'B land', tokenId: 1 }] } });
    rpc.native('robinhood', B, 2n * E18);
    rpc.native('polygon1', B, 3n * E18);
    rpc.native('ronin', B, 5n * E18);
    await signIn(h, A);
    await stand.svc.waitFor((e) => e.path === '/api/props' && e.query.owner === A);
    await h.eval(() => logOut());
    await signIn(h, B);
    await h.until(async () => (await cells(h))[2] === '3 POL', 'the second wallet');
    held.rh.release({ json: { jsonrpc: '2.0', id: 1, result: '0x' + (100n * E18).toString(16) } });
    held.pol.release({ json: { jsonrpc: '2.0', id: 1, result: '0x' + (100n * E18).toString(16) } });
    held.props.release({ json: { owned: [{ url: 'https://assets.test/a/1', name: 'A land', tokenId: 9 }] } });
    await h.settle();
    assert.deepEqual(await cellsSettled(h), ['2 ETH', '5 RON', '3 POL', '0 SAND']);
    assert.deepEqual(await h.eval(() => [...document.querySelectorAll('#w-nfts a.card h4')].map((e) => e.textContent)), ['B land']);
    assert.equal(await h.text('#w-addr'), B);
  });
});

const OPS = [
  // Minted in this order: numbers 1 to 4 on Robinhood Chain and Ronin.
  { tokenId: 10, chain: 'robinhood', mintedAt: 1000, name: 'Vex', rank: 5, prestige: 1, qcash: 1234, owner: A.toUpperCase().replace('0X', '0x') },
  { tokenId: 11, mintedAt: 2000, name: 'Kestrel', rank: 9, prestige: 0, qcash: 50, owner: A, listing: { eth: 0.123456, url: 'https://market.test/11' } },
  { tokenId: 3, chain: 'ronin', mintedAt: 1500, name: 'Someone else', rank: 1, prestige: 0, qcash: 1, owner: B },
  { tokenId: 12, chain: 'robinhood', mintedAt: 3000, rank: 2, prestige: 0, qcash: 0, owner: A, listing: { eth: 1.5, currency: 'WETH' } },
];

test('operator groups: the wallet\'s own per chain, in the Characters order, and a chain with none', async () => {
  await withWallet(async (h) => {
    stand.svc.script('GET', '/api/operators', { json: { roster: OPS, chains: [] } });
    await signIn(h, A);
    await h.settle();
    const groups = await h.eval(() => {
      const box = $('w-nfts');
      return [...box.querySelectorAll('.chain-head')].map((head) => ({
        name: head.querySelector('.chain-name').textContent,
        icon: head.querySelector('img').alt,
        count: head.querySelector('.mono')?.textContent ?? null,
        cards: [...head.nextElementSibling.children].map((c) => (c.matches('p') ? [c.textContent] : [...c.querySelectorAll('h4, p')].map((p) => p.textContent))),
      }));
    });
    assert.deepEqual(groups, [
      {
        name: 'Robinhood Chain', icon: 'Robinhood Chain', count: '3',
        cards: [
          ['-', 'Operator #4 · Rank 2', 'Listed for 1.5 WETH'],
          ['Kestrel', 'Operator #3 · Rank 9', 'Listed for 0.1235 ETH'],
          ['Vex', 'Operator #1 · P1 · Rank 5', '1,234 QCASH'],
        ],
      },
      { name: 'Ronin', icon: 'Ronin', count: '0', cards: [['No QUILLMAR operators on Ronin.']] },
    ]);
    // Operator cards are not links; a new sort order shows at the next redraw.
    assert.equal(await h.eval(() => $('w-nfts').querySelectorAll('a').length), 0);
    await h.page.click('#tab-characters');
    await h.page.click('#ops-sorts [data-sort="qcash"]');
    await h.eval(() => renderNfts());
    assert.deepEqual(await h.eval(() => [...$('w-nfts').querySelectorAll('.card h4')].map((e) => e.textContent)), ['Vex', 'Kestrel', '-']);
  });
});

test('operator faces: the size goes by the length of the name, and names go in as text', async () => {
  const names = [['Abcde', 40], ['Abcdef', 28], ['Abcdefgh', 28], ['Abcdefghi', 22], ['Abcdefghijk', 22],
    ['Abcdefghijkl', 17], ['Abcdefghijklmno', 17], ['Abcdefghijklmnop', 14], ['<b>x</b>', 28]];
  await withWallet(async (h) => {
    const roster = names.map(([name], i) => ({ tokenId: i + 1, mintedAt: 1000 + i, name, owner: A, rank: 1 }));
    stand.svc.script('GET', '/api/operators', { json: { roster, chains: [] } });
    await signIn(h, A);
    await h.settle();
    const faces = await h.eval(() => [...$('w-nfts').querySelectorAll('.face')].map((f) => [f.textContent, f.style.fontSize, f.children.length]));
    assert.deepEqual(faces.sort(), names.map(([n, px]) => [n, px + 'px', 0]).sort());
  });
});

test('operator groups without a roster: Loading while a request runs, then the market note', async () => {
  await withWallet(async (h) => {
    // The page's own first load fails; the sign-in's forced reload is held.
    const held = stand.svc.held();
    stand.svc.script('GET', '/api/operators', { fail: true }, held.plan);
    await h.page.reload();
    await h.settle();
    assert.equal(await h.eval(() => roster), null);
    const loads = stand.svc.requests('GET', '/api/operators').length;
    await signIn(h, A);
    await h.until(() => stand.svc.requests('GET', '/api/operators').length === loads + 1, 'the forced roster reload');
    const notes = () => h.eval(() => [...$('w-nfts').querySelectorAll('.cards .note')].map((n) => n.textContent));
    const counts = () => h.eval(() => [...$('w-nfts').querySelectorAll('.chain-head')].map((x) => x.querySelector('.mono')?.textContent ?? null));
    assert.deepEqual(await notes(h), ['Loading…', 'Loading…']);
    assert.deepEqual(await counts(), [null, null]);
    held.release({ fail: true });
    await h.settle();
    assert.deepEqual(await notes(h), ['Could not reach the QUILLMAR market.', 'Could not reach the QUILLMAR market.']);
    assert.deepEqual(await counts(), [null, null]);
  });
});

test('ASSETs: a Polygon group of cards, links only to web addresses', async () => {
  const owned = [
    { url: 'https://assets.test/asset/77', image: 'https://assets.test/77.png', name: 'Harbour', tokenId: 77 },
    { url: 'javascript:alert(1)', image: 'javascript:alert(2)', tokenId: 78 },
    { url: 'https://assets.test/asset/79', tokenId: 79, name: '' },
  ];
  await withWallet(async (h) => {
    await h.pictures();
    stand.svc.script('GET', '/api/props', { json: { owned } });
    await signIn(h, A);
    await h.settle();
    const req = stand.svc.requests('GET', '/api/props').at(-1);
    assert.equal(req.query.owner, A);
    assert.equal(req.headers.authorization, undefined);
    const group = await h.eval(() => {
      const heads = [...$('w-nfts').querySelectorAll('.chain-head')];
      const head = heads[2];
      return {
        heads: heads.map((x) => x.querySelector('.chain-name').textContent),
        count: head.querySelector('.mono').textContent,
        cards: [...head.nextElementSibling.children].map((c) => ({
          tag: c.tagName, href: c.getAttribute('href'), target: c.getAttribute('target'), rel: c.getAttribute('rel'),
          pic: c.querySelector('img')?.getAttribute('src') ?? null,
          face: c.querySelector('.face')?.textContent ?? null,
          lines: [...c.querySelectorAll('h4, p')].map((p) => p.textContent),
        })),
      };
    });
    assert.deepEqual(group.heads, ['Robinhood Chain', 'Ronin', 'Polygon']);
    assert.equal(group.count, '3');
    assert.deepEqual(group.cards, [
      { tag: 'A', href: 'https://assets.test/asset/77', target: '_blank', rel: 'noopener', pic: 'https://assets.test/77.png', face: null, lines: ['Harbour', 'The Sandbox ASSET'] },
      { tag: 'A', href: null, target: null, rel: null, pic: null, face: 'S', lines: ['ASSET #78', 'The Sandbox ASSET'] },
      { tag: 'A', href: 'https://assets.test/asset/79', target: '_blank', rel: 'noopener', pic: null, face: 'S', lines: ['ASSET #79', 'The Sandbox ASSET'] },
    ]);
  });
});

test('no ASSET group while the list loads or when it is empty; a failed list says so', async () => {
  const FAILED = 'Could not load your ASSETs. GLIMRA tries again when you come back to My Wallet.';
  // [the answer, whether it is a failure]
  const answers = [
    [{ json: { owned: [] } }, false],
    [{ json: { owned: 'none' } }, true], [{ json: {} }, true], [{ fail: true }, true],
    [{ raw: 'oops' }, true], [{ status: 500, json: { error: 'down' } }, true],
  ];
  for (const [answer, failure] of answers) {
    await withWallet(async (h) => {
      const held = stand.svc.held();
      stand.svc.script('GET', '/api/props', held.plan);
      await signIn(h, A);
      await stand.svc.waitFor((e) => e.path === '/api/props');
      const heads = () => h.eval(() => [...$('w-nfts').querySelectorAll('.chain-name')].map((x) => x.textContent));
      const last = () => h.eval(() => $('w-nfts').lastElementChild.textContent);
      assert.deepEqual(await heads(), ['Robinhood Chain', 'Ronin']);
      held.release(answer);
      await h.settle();
      const what = JSON.stringify(answer);
      if (failure) {
        assert.deepEqual(await heads(), ['Robinhood Chain', 'Ronin', 'Polygon'], what);
        assert.equal(await last(), FAILED, what);
      } else {
        assert.deepEqual(await heads(), ['Robinhood Chain', 'Ronin'], what);
        assert.deepEqual(await h.eval(() => ownedProps), [], what);
      }
    });
  }
});

test('a failed ASSET list is asked for again when My Wallet is shown again, and only then', async () => {
  await withWallet(async (h) => {
    stand.svc.script('GET', '/api/props', { status: 500, json: { error: 'down' } });
    stand.svc.always('GET', '/api/props', { json: { owned: [{ url: 'https://www.sandbox.example/a/7', name: 'Plot', tokenId: 7 }] } });
    await signIn(h, A);
    await h.until(async () => /Could not load your ASSETs/.test(await h.text('#w-nfts')), 'the failed list');
    assert.equal(stand.svc.requests('GET', '/api/props').length, 1);
    await h.eval(() => show('wallet'));
    await h.until(async () => (await h.eval(() => $('w-nfts').querySelectorAll('a.card').length)) === 1, 'the ASSET card');
    assert.doesNotMatch(await h.text('#w-nfts'), /Could not/);
    await h.eval(() => { show('library'); show('wallet'); });
    await h.settle();
    assert.equal(stand.svc.requests('GET', '/api/props').length, 2, 'a list once had is not asked again');
  });
});

test('the sign-in box stays after the wallet signs out; the next sign-in empties and reloads it', async () => {
  await withWallet(async (h) => {
    rpc.native('robinhood', A, 5n * E18);
    await signIn(h, A);
    assert.equal((await cellsSettled(h))[0], '5 ETH');
    await h.eval(() => logOut());
    assert.equal(await h.eval(() => $('w-on').hidden), true);
    const asked = rpc.calls('robinhood').length;
    rpc.native('robinhood', B, 6n * E18);
    await signIn(h, B);
    assert.equal((await h.eval(() => $('w-tokens').children.length)), 4, 'one cell per token, not eight');
    assert.equal((await cellsSettled(h))[0], '6 ETH');
    assert.equal(rpc.calls('robinhood').length, asked + 1);
  });
});
