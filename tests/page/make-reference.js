'use strict';
// Writes the reference screenshot of the library view at 1280x800, the way a
// reviewer sees the page in the library window with the release settings:
// fonts and pictures in place, and the trailer as it really fares (its
// placeholder host does not resolve, so the banner picture shows).

const path = require('path');
const { startStand } = require('./lib/harness');
const { DEFAULTS } = require('./lib/site');

const OUT = path.join(__dirname, 'reference', 'library-1280x800.png');

(async () => {
  const stand = await startStand({ makeSettings: () => structuredClone(DEFAULTS) });
  try {
    await stand.withPage({ viewport: { width: 1280, height: 800 } }, async (h) => {
      await h.eval(() => Promise.all([...document.fonts].map((f) => f.load())));
      await h.eval(() => Promise.all([...document.images].map((i) => (i.complete ? null : new Promise((r) => { i.onload = r; i.onerror = r; })))));
      await h.until(() => h.eval(() => $('banner-video').error !== null || $('banner-video').readyState >= 2), 'the trailer to load or fail', 15000);
      await new Promise((r) => setTimeout(r, 200));
      await h.page.screenshot({ path: OUT });
    });
  } finally {
    await stand.close();
  }
  console.log(`wrote ${path.relative(process.cwd(), OUT)}`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
