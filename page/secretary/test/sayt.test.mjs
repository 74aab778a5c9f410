import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { siteData, siteCsvText, siteJsonText, titleParts } from '../tab-sayt.js';

// A tournament with what makes a results file hard: a shared third place,
// a group place, a club with ";", a name with quotes, a coach on two lines.
const settings = {
  name: 'Кубок «Дружба»', date: '2026-05-01', days: 2, place: 'СК «Олимп»', address: 'г. Тула, ул. Мира, 1',
  orgName: 'Федерация самбо', sport: 'zeved', judge: 'Старый Судья', secretary: 'Петрова Анна',
  judges: [
    { name: 'Иванов Иван Иванович', role: 'Главный судья соревнований' },
    { name: 'Сидоров Олег', role: 'Главный судья соревнований' },
    { name: ' ', role: 'Главный секретарь' },
  ],
};
const athletes = {
  p1: { name: 'Орлов Пётр', dob: '2014-03-09', by: 2014, rank: '1 юн.', club: 'СК; «Барс»', coach: 'Громов А. В.' },
  p2: { name: 'Ли "Тигр" Вей', by: 2015, rank: 'б/р', club: 'ДЮСШ', coach: 'Белова Н.\nКуз Е.' },
  p3: { name: 'Ким Мария', dob: '2015-12-31', club: '', coach: '' },
};
const list = [
  { id: 'c1', title: '2014–2016 г.р., М, до 40 кг', drawnAt: 1 },
  { id: 'c2', title: 'Игра «Борьба за поясок»: 2018–2019 г.р., Mix, св. 32 кг', drawnAt: 1 },
  { id: 'c3', title: 'не разыграна, М, до 50 кг', drawnAt: null },
];
const places = {
  c1: { finished: true, rows: [{ id: 'p1', place: 1 }, { id: 'p2', place: 3, sub: 1 }, { id: 'gone', place: 5 }] },
  c2: { finished: false, rows: [{ id: 'p3', place: 2, group: 'A' }] },
};

test('the title taken apart: the last part the weight, the one before it the gender, the rest the age group', () => {
  assert.deepEqual(titleParts('Игра «Х»: 2018, 2019 г.р., Mix, до 20 кг'), { age: 'Игра «Х»: 2018, 2019 г.р.', gender: 'Mix', weight: 'до 20 кг' });
  assert.deepEqual(titleParts('до 20 кг'), { age: '', gender: '', weight: 'до 20 кг' });
});

test('the site files, read back by Python: BOM, CR LF, quotes only where needed; the data file as JSON', () => {
  const d = siteData(settings, list, athletes, c => places[c.id]);
  const csv = siteCsvText(d);
  const py = `
import csv, io, json, sys
raw = sys.stdin.buffer.read()
assert raw.startswith(b'\\xef\\xbb\\xbf'), 'BOM'
text = raw.decode('utf-8-sig')
assert text.endswith('\\r\\n')
assert '\\n' not in text.replace('\\r\\n', '').replace('Белова Н.\\nКуз', ''), 'every line ends with CR LF'
print(json.dumps({'rows': list(csv.reader(io.StringIO(text, newline=''), delimiter=';')),
                  'lines': text.split('\\r\\n')}))`;
  const back = JSON.parse(execFileSync('python3', ['-c', py], { input: Buffer.from(csv, 'utf8'), encoding: 'utf8' }));
  const head = ['Возрастная группа', 'Пол', 'Весовая категория', 'Место', 'Фамилия Имя', 'Дата рождения', 'Разряд, звание', 'Команда (организация)', 'Тренер'];
  assert.deepEqual(back.rows, [
    ['Соревнование', 'Кубок «Дружба»'],
    ['Дата', '01.05.2026'],
    ['Место проведения', 'СК «Олимп», г. Тула, ул. Мира, 1'],
    ['Проводящая организация', 'Федерация самбо'],
    ['Вид спорта', 'самбо'],
    ['Главный судья', 'Иванов Иван Иванович, Сидоров Олег'],
    ['Главный секретарь', 'Петрова Анна'],
    [],
    head,
    ['2014–2016 г.р.', 'М', 'до 40 кг', '1', 'Орлов Пётр', '09.03.2014', '1 юн.', 'СК; «Барс»', 'Громов А. В.'],
    ['2014–2016 г.р.', 'М', 'до 40 кг', '3(1)', 'Ли "Тигр" Вей', '2015', 'б/р', 'ДЮСШ', 'Белова Н.\nКуз Е.'],
    ['2014–2016 г.р.', 'М', 'до 40 кг', '5', '', '', '', '', ''],
    ['Игра «Борьба за поясок»: 2018–2019 г.р.', 'Mix', 'св. 32 кг', '2', 'Ким Мария', '31.12.2015', '', '', ''],
  ]);
  // quoted exactly where a field holds ";", a quote or a line feed
  assert.equal(back.lines[9], '2014–2016 г.р.;М;до 40 кг;1;Орлов Пётр;09.03.2014;1 юн.;"СК; «Барс»";Громов А. В.');
  assert.equal(back.lines[10], '2014–2016 г.р.;М;до 40 кг;3(1);"Ли ""Тигр"" Вей";2015;б/р;ДЮСШ;"Белова Н.\nКуз Е."');
  assert.equal(back.lines[7], '');

  const json = JSON.parse(execFileSync('python3', ['-c', 'import json,sys; print(json.dumps(json.load(sys.stdin)))'], { input: siteJsonText(d), encoding: 'utf8' }));
  assert.deepEqual(json, {
    tournament: 'Кубок «Дружба»', date: '01.05.2026', days: 2, place: 'СК «Олимп»', address: 'г. Тула, ул. Мира, 1',
    organizer: 'Федерация самбо', sport: 'самбо', chief: 'Иванов Иван Иванович, Сидоров Олег', secretary: 'Петрова Анна',
    rows: [
      { age: '2014–2016 г.р.', gender: 'М', weight: 'до 40 кг', place: 1, name: 'Орлов Пётр', dob: '09.03.2014', rank: '1 юн.', team: 'СК; «Барс»', coach: 'Громов А. В.', finished: true },
      { age: '2014–2016 г.р.', gender: 'М', weight: 'до 40 кг', place: '3(1)', name: 'Ли "Тигр" Вей', dob: '2015', rank: 'б/р', team: 'ДЮСШ', coach: 'Белова Н.\nКуз Е.', finished: true },
      { age: '2014–2016 г.р.', gender: 'М', weight: 'до 40 кг', place: 5, name: '', dob: '', rank: '', team: '', coach: '', finished: true },
      { age: 'Игра «Борьба за поясок»: 2018–2019 г.р.', gender: 'Mix', weight: 'св. 32 кг', place: 2, name: 'Ким Мария', dob: '31.12.2015', rank: '', team: '', coach: '', finished: false },
    ],
  });
  assert.ok(siteJsonText(d).startsWith('{\n  "tournament"'), 'indented by two blanks');
});

test('without a panel and without optional fields: the settings names, one day, judo words', () => {
  const d = siteData({ judge: 'Судья А', secretary: '', act: { address: 'ул. Старая', org: 'Клуб' } }, [], {}, () => null);
  assert.deepEqual(d, { tournament: '', date: '', days: 1, place: '', address: 'ул. Старая', organizer: 'Клуб', sport: 'дзюдо', chief: 'Судья А', secretary: '', rows: [] });
  assert.equal(siteCsvText(d).split('\r\n')[2], 'Место проведения;ул. Старая');
});
