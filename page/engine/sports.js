// Sports, their presets and words, result types, and the small rules that put
// an athlete into a category: age by birth year, weight class, gender, dates.
// Pure functions and constant tables; nothing here reads the clock or storage.

// ---------------------------------------------------------------- sports

// Words of each sport. A missing or unknown sport reads as judo.
export const SPORTS = Object.freeze({
  judo: Object.freeze({
    name: 'Дзюдо', remote: 'Пульт татами',
    a: Object.freeze({ color: 'white', word: 'белый', Word: 'Белый', gen: 'белого' }),
    b: Object.freeze({ color: 'blue', word: 'синий', Word: 'Синий', gen: 'синего' }),
    mat: Object.freeze({ one: 'Татами', ofMats: 'татами', overMats: 'по татами', ofThis: 'этого татами', this: 'этот татами' }),
  }),
  zeved: Object.freeze({
    name: 'Самбо', remote: 'Пульт ковра',
    a: Object.freeze({ color: 'red', word: 'красный', Word: 'Красный', gen: 'красного' }),
    b: Object.freeze({ color: 'blue', word: 'синий', Word: 'Синий', gen: 'синего' }),
    mat: Object.freeze({ one: 'Ковёр', ofMats: 'ковров', overMats: 'по коврам', ofThis: 'этого ковра', this: 'этот ковёр' }),
  }),
});

const GAMES_SPORT = Object.freeze({ ...SPORTS.zeved, name: 'Игры в борьбу' });

/** Words of a sport: name, remote title, side words and mat words. */
export function sportInfo(sport) {
  if (sport === 'games') return GAMES_SPORT;
  return sport === 'zeved' ? SPORTS.zeved : SPORTS.judo;
}

// ---------------------------------------------------------------- presets

const W = s => s.split(' ');

// [id, name, min, max, time (s), m, f (null = as m)]
const JUDO_AGES = [
  ['u7', 'До 7 лет', 5, 6, 60, '18 20 22 24 27 30 30+', null],
  ['u9', 'До 9 лет', 7, 8, 90, '22 24 26 28 30 33 36 40 40+', null],
  ['u11', 'До 11 лет', 9, 10, 120, '26 28 30 33 36 40 45 50 50+', '24 26 28 30 33 36 40 45 45+'],
  ['u13', 'До 13 лет', 11, 12, 120, '31 34 38 42 46 50 55 60 66 66+', '27 30 33 36 40 44 48 52 57 57+'],
  ['u15', 'До 15 лет', 13, 14, 180, '38 42 46 50 55 60 66 73 73+', '33 36 40 44 48 52 57 63 63+'],
  ['u18', 'До 18 лет', 15, 17, 240, '46 50 55 60 66 73 81 90 90+', '40 44 48 52 57 63 70 70+'],
  ['u21', 'До 21 года', 18, 20, 240, '55 60 66 73 81 90 100 100+', '44 48 52 57 63 70 78 78+'],
  ['u23', 'До 23 лет', 21, 22, 240, '60 66 73 81 90 100 100+', '48 52 57 63 70 78 78+'],
  ['sen', 'Мужчины и женщины', 23, 99, 240, '60 66 73 81 90 100 100+', '48 52 57 63 70 78 78+'],
];

