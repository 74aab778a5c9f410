// Places of a category, team standings by club, and which categories are
// ready for the award ceremony. Places are always computed afresh from the
// category document; only the secretary's corrections are stored.
import { EMPTY, UNK, isElimination } from './draw.js';
import { resolver, progress } from './resolver.js';
import { TEAM_PTS } from './sports.js';

const real = id => id && id !== EMPTY && id !== UNK;

// one collator for the club order: localeCompare with a locale makes a new one per comparison
let clubColl = null;
const clubOrder = () => clubColl || (clubColl = new Intl.Collator('ru'));

// Row order of a place list: group, then place, then the order in a shared third place.
const rowCmp = (x, y) => String(x.group || '').localeCompare(String(y.group || '')) ||
  x.place - y.place || (x.sub || 0) - (y.sub || 0);

// Places by the order of a group table: 1, 2, 3 …; in the games, from the
// third row on of a table of four or more, a shared third place.
function groupPlaces(rows, games) {
  return rows.map((r, i) => (games && rows.length >= 4 && i >= 2 ? { place: 3, sub: i - 1 } : { place: i + 1 }));
}

// Depth of a lost bout for the ranking of the remaining athletes.
function depthOf(m, byId, memo) {
  if (typeof m.round === 'number') return m.round;
  return 100 + chainLen(m, byId, memo);
}
function chainLen(m, byId, memo) {
  if (memo.has(m.id)) return memo.get(m.id);
  memo.set(m.id, 1);
  let len = 1;
  for (const side of [m.a, m.b]) {
    const src = side && side.t === 'w' && byId[side.m];
    if (src && typeof src.round !== 'number') len = Math.max(len, chainLen(src, byId, memo) + 1);
  }
  memo.set(m.id, len);
  return len;
}

// {finished, rows}; rv: a resolver of this category, made here when absent.
export function computePlaces(cat, settings, rv, opts = {}) {
  const sys = cat && cat.system;
  const slots = ((cat && cat.slots) || []).filter(real);
  if (sys === 'solo') return { finished: true, rows: slots.map(id => ({ id, place: 1 })) };
  if (!cat || !cat.drawnAt && !(cat.matches && cat.matches.length)) return { finished: false, rows: [] };
  rv = rv || resolver(cat, settings);
  const games = settings && settings.sport === 'games';
  const place = new Map(); // id → {place, group?, sub?}
  const give = (id, p, extra) => {
    if (!real(id) || !(p > 0)) return;
    const had = place.get(id);
    if (!had || p < had.place) place.set(id, Object.assign({ place: p }, extra || {}));
  };
  let finished = true;
  const matches = cat.matches || [];
  for (const m of matches) {
    const s = rv.st(m.id);
    if (s.status === 'pending' || s.status === 'ready') { finished = false; continue; }
    if (s.winner && m.placeW) give(s.winner, m.placeW);
    if (s.loser && m.placeL) give(s.loser, m.placeL);
  }
  const group = name => {
    const t = rv.group(name);
    if (!t.complete || t.unresolved) { finished = false; return null; }
    return t;
  };
  if (sys === 'rr') {
    const t = group('all');
    if (t) groupPlaces(t.rows, games).forEach((p, i) => give(t.rows[i].id, p.place, p.sub ? { sub: p.sub } : null));
  } else if (sys === 'bo3') {
    const wins = new Map();
    for (const m of matches) { const s = rv.st(m.id); if (s.status === 'done') wins.set(s.winner, (wins.get(s.winner) || 0) + 1); }
    const champ = [...wins].find(([, n]) => n >= 2);
    if (champ) {
      give(champ[0], 1);
      for (const id of slots) if (id !== champ[0]) give(id, 2);
    }
  } else if (sys === 'groups') {
    for (const name of ['A', 'B']) {
      const t = group(name);
      if (t) { if (t.rows[2]) give(t.rows[2].id, 5); if (t.rows[3]) give(t.rows[3].id, 7); }
    }
  } else if (sys === 'fours') {
    for (const name of Object.keys(cat.groups || {})) {
      const t = group(name);
      if (t) groupPlaces(t.rows, games).forEach((p, i) => give(t.rows[i].id, p.place, Object.assign({ group: name }, p.sub ? { sub: p.sub } : {})));
    }
  } else if (isElimination(sys) && finished) {
    const memo = new Map();
    const depth = new Map();
    for (const m of matches) {
      const s = rv.st(m.id);
      if (s.status !== 'done') continue;
      const d = depthOf(m, rv.byId, memo);
      if (!depth.has(s.loser) || d > depth.get(s.loser)) depth.set(s.loser, d);
    }
    const rest = slots.filter(id => !place.has(id)).map((id, i) => ({ id, d: depth.get(id) || 0, i }));
    rest.sort((x, y) => y.d - x.d || x.i - y.i);
    let next = place.size + 1;
    for (let i = 0; i < rest.length;) {
      let j = i;
      while (j < rest.length && rest[j].d === rest[i].d) j++;
      for (let k = i; k < j; k++) place.set(rest[k].id, { place: next });
      next += j - i;
      i = j;
    }
  }
  if (!opts.raw) {
    for (const [id, p] of Object.entries(cat.placeFix || {})) {
      const v = Number(p);
      const had = place.get(id);
      if (had && Number.isInteger(v) && v > 0) {
        const fixed = Object.assign({}, had, { place: v, fixed: true });
        if (v !== 3) delete fixed.sub;
        place.set(id, fixed);
      }
    }
  }
  const rows = [...place].map(([id, p]) => Object.assign({ id }, p)).sort(rowCmp);
  return { finished, rows };
}

