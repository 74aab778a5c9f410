import test from 'node:test';
import assert from 'node:assert/strict';
import * as S from '../sports.js';
import { JE } from '../index.js';

const Y = 2025;
const zeved = S.DEFAULT_SETTINGS(Y, 'zeved');
const byId = (set, id) => set.ages.find(g => g.id === id);

test('every member is on JE', () => {
  for (const k of ['DEFAULT_SETTINGS', 'GAMES_EXTRA', 'STAGES', 'WIN', 'WIN_SHORT', 'LEVELS', 'winLabel',
    'winShort', 'winTypes', 'groupName', 'ageGroupFor', 'weightFor', 'weightLabel', 'normWeight', 'catId',
    'genderOf', 'parseDob', 'fmtDob', 'shortName']) assert.ok(JE[k] !== undefined, k);
});

test('defaults per sport', () => {
  const cases = [
    [undefined, 'judo', 3, 10, 9],
    ['judo', 'judo', 3, 10, 9],
    ['zeved', 'zeved', 3, 10, 10],
    ['games', 'games', 2, 3, 1],
    ['boxing', 'judo', 3, 10, 9],
  ];
  for (const [asked, sport, tatami, minRest, nAges] of cases) {
    const s = S.DEFAULT_SETTINGS(Y, asked);
    assert.equal(s.sport, sport, String(asked));
    assert.equal(s.tatami, tatami);
    assert.equal(s.minRest, minRest);
    assert.equal(s.ages.length, nAges);
    assert.equal(s.gap, 0.5);
    assert.equal(s.rrMax, 5);
    assert.deepEqual(s.pts, { ippon: 10, waza: 7, yuko: 5 });
    assert.equal(s.teamPts, '1:7, 2:5, 3:3, 5:1');
    for (const k of ['name', 'date', 'place', 'judge', 'secretary']) assert.equal(s[k], '');
    for (const g of s.ages) {
      assert.equal(g.gs, 0);
      assert.equal(g.y1, Y - g.max);
      assert.equal(g.y2, Y - g.min);
    }
  }
  // fresh objects: editing one must not leak into the next
  const a = S.DEFAULT_SETTINGS(Y, 'zeved'); a.ages[0].m.push('99');
  assert.notEqual(S.DEFAULT_SETTINGS(Y, 'zeved').ages[0].m.at(-1), '99');
  // without a year the groups carry only their age range
  assert.equal(S.DEFAULT_SETTINGS(undefined, 'zeved').ages[0].y1, undefined);
});

test('presets: sambo s11 is one year, games carry x lists, GAMES_EXTRA is fresh', () => {
  const s11 = byId(zeved, 's11');
  assert.deepEqual([s11.min, s11.max, s11.time], [11, 11, 180]);
  assert.deepEqual(byId(zeved, 's12').m, ['35', '38', '42', '46', '50', '54', '59', '65', '71', '71+']);
  assert.deepEqual(byId(zeved, 'u9').f, byId(zeved, 'u9').m);
  assert.equal(byId(zeved, 'u9').x, undefined);
  const games = S.DEFAULT_SETTINGS(Y, 'games').ages[0];
  assert.deepEqual([games.id, games.name, games.time], ['u7', 'До 8 лет', 120]);
  assert.deepEqual(games.x, games.m);
  const extra = S.GAMES_EXTRA();
  assert.deepEqual(extra.map(g => g.id), ['u9', 'u11']);
  assert.deepEqual(extra[1].x, extra[1].m);
  assert.notDeepEqual(extra[1].f, extra[1].m);
  extra.pop();
  assert.equal(S.GAMES_EXTRA().length, 2);
  assert.deepEqual(S.initialAges('zeved', Y).map(g => g.id), ['u9']);
  assert.deepEqual(S.initialAges('games', Y).map(g => g.id), ['u7']);
  assert.deepEqual(S.STAGES.map(s => s.k), ['s1', 's2']);
});

