// Row parser: roster text (pasted rows or the output of the column detection)
// -> athlete fields, plus one error line per row that cannot be loaded.
import { JE } from '../../engine/index.js';
import { readDob, isDob } from './dob.js';

const HEAD = /фио|фамилия/i;

function splitLine(line) {
  const d = line.includes('\t') ? '\t' : line.includes(';') ? ';' : ',';
  return line.split(d).map(c => c.trim());
}

// Reads one line's cells in whichever of the two layouts it uses.
export function readCells(c, now = Date.now()) {
  const get = i => c[i] || '';
  const isDate = v => isDob(v, now);
  if (JE.genderOf(get(0)) && !isDate(get(0))) {
    // gender, weight, name, date, rank, club, coach, IAS, region — or the same
    // without the weight when the date stands third
    const s = !isDate(get(3)) && isDate(get(2)) ? -1 : 0;
    return { g: get(0), w: s ? '' : get(1), name: get(2 + s), dob: get(3 + s), rank: get(4 + s),
      club: get(5 + s), coach: get(6 + s), ias: get(7 + s), region: get(8 + s) };
  }
  // weight, name, club, rank, date, coach, IAS, gender — or without the weight
  const s = !isDate(get(4)) && isDate(get(3)) ? -1 : 0;
  return { w: s ? '' : get(0), name: get(1 + s), club: get(2 + s), rank: get(3 + s), dob: get(4 + s),
    coach: get(5 + s), ias: get(6 + s), g: get(7 + s), region: '' };
}

// settings: effective settings (age groups); year: the tournament year;
// now: the reading time, for two-digit birth years.
// Returns { rows: [athlete fields], errors: [text] }.
export function parseRoster(text, settings, year, now = Date.now()) {
  const isDate = v => isDob(v, now);
  const lines = String(text || '').split(/\r?\n/).filter(l => l.trim() !== '');
  const rows = [], errors = [];
  lines.forEach((line, i) => {
    const cells = splitLine(line);
    if (i === 0 && cells.some(c => HEAD.test(c)) && !cells.some(isDate)) return;
    const f = readCells(cells, now);
    const dob = readDob(f.dob, now);
    const g = JE.genderOf(f.g);
    if (!f.name || !dob || !g) {
      const miss = [];
      if (!f.name) miss.push('ФИО');
      if (!dob) miss.push('дата рождения ДД.ММ.ГГГГ');
      if (!g) miss.push('пол (м, ж или Mix)');
      errors.push('Строка ' + (i + 1) + ' (' + (f.name || 'без имени') + '): проверьте ' + miss.join(', '));
      return;
    }
    const by = Number(dob.slice(0, 4));
    rows.push({
      decl: JE.normWeight(f.w), name: f.name, club: f.club, rank: f.rank, dob, by,
      coach: f.coach, ias: f.ias, g, region: f.region, level: '', kg: null,
      age: JE.ageGroupFor(settings, by, year),
    });
  });
  return { rows, errors };
}
