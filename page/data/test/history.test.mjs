import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeRecord, records, recordDate, sportName, fileTag } from '../history.js';

test('a record: summary of the copy, hall settings left behind, its id inside', () => {
  const copy = {
    settings: { name: 'Кубок', date: '2026-05-01', place: 'Зал', sport: 'zeved', adminId: 'd', adminPin: 'p', sound: {}, archId: 'old' },
    athletes: { a: { status: 'ok' }, b: { status: 'ok' }, c: { status: 'reg' }, d: { status: 'out' } },
    cats: {
      c1: { matches: [{ id: 'm1', res: { win: 'a' } }, { id: 'm2' }] },
      c2: { system: 'solo', matches: [] },
      c3: { matches: [] },
      c4: { matches: [{ id: 'm1', res: {} }, { id: 'm2', res: {} }] },
    },
  };
  const r = makeRecord(copy, 'a1', 5);
  assert.deepEqual({ ...r, data: undefined }, { id: 'a1', name: 'Кубок', date: '2026-05-01', place: 'Зал', sport: 'zeved', n: 2, cats: 3, bouts: 3, savedAt: 5, data: undefined });
  assert.deepEqual(r.data.settings, { name: 'Кубок', date: '2026-05-01', place: 'Зал', sport: 'zeved', archId: 'a1' });
  assert.equal(copy.settings.adminId, 'd', 'the open tournament is not touched');
  const bare = makeRecord({ settings: {}, athletes: { x: { status: 'reg' } }, cats: {} }, 'a2', 6);
  assert.deepEqual([bare.name, bare.date, bare.sport, bare.n, bare.cats], ['Без названия', '', 'judo', 1, 0]);
});

test('the list: newest tournament date first, then newest saving; pictures are no tournaments', () => {
  const r = (id, date, savedAt) => ({ id, date, savedAt, data: { settings: {} } });
  const list = records({ x: r('x', '2025-01-01', 9), y: r('y', '2026-03-01', 1), z: r('z', '2026-03-01', 2), e: r('e', '', 50), m: { id: 'm', media: 1, url: '/media/m' } });
  assert.deepEqual(list.map(x => x.id), ['z', 'y', 'x', 'e']);
  assert.deepEqual(['2026-05-01', 'май 2026', ''].map(recordDate), ['01.05.2026', 'май 2026', '—']);
  assert.deepEqual(['zeved', 'games', 'judo', undefined, 'box'].map(sportName), ['Самбо', 'Игры в борьбу', 'Дзюдо', 'Дзюдо', 'Дзюдо']);
  assert.deepEqual([fileTag({ id: 'a1', date: '2026-05-01' }), fileTag({ id: 'a1', date: '' }), fileTag({ id: 'a1', date: '1/2: 3' })], ['2026-05-01', 'a1', '1_2_3']);
});
