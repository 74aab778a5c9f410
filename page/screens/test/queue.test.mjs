// The mat queue and the rest chips over real draws.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JE } from '../../engine/index.js';
import { matQueue, lastFought, restLeft, groupRound } from '../queue.js';

const S = { sport: 'zeved', rrMax: 5 };
const never = () => false;
function cat(id, ids, extra, settings = S, choice = 'auto') {
  const d = JE.buildDraw(ids.map(x => ({ id: x, club: '', seed: 0 })), choice, settings, () => 0.5);
  return Object.assign({ id, roster: ids, ath: ids, drawnAt: 1, tatami: 1, order: 1 }, d, extra);
}
const won = (c, mid, rv, at) => {
  const st = JE.resolver(c, S).st(mid);
  return Object.assign({}, c, { matches: c.matches.map(m => m.id === mid ? Object.assign({}, m, { res: { aId: st.a, bId: st.b, win: 'a', type: 'points', at } }) : m) });
};
const ids = q => q.map(e => e.cat.id + ':' + e.match.id);

test('ready bouts of the mat, by category order, without the bout on the board', () => {
  const c1 = cat('c1', ['a1', 'a2', 'a3'], { order: 2 });          // round robin of three bouts
  const c2 = cat('c2', ['b1', 'b2'], { order: 1 });
  const other = cat('c3', ['d1', 'd2'], { tatami: 2 });
  const undrawn = Object.assign(cat('c4', ['e1', 'e2']), { drawnAt: null });
  const list = [c1, c2, other, undrawn];
  assert.deepEqual(ids(matQueue(list, S, 1, null, never)), ['c2:m1', 'c1:m1', 'c1:m2', 'c1:m3']);
  assert.deepEqual(ids(matQueue(list, S, 1, { catId: 'c1', matchId: 'm2' }, never)), ['c2:m1', 'c1:m1', 'c1:m3']);
  const done = won(c1, 'm1', null, 5);
  assert.deepEqual(ids(matQueue([done, c2], S, 1, null, never)), ['c2:m1', 'c1:m2', 'c1:m3'], 'a recorded bout leaves the queue');
  assert.deepEqual(ids(matQueue(list, S, 2, null, never)), ['c3:m1']);
});

test('an elimination winner makes the next bout ready', () => {
  let c = cat('k', ['p1', 'p2', 'p3', 'p4'], {}, S, 'ko');
  assert.deepEqual(ids(matQueue([c], S, 1, null, never)), ['k:m1', 'k:m2']);
  c = won(won(c, 'm1', null, 1), 'm2', null, 2);
  assert.deepEqual(ids(matQueue([c], S, 1, null, never)), ['k:m3']);
});

test('games: stage 1 first, groups interleaved by round, stage 2 waits for stage 1', () => {
  const G = { sport: 'games' };
  const s1 = (id, n, order) => cat(id + '-s1', Array.from({ length: n }, (_, i) => id + i), { stage: 's1', base: id, order }, G, 'fours');
  const w1 = s1('w1', 8, 1), w2 = s1('w2', 4, 2);   // two groups of four, one group of four
  const s2 = Object.assign(cat('w2-s2', ['w20', 'w21', 'w22', 'w23'], { stage: 's2', base: 'w2', order: 1002 }, G, 'fours'));
  const q = matQueue([w1, w2, s2], G, 1, null, never);
  const round = e => groupRound(e.cat, e.match);
  assert.deepEqual(q.map(e => [e.cat.stage, round(e)]).slice(0, 6),
    [['s1', 0], ['s1', 0], ['s1', 0], ['s1', 0], ['s1', 0], ['s1', 0]]);
  assert.ok(q.every(e => e.cat.stage === 's1'), 'stage 2 waits while stage 1 of its weight is not finished');
  const rounds = q.map(round);
  assert.deepEqual(rounds, [...rounds].sort((a, b) => a - b), 'round 1 of every group before round 2');
  assert.equal(matQueue([w1, w2, s2], G, 1, null, c => c.id === 'w2-s1').some(e => e.cat.id === 'w2-s2'), true);
});

test('rest chip: minutes of rest left, rounded up', () => {
  const now = 10_000_000;
  const c = { matches: [{ res: { aId: 'x', bId: 'y', at: now - 3 * 60000 } }, { res: { aId: 'x', bId: 'z', at: now - 20 * 60000 } }] };
  const last = lastFought([c]);
  assert.equal(restLeft(last, 'x', 10, now), 7);
  assert.equal(restLeft(last, 'z', 10, now), 0);
  assert.equal(restLeft(last, 'nobody', 10, now), 0);
  assert.equal(restLeft(last, 'y', 10, now - 59000 + 1), 8);
});
