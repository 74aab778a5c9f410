// Scripted bouts: each case is a list of (time ms, operation, ...arguments)
// steps played the way the mat remote plays them (tick every 150 ms between
// the steps), then the expected state at the end.
import test from 'node:test';
import assert from 'node:assert/strict';
import { JE } from '../index.js';

const { Board } = JE;
const S = 1000;
const A = { id: 'ath-a', name: 'Иванов Пётр', club: 'Самбо-70' };
const B = { id: 'ath-b', name: 'Петров Иван', region: 'Тверь' };

function board(sport, { time = 60, gs = 0, stage = '', matchStage = 'main' } = {}) {
  return JE.newBoard({ id: 'u9_m_30', stage }, { id: 'm4', label: 'Финал', stage: matchStage }, A, B, { time, gs }, 2, sport);
}

// Plays the steps; ['expect', {...}] checks the state in the middle of a bout.
function play(b, steps, { loop = true } = {}) {
  let t = steps.length ? steps[0][0] : 0;
  const advance = to => {
    if (!loop) return;
    for (let k = t + 150; k <= to; k += 150) { const r = Board.tick(b, k); if (r) b = r; }
  };
  for (const [at, op, ...args] of steps) {
    advance(at);
    t = at;
    if (op === 'expect') { check(b, args[0], at); continue; }
    if (op === 'wait') continue;
    if (op === 'tick') { const r = Board.tick(b, at); if (r) b = r; continue; }
    b = Board[op](b, ...args, at);
  }
  return b;
}

function check(b, want, at) {
  const got = {};
  for (const k of Object.keys(want)) {
    if (k === 'a' || k === 'b') got[k] = pick(b.score[k], want[k]);
    else if (k === 'remain') got[k] = JE.remainMs(b, at);
    else if (k === 'gsTime') got[k] = JE.gsMs(b, at);
    else if (k === 'events') got[k] = b.log.map(e => e.e);
    else if (k === 'pts') got[k] = [JE.zevedPts(b, 'a'), JE.zevedPts(b, 'b')];
    else if (k === 'running') got[k] = b.time.running;
    else if (k === 'lead') got[k] = JE.leadSide(b);
    else got[k] = b[k];
  }
  assert.deepEqual(got, want, `at ${at} ms`);
}
const pick = (o, like) => Object.fromEntries(Object.keys(like).map(k => [k, o[k]]));

function runCases(sport, cases) {
  for (const c of cases) {
    test(`${sport}: ${c.name}`, () => {
      const b = play(board(sport, c.opts), c.steps, c);
      check(b, c.want, c.steps[c.steps.length - 1][0]);
    });
  }
}

