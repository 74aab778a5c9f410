import { test } from 'node:test';
import assert from 'node:assert/strict';
import { computePlaces, teamStandings, parseTeamPts, awardLists, fmtPlace } from '../places.js';
import { roster, drawn, playAll, lcg, withRes, res } from './fixtures.mjs';
import { boutEstimator } from '../schedule.js';
import { resolver } from '../resolver.js';

const placesOf = (cat, s = {}) => computePlaces(cat, s).rows.map(fmtPlace).sort((a, b) => parseFloat(a) - parseFloat(b) || a.localeCompare(b)).join(',');
const seq = (...parts) => parts.flatMap(([p, n]) => Array(n).fill(String(p))).join(',');
// random winners from a seeded source
const randomly = rnd => () => ({ win: rnd() < 0.5 ? 'a' : 'b' });

test('places per system on full brackets', () => {
  const cases = [
    ['ko', 8, seq([1, 1], [2, 1], [3, 2], [5, 4])],
    ['ko', 16, seq([1, 1], [2, 1], [3, 2], [5, 4], [9, 8])],
    ['repf', 8, seq([1, 1], [2, 1], [3, 2], [5, 2], [7, 2])],
    ['repf', 16, seq([1, 1], [2, 1], [3, 2], [5, 2], [7, 2], [9, 4], [13, 4])],
    ['repfin', 4, seq([1, 1], [2, 1], [3, 2])],
    ['repfin', 8, seq([1, 1], [2, 1], [3, 2], [5, 2], [7, 2])],
    ['groups', 7, seq([1, 1], [2, 1], [3, 2], [5, 2], [7, 1])],
    ['groups', 8, seq([1, 1], [2, 1], [3, 2], [5, 2], [7, 2])],
    ['rr', 4, seq([1, 1], [2, 1], [3, 1], [4, 1])],
  ];
  for (const [sys, n, want] of cases) {
    for (const seed of [1, 2, 3]) {
      const cat = playAll(drawn(roster(n), sys, {}, lcg(seed)), { sport: 'judo' }, randomly(lcg(seed * 7)));
      // a random round robin may end in a circular tie; settle it by hand
      const t = resolver(cat, { sport: 'judo' });
      const open = Object.keys(cat.groups || {}).filter(g => t.group(g).unresolved);
      const fixed = open.length ? { ...cat, manualOrder: Object.fromEntries(open.map(g => [g, t.group(g).rows.map(r => r.id)])) } : cat;
      const again = playAll(fixed, { sport: 'judo' }, randomly(lcg(seed)));
      const pl = computePlaces(again, { sport: 'judo' });
      assert.equal(pl.finished, true, `${sys} ${n} finished`);
      assert.equal(placesOf(again, { sport: 'judo' }), want, `${sys} ${n} seed ${seed}`);
    }
  }
});

test('repf 16: repechage-chain losers share 9, first-round losers whose conquerors lost their quarterfinal share 13', () => {
  const cat = playAll(drawn(roster(16), 'repf', {}, lcg(4)), {}, () => ({ win: 'a' }));
  const rv = resolver(cat, {});
  const pl = computePlaces(cat, {}, rv);
  const at = id => pl.rows.find(r => r.id === id).place;
  for (let q = 0; q < 4; q++) {
    const chain = rv.st('m' + (13 + q));
    assert.equal(at(chain.loser), 9);
    const otherR1 = rv.st('m' + (2 + 2 * q)); // its winner lost the quarterfinal
    assert.equal(at(otherR1.loser), 13);
  }
});

test('games: group of five shares the third place; fours places within groups', () => {
  const cat = playAll(drawn(roster(5), 'rr', {}, lcg(1)), { sport: 'games' }, (s, m, c) => ({ win: c.slots.indexOf(s.a) < c.slots.indexOf(s.b) ? 'a' : 'b' }));
  const pl = computePlaces(cat, { sport: 'games' });
  assert.deepEqual(pl.rows.map(fmtPlace), ['1', '2', '3(1)', '3(2)', '3(3)']);
  assert.deepEqual(pl.rows.map(r => r.id), cat.slots);
  const st = teamStandings([pl.rows], Object.fromEntries(cat.slots.map(id => [id, { club: 'К' }])), '1:7, 2:5, 3:3, 5:1');
  assert.deepEqual(st, [{ club: 'К', g: 1, s: 1, b: 3, f: 0, pts: 7 + 5 + 9 }]);
  const fours = playAll(drawn(roster(10), 'fours', {}, lcg(2)), { sport: 'games' }, (s, m, c) => ({ win: c.slots.indexOf(s.a) < c.slots.indexOf(s.b) ? 'a' : 'b' }));
  const fp = computePlaces(fours, { sport: 'games' });
  assert.equal(fp.finished, true);
  assert.deepEqual(fp.rows.map(r => r.group + fmtPlace(r)), ['A1', 'A2', 'A3(1)', 'A3(2)', 'B1', 'B2', 'B3', 'C1', 'C2', 'C3']);
});

test('places appear while bouts are fought; unfinished brackets give no depth places', () => {
  const cat = drawn(roster(8), 'ko', {}, lcg(1));
  assert.deepEqual(computePlaces(cat, {}), { finished: false, rows: [] });
  const part = playAll(cat, {}, (s, m) => (m.id <= 'm4' ? { win: 'a' } : null));
  const pl = computePlaces(part, {});
  assert.equal(pl.finished, false);
  assert.deepEqual(pl.rows.map(r => r.place), [5, 5, 5, 5]);
  assert.deepEqual(computePlaces({ system: 'solo', slots: ['z'], drawnAt: 1, placeFix: { z: 4 } }, {}), { finished: true, rows: [{ id: 'z', place: 1 }] });
  assert.deepEqual(computePlaces({ system: 'auto', slots: [], matches: [] }, {}), { finished: false, rows: [] });
});

