// The two sample tournaments for practice: a small one that is the same on
// every run (names, years, clubs and weights), and a large one of 180 with
// the same names but weights that differ from run to run. All fictitious.
import { JE } from '../engine/index.js';
import { newSettings, newAthId } from './state.js';

const SURNAMES = [
  'Иванов', 'Петров', 'Сидоров', 'Смирнов', 'Кузнецов', 'Попов', 'Васильев', 'Соколов', 'Михайлов', 'Новиков',
  'Фёдоров', 'Морозов', 'Волков', 'Алексеев', 'Лебедев', 'Семёнов', 'Егоров', 'Павлов', 'Козлов', 'Степанов',
  'Николаев', 'Орлов', 'Андреев', 'Макаров', 'Никитин', 'Захаров', 'Зайцев', 'Соловьёв', 'Борисов', 'Яковлев',
  'Григорьев', 'Романов', 'Воробьёв', 'Сергеев', 'Кузьмин', 'Фролов', 'Александров', 'Дмитриев', 'Королёв', 'Гусев',
  'Киселёв', 'Ильин', 'Максимов', 'Поляков', 'Сорокин', 'Виноградов',
];
const MEN = ['Александр', 'Максим', 'Артём', 'Михаил', 'Даниил', 'Иван', 'Дмитрий', 'Кирилл', 'Андрей', 'Егор',
  'Никита', 'Илья', 'Алексей', 'Матвей', 'Тимофей', 'Роман', 'Владимир', 'Ярослав'];
const WOMEN = ['Анна', 'Мария', 'София', 'Алиса', 'Виктория', 'Полина', 'Елизавета', 'Дарья', 'Варвара', 'Ксения',
  'Анастасия', 'Вероника', 'Арина', 'Милана'];
const CLUBS = [
  ['СШОР «Витязь»', 'Громов А. В.'], ['ДЮСШ № 3', 'Белова Н. С.'], ['Клуб «Самбист»', 'Тарасов И. П.'],
  ['СК «Олимп»', 'Жуков Д. Е.'], ['ЦСП «Динамо-юниор»', 'Комаров С. А.'], ['ДЮСШ «Звезда»', 'Ершова Т. Н.'],
  ['Клуб «Медведь»', 'Калинин В. Ю.'], ['СШ «Пересвет»', 'Логинов Р. О.'], ['ЦФКиС «Юность»', 'Мартынова Е. Г.'],
  ['Клуб «Бастион»', 'Сафонов П. К.'],
];
const RANKS = ['б/р', 'б/р', 'б/р', '3 юн.', '2 юн.', '1 юн.', '3 разряд'];

export const SAMPLE_NAME = { big: 'Пробное соревнование: открытое первенство (180 участников)', small: 'Пример: открытое первенство клуба' };

// The linear congruential generator that makes the sample the same on every run.
export function sampleRandom(seed) {
  let s = seed;
  return () => { s = (s * 9301 + 49297) % 233280; return s / 233280; };
}

export function womanSurname(m) {
  if (m.endsWith('ь')) return m.slice(0, -1) + 'я';
  if (m.endsWith('й')) return m;
  return m + 'а';
}

// A normal deviate from the browser's random source (Box–Muller).
function gauss(rnd) {
  let u = 0;
  while (u === 0) u = rnd();
  return Math.sqrt(-2 * Math.log(u)) * Math.cos(2 * Math.PI * rnd());
}

const pad2 = n => (n < 10 ? '0' : '') + n;

// The single age group of a sample: a copy of the sport's default group,
// named by its birth years.
function sampleGroup(sport, big, year, fallback) {
  const [want, y1, y2] = big && sport === 'zeved' ? ['s11', 2014, 2016] : big && sport === 'judo' ? ['u13', 2014, 2016] : ['u9', 2018, 2019];
  const defaults = JE.DEFAULT_SETTINGS(year, sport).ages;
  const src = defaults.find(g => g.id === want) || defaults.find(g => g.id === 'u9') || fallback;
  return { ...JSON.parse(JSON.stringify(src)), name: y1 + '–' + y2 + ' г.р.', y1, y2, min: year - y2, max: year - y1 };
}

// { settings, athletes } of a sample tournament. now: the time of creation;
// noise: the random source of the large sample's weights.
export function sampleTournament(sport, big, deviceId, now = Date.now(), noise = Math.random) {
  const settings = newSettings(sport, deviceId, now);
  const year = new Date(now).getUTCFullYear();
  const games = sport === 'games';
  const group = sampleGroup(sport, big, year, settings.ages[0]);
  Object.assign(settings, {
    ages: [group], demo: true, name: big ? SAMPLE_NAME.big : SAMPLE_NAME.small, place: 'Спортивный зал',
    judge: 'Судьин Сергей Петрович', secretary: 'Секретарёва Ольга Ивановна',
  });
  if (big) { settings.tatami = 4; settings.tatamiSet = true; }
  const rnd = sampleRandom(big ? 11 : 7);
  const pick = list => list[Math.floor(rnd() * list.length)];
  const count = big ? 180 : 56;
  const clubs = big ? CLUBS : CLUBS.slice(0, 6);
  const used = new Set();
  const athletes = {};
  for (let i = 0; i < count; i++) {
    const woman = big ? i >= 120 : i % 4 === 3;
    let name;
    do {
      const sur = pick(SURNAMES);
      name = (woman ? womanSurname(sur) : sur) + ' ' + pick(woman ? WOMEN : MEN);
    } while (used.has(name));
    used.add(name);
    const by = group.y1 + Math.floor(rnd() * (group.y2 - group.y1 + 1));
    const dob = by + '-' + pad2(1 + Math.floor(rnd() * 12)) + '-' + pad2(1 + Math.floor(rnd() * 28));
    const [club, coach] = pick(clubs);
    const rank = big ? pick(RANKS) : 'б/р';
    let base, kg;
    if (big && !games) base = ({ 2014: 40, 2015: 36, 2016: 33 }[by] || 33) - (i >= 120 ? 2 : 0);
    else if (big) base = (by === 2018 ? 28 : 25.5) - (i >= 120 ? 1 : 0);
    else base = by === 2018 ? 27 : 24.5;
    if (big) kg = base + gauss(noise) * (games ? 3.8 : 6);
    else kg = base + (rnd() + rnd() + rnd() + rnd() - 2) * 4.3;
    const [lo, hi] = big && !games ? [24, 70] : [18, 40];
    kg = Math.min(hi, Math.max(lo, Math.round(kg * 2) / 2));
    const g = games ? 'x' : woman ? 'f' : 'm';
    const age = JE.ageGroupFor(settings, by, year);
    const cat = age == null ? null : JE.weightFor(settings, age, g, kg);
    const id = newAthId() + i;
    athletes[id] = {
      id, name, dob, by, g, club, coach, rank, region: big ? 'Москва' : '', ias: '', level: '',
      decl: cat || '', age: age ?? null, ageManual: false, kg, cat: cat ?? null, status: cat ? 'ok' : 'reg',
    };
  }
  return { settings, athletes };
}

export function sampleToast(big, games, settings) {
  if (!big) return 'Пример загружен: 56 участников 2018–2019 г.р. Откройте «Жеребьёвка и протоколы».';
  const g = settings.ages[0];
  return 'Пробное соревнование создано: 180 участников (' + (games ? 'смешанные пары' : '120 мужчин и 60 женщин') + '), ' +
    g.y1 + '–' + g.y2 + ' г.р., все взвешены. Откройте «Жеребьёвка и протоколы».';
}
