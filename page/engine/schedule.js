// Which mat fights what and when: distribution of the categories over the
// mats, the calling order and the upcoming bouts of a mat, start estimates,
// the number of bouts a category will have and the length of the whole day.
// Pure reads of the data handed in; time comes in as `now`.
import { buildDraw, drawCategory, hasResults, isDrawn } from './draw.js';
import { resolver } from './resolver.js';
import { computePlaces } from './places.js';
import { remainMs } from './board.js';
import { STAGES, sportInfo } from './sports.js';

const isGames = s => !!s && s.sport === 'games';
const orderOf = c => (c.order == null || c.order === '' || !Number.isFinite(Number(c.order)) ? 999 : Number(c.order));
const rosterOf = c => (Array.isArray(c.roster) ? c.roster : Array.isArray(c.ath) ? c.ath : []);

// A resolver per category object, for one pass over the data.
export function resolverCache(settings) {
  const memo = new WeakMap();
  return cat => {
    let rv = memo.get(cat);
    if (!rv) { rv = resolver(cat, settings); memo.set(cat, rv); }
    return rv;
  };
}

// ------------------------------------------------------------ bout estimate

// Bouts the category will really have ({all}) and still has to fight ({left}):
// the draw is played out with side a winning every bout.
// A drawn category is played out from its own bouts; any other is drawn
// provisionally, and then only its size and system matter.
const fromOwnDraw = cat => isDrawn(cat) && !cat.stale && (cat.matches || []).length > 0;
const provisionalChoice = (cat, settings) => (isGames(settings) ? 'fours' : (cat.sysChoice || cat.system || 'auto'));

export function boutEstimate(cat, settings) {
  const n = rosterOf(cat).length;
  if (n < 2) return { all: 0, left: 0 };
  let c;
  if (fromOwnDraw(cat)) {
    c = Object.assign({}, cat, { matches: cat.matches.map(m => Object.assign({}, m)), manualOrder: Object.assign({}, cat.manualOrder || {}) });
  } else {
    const list = rosterOf(cat).map((id, i) => ({ id, club: 'c' + i, seed: 0 }));
    const d = buildDraw(list, provisionalChoice(cat, settings), settings, () => 0.5);
    c = Object.assign({}, cat, d, { manualOrder: {} });
  }
  let rv = resolver(c, settings);
  const doneBefore = c.matches.filter(m => rv.st(m.id).status === 'done').length;
  // Bouts that are ready at the same time never feed each other, so each pass
  // decides all of them at once; the count is the same as one by one.
  for (let given = 0; given < 2000;) {
    let ready = c.matches.filter(x => rv.st(x.id).status === 'ready');
    if (!ready.length) {
      // A played-out group can end in a tie no rule breaks; in the hall the
      // secretary settles it, so take the table's order and go on.
      let settled = false;
      for (const g of Object.keys(c.groups || {})) {
        const t = rv.group(g);
        if (t.complete && t.unresolved) { c.manualOrder[g] = t.rows.map(r => r.id); settled = true; }
      }
      if (!settled) break;
      rv = resolver(c, settings);
      ready = c.matches.filter(x => rv.st(x.id).status === 'ready');
      if (!ready.length) break;
    }
    for (const m of ready.slice(0, 2000 - given)) {
      const s = rv.st(m.id);
      m.res = { aId: s.a, bId: s.b, win: 'a', type: 'ippon', a: {}, b: {}, sec: 0 };
    }
    given += ready.length;
    rv = resolver(c, settings);
  }
  const all = c.matches.filter(m => rv.st(m.id).status === 'done').length;
  return { all, left: all - doneBefore };
}

// boutEstimate for one settings object that remembers its answers: playing a
// draw out is the costly part of every estimate, and most of them repeat. A
// category without its own draw is known by its size and system; a drawn one
// by its bouts, slots, groups and manual orders (a writer replaces what it
// changes, so the same objects mean the same draw).
export function boutEstimator(settings) {
  const bySize = new Map();
  const byDraw = new WeakMap();
  return cat => {
    const n = rosterOf(cat).length;
    if (n < 2) return { all: 0, left: 0 };
    if (fromOwnDraw(cat)) {
      const hit = byDraw.get(cat.matches);
      if (hit && hit.slots === cat.slots && hit.groups === cat.groups && hit.manualOrder === cat.manualOrder) return hit.e;
      const e = Object.freeze(boutEstimate(cat, settings));
      byDraw.set(cat.matches, { slots: cat.slots, groups: cat.groups, manualOrder: cat.manualOrder, e });
      return e;
    }
    const key = provisionalChoice(cat, settings) + '|' + n;
    let e = bySize.get(key);
    if (!e) { e = Object.freeze(boutEstimate(cat, settings)); bySize.set(key, e); }
    return e;
  };
}

