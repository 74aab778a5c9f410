import { test } from 'node:test';
import assert from 'node:assert/strict';
import { alignStep, startMoment } from '../align.js';

test('start moment: running clock, hold and submission hold', () => {
  const b = (running, since, osae = 0, pain = 0) => ({ time: { running, since }, osae: { side: osae ? 'a' : null, since: osae }, pain: { side: null, since: pain } });
  assert.equal(startMoment(b(true, 500)), 500);
  assert.equal(startMoment(b(false, 500)), 0, 'a stopped clock has no start');
  assert.equal(startMoment(b(true, 500, 900)), 900);
  assert.equal(startMoment(b(true, 500, 900, 1200)), 1200);
  assert.equal(startMoment(null), 0);
});

test('alignment steps: the first board counts on the own clock, a new start from its arrival', () => {
  const steps = [
    // [start, local now, own remote, offset after]
    [1000, 5000, false, 0],          // first board after loading: offset 0
    [1000, 6000, false, 0],          // the same start again: unchanged
    [8000, 15000, false, 7000],      // a new start arrives: count from now
    [0, 16000, false, 7000],         // clock stopped: unchanged
    [20000, 27500, false, 7500],
    [30000, 31000, true, 0],         // this window runs the mat's remote: never shifted
  ];
  let rec;
  for (const [start, now, own, off] of steps) {
    rec = alignStep(rec, start, now, own);
    assert.equal(rec.off, off, `start ${start} at ${now}`);
    assert.equal(rec.last, start);
  }
});
