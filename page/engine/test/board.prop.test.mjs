// Random bouts: any sequence of operations at increasing times keeps the board sane.
import test from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { JE } from '../index.js';

const { Board } = JE;
const KINDS = {
  judo: ['i', 'w', 'y', 's', 'h'],
  zeved: ['p4', 'p2', 'p1', 'w', 'act', 'tv', 'sub'],
  games: ['p', 'w'],
};
const TYPES = ['points', 'hantei', 'ippon', 'kiken'];

const side = fc.constantFrom('a', 'b');
const opArb = sport => fc.oneof(
  { weight: 4, arbitrary: fc.constant(['hajime']) },
  { weight: 3, arbitrary: fc.constant(['mate']) },
  { weight: 3, arbitrary: fc.tuple(fc.constant('osae'), side) },
  { weight: 2, arbitrary: fc.constant(['toketa']) },
  { weight: 2, arbitrary: fc.tuple(fc.constant('pain'), side) },
  { weight: 1, arbitrary: fc.constant(['painStop']) },
  { weight: 8, arbitrary: fc.tuple(fc.constant('add'), side, fc.constantFrom(...KINDS[sport]), fc.constantFrom(1, 1, -1)) },
  { weight: 2, arbitrary: fc.tuple(fc.constant('adjust'), fc.constantFrom(-10000, -1000, 1000, 10000)) },
  { weight: 6, arbitrary: fc.constant(['tick']) },
  { weight: 1, arbitrary: fc.tuple(fc.constant('finishManual'), side, fc.constantFrom(...TYPES)) },
);
// steps: (time advance in ms, operation); advances are large enough to reach every limit
const boutArb = sport => fc.record({
  stage: fc.constantFrom('', 's1', 's2'),
  time: fc.constantFrom(30, 60, 120),
  gs: fc.constantFrom(0, 20),
  steps: fc.array(fc.tuple(fc.oneof(fc.integer({ min: 0, max: 2000 }), fc.integer({ min: 0, max: 25000 })), opArb(sport)), { maxLength: 80 }),
});

const counters = b => Object.values(b.score.a).concat(Object.values(b.score.b));

function checkBout(sport, { stage, time, gs, steps }) {
  let b = JE.newBoard({ id: 'c', stage }, { id: 'm1' }, { id: 'x' }, { id: 'y' }, { time, gs }, 1, sport);
  let now = 1_000_000;
  for (const [dt, [op, ...args]] of steps) {
    const before = b, frozen = JSON.stringify(b);
    const remainBefore = JE.remainMs(b, now);
    now += dt;
    let next;
    if (op === 'tick') {
      next = Board.tick(b, now);
      assert.notEqual(next, b, 'tick returns null or a new board');
      if (next) assert.equal(Board.tick(next, now), null, 'nothing is due right after a tick');
      else next = b;
    } else {
      next = Board[op](b, ...args, now);
    }
    assert.equal(JSON.stringify(before), frozen, `${op} must not change its input`);
    b = next;

    for (const v of counters(b)) assert.ok(Number.isInteger(v) && v >= 0, `counter ${v} after ${op}`);
    if (before.phase === 'end') assert.equal(b.phase, 'end', `${op} left the end`);
    // after the end only a new manual result or a clock correction changes the board
    if (before.phase === 'end' && b !== before) assert.ok(op === 'finishManual' || op === 'adjust', op);
    if (b.phase === 'end' || b.phase === 'decision') assert.equal(b.time.running, false, `clock runs in ${b.phase}`);
    if (b.phase === 'end') assert.ok(b.winner === 'a' || b.winner === 'b');
    if (before.time.running && !before.gs && b.time.running && !b.gs) {
      assert.ok(JE.remainMs(b, now) <= remainBefore, 'regular time left grew while running');
    }
    const t = b.time;
    assert.ok(t.remain >= 0 && t.remain <= t.limit && t.gsMs >= 0);
    assert.ok(JE.remainMs(b, now) >= 0 && JE.remainMs(b, now) <= t.limit);
    if (sport === 'zeved') {
      for (const s of ['a', 'b']) {
        const sc = b.score[s];
        assert.equal(sc.hold, 4 * sc.h4 + 2 * sc.h2);
        assert.ok(sc.hold <= 4 && sc.h4 <= 1);
      }
    }
    if (sport === 'games') assert.ok(b.score.a.w <= 3 && b.score.b.w <= 3);
    if (b.phase !== 'live') assert.equal(Board.tick(b, now + 600000), null, 'tick acts only while live');
    assert.ok([null, 'a', 'b'].includes(JE.leadSide(b)));
  }
}

for (const sport of ['judo', 'zeved', 'games']) {
  test(`random ${sport} bouts keep the board sane`, () => {
    fc.assert(fc.property(boutArb(sport), bout => checkBout(sport, bout)), { numRuns: 300 });
  });
}

test('tick with nothing due returns null, running or not', () => {
  fc.assert(fc.property(fc.constantFrom('judo', 'zeved', 'games'), fc.integer({ min: 0, max: 29000 }), (sport, dt) => {
    const b0 = JE.newBoard({ id: 'c' }, { id: 'm1' }, {}, {}, { time: 30 }, 1, sport);
    const live = Board.hajime(b0, 0);
    assert.equal(Board.tick(live, dt), null);
    assert.equal(Board.tick(Board.mate(live, dt), dt + 60000), null);
    if (sport !== 'games') {
      const held = Board.osae(live, 'a', 0);
      assert.equal(Board.tick(held, Math.min(dt, 4999)), null);
    }
  }), { numRuns: 200 });
});
