import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  seedOrder, nextPow2, rrSchedule, rrRounds, resolveSystem, buildDraw, clubOrder,
  shuffle, cyrLabel, seedLabel, drawCategory, SYSTEMS,
} from '../draw.js';
import { lcg } from './fixtures.mjs';

const athletes = (n, club = () => '') => Array.from({ length: n }, (_, i) => ({ id: 'x' + i, club: club(i), seed: 0 }));
const sides = m => [m.a, m.b];

test('seedOrder for 8 and 16, nextPow2', () => {
  assert.deepEqual(seedOrder(8), [1, 8, 4, 5, 2, 7, 3, 6]);
  assert.deepEqual(seedOrder(16), [1, 16, 8, 9, 4, 13, 5, 12, 2, 15, 7, 10, 3, 14, 6, 11]);
  assert.deepEqual(seedOrder(1), [1]);
  for (const [n, p] of [[0, 1], [1, 1], [2, 2], [3, 4], [8, 8], [9, 16], [64, 64]]) assert.equal(nextPow2(n), p);
});

test('round-robin schedules by the circle method', () => {
  const fmt = k => rrSchedule(k).map(p => p.join('–')).join(', ');
  assert.equal(fmt(3), '1–2, 0–2, 0–1');
  assert.equal(fmt(4), '0–3, 1–2, 0–2, 3–1, 0–1, 2–3');
  assert.equal(fmt(5), '1–4, 2–3, 0–4, 1–2, 0–3, 4–2, 0–2, 3–1, 0–1, 3–4');
  assert.equal(fmt(2), '0–1');
  assert.deepEqual(rrRounds(4), [[[0, 1], [2, 3]], [[0, 2], [3, 1]], [[0, 3], [1, 2]]]);
  assert.deepEqual(rrRounds(3), [[[1, 2]], [[0, 2]], [[0, 1]]]);
});

test('resolveSystem for every choice and size', () => {
  const cases = [
    // choice, n, settings, expected
    ['auto', 1, {}, 'solo'], ['repf', 0, {}, 'solo'],
    ['auto', 2, {}, 'rr'], ['auto', 5, {}, 'rr'], ['auto', 6, {}, 'repf'],
    ['auto', 4, { rrMax: 3 }, 'repf'], ['auto', 3, { rrMax: 3 }, 'rr'], ['auto', 5, { rrMax: 9 }, 'rr'],
    ['rr', 5, {}, 'rr'], ['rr', 6, {}, 'repf'],
    ['groups', 5, {}, 'rr'], ['groups', 6, {}, 'groups'], ['groups', 8, {}, 'groups'], ['groups', 9, {}, 'repf'],
    ['fours', 5, {}, 'rr'], ['fours', 6, {}, 'fours'], ['fours', 40, {}, 'fours'],
    ['ko', 2, {}, 'ko'], ['repfin', 3, {}, 'repfin'], ['repf', 2, {}, 'repf'],
    ['repq', 10, {}, 'repf'], ['bo3', 4, {}, 'rr'], ['bo3', 7, {}, 'repf'], ['nonsense', 3, {}, 'rr'],
  ];
  for (const [c, n, s, want] of cases) assert.equal(resolveSystem(c, n, s), want, `${c} ${n} ${JSON.stringify(s)}`);
});

test('shuffle and club order', () => {
  assert.deepEqual(shuffle([1, 2, 3, 4], () => 0.999), [1, 2, 3, 4]);
  assert.deepEqual(shuffle([1, 2, 3, 4], () => 0), [2, 3, 4, 1]);
  const list = [{ id: 1, club: 'A' }, { id: 2, club: 'B' }, { id: 3, club: 'B' }, { id: 4, club: '' }, { id: 5, club: 'B' }, { id: 6, club: 'A' }];
  const order = clubOrder(list, lcg(5)).map(x => x.club);
  assert.deepEqual(order.slice(0, 3), ['B', 'B', 'B']);
  assert.deepEqual(order.slice(3, 5), ['A', 'A']);
  assert.equal(order[5], '');
});

