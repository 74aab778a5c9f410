import { test } from 'node:test';
import assert from 'node:assert/strict';
import { resolver, refText, progress } from '../resolver.js';
import { EMPTY, UNK, seedOrder } from '../draw.js';
import { boutEstimate } from '../schedule.js';
import { roster, drawn, res, withRes, playAll, lcg } from './fixtures.mjs';

const statuses = (cat, s = {}) => { const rv = resolver(cat, s); return cat.matches.map(m => rv.st(m.id).status); };

test('2 athletes in repf: lines 1 and 2, byes all the way, one final', () => {
  const cat = drawn(roster(2), 'repf');
  assert.equal(cat.slots.length, 8);
  const lines = seedOrder(8);
  assert.deepEqual(cat.slots.map((id, i) => (id ? lines[i] : 0)).filter(Boolean).sort(), [1, 2]);
  assert.deepEqual(statuses(cat), ['bye', 'void', 'bye', 'void', 'void', 'void', 'bye', 'bye', 'void', 'void', 'ready']);
  const rv = resolver(cat, {});
  const fin = rv.st('m11');
  assert.deepEqual([fin.a, fin.b].sort(), ['x0', 'x1']);
  const done = withRes(cat, 'm11', res(fin, 'b'));
  const after = resolver(done, {}).st('m11');
  assert.deepEqual([after.status, after.winner, after.loser], ['done', fin.b, fin.a]);
  assert.deepEqual(progress(done, resolver(done, {}), c => boutEstimate(c, {})), { done: 1, total: 1 });
});

test('5 athletes in repf: byes for lines 1, 2 and 3', () => {
  const cat = drawn(roster(5), 'repf', {}, lcg(7));
  const rv = resolver(cat, {});
  const lines = seedOrder(8);
  for (let j = 0; j < 4; j++) {
    const s = rv.st('m' + (j + 1));
    const top = Math.min(lines[2 * j], lines[2 * j + 1]);
    assert.equal(s.status, top <= 3 ? 'bye' : 'ready', 'quarterfinal with line ' + top);
    if (s.status === 'bye') assert.equal(s.winner, cat.slots[lines[2 * j] < lines[2 * j + 1] ? 2 * j : 2 * j + 1]);
  }
});

test('repf 16: quarterfinal winner beats two, their chain bout and the repechage final', () => {
  let cat = drawn(roster(16), 'repf', {}, lcg(11));
  cat = playAll(cat, {}, (s, m) => (Number(m.id.slice(1)) <= 12 ? { win: 'a' } : null));
  const rv = resolver(cat, {});
  for (let q = 0; q < 4; q++) {
    const qf = rv.st('m' + (9 + q));
    const r1 = rv.st('m' + (1 + 2 * q)); // the quarterfinal winner came from side a
    assert.equal(r1.winner, qf.winner);
    assert.deepEqual(rv.beaten('m' + (9 + q)), [r1.loser, qf.loser]);
    const chain = rv.st('m' + (13 + q));
    assert.deepEqual([chain.status, chain.a, chain.b], ['ready', r1.loser, qf.loser]);
  }
  assert.equal(rv.st('m17').status, 'pending');
  const played = playAll(cat, {}, (s, m) => (Number(m.id.slice(1)) <= 16 ? { win: 'b' } : null));
  const rv2 = resolver(played, {});
  assert.deepEqual([rv2.st('m17').a, rv2.st('m17').b], [rv2.st('m13').winner, rv2.st('m14').winner]);
  assert.equal(rv2.st('m17').status, 'ready');
  assert.equal(rv2.st('m21').status, 'pending', 'bronze waits for the repechage final and the semifinal');
});

test('a cancelled quarterfinal reopens its branch; a new winner voids the later result', () => {
  let cat = drawn(roster(8), 'repf', {}, lcg(2));
  cat = playAll(cat, {}, (s, m) => (['m1', 'm2', 'm3', 'm4', 'm7'].includes(m.id) ? { win: 'a' } : null));
  let rv = resolver(cat, {});
  const semi = rv.st('m7');
  assert.equal(semi.status, 'done');
  const keptRes = cat.matches[6].res;
  // cancel the quarterfinal m1
  const cancelled = withRes(cat, 'm1', null);
  rv = resolver(cancelled, {});
  assert.equal(rv.st('m1').status, 'ready');
  assert.equal(rv.st('m7').status, 'pending');
  assert.equal(rv.st('m5').status, 'pending');
  // won by the other athlete: the stored semifinal result no longer counts
  const flipped = withRes(cancelled, 'm1', res(rv.st('m1'), 'b'));
  rv = resolver(flipped, {});
  const s7 = rv.st('m7');
  assert.equal(s7.status, 'ready');
  assert.equal(s7.a, rv.st('m1').winner);
  assert.notEqual(s7.a, keptRes.aId);
  assert.deepEqual(flipped.matches[6].res, keptRes, 'the old result stays stored');
  // the unaffected other semifinal side keeps its state
  assert.equal(rv.st('m2').status, 'done');
});

