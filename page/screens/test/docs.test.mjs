// The print-document helper: names for signatures, the common frame, the finisher.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { state } from '../../data/state.js';
import { signName, shortDate, signBlock, docFrame, finishDoc } from '../../common/docs.js';

test('short names for signatures and the short date', () => {
  const cases = [
    ['Иванов Иван Петрович', 'И.П. Иванов'], ['иванов иван', 'И. иванов'], ['Петров', 'Петров'],
    ['Сидоров И.П.', 'И.П. Сидоров'], ['Сидоров И.', 'И. Сидоров'], ['Сидоров И. П.', 'И.П. Сидоров'], ['  ', ''],
  ];
  for (const [full, short] of cases) assert.equal(signName(full), short, full);
  assert.equal(shortDate('2026-12-16'), '16.12.2026');
  assert.equal(shortDate(''), '');
});

test('signature rows: several names shortened, an empty person left as a line, empty labels dropped', () => {
  const h = String(signBlock([['Главный судья соревнований', 'Иванов Иван Петрович, Петров Пётр'], ['Главный секретарь', ''], ['', 'x']]));
  assert.match(h, /Главный судья соревнований<\/td>\s*<td><div class="sgn">И.П. Иванов, П. Петров<\/div>/);
  assert.match(h, /Главный секретарь<\/td>\s*<td><div class="sgn">&nbsp;<\/div><div class="sgc">ф.и.о.<\/div>/);
  assert.equal((h.match(/<tr>/g) || []).length, 2);
  assert.equal(String(signBlock([])), '');
});

test('the common frame: header band with the tournament, landscape page, finisher adds the fonts once', () => {
  state.settings = { sport: 'zeved', name: 'Кубок <города>', date: '2026-12-16', place: 'Олимп', ages: [] };
  const doc = docFrame('Протокол', '<p>тело</p>', [['Главный судья соревнований', 'Иванов Иван']], { landscape: true, sub: 'Мужчины' });
  assert.match(doc, /^<!doctype html><html lang="ru"><head><meta charset="utf-8"><title>Протокол<\/title>/);
  assert.ok(doc.includes('<div class="dland"><div class="dband"><span>Протокол</span></div>'));
  assert.ok(doc.includes('<div class="dname">Кубок &lt;города&gt;</div>'));
  assert.ok(doc.includes('<div class="dsub">Мужчины</div>'));
  assert.ok(doc.includes('<span>16.12.2026</span><span>Олимп</span>'));
  assert.ok(doc.includes('<p>тело</p>') && doc.includes('И. Иванов'));
  const fin = finishDoc(doc);
  assert.equal((fin.match(/id="docfont"/g) || []).length, 1);
  assert.ok(fin.indexOf('id="docfont"') < fin.indexOf('</head>'));
  assert.equal(finishDoc(fin), fin, 'a document with its own fonts keeps them');
  state.settings = null;
});