// The sambo ranges overlap on purpose: the first group in the list takes the athlete.
const ZEVED_AGES = [
  ['u7', 'До 7 лет', 5, 6, 60, '18 20 22 24 27 30 30+', null],
  ['u9', 'До 9 лет', 7, 8, 90, '22 24 26 28 30 33 36 40 40+', null],
  ['u11', 'До 11 лет', 9, 10, 120, '26 28 30 33 36 40 45 50 50+', '24 26 28 30 33 36 40 45 45+'],
  ['s11', '11–12 лет', 11, 11, 180, '30 33 36 40 45 50 55 60 60+', '28 31 34 37 40 44 48 52 52+'],
  ['s12', '12–14 лет', 12, 14, 180, '35 38 42 46 50 54 59 65 71 71+', '34 37 40 43 47 51 55 59 65 65+'],
  ['s14', '14–16 лет', 14, 16, 240, '42 46 49 53 58 64 71 79 88 88+', '37 41 44 47 50 54 59 65 72 72+'],
  ['s16', '16–18 лет', 16, 18, 240, '49 53 58 64 71 79 88 98 98+', '44 47 50 54 59 65 72 80 80+'],
  ['s18', 'Юниоры 18–20 лет', 18, 20, 300, '53 58 64 71 79 88 98 98+', '47 50 54 59 65 72 80 80+'],
  ['s24', 'Юниоры до 24 лет', 18, 23, 300, '53 58 64 71 79 88 98 98+', '50 54 59 65 72 80 80+'],
  ['sen', 'Мужчины и женщины', 18, 99, 300, '53 58 64 71 79 88 98 98+', '50 54 59 65 72 80 80+'],
];

// Games groups carry a mixed-pair list as well (x = as m unless given).
const GAMES_AGES = [
  ['u7', 'До 8 лет', 6, 7, 120, '18 20 22 24 26 28 30 32 32+', null],
];
const GAMES_MORE = [
  ['u9', 'До 10 лет', 8, 9, 120, '20 22 24 26 28 30 32 34 34+', null],
  ['u11', 'До 12 лет', 10, 11, 120, '26 28 30 33 36 40 45 50 50+', '24 26 28 30 33 36 40 45 45+'],
];

function makeGroup([id, name, min, max, time, m, f], games, year) {
  const g = { id, name, min, max, time, gs: 0, m: W(m), f: W(f || m) };
  if (games) g.x = W(m);
  if (year != null && Number.isFinite(+year)) { g.y1 = +year - max; g.y2 = +year - min; }
  return g;
}

function presetRows(sport) {
  if (sport === 'games') return GAMES_AGES;
  return sport === 'zeved' ? ZEVED_AGES : JUDO_AGES;
}

/** The groups a new tournament starts with: u9 (judo, sambo) or the games' one group. */
export function initialAges(sport, year) {
  if (sport === 'games') return GAMES_AGES.map(r => makeGroup(r, true, year));
  return presetRows(sport).filter(r => r[0] === 'u9').map(r => makeGroup(r, false, year));
}

/** Team points per place when the settings name none. */
export const TEAM_PTS = '1:7, 2:5, 3:3, 5:1';

/** A fresh settings object with the defaults of a sport; year fills y1/y2 of the groups. */
export function DEFAULT_SETTINGS(year, sport) {
  const sp = sport === 'zeved' || sport === 'games' ? sport : 'judo';
  const games = sp === 'games';
  return {
    name: '', date: '', place: '', judge: '', secretary: '',
    sport: sp,
    tatami: games ? 2 : 3,
    rrMax: 5,
    minRest: games ? 3 : 10,
    gap: 0.5,
    pts: { ippon: 10, waza: 7, yuko: 5 },
    teamPts: TEAM_PTS,
    ages: presetRows(sp).map(r => makeGroup(r, games, year)),
  };
}

/** The two games groups that can be added to the default one (a fresh list). */
export function GAMES_EXTRA(year) {
  return GAMES_MORE.map(r => makeGroup(r, true, year));
}

/** The two games events; every games athlete competes in both. */
export const STAGES = Object.freeze([
  Object.freeze({ k: 's1', name: 'Игра «Борьба за поясок»' }),
  Object.freeze({ k: 's2', name: 'Игра «Перевёртыши»' }),
]);

// ---------------------------------------------------------------- result types

export const WIN = Object.freeze({
  ippon: 'Иппон',
  awasete: 'Вадза-ари авасэтэ иппон',
  waza: 'Вадза-ари',
  yuko: 'Юко',
  hansoku: 'Хансоку-макэ',
  fusen: 'Фусен-гачи',
  kiken: 'Кикен-гачи',
  hantei: 'Решение судей',
  chist: 'Чистая победа',
  sub: 'Болевой приём',
  adv: 'Преимущество 8 баллов',
  points: 'По баллам',
  act: 'По активности',
  warn: 'По предупреждениям',
  snyat: 'Снятие врачом',
  early: 'Досрочная победа (3 балла)',
});

