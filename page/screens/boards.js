// What the hall's displays compute before they draw: the clock alignment of
// every mat, the live figures of a scoreboard (hold and submission bars,
// judo cards; the mat's shared rules are in mat.js), the fitted name and heading sizes, the score
// strings, the weights of a mat and the pages of the info board. Pure
// functions of (data, now); the one piece of state is the alignment record
// of this window, kept here so that every display of a mat reads the same one.
import { JE } from '../engine/index.js';
import { hasClock, twoWords, boutLabel, startsOf } from './mat.js';
import { ruCompare } from '../data/order.js';

// ---- clock alignment ------------------------------------------------------------

// A running clock is stored as a start moment of the remote's own clock, and
// the clocks of a hall differ by seconds. A display that sees a new start
// moment arrive counts from the moment of arrival instead: per mat it keeps the
// start moments last seen and the offset (local now − the newest start).
const records = {};      // mat → {starts, off}

// One arrival of a board of `mat`. `own`: this window is that mat's remote,
// whose clock is the board's own. Only a slot that changes to a new non-zero
// start moment re-aligns: when a hold ends while the clock runs, the latest
// start falls back to the clock's older one, and counting that from now would
// throw the clock back by the length of the hold.
export function alignArrival(mat, board, own, now) {
  const starts = startsOf(board);
  const rec = records[mat];
  if (own || !rec) { records[mat] = { starts, off: 0 }; return; }
  const fresh = starts.filter((S, i) => S && S !== rec.starts[i]);
  records[mat] = { starts, off: fresh.length ? now - Math.max(...fresh) : rec.off };
}

export const alignOffset = mat => (records[mat] ? records[mat].off : 0);
// The time at which the displays of this window read the clocks of a mat.
export const matNow = (mat, now) => now - alignOffset(mat);
export function resetAlignment() { for (const k of Object.keys(records)) delete records[k]; }

// ---- words and names ------------------------------------------------------------

export const NAME_WORD = 10;
// Each word of the short name on a line of its own; a word longer than ten
// characters is drawn at 10/length of the normal size so it fits the block.
export function nameWords(name) {
  return twoWords(name).split(' ').filter(Boolean).map(w => {
    const len = Array.from(w).length;
    return { w: w.toUpperCase(), k: len > NAME_WORD ? NAME_WORD / len : 1 };
  });
}

