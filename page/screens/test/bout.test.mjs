// The mat remote's own rules on top of the real match board: no-show and
// medical stopwatches, start and stop, undo, and the preparation of writes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JE } from '../../engine/index.js';
import { noShowStep, nsToggle, nsReset, toggle, medToggle, undoTo, prepareWrite, pushHistory, elapsedMs } from '../bout.js';
import { timerMs } from '../mat.js';

const T0 = 1_700_000_000_000;
const AGE = { time: 240, gs: 0 };
const fresh = (sport, extra = {}) => JE.newBoard({ id: 'c1', title: 'Кат', stage: extra.stage || '' }, { id: 'm3', label: 'Финал', stage: 'final' },
  { id: 'x', name: 'Иванов Иван' }, { id: 'y', name: 'Петров Пётр' }, Object.assign({}, AGE, extra.age), 1, sport);

test('no-show: a warning at every 30 s, the clock can be stopped and restarted, defeat at 2 min', () => {
  let b = nsToggle(fresh('zeved'), 'a', T0);
  assert.equal(noShowStep(b, T0 + 29999), null, '29 999 ms: nothing');
  b = noShowStep(b, T0 + 30000);
  assert.deepEqual([b.score.a.w, b.ns.a.pen], [1, 1], '30 000 ms: one warning');
  assert.equal(noShowStep(b, T0 + 30150), null, 'the same warning is not given twice');
  b = noShowStep(b, T0 + 60000);
  b = nsToggle(b, 'a', T0 + 75000);                    // "Явка" at 75 s
  assert.deepEqual(b.ns.a, { acc: 75000, start: 0, pen: 2 });
  assert.equal(noShowStep(b, T0 + 200000), null, 'a stopped stopwatch gives nothing');
  const T1 = T0 + 500000;
  b = nsToggle(b, 'a', T1);                            // "Неявка" again: continues from 75 s
  assert.equal(noShowStep(b, T1 + 14999), null);
  b = noShowStep(b, T1 + 15000);
  assert.deepEqual([b.score.a.w, b.ns.a.pen, JE.zevedPts(b, 'b')], [3, 3, 3], 'third warning at 90 s: П2, the opponent has 3 points');
  assert.equal(noShowStep(b, T1 + 44999), null);
  b = noShowStep(b, T1 + 45000);                       // 120 000 ms in all
  assert.deepEqual([b.phase, b.winner, b.winType, b.ns.a.acc, b.ns.a.start], ['end', 'b', 'fusen', 120000, 0]);
});

test('no-show edge cases: judo only measures, reset keeps warnings, the loop catches up, games stage 1 ends early', () => {
  const judo = nsToggle(fresh('judo'), 'b', T0);
  assert.equal(noShowStep(judo, T0 + 200000), null);
  assert.equal(timerMs(judo.ns.b, T0 + 200000), 200000);

  let b = nsToggle(fresh('zeved'), 'b', T0);
  b = noShowStep(b, T0 + 61000);                       // a late pass gives both warnings due
  assert.deepEqual([b.score.b.w, b.ns.b.pen], [2, 2]);
  b = nsReset(b, 'b');
  assert.equal(b.ns, undefined, 'the stopwatch is gone');
  assert.equal(b.score.b.w, 2, 'its warnings stay');

  let g = nsToggle(nsToggle(fresh('games', { stage: 's1' }), 'a', T0), 'b', T0);
  g = noShowStep(g, T0 + 90000);
  assert.deepEqual([g.phase, g.winner, g.winType, g.score.a.w, g.score.b.w], ['end', 'b', 'early', 3, 0],
    'the third games warning gives 3 points and ends the bout; side b is not examined');
  assert.equal(noShowStep(g, T0 + 130000), null, 'nothing after the end');
});

test('starting the bout stops the no-show stopwatches; a restart stops the medical ones', () => {
  let b = nsToggle(nsToggle(fresh('zeved'), 'a', T0), 'b', T0 + 1000);
  b = toggle(b, T0 + 5000);
  assert.equal(b.phase, 'live');
  assert.deepEqual([b.ns.a, b.ns.b], [{ acc: 5000, start: 0, pen: 0 }, { acc: 4000, start: 0, pen: 0 }]);
  assert.equal(nsToggle(b, 'a', T0 + 6000), b, 'no-show buttons act only before the start');

  b = medToggle(b, 'b', T0 + 20000);                   // live: the clock stops first
  assert.deepEqual([b.phase, b.time.running, b.time.remain, b.med.b.start], ['paused', false, 225000, T0 + 20000]);
  assert.deepEqual(b.log.slice(-2).map(e => e.e), ['mate', 'med']);
  const again = medToggle(b, 'b', T0 + 50000);         // paused: only the stopwatch stops
  assert.deepEqual([again.phase, again.med.b, again.log.length], ['paused', { acc: 30000, start: 0 }, b.log.length]);
  const go = toggle(medToggle(again, 'a', T0 + 51000), T0 + 52000);
  assert.deepEqual([go.phase, go.med.a, go.med.b], ['live', { acc: 1000, start: 0 }, { acc: 30000, start: 0 }]);
  assert.equal(toggle(go, T0 + 60000).phase, 'paused');
  const done = JE.Board.finishManual(go, 'a', 'hantei', T0 + 61000);
  assert.equal(toggle(done, T0 + 62000), done, 'start and stop do nothing after the end');
});

