import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pointsOf, zevedCirclePts, ZEVED_CIRCLE, circleNote, circleClass } from '../standings.js';
import { resolver } from '../resolver.js';

// A plain round robin of the given athletes; results by [winner, loser, type, extra].
function rr(ids, results, extra = {}) {
  const n = ids.length;
  const matches = [];
  for (let i = 0; i < n; i++) for (let j = i + 1; j < n; j++) {
    matches.push({ id: 'm' + (matches.length + 1), stage: 'rr', group: 'all', label: 'Круговая', a: { t: 's', i }, b: { t: 's', i: j }, res: null });
  }
  for (const [w, l, type = 'ippon', more = {}] of results) {
    const m = matches.find(x => [ids[x.a.i], ids[x.b.i]].sort().join() === [w, l].sort().join());
    const aId = ids[m.a.i];
    m.res = { aId, bId: ids[m.b.i], win: aId === w ? 'a' : 'b', type, a: {}, b: {}, sec: 0, ...more };
  }
  return { system: 'rr', slots: ids, groups: { all: ids.map((_, i) => i) }, matches, ...extra };
}
const table = (cat, s) => resolver(cat, s).group('all');
const order = t => t.rows.map(r => r.id).join('');

test('points of a win by result type', () => {
  const cases = [['ippon', 10], ['awasete', 10], ['waza', 7], ['adv', 7], ['yuko', 5], ['hantei', 5], ['points', 5],
    ['act', 5], ['warn', 5], ['fusen', 10], ['early', 10], ['chist', 10]];
  for (const [type, pts] of cases) assert.equal(pointsOf({ type }, {}), pts, type);
  assert.equal(pointsOf({ type: 'waza' }, { pts: { ippon: 3, waza: 2, yuko: 1 } }), 2);
});

test('sambo circle classes, hand results and tournament values', () => {
  const sc = (p, w = 0) => ({ p4: 0, p2: 0, p1: p, hold: 0, w });
  const cases = [
    [{ type: 'chist' }, 'clean'], [{ type: 'fusen' }, 'clean'], [{ type: 'adv' }, 'clean'],
    [{ type: 'points', a: sc(5), b: sc(1) }, 'pts'],
    [{ type: 'points', a: sc(3), b: sc(0) }, 'small'],
    [{ type: 'points', a: sc(1), b: sc(1) }, 'min'],
    // penalties of the opponent count: 2 penalties give 1 point, 3 give 3
    [{ type: 'points', a: sc(0), b: sc(0, 3) }, 'small'],
    [{ type: 'points', a: sc(1), b: sc(0, 3) }, 'pts'],
    [{ type: 'points', manual: true, a: { i: 0, w: 0, y: 0, s: 0, h: 0 }, b: { i: 0, w: 0, y: 0, s: 0, h: 0 } }, 'pts'],
    [{ type: 'act' }, 'min'], [{ type: 'hantei' }, 'min'],
  ];
  for (const [r, cls] of cases) assert.equal(circleClass(r), cls, JSON.stringify(r));
  assert.deepEqual(zevedCirclePts({ type: 'warn' }, {}), [2.5, 3]);
  assert.deepEqual(zevedCirclePts({ type: 'chist' }, { circle: { clean: [0, 5] } }), [0, 5]);
  assert.deepEqual(zevedCirclePts({ type: 'chist' }, { circle: { clean: ['x', 5] } }), [0, 4]);
  assert.deepEqual(ZEVED_CIRCLE.min, [2.5, 3]);
  assert.equal(circleNote({}), 'Баллы в круге: чистая победа 0 : 4, по баллам (разница 4–7) 1 : 3, небольшое преимущество (1–3) 2 : 3, минимальное преимущество 2,5 : 3. Место выше у того, у кого баллов в круге меньше.');
});

