// Build step: writes the roster template shablon-zayavki.xlsx that clubs fill
// in and the secretary loads on the "Участники" tab. The page carries the file
// inside itself, so the hall needs no internet to hand it out.
import { createRequire } from 'node:module';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import ExcelJS from 'exceljs';

export const FILE = 'shablon-zayavki.xlsx';
export const FIRST = 4;          // first entry row
export const LAST = 1003;        // last entry row

const INTRO = 'Заполняйте строки ниже заголовков — столбцы как в выгрузке заявок из системы (можно вставить выгрузку целиком). ' +
  'Синие столбцы обязательны, серые можно оставить пустыми. «Вес» — заявленная весовая категория (46, 71+). ' +
  'Образец в серой строке программа не загружает.';
const GENDER_HELP = 'Укажите мужской, женский или Mix. Подойдут и м, ж, юноши, девушки, мальчики, девочки.';
const DATE_HELP = 'Укажите дату в виде ДД.ММ.ГГГГ, например 14.05.2012.';
const RANKS = ['БР', '3ю', '2ю', '1ю', '3р', '2р', '1р', 'КМС', 'МС', 'МСМК', 'ЗМС'];
const HOW_TO_LOAD = 'Как загрузить: вкладка «Участники», кнопка «Выбрать файл Excel или CSV». Программа читает первый лист ' +
  'и находит столбцы по заголовкам. Подходит и CSV-выгрузка заявок из системы (разделитель «;») — её можно загрузить как есть.';

// One entry per column of the entry sheet: header, mandatory, width, kind of
// cell (num: the row number formula, text, date, list), help text, sample.
export const COLUMNS = [
  { h: '#', req: false, w: 5, kind: 'num', help: 'Номер строки, ставится сам.', sample: 1 },
  { h: 'Пол', req: true, w: 11, kind: 'list', help: 'мужской, женский или Mix (смешанная категория). Подойдут и м, ж, юноши, девушки, мальчики, девочки.', sample: 'мужской' },
  { h: 'Весовая категория', req: false, w: 34, kind: 'text', help: 'Дисциплина и группа, как в выгрузке из системы заявок. Программа её не использует: группа определяется по дате рождения.', sample: 'Спортивное самбо/Подростки ст., мальчики' },
  { h: 'ФИО', req: true, w: 34, kind: 'text', help: 'Фамилия, имя, отчество.', sample: 'Образцов Пётр Сергеевич' },
  { h: 'ИАС ID', req: false, w: 11, kind: 'text', help: 'Номер спортсмена в ИАС, если есть.', sample: '1234567' },
  { h: 'Дата рождения', req: true, w: 14, kind: 'date', help: 'Полная дата ДД.ММ.ГГГГ. По году рождения спортсмен попадает в возрастную группу.', sample: new Date(Date.UTC(2012, 4, 14)) },
  { h: 'Спортивное звание', req: false, w: 11, kind: 'rank', help: 'Разряд или звание: БР, 3ю, 2ю, 1ю, 3р, 2р, 1р, КМС, МС.', sample: '1ю' },
  { h: 'Вес', req: false, w: 8, kind: 'text', help: 'Заявленная весовая категория: 46, 71+, до 46 кг, св. 71. Для жеребьёвки считается вес на взвешивании.', sample: '46' },
  { h: 'Клуб', req: false, w: 30, kind: 'text', help: 'Клуб, школа или команда. По этому столбцу считается командный зачёт и разводятся одноклубники.', sample: 'СШ №1' },
  { h: 'Округ', req: false, w: 9, kind: 'text', help: 'Округ (АО), если есть.', sample: 'ЮАО' },
  { h: 'Регион', req: false, w: 13, kind: 'text', help: 'Регион. Вместе с округом показывается у спортсмена.', sample: 'Москва' },
  { h: 'Тренер', req: false, w: 26, kind: 'text', help: 'Фамилии и инициалы тренеров.', sample: 'Тренеров И.И.' },
];

const BLUE = 'FF1F5FAF';       // mandatory columns
const GREY_BLUE = 'FF7F93AD';  // the others
const NAVY = 'FF1B2A4A';       // help sheet header
const SAMPLE_FILL = 'FFEDEDED';
const SAMPLE_TEXT = 'FF7F7F7F';
const WHITE = 'FFFFFFFF';
const thin = { style: 'thin', color: { argb: 'FFB7BFCC' } };
const BORDER = { top: thin, left: thin, bottom: thin, right: thin };
const fill = argb => ({ type: 'pattern', pattern: 'solid', fgColor: { argb } });
const DATE_FMT = 'dd.mm.yyyy';
// Fixed stamps keep the file the same from build to build.
const STAMP = new Date(Date.UTC(2026, 0, 1));

