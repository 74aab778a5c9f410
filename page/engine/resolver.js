// Match states of a drawn category, computed from the stored results only.
// A stored result counts only while its athletes are the ones the bout
// resolves to now, so changing an earlier result quietly reopens the later
// bouts of that branch. A resolver memoises everything: make a new one
// whenever the category document changes.
import { EMPTY, UNK, cyrLabel } from './draw.js';
import { groupTable } from './standings.js';

const PENDING = Object.freeze({ status: 'pending', a: UNK, b: UNK, winner: null, loser: null });

export function resolver(cat, settings) {
  const matches = (cat && cat.matches) || [];
  const slots = (cat && cat.slots) || [];
  const byId = {};
  for (const m of matches) if (m && m.id) byId[m.id] = m;
  const states = new Map();
  const beatenMemo = new Map();
  const groups = new Map();

  function who(r) {
    if (!r || typeof r !== 'object') return EMPTY;
    switch (r.t) {
      case 's': { const id = slots[r.i]; return id == null || id === '' ? EMPTY : id; }
      case 'a': return r.id ? r.id : EMPTY;
      case 'w': {
        if (!byId[r.m]) return EMPTY;
        const s = st(r.m);
        return s.status === 'done' || s.status === 'bye' ? s.winner : s.status === 'void' ? EMPTY : UNK;
      }
      case 'l': {
        if (!byId[r.m]) return EMPTY;
        const s = st(r.m);
        return s.status === 'done' ? s.loser : s.status === 'bye' || s.status === 'void' ? EMPTY : UNK;
      }
      case 'ld': {
        if (!byId[r.qf]) return EMPTY;
        const s = st(r.qf);
        if (s.status === 'void') return EMPTY;
        if (s.status !== 'done' && s.status !== 'bye') return UNK;
        const list = beaten(r.qf);
        const k = Number(r.k);
        return k >= 0 && k < list.length ? list[k] : EMPTY;
      }
      case 'g': {
        const t = group(r.g);
        if (!t.complete || t.unresolved) return UNK;
        const row = t.rows[Number(r.p) - 1];
        return row ? row.id : EMPTY;
      }
      default: return EMPTY;
    }
  }

  // Athletes beaten by the winner of match id on the way to it and in it.
  function beaten(id) {
    if (beatenMemo.has(id)) return beatenMemo.get(id);
    beatenMemo.set(id, []); // guards against a malformed cycle
    const m = byId[id];
    const s = st(id);
    const out = [];
    if (m && s.winner) {
      for (const side of [m.a, m.b]) {
        if (side && side.t === 'w' && byId[side.m] && st(side.m).winner === s.winner) out.push(...beaten(side.m));
      }
      // A bye adds nobody at its place, so that the k-th entry is always the
      // athlete met in the same round: the repechage chains keep their shape
      // (the semifinal loser still meets the survivor for third place).
      out.push(s.status === 'done' ? s.loser : EMPTY);
    }
    beatenMemo.set(id, out);
    return out;
  }

  function compute(m) {
    if (m.cond === 'bo3' && Array.isArray(m.dep)) {
      const d = m.dep.map(x => byId[x] ? st(x) : PENDING);
      if (d.some(x => x.status !== 'done')) return PENDING;
      if (d[0].winner === d[1].winner) return { status: 'void', a: EMPTY, b: EMPTY, winner: null, loser: null };
    }
    const a = who(m.a), b = who(m.b);
    if (a === UNK || b === UNK) return { status: 'pending', a, b, winner: null, loser: null };
    if (a === EMPTY && b === EMPTY) return { status: 'void', a, b, winner: null, loser: null };
    if (a === EMPTY || b === EMPTY) return { status: 'bye', a, b, winner: a === EMPTY ? b : a, loser: null };
    const r = m.res;
    if (r && r.aId === a && r.bId === b && (r.win === 'a' || r.win === 'b')) {
      return { status: 'done', a, b, winner: r.win === 'a' ? a : b, loser: r.win === 'a' ? b : a };
    }
    return { status: 'ready', a, b, winner: null, loser: null };
  }

  function st(id) {
    const known = states.get(id);
    if (known) return known;
    const m = byId[id];
    if (!m) return PENDING;
    states.set(id, PENDING); // a reference cycle reads as not yet known
    const s = compute(m);
    states.set(id, s);
    return s;
  }

  function group(name) {
    if (!groups.has(name)) groups.set(name, groupTable(cat, name, st, settings));
    return groups.get(name);
  }

  return { st, group, byId, beaten };
}

// Text for a participant that is not yet known (or nobody).
export function refText(r, unknownEmpty = '—') {
  if (!r) return unknownEmpty;
  switch (r.t) {
    case 'w': return 'Победитель №' + String(r.m).replace(/^m/, '');
    case 'l': return 'Проигравший №' + String(r.m).replace(/^m/, '');
    case 'ld': return 'Утешительная';
    case 'g': return (r.g === 'all' ? '' : cyrLabel('Группа ' + r.g) + ', ') + r.p + '-е';
    default: return unknownEmpty;
  }
}

// Bouts of a category: `total` those it will really have, `done` those fought.
// The total is `est(cat).all` (a boutEstimate/boutEstimator: the category
// played out from its real results), never the pending bouts of the draw: a
// repechage bout still pending may yet turn into a bye or become void, and
// then the screens would count more bouts than the papers and the mats.
// A category without a draw has no bout done and needs no resolver.
export function progress(cat, rv, est) {
  let done = 0;
  for (const m of (cat && cat.matches) || []) if (rv.st(m.id).status === 'done') done++;
  return { done, total: est(cat).all };
}
