import { test } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { JE } from '../../engine/index.js';
import {
  POSITIONS, readPanel, syncNames, stdSigns, crewOf, crewSet, crewDraw, freeJudges, judgePlace,
  readCategory, readPosition, rowsToJudges, mergeJudges, finalMatches, finalsAuto, finRefSet, refLoad,
} from '../../common/judges.js';

test('older positions read as newer; without a list the settings name the chief judge and secretary', () => {
  const p = readPanel({ judges: [{ name: ' Иванов  Иван ', role: 'Судья' }, { name: 'Петров Пётр', role: 'Судья-секретарь', cat: '1К' }] });
  assert.deepEqual(p.map(j => [j.name, j.role]), [['Иванов Иван', ''], ['Петров Пётр', 'Судья-секундометрист']]);
  assert.deepEqual(readPanel({ judge: 'Главный Г.Г.', secretary: 'Секретарь С.С.' }).map(j => j.role), [POSITIONS[0], POSITIONS[2]]);
  const list = [{ name: 'А Б', role: POSITIONS[1] }, { name: 'Г Д', role: POSITIONS[0] }, { name: 'В Г', role: POSITIONS[1] }, { name: '', role: POSITIONS[2] }, { name: 'Е Ж', role: POSITIONS[2] }];
  assert.deepEqual(syncNames(list), { judge: 'Г Д', deputy: 'А Б, В Г', secretary: 'Е Ж' });
  assert.deepEqual(stdSigns({ judges: list }), [['Главный судья соревнований', 'Г Д'], ['Зам. главного судьи', 'А Б, В Г'], ['Главный секретарь', 'Е Ж']]);
  assert.deepEqual(stdSigns({ judges: [] }), [['Главный судья соревнований', ''], ['Главный секретарь', '']]);
});

test('categories and positions as typed in judges lists', () => {
  const cats = [['I кат.', '1К'], ['1к', '1К'], ['1 категория', '1К'], ['II', '2К'], ['3 кат', '3К'], ['всероссийская', 'ВК'],
    ['ВК', 'ВК'], ['СВК', 'ВК'], ['юный судья', 'ЮС'], ['ЮС', 'ЮС'], ['мастер', ''], ['', '']];
  for (const [t, want] of cats) assert.equal(readCategory(t), want, t);
  const pos = [['главный судья', POSITIONS[0]], ['заместитель главного судьи', POSITIONS[1]], ['Заместитель главного секретаря', POSITIONS[3]],
    ['главный секретарь турнира', POSITIONS[2]], ['Судья на взвешивании', POSITIONS[4]], ['руководитель ковра', POSITIONS[5]], ['АРБИТР', POSITIONS[6]],
    ['хронометрист', POSITIONS[7]], ['информатор', POSITIONS[8]], ['медик', POSITIONS[9]], ['Судья', ''], ['Судья-секретарь', POSITIONS[7]],
    ['Технический делегат', 'Технический делегат']];
  for (const [t, want] of pos) assert.equal(readPosition(t), want, t);
});

test('header variants name the name column; rows without a header are read by content', () => {
  const cases = [
    [['Судья', 'Категория', 'Город'], ['Иванов Иван', '1 категория', 'Тверь']],
    [['ФИО судьи', 'Категория', 'Город'], ['Иванов Иван', '1к', 'Тверь']],
    [['Фамилия, имя', 'Судейская категория', 'Город'], ['Иванов Иван', 'I кат.', 'Тверь']],
  ];
  for (const [head, row] of cases) {
    assert.deepEqual(rowsToJudges([head, row]), [{ name: 'Иванов Иван', role: '', cat: '1К', city: 'Тверь', org: '' }], head[0]);
  }
  // no name column found: the fixed order
  assert.deepEqual(rowsToJudges([['№', 'Должность'], ['Петров Пётр', 'арбитр', 'ВК', 'Москва', 'СШ 1']]),
    [{ name: 'Петров Пётр', role: 'Арбитр', cat: 'ВК', city: 'Москва', org: 'СШ 1' }]);
  // by content: category, then a known position, then a city that is not a number
  assert.deepEqual(rowsToJudges([['Сидоров Сидор', '12', 'Арбитр', '2к', 'Казань'], ['', ''], ['Фамилия Имя', 'x']]),
    [{ name: 'Сидоров Сидор', role: 'Арбитр', cat: '2К', city: 'Казань', org: '' }]);
});