runCases('judo', [
  { name: 'a 12 s hold without waza-ari gives waza-ari when released',
    steps: [[0, 'hajime'], [S, 'osae', 'a'], [13 * S, 'toketa']],
    want: { phase: 'live', a: { w: 1, i: 0 }, winner: null } },
  { name: 'a hold by a side with waza-ari stops itself at 10 s: awasete',
    steps: [[0, 'hajime'], [S, 'add', 'a', 'w', 1], [2 * S, 'osae', 'a'], [12.5 * S, 'wait']],
    want: { phase: 'end', winner: 'a', winType: 'awasete', a: { w: 2 }, bell: 1 } },
  { name: 'a hold under 5 s scores nothing',
    steps: [[0, 'hajime'], [S, 'osae', 'b'], [5.9 * S, 'toketa']],
    want: { phase: 'live', b: { i: 0, w: 0, y: 0 }, events: ['hajime', 'osae-start'] } },
  { name: 'time runs out during a hold: the bout waits, then the hold decides',
    steps: [[0, 'hajime'], [55 * S, 'osae', 'b'], [61 * S, 'expect', { phase: 'live', remain: 0 }],
      [63.5 * S, 'toketa']],
    want: { phase: 'end', winner: 'b', winType: 'yuko', b: { y: 1 }, remain: 0 } },
  { name: 'time runs out during a hold that reaches 20 s: ippon',
    steps: [[0, 'hajime'], [50 * S, 'osae', 'a'], [71 * S, 'wait']],
    want: { phase: 'end', winner: 'a', winType: 'ippon', a: { i: 1 } } },
  { name: 'time runs out at 0–0: golden score starts paused, the first score wins',
    steps: [[0, 'hajime'], [60.2 * S, 'expect', { phase: 'paused', gs: true, bell: 1, remain: 0, events: ['hajime', 'gs'] }],
      [70 * S, 'hajime'], [80 * S, 'expect', { gsTime: 10 * S }], [81 * S, 'add', 'b', 'y', 1]],
    want: { phase: 'end', winner: 'b', winType: 'yuko', bell: 2 } },
  { name: 'golden score: a penalty does not decide',
    steps: [[0, 'hajime'], [61 * S, 'hajime'], [62 * S, 'add', 'a', 's', 1]],
    want: { phase: 'live', gs: true, winner: null } },
  { name: 'golden score: a hold stops itself at 5 s and wins yuko',
    steps: [[0, 'hajime'], [61 * S, 'hajime'], [62 * S, 'osae', 'a'], [67.2 * S, 'wait']],
    want: { phase: 'end', winner: 'a', winType: 'yuko', a: { y: 1 } } },
  { name: 'golden score with a 60 s limit ends in a decision',
    opts: { gs: 60 },
    steps: [[0, 'hajime'], [61 * S, 'hajime'], [120 * S, 'expect', { phase: 'live' }], [121.2 * S, 'wait']],
    want: { phase: 'decision', winner: null, bell: 2, gs: true, running: false } },
  { name: 'golden score without a limit runs on',
    steps: [[0, 'hajime'], [61 * S, 'hajime'], [400 * S, 'wait']],
    want: { phase: 'live', gsTime: 339 * S } },
  { name: 'a third shido loses by hansoku',
    steps: [[0, 'hajime'], [S, 'add', 'a', 's', 1], [2 * S, 'add', 'a', 's', 1],
      [3 * S, 'expect', { phase: 'live' }], [4 * S, 'add', 'a', 's', 1]],
    want: { phase: 'end', winner: 'b', winType: 'hansoku' } },
  { name: 'hansoku-make ends the bout at once, even before the start',
    steps: [[0, 'add', 'b', 'h', 1]],
    want: { phase: 'end', winner: 'a', winType: 'hansoku' } },
  { name: 'two waza-ari win awasete',
    steps: [[0, 'hajime'], [S, 'add', 'b', 'w', 1], [2 * S, 'add', 'b', 'w', 1]],
    want: { phase: 'end', winner: 'b', winType: 'awasete' } },
  { name: 'time-up with a waza-ari against two yuko: waza-ari wins',
    steps: [[0, 'hajime'], [S, 'add', 'a', 'y', 1], [2 * S, 'add', 'a', 'y', 1], [3 * S, 'add', 'b', 'w', 1], [61 * S, 'wait']],
    want: { phase: 'end', winner: 'b', winType: 'waza', lead: 'b' } },
  { name: 'mate at the end of time scores the hold, then time-up',
    steps: [[0, 'hajime'], [45 * S, 'osae', 'a'], [60.5 * S, 'mate']],
    want: { phase: 'end', winner: 'a', winType: 'waza', a: { w: 1 } } },
]);

// One side out ends the bout at once, so both out is only seen on a board that
// arrives that way (an older document, an undo); it must still give a decision.
test('judo: both sides out gives a decision', () => {
  let b = play(board('judo'), [[0, 'hajime']]);
  b = { ...b, score: { a: { ...b.score.a, s: 2 }, b: { ...b.score.b, h: 1 } }, phase: 'paused' };
  b = Board.add(b, 'a', 's', 1, 1000);
  check(b, { phase: 'decision', winner: null, bell: 1 }, 1000);
  // a further penalty while the referees decide does not ring again
  check(Board.add(b, 'b', 's', 1, 2000), { phase: 'decision', winner: null, bell: 1 }, 2000);
});