function entrySheet(wb) {
  const ws = wb.addWorksheet('Заявка', {
    views: [{ state: 'frozen', xSplit: 0, ySplit: 3, topLeftCell: 'A4', activeCell: 'B4' }],
    pageSetup: {
      paperSize: 9, orientation: 'landscape', fitToPage: true, fitToWidth: 1, fitToHeight: 0,
      printArea: 'A$1:L$43', printTitlesRow: '3:3',
      margins: { left: 0.4, right: 0.4, top: 0.5, bottom: 0.5, header: 0.3, footer: 0.3 },
    },
  });
  // Column formats reach past the bordered rows too. (A column without a style
  // and with the library's default width, 9, would be left out of the file.)
  ws.columns = COLUMNS.map(c => ({
    width: c.w,
    style: c.kind === 'num' ? undefined : { numFmt: c.kind === 'date' ? DATE_FMT : '@' },
  }));

  ws.mergeCells('A1:L1');
  const intro = ws.getCell('A1');
  intro.value = INTRO;
  intro.font = { bold: true, size: 11 };
  intro.alignment = { wrapText: true, vertical: 'middle' };
  ws.getRow(1).height = 48;

  const sample = ws.getRow(2);
  COLUMNS.forEach((c, i) => {
    const cell = sample.getCell(i + 1);
    cell.value = c.sample;
    cell.font = { italic: true, color: { argb: SAMPLE_TEXT } };
    cell.fill = fill(SAMPLE_FILL);
    cell.border = BORDER;
    if (c.kind === 'date') cell.numFmt = DATE_FMT;
    else if (c.kind !== 'num') cell.numFmt = '@';
  });

  const head = ws.getRow(3);
  head.height = 30;
  COLUMNS.forEach((c, i) => {
    const cell = head.getCell(i + 1);
    cell.value = c.h;
    cell.font = { bold: true, color: { argb: WHITE } };
    cell.fill = fill(c.req ? BLUE : GREY_BLUE);
    cell.alignment = { vertical: 'middle', horizontal: 'center', wrapText: true };
    cell.border = BORDER;
  });

  for (let r = FIRST; r <= LAST; r++) {
    const row = ws.getRow(r);
    COLUMNS.forEach((c, i) => {
      const cell = row.getCell(i + 1);
      cell.border = BORDER;
      if (c.kind === 'num') cell.value = { formula: `IF(D${r}="","",ROW()-3)` };
      else if (c.kind === 'date') cell.numFmt = DATE_FMT;
      else cell.numFmt = '@';
    });
  }

  const range = col => `${col}${FIRST}:${col}${LAST}`;
  ws.dataValidations.add(range('B'), {
    type: 'list', allowBlank: true, formulae: ['"мужской,женский,Mix"'],
    showErrorMessage: true, errorStyle: 'warning', errorTitle: 'Пол', error: GENDER_HELP,
  });
  ws.dataValidations.add(range('F'), {
    type: 'date', operator: 'between', allowBlank: true,
    // the upper bound is TODAY(), written into the sheet after the build (see fixTodayBound)
    formulae: [new Date(Date.UTC(1920, 0, 1)), new Date(Date.UTC(2000, 0, 1))],
    showErrorMessage: true, errorStyle: 'warning', errorTitle: 'Дата рождения', error: DATE_HELP,
  });
  ws.dataValidations.add(range('G'), {
    type: 'list', allowBlank: true, formulae: ['"' + RANKS.join(',') + '"'], showErrorMessage: false,
  });
  return ws;
}

function helpSheet(wb) {
  const ws = wb.addWorksheet('Как заполнять');
  ws.columns = [{ width: 20 }, { width: 13 }, { width: 72 }, { width: 40 }];
  const head = ws.getRow(1);
  ['Столбец', 'Обязательно', 'Как заполнять', 'Пример'].forEach((t, i) => {
    const cell = head.getCell(i + 1);
    cell.value = t;
    cell.font = { bold: true, color: { argb: WHITE } };
    cell.fill = fill(NAVY);
    cell.alignment = { vertical: 'middle' };
    cell.border = BORDER;
  });
  head.height = 22;
  COLUMNS.forEach((c, i) => {
    const row = ws.getRow(i + 2);
    const example = c.sample instanceof Date ? '14.05.2012' : String(c.sample);
    [c.h, c.req ? 'Да' : 'Нет', c.help, example].forEach((v, k) => {
      const cell = row.getCell(k + 1);
      cell.value = v;
      cell.numFmt = '@';
      cell.alignment = { wrapText: true, vertical: 'top' };
      cell.border = BORDER;
      if (k === 0) cell.font = { bold: true };
    });
  });
  const r = COLUMNS.length + 3;
  ws.mergeCells(`A${r}:D${r}`);
  const note = ws.getCell(`A${r}`);
  note.value = HOW_TO_LOAD;
  note.font = { bold: true };
  note.alignment = { wrapText: true, vertical: 'top' };
  ws.getRow(r).height = 36;
  return ws;
}

// The spreadsheet library writes date bounds of a validation only as fixed
// dates; the birth-date check must move with the calendar, so its upper bound
// becomes TODAY() in the sheet XML. The zip library is the one the spreadsheet
// library itself packs with.
async function fixTodayBound(buffer) {
  const JSZip = createRequire(createRequire(import.meta.url).resolve('exceljs'))('jszip');
  const zip = await JSZip.loadAsync(buffer);
  const path = 'xl/worksheets/sheet1.xml';
  const xml = await zip.file(path).async('string');
  const re = /(<dataValidation [^>]*type="date"[^>]*>\s*<formula1>)[^<]*(<\/formula1>\s*<formula2>)[^<]*(<\/formula2>)/;
  if (!re.test(xml)) throw new Error('template: birth-date validation not found');
  zip.file(path, xml.replace(re, '$1DATE(1920,1,1)$2TODAY()$3'), { date: STAMP });
  return zip.generateAsync({ type: 'nodebuffer', compression: 'DEFLATE', compressionOptions: { level: 9 } });
}

export async function templateBytes() {
  const wb = new ExcelJS.Workbook();
  wb.creator = 'Ливарта';
  wb.created = wb.modified = STAMP;
  entrySheet(wb);
  helpSheet(wb);
  return fixTodayBound(await wb.xlsx.writeBuffer());
}

export default async function template({ appDir }) {
  const bytes = await templateBytes();
  mkdirSync(appDir, { recursive: true });
  writeFileSync(join(appDir, FILE), bytes);
  return join(appDir, FILE);
}
