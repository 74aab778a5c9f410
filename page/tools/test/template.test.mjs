// The generated roster template, read back by another spreadsheet library
// (openpyxl) and by the page's own reader.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import template, { FILE } from '../template.mjs';
import { readXlsx } from '../../secretary/roster/xlsx.js';
import { rowsToText, mapColumns } from '../../secretary/roster/columns.js';
import { parseXml } from '../../secretary/roster/test/fixtures.mjs';

const DUMP = String.raw`
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb['Заявка']; h = wb['Как заполнять']
rgb = lambda c: c.fill.fgColor.rgb if c.fill and c.fill.fill_type == 'solid' else None
out = {
  'sheets': wb.sheetnames,
  'merged': [str(r) for r in ws.merged_cells.ranges],
  'a1': {'value': ws['A1'].value, 'bold': ws['A1'].font.b, 'wrap': ws['A1'].alignment.wrap_text},
  'sample': [ws.cell(2, c).value if c != 6 else ws.cell(2, c).value.strftime('%d.%m.%Y') for c in range(1, 13)],
  'sampleStyle': [ws['D2'].font.i, ws['D2'].font.color.rgb, rgb(ws['D2'])],
  'header': [ws.cell(3, c).value for c in range(1, 13)],
  'headerFill': [rgb(ws.cell(3, c)) for c in range(1, 13)],
  'headerFont': [[ws.cell(3, c).font.b, ws.cell(3, c).font.color.rgb] for c in (2, 3)],
  # a run of equal widths is stored once, for its first column
  'widths': [next(d.width for d in ws.column_dimensions.values() if d.min <= c <= d.max) for c in range(1, 13)],
  'formulas': [ws['A4'].value, ws['A1003'].value, ws['A1004'].value],
  'borders': [ws['L1003'].border.bottom.style, ws['B4'].border.left.style, ws['C1004'].border.left.style],
  'formats': {k: ws[k].number_format for k in ('C4', 'D4', 'E4', 'E1003', 'F4', 'F2', 'H4', 'I4', 'L4')},
  'validations': sorted([[str(d.sqref), d.type, d.formula1, d.formula2, d.errorStyle, bool(d.showErrorMessage), d.errorTitle, d.error]
                         for d in ws.data_validations.dataValidation]),
  'freeze': ws.freeze_panes,
  'print': [ws.print_area, ws.print_title_rows, ws.page_setup.orientation, ws.sheet_properties.pageSetUpPr.fitToPage,
            ws.page_setup.fitToWidth, ws.page_setup.fitToHeight],
  'help': [[c.value for c in r] for r in h.iter_rows(min_row=1, max_row=13)],
  'helpHead': [h['A1'].font.b, h['A1'].font.color.rgb, rgb(h['A1'])],
  'helpMerged': [str(r) for r in h.merged_cells.ranges],
  'helpNote': h['A15'].value,
}
print(json.dumps(out, ensure_ascii=False))
`;

let dir, file, got;
test.before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tpl-'));
  file = await template({ appDir: join(dir, 'app'), root: process.cwd() });
  got = JSON.parse(execFileSync('python3', ['-c', DUMP, file], { encoding: 'utf8' }));
});
test.after(() => rmSync(dir, { recursive: true, force: true }));

const HEAD = ['#', 'Пол', 'Весовая категория', 'ФИО', 'ИАС ID', 'Дата рождения', 'Спортивное звание', 'Вес', 'Клуб', 'Округ', 'Регион', 'Тренер'];

