// Record marks and the stored summary, from logs written in the board's own
// format (entries {e, side, kind, delta, ms, at}).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { recordMarks, markPositions, recordSummary, rulerTicks, judoScoreText, fmtNear } from '../record.js';

const rows = (sport, log) => {
  const m = recordMarks({ sport, log });
  return { a: m.a.map(x => [x.at, x.text, x.circled ? 'o' : x.boxed ? '□' : x.warn ? 'b' : '']),
           b: m.b.map(x => [x.at, x.text, x.circled ? 'o' : x.boxed ? '□' : x.warn ? 'b' : '']) };
};
const sc = (side, kind, delta, at) => ({ e: 'score', side, kind, delta, at });

test('sambo holds: circled 2s, then a hold of 20 s turns up to three of them into one circled 4', () => {
  const log = [
    { e: 'osae-start', side: 'a', at: 3000 },
    { e: 'osae', side: 'a', ms: 12000, at: 15000 },
    { e: 'osae', side: 'b', ms: 10000, at: 30000 },
    { e: 'osae', side: 'a', ms: 11000, at: 40000 },
    { e: 'osae', side: 'a', ms: 19999, at: 50000 },
    { e: 'osae', side: 'a', ms: 19000, at: 60000 },
    { e: 'osae', side: 'a', ms: 20000, at: 90000 },
  ];
  assert.deepEqual(rows('zeved', log), {
    a: [[15000, '2', 'o'], [90000, '4', 'o']],   // the first of four circled 2s stays: only three are replaced
    b: [[30000, '2', 'o']],
  });
});

test('sambo and games warnings: О, then boxed points in the opponent row, then С; a take-back removes its own mark', () => {
  for (const sport of ['zeved', 'games']) {
    assert.deepEqual(rows(sport, [sc('a', 'w', 1, 10000), sc('a', 'w', 1, 20000), sc('a', 'w', -1, 21000)]),
      { a: [[10000, 'О', 'b']], b: [] }, sport + ': +1, +1, −1');
    assert.deepEqual(rows(sport, [sc('a', 'w', 1, 1000), sc('a', 'w', 1, 2000), sc('a', 'w', 1, 3000)]),
      { a: [[1000, 'О', 'b']], b: [[2000, '1', '□'], [3000, '2', '□']] }, sport);
  }
  assert.deepEqual(rows('zeved', [1, 2, 3, 4].map(t => sc('b', 'w', 1, t * 1000)).concat([sc('b', 'w', -1, 5000), sc('b', 'w', -1, 6000)])),
    { a: [[2000, '1', '□']], b: [[1000, 'О', 'b']] }, '4th gives С in the own row; taking back 4th and 3rd');
  assert.deepEqual(rows('zeved', [sc('a', 'w', -1, 1000)]), { a: [], b: [] }, 'a take-back with no warning removes nothing');
});

test('judo: shido marks read SH1, SH2, SH3, H; scores and holds by kind', () => {
  const log = [1, 2, 3, 4].map(t => sc('b', 's', 1, t * 1000)).concat([
    sc('a', 'w', 1, 5000), sc('a', 'y', 1, 6000), sc('a', 'y', -1, 7000),
    { e: 'osae', side: 'a', ms: 12000, kind: 'w', at: 30000 },
    sc('b', 'h', 1, 40000), sc('a', 'p4', 1, 41000),   // a sambo kind in judo gives nothing
  ]);
  assert.deepEqual(rows('judo', log), {
    a: [[5000, 'W', ''], [30000, 'W', 'o']],
    b: [[1000, 'SH1', 'b'], [2000, 'SH2', 'b'], [3000, 'SH3', 'b'], [4000, 'H', 'b'], [40000, 'H', '']],
  });
});

test('throws, take-backs, activity and medical calls; entries without a mark or time', () => {
  const log = [
    { e: 'hajime' }, sc('a', 'p2', 1, 5000), sc('a', 'p4', 1, 8000), sc('a', 'p2', 1, 9000),
    sc('a', 'p2', -1, 9500),                    // removes the last "2", not the first
    sc('b', 'p1', -1, 9600),                    // nothing to take back
    sc('b', 'tv', 1, 9700),                     // unknown kind: no mark
    { e: 'act', side: 'b', delta: 1, at: 60000 }, { e: 'act', side: 'b', delta: -1, at: 61000 },
    { e: 'act', side: 'b', delta: 1, at: 62000 },
    { e: 'med', side: 'a', at: 70000 },
    { e: 'mate', at: 71000 }, { e: 'gs' }, { e: 'end', side: 'a', type: 'points', at: 80000 },
    sc('b', 'p1', 1),                           // no `at`: time 0
  ];
  assert.deepEqual(rows('zeved', log), {
    a: [[5000, '2', ''], [8000, '4', ''], [70000, '✚', '']],
    b: [[62000, 'А', ''], [0, '1', '']],
  });
  assert.deepEqual(rows('games', [sc('a', 'p', 1, 1000), sc('a', 'p', 1, 2000), sc('a', 'p', -1, 3000)]), { a: [[1000, '1', '']], b: [] });
  assert.deepEqual(recordMarks({ sport: 'zeved' }), { a: [], b: [] }, 'a board without a log gives empty rows');
});

test('mark positions: time over scale, capped at 97 %, at least 8 % apart', () => {
  const at = ts => ts.map(t => ({ at: t }));
  const cases = [
    [[60000, 60000, 60000], 240000, [25, 33, 41]],        // same moment: +8 %, +16 %
    [[0, 1000, 120000], 240000, [0, 8, 50]],
    [[240000, 300000], 240000, [97, 105]],                // at or past the end: 97 %, later ones pushed on
    [[230000, 100], 240000, [95.83333333333334, 103.83333333333334]],
  ];
  for (const [times, scale, expect] of cases) assert.deepEqual(markPositions(at(times), scale), expect, String(times));
});

test('ruler: 30 s steps up to a 4 min scale, then 60 s', () => {
  assert.deepEqual(rulerTicks(120000).map(t => fmtNear(t[0])), ['0:00', '0:30', '1:00', '1:30', '2:00']);
  assert.deepEqual(rulerTicks(240000).length, 9);
  assert.deepEqual(rulerTicks(270000).map(t => t[0] / 1000), [0, 60, 120, 180, 240]);
  assert.equal(rulerTicks(120000)[1][1], 25);
});

test('the summary stores [time, text] pairs and the medical totals', () => {
  const board = {
    sport: 'zeved',
    log: [{ e: 'osae', side: 'a', ms: 12000, at: 45000 }, sc('b', 'w', 1, 50000), sc('b', 'w', 1, 60000), { e: 'med', side: 'b', at: 70000 }],
    med: { b: { acc: 65000, start: 1000000 }, a: { acc: 0, start: 0 } },
  };
  assert.deepEqual(recordSummary(board, 1000000 + 4400), {
    a: [[45000, '(2)'], [60000, '[1]']],
    b: [[50000, 'О'], [70000, '✚']],
    medA: 0, medB: 69400,
  });
});

test('judo score text of the result cell', () => {
  for (const [s, t] of [[{}, '0'], [{ i: 1, w: 1 }, 'I W'], [{ w: 2, y: 1 }, '2W Y'], [{ y: 3 }, '3Y']]) assert.equal(judoScoreText(s), t);
});