test('round robin and 2 athletes in auto and ko', () => {
  const rr = buildDraw(athletes(2), 'auto', {}, lcg());
  assert.equal(rr.system, 'rr');
  assert.equal(rr.matches.length, 1);
  assert.deepEqual(rr.groups, { all: [0, 1] });
  assert.deepEqual(rr.matches[0], { id: 'm1', stage: 'rr', group: 'all', label: 'Круговая', a: { t: 's', i: 0 }, b: { t: 's', i: 1 }, res: null });
  const ko = buildDraw(athletes(2), 'ko', {}, lcg());
  assert.equal(ko.slots.length, 2);
  assert.deepEqual(ko.matches.map(m => [m.id, m.stage, m.label, m.placeW, m.placeL]), [['m1', 'final', 'Финал', 1, 2]]);
});

test('repf bracket of 8 and 16: bouts, labels, places and creation order', () => {
  const d8 = buildDraw(athletes(8), 'repf', {}, lcg());
  assert.deepEqual(d8.matches.map(m => `${m.id}:${m.stage}:${m.round ?? ''}:${m.placeW ?? ''}/${m.placeL ?? ''}`), [
    'm1:main:0:/', 'm2:main:0:/', 'm3:main:0:/', 'm4:main:0:/',
    'm5:rep:rep:/7', 'm6:rep:rep:/7', 'm7:semi:1:/', 'm8:semi:1:/',
    'm9:bronze::3/5', 'm10:bronze::3/5', 'm11:final:2:1/2',
  ]);
  assert.equal(d8.matches[0].label, 'Четвертьфинал');
  assert.deepEqual(sides(d8.matches[4]), [{ t: 'ld', qf: 'm1', k: 0 }, { t: 'ld', qf: 'm2', k: 0 }]);
  assert.deepEqual(sides(d8.matches[8]), [{ t: 'w', m: 'm5' }, { t: 'l', m: 'm8' }]);
  assert.deepEqual(sides(d8.matches[9]), [{ t: 'w', m: 'm6' }, { t: 'l', m: 'm7' }]);
  const d16 = buildDraw(athletes(16), 'repf', {}, lcg());
  const lab = d16.matches.map(m => m.label);
  assert.equal(lab.slice(0, 8).every(l => l === '1/8 финала'), true);
  assert.equal(lab.slice(8, 12).every(l => l === 'Четвертьфинал'), true);
  // chain bouts: first-round victim of the quarterfinal winner against its quarterfinal victim
  assert.deepEqual(sides(d16.matches[12]), [{ t: 'ld', qf: 'm9', k: 0 }, { t: 'ld', qf: 'm9', k: 1 }]);
  assert.deepEqual(sides(d16.matches[16]), [{ t: 'w', m: 'm13' }, { t: 'w', m: 'm14' }]);
  assert.equal(d16.matches.length, 8 + 4 + 4 + 2 + 2 + 2 + 1);
  const d32 = buildDraw(athletes(32), 'repf', {}, lcg());
  assert.equal(d32.matches[0].label, '1/16 финала');
});

test('ko and repfin places and repechage chains', () => {
  const ko = buildDraw(athletes(16), 'ko', {}, lcg());
  assert.deepEqual(ko.matches.map(m => m.placeL), [...Array(8).fill(9), ...Array(4).fill(5), 3, 3, 2]);
  assert.equal(ko.matches[14].stage, 'final');
  const r4 = buildDraw(athletes(3), 'repfin', {}, lcg());
  assert.deepEqual(r4.matches.map(m => m.placeL), [3, 3, 2]);
  const r16 = buildDraw(athletes(16), 'repfin', {}, lcg());
  const rep = r16.matches.slice(15);
  assert.deepEqual(rep.map(m => [m.stage, m.placeW, m.placeL]), [['rep', undefined, 7], ['rep', undefined, 7], ['bronze', 3, 5], ['bronze', 3, 5]]);
  assert.deepEqual(sides(rep[0]), [{ t: 'ld', qf: 'm13', k: 0 }, { t: 'ld', qf: 'm13', k: 1 }]);
  assert.deepEqual(sides(rep[2]), [{ t: 'w', m: 'm16' }, { t: 'ld', qf: 'm13', k: 2 }]);
  const r8 = buildDraw(athletes(8), 'repfin', {}, lcg());
  assert.deepEqual(r8.matches.slice(7).map(m => [m.stage, ...sides(m).map(r => r.k)]), [['bronze', 0, 1], ['bronze', 0, 1]]);
});