test('merging a list twice adds nobody and only fills empty fields', () => {
  const current = [{ name: 'Иванов Иван', role: 'Арбитр', cat: '', city: '', org: '' }];
  const imp = [{ name: 'ИВАНОВ  иван', role: 'Главный секретарь', cat: '1К', city: 'Тверь', org: 'X' }, { name: 'Пётр Семёнов', role: '', cat: 'ВК', city: '', org: '' }];
  const one = mergeJudges(current, imp);
  assert.deepEqual([one.added, one.filled], [1, 2]);
  assert.deepEqual(one.list[0], { name: 'Иванов Иван', role: 'Арбитр', cat: '1К', city: 'Тверь', org: '' });
  const two = mergeJudges(one.list, [{ name: 'Петр Семенов', role: 'Арбитр' }, ...imp]);
  assert.deepEqual([two.added, two.filled, two.list.length], [0, 1, 2]);
  assert.equal(two.list[1].role, 'Арбитр');
});

test('a judge chosen for another mat leaves the first; again on the same mat, no move is reported', () => {
  let crew = crewOf({ tatami: 2, matCrew: {} });
  assert.deepEqual(crew[1], { chief: [''], ref: ['', ''], side: ['', ''], sec: [''] });
  ({ crew } = crewSet(crew, 1, 'ref', 0, 'Иванов'));
  let r = crewSet(crew, 2, 'side', 1, 'Иванов');
  assert.equal(r.from, 1);
  assert.deepEqual([r.crew[1].ref, r.crew[2].side], [['', ''], ['', 'Иванов']]);
  r = crewSet(r.crew, 2, 'chief', 0, 'Иванов');
  assert.equal(r.from, 0);
  assert.deepEqual([r.crew[2].chief, r.crew[2].side], [['Иванов'], ['', '']]);
  assert.deepEqual(judgePlace(r.crew, 'Иванов'), { mat: 2, k: 'chief' });
  // older data: judges with a mat number make up the crews
  const old = crewOf({ tatami: 1, judges: [{ name: 'Р', role: 'Руководитель ковра', mat: 1 }, { name: 'А', mat: 1 }, { name: 'Б', mat: 1 }, { name: 'В', mat: 1 }] });
  assert.deepEqual(old[1], { chief: ['Р'], ref: ['', ''], side: ['А', 'Б', 'В'], sec: [''] });
});

// A seeded random source for reproducible draws.
const seeded = seed => () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };

test('three clubs of four judges on three mats: each mat has the three clubs, none of them twice among chief and arbiters', () => {
  for (let seed = 1; seed <= 40; seed++) {
    const panel = [];
    for (const club of ['А', 'Б', 'В']) {
      for (const role of ['Руководитель ковра', 'Арбитр', 'Арбитр', 'Судья-секундометрист']) panel.push({ name: club + panel.length, role, org: 'Клуб ' + club, city: '', cat: '' });
    }
    const crew = crewDraw(panel, crewOf({ tatami: 3, matCrew: {} }), 3, seeded(seed));
    for (const m of [1, 2, 3]) {
      const clubOf = n => n[0];
      const lead = [...crew[m].chief, ...crew[m].ref].map(clubOf);
      assert.deepEqual(lead.slice().sort(), ['А', 'Б', 'В'], 'seed ' + seed + ' mat ' + m);
      assert.equal(crew[m].sec.filter(Boolean).length, 1);
    }
  }
});