test('sambo circle: fewer points first, wins only break equal points (A, C, B)', () => {
  const cat = rr(['A', 'B', 'C'], [
    ['A', 'B', 'chist'],
    ['A', 'C', 'points', { a: { p4: 1, p1: 1 }, b: {} }],
    ['B', 'C', 'points', { a: { p2: 1 }, b: { p2: 1 } }],
  ]);
  const t = table(cat, { sport: 'zeved' });
  assert.equal(order(t), 'ACB');
  assert.deepEqual(t.rows.map(r => [r.pts, r.wins, r.played]), [[1, 2, 2], [6, 0, 2], [6.5, 1, 2]]);
  assert.deepEqual([t.complete, t.unresolved], [true, false]);
});

test('judo: two equal in wins and points, the head-to-head winner first', () => {
  const cat = rr(['X', 'Y', 'Z', 'W'], [['X', 'Z'], ['X', 'W'], ['Y', 'X'], ['Y', 'Z'], ['W', 'Y'], ['Z', 'W']]);
  const t = table(cat, { sport: 'judo' });
  assert.equal(order(t), 'YXZW');
  assert.equal(t.unresolved, false);
});

test('judo circular tie: shortest winning time first, equal times unresolved, manual order and tie-break settle it', () => {
  const circle = secs => rr(['X', 'Y', 'Z'], [
    ['X', 'Y', 'ippon', { sec: secs[0] }], ['Y', 'Z', 'ippon', { sec: secs[1] }], ['Z', 'X', 'ippon', { sec: secs[2] }],
  ]);
  assert.equal(order(table(circle([100, 50, 80]), { sport: 'judo' })), 'YZX');
  const tied = table(circle([60, 60, 60]), { sport: 'judo' });
  assert.deepEqual([tied.complete, tied.unresolved, tied.ties], [true, true, [['X', 'Y', 'Z']]]);
  // better result type beats time: Z won by ippon, the others by waza
  const typed = rr(['X', 'Y', 'Z'], [['X', 'Y', 'waza', { sec: 1 }], ['Y', 'Z', 'waza', { sec: 1 }], ['Z', 'X', 'ippon', { sec: 200 }]]);
  const tt = table(typed, { sport: 'judo', pts: { ippon: 5, waza: 5, yuko: 5 } });
  assert.equal(tt.rows[0].id, 'Z');
  // manual order settles it
  const manual = { ...circle([60, 60, 60]), manualOrder: { all: ['Z', 'X'] } };
  const tm = table(manual, { sport: 'judo' });
  assert.deepEqual([order(tm), tm.unresolved], ['YZX', false]);
  // a tie-break match: its winner beats the other head to head, wins and points stay
  const tb = circle([60, 60, 60]);
  tb.matches.push({ id: 'm4', stage: 'group', group: 'all', tb: true, label: 'Контрольная схватка', a: { t: 'a', id: 'X' }, b: { t: 'a', id: 'Y' }, res: { aId: 'X', bId: 'Y', win: 'b', type: 'ippon', sec: 10 } });
  const tt2 = table(tb, { sport: 'judo' });
  assert.deepEqual([order(tt2), tt2.unresolved], ['YZX', false]);
  assert.deepEqual(tt2.rows.map(r => r.wins), [1, 1, 1]);
});

test('games: points by result type order the table, head to head splits equal rows', () => {
  const cat = rr(['P', 'Q', 'R'], [['P', 'Q', 'points'], ['Q', 'R', 'fusen'], ['R', 'P', 'points']]);
  const t = table(cat, { sport: 'games' });
  assert.equal(order(t), 'QRP');
  assert.deepEqual(t.rows.map(r => r.pts), [10, 5, 5]);
});

test('incomplete groups: no tie-breaks, not complete; a group without bouts never completes', () => {
  const cat = rr(['X', 'Y', 'Z'], [['X', 'Y'], ['Y', 'Z']]);
  const t = table(cat, { sport: 'judo' });
  assert.deepEqual([t.complete, t.unresolved, t.ties], [false, false, []]);
  assert.equal(t.rows.length, 3);
  const empty = resolver({ slots: ['X'], groups: { all: [0] }, matches: [] }, {}).group('all');
  assert.equal(empty.complete, false);
});
