// Match board timings: the 150 ms tick of the mat remote with nothing due and
// with a hold running, and a whole scripted sambo bout of 200 operations.
// Prints medians; goals are for this 2-core machine and are not asserted.
import { performance } from 'node:perf_hooks';
import { JE } from '../page/engine/index.js';
import { median } from './lib/stats.mjs';

const { Board } = JE;

function sambo() {
  return JE.newBoard({ id: 's12_m_42' }, { id: 'm7', label: 'Финал', stage: 'final' },
    { id: 'a1', name: 'Иванов Пётр', club: 'Самбо-70' }, { id: 'b1', name: 'Петров Иван', club: 'Динамо' },
    { time: 300 }, 1, 'zeved');
}

// µs per call of fn(i), median of `rounds` batches of `n` calls
function perCall(fn, n = 20000, rounds = 25) {
  const out = [];
  let sink = 0;
  for (let r = 0; r < rounds + 3; r++) {
    const t0 = performance.now();
    for (let i = 0; i < n; i++) if (fn(i) === null) sink++;
    const us = (performance.now() - t0) * 1000 / n;
    if (r >= 3) out.push(us);                           // first rounds warm the JIT
  }
  if (sink < 0) console.log(sink);
  return median(out);
}

const live = Board.hajime(sambo(), 0);
const held = Board.osae(live, 'a', 1000);
const idle = perCall(i => Board.tick(live, 1000 + (i % 100000)));
const holding = perCall(i => Board.tick(held, 1000 + (i % 15000)));

// 200 operations as a referee table produces them: starts and stops, throws,
// penalties, holds, a submission hold, take-backs, and the tick between them.
function script() {
  const ops = [];
  let t = 0;
  const at = dt => (t += dt);
  ops.push([at(0), 'hajime']);
  // net zero per round apart from the holds, which stop counting at 4, so the bout runs to the last step
  const pattern = [
    ['add', 'a', 'p1', 1], ['tick'], ['add', 'b', 'p2', 1], ['tick'], ['osae', 'b'], ['tick'], ['toketa'],
    ['tick'], ['add', 'a', 'w', 1], ['mate'], ['hajime'], ['tick'], ['pain', 'a'], ['tick'], ['painStop'],
    ['add', 'b', 'p2', -1], ['tick'], ['add', 'a', 'p1', -1], ['add', 'a', 'w', -1], ['osae', 'a'], ['toketa'],
  ];
  let k = 0;
  while (ops.length < 199) {
    const [op, ...args] = pattern[k++ % pattern.length];
    ops.push([at(op === 'toketa' ? 11000 : 150), op, ...args]);
  }
  ops.push([at(150), 'mate']);
  return ops;
}
const steps = script();
function bout() {
  let b = sambo();
  for (const [t, op, ...args] of steps) {
    if (op === 'tick') { const r = Board.tick(b, t); if (r) b = r; } else b = Board[op](b, ...args, t);
  }
  return b;
}
const last = bout();
const bouts = [];
for (let r = 0; r < 230; r++) {
  const t0 = performance.now();
  bout();
  if (r >= 30) bouts.push(performance.now() - t0);
}

const rows = [
  ['Board.tick, nothing due', idle.toFixed(3) + ' µs', '≤ 5 µs'],
  ['Board.tick, hold running', holding.toFixed(3) + ' µs', '≤ 50 µs'],
  [`sambo bout, ${steps.length} operations (log ${last.log.length}, phase ${last.phase})`, median(bouts).toFixed(3) + ' ms', '≤ 5 ms'],
];
const w0 = Math.max(...rows.map(r => r[0].length)), w1 = Math.max(...rows.map(r => r[1].length));
console.log('case'.padEnd(w0), ' ', 'median'.padStart(w1), ' ', 'goal');
for (const [a, b, c] of rows) console.log(a.padEnd(w0), ' ', b.padStart(w1), ' ', c);