// ------------------------------------------------------------ mat queues

// A games second-event category waits while the first event of the same
// weight has athletes and is not both drawn and finished.
export function isWaiting(cat, cats, settings, rvOf = resolverCache(settings)) {
  if (!isGames(settings) || !cat || cat.stage !== 's2') return false;
  const first = (cats || []).find(c => c.stage === 's1' && (c.base || '') === (cat.base || ''));
  if (!first || !rosterOf(first).length) return false;
  return !(isDrawn(first) && computePlaces(first, settings, rvOf(first)).finished);
}

// Round of a bout within its group, for interleaving the groups of the games.
export function groupRound(cat, match) {
  const groups = cat.groups;
  if (!groups || typeof groups !== 'object' || !Object.keys(groups).length) return 0;
  const idx = groups[match.group];
  if (!Array.isArray(idx)) return 99;
  const own = (cat.matches || []).filter(m => m && m.group === match.group && !m.tb);
  const pos = own.findIndex(m => m.id === match.id);
  if (pos < 0) return 99;
  const filled = idx.filter(i => cat.slots && cat.slots[i] != null && cat.slots[i] !== '').length;
  return Math.floor(pos / Math.max(1, Math.floor(filled / 2)));
}

function gamesOrder(entries) {
  const stageKey = c => (c.stage === 's1' ? 0 : c.stage === 's2' ? 1 : 2);
  const keyed = entries.map((e, pos) => ({ e, k: [stageKey(e.cat), groupRound(e.cat, e.match), orderOf(e.cat), pos] }));
  keyed.sort((p, q) => { for (let i = 0; i < 4; i++) if (p.k[i] !== q.k[i]) return p.k[i] - q.k[i]; return 0; });
  return keyed.map(x => x.e);
}

const onBoard = (board, cat, m) => !!board && board.catId === cat.id && board.matchId === m.id;

function matCats(cats, mat) {
  return (cats || []).filter(c => isDrawn(c) && Number(c.tatami) === Number(mat))
    .map((c, i) => ({ c, i })).sort((x, y) => orderOf(x.c) - orderOf(y.c) || x.i - y.i).map(x => x.c);
}

// The ready bouts a mat can call, in calling order: entries {cat, match, st}.
export function matQueue(cats, settings, mat, board, rvOf = resolverCache(settings)) {
  const out = [];
  for (const cat of matCats(cats, mat)) {
    if (isWaiting(cat, cats, settings, rvOf)) continue;
    const rv = rvOf(cat);
    for (const m of cat.matches || []) {
      if (!m || onBoard(board, cat, m)) continue;
      const st = rv.st(m.id);
      if (st.status === 'ready') out.push({ cat, match: m, st });
    }
  }
  return isGames(settings) ? gamesOrder(out) : out;
}

// The next n bouts of a mat: callable ones first, then those still waiting
// for their athletes (or for the first event of their weight).
export function upcoming(cats, settings, mat, board, n, rvOf = resolverCache(settings)) {
  const now = [], later = [];
  for (const cat of matCats(cats, mat)) {
    const waits = isWaiting(cat, cats, settings, rvOf);
    const rv = rvOf(cat);
    for (const m of cat.matches || []) {
      if (!m || onBoard(board, cat, m)) continue;
      const st = rv.st(m.id);
      if (st.status === 'ready' && !waits) now.push({ cat, match: m, st });
      else if (st.status === 'pending' || st.status === 'ready') later.push({ cat, match: m, st });
    }
  }
  const all = isGames(settings) ? gamesOrder(now).concat(gamesOrder(later)) : now.concat(later);
  return n == null ? all : all.slice(0, n);
}

// The mat has nothing left: no bout on the board, nothing upcoming, and at
// least one drawn category on it.
export function matFinished(cats, settings, mat, board, rvOf = resolverCache(settings)) {
  if (board && board.matchId) return false;
  if (!matCats(cats, mat).length) return false;
  return upcoming(cats, settings, mat, board, 1, rvOf).length === 0;
}

// ------------------------------------------------------------ start estimates

function dayStart(settings, now) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String((settings && settings.date) || ''));
  if (m) return [Number(m[1]), Number(m[2]) - 1, Number(m[3])];
  const d = new Date(now);
  return [d.getFullYear(), d.getMonth(), d.getDate()];
}

