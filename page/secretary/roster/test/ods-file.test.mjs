import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readOds } from '../ods.js';
import { readListFile, fileErrorText, ListFileError } from '../file.js';
import { rowsToText } from '../columns.js';
import { makeZip, makeOds, makeXlsx, parseXml } from './fixtures.mjs';

const s = v => `<table:table-cell office:value-type="string"><text:p>${v}</text:p></table:table-cell>`;
const EMPTY = n => `<table:table-cell table:number-columns-repeated="${n}"/>`;

test('ods: first sheet; typed dates and numbers; text runs; repeated rows and cells; merged ranges', async () => {
  const first = `
    <table:table-header-rows><table:table-row>${s('Пол')}${s('ФИО')}${s('Дата рождения')}${s('Вес')}${EMPTY(1020)}</table:table-row></table:table-header-rows>
    <table:table-row>${s('м')}<table:table-cell office:value-type="string"><text:p>Иванов<text:s text:c="2"/>Пётр</text:p><text:p>Ильич</text:p>
      <office:annotation><text:p>заметка</text:p></office:annotation></table:table-cell>
      <table:table-cell office:value-type="date" office:date-value="2012-05-14"><text:p>14.05.12</text:p></table:table-cell>
      <table:table-cell office:value-type="float" office:value="46.5"><text:p>46,5</text:p></table:table-cell>${EMPTY(1020)}</table:table-row>
    <table:table-row table:number-rows-repeated="3"><table:table-cell table:number-columns-repeated="1024"/></table:table-row>
    <table:table-row table:number-rows-repeated="2">${s('ж')}${EMPTY(2)}<table:table-cell office:value-type="date" office:date-value="2013-02-01T00:00:00"/></table:table-row>
    <table:table-row><table:table-cell table:number-columns-spanned="2" office:value-type="string"><text:p>Клуб <text:span>«Самбо»</text:span></text:p></table:table-cell>
      <table:covered-table-cell office:value-type="string"><text:p>скрыто</text:p></table:covered-table-cell>${s('x')}</table:table-row>
    <table:table-row table:number-rows-repeated="1048560"><table:table-cell table:number-columns-repeated="1024"/></table:table-row>`;
  const { rows, date1904 } = await readOds(makeOds(first, `<table:table-row>${s('не тот лист')}</table:table-row>`), { parseXml });
  assert.equal(date1904, false);
  assert.deepEqual(rows, [
    ['Пол', 'ФИО', 'Дата рождения', 'Вес'],
    ['м', 'Иванов  Пётр\nИльич', '14.05.2012', '46.5'],
    [], [], [],
    ['ж', '', '', '01.02.2013'],
    ['ж', '', '', '01.02.2013'],
    ['Клуб «Самбо»', '', 'x'],
  ]);
  // through the column detection like any sheet
  assert.equal(rowsToText(rows).split('\n')[0], 'м\t46.5\tИванов  Пётр Ильич\t14.05.2012\t\t\t\t\t');
});

test('ods: in the browser reader too a missing or broken content part is an error', async () => {
  await assert.rejects(readOds(makeZip([{ name: 'mimetype', data: 'x' }]), { parseXml }), /missing content.xml/);
  await assert.rejects(readOds(makeZip([{ name: 'content.xml', data: '<a><b></a>' }]), { parseXml }));
  await assert.rejects(readOds(makeZip([{ name: 'content.xml', data: '<a/>' }]), { parseXml }), /no sheet/);
});

test('list files: the kind comes from the bytes; a photo or a document is named as no table', async () => {
  const opts = { parseXml };
  const enc = t => new TextEncoder().encode(t);
  const ods = makeOds(`<table:table-row>${s('м')}${s('Иванов')}</table:table-row>`);
  const xlsx = makeXlsx({ sheetRows: '<row r="1"><c r="A1" t="inlineStr"><is><t>ж</t></is></c></row>' });
  // a .ods picked through «все файлы» with any name, an .xlsx named .ods: read by their content
  for (const [name, bytes, want] of [['zayavka.ods', ods, [['м', 'Иванов']]], ['zayavka', ods, [['м', 'Иванов']]],
    ['zayavka.ods', xlsx, [['ж']]], ['spisok.txt', enc('м;Иванов\r\nж;Петрова'), [['м', 'Иванов'], ['ж', 'Петрова']]]])
    assert.deepEqual((await readListFile(name, bytes, opts)).rows, want, name);
  // UTF-16 text with its byte-order mark ("Unicode text")
  const u16 = new Uint8Array([0xff, 0xfe, ...new Uint8Array(new Uint16Array([...'м\tИванов'].map(c => c.charCodeAt(0))).buffer)]);
  assert.deepEqual((await readListFile('spisok.txt', u16, opts)).rows, [['м', 'Иванов']]);

  const jpeg = new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, ...new Array(500).fill(7)]);
  const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  const docx = makeZip([{ name: 'word/document.xml', data: '<w:document/>' }]);
  for (const [name, bytes] of [['foto.jpg', jpeg], ['skan.png', png], ['zayavka.csv', jpeg], ['pismo.docx', docx]]) {
    const err = await readListFile(name, bytes, opts).then(() => null, e => e);
    assert.ok(err instanceof ListFileError, name);
    assert.equal(fileErrorText(name, err), 'Файл ' + name + ' — не таблица и не текст. Подходят таблицы .xlsx (Excel) ' +
      'и .ods (OpenDocument), а также текст .csv или .txt.');
  }
  // the old binary format, by name or by content
  const ole = new Uint8Array([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, 0, 0]);
  for (const [name, bytes] of [['stary.xls', enc('x')], ['stary.xlsx', ole]]) {
    const err = await readListFile(name, bytes, opts).then(() => null, e => e);
    assert.equal(fileErrorText(name, err), 'Старый формат .xls не читается. Сохраните таблицу как .xlsx и загрузите снова.');
  }
  // a spreadsheet name over bytes that are no archive: unreadable, as before
  const err = await readListFile('slomany.xlsx', enc('просто текст'), opts).then(() => null, e => e);
  assert.equal(fileErrorText('slomany.xlsx', err), 'Не удалось прочитать файл slomany.xlsx. Сохраните таблицу как .xlsx и загрузите снова.');
});