test('undo after a stop keeps the running clock at the time it showed', () => {
  const running = toggle(fresh('zeved'), T0);
  const stoppedB = toggle(running, T0 + 10000);        // shows 3:50
  const back = undoTo(running, stoppedB, T0 + 25000);  // undo 15 s later
  assert.equal(back.time.running, true);
  assert.equal(JE.remainMs(back, T0 + 25000), 230000, 'runs again from 3:50');
  assert.equal(JE.remainMs(back, T0 + 26000), 229000);
  // an undo that is not across a stop restores the earlier board as it was
  const scored = JE.Board.add(stoppedB, 'a', 'p2', 1, T0 + 30000);
  assert.deepEqual(undoTo(stoppedB, scored, T0 + 40000).time, stoppedB.time);
});

test('board write: seq, bout time on new log entries, endAt and the sounds it causes', () => {
  const t = T0;
  let cur = fresh('zeved');
  cur.seq = 7;
  let w = prepareWrite(cur, toggle(cur, t), t);
  assert.equal(w.board.seq, 8);
  assert.deepEqual(w.board.log, [{ e: 'hajime', at: 0 }]);
  cur = w.board;
  const scored = JE.Board.add(cur, 'a', 'p4', 1, t + 65400);
  w = prepareWrite(cur, scored, t + 65400);
  assert.deepEqual(w.board.log.map(e => e.at), [0, 65400], 'earlier stamps stay, the new entry gets the bout time');
  assert.deepEqual(w.sounds, { bell: false, beep: false });
  cur = w.board;
  const ended = JE.Board.add(cur, 'a', 'p4', 1, t + 70000);    // 8 points: the bout ends
  w = prepareWrite(cur, ended, t + 70000);
  assert.deepEqual([w.board.phase, w.board.endAt, w.sounds.bell], ['end', t + 70000, true]);
  const ended2 = JE.Board.finishManual(w.board, 'a', 'chist', t + 90000);
  const w2 = prepareWrite(w.board, ended2, t + 90000);
  assert.equal(w2.board.endAt, t + 70000, 'a later end of the same bout keeps endAt');
  const undone = prepareWrite(w.board, undoTo(cur, w.board, t + 95000), t + 95000);
  assert.equal('endAt' in undone.board, false, 'undo out of the end removes endAt');
  assert.equal(undone.sounds.bell, true, 'and the bell sounds again');
  assert.equal(prepareWrite(null, fresh('zeved'), t).board.seq, 1);
  const next = prepareWrite(w.board, Object.assign(fresh('zeved'), { matchId: 'm4' }), t + 99000);
  assert.deepEqual([next.board.seq, next.sounds.bell], [w.board.seq + 1, false], 'a new pair continues seq and rings nothing');
  assert.deepEqual(prepareWrite(null, ended, t).sounds, { bell: false, beep: false }, 'a first board makes no sound');
});

test('submission hold reaching 60 s beeps once; the bout time counts golden score', () => {
  let b = JE.Board.pain(toggle(fresh('zeved'), T0), 'a', T0 + 1000);
  const t = JE.Board.tick(b, T0 + 61000);
  assert.equal(prepareWrite(b, t, T0 + 61000).sounds.beep, true);

  let j = toggle(fresh('judo'), T0);
  j = JE.Board.tick(j, T0 + 240000);                    // 0–0 at time-up: golden score
  assert.equal(j.gs, true);
  j = toggle(j, T0 + 300000);
  assert.equal(elapsedMs(j, T0 + 312000), 252000);
});

test('the undo history keeps the 40 latest boards', () => {
  let h = [];
  for (let i = 1; i <= 45; i++) h = pushHistory(h, { seq: i });
  assert.equal(h.length, 40);
  assert.deepEqual([h[0].seq, h[39].seq], [6, 45]);
});

test('undo of a no-show defeat returns to the bout; the clock loop does not give the defeat again', () => {
  const t = T0;
  const before = noShowStep(nsToggle(fresh('zeved'), 'a', t), t + 90000);     // three warnings, still running
  const lost = noShowStep(before, t + 120000);
  assert.deepEqual([lost.phase, lost.winType], ['end', 'fusen']);
  const back = undoTo(before, lost, t + 125000);
  assert.equal(back.phase, 'ready');
  assert.equal(back.score.a.w, 3, 'the warnings given before stay');
  for (const at of [t + 125150, t + 400000]) assert.equal(noShowStep(back, at), null);
  // an undone no-show warning is not given again either
  const warned = noShowStep(nsToggle(fresh('zeved'), 'b', t), t + 30000);
  const unwarned = undoTo(nsToggle(fresh('zeved'), 'b', t), warned, t + 31000);
  assert.equal(unwarned.score.b.w || 0, 0);
  assert.equal(noShowStep(unwarned, t + 31150), null);
});

test('a bout that ends stops its medical stopwatches: the time until recording is not medical time', () => {
  const t = T0;
  const live = toggle(fresh('zeved'), t);
  const med = medToggle(live, 'b', t + 60000);               // the doctor is called for blue
  const ended = JE.Board.finishManual(med, 'a', 'snyat', t + 90000);
  const w = prepareWrite(med, ended, t + 90000).board;
  assert.deepEqual(w.med.b, { acc: 30000, start: 0 });
  assert.equal(timerMs(w.med.b, t + 390000), 30000, 'five minutes later still 30 s');
});