test('the draw over random panels: officials never drawn, nobody twice, every free judge placed, placed ones kept', () => {
  const judge = fc.record({ role: fc.constantFrom('', ...POSITIONS, 'Судья'), org: fc.constantFrom('', 'СШ 1', 'СШ 2', 'Клуб'), city: fc.constantFrom('', 'Тверь'), cat: fc.constantFrom('', 'ВК', '1К', '3К') });
  fc.assert(fc.property(fc.array(judge, { maxLength: 40 }), fc.integer({ min: 1, max: 8 }), fc.integer({ min: 1, max: 1e6 }), (js, mats, seed) => {
    const panel = readPanel({ judges: js.map((j, i) => ({ ...j, name: 'Судья ' + i })) });
    let start = crewOf({ tatami: mats, matCrew: {} });
    const pre = panel.find(j => j.role === '');
    if (pre) start = crewSet(start, 1, 'side', 0, pre.name).crew;
    const crew = crewDraw(panel, start, mats, seeded(seed));
    const names = Object.values(crew).flatMap(c => Object.values(c).flat()).filter(Boolean);
    assert.equal(new Set(names).size, names.length);
    const off = new Set([POSITIONS[0], POSITIONS[1], POSITIONS[2], POSITIONS[3], POSITIONS[9]]);
    for (const n of names) assert.ok(!off.has(panel.find(j => j.name === n).role), n);
    assert.deepEqual(freeJudges(panel, crew), []);
    if (pre) assert.equal(crew[1].side[0], pre.name);
  }), { numRuns: 200 });
});

test('final referees: order, eligible judges, own mat first, one judge once per bout, filled slots kept', () => {
  const s = { sport: 'zeved', tatami: 2, ages: [] };
  const cat = (id, mat, n) => {
    const d = JE.buildDraw(Array.from({ length: n }, (_, i) => ({ id: id + i, club: '', seed: 0 })), 'ko', s, () => 0.3);
    return { id, title: 'Кат ' + id, tatami: mat, order: 1, drawnAt: 1, ...d };
  };
  const cats = [cat('b', 2, 4), cat('a', 1, 8), cat('c', 1, 2)];
  cats[2].order = 2;
  const rvOf = c => JE.resolver(c, s);
  const list = finalMatches(cats, s, rvOf);
  assert.deepEqual(list.map(f => [f.c.id, f.label]), [['a', 'Финал'], ['c', 'Финал'], ['b', 'Финал']]);
  const panel = readPanel({ judges: [
    { name: 'Секретарь', role: 'Главный секретарь' }, { name: 'Мат2', role: 'Арбитр' }, { name: 'Мат1', role: '' },
    { name: 'Главный', role: 'Главный судья соревнований' }, { name: 'Свободный', role: 'Арбитр' }, { name: 'Врач', role: 'Врач соревнований' },
  ] });
  let crew = crewOf({ tatami: 2, matCrew: {} });
  crew = crewSet(crew, 1, 'ref', 0, 'Мат1').crew;
  crew = crewSet(crew, 2, 'ref', 0, 'Мат2').crew;
  const refs = finalsAuto(list, panel, crew, { 'b|m3': ['Свободный', '', ''] });
  assert.deepEqual(refs['a|' + list[0].m.id], ['Мат1', 'Главный', 'Свободный']);
  assert.deepEqual(refs['b|m3'], ['Свободный', 'Мат2', 'Главный']);
  for (const r of Object.values(refs)) { assert.equal(new Set(r).size, 3); assert.ok(!r.includes('Секретарь') && !r.includes('Врач')); }
  const again = finRefSet(refs, 'b|m3', 2, 'Свободный');
  assert.deepEqual(again['b|m3'], ['', 'Мат2', 'Свободный']);
  assert.equal(refLoad(list, again).reduce((n, [, k]) => n + k, 0), 8);
});
