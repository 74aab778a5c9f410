// Shared fixtures of the engine tests.

// Deterministic uniform source for reproducible draws.
export function lcg(seed = 1) {
  let s = seed >>> 0;
  return () => { s = (Math.imul(s, 1664525) + 1013904223) >>> 0; return s / 4294967296; };
}

import { buildDraw } from '../draw.js';
import { resolver } from '../resolver.js';

export const roster = (n, club = () => '', seed = () => 0) =>
  Array.from({ length: n }, (_, i) => ({ id: 'x' + i, club: club(i), seed: seed(i) }));

// A drawn category document from a list of athletes.
export function drawn(list, choice, settings = {}, rnd = lcg()) {
  const d = buildDraw(list, choice, settings, rnd);
  return { id: 'c', ath: list.map(x => x.id), drawnAt: 1, ...d };
}

// A stored result for the current participants of a bout.
export const res = (s, win = 'a', type = 'ippon', extra = {}) =>
  ({ aId: s.a, bId: s.b, win, type, a: {}, b: {}, sec: 0, gs: false, at: 0, ...extra });

export function withRes(cat, id, r) {
  return { ...cat, matches: cat.matches.map(m => (m.id === id ? { ...m, res: r } : m)) };
}

// Decides ready bouts one after another until none is left; `decide(state,
// match, cat)` gives the result fields ({win, type, …}), or null to leave
// that bout unfought.
export function playAll(cat, settings = {}, decide = () => ({})) {
  const skip = new Set();
  for (let guard = 0; guard < 5000; guard++) {
    const rv = resolver(cat, settings);
    let m = null, d = null;
    for (const x of cat.matches) {
      if (skip.has(x.id) || rv.st(x.id).status !== 'ready') continue;
      d = decide(rv.st(x.id), x, cat);
      if (d) { m = x; break; }
      skip.add(x.id);
    }
    if (!m) return cat;
    cat = withRes(cat, m.id, res(rv.st(m.id), d.win || 'a', d.type || 'ippon', d));
  }
  throw new Error('playAll did not finish');
}
