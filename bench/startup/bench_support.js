// Summaries and clean-up shared by the benchmark drivers.
'use strict';
const fs = require('node:fs');

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  const median = sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  const mean = sorted.reduce((sum, v) => sum + v, 0) / sorted.length;
  return { n: sorted.length, median, mean, min: sorted[0], max: sorted[sorted.length - 1] };
}

function describe(s, unit) {
  const f = (v) => v.toFixed(unit === 'µs' ? 2 : 1);
  return `median ${f(s.median)} ${unit}, mean ${f(s.mean)} ${unit}, min ${f(s.min)} ${unit}, max ${f(s.max)} ${unit} (n=${s.n})`;
}

// The web engine's helper processes may still write into a home for a moment after the host
// exits; a leftover temporary folder is no reason to lose the figures.
function removeHome(home) {
  try {
    fs.rmSync(home.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  } catch (error) {
    console.error(`left ${home.root} behind: ${error.message}`);
  }
}

module.exports = { summary, describe, removeHome };