runCases('zeved', [
  { name: 'two 2-point holds give 4, a third gives nothing; chain rule 3 picks the throw of 4',
    opts: { time: 120 },
    steps: [[0, 'hajime'], [S, 'add', 'b', 'p4', 1],
      [2 * S, 'osae', 'a'], [13 * S, 'toketa'], [14 * S, 'osae', 'a'], [26 * S, 'toketa'],
      [27 * S, 'osae', 'a'], [38 * S, 'toketa'], [121 * S, 'wait']],
    want: { phase: 'end', winner: 'b', winType: 'points', a: { h2: 2, h4: 0, hold: 4 },
      events: ['hajime', 'score', 'osae-start', 'osae', 'osae-start', 'osae', 'osae-start', 'end'] } },
  { name: 'a later 20 s hold keeps 4 but turns the 2-point holds into one 4-point action',
    opts: { time: 120 },
    steps: [[0, 'hajime'], [S, 'add', 'b', 'p4', 1],
      [2 * S, 'osae', 'a'], [13 * S, 'toketa'], [14 * S, 'osae', 'a'], [26 * S, 'toketa'],
      [30 * S, 'osae', 'a'], [50.2 * S, 'expect', { a: { h4: 1, h2: 0, hold: 4 }, phase: 'live' }],
      [121 * S, 'wait']],
    // rule 3 equal (1:1), rule 4 equal (0:0), rule 5: the hold came last
    want: { phase: 'end', winner: 'a', winType: 'points' } },
  { name: 'penalties: 2nd gives 1 point, 3rd 2 more, 4th removes the athlete',
    steps: [[0, 'hajime'], [S, 'add', 'b', 'w', 1], [2 * S, 'add', 'b', 'w', 1],
      [2 * S, 'expect', { lead: 'a', pts: [1, 0] }], [3 * S, 'add', 'b', 'w', 1], [4 * S, 'expect', { phase: 'live', pts: [3, 0] }],
      [5 * S, 'add', 'b', 'w', 1]],
    want: { phase: 'end', winner: 'a', winType: 'snyat' } },
  { name: 'a lead of 8 counting penalty points ends the bout at once (on the penalty)',
    steps: [[0, 'hajime'], [S, 'add', 'a', 'p4', 1], [2 * S, 'add', 'a', 'p2', 1], [3 * S, 'add', 'b', 'w', 1],
      [4 * S, 'add', 'b', 'w', 1], [5 * S, 'expect', { phase: 'live' }], [6 * S, 'add', 'b', 'w', 1]],
    want: { phase: 'end', winner: 'a', winType: 'adv' } },
  { name: 'a lead of 8 by throws: adv for b',
    steps: [[0, 'hajime'], [S, 'add', 'b', 'p4', 1], [2 * S, 'add', 'b', 'p4', 1]],
    want: { phase: 'end', winner: 'b', winType: 'adv' } },
  { name: 'time runs out during an 11 s hold: 2 points, then time-up decides',
    steps: [[0, 'hajime'], [49 * S, 'osae', 'a'], [60.3 * S, 'wait']],
    want: { phase: 'end', winner: 'a', winType: 'points', a: { h2: 1, hold: 2 }, remain: 0 } },
  { name: 'time runs out during a submission hold: cancelled, then time-up decides',
    steps: [[0, 'hajime'], [S, 'add', 'b', 'p1', 1], [50 * S, 'pain', 'a'], [60.3 * S, 'wait']],
    want: { phase: 'end', winner: 'b', winType: 'points', pain: { side: null, since: 0 }, events: ['hajime', 'score', 'pain', 'pain-cancel', 'end'] } },
  { name: 'a submission hold reaching 60 s with time left pauses and beeps',
    opts: { time: 120 },
    steps: [[0, 'hajime'], [10 * S, 'pain', 'b'], [70.2 * S, 'wait']],
    want: { phase: 'paused', beep: 1, bell: 0, running: false, events: ['hajime', 'pain', 'pain-end'] } },
  { name: 'a 20 s hold ends by itself with 4 points',
    steps: [[0, 'hajime'], [S, 'osae', 'b'], [21.2 * S, 'expect', { osae: { side: null, since: 0 }, b: { h4: 1, hold: 4 } }],
      [22 * S, 'osae', 'b'], [43 * S, 'wait']],
    want: { phase: 'live', b: { h4: 1, h2: 0, hold: 4 } } },
  { name: 'mate scores the hold and drops the submission hold without trace',
    steps: [[0, 'hajime'], [S, 'osae', 'a'], [2 * S, 'pain', 'b'], [13 * S, 'mate']],
    want: { phase: 'paused', a: { h2: 1 }, pain: { side: null, since: 0 }, events: ['hajime', 'osae-start', 'pain', 'osae', 'mate'] } },
  { name: 'clean win and submission end the bout',
    steps: [[0, 'hajime'], [S, 'add', 'a', 'sub', 1]],
    want: { phase: 'end', winner: 'a', winType: 'sub' } },
  { name: 'repechage bout of a 300 s group runs 180 s',
    opts: { time: 300, matchStage: 'rep' },
    steps: [[0, 'hajime'], [S, 'add', 'a', 'p1', 1], [179 * S, 'expect', { phase: 'live' }], [180.2 * S, 'wait']],
    want: { phase: 'end', winner: 'a', time: { limit: 180000, remain: 0, running: false, since: 0, gsMs: 0 } } },
]);