export const WIN_SHORT = Object.freeze({
  ippon: 'И', awasete: 'ВИ', waza: 'В', yuko: 'Ю', hansoku: 'Х', fusen: 'Ф', kiken: 'К',
  hantei: 'Р', chist: 'Ч', sub: 'Бл', adv: 'П8', points: 'Б', act: 'А', warn: 'Пр',
  snyat: 'СВ', early: 'Д',
});

// In sambo and the games these results are named from the loser's side.
const WIN_RB = Object.freeze({
  hansoku: 'Дисквалификация соперника',
  fusen: 'Неявка соперника',
  kiken: 'Отказ соперника',
});
const WIN_SHORT_RB = Object.freeze({ fusen: 'НЯ', kiken: 'О' });

const own = (o, k) => typeof k === 'string' && Object.prototype.hasOwnProperty.call(o, k);
const isRB = sport => !!sport && sport !== 'judo';

export function winLabel(type, sport) {
  if (isRB(sport) && own(WIN_RB, type)) return WIN_RB[type];
  return own(WIN, type) ? WIN[type] : '';
}

export function winShort(type, sport) {
  if (isRB(sport) && own(WIN_SHORT_RB, type)) return WIN_SHORT_RB[type];
  return own(WIN_SHORT, type) ? WIN_SHORT[type] : '';
}

// Also the order of value used to break ties in round-robin groups.
const WIN_TYPES = {
  judo: ['ippon', 'awasete', 'waza', 'yuko', 'hansoku', 'fusen', 'kiken', 'hantei'],
  zeved: ['chist', 'sub', 'adv', 'points', 'act', 'warn', 'snyat', 'hansoku', 'fusen', 'kiken', 'hantei'],
  games: ['early', 'points', 'warn', 'hantei', 'hansoku', 'fusen', 'kiken'],
};

/** The result types a sport offers, as [type, label], in order of value. */
export function winTypes(sport) {
  const list = own(WIN_TYPES, sport) ? WIN_TYPES[sport] : WIN_TYPES.judo;
  return list.map(t => [t, winLabel(t, sport)]);
}

export const LEVELS = Object.freeze({ new: 'Новичок', exp: 'Опытный' });

// ---------------------------------------------------------------- age groups

const num = v => (v === null || v === undefined || v === '' ? NaN : Number(v));

/** Birth years [y1, y2] of a group: its own, else from its age range and the tournament year. */
export function groupYears(g, year) {
  const a = num(g.y1), b = num(g.y2);
  const y1 = Number.isFinite(a) ? a : year - num(g.max);
  const y2 = Number.isFinite(b) ? b : year - num(g.min);
  return [y1, y2];
}

/** Birth-year label of a group for a tournament year: "2011–2013 г.р." */
export function groupName(g, year) {
  if (!g) return '';
  const [y1, y2] = groupYears(g, +year);
  if (!Number.isFinite(y1) || !Number.isFinite(y2)) return g.name || String(g.id || '');
  if (y2 - y1 >= 40) return y2 + ' г.р. и старше';
  if (y1 === y2) return y1 + ' г.р.';
  return y1 + '–' + y2 + ' г.р.';
}

/** Id of the first group in settings order that takes this birth year, or null. */
export function ageGroupFor(settings, by, year) {
  const y = num(by);
  if (!Number.isFinite(y)) return null;
  const ages = (settings && Array.isArray(settings.ages)) ? settings.ages : [];
  for (const g of ages) {
    if (!g) continue;
    const [y1, y2] = groupYears(g, +year);
    if (y >= y1 && y <= y2) return g.id;
  }
  return null;
}

// ---------------------------------------------------------------- weights