// "3(2)": a place as shown.
export const fmtPlace = r => String(r.place) + (r.sub ? '(' + r.sub + ')' : '');

// Team points per place from a string like "1:7, 2:5, 3:3, 5:1". Settings
// written before the field existed have none and score with the default; an
// empty string is the secretary's choice of no points.
export function parseTeamPts(str) {
  const out = new Map();
  for (const part of String(str == null ? TEAM_PTS : str).split(',')) {
    const bits = part.split(':').map(x => x.trim());
    if (bits.length > 2) continue;  // "1:7:9" is no place:points pair
    const [p, v] = bits;
    const place = Number(p);
    if (!p || !Number.isFinite(place) || place === 0) continue;
    const pts = v === undefined || v === '' ? 0 : Number(v);
    if (!Number.isFinite(pts)) continue;
    out.set(place, (out.get(place) || 0) + pts);
  }
  return out;
}

export const NO_CLUB = 'Без клуба';
const COLUMN = { 1: 'g', 2: 's', 3: 'b', 5: 'f' };

// lists: place-row lists of the drawn categories; athletes: id → athlete.
export function teamStandings(lists, athletes, teamPts) {
  const pts = parseTeamPts(teamPts);
  const clubs = new Map();
  for (const rows of lists || []) {
    for (const r of rows || []) {
      const a = athletes && athletes[r.id];
      if (!a) continue;
      const club = String(a.club || '').trim() || NO_CLUB;
      let t = clubs.get(club);
      if (!t) { t = { club, g: 0, s: 0, b: 0, f: 0, pts: 0 }; clubs.set(club, t); }
      if (COLUMN[r.place]) t[COLUMN[r.place]]++;
      t.pts += pts.get(r.place) || 0;
    }
  }
  return [...clubs.values()].sort((x, y) => y.pts - x.pts || y.g - x.g || y.s - x.s || y.b - x.b ||
    clubOrder().compare(x.club, y.club));
}

// The three lists of the award group: ready, awarded (latest first) and still
// running (with the bouts that will really be fought and how many are done,
// counted by `est` as every screen and paper counts them: see progress).
export function awardLists(cats, settings, rvOf = c => resolver(c, settings), est) {
  const ready = [], awarded = [], running = [];
  for (const cat of cats || []) {
    if (!cat || !cat.drawnAt) continue;
    const rv = rvOf(cat);
    const pl = computePlaces(cat, settings, rv);
    const podium = pl.rows.filter(r => r.place >= 1 && r.place <= 3)
      .sort((x, y) => x.place - y.place || (x.sub || 0) - (y.sub || 0));
    if (pl.finished && pl.rows.length) {
      (cat.awarded ? awarded : ready).push({ cat, places: pl, podium });
    } else {
      const { total, done } = progress(cat, rv, est);
      running.push({ cat, places: pl, total, done });
    }
  }
  awarded.sort((x, y) => (y.cat.awarded || 0) - (x.cat.awarded || 0));
  return { ready, awarded, running };
}
