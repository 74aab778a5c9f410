import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rowsToText, serialDate, mapColumns } from '../columns.js';

const lines = text => text.split('\n').map(l => l.split('\t'));

test('spreadsheet day numbers become dates; other values stay', () => {
  for (const [v, d1904, out] of [
    ['41043', false, '14.05.2012'], ['41043', true, '15.05.2016'], ['41043.75', false, '14.05.2012'],
    ['3001', false, '19.03.1908'], ['3000', false, '3000'], ['1234567', false, '1234567'],
    ['2012', false, '2012'], ['14.05.2012', false, '14.05.2012'], ['', false, ''], ['60000', false, '08.04.2064'],
  ]) assert.equal(serialDate(v, d1904), out, v + (d1904 ? ' (1904)' : ''));
});

test('header mapping: exact «Вес» wins over «Весовая категория»; otherwise the category column is used', () => {
  const tpl = ['#', 'Пол', 'Весовая категория', 'ФИО', 'ИАС ID', 'Дата рождения', 'Спортивное звание', 'Вес', 'Клуб', 'Округ', 'Регион', 'Тренер'];
  assert.deepEqual(mapColumns(tpl), { g: 1, w: 7, name: 3, dob: 5, rank: 6, club: 8, coach: 11, ias: 4, region: 10, okrug: 9 });
  for (const [header, w] of [
    [['Фамилия', 'Весовая категория', 'Год рождения'], 1],
    [['Весовая категория', 'ФИО', 'Вес, кг', 'рожд.'], 2],
    [['ФИО', 'Вес (кг)', 'Весовая категория', 'рожд.'], 1],
    [['Весовой', 'ФИО', 'Вес.', 'рожд.'], 2],
    [['ФИО', 'рожд.', 'Весовая', 'Вескг'], 3],
    [['ФИО', 'рожд.'], -1],
  ]) assert.equal(mapColumns(header).w, w, header.join('|'));
  // «вид» counts as the gender column; the first free match wins; «Субъект» is the region
  const m = mapColumns(['Вид программы', 'Пол', 'Фамилия, имя', 'ДР (рождения)', 'Звание', 'Спортивная школа', 'Субъект РФ', 'IAS', 'Тренер']);
  assert.deepEqual([m.g, m.name, m.dob, m.rank, m.club, m.region, m.ias, m.coach, m.okrug], [0, 2, 3, 4, 5, 6, 7, 8, -1]);
});

test('with a header: title and sample rows above it are ignored, cells cleaned, fields put in reader order', () => {
  const rows = [
    ['Заполняйте строки ниже заголовков'],
    ['1', 'мужской', 'Спортивное самбо', 'Образцов Пример', '1234567', '41043'],
    ['#', 'Пол', 'Весовая категория', 'ФИО', 'ИАС ID', 'Дата рождения', 'Спортивное звание', 'Вес', 'Клуб', 'Округ', 'Регион', 'Тренер'],
    ['1', 'женский', 'Самбо/Девочки', '  Иванова\tАнна\r\nПетровна ', '77', '41043', '1ю', 'св. 71', 'СШ №1', 'ЮАО', 'Москва', 'Петров П.П.'],
    ['', 'м', '', 'Сидоров Пётр', '', '15.03.2011'],
    ['', '', '', 'Один', '', ''],     // one filled cell: not a row
    [],
  ];
  assert.deepEqual(lines(rowsToText(rows)), [
    ['женский', 'св. 71', 'Иванова Анна Петровна', '14.05.2012', '1ю', 'СШ №1', 'Петров П.П.', '77', 'Москва, ЮАО'],
    ['м', '', 'Сидоров Пётр', '15.03.2011', '', '', '', '', ''],
  ]);
  const y1904 = rowsToText([['ФИО', 'Дата рождения', 'Пол'], ['Иванов', '41043', 'м']], true);
  assert.equal(y1904.split('\t')[3], '15.05.2016');
});

test('without a header: the date cell is converted where each layout has it', () => {
  const rows = [
    ['м', '46', 'Иванов', '41043', '1ю'],   // gender first, date fourth
    ['ж', 'Петрова', '41043', 'КМС'],       // gender first, no weight: date third
    ['ж', 'Орлова', '14.05.2012', '41043'], // fourth is a serial number: that one converts
    ['46', 'Сидоров', 'СШ', 'б/р', '41043', 'Тренер'], // weight first: the fifth cell
    ['только'],
  ];
  assert.deepEqual(lines(rowsToText(rows)), [
    ['м', '46', 'Иванов', '14.05.2012', '1ю'],
    ['ж', 'Петрова', '14.05.2012', 'КМС'],
    ['ж', 'Орлова', '14.05.2012', '14.05.2012'],
    ['46', 'Сидоров', 'СШ', 'б/р', '14.05.2012', 'Тренер'],
  ]);
});
