// What the displays compute before drawing: clock alignment, bars and marks,
// name and heading sizes, penalty marks and cards, the lead tag, score
// strings, the weights of a mat and the pages of the info board.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JE } from '../../engine/index.js';
import {
  alignArrival, matNow, resetAlignment, nameWords, headingParts, fitFactor, holdBar, painBar, holdMarks,
  judoCards, leadTag, scoreString, weightsLine, matPages, isFinalMode, finalPages, pageLabel,
  sideShowsMedals,
} from '../boards.js';
import { startOf, samboMark, clockText } from '../mat.js';

const T = 1_800_000_000_000;
const cat = { id: 'sen_m_60', age: 'sen', g: 'm', w: '60' };
const match = { id: 'm3', label: 'Финал' };
const A = { id: 'a1', name: 'Соколов Артём Игоревич', club: 'Динамо' };
const B = { id: 'a2', name: 'Кузнецов Даниил', club: 'ЦСКА' };
const age = { id: 'sen', time: 240, gs: 0 };
const board = sport => JE.newBoard(cat, match, A, B, age, 1, sport);

test('alignment: first board at offset 0; a new start moment counts from its arrival; the mat\'s own remote never shifts', () => {
  resetAlignment();
  const run = JE.Board.hajime(board('zeved'), T);            // remote clock T
  alignArrival(1, run, false, T + 7000);                      // this window is 7 s ahead: first board seen
  assert.equal(matNow(1, T + 7000), T + 7000);
  const held = JE.Board.osae(run, 'a', T + 20000);
  alignArrival(1, held, false, T + 20000 + 7000 + 40);        // arrives 40 ms later on this clock
  assert.equal(startOf(held), T + 20000);
  assert.equal(JE.osaeMs(held, matNow(1, T + 27040 + 12000)), 12000);
  // the same start again (a score during the hold) keeps the offset
  alignArrival(1, JE.Board.add(held, 'a', 'p1', 1, T + 21000), false, T + 29000);
  assert.equal(matNow(1, T + 30000), T + 30000 - 7040);
  // a stopped clock has no start moment: nothing moves
  alignArrival(1, JE.Board.mate(held, T + 25000), false, T + 33000);
  assert.equal(matNow(1, T + 40000), T + 40000 - 7040);
  // the remote of that mat in this window keeps its own clock; other mats are apart
  alignArrival(1, JE.Board.hajime(JE.Board.mate(held, T + 25000), T + 30000), true, T + 90000);
  assert.equal(matNow(1, T + 91000), T + 91000);
  assert.equal(matNow(2, T), T);
  // a no-show stopwatch started on the remote's clock is a start moment too
  resetAlignment();
  const ready = board('zeved');
  alignArrival(3, ready, false, T + 5000);
  const called = { ...ready, ns: { a: { acc: 0, start: T + 60000, pen: 0 } } };
  assert.equal(startOf(called), T + 60000);
  alignArrival(3, called, false, T + 65000);
  assert.equal(matNow(3, T + 95000) - T - 60000, 30000, 'the call counts from its arrival');
});

test('alignment: a hold or submission ending while the clock runs never throws the clock back', () => {
  // this window is 7 s ahead of the remote; the latest start falls back to the
  // clock's older one when the hold ends, which must not re-align
  resetAlignment();
  const run = JE.Board.hajime(board('zeved'), T);
  alignArrival(4, run, false, T + 7000);
  const held = JE.Board.osae(run, 'a', T + 20000);
  alignArrival(4, held, false, T + 27040);
  const freed = JE.Board.toketa(held, T + 33000);
  alignArrival(4, freed, false, T + 40040);
  assert.equal(matNow(4, T + 41000), T + 41000 - 7040, 'a hold ending keeps the offset');
  alignArrival(4, { ...freed, pain: { side: 'b', since: T + 35000 } }, false, T + 42100);
  assert.equal(matNow(4, T + 42100), T + 35000, 'a new submission start re-aligns');
  alignArrival(4, freed, false, T + 45000);
  assert.equal(matNow(4, T + 45000), T + 35000 - 42100 + 45000, 'the submission ending keeps it');
});

