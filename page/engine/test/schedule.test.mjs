import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  boutEstimate, boutEstimator, spread, matQueue, upcoming, startTimes, matFinished, gamesStage, durationEstimate,
  fmtDuration, drawAllPlan, isWaiting, groupRound,
} from '../schedule.js';
import { drawCategory } from '../draw.js';
import { resolver, progress } from '../resolver.js';
import { lcg, playAll } from './fixtures.mjs';

const ids = (n, p = 'a') => Array.from({ length: n }, (_, i) => p + i);
const undrawn = (id, n, sysChoice = 'auto', extra = {}) => ({ id, roster: ids(n, id + '_'), sysChoice, system: 'auto', tatami: 0, order: 999, matches: [], slots: [], ...extra });
const ath = new Proxy({}, { get: () => ({ club: '' }) });
const drawnCat = (c, s, seed = 1) => ({ ...drawCategory(c, ath, s, 1, lcg(seed)), stale: false });

test('bout estimates follow the real bracket', () => {
  const cases = [['repf', 5, 5], ['repf', 8, 11], ['repfin', 8, 9], ['ko', 8, 7], ['rr', 5, 10], ['auto', 2, 1],
    ['groups', 8, 12 + 3], ['groups', 6, 6 + 3], ['fours', 9, 9], ['repf', 1, 0], ['ko', 11, 10]];
  for (const [sys, n, all] of cases) assert.deepEqual(boutEstimate(undrawn('c', n, sys), {}), { all, left: all }, `${sys} ${n}`);
  // a drawn category counts what is left
  const cat = drawnCat(undrawn('c', 8, 'ko'), {});
  const part = playAll(cat, {}, (s, m) => (['m1', 'm2'].includes(m.id) ? { win: 'b' } : null));
  assert.deepEqual(boutEstimate(part, {}), { all: 7, left: 5 });
  assert.equal(part.matches.filter(m => m.res).length, 2, 'the estimate does not touch the category');
  // stale: drawn afresh from the roster
  assert.deepEqual(boutEstimate({ ...part, roster: ids(3), stale: true }, {}), { all: 2, left: 2 });
  // games: fours for every category
  assert.deepEqual(boutEstimate(undrawn('g', 8, 'ko'), { sport: 'games' }), { all: 12, left: 12 });
});

test('distribution: heaviest first onto the least loaded mat', () => {
  const cats = [undrawn('c10', 11, 'ko'), undrawn('c1', 2, 'ko'), undrawn('c9', 10, 'ko'), undrawn('c3', 4, 'ko'), undrawn('c8', 9, 'ko'),
    undrawn('solo', 1, 'ko', { tatami: 2 }), undrawn('none', 1, 'ko', { tatami: 3 })];
  const r = spread(cats, { tatami: 3, sport: 'zeved' }, id => id === 'solo');
  const mat = Object.fromEntries(r.writes.map(w => [w.id, [w.tatami, w.order]]));
  assert.deepEqual(mat, { c10: [1, 1], c9: [2, 3], c8: [3, 5], c3: [3, 4], c1: [2, 2], solo: [0, 999] });
  assert.deepEqual(r.loads, [10, 10, 11]);
  assert.equal(r.message, 'Ковров: схваток 10 / 10 / 11');
  assert.equal(spread(cats.slice(0, 1), { tatami: 2, sport: 'judo' }).message, 'Татами: схваток 10 / 0');
});

