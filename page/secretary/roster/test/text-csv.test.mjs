import { test } from 'node:test';
import assert from 'node:assert/strict';
import { decodeText } from '../text.js';
import { parseCsv, csvDelimiter } from '../csv.js';

// windows-1251 bytes of a Cyrillic string (the letters used here and ё/Ё)
function cp1251(s) {
  return new Uint8Array([...s].map(ch => {
    const c = ch.codePointAt(0);
    if (c < 128) return c;
    if (c >= 0x410 && c <= 0x44f) return c - 0x410 + 0xc0;
    if (c === 0x451) return 0xb8;
    if (c === 0x401) return 0xa8;
    if (c === 0x2116) return 0xb9;
    throw new Error('no cp1251 for ' + ch);
  }));
}

test('decoding: UTF-8 (with or without BOM), else windows-1251', () => {
  const s = 'Пол;ФИО\nж;Ёлкина Алёна, СШ №1';
  const utf = new TextEncoder().encode(s);
  assert.equal(decodeText(utf), s);
  assert.equal(decodeText(new Uint8Array([0xef, 0xbb, 0xbf, ...utf])), s);
  assert.equal(decodeText(cp1251(s)), s);
  assert.equal(decodeText(new Uint8Array([])), '');
});

test('delimiter from the first non-blank line', () => {
  for (const [text, d] of [
    ['a\tb;c\n', '\t'], ['a;b,c', ';'], ['a,b', ','], ['\n  \r\nx;y,z', ';'], ['   \n', ','], ['одно', ','],
  ]) assert.equal(csvDelimiter(text), d, JSON.stringify(text));
});

test('CSV parsing', () => {
  const cases = [
    ['a;b;c', [['a', 'b', 'c']]],
    ['a;b\r\nc;d\r\n', [['a', 'b'], ['c', 'd']]],
    ['a;b\rc;d\n\ne', [['a', 'b'], ['c', 'd'], [''], ['e']]],
    ['"Иванов; Пётр";"СШ ""Олимп""";x', [['Иванов; Пётр', 'СШ "Олимп"', 'x']]],
    ['№;ФИО\n1;"две\r\nстроки"', [['№', 'ФИО'], ['1', 'две\r\nстроки']]],
    ['a;"";b', [['a', '', 'b']]],
    ['СШ "Олимп";2', [['СШ "Олимп"', '2']]],      // a quote inside a field is text
    ['"а"б;в', [['аб', 'в']]],                      // text after a closing quote is kept
    ['a;b;', [['a', 'b', '']]],
    ['a\tb;c', [['a', 'b;c']]],
    ['x,"1,5",y', [['x', '1,5', 'y']]],
    ['', []],
    ['"открыта', [['открыта']]],
  ];
  for (const [text, rows] of cases) assert.deepEqual(parseCsv(text), rows, JSON.stringify(text));
});
