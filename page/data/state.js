// The tournament as this window holds it: the seven collections in memory, the
// effective (normalised) settings, the derived category list and record ids.
// Stores replace a collection map whenever one of its documents changes, never
// edit it in place, so everything here may cache by object identity.
import { JE } from '../engine/index.js';
import { store } from './active-store.js';

export const COLS = ['meta', 'athletes', 'cats', 'tatami', 'devices', 'grants', 'archive'];

export const state = {
  settings: null,
  athletes: {},
  cats: {},
  tatami: {},
  devices: {},
  grants: {},
  archive: {},
};

// ---------------------------------------------------------------- sport of the build

const SPORT_KEYS = ['judo', 'zeved', 'games'];
let buildSportCache;

// The sport this page was built for ('' = a build for every sport). Read once.
export function buildSport() {
  if (buildSportCache === undefined) {
    const v = globalThis.__SPORT;
    buildSportCache = SPORT_KEYS.includes(v) ? v : '';
  }
  return buildSportCache;
}

// Tests switch the build sport; the page never does.
export function setBuildSportForTest(v) { buildSportCache = SPORT_KEYS.includes(v) ? v : ''; }

export const SPORT_DATIVE = { judo: 'дзюдо', zeved: 'самбо', games: 'играм в борьбу' };
export const SPORT_NAMES = Object.fromEntries(SPORT_KEYS.map(k => [k, JE.sportInfo(k).name]));

export function appTitle() {
  const b = buildSport();
  return b ? 'Ливарта соревнований по ' + SPORT_DATIVE[b] : 'Ливарта для проведения соревнований по борьбе';
}

// ---------------------------------------------------------------- helpers

export function clone(v) { return v == null ? v : JSON.parse(JSON.stringify(v)); }

export function currentYear() { return new Date().getFullYear(); }

// Tournament year: the year at the start of the date, else the current year.
export function tourYear() {
  const s = state.settings;
  const m = s && typeof s.date === 'string' && /^(\d{4})/.exec(s.date);
  return m ? +m[1] : currentYear();
}

// ---------------------------------------------------------------- effective settings

const TEAM_OLD = ['1:10,2:7,3:5,5:3,7:1', '1:10,2:7,3:5,5:3'];

let effFor = null;
let effVal = null;

// Normalised settings, recomputed only when the stored document is replaced.
export function normalise(stored, year, fallbackSport) {
  const s = { ...(stored || JE.DEFAULT_SETTINGS(year, fallbackSport || undefined)) };
  if (s.tatamiSet !== true && s.tatami === 2 && s.sport !== 'games') s.tatami = 3;
  if (typeof s.teamPts === 'string' && TEAM_OLD.includes(s.teamPts.replace(/\s+/g, ''))) s.teamPts = JE.TEAM_PTS;
  let ages = Array.isArray(s.ages) ? s.ages : [];
  if (s.sport === 'games' && ages.length > 3) ages = ages.slice(0, 3);
  s.ages = ages.map(g => ({ ...g, name: JE.groupName(g, year) }));
  return s;
}

export function eff() {
  if (effVal && effFor === state.settings) return effVal;
  effFor = state.settings;
  effVal = normalise(state.settings, tourYear(), buildSport());
  return effVal;
}

// ---------------------------------------------------------------- sport tests and words

export function sportOf() { return eff().sport || 'judo'; }
export function isZeved() { return sportOf() === 'zeved'; }
export function isGames() { return sportOf() === 'games'; }
export function isRB() { const s = sportOf(); return s === 'zeved' || s === 'games'; }

// Forms of the mat word the engine's sport table does not carry.
const MORE_RB = { mats: 'ковры', matGen: 'ковра', matsLoc: 'коврах', matAcc: 'ковёр' };
const MORE_JUDO = { mats: 'татами', matGen: 'татами', matsLoc: 'татами', matAcc: 'татами' };

