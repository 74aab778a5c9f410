import { test } from 'node:test';
import assert from 'node:assert/strict';
import { state, eff, catList } from '../../data/state.js';
import { asOpen } from '../tab-istoriya.js';

test('a record stands in for the open tournament while its documents are made, and always steps back', () => {
  const open = { settings: { name: 'Открытый', sport: 'zeved' }, athletes: { a: { id: 'a' } }, cats: {}, tatami: { t1: { seq: 1 } } };
  Object.assign(state, open);
  const rec = { data: { settings: { name: 'Из истории', sport: 'zeved' }, athletes: { b: { id: 'b', status: 'ok', age: 'u9', g: 'm', cat: '30' } }, cats: {} } };
  const seen = asOpen(rec, () => [eff().name, Object.keys(state.athletes), catList().map(c => c.id), Object.keys(state.tatami)]);
  assert.deepEqual(seen, ['Из истории', ['b'], ['u9_m_30'], []]);
  assert.equal(eff().name, 'Открытый');
  assert.throws(() => asOpen(rec, () => { throw new Error('broken document'); }), /broken document/);
  for (const k of ['settings', 'athletes', 'cats', 'tatami']) assert.equal(state[k], open[k], k);
});