test('games: both events of a weight share a mat, the second after all first events', () => {
  const s = { sport: 'games', tatami: 2 };
  const g = (base, stage, n) => undrawn(base + '-' + stage, n, 'auto', { base, stage, roster: ids(n, base) });
  const cats = [g('w1', 's1', 6), g('w2', 's1', 3), g('w1', 's2', 6), g('w2', 's2', 3)];
  const r = spread(cats, s);
  const by = Object.fromEntries(r.writes.map(w => [w.id, [w.tatami, w.order]]));
  assert.deepEqual(by, { 'w1-s1': [1, 1], 'w1-s2': [1, 1003], 'w2-s1': [2, 2], 'w2-s2': [2, 1004] });
  // the second event waits for the first of the same weight
  const drawn = r.writes.map(c => drawnCat(c, s));
  const w1s2 = drawn.find(c => c.id === 'w1-s2');
  assert.equal(isWaiting(w1s2, drawn, s), true);
  const q = matQueue(drawn, s, 1, null);
  assert.equal(q.every(e => e.cat.stage === 's1'), true);
  const up = upcoming(drawn, s, 1, null, 40);
  const firstLater = up.findIndex(e => e.cat.stage === 's2');
  assert.equal(firstLater, q.length, 'waiting bouts come after the callable ones');
  assert.equal(up.slice(firstLater).every(e => e.cat.stage === 's2'), true);
  // first event finished: the second is callable
  const done = drawn.map(c => (c.id === 'w1-s1' ? playAll(c, s, () => ({})) : c));
  assert.equal(isWaiting(done.find(c => c.id === 'w1-s2'), done, s), false);
  assert.equal(matQueue(done, s, 1, null)[0].cat.id, 'w1-s2');
});

test('games queue interleaves the groups by round', () => {
  const s = { sport: 'games', tatami: 1 };
  const cat = drawnCat(undrawn('x', 8, 'fours', { tatami: 1, order: 1, stage: 's1', base: 'x' }), s);
  const q = matQueue([cat], s, 1, null);
  assert.deepEqual(q.map(e => e.match.group + groupRound(cat, e.match)).join(' '), 'A0 A0 B0 B0 A1 A1 B1 B1 A2 A2 B2 B2');
  assert.equal(groupRound({ groups: null }, {}), 0);
  assert.equal(groupRound(cat, { group: 'Z' }), 99);
});

test('mat queue and upcoming: order, the bout on the board skipped, pending after ready', () => {
  const s = { sport: 'zeved', tatami: 2 };
  const a = drawnCat(undrawn('a', 4, 'ko', { tatami: 1, order: 2 }), s);
  const b = drawnCat(undrawn('b', 3, 'rr', { tatami: 1, order: 1 }), s);
  const other = drawnCat(undrawn('o', 3, 'rr', { tatami: 2, order: 0 }), s);
  const cats = [a, b, other];
  const q = matQueue(cats, s, 1, { catId: 'b', matchId: 'm1' });
  assert.deepEqual(q.map(e => e.cat.id + e.match.id), ['bm2', 'bm3', 'am1', 'am2']);
  const up = upcoming(cats, s, 1, null, 8);
  assert.deepEqual(up.map(e => e.cat.id + e.match.id + e.st.status[0]), ['bm1r', 'bm2r', 'bm3r', 'am1r', 'am2r', 'am3p']);
  assert.equal(upcoming(cats, s, 1, null, 2).length, 2);
  assert.equal(matFinished(cats, s, 1, null), false);
  const fought = cats.map(c => playAll(c, s, () => ({})));
  assert.equal(matFinished(fought, s, 1, null), true);
  assert.equal(matFinished(fought, s, 1, { catId: 'a', matchId: 'm3' }), false);
  assert.equal(matFinished([], s, 1, null), false, 'a mat without categories is not finished');
});

test('start estimates', () => {
  const entries = [{ cat: { age: 'u9' } }, { cat: { age: 'u11' } }, { cat: { age: 'u9' } }];
  const base = { gap: 0.5, date: '2026-12-16', ages: [{ id: 'u9', time: 90, start: '' }, { id: 'u11', time: 120, start: '' }] };
  assert.equal(startTimes(entries, base, null, 0), null);
  const s = { ...base, ages: [{ id: 'u9', time: 90, start: '10:00' }, { id: 'u11', time: 120, start: '' }] };
  const ten = new Date(2026, 11, 16, 10, 0).getTime();
  const early = ten - 3600000;
  assert.deepEqual(startTimes(entries, s, null, early), [ten, ten + 120000, ten + 270000]);
  // a bout on the board: its regular time left plus the gap comes first
  const board = { matchId: 'm1', phase: 'live', gs: false, time: { running: true, remain: 60000, since: ten, limit: 90000 } };
  const t = startTimes(entries.slice(1, 2), s, board, ten + 20000);
  assert.deepEqual(t, [ten + 20000 + 40000 + 30000]);
  const gs = { ...board, gs: true };
  assert.deepEqual(startTimes(entries.slice(1, 2), s, gs, ten), [ten + 30000]);
  assert.deepEqual(startTimes(entries.slice(1, 2), s, { ...board, phase: 'decision' }, ten), [ten]);
  // without a full date the day is today's
  const noDate = { ...s, date: '2026' };
  const now = new Date(2030, 0, 5, 8, 0).getTime();
  assert.equal(startTimes([entries[0]], noDate, null, now)[0], new Date(2030, 0, 5, 10, 0).getTime());
});