test('zeved: bronze and main bouts keep the full time; tv finishes chist', () => {
  assert.equal(board('zeved', { time: 300, matchStage: 'bronze' }).time.limit, 300000);
  assert.equal(board('zeved', { time: 120, matchStage: 'rep' }).time.limit, 120000);
  assert.equal(board('judo', { time: 300, matchStage: 'rep' }).time.limit, 300000);
  const b = Board.add(board('zeved'), 'b', 'tv', 1, 5);
  check(b, { phase: 'end', winner: 'b', winType: 'chist' }, 5);
});

// The decision at the end of time, rule by rule: the steps before time-up.
const CHAIN = [
  [1, 'more sambo points', [['a', 'p2']], 'a', 'points'],
  [2, 'more technical points', [['a', 'p2'], ['b', 'p1'], ['a', 'w'], ['a', 'w']], 'a', 'points'],
  [3, 'more 4-point actions', [['a', 'p4'], ['b', 'p2'], ['b', 'p2']], 'a', 'points'],
  [4, 'more 2-point actions', [['b', 'p1'], ['b', 'p1'], ['b', 'p1'], ['b', 'p1'], ['a', 'p2'], ['a', 'p1'], ['a', 'p1']], 'a', 'points'],
  [5, 'the last to score', [['a', 'p2'], ['b', 'p2']], 'b', 'points'],
  [5, 'the last to score, taken-back scores removed',
    [['a', 'p2'], ['b', 'p2'], ['b', 'p1'], ['a', 'p1'], ['a', 'p1', -1], ['b', 'p1', -1]], 'b', 'points'],
  [6, 'fewer penalties', [['a', 'w']], 'b', 'warn'],
  [7, 'one penalty each, the last to b', [['a', 'w'], ['b', 'w']], 'a', 'warn'],
  [7, 'one penalty each, the last to a', [['b', 'w'], ['a', 'w']], 'b', 'warn'],
  [7, 'the last penalty taken back', [['a', 'w'], ['b', 'w'], ['a', 'w'], ['a', 'w', -1]], 'a', 'warn'],
  [8, 'the activity mark', [['b', 'act']], 'b', 'act'],
  [9, 'nothing separates the sides', [], null, null],
];
for (const [rule, name, adds, winner, type] of CHAIN) {
  test(`zeved decision chain, rule ${rule}: ${name}`, () => {
    const steps = [[0, 'hajime'], ...adds.map(([s, k, d = 1], i) => [(i + 1) * S, 'add', s, k, d])];
    const b = play(board('zeved'), [...steps, [60.2 * S, 'wait']]);
    check(b, { phase: winner ? 'end' : 'decision', winner, winType: type, bell: 1, lead: winner }, 60.2 * S);
  });
}

test('zeved: the activity mark is given once per bout', () => {
  let b = Board.hajime(board('zeved'), 0);
  const steps = [
    // [side, delta, activity afterwards, changed?]
    ['a', 1, 'a', true],
    ['b', 1, 'a', false],     // one exists
    ['a', 1, 'a', false],
    ['b', -1, 'a', false],    // taking it from the other side changes nothing
    ['a', -1, null, true],    // taking it back allows it again
    ['b', 1, 'b', true],
  ];
  for (const [side, d, act, changed] of steps) {
    const n = Board.add(b, side, 'act', d, 1000);
    assert.equal(n !== b, changed, `${side} ${d}`);
    assert.equal(n.activity, act);
    assert.equal(n.actUsed, act !== null);
    b = n;
  }
  assert.deepEqual(b.log.filter(e => e.e === 'act').map(e => [e.side, e.delta]), [['a', 1], ['a', -1], ['b', 1]]);
  assert.equal(b.phase, 'live');
});

