import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JE } from '../../../engine/index.js';
import { parseRoster } from '../rows.js';
import { planMerge } from '../merge.js';
import { dupKey } from '../../../data/state.js';
import { withWeight, toggledOut, parseKg, readKg } from '../../../common/weigh.js';

const YEAR = 2026;
const S = JE.DEFAULT_SETTINGS(YEAR, 'zeved'); // s12 = 2012–2014, u9 = 2018–2019
const pick = (a, keys) => Object.fromEntries(keys.map(k => [k, a[k]]));
const KEYS = ['g', 'decl', 'name', 'dob', 'rank', 'club', 'coach', 'ias', 'region'];

test('both layouts, with and without the weight column, any delimiter', () => {
  const text = [
    'Пол;Вес;ФИО;Дата рождения;Разряд;Команда;Тренер;№ ИАС',          // header, skipped
    'м;до 46 кг;Иванов Пётр Ильич;14.05.2012;1ю;СШ №1;Петров П.П.;123;Москва',
    'ж\tИванова Анна\t2012-5-4\tб/р\tОлимп',                          // gender first, no weight
    '71+,Сидоров Олег,Динамо,КМС,01/02/2013,Орлов,55,Юноши',           // weight first
    'Смирнов Ян;Динамо;2р;3.3.2013;Орлов;;Mix',                         // weight first, no weight
  ].join('\r\n');
  const { rows, errors } = parseRoster(text, S, YEAR);
  assert.deepEqual(errors, []);
  assert.deepEqual(rows.map(r => pick(r, KEYS)), [
    { g: 'm', decl: '46', name: 'Иванов Пётр Ильич', dob: '2012-05-14', rank: '1ю', club: 'СШ №1', coach: 'Петров П.П.', ias: '123', region: 'Москва' },
    { g: 'f', decl: '', name: 'Иванова Анна', dob: '2012-05-04', rank: 'б/р', club: 'Олимп', coach: '', ias: '', region: '' },
    { g: 'm', decl: '71+', name: 'Сидоров Олег', dob: '2013-02-01', rank: 'КМС', club: 'Динамо', coach: 'Орлов', ias: '55', region: '' },
    { g: 'x', decl: '', name: 'Смирнов Ян', dob: '2013-03-03', rank: '2р', club: 'Динамо', coach: 'Орлов', ias: '', region: '' },
  ]);
  for (const r of rows) {
    assert.equal(r.age, 's12');
    assert.equal(r.by, Number(r.dob.slice(0, 4)));
    assert.equal(r.level, '');
    assert.equal(r.kg, null);
  }
  const young = parseRoster('м;22;Малышев;01.01.2018', S, YEAR).rows[0];
  assert.equal(young.age, 'u9');
  assert.equal(parseRoster('м;22;Старый;01.01.1930', { ...S, ages: S.ages.slice(0, 3) }, YEAR).rows[0].age, null);
});

test('first line: a header only when it names the name column and holds no date', () => {
  assert.equal(parseRoster('ФИО;Дата\nм;46;Иванов;14.05.2012', S, YEAR).rows.length, 1);
  // a data line whose club contains «Фамилия» is still data
  const { rows } = parseRoster('м;46;Иванов;14.05.2012;;Клуб «Фамилия»', S, YEAR);
  assert.equal(rows.length, 1);
});

test('gender words', () => {
  for (const [word, g] of [
    ['мужской', 'm'], ['Юноши', 'm'], ['мальчики', 'm'], ['M', 'm'],
    ['женский', 'f'], ['Юниорки', 'f'], ['девушки', 'f'], ['Ж', 'f'], ['f', 'f'],
    ['Mix', 'x'], ['микс', 'x'], ['смешанная', 'x'], ['x', 'x'], ['Х', 'x'], ['  x (пара)', 'x'],
    ['xy', null], ['хорошо', null], ['-', null], ['', null], ['2', null],
  ]) {
    const { rows, errors } = parseRoster(`46;Иванов;СШ;б/р;14.05.2012;Тренер;1;${word}`, S, YEAR);
    assert.equal(rows.length ? rows[0].g : null, g, word);
    if (!g) assert.match(errors[0], /пол \(м, ж или Mix\)$/, word);
  }
});

test('error lines name the line among non-blank lines and everything missing', () => {
  const text = ['м;46;Иванов;14.05.2012', '', 'ж;;;31.02.2012', '  ', ';Петров;СШ;б/р;1.1.1919', 'м;46;Сидоров;14.05.2012'].join('\n');
  const { rows, errors } = parseRoster(text, S, YEAR);
  assert.deepEqual(rows.map(r => r.name), ['Иванов', 'Сидоров']);
  assert.deepEqual(errors, [
    'Строка 2 (без имени): проверьте ФИО, дата рождения ДД.ММ.ГГГГ',
    'Строка 3 (Петров): проверьте дата рождения ДД.ММ.ГГГГ, пол (м, ж или Mix)',
  ]);
  assert.deepEqual(parseRoster('ФИО;Пол\n\n', S, YEAR), { rows: [], errors: [] });
});