test('5 athletes in repf leave lines 6, 7, 8 empty', () => {
  const d = buildDraw(athletes(5), 'repf', {}, lcg(3));
  const lines = seedOrder(8);
  lines.forEach((l, i) => assert.equal(d.slots[i] === null, l > 5, 'line ' + l));
});

test('leaders: lines 1 and 2, then quarters; small brackets fall back to free lines', () => {
  for (let seed = 1; seed <= 30; seed++) {
    const list = athletes(16);
    list.forEach((x, i) => { x.seed = i < 8 ? i + 1 : 0; });
    const d = buildDraw(list, 'repf', {}, lcg(seed));
    const lines = seedOrder(16);
    const lineOf = id => lines[d.slots.indexOf(id)];
    assert.equal(lineOf('x0'), 1);
    assert.equal(lineOf('x1'), 2);
    assert.deepEqual([lineOf('x2'), lineOf('x3')].sort(), [3, 4]);
    assert.deepEqual([4, 5, 6, 7].map(i => lineOf('x' + i)).sort(), [5, 6, 7, 8]);
    // one leader per quarter among 1–4 and among 5–8
    const quarter = id => Math.floor(d.slots.indexOf(id) / 4);
    assert.deepEqual(['x0', 'x1', 'x2', 'x3'].map(quarter).sort(), [0, 1, 2, 3]);
    assert.deepEqual(['x4', 'x5', 'x6', 'x7'].map(quarter).sort(), [0, 1, 2, 3]);
  }
  // small brackets: a leader's line that does not exist or lies beyond the
  // athletes (a bye position) falls back to the first free line within them
  const cases = [
    // n, system, seeds by athlete, expected lines of the athletes
    [3, 'repfin', [0, 1, 7], [3, 1, 2]],
    [2, 'repfin', [1, 3], [1, 2]],
    [2, 'ko', [4, 0], [1, 2]],
    [5, 'repf', [0, 0, 0, 0, 8], null],
  ];
  for (const [n, sys, seeds, want] of cases) {
    for (let seed = 1; seed <= 10; seed++) {
      const list = athletes(n); seeds.forEach((v, i) => { list[i].seed = v; });
      const d = buildDraw(list, sys, {}, lcg(seed));
      const lines = seedOrder(d.slots.length);
      const got = list.map(x => lines[d.slots.indexOf(x.id)]);
      assert.ok(got.every(l => l <= n), `${n} ${sys}: ${got}`);
      if (want) assert.deepEqual(got, want, `${n} ${sys}`);
    }
  }
});

test('clubmates kept apart in elimination brackets', () => {
  for (let seed = 1; seed <= 40; seed++) {
    // 8 athletes, four of one club: one per quarter
    const d = buildDraw(athletes(8, i => i < 4 ? 'Дракон' : 'c' + i), 'ko', {}, lcg(seed));
    const q = [0, 1, 2, 3].map(i => Math.floor(d.slots.indexOf('x' + i) / 2)).sort();
    assert.deepEqual(q, [0, 1, 2, 3]);
    // two clubmates in 16: opposite halves
    const e = buildDraw(athletes(11, i => i < 2 ? 'Сокол' : ''), 'repf', {}, lcg(seed));
    assert.notEqual(e.slots.indexOf('x0') < 8, e.slots.indexOf('x1') < 8);
  }
});

test('mixed groups: 6 with two clubmates, 7 split 4 + 3, leaders apart', () => {
  for (let seed = 1; seed <= 20; seed++) {
    const d = buildDraw(athletes(6, i => i < 2 ? 'Барс' : 'c' + i), 'groups', {}, lcg(seed));
    assert.equal(d.system, 'groups');
    assert.deepEqual(d.groups, { A: [0, 1, 2], B: [3, 4, 5] });
    const g = id => d.groups.A.includes(d.slots.indexOf(id)) ? 'A' : 'B';
    assert.notEqual(g('x0'), g('x1'));
  }
  const list = athletes(7); list[5].seed = 2; list[6].seed = 1;
  const d = buildDraw(list, 'groups', {}, lcg());
  assert.equal(d.slots[0], 'x6');
  assert.equal(d.slots[4], 'x5');
  assert.deepEqual(d.groups, { A: [0, 1, 2, 3], B: [4, 5, 6] });
  const tail = d.matches.slice(-3);
  assert.equal(d.matches.length, 6 + 3 + 3);
  assert.deepEqual(tail.map(m => [m.stage, m.a, m.b]), [
    ['semi', { t: 'g', g: 'A', p: 1 }, { t: 'g', g: 'B', p: 2 }],
    ['semi', { t: 'g', g: 'B', p: 1 }, { t: 'g', g: 'A', p: 2 }],
    ['final', { t: 'w', m: 'm10' }, { t: 'w', m: 'm11' }],
  ]);
  assert.equal(d.matches[0].label, 'Группа A');
});