function parseHM(t) {
  const m = /^(\d{1,2}):(\d{2})$/.exec(String(t || '').trim());
  return m && Number(m[1]) < 24 && Number(m[2]) < 60 ? [Number(m[1]), Number(m[2])] : null;
}

// Estimated start (ms) of every entry, or null when no age group has a start time.
export function startTimes(entries, settings, board, now) {
  const ages = (settings && settings.ages) || [];
  if (!ages.some(a => parseHM(a.start))) return null;
  const [y, mo, d] = dayStart(settings, now);
  const gap = (Number.isFinite(Number(settings.gap)) ? Number(settings.gap) : 0.5) * 60000;
  let cursor = now;
  if (board && board.matchId && board.time && board.phase !== 'end' && board.phase !== 'decision') {
    cursor += (board.gs ? 0 : remainMs(board, now)) + gap;
  }
  return entries.map(e => {
    const age = ages.find(a => a.id === (e.cat && e.cat.age));
    const hm = age && parseHM(age.start);
    const from = hm ? new Date(y, mo, d, hm[0], hm[1]).getTime() : -Infinity;
    const at = Math.max(cursor, from);
    cursor = at + (Number(age && age.time) || 240) * 1000 + gap;
    return at;
  });
}

export function fmtHM(ms) {
  const d = new Date(ms);
  return String(d.getHours()).padStart(2, '0') + ':' + String(d.getMinutes()).padStart(2, '0');
}

// ------------------------------------------------------------ games stages

const eventName = k => {
  const s = STAGES.find(x => x.k === k);
  return s ? s.name.replace(/^Игра\s*/, '') : '';
};

// Which games event a mat is in: {state, title, line, note} or null.
export function gamesStage(cats, settings, mat, board, rvOf = resolverCache(settings)) {
  if (!isGames(settings)) return null;
  const sum = { s1: { all: 0, left: 0 }, s2: { all: 0, left: 0 } };
  for (const c of cats || []) {
    if (Number(c.tatami) !== Number(mat) || rosterOf(c).length < 2 || !sum[c.stage]) continue;
    const e = boutEstimate(c, settings);
    sum[c.stage].all += e.all; sum[c.stage].left += e.left;
  }
  const q = matQueue(cats, settings, mat, board, rvOf);
  const head = q.length ? q[0].cat.stage : null;
  const s1 = sum.s1, s2 = sum.s2;
  const line1 = '1 этап ' + eventName('s1'), line2 = '2 этап ' + eventName('s2');
  if (s1.all > 0 && s1.left === s1.all && (!head || head === 's1')) {
    return { state: 'before', title: 'Готовятся спортсмены', line: line1, note: 'Готовятся спортсмены — ' + line1 + '. Вызовите первую схватку, когда спортсмены готовы.' };
  }
  if (s1.left === 0 && s2.all > 0 && s2.left === s2.all) {
    const line = '1 этап завершён. Далее — ' + line2;
    return { state: 'pause', title: 'Пауза', line, note: 'Пауза — ' + line + '. Когда пауза закончится, вызовите первую схватку 2 этапа.' };
  }
  if (head === 's1' || (s1.left > 0 && !head)) return { state: 's1', title: '', line: line1, note: '' };
  if (head === 's2' || s2.left > 0) return { state: 's2', title: '', line: line2, note: '' };
  return null;
}

// ------------------------------------------------------------ distribution

// Spreads the categories over the mats, heaviest first, each to the least
// loaded mat. stored(id) tells whether a category has a stored document.
// Returns the category documents to save, the loads per mat and the message.
export function spread(cats, settings, stored = () => true) {
  const mats = Math.max(1, Number(settings && settings.tatami) || 1);
  const games = isGames(settings);
  const units = [];
  const byBase = new Map();
  (cats || []).forEach((c, pos) => {
    const item = { c, pos };
    if (games && c.base) {
      let u = byBase.get(c.base);
      if (!u) { u = { items: [], first: pos }; byBase.set(c.base, u); units.push(u); }
      u.items.push(item);
    } else units.push({ items: [item], first: pos });
  });
  for (const u of units) {
    u.load = u.items.reduce((s, { c }) => s + (rosterOf(c).length >= 2 ? boutEstimate(c, settings).all : 0), 0);
  }
  const loads = new Array(mats).fill(0);
  const writes = [];
  const heavy = units.filter(u => u.load > 0).sort((x, y) => y.load - x.load || x.first - y.first);
  for (const u of heavy) {
    let mat = 0;
    for (let i = 1; i < mats; i++) if (loads[i] < loads[mat]) mat = i;
    loads[mat] += u.load;
    for (const { c, pos } of u.items) {
      writes.push(Object.assign({}, c, { tatami: mat + 1, order: pos + 1 + (games && c.stage === 's2' ? 1000 : 0) }));
    }
  }
  for (const u of units) {
    if (u.load > 0) continue;
    for (const { c } of u.items) if (stored(c.id) && Number(c.tatami)) writes.push(Object.assign({}, c, { tatami: 0 }));
  }
  const word = sportInfo(settings && settings.sport).mat.ofMats;
  const message = word.charAt(0).toUpperCase() + word.slice(1) + ': схваток ' + loads.join(' / ');
  return { writes, loads, message };
}

