import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JE } from '../../../engine/index.js';
import { readDob } from '../dob.js';
import { parseRoster } from '../rows.js';
import { planMerge } from '../merge.js';
import { rowsToText } from '../columns.js';

// Noon of a local calendar day, so the day is the same in every time zone offset
const day = (y, m, d) => new Date(y, m - 1, d, 12).getTime();
const NOW = day(2026, 12, 16);

test('two-digit years: the latest century that does not put the date after today', () => {
  const cases = [
    ['16.12.26', NOW, '2026-12-16'],                      // today
    ['15.12.26', NOW, '2026-12-15'],                      // yesterday
    ['17.12.26', NOW, '1926-12-17'],                      // tomorrow in this century: the last one
    ['14.05.12', NOW, '2012-05-14'],
    ['1.2.03', NOW, '2003-02-01'],
    ['01/02/03', NOW, '2003-02-01'],
    ['1-2-03', NOW, '2003-02-01'],
    ['29.02.24', NOW, '2024-02-29'],                      // leap year
    ['29.02.28', NOW, '1928-02-29'],                      // 2028 is ahead; 1928 was leap too
    ['29.02.25', NOW, null],                              // no 29 February in 2025 or 1925
    ['29.02.00', NOW, '2000-02-29'],
    ['31.12.99', day(2000, 1, 1), '1999-12-31'],          // at the turn of a century
    ['01.01.00', day(2000, 1, 1), '2000-01-01'],
    ['12.03.41', NOW, '1941-03-12'],                      // a veteran: 2041 is ahead
    ['12.03.19', NOW, '2019-03-12'],                      // a passed year of this century stays in it
    ['32.01.12', NOW, null],
    ['14.13.12', NOW, null],
    ['14.05.2012', NOW, '2012-05-14'],                    // four digits as before
    ['2012-5-4', NOW, '2012-05-04'],
    ['14.05.1919', NOW, null],
    ['14.05.212', NOW, null],
    ['', NOW, null],
    [null, NOW, null],
  ];
  for (const [text, now, want] of cases) assert.equal(readDob(text, now), want, String(text));
  // four-digit years are read exactly as the engine reads them
  for (const t of ['14.05.2012', '2012-05-14', '1.1.1920', '31.12.1919', '30.02.2012', 'x'])
    assert.equal(readDob(t, NOW), JE.parseDob(t), t);
});

test('every path of the roster reads two-digit years: pasted rows, both layouts, files without a header', () => {
  const S = JE.DEFAULT_SETTINGS(2026, 'zeved');
  const { rows, errors } = parseRoster([
    'м;46;Иванов Пётр;14.05.12;1ю;СШ №1',        // gender first
    'ж;Петрова Анна;04.05.12;б/р;Олимп',          // gender first, no weight
    '71+;Сидоров Олег;Динамо;КМС;01/02/13;Орлов;55;м',
    'Смирнов Ян;Динамо;2р;3.3.13;Орлов;;Mix',     // weight first, no weight
  ].join('\n'), S, 2026, NOW);
  assert.deepEqual(errors, []);
  assert.deepEqual(rows.map(r => [r.name, r.dob, r.by, r.age]), [
    ['Иванов Пётр', '2012-05-14', 2012, 's12'], ['Петрова Анна', '2012-05-04', 2012, 's12'],
    ['Сидоров Олег', '2013-02-01', 2013, 's12'], ['Смирнов Ян', '2013-03-03', 2013, 's12'],
  ]);
  // a header row with a two-digit date in it is data, not a header
  assert.equal(parseRoster('м;46;Фамилия Тест;14.05.12', S, 2026, NOW).rows.length, 1);
  // headerless sheet rows: the date column is found by its two-digit date too
  assert.equal(rowsToText([['м', 'Иванов', '14.05.12', 'б/р', 'СШ']], false, NOW), 'м\tИванов\t14.05.12\tб/р\tСШ');
  // the same athlete with a four-digit year is a duplicate of the two-digit one
  const plan = planMerge('м;46;Иванов Пётр;14.05.2012', { a: rows[0] }, S, 2026, () => 'n', NOW);
  assert.equal(plan.dup, 1);
  // rows that still fail keep their report
  assert.deepEqual(parseRoster('м;46;Иванов;31.02.12', S, 2026, NOW).errors,
    ['Строка 1 (Иванов): проверьте дата рождения ДД.ММ.ГГГГ']);
});
