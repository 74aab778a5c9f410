// The mat queue of the remote: the ready bouts a mat can call, in calling
// order (the games interleave their groups by round), and the rest chips of
// athletes who fought a moment ago. Pure functions of the category list.
import { JE } from '../engine/index.js';

export const QUEUE_SHOWN = 14;

// A games second-event category waits while the first event of the same
// weight still has athletes and is not finished.
export function stageWaits(cat, list, settings, finished) {
  if (!cat || cat.stage !== 's2') return false;
  const first = list.find(c => c.stage === 's1' && (c.base || '') === (cat.base || ''));
  if (!first || !(first.roster || []).length) return false;
  return !(first.drawnAt && finished(first, settings));
}

// Group round of a match: its place among its group's bouts (tie-breaks left
// out) divided by half the group's filled slots; 0 without groups, 99 when the
// match is not among them.
export function groupRound(cat, match) {
  if (!cat.groups || typeof cat.groups !== 'object' || !Object.keys(cat.groups).length) return 0;
  const g = match.group;
  const idx = cat.groups[g];
  if (!Array.isArray(idx)) return 99;
  const own = (cat.matches || []).filter(m => m && m.group === g && !m.tb);
  const pos = own.indexOf(match);
  if (pos < 0) return 99;
  const filled = idx.filter(i => cat.slots && cat.slots[i] != null && cat.slots[i] !== '').length;
  const n = Math.max(1, Math.floor(filled / 2));
  return Math.floor(pos / n);
}

// Entries {cat, match, st} of mat `mat`, calling order. `onBoard` is the match
// id now on the mat (left out); `finished(cat, settings)` tells a finished
// category (for the games' waiting rule).
export function matQueue(list, settings, mat, onBoard, finished) {
  const games = settings.sport === 'games';
  const cats = list
    .filter(c => c.drawnAt && +c.tatami === +mat && !(games && stageWaits(c, list, settings, finished)))
    .sort((x, y) => (x.order ?? 999) - (y.order ?? 999));
  const out = [];
  for (const cat of cats) {
    const rv = JE.resolver(cat, settings);
    for (const m of cat.matches || []) {
      if (!m || (onBoard && onBoard.catId === cat.id && onBoard.matchId === m.id)) continue;
      const st = rv.st(m.id);
      if (st.status === 'ready') out.push({ cat, match: m, st, pos: out.length });
    }
  }
  if (games) {
    const stageKey = c => (c.stage === 's1' ? 0 : c.stage === 's2' ? 1 : 2);
    const key = e => [stageKey(e.cat), groupRound(e.cat, e.match), e.cat.order ?? 999, e.pos];
    const keys = new Map(out.map(e => [e, key(e)]));
    out.sort((p, q) => {
      const a = keys.get(p), b = keys.get(q);
      for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return a[i] - b[i];
      return 0;
    });
  }
  return out;
}

// Athlete id → time of the latest recorded result among all categories.
export function lastFought(list) {
  const last = {};
  for (const c of list) {
    for (const m of c.matches || []) {
      const r = m && m.res;
      if (!r || typeof r.at !== 'number') continue;
      for (const id of [r.aId, r.bId]) if (id && !(last[id] >= r.at)) last[id] = r.at;
    }
  }
  return last;
}

// Minutes of rest left (rounded up), or 0 when the athlete has rested enough.
export function restLeft(last, id, minRest, now) {
  const at = last[id];
  if (at == null) return 0;
  const left = (Number(minRest) || 0) * 60000 - (now - at);
  return left > 0 ? Math.ceil(left / 60000) : 0;
}