// Mat words of the tournament's sport, plus its name.
export function words() {
  const i = JE.sportInfo(sportOf()), m = i.mat;
  return {
    mat: m.one, matsGen: m.ofMats, overMats: m.overMats, thisMatGen: m.ofThis, thisMat: m.this,
    ...(isRB() ? MORE_RB : MORE_JUDO), remote: i.remote, sport: i.name,
  };
}

// ---------------------------------------------------------------- record ids

const B36 = '0123456789abcdefghijklmnopqrstuvwxyz';

export function randomB36(n) {
  const out = [];
  const c = globalThis.crypto;
  if (c && c.getRandomValues) {
    const buf = new Uint8Array(n);
    c.getRandomValues(buf);
    // 252 = 7 × 36: reject the top bytes so every character is equally likely
    for (let i = 0; i < n; i++) {
      let b = buf[i];
      while (b >= 252) { const one = new Uint8Array(1); c.getRandomValues(one); b = one[0]; }
      out.push(B36[b % 36]);
    }
  } else {
    for (let i = 0; i < n; i++) out.push(B36[Math.floor(Math.random() * 36)]);
  }
  return out.join('');
}

// Two athlete documents are the same person with the same name (case and
// spacing aside) and birth date.
export const dupKey = a => String(a.name || '').trim().toLowerCase().replace(/\s+/g, ' ') + '|' + (a.dob || '');

// Athlete id: "a" + ms in base 36 + 5 random characters (+ `more` random ones:
// 2 for athletes read from a roster file).
export function newAthId(more = 0) {
  return 'a' + Date.now().toString(36) + randomB36(5 + (more | 0));
}

// History entry ids and added age groups: prefix + ms in base 36.
export function timeId(prefix) { return prefix + Date.now().toString(36); }

// ---------------------------------------------------------------- category list

const G_ORDER = { x: 0, m: 1, f: 2 };
const G_LETTER = { m: 'М', f: 'Ж', x: 'Mix' };
const STAGE_ORDER = { '': 0, s1: 1, s2: 2 };

function weightNum(w) {
  const s = String(w == null ? '' : w);
  const n = parseFloat(s);
  return (Number.isFinite(n) ? n : 0) + (s.endsWith('+') ? 0.5 : 0);
}

function sameSorted(a, b) {
  if (a.length !== b.length) return false;
  const x = [...a].sort(), y = [...b].sort();
  for (let i = 0; i < x.length; i++) if (x[i] !== y[i]) return false;
  return true;
}

// Pure: the category list of the given collections and effective settings.
export function buildCatList(athletes, cats, s) {
  const games = s.sport === 'games';
  const stages = games ? JE.STAGES : null;
  const byId = new Map();
  const add = (id, base) => {
    let c = byId.get(id);
    if (!c) { c = { ...base, roster: [] }; byId.set(id, c); }
    return c;
  };
  for (const a of Object.values(athletes)) {
    if (!a || a.status !== 'ok' || !a.age || a.cat == null || a.cat === '') continue;
    const id = JE.catId(a.age, a.g, a.cat);
    if (games) {
      for (const st of stages) add(id + '-' + st.k, { id: id + '-' + st.k, base: id, stage: st.k, age: a.age, g: a.g, w: a.cat }).roster.push(a.id);
    } else {
      add(id, { id, age: a.age, g: a.g, w: a.cat }).roster.push(a.id);
    }
  }
  for (const [id, d] of Object.entries(cats)) {
    if (!d || byId.has(id)) continue;
    const base = { id };
    for (const k of ['base', 'stage', 'age', 'g', 'w']) if (d[k] !== undefined) base[k] = d[k];
    add(id, base);
  }
  const ageIdx = new Map(s.ages.map((g, i) => [g.id, i]));
  const ageName = new Map(s.ages.map(g => [g.id, g.name]));
  const stageName = new Map((JE.STAGES || []).map(st => [st.k, st.name]));
  const list = [];
  for (const derived of byId.values()) {
    const c = { system: 'auto', tatami: 0, order: 999, matches: [], slots: [], ...(cats[derived.id] || {}), ...derived };
    c.stale = !!(c.drawnAt && !sameSorted(Array.isArray(c.ath) ? c.ath : [], c.roster));
    const ageLabel = ageName.has(c.age) ? ageName.get(c.age) : String(c.age == null ? '' : c.age);
    c.title = (games && c.stage ? (stageName.get(c.stage) || c.stage) + ': ' : '') +
      ageLabel + ', ' + (G_LETTER[c.g] || c.g || '') + ', ' + JE.weightLabel(String(c.w == null ? '' : c.w));
    list.push(c);
  }
  const key = c => [STAGE_ORDER[c.stage || ''] ?? 3, ageIdx.has(c.age) ? ageIdx.get(c.age) : -1, G_ORDER[c.g] ?? 3, weightNum(c.w)];
  const keys = new Map(list.map(c => [c, key(c)]));
  list.sort((p, q) => {
    const a = keys.get(p), b = keys.get(q);
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return a[i] - b[i];
    return 0;
  });
  return list;
}

