import { test } from 'node:test';
import assert from 'node:assert/strict';
import { matchCounts } from '../tab-turnir.js';
import { drawn, roster, playAll, withRes, res } from '../../engine/test/fixtures.mjs';
import { resolver } from '../../engine/resolver.js';

test('tile "схваток проведено": bouts fought of those that will be fought, byes left out', () => {
  const fresh = drawn(roster(5), 'ko');          // 4 real bouts, 3 byes
  const first = fresh.matches.find(m => resolver(fresh, {}).st(m.id).status === 'ready');
  const one = withRes(fresh, first.id, res(resolver(fresh, {}).st(first.id)));
  const undrawn = { id: 'u', roster: ['p', 'q'], matches: [] };
  const cases = [
    ['nothing fought', [fresh], [0, 4]],
    ['one bout fought', [one], [1, 4]],
    ['all fought', [playAll(fresh)], [4, 4]],
    ['with an undrawn category beside', [one, undrawn], [1, 4]],
  ];
  for (const [name, list, want] of cases) assert.deepEqual(matchCounts(list, {}), want, name);
});