/** Weight class for a weight: the first limit not below kg, else the "+" class, else null. */
export function weightFor(settings, ageId, g, kg) {
  const w = num(kg);
  if (!Number.isFinite(w)) return null;
  const ages = (settings && Array.isArray(settings.ages)) ? settings.ages : [];
  const grp = ages.find(a => a && a.id === ageId);
  if (!grp) return null;
  let list;
  if (g === 'x') list = Array.isArray(grp.x) && grp.x.length ? grp.x : grp.m;
  else if (g === 'f') list = grp.f;
  else if (g === 'm') list = grp.m;
  if (!Array.isArray(list)) return null;
  const entries = list.map(e => String(e).trim());
  const limits = entries.filter(e => !e.endsWith('+')).map(Number)
    .filter(Number.isFinite).sort((p, q) => p - q);
  for (const L of limits) if (w <= L) return String(L);
  const open = entries.find(e => e.endsWith('+'));
  return open === undefined ? null : open;
}

const comma = s => String(s).replace('.', ',');

/** "до 60 кг" or "св. 100 кг". */
export function weightLabel(w) {
  if (w === null || w === undefined || w === '') return '';
  const s = String(w).trim();
  if (s.endsWith('+')) return 'св. ' + comma(s.slice(0, -1)) + ' кг';
  return 'до ' + comma(s) + ' кг';
}

/** Declared weight class from free text: "до 60" → "60", "св. 100 кг" → "100+", no number → "". */
export function normWeight(text) {
  const s = text === null || text === undefined ? '' : String(text);
  const m = s.match(/\d+(?:[.,]\d+)?/);
  if (!m) return '';
  // Written the way weight classes are ("60,0" → "60"), so declared and weighed classes compare equal.
  const n = String(Number(m[0].replace(',', '.')));
  return n + (/\+|св/i.test(s) ? '+' : '');
}

/** Category id: u9_m_30p. */
export function catId(age, g, w) {
  return age + '_' + g + '_' + String(w).replace(/\+/g, 'p');
}

// ---------------------------------------------------------------- people

/** "m", "f", "x" or null from a gender column as people write it. */
export function genderOf(text) {
  if (text === null || text === undefined) return null;
  const s = String(text).replace(/^\s+/, '').toLowerCase();
  if (/^(mix|микс|смеш)/.test(s) || /^[xх](?![\p{L}\p{N}])/u.test(s)) return 'x';
  if (/^[ждf]/.test(s) || s.includes('юниорк')) return 'f';
  if (/^[мюm]/.test(s)) return 'm';
  return null;
}

const pad2 = n => (n < 10 ? '0' : '') + n;

/** ISO date from "12.03.2010", "12/3/2010" or "2010-3-12"; null for anything else. */
export function parseDob(text) {
  if (text === null || text === undefined) return null;
  const s = String(text).trim();
  let y, mo, d, m;
  if ((m = s.match(/^(\d{4})-(\d{1,2})-(\d{1,2})$/))) { y = +m[1]; mo = +m[2]; d = +m[3]; }
  else if ((m = s.match(/^(\d{1,2})[./-](\d{1,2})[./-](\d{4})$/))) { d = +m[1]; mo = +m[2]; y = +m[3]; }
  else return null;
  if (y < 1920 || mo < 1 || mo > 12 || d < 1) return null;
  const days = new Date(Date.UTC(y, mo, 0)).getUTCDate();
  if (d > days) return null;
  return y + '-' + pad2(mo) + '-' + pad2(d);
}

/** Date of birth for display: 12.03.2010, or the bare birth year, or "". */
export function fmtDob(a) {
  if (!a) return '';
  const m = typeof a.dob === 'string' && a.dob.match(/^(\d{4})-(\d{2})-(\d{2})/);
  if (m) return m[3] + '.' + m[2] + '.' + m[1];
  if (a.by !== null && a.by !== undefined && a.by !== '') return String(a.by);
  return '';
}

/** "Иванов Пётр Сергеевич" → "Иванов П." */
export function shortName(full) {
  const w = String(full === null || full === undefined ? '' : full).trim().split(/\s+/).filter(Boolean);
  if (!w.length) return '';
  if (w.length === 1) return w[0];
  return w[0] + ' ' + Array.from(w[1])[0] + '.';
}