test('hold and submission bars: filled to elapsed over full scale, the figure capped; marks by sport', () => {
  for (const [ms, pct, secs] of [[12000, 60, 12], [25000, 100, 20], [0, 0, 0], [19999, 100, 19]]) {
    const h = holdBar(ms);
    assert.equal(h.secs, secs, ms + ' ms');
    assert.ok(Math.abs(h.pct - pct) < 0.1, ms + ' ms → ' + h.pct);
  }
  assert.deepEqual(painBar(45000), { pct: 75, secs: 45 });
  assert.deepEqual(painBar(70000), { pct: 100, secs: 60 });
  assert.deepEqual(holdMarks('judo'), [25, 50]);
  assert.deepEqual(holdMarks('zeved'), [50]);
});

test('names: two words in capitals; a word over ten letters is drawn at 10/length', () => {
  const w = nameWords('Константинополь Артём Игоревич');
  assert.deepEqual(w.map(x => x.w), ['КОНСТАНТИНОПОЛЬ', 'АРТЁМ']);
  assert.equal('Константинополь'.length, 15);
  assert.ok(Math.abs(w[0].k - 10 / 15) < 1e-9);
  assert.equal(w[1].k, 1);
  assert.ok(Math.abs(nameWords('Ампилогиевский Иван')[0].k - 10 / 14) < 1e-9);
  assert.equal(nameWords('Колокольцев Пётр')[0].k, 10 / 11);
  assert.equal(nameWords('Колокольце Пётр')[0].k, 1);
  assert.deepEqual(nameWords(''), []);
});

test('category heading: the weight apart, the label unless round robin; games move the event to the points heading', () => {
  assert.deepEqual(headingParts('Мужчины, М, до 60 кг', 'Финал', false), { stage: '', main: 'Мужчины М', weight: 'до 60 кг', label: 'Финал' });
  assert.deepEqual(headingParts('Мужчины, до 60 кг', 'Круговая', false), { stage: '', main: 'Мужчины, до 60 кг', weight: '', label: '' });
  assert.deepEqual(headingParts('Игра «Борьба за поясок»: Мальчики 6–7 лет, М, до 20 кг', 'Группа A', true),
    { stage: 'Борьба за поясок', main: 'Мальчики 6–7 лет М', weight: 'до 20 кг', label: 'Группа А' });
  assert.deepEqual(headingParts('', '', false), { stage: '', main: '', weight: '', label: '' });
});

test('heading fit: 0.05 steps while it overflows, never below 0.5', () => {
  assert.equal(fitFactor(() => false), 1);
  assert.equal(fitFactor(f => f > 0.8), 0.8);
  const seen = [];
  assert.equal(fitFactor(f => { seen.push(f); return true; }), 0.5);
  assert.equal(seen.length, 10);
});