runCases('games', [
  { name: 'stage s1: 3 points end the bout early',
    opts: { stage: 's1' },
    steps: [[0, 'hajime'], [S, 'add', 'b', 'p', 1], [2 * S, 'add', 'b', 'p', 1], [3 * S, 'expect', { phase: 'live' }],
      [4 * S, 'add', 'b', 'p', 1]],
    want: { phase: 'end', winner: 'b', winType: 'early', bell: 1 } },
  { name: 'stage s1: 2 penalties give 1 point, 3 penalties give 3 and end it',
    opts: { stage: 's1' },
    steps: [[0, 'hajime'], [S, 'add', 'a', 'w', 1], [2 * S, 'add', 'a', 'w', 1], [2 * S, 'expect', { lead: 'b', phase: 'live' }],
      [3 * S, 'add', 'a', 'w', 1]],
    want: { phase: 'end', winner: 'b', winType: 'early' } },
  { name: 'stage s2 never ends early; time-up: more points wins',
    opts: { stage: 's2' },
    steps: [[0, 'hajime'], ...[1, 2, 3, 4, 5].map(k => [k * S, 'add', 'a', 'p', 1]), [10 * S, 'expect', { phase: 'live' }],
      [60.2 * S, 'wait']],
    want: { phase: 'end', winner: 'a', winType: 'points' } },
  { name: 'time-up with equal points: fewer penalties wins',
    steps: [[0, 'hajime'], [S, 'add', 'b', 'w', 1], [60.2 * S, 'wait']],
    want: { phase: 'end', winner: 'a', winType: 'warn' } },
  { name: 'time-up with nothing between them: decision',
    steps: [[0, 'hajime'], [S, 'add', 'b', 'w', 1], [S, 'add', 'a', 'w', 1], [60.2 * S, 'wait']],
    want: { phase: 'decision', winner: null, bell: 1 } },
]);

test('games: the fourth penalty and a hold are refused', () => {
  let b = Board.hajime(board('games', { stage: 's2' }), 0);
  for (let i = 0; i < 3; i++) b = Board.add(b, 'a', 'w', 1, 1000);
  assert.equal(b.score.a.w, 3);
  assert.equal(Board.add(b, 'a', 'w', 1, 2000), b);
  assert.equal(Board.osae(b, 'a', 2000), b);
  assert.equal(Board.pain(b, 'a', 2000), b);
  assert.equal(JE.gamesPts(b, 'b'), 3);
  assert.deepEqual([0, 1, 2, 3, 7].map(JE.penLabel), ['', 'З', '1П', '2П', '2П']);
});

test('adjust at both ends, in golden score, and not while running', () => {
  const b = play(board('judo'), [[0, 'hajime'], [56 * S, 'mate']]);
  assert.equal(JE.remainMs(b, 60 * S), 4 * S);
  const down = Board.adjust(b, -10 * S, 57 * S);
  assert.equal(JE.fmtClock(JE.remainMs(down, 57 * S)), '0:00');
  assert.equal(down.phase, 'paused');
  const fresh = board('judo');
  assert.equal(Board.adjust(fresh, 10 * S, 0), fresh, 'at the limit +10 s changes nothing');
  assert.equal(Board.adjust(Board.adjust(fresh, -20 * S, 0), 10 * S, 0).time.remain, 50 * S);
  const live = Board.hajime(fresh, 0);
  assert.equal(Board.adjust(live, -S, 10), live, 'refused while running');
  const gs = play(board('judo'), [[0, 'hajime'], [61 * S, 'hajime'], [70 * S, 'mate']]);
  assert.equal(gs.time.gsMs, 9 * S);
  assert.equal(Board.adjust(gs, 10 * S, 71 * S).time.gsMs, 19 * S);
  assert.equal(Board.adjust(gs, -10 * S, 71 * S).time.gsMs, 0);
  assert.equal(Board.adjust(gs, -10 * S, 71 * S).time.remain, 0);
});

test('fmtClock', () => {
  for (const [ms, s] of [[0, '0:00'], [59001, '1:00'], [1, '0:01'], [60000, '1:00'], [61000, '1:01'],
    [599999, '10:00'], [-5, '0:00'], [NaN, '0:00']]) assert.equal(JE.fmtClock(ms), s, String(ms));
});

test('operations outside their phases return the same board', () => {
  const ready = board('zeved');
  const live = Board.hajime(ready, 0);
  const ended = Board.finishManual(live, 'a', 'kiken', 10);
  const cases = [
    [ready, b => Board.mate(b, 5)], [ready, b => Board.osae(b, 'a', 5)], [ready, b => Board.pain(b, 'a', 5)],
    [ready, b => Board.toketa(b, 5)], [ready, b => Board.painStop(b, 5)], [live, b => Board.hajime(b, 5)],
    [live, b => Board.osae(b, 'c', 5)], [live, b => Board.add(b, 'a', 'p1', -1, 5)], [live, b => Board.add(b, 'a', 'hold', 1, 5)],
    [live, b => Board.add(b, 'a', 'i', 1, 5)], [live, b => Board.add(b, 'a', 'p1', 0, 5)], [live, b => Board.finishManual(b, 'x', 'points', 5)],
    [Board.osae(live, 'a', 1), b => Board.osae(b, 'b', 5)], [Board.pain(live, 'a', 1), b => Board.pain(b, 'b', 5)],
    [ended, b => Board.hajime(b, 20)], [ended, b => Board.add(b, 'b', 'p4', 1, 20)], [ended, b => Board.add(b, 'b', 'tv', 1, 20)],
  ];
  for (const [b, op] of cases) {
    const before = JSON.stringify(b);
    assert.equal(op(b), b, op.toString());
    assert.equal(JSON.stringify(b), before);
  }
  assert.equal(Board.tick(ready, 100), null);
  assert.equal(Board.tick(live, 100), null);
  assert.equal(Board.tick(ended, 100 * S), null);
  // finishManual replaces the winner of an ended bout
  const again = Board.finishManual(ended, 'b', 'hantei', 30);
  check(again, { phase: 'end', winner: 'b', winType: 'hantei', bell: 2 }, 30);
});