test('groupName: birth-year labels for 2025', () => {
  const cases = [
    [byId(zeved, 'sen'), '2007 г.р. и старше'],
    [byId(zeved, 's12'), '2011–2013 г.р.'],
    [byId(zeved, 's11'), '2014 г.р.'],
    [{ min: 7, max: 8 }, '2017–2018 г.р.'],            // no y1/y2: from the age range
    [{ y1: 2010, y2: 2012, min: 1, max: 2 }, '2010–2012 г.р.'],  // stored years win
    [{ y1: 1960, y2: 2000 }, '2000 г.р. и старше'],
  ];
  for (const [g, label] of cases) assert.equal(S.groupName(g, Y), label);
});

test('ageGroupFor: first group in order wins where ranges overlap', () => {
  const s12 = byId(zeved, 's12'), s14 = byId(zeved, 's14');
  assert.equal(S.ageGroupFor({ ages: [s12, s14] }, 2011, Y), 's12');
  assert.equal(S.ageGroupFor({ ages: [s14, s12] }, 2011, Y), 's14');
  const cases = [
    [2018, 'u9'], [2017, 'u9'], [2016, 'u11'], [2014, 's11'], [2013, 's12'],
    [2009, 's14'], [2007, 's16'], [2005, 's18'], [2003, 's24'], [1990, 'sen'], [1926, 'sen'], [2021, null], [1925, null],
    ['2018', 'u9'], [null, null], ['', null], ['abc', null],
  ];
  for (const [by, id] of cases) assert.equal(S.ageGroupFor(zeved, by, Y), id, String(by));
  // groups without stored years use the age range against the tournament year
  assert.equal(S.ageGroupFor(S.DEFAULT_SETTINGS(undefined, 'zeved'), 2017, 2025), 'u9');
  assert.equal(S.ageGroupFor(S.DEFAULT_SETTINGS(undefined, 'zeved'), 2018, 2026), 'u9');
  assert.equal(S.ageGroupFor(S.DEFAULT_SETTINGS(undefined, 'zeved'), 2017, 2026), 'u11');
  assert.equal(S.ageGroupFor({}, 2017, Y), null);
});

test('weightFor: limits, open class, genders', () => {
  const games = S.DEFAULT_SETTINGS(Y, 'games');
  const noOpen = { ages: [{ id: 'g1', m: ['40', '30', '35'], f: [] }] };
  const mixed = { ages: [{ id: 'k', m: ['30', '30+'], f: ['25', '25+'], x: ['50', '50+'] }] };
  const cases = [
    [zeved, 'u9', 'm', 30.0, '30'],
    [zeved, 'u9', 'm', 30.01, '33'],
    [zeved, 'u9', 'm', 40, '40'],
    [zeved, 'u9', 'm', 41, '40+'],
    [zeved, 'u9', 'm', 10, '22'],
    [zeved, 's12', 'f', 36, '37'],
    [zeved, 's12', 'm', '36,0', null],                  // not a number
    [zeved, 's12', 'm', '36', '38'],
    [zeved, 'u9', 'x', 31, '33'],                      // no x list: the men's list
    [zeved, 'nope', 'm', 31, null],
    [zeved, 'u9', null, 31, null],
    [zeved, 'u9', 'm', null, null],
    [noOpen, 'g1', 'm', 33, '35'],                     // unsorted list
    [noOpen, 'g1', 'm', 40.5, null],                   // no "+" class
    [noOpen, 'g1', 'f', 20, null],
    [mixed, 'k', 'x', 45, '50'],
    [mixed, 'k', 'x', 51, '50+'],
    [games, 'u7', 'x', 33, '32+'],
  ];
  for (const [set, age, g, kg, want] of cases) assert.equal(S.weightFor(set, age, g, kg), want, `${age} ${g} ${kg}`);
});

test('weight texts: weightLabel, normWeight, catId', () => {
  for (const [w, label] of [['60', 'до 60 кг'], ['100+', 'св. 100 кг'], ['44.5', 'до 44,5 кг'], [null, '']])
    assert.equal(S.weightLabel(w), label);
  const norm = [
    ['до 60', '60'], ['60+', '60+'], ['св 60', '60+'], ['св. 100 кг', '100+'], ['СВ. 100', '100+'],
    ['', ''], ['кг', ''], [null, ''], ['44,5', '44.5'], ['60.0', '60'], [' 71 + ', '71+'], [55, '55'],
  ];
  for (const [text, want] of norm) assert.equal(S.normWeight(text), want, String(text));
  assert.equal(S.catId('u9', 'm', '30+'), 'u9_m_30p');
  assert.equal(S.catId('s12', 'f', '47'), 's12_f_47');
});