test('corrections replace computed places only for placed athletes', () => {
  const cat = playAll(drawn(roster(4), 'ko', {}, lcg(3)), {}, () => ({ win: 'a' }));
  const rows = computePlaces(cat, {}).rows;
  const [first, second] = rows.map(r => r.id);
  const fixed = { ...cat, placeFix: { [first]: 2, [second]: 1, ghost: 1, [rows[2].id]: -1, [rows[3].id]: 'x' } };
  const out = computePlaces(fixed, {}).rows;
  assert.deepEqual(out.map(r => [r.id, r.place, !!r.fixed]), [[second, 1, true], [first, 2, true], [rows[2].id, 3, false], [rows[3].id, 3, false]]);
  assert.deepEqual(computePlaces(fixed, {}, null, { raw: true }).rows.map(r => r.id), rows.map(r => r.id));
});

test('old best-of-three: two wins first', () => {
  const cat = {
    system: 'bo3', slots: ['p', 'q'], drawnAt: 1,
    matches: [
      { id: 'm1', a: { t: 's', i: 0 }, b: { t: 's', i: 1 }, res: { aId: 'p', bId: 'q', win: 'b' } },
      { id: 'm2', a: { t: 's', i: 1 }, b: { t: 's', i: 0 }, res: { aId: 'q', bId: 'p', win: 'a' } },
      { id: 'm3', a: { t: 's', i: 0 }, b: { t: 's', i: 1 }, cond: 'bo3', dep: ['m1', 'm2'], res: null },
    ],
  };
  assert.deepEqual(computePlaces(cat, {}), { finished: true, rows: [{ id: 'q', place: 1 }, { id: 'p', place: 2 }] });
});

test('team standings: points per place, the 7th-place rule, unknown athletes, order', () => {
  assert.deepEqual([...parseTeamPts('1:10, 2:8, x:3, 0:5, 4, 7:2, 9:y')], [[1, 10], [2, 8], [4, 0], [7, 2]]);
  const ath = { a: { club: 'Вымпел' }, b: { club: 'Альфа' }, c: { club: '' }, d: { club: 'Альфа' }, e: { club: 'Вымпел' } };
  const lists = [
    [{ id: 'a', place: 1 }, { id: 'b', place: 2 }, { id: 'c', place: 3 }, { id: 'd', place: 7 }],
    [{ id: 'b', place: 1 }, { id: 'e', place: 5 }, { id: 'gone', place: 1 }],
  ];
  assert.deepEqual(teamStandings(lists, ath, '1:10, 2:8, 3:6, 5:4, 7:2'), [
    { club: 'Альфа', g: 1, s: 1, b: 0, f: 0, pts: 20 },
    { club: 'Вымпел', g: 1, s: 0, b: 0, f: 1, pts: 14 },
    { club: 'Без клуба', g: 0, s: 0, b: 1, f: 0, pts: 6 },
  ]);
  // a malformed string scores nothing, the columns still count; ties go by medals, then name
  const flat = teamStandings(lists, ath, 'abc');
  assert.deepEqual(flat.map(r => [r.club, r.pts, r.g]), [['Альфа', 0, 1], ['Вымпел', 0, 1], ['Без клуба', 0, 0]]);
});

test('team points: settings without the field score with the default; a three-part entry adds nothing', () => {
  const cases = [
    [undefined, [[1, 7], [2, 5], [3, 3], [5, 1]]],
    [null, [[1, 7], [2, 5], [3, 3], [5, 1]]],
    ['', []],
    ['1:7:9, 2:5', [[2, 5]]],
    ['1:7:9', []],
    ['3:2, 3:1', [[3, 3]]],
  ];
  for (const [str, want] of cases) assert.deepEqual([...parseTeamPts(str)], want, String(str));
  const ath = { a: { club: 'Вымпел' }, b: { club: 'Альфа' } };
  const rows = [[{ id: 'a', place: 1 }, { id: 'b', place: 5 }]];
  assert.deepEqual(teamStandings(rows, ath, undefined).map(r => [r.club, r.pts]), [['Вымпел', 7], ['Альфа', 1]]);
  assert.deepEqual(teamStandings(rows, ath, '1:7:9, 5:1').map(r => [r.club, r.pts]), [['Альфа', 1], ['Вымпел', 0]]);
});

test('award lists: ready, awarded latest first, running with its bouts', () => {
  const done = playAll(drawn(roster(3), 'rr', {}, lcg(5)), {}, (s, m, c) => ({ win: c.slots.indexOf(s.a) < c.slots.indexOf(s.b) ? 'a' : 'b' }));
  const cats = [
    { ...done, id: 'r' },
    { ...done, id: 'w1', awarded: 10 },
    { ...done, id: 'w2', awarded: 20 },
    { ...drawn(roster(3), 'rr'), id: 'run' },
    { id: 'undrawn', matches: [] },
  ];
  const l = awardLists(cats, {}, undefined, boutEstimator({}));
  assert.deepEqual(l.ready.map(x => x.cat.id), ['r']);
  assert.deepEqual(l.ready[0].podium.map(r => r.place), [1, 2, 3]);
  assert.deepEqual(l.awarded.map(x => x.cat.id), ['w2', 'w1']);
  assert.deepEqual(l.running.map(x => [x.cat.id, x.total, x.done]), [['run', 3, 0]]);
  const one = withRes(cats[3], 'm1', res(resolver(cats[3], {}).st('m1')));
  assert.equal(awardLists([one], {}, undefined, boutEstimator({})).running[0].done, 1);
});
