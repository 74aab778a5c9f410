// Rest chips of the mat queue.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { lastFought, restLeft } from '../rest.js';

test('rest chip: minutes of rest left, rounded up', () => {
  const now = 10_000_000;
  const c = { matches: [{ res: { aId: 'x', bId: 'y', at: now - 3 * 60000 } }, { res: { aId: 'x', bId: 'z', at: now - 20 * 60000 } }] };
  const last = lastFought([c]);
  assert.equal(restLeft(last, 'x', 10, now), 7);
  assert.equal(restLeft(last, 'z', 10, now), 0);
  assert.equal(restLeft(last, 'nobody', 10, now), 0);
  assert.equal(restLeft(last, 'y', 10, now - 59000 + 1), 8);
});
