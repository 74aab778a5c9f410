import { test } from 'node:test';
import assert from 'node:assert/strict';
import ExcelJS from 'exceljs';
import { deflateRawSync } from 'node:zlib';
import { openZip, inflateRaw, MAX_PART, PartTooBig } from '../zip.js';
import { readListFile, fileErrorText } from '../file.js';
import { readXlsx, colIndex } from '../xlsx.js';
import { makeZip, makeXlsx, parseXml } from './fixtures.mjs';

const read = bytes => readXlsx(bytes, { parseXml });

test('zip: stored and deflated parts, streamed local headers, comment, leading slash', async () => {
  const text = 'Иванов Пётр;'.repeat(50);
  for (const streamed of [false, true]) {
    const z = openZip(makeZip([
      { name: 'a/plain.txt', data: 'просто', method: 0 },
      { name: 'a/packed.xml', data: text },
    ], { streamed, comment: 'комментарий архива' }));
    assert.deepEqual(z.names, ['a/plain.txt', 'a/packed.xml']);
    assert.equal(await z.text('a/plain.txt'), 'просто');
    assert.equal(await z.text('/a/packed.xml'), text);
    assert.equal(await z.text('a/none.xml'), null);
    assert.equal(z.has('a/none.xml'), false);
  }
});

test('zip: not an archive, or cut short', async () => {
  for (const bad of [new Uint8Array(0), new Uint8Array(100), new TextEncoder().encode('Пол;ФИО\nм;Иванов')]) {
    assert.throws(() => openZip(bad), /not zip/);
  }
  const whole = makeZip([{ name: 'x.txt', data: 'x'.repeat(500) }]);
  const cut = whole.slice();
  cut.fill(0, 0, 30); // local header destroyed: sizes point past the data
  const z = openZip(cut);
  await assert.rejects(async () => z.text('x.txt'));
});

test('zip: a part that unpacks past the limit is refused while it unpacks, whatever its header claims', async () => {
  const packed = deflateRawSync(Buffer.alloc(1000, 'a'));
  assert.equal((await inflateRaw(packed, 1000)).length, 1000);
  await assert.rejects(inflateRaw(packed, 999), PartTooBig);
  // a workbook of a few dozen kilobytes whose sheet unpacks to just over 64 MB:
  // stated honestly (refused unread) and stated as 1 KB (refused by the decoder)
  const bomb = 'a'.repeat(MAX_PART + 1);
  for (const claim of [undefined, 1024]) {
    const x = makeXlsx();
    const z = openZip(x);
    const entries = [];
    for (const name of z.names) entries.push({ name, data: await z.text(name) });
    entries.find(e => e.name === 'xl/worksheets/sheet1.xml').data = bomb;
    entries.find(e => e.name === 'xl/worksheets/sheet1.xml').claim = claim;
    const file = makeZip(entries);
    assert.ok(file.length < 200000, String(file.length));
    const err = await readListFile('zayavka.xlsx', file, { parseXml }).then(() => null, e => e);
    assert.ok(err instanceof PartTooBig, String(err));
    assert.match(fileErrorText('zayavka.xlsx', err), /^Файл zayavka\.xlsx не загружен: внутри него больше 64 МБ данных/);
  }
});

test('column letters', () => {
  for (const [ref, n] of [['A1', 0], ['Z9', 25], ['AA3', 26], ['AZ1', 51], ['BA1', 52], ['xfd5', 16383], ['12', -1], [null, -1]]) {
    assert.equal(colIndex(ref), n, String(ref));
  }
});

test('xlsx: first sheet through its relationship; shared, rich and inline strings; gaps; cached formula values', async () => {
  const rows = await read(makeXlsx({
    shared: ['Пол', '<r><rPr><b/></rPr><t>Ива</t></r><r><t xml:space="preserve">нов Пётр</t></r><rPh><t>ふりがな</t></rPh>', 'мужской'],
    sheetRows: `
      <row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="inlineStr"><is><t>ФИО</t></is></c></row>
      <row r="4"><c r="A4" t="s"><v>2</v></c><c r="C4" t="s"><v>1</v></c><c r="D4"><v>41043</v></c>
        <c r="E4"><f>ROW()-3</f><v>1</v></c><c r="F4" t="inlineStr"><is><r><t>СШ </t></r><r><t>№1</t></r></is></c>
        <c r="G4" t="s"/><c r="H4"/></row>
      <row r="6"><c t="inlineStr"><is><t>без ссылки</t></is></c><c><v>7</v></c></row>`,
  }));
  assert.equal(rows.date1904, false);
  assert.deepEqual(rows.rows, [
    ['Пол', '', 'ФИО'],
    ['мужской', '', 'Иванов Пётр', '41043', '1', 'СШ №1', '', ''],
    ['без ссылки', '7'],
  ]);
});

test('xlsx: 1904 flag, absolute sheet target, no shared strings, prefixed namespace', async () => {
  const a = await read(makeXlsx({ date1904: true, shared: null, target: '/xl/sheets/s.xml', sheetPath: 'xl/sheets/s.xml',
    sheetRows: '<row><c r="B1"><v>39581</v></c></row>' }));
  assert.equal(a.date1904, true);
  assert.deepEqual(a.rows, [['', '39581']]);
  const main = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
  const rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
  const b = await read(makeXlsx({ sheetRows: '<row><c r="A1" t="inlineStr"><is><t>x</t></is></c></row>',
    workbook: `<x:workbook xmlns:x="${main}" xmlns:r="${rel}"><x:workbookPr date1904="true"/><x:sheets><x:sheet name="S" sheetId="1" r:id="rId7"/></x:sheets></x:workbook>` }));
  assert.equal(b.date1904, true);
  assert.deepEqual(b.rows, [['x']]);
});

test('xlsx: broken workbooks are refused', async () => {
  const cases = {
    'no workbook part': makeZip([{ name: 'hello.txt', data: 'hi' }]),
    'bad XML': makeXlsx({ workbook: '<workbook><sheets>' }),
    'relationship missing': makeXlsx({ rels: '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"/>' }),
    'sheet part missing': makeXlsx({ target: 'worksheets/gone.xml' }),
  };
  for (const [what, bytes] of Object.entries(cases)) await assert.rejects(read(bytes), Error, what);
});

test('xlsx: a workbook written by exceljs reads back cell for cell', async () => {
  const wb = new ExcelJS.Workbook();
  const ws = wb.addWorksheet('Заявка');
  wb.addWorksheet('Второй').getCell('A1').value = 'не читать';
  ws.getCell('A1').value = 'ФИО';
  ws.getCell('C1').value = 'Дата рождения';
  ws.getCell('A2').value = { richText: [{ text: 'Сидорова ', font: { bold: true } }, { text: 'Анна' }] };
  ws.getCell('C2').value = new Date(Date.UTC(2012, 4, 14));
  ws.getCell('D2').value = 46.5;
  const bytes = new Uint8Array(await wb.xlsx.writeBuffer());
  const { rows, date1904 } = await read(bytes);
  assert.equal(date1904, false);
  assert.deepEqual(rows, [['ФИО', '', 'Дата рождения'], ['Сидорова Анна', '', '41043', '46.5']]);
});