test('entry sheet: intro, sample row, coloured header, widths', () => {
  assert.equal(file, join(dir, 'app', FILE));
  assert.deepEqual(got.sheets, ['Заявка', 'Как заполнять']);
  assert.deepEqual(got.merged, ['A1:L1']);
  assert.match(got.a1.value, /^Заполняйте строки ниже заголовков .*Образец в серой строке программа не загружает\.$/);
  assert.deepEqual([got.a1.bold, got.a1.wrap], [true, true]);
  assert.deepEqual(got.sample, [1, 'мужской', 'Спортивное самбо/Подростки ст., мальчики', 'Образцов Пётр Сергеевич', '1234567',
    '14.05.2012', '1ю', '46', 'СШ №1', 'ЮАО', 'Москва', 'Тренеров И.И.']);
  const [italic, colour, bg] = got.sampleStyle;
  assert.equal(italic, true);
  assert.notEqual(colour, 'FF000000');
  assert.ok(bg && bg !== 'FFFFFFFF');
  assert.deepEqual(got.header, HEAD);
  const mandatory = new Set([1, 3, 5]);
  const blue = got.headerFill[1], greyBlue = got.headerFill[0];
  assert.notEqual(blue, greyBlue);
  got.headerFill.forEach((f, i) => assert.equal(f, mandatory.has(i) ? blue : greyBlue, HEAD[i]));
  assert.deepEqual(got.headerFont, [[true, 'FFFFFFFF'], [true, 'FFFFFFFF']]);
  assert.deepEqual(got.widths, [5, 11, 34, 34, 11, 14, 11, 8, 30, 9, 13, 26]);
});

test('entry rows 4–1003: numbering formula, borders, text and date formats, checks', () => {
  assert.deepEqual(got.formulas, ['=IF(D4="","",ROW()-3)', '=IF(D1003="","",ROW()-3)', null]);
  assert.deepEqual(got.borders, ['thin', 'thin', null]);
  for (const k of ['C4', 'D4', 'E4', 'E1003', 'H4', 'I4', 'L4']) assert.equal(got.formats[k], '@', k);
  assert.equal(got.formats.F4, 'dd.mm.yyyy');
  assert.equal(got.formats.F2, 'dd.mm.yyyy');
  assert.deepEqual(got.validations, [
    ['B4:B1003', 'list', '"мужской,женский,Mix"', null, 'warning', true, 'Пол',
      'Укажите мужской, женский или Mix. Подойдут и м, ж, юноши, девушки, мальчики, девочки.'],
    ['F4:F1003', 'date', 'DATE(1920,1,1)', 'TODAY()', 'warning', true, 'Дата рождения',
      'Укажите дату в виде ДД.ММ.ГГГГ, например 14.05.2012.'],
    ['G4:G1003', 'list', '"БР,3ю,2ю,1ю,3р,2р,1р,КМС,МС,МСМК,ЗМС"', null, null, false, null, null],
  ]);
});

test('frozen header, print area, repeated title row, landscape one page wide', () => {
  assert.equal(got.freeze, 'A4');
  assert.deepEqual(got.print, ["'Заявка'!$A$1:$L$43", '$3:$3', 'landscape', true, 1, 0]);
});

test('help sheet: one row per column with its explanation and the sample', () => {
  assert.deepEqual(got.help[0], ['Столбец', 'Обязательно', 'Как заполнять', 'Пример']);
  assert.deepEqual(got.helpHead.slice(0, 2), [true, 'FFFFFFFF']);
  assert.deepEqual(got.help.slice(1).map(r => r[0]), HEAD);
  assert.deepEqual(got.help.slice(1).map(r => r[1]), HEAD.map((_, i) => ([1, 3, 5].includes(i) ? 'Да' : 'Нет')));
  assert.deepEqual(got.help.slice(1).map(r => r[3]), got.sample.map(String));
  assert.equal(got.help[8][2], 'Заявленная весовая категория: 46, 71+, до 46 кг, св. 71. Для жеребьёвки считается вес на взвешивании.');
  assert.equal(got.help[3][2], 'Дисциплина и группа, как в выгрузке из системы заявок. Программа её не использует: группа определяется по дате рождения.');
  assert.deepEqual(got.helpMerged, ['A15:D15']);
  assert.match(got.helpNote, /^Как загрузить: вкладка «Участники», кнопка «Выбрать файл Excel или CSV»\..*загрузить как есть\.$/);
});

test('the page reader finds every column of the empty template and loads nothing from it', async () => {
  const { rows, date1904 } = await readXlsx(new Uint8Array(readFileSync(file)), { parseXml });
  assert.equal(date1904, false);
  assert.deepEqual(rows[2], HEAD);
  assert.deepEqual(mapColumns(rows[2]), { g: 1, w: 7, name: 3, dob: 5, rank: 6, club: 8, coach: 11, ias: 4, region: 10, okrug: 9 });
  assert.equal(rowsToText(rows, date1904), '');
});