test('penalty marks and cards, the lead tag, score strings and the clock', () => {
  assert.deepEqual([0, 1, 2, 3, 4, 6].map(w => samboMark(w).text), ['', 'З', 'П1', 'П2', 'С', 'С']);
  assert.equal(samboMark(3).red, false);
  assert.equal(samboMark(4).red, true);
  assert.deepEqual(judoCards({ s: 2, h: 0 }), { red: false, lit: 2 });
  assert.deepEqual(judoCards({ s: 3, h: 0 }), { red: true, lit: 0 });
  assert.deepEqual(judoCards({ s: 0, h: 1 }), { red: true, lit: 0 });

  let b = JE.Board.hajime(board('zeved'), T);
  assert.equal(leadTag(b), null, 'a tie shows no tag');
  b = JE.Board.add(b, 'b', 'p2', 1, T + 1000);
  assert.equal(leadTag(b), 'b');
  b = JE.Board.add(b, 'a', 'p4', 1, T + 2000);
  assert.equal(leadTag(b), 'a');
  b = JE.Board.add(b, 'a', 'w', 1, T + 2500);
  b = JE.Board.add(b, 'a', 'w', 1, T + 2600);
  assert.equal(scoreString(b, 'a'), '4 пр2');
  assert.equal(scoreString(b, 'b'), '3');
  assert.equal(leadTag(JE.Board.finishManual(b, 'b', 'chist', T + 3000)), null, 'no tag at the end');

  let j = JE.Board.add(JE.Board.hajime(board('judo'), T), 'a', 'w', 1, T + 1000);
  j = JE.Board.add(j, 'b', 's', 1, T + 2000);
  assert.equal(scoreString(j, 'a'), '0 1 0');
  assert.equal(scoreString(j, 'b'), '0 0 0 ш1');
  let g = JE.Board.add(board('games'), 'a', 'p', 1, T);
  g = JE.Board.add(g, 'b', 'w', 1, T);
  assert.equal(scoreString(g, 'a'), '1');
  assert.equal(scoreString(g, 'b'), '0 З');
  assert.equal(clockText(JE.Board.hajime(board('zeved'), T), T + 10500), '3:50');
});

test('weights of a mat: two athletes or more, by gender, "+" weights last', () => {
  const c = (g, w, n, tatami = 1) => ({ g, w, tatami, roster: Array(n).fill('x') });
  assert.equal(weightsLine([c('m', '60', 3), c('m', '100+', 2), c('m', '52', 2), c('m', '70', 1), c('m', '66', 4, 2)], 1), '52, 60, св. 100\u00a0кг');
  assert.equal(weightsLine([c('f', '48', 2), c('m', '60', 2), c('x', '30', 2), c('m', '55.5', 2)], 1), 'М\u00a055,5, 60 · Ж\u00a048 · Mix\u00a030\u00a0кг');
  assert.equal(weightsLine([c('m', '60', 1)], 1), '');
});

test('info board: at most four mats a page, spread evenly; final mode, pages and the side column', () => {
  const table = [[1, [[1]]], [3, [[1, 2, 3]]], [4, [[1, 2, 3, 4]]], [5, [[1, 2, 3], [4, 5]]], [6, [[1, 2, 3], [4, 5, 6]]],
    [8, [[1, 2, 3, 4], [5, 6, 7, 8]]], [9, [[1, 2, 3], [4, 5, 6], [7, 8, 9]]]];
  for (const [n, pages] of table) assert.deepEqual(matPages(n), pages, n + ' mats');

  const cats = Array.from({ length: 10 }, (_, i) => ({ id: 'c' + i }));
  const fin = () => true;
  assert.equal(isFinalMode([], {}, fin), false, 'nothing drawn');
  assert.equal(isFinalMode(cats, {}, fin), true);
  assert.equal(isFinalMode(cats, {}, c => c.id !== 'c3'), false, 'a category still running');
  const running = { t1: JE.Board.hajime(board('zeved'), T) };
  assert.equal(isFinalMode(cats, running, fin), false, 'a bout on a mat');
  assert.equal(isFinalMode(cats, { t1: JE.Board.finishManual(running.t1, 'a', 'chist', T) }, fin), true, 'an ended bout');

  const pages = finalPages(cats, [{ title: 'Командный зачёт', rows: [{ club: 'Динамо' }] }, { title: 'пусто', rows: [] }]);
  assert.deepEqual(pages.map(p => p.kind), ['cats', 'cats', 'team']);
  assert.deepEqual(pages.map(p => (p.cats || []).length), [8, 2, 0]);
  assert.deepEqual([0, 1, 2].map(i => pageLabel(i, 3)), ['стр. 1 из 3', 'стр. 2 из 3', 'стр. 3 из 3']);
  assert.equal(pageLabel(0, 1), '');

  assert.deepEqual([0, 1, 2, 3].map(p => sideShowsMedals(p, true)), [false, true, false, true]);
  assert.equal(sideShowsMedals(1, false), false);
});