test('games stage of a mat', () => {
  const s = { sport: 'games', tatami: 1 };
  const g = (base, stage, n) => undrawn(base + '-' + stage, n, 'auto', { base, stage, roster: ids(n, base), tatami: 1, order: stage === 's2' ? 1001 : 1 });
  let cats = [g('w', 's1', 3), g('w', 's2', 3)].map(c => drawnCat(c, s));
  assert.deepEqual(gamesStage(cats, s, 1, null), {
    state: 'before', title: 'Готовятся спортсмены', line: '1 этап «Борьба за поясок»',
    note: 'Готовятся спортсмены — 1 этап «Борьба за поясок». Вызовите первую схватку, когда спортсмены готовы.',
  });
  const one = cats.map(c => (c.stage === 's1' ? playAll(c, s, (st, m) => (m.id === 'm1' ? {} : null)) : c));
  assert.equal(gamesStage(one, s, 1, null).state, 's1');
  cats = cats.map(c => (c.stage === 's1' ? playAll(c, s) : c));
  const p = gamesStage(cats, s, 1, null);
  assert.deepEqual([p.state, p.title, p.line], ['pause', 'Пауза', '1 этап завершён. Далее — 2 этап «Перевёртыши»']);
  cats = cats.map(c => playAll(c, s, (st, m) => (m.id === 'm1' ? {} : null)));
  assert.deepEqual(gamesStage(cats, s, 1, null).line, '2 этап «Перевёртыши»');
  assert.equal(gamesStage(cats, { sport: 'zeved' }, 1, null), null);
});

test('duration estimate and its minutes', () => {
  assert.deepEqual([0, 45, 60, 65, 125.4].map(fmtDuration), ['0 мин', '45 мин', '1 ч 00 мин', '1 ч 05 мин', '2 ч 05 мин']);
  const s = { tatami: 2, gap: 0.5, ages: [{ id: 'u9', time: 90 }] };
  assert.equal(durationEstimate([undrawn('solo', 1)], s), null);
  const cats = [
    undrawn('a', 5, 'rr', { age: 'u9', tatami: 1 }),   // 10 bouts × 2 min
    undrawn('b', 8, 'ko', { age: 'zz', tatami: 0 }),   // 7 × (4 + 0.5)
    undrawn('c', 2, 'rr', { age: 'u9', tatami: 9 }),   // not a valid mat: 1 × 2
  ];
  const e = durationEstimate(cats, s);
  assert.deepEqual(e.rows.map(r => [r.mat, r.bouts, r.time]), [[1, 11, 22], [2, 7, 31.5]]);
  assert.deepEqual([e.total, e.longest, e.spreadLoose], [18, 31.5, true]);
});