let clFor = [];
let clVal = null;

export function catList() {
  const s = eff();
  if (clVal && clFor[0] === state.athletes && clFor[1] === state.cats && clFor[2] === s) return clVal;
  clFor = [state.athletes, state.cats, s];
  clVal = buildCatList(state.athletes, state.cats, s);
  return clVal;
}

// One resolver per category: kept with the stored category document, which
// a weigh-in does not replace (the list's items are made anew with every
// weight), and made anew when the settings change.
let rvFor = null, rvMemo = new WeakMap();
export function resolverOf(cat, s = eff()) {
  if (rvFor !== s) { rvFor = s; rvMemo = new WeakMap(); }
  const stored = cat && state.cats[cat.id];
  // the stored document stands for the item only while the item carries its bouts
  const key = stored && ['matches', 'slots', 'groups', 'manualOrder'].every(k => stored[k] === cat[k]) ? stored : cat;
  let rv = rvMemo.get(key);
  if (!rv) { rv = JE.resolver(cat, s); rvMemo.set(key, rv); }
  return rv;
}

// Bouts a category will really have ({all, left}) under the current settings:
// the one count of bouts every screen and paper shows (see JE.progress).
// Playing a draw out is costly, so the answers are kept per settings object.
let estFor = null, est = null;
export function boutsOf(cat) {
  const s = eff();
  if (estFor !== s) { estFor = s; est = JE.boutEstimator(s); }
  return est(cat);
}

export const isDrawn = c => JE.isDrawn(c);
// A board document with a bout on it (a clock), not just a called mat.
export const hasClock = b => !!(b && b.time);
export const hasResults = c => JE.hasResults(c);

// The stored form of a category of the list.
export function catDoc(cat) {
  const d = clone(cat);
  delete d.roster; delete d.stale; delete d.title;
  return d;
}

export function saveCat(cat) { return store().set('cats', cat.id, catDoc(cat)); }

// ---------------------------------------------------------------- tournament lifecycle

export const initialAges = (sport, year) => JE.initialAges(sport, year);

// Settings of a new tournament: the sport's defaults with its first age groups,
// this device as the main computer and today's (UTC) date.
export function newSettings(sport, deviceId, now = Date.now()) {
  const year = new Date(now).getUTCFullYear();
  const s = JE.DEFAULT_SETTINGS(year, sport);
  s.ages = initialAges(s.sport, year);
  s.date = new Date(now).toISOString().slice(0, 10);
  s.adminId = deviceId;
  return s;
}

// Backup copy: settings and the two maps as stored. The main computer's PIN
// hash never leaves the hall in a file (a restore keeps the running one anyway).
export function backupCopy() {
  const settings = clone(state.settings);
  if (settings) delete settings.adminPin;
  return { settings, athletes: state.athletes, cats: state.cats };
}

export function backupText() { return JSON.stringify(backupCopy(), null, 1); }

