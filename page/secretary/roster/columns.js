// Turns spreadsheet rows (XLSX or CSV) into roster text: one tab-separated line
// per athlete in the order the row parser reads first (gender, declared weight,
// name, birth date, rank, club, coach, IAS number, region). With a header row
// the columns are found by their titles, so exports with extra or reordered
// columns load unchanged; without one the rows are taken as they stand.
import { JE } from '../../engine/index.js';
import { isDob } from './dob.js';

const clean = v => String(v == null ? '' : v).replace(/[\t\r\n]+/g, ' ').trim();

const SERIAL = /^\d{4,6}(?:\.\d+)?$/;
const isSerial = v => SERIAL.test(v) && Number(v) > 3000;
const DAY = 86400000;
const pad = n => String(n).padStart(2, '0');

// Spreadsheet day number -> DD.MM.YYYY (days counted from 30.12.1899, or from
// 1.1.1904 in workbooks with the 1904 date system). Anything else unchanged.
export function serialDate(value, date1904 = false) {
  const s = String(value).trim();
  if (!isSerial(s)) return value;
  const days = Math.floor(Number(s)) + (date1904 ? 1462 : 0);
  const d = new Date(Date.UTC(1899, 11, 30) + days * DAY);
  return pad(d.getUTCDate()) + '.' + pad(d.getUTCMonth() + 1) + '.' + d.getUTCFullYear();
}

const NAME = /фио|фамилия/i;
const DOB = /рожд/i;
// «Вес», «Вес, кг», «Вес (кг)», «Вес.» — but not «Весовая категория»
const EXACT_W = /^вес\s*(?:$|[,(.]|кг)/i;
const FIELDS = [
  ['g', /^\s*пол|вид/i],
  ['w', /вес/i],
  ['name', NAME],
  ['dob', DOB],
  ['rank', /разряд|звани/i],
  ['club', /команд|организ|клуб|школ/i],
  ['coach', /тренер/i],
  ['ias', /иас|ias/i],
  ['region', /регион|субъект/i],
  ['okrug', /округ/i],
];

// Column of each field from the header cells; -1 where the header has none.
export function mapColumns(header) {
  const map = {};
  const taken = new Set();
  const take = (field, i) => { map[field] = i; taken.add(i); };
  const exact = header.findIndex(h => EXACT_W.test(h));
  if (exact >= 0) take('w', exact);
  for (const [field, re] of FIELDS) {
    if (field in map) continue;
    const i = header.findIndex((h, k) => !taken.has(k) && re.test(h));
    if (i >= 0) take(field, i);
  }
  for (const [field] of FIELDS) if (!(field in map)) map[field] = -1;
  return map;
}

const filled = row => row.filter(c => c !== '').length >= 2;

// now: the reading time, for two-digit birth years.
export function rowsToText(rows, date1904 = false, now = Date.now()) {
  const table = rows.map(r => Array.from(r || [], clean));
  const h = table.findIndex(r => r.some(c => NAME.test(c)) && r.some(c => DOB.test(c)));
  const lines = [];
  if (h >= 0) {
    const m = mapColumns(table[h]);
    const at = (row, f) => (m[f] >= 0 ? row[m[f]] || '' : '');
    for (const row of table.slice(h + 1)) {
      if (!filled(row)) continue;
      const region = [at(row, 'region'), at(row, 'okrug')].filter(Boolean).join(', ');
      lines.push([at(row, 'g'), at(row, 'w'), at(row, 'name'), serialDate(at(row, 'dob'), date1904),
        at(row, 'rank'), at(row, 'club'), at(row, 'coach'), at(row, 'ias'), region].join('\t'));
    }
  } else {
    for (const row of table) {
      if (!filled(row)) continue;
      const out = row.slice();
      let k;
      if (JE.genderOf(out[0])) {
        const fourth = out[3] || '';
        k = isDob(fourth, now) || isSerial(fourth) ? 3 : 2;
      } else k = 4;
      if (k < out.length) out[k] = serialDate(out[k], date1904);
      lines.push(out.join('\t'));
    }
  }
  return lines.join('\n');
}
