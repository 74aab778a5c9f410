// Figures of the draw engine and the draw tab: medians on this machine.
//   node bench/engine_draw.mjs          (the Chromium figures need make build)
import { performance } from 'node:perf_hooks';
import { buildDraw } from '../page/engine/draw.js';
import { resolver } from '../page/engine/resolver.js';
import { computePlaces } from '../page/engine/places.js';
import { spread } from '../page/engine/schedule.js';
import { lcg, withRes, res } from '../page/engine/test/fixtures.mjs';

const median = xs => { const s = xs.slice().sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
function measure(fn, runs) {
  for (let i = 0; i < Math.min(5, runs); i++) fn(); // warm-up
  const t = [];
  for (let i = 0; i < runs; i++) { const a = performance.now(); fn(); t.push(performance.now() - a); }
  return median(t);
}

const rows = [];
const s = { sport: 'zeved', tatami: 4, gap: 0.5, ages: [{ id: 'u9', time: 90 }] };

// A finished 64-athlete repf category.
const list = Array.from({ length: 64 }, (_, i) => ({ id: 'x' + i, club: 'club' + (i % 9), seed: i < 8 ? i + 1 : 0 }));
let cat = { id: 'c', drawnAt: 1, ...buildDraw(list, 'repf', s, lcg(3)) };
const rnd = lcg(9);
for (;;) {
  const rv = resolver(cat, s);
  const m = cat.matches.find(x => rv.st(x.id).status === 'ready');
  if (!m) break;
  cat = withRes(cat, m.id, res(rv.st(m.id), rnd() < 0.5 ? 'a' : 'b', 'chist'));
}
const check = computePlaces(cat, s);
if (!check.finished || check.rows.length !== 64) throw new Error('the 64-athlete category did not finish');
rows.push(['resolver + computePlaces, finished repf of 64 (' + cat.matches.length + ' bouts)',
  measure(() => { const rv = resolver(cat, s); computePlaces(cat, s, rv); }, 200), 5]);

// spread over 4 mats for 150 undrawn categories of 2–20 athletes.
const systems = ['auto', 'repf', 'ko', 'repfin', 'groups', 'fours'];
const cats = Array.from({ length: 150 }, (_, i) => {
  const n = 2 + (i * 7) % 19;
  return { id: 'c' + i, age: 'u9', roster: Array.from({ length: n }, (_, k) => `a${i}_${k}`), sysChoice: systems[i % systems.length], system: 'auto', tatami: 0, order: 999, matches: [], slots: [] };
});
rows.push(['spread, 150 categories on 4 mats', measure(() => spread(cats, s), 15), 200]);

// The Chromium figures (drawAll, the draw tab) follow once the tab is built.

const w = Math.max(...rows.map(r => r[0].length));
console.log('measure'.padEnd(w) + '  median ms   goal ms');
for (const [name, ms, goal] of rows) {
  console.log(name.padEnd(w) + '  ' + (Number.isFinite(ms) ? ms.toFixed(2) : '—').padStart(9) + '  ' + (Number.isFinite(goal) ? String(goal) : '').padStart(8));
}