test('genderOf', () => {
  const cases = [
    ['Юниорки', 'f'], ['Юноши', 'm'], ['Mix', 'x'], ['микс', 'x'], ['Смешанные пары', 'x'],
    ['x', 'x'], ['х', 'x'], [' Х ', 'x'], ['x (пара)', 'x'], ['-', null], ['', null], [null, null],
    ['Жен', 'f'], ['девочки', 'f'], ['F', 'f'], ['  муж', 'm'], ['M', 'm'], ['мальчики', 'm'],
    ['Хлопцы', null], ['xyz', null], ['юниоры', 'm'], ['девушки и юниорки', 'f'],
  ];
  for (const [text, want] of cases) assert.equal(S.genderOf(text), want, String(text));
});

test('parseDob and fmtDob', () => {
  const cases = [
    ['12.03.2010', '2010-03-12'], ['12/3/2010', '2010-03-12'], ['2010-3-12', '2010-03-12'],
    [' 1.1.2000 ', '2000-01-01'], ['12-03-2010', '2010-03-12'], ['29.02.2012', '2012-02-29'],
    ['01.01.1920', '1920-01-01'],
    ['31.02.2010', null], ['01.01.1919', null], ['29.02.2011', null], ['2010-13-01', null],
    ['00.01.2010', null], ['12.03.10', null], ['2010/03/12', null], ['12.03.2010 г.', null],
    ['', null], [null, null], ['завтра', null],
  ];
  for (const [text, want] of cases) assert.equal(S.parseDob(text), want, String(text));
  assert.equal(S.fmtDob({ dob: '2010-03-12', by: 2010 }), '12.03.2010');
  assert.equal(S.fmtDob({ by: 2010 }), '2010');
  assert.equal(S.fmtDob({}), '');
  assert.equal(S.fmtDob(null), '');
});

test('result types: labels, codes, order per sport', () => {
  const cases = [
    ['hansoku', 'judo', 'Хансоку-макэ', 'Х'],
    ['hansoku', undefined, 'Хансоку-макэ', 'Х'],
    ['hansoku', 'zeved', 'Дисквалификация соперника', 'Х'],
    ['fusen', 'games', 'Неявка соперника', 'НЯ'],
    ['kiken', 'zeved', 'Отказ соперника', 'О'],
    ['kiken', 'judo', 'Кикен-гачи', 'К'],
    ['early', 'games', 'Досрочная победа (3 балла)', 'Д'],
    ['adv', 'zeved', 'Преимущество 8 баллов', 'П8'],
    ['nope', 'zeved', '', ''],
    ['toString', 'judo', '', ''],
  ];
  for (const [t, sport, label, short] of cases) {
    assert.equal(S.winLabel(t, sport), label, `${t} ${sport}`);
    assert.equal(S.winShort(t, sport), short, `${t} ${sport}`);
  }
  assert.deepEqual(S.winTypes('games').map(x => x[0]), ['early', 'points', 'warn', 'hantei', 'hansoku', 'fusen', 'kiken']);
  assert.deepEqual(S.winTypes('zeved')[7], ['hansoku', 'Дисквалификация соперника']);
  assert.deepEqual(S.winTypes(undefined).map(x => x[0]), ['ippon', 'awasete', 'waza', 'yuko', 'hansoku', 'fusen', 'kiken', 'hantei']);
  assert.equal(S.LEVELS.exp, 'Опытный');
});

test('shortName and sport words', () => {
  for (const [full, want] of [['Иванов Пётр Сергеевич', 'Иванов П.'], ['  Петров   Ян ', 'Петров Я.'], ['Сидоров', 'Сидоров'], ['', ''], [null, '']])
    assert.equal(S.shortName(full), want);
  assert.equal(S.sportInfo('games').name, 'Игры в борьбу');
  assert.equal(S.sportInfo('games').a.gen, 'красного');
  assert.equal(S.sportInfo(undefined).mat.one, 'Татами');
  assert.equal(S.sportInfo('zeved').mat.ofThis, 'этого ковра');
});