test('newBoard per sport', () => {
  const z = board('zeved');
  assert.deepEqual(z.score.a, { p4: 0, p2: 0, p1: 0, w: 0, h4: 0, h2: 0, hold: 0 });
  assert.deepEqual([z.phase, z.seq, z.bell, z.no, z.label, z.tatami, z.gsLimit, z.activity, z.actUsed], ['ready', 1, 0, '4', 'Финал', 2, -1, null, false]);
  assert.deepEqual(z.a, { id: 'ath-a', name: 'Иванов Пётр', club: 'Самбо-70', region: '' });
  assert.deepEqual(z.pain, { side: null, since: 0 });
  const j = board('judo', { gs: 90 });
  assert.deepEqual(j.score.b, { i: 0, w: 0, y: 0, s: 0, h: 0 });
  assert.equal(j.gsLimit, 90);
  assert.equal(j.pain, undefined);
  const g = board('games', { stage: 's1' });
  assert.deepEqual(g.score.a, { p: 0, w: 0 });
  assert.equal(g.stage, 's1');
  assert.equal(g.gsLimit, -1);
  assert.equal(JE.newBoard({}, {}, null, null, null, 1, undefined).time.limit, 240000);
});

test('result: duration, golden score, scores copied', () => {
  const r1 = play(board('zeved'), [[0, 'hajime'], [42.4 * S, 'add', 'a', 'tv', 1]]);
  const res = Board.result(r1, 50 * S);
  assert.deepEqual(res, { aId: 'ath-a', bId: 'ath-b', win: 'a', type: 'chist', a: r1.score.a, b: r1.score.b, sec: 42, gs: false, at: 50 * S, tatami: 2 });
  assert.notEqual(res.a, r1.score.a);
  const r2 = play(board('judo'), [[0, 'hajime'], [61 * S, 'hajime'], [73.6 * S, 'add', 'a', 'w', 1]]);
  assert.deepEqual([Board.result(r2, 99 * S).sec, Board.result(r2, 99 * S).gs], [60 + 13, true]);
});

test('leadSide and clone', () => {
  assert.equal(JE.leadSide(null), null);
  assert.equal(JE.leadSide({ sport: 'zeved' }), null);
  assert.equal(JE.leadSide(board('judo')), null);
  assert.deepEqual(JE.leader({ score: { a: { i: 0, w: 1, y: 0 }, b: { i: 0, w: 1, y: 2 } } }), { side: 'b', kind: 'y' });
  const b = board('zeved');
  const c = JE.clone(b);
  assert.deepEqual(c, b);
  c.score.a.p4 = 9;
  assert.equal(b.score.a.p4, 0);
  assert.equal(JE.techPts({ p4: 1, p2: 1, p1: 1, hold: 2 }), 9);
  assert.equal(JE.gPts({ p: 1 }, { w: 2 }), 2);
});

test('seq: a new board starts the count, a write continues it, a lower count of the same bout is stale', () => {
  assert.equal(JE.nextSeq(null), 1);
  assert.equal(JE.nextSeq({ seq: 7 }), 8);
  const held = { matchId: 'm1', seq: 5 };
  for (const [incoming, stale] of [
    [{ matchId: 'm1', seq: 4 }, true],
    [{ matchId: 'm1', seq: 5 }, false],
    [{ matchId: 'm1', seq: 6 }, false],
    [{ matchId: 'm2', seq: 1 }, false],   // another bout replaces the board whatever its count
    [null, false],
  ]) assert.equal(JE.staleBoard(held, incoming), stale, JSON.stringify(incoming));
});