test('one count of bouts: a bracket whose pending bouts turn into byes counts from the start what it will fight, and the mats add up to it', () => {
  // 4 athletes in repf: the repechage bouts wait on the semifinals and then
  // turn into byes; 6 in repf and 5 in repfin lose some of theirs the same way
  const s = { tatami: 2 };
  const est = boutEstimator(s);
  const cats = [[4, 'repf', 3], [6, 'repf', 7], [5, 'repfin', 4]].map(([n, sys, fought], i) => {
    const c = drawnCat(undrawn('k' + i, n, sys), s, i + 2);
    const p0 = progress(c, resolver(c, s), est);
    assert.deepEqual(p0, { done: 0, total: fought }, `${sys} ${n}: at the draw`);
    // as the bouts are fought the total stays, and every bout counted is fought
    let steps = 0;
    const end = playAll(c, s, (st, m, cur) => {
      assert.equal(progress(cur, resolver(cur, s), est).total, fought, `${sys} ${n} after ${steps} bouts`);
      return { win: ++steps % 2 ? 'b' : 'a' };
    });
    assert.deepEqual(progress(end, resolver(end, s), est), { done: fought, total: fought }, `${sys} ${n}: played`);
    return c;
  });
  // the toast of the distribution and the per-mat sums of the category list agree
  const sp = spread(cats, s);
  const onMat = mat => sp.writes.filter(c => c.tatami === mat).reduce((t, c) => t + progress(c, resolver(c, s), est).total, 0);
  assert.deepEqual(sp.loads, [onMat(1), onMat(2)]);
  assert.equal(sp.loads[0] + sp.loads[1], 3 + 7 + 4);
  assert.match(sp.message, new RegExp(sp.loads.join(' / ')));
});

test('a remembering estimator answers like boutEstimate, and a changed draw is estimated afresh', () => {
  const s = { sport: 'zeved' };
  const est = boutEstimator(s);
  const cat = drawnCat(undrawn('d', 8, 'ko'), s);
  const part = playAll(cat, s, (st, m) => (m.id === 'm1' ? {} : null));           // a result: new bouts list
  const swapped = { ...cat, slots: [...cat.slots].reverse() };                       // same bouts, other slots
  const cases = [undrawn('a', 5, 'rr'), undrawn('b', 5, 'rr'), undrawn('c', 8, 'ko'), undrawn('e', 8, 'repf'),
    undrawn('solo', 1), cat, part, swapped, { ...part, roster: ids(3), stale: true }];
  for (const c of cases) for (let i = 0; i < 2; i++) assert.deepEqual(est(c), boutEstimate(c, s), c.id + ' #' + i);
  assert.deepEqual([est(cat).left, est(part).left], [7, 6]);
  // the same size and system: the same answer without playing the draw again
  assert.equal(est(undrawn('a', 5, 'rr')), est(undrawn('other', 5, 'rr')));
  const cats = [undrawn('x', 5, 'rr', { tatami: 1 }), cat];
  assert.deepEqual(durationEstimate(cats, { ...s, tatami: 1 }, est), durationEstimate(cats, { ...s, tatami: 1 }));
});

test('drawing all: mats by load, stale with results kept, distribution only before the first result', () => {
  const s = { tatami: 2, sport: 'zeved' };
  const withRes = drawnCat(undrawn('r', 3, 'rr', { tatami: 2 }), s);
  const played = { ...playAll(withRes, s, (st, m) => (m.id === 'm1' ? {} : null)), stale: true, roster: ids(4, 'r_') };
  const cats = [undrawn('a', 8, 'ko'), played, undrawn('b', 3)];
  const r = drawAllPlan(cats, ath, s, 5, lcg());
  assert.equal(r.count, 2);
  const by = Object.fromEntries(r.writes.map(w => [w.id, w]));
  assert.deepEqual(r.writes.map(w => [w.id, w.tatami, w.order]), [['a', 1, 1], ['r', 2, 2], ['b', 2, 3]]);
  assert.equal(by.r.matches[0].res !== null, true, 'a stale category with results is not redrawn');
  assert.equal(by.a.drawnAt, 5);
  assert.deepEqual(drawAllPlan([played].map(c => ({ ...c, stale: false })), ath, s, 5).count, 0);
  // without any result the distribution runs after the draw
  const fresh = drawAllPlan([undrawn('x', 3), undrawn('y', 8, 'ko'), undrawn('z', 2)], ath, s, 5, lcg());
  assert.deepEqual(fresh.writes.map(w => [w.id, w.tatami]), [['x', 2], ['y', 1], ['z', 2]]);
  assert.equal(resolver(fresh.writes[1], s).st('m1').status !== undefined, true);
});