test('a coach\'s athletes: the next bout with its estimate, the call to the mat, waiting for an opponent, the place', async () => {
  const { athleteNow, myAthletes } = await import('../boards.js');
  const s = JE.DEFAULT_SETTINGS(2026, 'zeved');
  Object.assign(s, { date: '2026-12-16', tatami: 2, gap: 0.5 });
  s.ages = [{ id: 'sen', time: 240, start: '10:00', m: ['60'], f: [], x: [] }];
  const athletes = {};
  for (const [i, club] of ['Динамо', 'ЦСКА', 'Динамо', 'Юность', 'Динамо'].entries()) athletes['a' + i] = { id: 'a' + i, name: 'Спортсмен' + i + ' Имя', club, kg: 59, status: 'ok' };
  let cat = JE.drawCategory({ id: 'sen_m_60', age: 'sen', g: 'm', w: '60', tatami: 2, order: 1, sysChoice: 'ko', roster: ['a0', 'a1', 'a2', 'a3'] }, athletes, s, T, () => 0.3);
  const lone = { id: 'sen_m_70', age: 'sen', g: 'm', w: '70', roster: ['a4'], matches: [] };
  const rvOf = c => JE.resolver(c, s);
  const nine30 = new Date(2026, 11, 16, 9, 30).getTime();
  const list = () => [cat, lone].map(c => ({ roster: c.id === 'sen_m_60' ? ['a0', 'a1', 'a2', 'a3'] : c.roster, ...c }));
  const rv = rvOf(cat);
  const semis = cat.matches.filter(m => rv.st(m.id).status === 'ready');
  const [p, q] = [rv.st(semis[0].id), rv.st(semis[1].id)];

  let n = athleteNow(q.a, list(), s, {}, rvOf, nine30);
  assert.equal(n.kind, 'next');
  assert.equal(n.opp, q.b);
  assert.equal(n.mat, 2);
  assert.equal(JE.fmtHM(n.at), '10:04', 'the second bout of the mat, 4.5 min after 10:00');

  const board = JE.newBoard(cat, semis[0], { id: p.a, name: 'x' }, { id: p.b, name: 'y' }, s.ages[0], 2, 'zeved');
  n = athleteNow(p.b, list(), s, { t2: board }, rvOf, nine30);
  assert.deepEqual([n.kind, n.mat, n.opp.id], ['called', 2, p.a]);

  // side a wins the first semifinal: the final waits for the other one; the loser has no bout left
  const res = { aId: p.a, bId: p.b, win: 'a', type: 'points', a: {}, b: {}, sec: 100, at: T };
  cat = { ...cat, matches: cat.matches.map(m => (m.id === semis[0].id ? { ...m, res } : m)) };
  n = athleteNow(p.a, list(), s, {}, rvOf, nine30);
  assert.deepEqual([n.kind, n.opp, n.match.label], ['next', null, 'Финал']);
  const lost = athleteNow(p.b, list(), s, {}, rvOf, nine30);
  assert.deepEqual([lost.kind, lost.row && lost.row.place, lost.final], ['place', 3, false]);

  assert.equal(athleteNow('a4', list(), s, {}, rvOf, nine30).kind, 'nodraw');
  assert.equal(athleteNow('nobody', list(), s, {}, rvOf, nine30).kind, 'nocat');

  assert.deepEqual(myAthletes(athletes, { club: 'Динамо' }).map(a => a.id), ['a0', 'a2', 'a4']);
  assert.deepEqual(myAthletes(athletes, { q: 'спортсмен1' }).map(a => a.id), ['a1']);
  assert.deepEqual(myAthletes(athletes, { q: 'цска' }).map(a => a.id), ['a1']);
  assert.deepEqual(myAthletes(athletes, null), []);
});
