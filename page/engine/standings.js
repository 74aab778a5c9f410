// Standings of a round-robin group: points per win, the order of the table,
// the tie procedure, and the manual order that settles what the rules cannot.
import { winTypes } from './sports.js';
import { samboPts } from './board.js';

// Sambo circle points per class, [winner, loser]; fewer is better.
export const ZEVED_CIRCLE = Object.freeze({
  clean: Object.freeze([0, 4]),
  pts: Object.freeze([1, 3]),
  small: Object.freeze([2, 3]),
  min: Object.freeze([2.5, 3]),
});
export const CIRCLE_CLASSES = Object.freeze(['clean', 'pts', 'small', 'min']);

const CLEAN = new Set(['chist', 'sub', 'adv', 'hansoku', 'snyat', 'fusen', 'kiken']);
const WAZA = new Set(['waza', 'adv']);
const YUKO = new Set(['yuko', 'hantei', 'points', 'act', 'warn']);

// Points of the winner of a bout (judo and games).
export function pointsOf(res, settings) {
  const p = Object.assign({ ippon: 10, waza: 7, yuko: 5 }, (settings && settings.pts) || {});
  const t = res && res.type;
  const v = WAZA.has(t) ? p.waza : YUKO.has(t) ? p.yuko : p.ippon;
  return Number(v) || 0;
}

const n0 = v => Number(v) || 0;
const hasSamboScore = s => s && typeof s === 'object' && ('p4' in s || 'p2' in s || 'p1' in s || 'hold' in s);

export function circleClass(res) {
  const t = res && res.type;
  if (CLEAN.has(t)) return 'clean';
  if (t !== 'points') return 'min';
  if (res.manual || !hasSamboScore(res.a) || !hasSamboScore(res.b)) return 'pts';
  const diff = Math.abs(samboPts(res.a, res.b) - samboPts(res.b, res.a));
  return diff >= 4 ? 'pts' : diff >= 1 ? 'small' : 'min';
}

export function circleOf(settings) {
  const c = (settings && settings.circle) || {};
  const out = {};
  for (const k of CIRCLE_CLASSES) {
    const v = c[k];
    out[k] = Array.isArray(v) && v.length === 2 && v.every(x => Number.isFinite(Number(x)) && x !== null && x !== '')
      ? [Number(v[0]), Number(v[1])] : ZEVED_CIRCLE[k].slice();
  }
  return out;
}

// Circle points of a bout, [winner's, loser's].
export function zevedCirclePts(res, settings) {
  return circleOf(settings)[circleClass(res)].slice();
}

const eq = (x, y) => Math.abs(x - y) < 1e-9;