test('reference forms and their failure cases', () => {
  const cat = {
    slots: ['p', null, 'q', 'r'],
    groups: { all: [0, 2, 3] },
    matches: [
      { id: 'm1', a: { t: 's', i: 0 }, b: { t: 's', i: 1 } },                 // bye
      { id: 'm2', a: { t: 's', i: 1 }, b: { t: 's', i: 9 } },                 // void: empty and missing slot
      { id: 'm3', a: { t: 'w', m: 'm1' }, b: { t: 'l', m: 'm1' } },           // loser of a bye is nobody
      { id: 'm4', a: { t: 'w', m: 'm2' }, b: { t: 'w', m: 'gone' } },         // void and missing match
      { id: 'm5', a: { t: 's', i: 2 }, b: { t: 's', i: 3 }, res: { aId: 'q', bId: 'r', win: 'b' } },
      { id: 'm6', a: { t: 'ld', qf: 'm5', k: 0 }, b: { t: 'ld', qf: 'm5', k: 1 } },
      { id: 'm7', a: { t: 'a', id: 'p' }, b: { t: 's', i: 2 }, res: { aId: 'q', bId: 'p', win: 'a' } }, // result of another pair
      { id: 'm8', a: { t: 'x' }, b: null },
      { id: 'm9', a: { t: 'w', m: 'm7' }, b: { t: 'g', g: 'all', p: 1 } },
    ],
  };
  const rv = resolver(cat, {});
  const st = id => { const s = rv.st(id); return [s.status, s.a, s.b, s.winner, s.loser]; };
  assert.deepEqual(st('m1'), ['bye', 'p', EMPTY, 'p', null]);
  assert.deepEqual(st('m2'), ['void', EMPTY, EMPTY, null, null]);
  assert.deepEqual(st('m3'), ['bye', 'p', EMPTY, 'p', null]);
  assert.deepEqual(st('m4'), ['void', EMPTY, EMPTY, null, null]);
  assert.deepEqual(st('m5'), ['done', 'q', 'r', 'r', 'q']);
  assert.deepEqual(st('m6'), ['bye', 'q', EMPTY, 'q', null]);
  assert.deepEqual(st('m7'), ['ready', 'p', 'q', null, null]);
  assert.deepEqual(st('m8'), ['void', EMPTY, EMPTY, null, null]);
  assert.deepEqual(st('m9'), ['pending', UNK, UNK, null, null]);
  assert.equal(rv.st('nope').status, 'pending');
  assert.equal(rv.st('m5'), rv.st('m5'), 'memoised');
});

test('old best-of-three documents', () => {
  const base = {
    system: 'bo3', slots: ['p', 'q'],
    matches: [
      { id: 'm1', stage: 'bo3', a: { t: 's', i: 0 }, b: { t: 's', i: 1 } },
      { id: 'm2', stage: 'bo3', a: { t: 's', i: 1 }, b: { t: 's', i: 0 } },
      { id: 'm3', stage: 'bo3', a: { t: 's', i: 0 }, b: { t: 's', i: 1 }, cond: 'bo3', dep: ['m1', 'm2'] },
    ],
  };
  assert.deepEqual(statuses(base), ['ready', 'ready', 'pending']);
  const one = withRes(base, 'm1', { aId: 'p', bId: 'q', win: 'a' });
  assert.deepEqual(statuses(one), ['done', 'ready', 'pending']);
  assert.deepEqual(statuses(withRes(one, 'm2', { aId: 'q', bId: 'p', win: 'b' })), ['done', 'done', 'void']);
  assert.deepEqual(statuses(withRes(one, 'm2', { aId: 'q', bId: 'p', win: 'a' })), ['done', 'done', 'ready']);
});

test('a reference cycle in a broken document does not hang', () => {
  const cat = { slots: [], matches: [{ id: 'm1', a: { t: 'w', m: 'm2' }, b: { t: 's', i: 0 } }, { id: 'm2', a: { t: 'w', m: 'm1' }, b: { t: 'ld', qf: 'm1', k: 0 } }] };
  const rv = resolver(cat, {});
  assert.equal(rv.st('m1').status, 'pending');
});

test('texts of participants not yet known', () => {
  assert.equal(refText({ t: 'w', m: 'm12' }), 'Победитель №12');
  assert.equal(refText({ t: 'l', m: 'm3' }), 'Проигравший №3');
  assert.equal(refText({ t: 'ld', qf: 'm3', k: 1 }), 'Утешительная');
  assert.equal(refText({ t: 'g', g: 'B', p: 2 }), 'Группа Б, 2-е');
  assert.equal(refText({ t: 'g', g: 'all', p: 1 }), '1-е');
  assert.equal(refText({ t: 's', i: 0 }), '—');
});

test('repfin with byes on the finalist’s path: the semifinal loser still fights for third place', () => {
  for (const n of [9, 12, 17]) {
    const cat = playAll(drawn(roster(n), 'repfin', {}, lcg(n)), {}, () => ({ win: 'a' }));
    const rv = resolver(cat, {});
    const semis = cat.matches.filter(m => m.label === 'Полуфинал');
    const bronze = cat.matches.filter(m => m.stage === 'bronze');
    assert.equal(bronze.length, 2);
    bronze.forEach((m, i) => {
      const s = rv.st(m.id);
      assert.equal(s.status, 'done', `${n}: bronze ${i + 1}`);
      assert.equal(s.b, rv.st(semis[i].id).loser);
    });
  }
});