test('fours: 9 and 10 athletes, bouts round by round', () => {
  const d9 = buildDraw(athletes(9), 'fours', {}, lcg());
  assert.deepEqual(Object.values(d9.groups).map(g => g.length), [3, 3, 3]);
  assert.deepEqual(d9.matches.map(m => m.group).join(''), 'ABCABCABC');
  const d10 = buildDraw(athletes(10), 'fours', {}, lcg());
  assert.deepEqual(d10.groups, { A: [0, 1, 2, 3], B: [4, 5, 6], C: [7, 8, 9] });
  assert.equal(d10.matches.map(m => m.group).join(''), 'AABCAABCAABC');
  assert.deepEqual([d10.matches[0].a, d10.matches[0].b], [{ t: 's', i: 0 }, { t: 's', i: 1 }]);
  const d5 = buildDraw(athletes(5), 'fours', {}, lcg());
  assert.equal(d5.system, 'rr');
  // clubmates spread over the groups
  const d12 = buildDraw(athletes(12, i => i < 3 ? 'Клуб' : ''), 'fours', {}, lcg(9));
  const groupOf = id => Object.keys(d12.groups).find(k => d12.groups[k].includes(d12.slots.indexOf(id)));
  assert.deepEqual(['x0', 'x1', 'x2'].map(groupOf).sort(), ['A', 'B', 'C']);
  const many = buildDraw(athletes(27 * 4), 'fours', {}, lcg());
  assert.equal(Object.keys(many.groups)[26], 'G27');
});

test('drawing a category keeps mat, order, leaders, corrections and award mark', () => {
  const cat = {
    id: 'u9_m_30', roster: ['a1', 'a2', 'a3'], sysChoice: 'ko', tatami: 2, order: 4, seeds: { a1: 1 },
    placeFix: { a2: 1 }, awarded: 5, manualOrder: { all: ['a1'] }, matches: [{ id: 'm1', res: {} }], drawnAt: 1,
  };
  const ath = { a1: { club: 'К' }, a2: { club: '' }, a3: { club: 'К' } };
  const out = drawCategory(cat, ath, { sport: 'zeved' }, 777, lcg());
  assert.equal(out.system, 'ko');
  assert.equal(out.drawnAt, 777);
  assert.deepEqual(out.ath, ['a1', 'a2', 'a3']);
  assert.deepEqual(out.manualOrder, {});
  assert.deepEqual([out.tatami, out.order, out.seeds, out.placeFix, out.awarded], [2, 4, { a1: 1 }, { a2: 1 }, 5]);
  assert.equal(out.slots[0], 'a1');
  assert.equal(out.matches.every(m => m.res === null), true);
  assert.equal(cat.matches[0].id, 'm1', 'the old document is not changed');
  const games = drawCategory({ id: 'g', roster: ['a1', 'a2', 'a3', 'a4', 'a5', 'a6'], sysChoice: 'repf' }, ath, { sport: 'games' }, 1, lcg());
  assert.equal(games.system, 'fours');
  assert.equal(games.sysChoice, 'repf');
});

test('labels: leaders and Cyrillic group letters', () => {
  assert.equal(seedLabel(1), 'М1 — матка 1');
  assert.equal(seedLabel(8), 'ПМ4 — подматка 4');
  assert.equal(cyrLabel('Группа C'), 'Группа В');
  assert.equal(cyrLabel('3, гр. K'), '3, гр. К');
  assert.equal(cyrLabel('Группа G27'), 'Группа G27');
  assert.equal(Object.keys(SYSTEMS).length, 7);
});