// The table of group `name`; st(matchId) gives the match states.
export function groupTable(cat, name, st, settings) {
  const sport = (settings && settings.sport) || 'judo';
  const zeved = sport === 'zeved';
  const games = sport === 'games';
  const slots = (cat && cat.slots) || [];
  const matches = ((cat && cat.matches) || []).filter(m => m && m.group === name);
  const ids = [];
  for (const i of ((cat && cat.groups) || {})[name] || []) {
    const id = slots[i];
    if (id != null && id !== '' && !ids.includes(id)) ids.push(id);
  }
  const row = new Map(ids.map(id => [id, { id, wins: 0, pts: 0, played: 0, q: {}, wt: 0 }]));
  let complete = true, regular = 0;
  // head to head: the last done bout between two athletes, tie-breaks included
  const h2h = new Map();
  const key = (x, y) => (x < y ? x + '\u0000' + y : y + '\u0000' + x);
  for (const m of matches) {
    const s = st(m.id);
    if (!m.tb) { regular++; if (s.status !== 'done') complete = false; }
    if (s.status !== 'done') continue;
    h2h.set(key(s.a, s.b), s.winner);
    if (m.tb) continue;
    const w = row.get(s.winner), l = row.get(s.loser);
    const res = m.res;
    if (w) { w.wins++; w.played++; w.q[res.type] = (w.q[res.type] || 0) + 1; w.wt += n0(res.sec); }
    if (l) l.played++;
    if (zeved) {
      const [pw, pl] = zevedCirclePts(res, settings);
      if (w) w.pts += pw;
      if (l) l.pts += pl;
    } else if (w) w.pts += pointsOf(res, settings);
  }
  if (!regular) complete = false;

  const order = new Map(ids.map((id, i) => [id, i]));
  let rows = ids.map(id => row.get(id));
  const cmp = zeved
    ? (x, y) => (eq(x.pts, y.pts) ? 0 : x.pts - y.pts) || y.wins - x.wins
    : (x, y) => y.wins - x.wins || (eq(x.pts, y.pts) ? 0 : y.pts - x.pts);
  rows.sort((x, y) => cmp(x, y) || order.get(x.id) - order.get(y.id));

  const ties = [];
  let unresolved = false;
  if (complete) {
    const types = winTypes(sport).map(t => t[0]);
    const beat = (x, y) => h2h.get(key(x, y)) === x;
    const quality = id => { const r = row.get(id); return types.map(t => r.q[t] || 0).concat(-r.wt); };
    const qcmp = (x, y) => {
      const a = quality(x), b = quality(y);
      for (let i = 0; i < a.length; i++) if (!eq(a[i], b[i])) return b[i] - a[i];
      return 0;
    };
    // Orders a tied run; returns the order and the runs that stay tied.
    const settle = T => {
      if (T.length < 2) return { order: T, open: [] };
      if (T.length === 2) {
        const [x, y] = T;
        const w = h2h.get(key(x, y));
        if (w === y) return { order: [y, x], open: [] };
        if (w === x) return { order: T, open: [] };
        const c = qcmp(x, y);
        if (c > 0) return { order: [y, x], open: [] };
        if (c < 0) return { order: T, open: [] };
        return { order: T, open: [T] };
      }
      const count = new Map(T.map(x => [x, T.filter(y => y !== x && beat(x, y)).length]));
      const counts = [...new Set(count.values())].sort((p, q) => q - p);
      let parts;
      if (counts.length > 1) {
        parts = counts.map(c => T.filter(x => count.get(x) === c));
      } else {
        const sorted = T.slice().sort((x, y) => qcmp(x, y) || T.indexOf(x) - T.indexOf(y));
        parts = [];
        for (const x of sorted) {
          const last = parts[parts.length - 1];
          if (last && qcmp(last[0], x) === 0) last.push(x); else parts.push([x]);
        }
        if (parts.length === 1) return { order: sorted, open: [sorted] };
      }
      const out = { order: [], open: [] };
      for (const part of parts) {
        const r = settle(part);
        out.order.push(...r.order);
        out.open.push(...r.open);
      }
      return out;
    };
    const ordered = [];
    for (let i = 0; i < rows.length;) {
      let j = i + 1;
      while (j < rows.length && rows[j].wins === rows[i].wins && eq(rows[j].pts, rows[i].pts)) j++;
      const run = rows.slice(i, j).map(r => r.id);
      const r = settle(run);
      ordered.push(...r.order);
      if (r.open.length) { ties.push(...r.open); unresolved = true; }
      if (!games && run.length > 1) {
        let missing = false;
        for (let a = 0; a < run.length && !missing; a++) {
          for (let b = a + 1; b < run.length; b++) if (!h2h.has(key(run[a], run[b]))) { missing = true; break; }
        }
        if (missing) { unresolved = true; if (!r.open.length) ties.push(run); }
      }
      i = j;
    }
    rows = ordered.map(id => row.get(id));
    const manual = cat && cat.manualOrder && cat.manualOrder[name];
    if (Array.isArray(manual)) {
      const pos = id => { const i = manual.indexOf(id); return i < 0 ? -1 : i; };
      const before = new Map(rows.map((r, i) => [r.id, i]));
      rows.sort((x, y) => pos(x.id) - pos(y.id) || before.get(x.id) - before.get(y.id));
      unresolved = false;
    }
  }
  return { rows, complete, unresolved, ties };
}

// "0 : 4", "2,5 : 3": a pair of circle points with a decimal comma.
export const fmtPair = p => p.map(x => String(x).replace('.', ',')).join(' : ');

// The line under a sambo group table stating the circle points in force.
export function circleNote(settings) {
  const c = circleOf(settings);
  return 'Баллы в круге: чистая победа ' + fmtPair(c.clean) + ', по баллам (разница 4–7) ' + fmtPair(c.pts) +
    ', небольшое преимущество (1–3) ' + fmtPair(c.small) + ', минимальное преимущество ' + fmtPair(c.min) +
    '. Место выше у того, у кого баллов в круге меньше.';
}
