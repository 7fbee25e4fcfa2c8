'use strict';
// Writes the reference screenshot of the library view at 1280x800, the way a
// reviewer sees the page in the library window: fonts, pictures and trailer in place.

const path = require('path');
const { startStand } = require('./lib/harness');

const OUT = path.join(__dirname, 'reference', 'library-1280x800.png');

(async () => {
  const stand = await startStand();
  try {
    await stand.withPage({ media: true, viewport: { width: 1280, height: 800 } }, async (h) => {
      await h.eval(() => Promise.all([...document.fonts].map((f) => f.load())));
      await h.eval(() => Promise.all([...document.images].map((i) => (i.complete ? null : new Promise((r) => { i.onload = r; i.onerror = r; })))));
      await h.until(() => h.eval(() => $('banner-video').currentTime > 0.3), 'the trailer to show a frame', 15000);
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