// The category heading of a scoreboard from the board's catName: in the games
// the event (before ": ", without «Игра» and the guillemets) goes to the points
// heading; with more than two comma parts the last one (the weight) stands apart.
export function headingParts(catName, label, games) {
  let name = String(catName || '');
  let stage = '';
  if (games) {
    const i = name.indexOf(': ');
    if (i >= 0) {
      stage = name.slice(0, i).replace(/^Игра\s*/, '').replace(/[«»"]/g, '').trim();
      name = name.slice(i + 2);
    }
  }
  const parts = name ? name.split(', ') : [];
  let main = parts.join(', '), weight = '';
  if (parts.length > 2) { weight = parts[parts.length - 1]; main = parts.slice(0, -1).join(' '); }
  return { stage, main, weight, label: boutLabel(label) };
}

// The heading is shrunk in steps of 0.05 from 1 while it overflows its box,
// down to 0.5: at most ten steps. `overflows(f)` sets the factor and measures.
export const FIT_MIN = 0.5, FIT_STEP = 0.05;
export function fitFactor(overflows) {
  let f = 1;
  for (let i = 0; i < 10 && f > FIT_MIN + 1e-9 && overflows(f); i++) f = Math.round((f - FIT_STEP) * 100) / 100;
  return f;
}

// ---- live figures ---------------------------------------------------------------

export const HOLD_FULL = 20000, PAIN_FULL = 60000;
// A bar filled to elapsed / full (at most full), with the whole seconds shown.
export function bar(ms, full) {
  const cap = Math.max(0, Math.min(full, ms || 0));
  return { pct: Math.round(cap / full * 1000) / 10, secs: Math.floor(cap / 1000) };
}
export const holdBar = ms => bar(ms, HOLD_FULL);
export const painBar = ms => bar(ms, PAIN_FULL);
// Marks on the hold bar: a waza-ari and a yuko in judo, the 2-point line in sambo.
export const holdMarks = sport => (sport === 'judo' ? [25, 50] : [50]);

// m:ss of a stopwatch (no-show, medical).
export function fmtUp(ms) {
  const s = Math.max(0, Math.floor((ms || 0) / 1000));
  return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
}

// Judo penalty cards: red with hansoku-make or three shido, else two yellow
// cards lit one by one.
export function judoCards(sc) {
  const s = Number(sc && sc.s) || 0, h = Number(sc && sc.h) || 0;
  if (h > 0 || s >= 3) return { red: true, lit: 0 };
  return { red: false, lit: s };
}

// The side with the lead tag: none at the end or with a winner.
export function leadTag(b) {
  if (!b || b.phase === 'end' || b.winner) return null;
  return JE.leadSide(b);
}

// Score of a side as one line (info board, chief judge view).
export function scoreString(b, side) {
  const sc = (b && b.score && b.score[side]) || {};
  const w = Number(sc.w) || 0;
  if (b.sport === 'zeved') return String(JE.zevedPts(b, side)) + (w ? ' пр' + w : '');
  if (b.sport === 'games') return String(JE.gamesPts(b, side)) + (w ? ' ' + JE.penLabel(w) : '');
  const s = Number(sc.s) || 0;
  return [sc.i || 0, sc.w || 0, sc.y || 0].join(' ') + (s ? ' ш' + s : '');
}

// ---- info board -----------------------------------------------------------------

export const INFO_PERIOD = 12000;
export const INFO_COLS = 4;
export const INFO_UPCOMING = 8;
export const INFO_RESULTS = 9;
export const INFO_MEDAL_CATS = 5;
export const FINAL_CATS = 8;
export const TEAM_ROWS = 12;
export const MAT_RESULT_CATS = 3;

// The mats of the live view, at most four on a page so that the type stays
// readable across the hall; more mats are paged through (the page counter is
// the board's own), spread evenly: 6 mats → [[1,2,3],[4,5,6]].
export function matPages(n) {
  const count = Math.ceil(n / INFO_COLS), size = Math.ceil(n / count);
  const pages = [];
  for (let i = 1; i <= n; i += size) pages.push(Array.from({ length: Math.min(size, n - i + 1) }, (_, k) => i + k));
  return pages;
}

const G_ORDER = ['m', 'f', 'x'];
const G_LEAD = { m: 'М', f: 'Ж', x: 'Mix' };
const wNum = w => { const s = String(w); return (parseFloat(s) || 0) + (s.endsWith('+') ? 10000 : 0); };
const wText = w => JE.weightLabel(String(w)).replace(/^до /, '').replace(/ кг$/, '');

// The weights fought on a mat: its categories with two athletes or more, by
// gender (men, women, mixed), each sorted by weight with the "+" ones last.
export function weightsLine(cats, mat) {
  const by = {};
  for (const c of cats || []) {
    if (Number(c.tatami) !== Number(mat) || (c.roster || []).length < 2) continue;
    const g = G_ORDER.includes(c.g) ? c.g : 'x';
    (by[g] = by[g] || new Set()).add(String(c.w));
  }
  const groups = G_ORDER.filter(g => by[g]).map(g => ({ g, ws: [...by[g]].sort((x, y) => wNum(x) - wNum(y)).map(wText) }));
  if (!groups.length) return '';
  // no-break spaces keep a gender letter with its first weight and «кг» with
  // the last, so a narrow column never starts a line with «кг» alone
  const text = groups.length === 1 ? groups[0].ws.join(', ') : groups.map(x => G_LEAD[x.g] + '\u00a0' + x.ws.join(', ')).join(' · ');
  return text + '\u00a0кг';
}

// The info board is final once something was drawn, no bout runs on a mat and
// every drawn category has final places.
export function isFinalMode(drawn, boards, finished) {
  if (!drawn.length) return false;
  for (const b of Object.values(boards || {})) if (hasClock(b) && b.phase !== 'end') return false;
  return drawn.every(finished);
}

// Pages of the final mode: categories eight at a time, then the team tables
// that have a team. `page` is the counter; the shown page is it modulo the count.
export function finalPages(cats, tables) {
  const pages = [];
  for (let i = 0; i < cats.length; i += FINAL_CATS) pages.push({ kind: 'cats', cats: cats.slice(i, i + FINAL_CATS) });
  for (const t of tables) if (t.rows.length) pages.push({ kind: 'team', table: t });
  return pages;
}
export const pageLabel = (i, n) => (n > 1 ? 'стр. ' + (i + 1) + ' из ' + n : '');

// Side column: odd pages show the medallists once a category is finished.
export const sideShowsMedals = (page, anyFinished) => anyFinished && page % 2 === 1;

// The latest recorded bouts of all categories, newest first.
export function latestResults(cats, rvOf, n) {
  const out = [];
  for (const c of cats) {
    if (!JE.isDrawn(c)) continue;
    for (const m of c.matches || []) {
      if (!m || !m.res || typeof m.res.at !== 'number') continue;
      const st = rvOf(c).st(m.id);
      if (st.status !== 'done') continue;
      out.push({ cat: c, match: m, res: m.res, winner: st.winner, loser: st.loser });
    }
  }
  out.sort((x, y) => y.res.at - x.res.at);
  return out.slice(0, n);
}

// The athlete of one side of an upcoming bout, or the placeholder of its reference.
export function sideOf(entry, side, athletes) {
  const id = entry.st[side];
  if (id === JE.UNK) return { name: JE.refText(entry.match[side]), known: false };
  if (id === JE.EMPTY || id == null) return { name: '—', known: false };
  const a = athletes[id] || {};
  return { name: twoWords(a.name) || '—', club: a.club || '', rank: a.rank || '', known: true };
}

// Latest result time of a category (0 without results).
export const lastResultAt = c => (c.matches || []).reduce((t, m) => (m && m.res && m.res.at > t ? m.res.at : t), 0);

// ---- a coach's own athletes ------------------------------------------------------

const realId = id => !!id && id !== JE.EMPTY && id !== JE.UNK;

// What matters now about one athlete, from the shared data alone:
//   {kind: 'called', mat, opp}     the pair is on a mat's board
//   {kind: 'next', mat, match, opp, at}  the next bout of the mat's order (opp null: not known yet; at: ≈ start or null)
//   {kind: 'place', row, final}    no bout left and a place in the category
//   {kind: 'wait'}                 no bout left, places not given yet
//   {kind: 'nodraw'} / {kind: 'nocat'}
// Every kind but 'nocat' carries its category as `cat`.
// `upOf(mat)` gives a mat's upcoming bouts; a caller asking for many athletes
// hands in one that remembers them.
export function athleteNow(id, list, settings, boards, rvOf, now,
  upOf = mat => JE.upcoming(list, settings, mat, (boards || {})['t' + mat] || null, null, rvOf)) {
  const cat = (list || []).find(c => (c.roster || []).includes(id));
  if (!cat) return { kind: 'nocat' };
  if (!JE.isDrawn(cat)) return { kind: 'nodraw', cat };
  for (const [key, b] of Object.entries(boards || {})) {
    const m = /^t(\d+)$/.exec(key);
    if (!m || !hasClock(b) || b.phase === 'end') continue;
    const side = b.a && b.a.id === id ? 'a' : b.b && b.b.id === id ? 'b' : '';
    if (side) return { kind: 'called', cat, mat: +m[1], opp: b[side === 'a' ? 'b' : 'a'] || null };
  }
  const mat = Number(cat.tatami) || 0;
  if (mat > 0) {
    const board = (boards || {})['t' + mat] || null;
    const all = upOf(mat);
    const i = all.findIndex(e => e.cat.id === cat.id && (e.st.a === id || e.st.b === id));
    if (i >= 0) {
      const e = all[i];
      const opp = e.st.a === id ? e.st.b : e.st.a;
      const at = JE.startTimes(all.slice(0, i + 1), settings, board, now);
      return { kind: 'next', cat, mat, match: e.match, opp: realId(opp) ? opp : null, at: at ? at[i] : null };
    }
  }
  const pl = JE.computePlaces(cat, settings, rvOf(cat));
  const row = pl.rows.find(r => r.id === id);
  return row ? { kind: 'place', cat, row, final: pl.finished } : { kind: 'wait', cat };
}

// The athletes a coach follows: the chosen club, or part of a name or a club.
const fold = s => String(s == null ? '' : s).toLowerCase().replace(/ё/g, 'е').trim();
export function myAthletes(athletes, choice) {
  const club = choice && choice.club ? String(choice.club) : '';
  const q = fold(choice && choice.q);
  if (!club && !q) return [];
  return Object.values(athletes || {})
    .filter(a => a && (club ? a.club === club : fold(a.name).includes(q) || fold(a.club).includes(q)))
    .sort((x, y) => ruCompare(String(x.name || ''), String(y.name || '')));
}
