// Rest chips of the mat queue.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { lastFought, restLeft, restingChoice } from '../rest.js';

test('rest chip: minutes of rest left, rounded up', () => {
  const now = 10_000_000;
  const c = { matches: [{ res: { aId: 'x', bId: 'y', at: now - 3 * 60000 } }, { res: { aId: 'x', bId: 'z', at: now - 20 * 60000 } }] };
  const last = lastFought([c]);
  assert.equal(restLeft(last, 'x', 10, now), 7);
  assert.equal(restLeft(last, 'z', 10, now), 0);
  assert.equal(restLeft(last, 'nobody', 10, now), 0);
  assert.equal(restLeft(last, 'y', 10, now - 59000 + 1), 8);
});

test('next pair after a recorded bout: asked only when the first pair rests and a later one does not', () => {
  const now = 10_000_000;
  const last = { x: now - 3 * 60000, y: now - 60000, z: now - 30 * 60000 };
  const e = (a, b) => ({ st: { a, b } });
  const cases = [
    [[e('x', 'u'), e('v', 'w'), e('z', 'q')], 1, ['x']],       // the first rests: the first pair without a resting one
    [[e('x', 'y'), e('x', 'v'), e('z', 'w')], 2, ['x', 'y']],   // both rest; a later pair with x is no choice
    [[e('z', 'u'), e('x', 'v')], null],                         // nobody of the first rests: called as before
    [[e('x', 'u'), e('y', 'v')], null],                         // every other pair rests too: called as before, with the chip
    [[], null],
  ];
  for (const [q, alt, ids] of cases) {
    const r = restingChoice(q, last, 10, now);
    if (alt == null) { assert.equal(r, null, JSON.stringify(q)); continue; }
    assert.equal(r.first, q[0]);
    assert.equal(r.alt, q[alt]);
    assert.deepEqual(r.resting.map(x => x.id), ids);
  }
  assert.deepEqual(restingChoice([e('x', 'u'), e('v', 'w')], last, 10, now).resting, [{ id: 'x', left: 7 }]);
});