// Re-assigns every athlete to age group and weight class after the groups or
// the sport changed; returns the writes (one batch) — the caller runs them.
export function reassignWrites(force = false, s = eff(), year = tourYear()) {
  const writes = [];
  for (const a of Object.values(state.athletes)) {
    if (!a) continue;
    const age = a.ageManual && !force ? a.age : JE.ageGroupFor(s, a.by, year);
    const cat = a.kg == null || age == null ? null : JE.weightFor(s, age, a.g, a.kg);
    if (age === a.age && (cat ?? null) === (a.cat ?? null) && !(force && a.ageManual)) continue;
    const n = { ...a, age: age ?? null, cat: cat ?? null };
    if (force) n.ageManual = false;
    if (n.status !== 'out') n.status = n.cat ? 'ok' : 'reg';
    writes.push({ col: 'athletes', id: a.id, val: n });
  }
  return writes;
}

// ---------------------------------------------------------------- copies, clearing, sport switch

// Reads the text of a backup copy. { copy } when it can be loaded into this
// page, else { error, ms } with the message for the user.
export function parseCopy(text) {
  let obj;
  try { obj = JSON.parse(text); } catch { return { error: 'Файл копии повреждён', ms: 4000 }; }
  // The hall server's data file and its safety copies (arhiv/kopii-dannyh) keep the settings under meta.
  if (obj && typeof obj === 'object' && !obj.settings && obj.meta && typeof obj.meta === 'object') {
    obj = { settings: obj.meta.settings, athletes: obj.athletes, cats: obj.cats };
  }
  if (!obj || typeof obj !== 'object' || !obj.settings || typeof obj.settings !== 'object' ||
      !obj.athletes || typeof obj.athletes !== 'object' || !obj.cats || typeof obj.cats !== 'object') {
    return { error: 'Это не копия турнира', ms: 4000 };
  }
  const fixed = buildSport();
  const sport = obj.settings.sport || 'judo';
  if (fixed && sport !== fixed) {
    return { error: 'Это копия турнира по виду «' + (SPORT_NAMES[sport] || sport) + '». Откройте её в программе для этого вида спорта.', ms: 6000 };
  }
  return { copy: obj };
}

// The settings a loaded copy brings: this hall keeps its main computer, PIN and sound.
export function copySettings(copy, running = state.settings) {
  const s = clone(copy.settings);
  for (const k of ['adminId', 'adminPin', 'sound']) {
    if (running && running[k] !== undefined) s[k] = clone(running[k]); else delete s[k];
  }
  return s;
}

// Writes that replace the running tournament by a copy: its settings, athletes
// and categories; boards and documents the copy does not have are deleted.
// `running`: the settings whose hall fields the copy takes (the open ones).
export function restoreWrites(copy, running = state.settings) {
  const w = [{ col: 'meta', id: 'settings', val: copySettings(copy, running) }];
  for (const col of ['athletes', 'cats']) {
    for (const id of Object.keys(state[col])) if (!(id in copy[col])) w.push({ col, id, val: null });
    for (const [id, val] of Object.entries(copy[col])) w.push({ col, id, val });
  }
  for (const id of Object.keys(state.tatami)) w.push({ col: 'tatami', id, val: null });
  return w;
}

// Clearing the tournament: athletes, categories and boards, then the settings; the history stays.
export function clearWrites() {
  const w = [];
  for (const col of ['athletes', 'cats', 'tatami']) for (const id of Object.keys(state[col])) w.push({ col, id, val: null });
  w.push({ col: 'meta', id: 'settings', val: null });
  return w;
}

// Switching the sport (a build for every sport): new sport and its first age
// groups, categories and boards deleted, every athlete re-assigned by force.
export function sportSwitchWrites(sport) {
  const year = tourYear();
  const s = { ...clone(eff()), sport, ages: initialAges(sport, year) };
  const w = [{ col: 'meta', id: 'settings', val: s }];
  for (const col of ['cats', 'tatami']) for (const id of Object.keys(state[col])) w.push({ col, id, val: null });
  return w.concat(reassignWrites(true, normalise(s, year), year));
}