// The categories "Провести жеребьёвку всех" draws: with athletes, and undrawn
// or stale without results.
export function toDraw(cats) {
  return (cats || []).filter(c => rosterOf(c).length > 0 && (!isDrawn(c) || (c.stale && !hasResults(c))));
}

// Draws every category that needs it. Every category of the list is saved with
// its position as order; a category without a mat gets the least loaded one.
// When no category has a result yet, the distribution over the mats follows.
// Returns {writes, count}; count 0 means there was nothing to draw.
export function drawAllPlan(cats, athletes, settings, now, rnd = Math.random) {
  const chosen = new Set(toDraw(cats).map(c => c.id));
  if (!chosen.size) return { writes: [], count: 0 };
  const mats = Math.max(1, Number(settings && settings.tatami) || 1);
  const loads = new Array(mats).fill(0);
  const list = cats.map((c, pos) => {
    let d = Object.assign({}, c, { order: pos + 1 });
    if (chosen.has(c.id)) d = drawCategory(d, athletes, settings, now, rnd);
    const t = Number(d.tatami);
    if (!(t >= 1 && t <= mats)) {
      let mat = 0;
      for (let i = 1; i < mats; i++) if (loads[i] < loads[mat]) mat = i;
      d.tatami = mat + 1;
    }
    loads[d.tatami - 1] += (d.matches || []).length || rosterOf(d).length;
    if (chosen.has(c.id)) d.stale = false;
    return d;
  });
  let writes = list;
  if (!list.some(hasResults)) {
    const sp = spread(list, settings, () => true);
    const moved = new Map(sp.writes.map(w => [w.id, w]));
    writes = list.map(c => moved.get(c.id) || c);
  }
  return { writes, count: chosen.size };
}

// ------------------------------------------------------------ duration

// "45 мин", "2 ч 05 мин".
export function fmtDuration(min) {
  const m = Math.round(Number(min) || 0);
  if (m < 60) return m + ' мин';
  return Math.floor(m / 60) + ' ч ' + String(m % 60).padStart(2, '0') + ' мин';
}

// The estimate of the whole competition, per mat; null when no category has
// two athletes. `estimate` gives a category's bouts (a boutEstimator can be
// handed in to keep them across calls).
export function durationEstimate(cats, settings, estimate = cat => boutEstimate(cat, settings)) {
  const mats = Math.max(1, Number(settings && settings.tatami) || 1);
  const gap = Number.isFinite(Number(settings && settings.gap)) ? Number(settings.gap) : 0.5;
  const ages = (settings && settings.ages) || [];
  const rows = Array.from({ length: mats }, (_, i) => ({ mat: i + 1, bouts: 0, left: 0, time: 0, timeLeft: 0 }));
  const loose = [];
  let any = false;
  for (const c of cats || []) {
    if (rosterOf(c).length < 2) continue;
    any = true;
    const e = estimate(c);
    const age = ages.find(a => a.id === c.age);
    const per = (Number(age && age.time) > 0 ? Number(age.time) / 60 : 4) + gap;
    const item = { bouts: e.all, left: e.left, time: e.all * per, timeLeft: e.left * per };
    const t = Number(c.tatami);
    if (t >= 1 && t <= mats && Number.isInteger(t)) add(rows[t - 1], item); else loose.push(item);
  }
  if (!any) return null;
  loose.sort((x, y) => y.time - x.time);
  for (const item of loose) {
    let best = rows[0];
    for (const r of rows) if (r.time < best.time) best = r;
    add(best, item);
  }
  const total = rows.reduce((s, r) => s + r.bouts, 0);
  const totalLeft = rows.reduce((s, r) => s + r.left, 0);
  return {
    rows, total, totalLeft, gap, spreadLoose: loose.length > 0,
    longest: Math.max(...rows.map(r => r.time)), longestLeft: Math.max(...rows.map(r => r.timeLeft)),
  };
  function add(r, item) { r.bouts += item.bouts; r.left += item.left; r.time += item.time; r.timeLeft += item.timeLeft; }
}