test('merge: listed athletes and repeated rows are counted, not loaded; new documents are complete', () => {
  const listed = { a1: { id: 'a1', name: 'Иванов  Пётр', dob: '2012-05-14' } };
  let n = 0;
  const text = ['м;46;иванов пётр;14.05.2012', 'м;50;Сидоров Олег;1.2.2013', 'м;50;СИДОРОВ   ОЛЕГ;01.02.2013', 'ж;40;Без даты;'].join('\n');
  const r = planMerge(text, listed, S, YEAR, () => 'id' + ++n);
  assert.equal(r.dup, 2);
  assert.deepEqual(r.errors, ['Строка 4 (Без даты): проверьте дата рождения ДД.ММ.ГГГГ']);
  assert.equal(r.add.length, 1);
  assert.deepEqual(r.add[0], {
    id: 'id1', decl: '50', name: 'Сидоров Олег', club: '', rank: '', dob: '2013-02-01', by: 2013, coach: '', ias: '',
    g: 'm', region: '', level: '', kg: null, age: 's12', ageManual: false, status: 'reg', cat: null,
  });
  assert.equal(dupKey({ name: ' А  Б\tВ ', dob: 'x' }), 'а б в|x');
  // the same text again loads nothing
  const all = { ...listed, id1: r.add[0] };
  const again = planMerge(text, all, S, YEAR, () => 'z');
  assert.deepEqual([again.add.length, again.dup], [0, 3]);
});

test('weights: comma or point, clearing, class or none, no-show and back', () => {
  for (const [t, kg] of [['12,5', 12.5], ['12.5', 12.5], [' 46 ', 46], ['0', 0], ['', 0], ['abc', 0], ['-40', 0], ['1,5,0', 0]]) {
    assert.equal(parseKg(t), kg, t);
  }
  const a = { id: 'a', g: 'm', age: 's12', kg: null, cat: null, status: 'reg' };
  const w = withWeight(a, '46,0', S);
  assert.deepEqual(pick(w, ['kg', 'cat', 'status']), { kg: 46, cat: '46', status: 'ok' });
  assert.notEqual(w, a);
  assert.deepEqual(pick(withWeight(a, '46.1', S), ['cat', 'status']), { cat: '50', status: 'ok' });
  assert.deepEqual(pick(withWeight(a, '200', S), ['cat', 'status']), { cat: '71+', status: 'ok' });
  assert.deepEqual(pick(withWeight({ ...a, age: null }, '46', S), ['kg', 'cat', 'status']), { kg: 46, cat: null, status: 'reg' });
  const noOpen = { ...S, ages: S.ages.map(g => ({ ...g, m: g.m.filter(x => !x.endsWith('+')) })) };
  assert.deepEqual(pick(withWeight(a, '200', noOpen), ['kg', 'cat', 'status']), { kg: 200, cat: null, status: 'reg' });
  assert.deepEqual(pick(withWeight(w, '0', S), ['kg', 'cat', 'status']), { kg: null, cat: null, status: 'reg' });
  // a no-show keeps weight and class; weighing again brings the athlete back
  const out = toggledOut(w);
  assert.deepEqual(pick(out, ['kg', 'cat', 'status']), { kg: 46, cat: '46', status: 'out' });
  assert.equal(toggledOut(out).status, 'ok');
  assert.equal(toggledOut(toggledOut(a)).status, 'reg');
  assert.equal(withWeight(out, '40', S).status, 'ok');
  assert.equal(withWeight({ ...out, age: null }, '40', S).status, 'reg');
});

test('a typed weight that is no weight is refused with a message and changes nothing', () => {
  const refused = [['12abc', 'не прочитан'], ['-40', 'не прочитан'], ['1,5,0', 'не прочитан'], ['69 5', 'не прочитан'],
    ['695', 'вне пределов'], ['9,9', 'вне пределов'], ['250,1', 'вне пределов']];
  const a = { id: 'a', g: 'm', age: 's12', kg: 46, cat: '46', status: 'ok' };
  for (const [t, words] of refused) {
    assert.match(readKg(t).error || '', new RegExp(words), t);
    assert.equal(withWeight(a, t, S), a, t + ': the athlete stays as it was');
  }
  for (const [t, kg] of [['10', 10], ['250', 250], ['69,5', 69.5], ['0', 0], ['  ', 0]]) assert.deepEqual(readKg(t), { kg }, t);
});
