// The record sheet of scripted bouts on the real match board: the marks the
// remote's writes leave, the scale in golden score, the result cells and the
// stored summary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JE } from '../../engine/index.js';
import { toggle, prepareWrite, medToggle } from '../bout.js';
import { recordMarks, timeScale, rulerStep, recordSummary, resultCell, recordTable, sumText } from '../record.js';

const T0 = 1_800_000_000_000;
const fresh = (sport, age) => JE.newBoard({ id: 'c1', title: '2012–2013 г.р., М, до 38 кг' }, { id: 'm5', label: 'Полуфинал' },
  { id: 'x', name: 'Иванов <b>Иван</b>' }, { id: 'y', name: 'Петров Пётр' }, age || { time: 240, gs: 0 }, 2, sport);

// Applies [seconds, operation] steps the way the remote writes them.
function play(board, steps) {
  let b = board;
  for (const [sec, op] of steps) {
    const now = T0 + sec * 1000;
    const nb = op(b, now);
    if (nb && nb !== b) b = prepareWrite(b, nb, now).board;
  }
  return b;
}
const B = JE.Board;

test('a sambo bout: circled 2, then a 20 s hold makes it a circled 4; warnings, medical call, result by points', () => {
  const b = play(fresh('zeved'), [
    [0, toggle],
    [5, (b, t) => B.osae(b, 'a', t)], [17, (b, t) => B.toketa(b, t)],          // 12 s: 2 points
    [30, (b, t) => B.add(b, 'b', 'w', 1, t)], [40, (b, t) => B.add(b, 'b', 'w', 1, t)],
    [50, (b, t) => B.osae(b, 'a', t)], [70, (b, t) => B.tick(b, t)],            // 20 s: stops by itself, 4 points
    [80, (b, t) => medToggle(b, 'b', t)], [140, (b, t) => medToggle(b, 'b', t)],
    [141, toggle], [305, (b, t) => B.tick(b, t)],                               // time up at 4:00 of bout time
  ]);
  assert.deepEqual([b.phase, b.winner, b.winType], ['end', 'a', 'points']);
  const m = recordMarks(b);
  assert.deepEqual(m.a.map(x => [x.at, x.text, x.circled, x.boxed]), [[40000, '1', false, true], [70000, '4', true, false]]);
  assert.deepEqual(m.b.map(x => [x.at, x.text]), [[30000, 'О'], [80000, '✚']]);
  assert.deepEqual(recordSummary(b, T0 + 400000), { a: [[40000, '[1]'], [70000, '(4)']], b: [[30000, 'О'], [80000, '✚']], medA: 0, medB: 60000 });
  // 5 points to 0: a win by points with a difference of 4 or more, circle points 1 : 3
  assert.deepEqual(resultCell(b, 'a', {}, T0), { win: true, score: '3 : 1', desc: 'по баллам', circle: '1' });
  assert.deepEqual(resultCell(b, 'b', {}, T0), { win: false, score: '1 : 3', desc: '', circle: '3' });
  assert.equal(sumText(b, 'a'), '5');
  const h = String(recordTable(b, {}, T0 + 400000));
  assert.ok(h.includes('Иванов &lt;b&gt;Иван&lt;/b&gt;'), 'names are escaped');
  assert.ok(h.includes('✚ Врач: 1:00'), 'total medical time under the name');
  assert.match(h, /<b>Победа<\/b> 3 : 1<br>по баллам<br>Баллы в круге: <b>1<\/b>/);
  assert.match(h, /Поражение 1 : 3<br>Баллы в круге: <b>3<\/b>/);
  // the bout ran its full 4:00, so the scale has grown to 4:30 with a one-minute ruler
  assert.match(h, /left:25\.93%"><span class="rec-sym">4<\/span><span class="rec-t">1:10<\/span>/, '70 s of 270 s');
  assert.ok(h.includes('<span style="left:88.89%">4:00</span>'));
});

test('golden score grows the scale in 30 s steps and switches the ruler to 60 s', () => {
  let b = play(fresh('judo'), [[0, toggle]]);
  const scaleAt = sec => { const now = T0 + sec * 1000; return timeScale(b, recordMarks(b), now); };
  assert.equal(scaleAt(200), 240000);
  assert.equal(rulerStep(scaleAt(238)), 30000);
  b = play(b, [[240, (b, t) => B.tick(b, t)]]);
  assert.equal(b.gs, true);
  assert.equal(scaleAt(250), 270000, 'the bout time 4:00 needs a second of room');
  assert.equal(rulerStep(270000), 60000);
  b = play(b, [[250, toggle]]);
  assert.equal(scaleAt(250 + 29), 270000);
  assert.equal(scaleAt(250 + 30), 300000);
  b = play(b, [[250 + 40, (b, t) => B.add(b, 'b', 'y', 1, t)]]);             // the first score in golden score wins
  assert.deepEqual([b.phase, b.winner, b.winType], ['end', 'b', 'yuko']);
  assert.deepEqual(recordMarks(b).b.map(x => [x.at, x.text]), [[280000, 'Y']]);
  assert.equal(timeScale(b, recordMarks(b), T0 + 999999), 300000, 'after the end the scale stays');
  assert.deepEqual(resultCell(b, 'b', {}, T0), { win: true, score: 'Y : 0', desc: 'по юко', circle: null });
  assert.equal(sumText(b, 'b'), '0–0–1');
});

test('judo holds and shido read as on paper', () => {
  const b = play(fresh('judo'), [
    [0, toggle], [10, (b, t) => B.osae(b, 'a', t)], [22, (b, t) => B.toketa(b, t)],   // 12 s: waza-ari
    ...[30, 40, 50].map(s => [s, (b, t) => B.add(b, 'b', 's', 1, t)]),               // third shido: hansoku
  ]);
  assert.deepEqual(recordMarks(b).a.map(x => [x.text, x.circled]), [['W', true]]);
  assert.deepEqual(recordMarks(b).b.map(x => x.text), ['SH1', 'SH2', 'SH3']);
  assert.deepEqual([b.winner, b.winType], ['a', 'hansoku']);
  assert.equal(resultCell(b, 'a', {}, T0).score, 'W : 0');
});

test('the printed sheet: heading line, table, legend, notes with their line breaks, signature lines', async () => {
  const { recordDocument, recordFileName } = await import('../record.js');
  let b = play(fresh('zeved'), [[0, toggle], [30, (b, t) => B.add(b, 'a', 'p4', 1, t)], [40, toggle]]);
  b = Object.assign({}, b, { note: 'Травма колена\nврач <осмотрел>' });
  const doc = recordDocument(b, {}, T0 + 50000);
  assert.equal(recordFileName(b), 'sekretarskaya-zapiska-5.html');
  assert.ok(doc.startsWith('<!doctype html><html lang="ru">'));
  assert.ok(doc.includes('@page{size:A4 landscape;margin:0}body{margin:14mm;font:13px Arial'));
  assert.ok(doc.includes('2012–2013 г.р., М, до 38 кг · Ковёр 2 · схватка №5 (Полуфинал) · время схватки 0:40'));
  assert.ok(doc.includes('<div class="dband"><span>Судейская записка</span>'));
  assert.ok(doc.includes('<b>Заметки:</b> Травма колена\nврач &lt;осмотрел&gt;'));
  for (const s of ['Рефери ________________', 'Руководитель ковра ________________', 'Боковой судья ________________', 'Секретарь ________________']) assert.ok(doc.includes(s), s);
  assert.ok(doc.includes('К — красный, С — синий. Броски — 4, 2, 1'));
  assert.ok(!recordDocument(Object.assign({}, b, { note: '  ' }), {}, T0).includes('Заметки:'), 'no notes line for empty notes');
});
