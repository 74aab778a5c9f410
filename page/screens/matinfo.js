// Small texts the hall views share about a mat and a bout: the weights fought
// on a mat, the score string of a side, short names, and the athletes of an
// upcoming bout (a side not yet known reads as its placeholder).
import { JE } from '../engine/index.js';

// First two words of a full name.
export const shortName = n => String(n || '').trim().split(/\s+/).slice(0, 2).join(' ');

const rosterOf = c => (Array.isArray(c.roster) ? c.roster : Array.isArray(c.ath) ? c.ath : []);
const weightKey = w => { const s = String(w == null ? '' : w); return (parseFloat(s) || 0) + (s.endsWith('+') ? 1e6 : 0); };
const G_ORDER = ['m', 'f', 'x'];
const G_LEAD = { m: 'М', f: 'Ж', x: 'Mix' };

// "60, 66, св. 100 кг", or with several genders "М 60, 66 · Ж 48 кг".
export function matWeights(cats, mat) {
  const by = new Map();
  for (const c of cats || []) {
    if (Number(c.tatami) !== Number(mat) || rosterOf(c).length < 2) continue;
    const g = G_ORDER.includes(c.g) ? c.g : 'x';
    if (!by.has(g)) by.set(g, new Set());
    by.get(g).add(String(c.w == null ? '' : c.w));
  }
  const groups = G_ORDER.filter(g => by.has(g)).map(g => {
    const list = [...by.get(g)].sort((x, y) => weightKey(x) - weightKey(y))
      .map(w => JE.weightLabel(w).replace(/^до /, '').replace(/ кг$/, ''));
    return [g, list.join(', ')];
  });
  if (!groups.length) return '';
  const text = groups.length > 1 ? groups.map(([g, l]) => G_LEAD[g] + ' ' + l).join(' · ') : groups[0][1];
  return text + ' кг';
}

// Score of one side as the boards write it.
export function scoreString(b, side) {
  const s = (b && b.score && b.score[side]) || {};
  const n = v => Number(v) || 0;
  if (b.sport === 'zeved') return String(JE.zevedPts(b, side)) + (n(s.w) ? ' пр' + n(s.w) : '');
  if (b.sport === 'games') return String(JE.gamesPts(b, side)) + (n(s.w) ? ' ' + JE.penLabel(n(s.w)) : '');
  return n(s.i) + ' ' + n(s.w) + ' ' + n(s.y) + (n(s.s) ? ' ш' + n(s.s) : '');
}

// The athlete of one side of an upcoming bout, or the placeholder of its reference.
export function sideOf(entry, side, athletes) {
  const id = entry.st[side];
  if (id === JE.UNK) return { name: JE.refText(entry.match[side]), known: false };
  if (id === JE.EMPTY || id == null) return { name: '—', known: false };
  const a = athletes[id] || {};
  return { name: shortName(a.name) || '—', club: a.club || '', rank: a.rank || '', known: true };
}

// The most recent recorded bouts over all drawn categories: {cat, match, res}.
export function latestResults(cats, n) {
  const out = [];
  for (const c of cats || []) {
    if (!JE.isDrawn(c)) continue;
    for (const m of c.matches || []) if (m && m.res && (m.res.win === 'a' || m.res.win === 'b')) out.push({ cat: c, match: m, res: m.res });
  }
  out.sort((x, y) => (Number(y.res.at) || 0) - (Number(x.res.at) || 0));
  return out.slice(0, n);
}
