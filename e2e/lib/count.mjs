// A small count of places and team standings straight from the recorded
// results of a category document, written from the competition rules and kept
// apart from the page's engine on purpose: the hall rehearsal checks what the
// page shows against it, so a fault in the engine cannot hide in both.
//
// It covers what a sambo day produces: single athletes, round robins (circle
// points, fewer is better; head-to-head, quality of wins and winning time break
// ties; a manual order settles the rest) and elimination brackets (places given
// by the bouts, then by how far each athlete came).

// Result types of sambo in the order their quality counts.
const ZEVED_TYPES = ['chist', 'sub', 'adv', 'points', 'act', 'warn', 'snyat', 'hansoku', 'fusen', 'kiken', 'hantei'];
const CIRCLE = { clean: [0, 4], pts: [1, 3], small: [2, 3], min: [2.5, 3] };
const CLEAN = ['chist', 'sub', 'adv', 'hansoku', 'snyat', 'fusen', 'kiken'];

// Sambo points of one side of a final score, the opponent's penalties included.
function sideSum(me, other) {
  const p = x => Number(x) || 0;
  const w = p(other && other.w);
  return 4 * p(me.p4) + 2 * p(me.p2) + p(me.p1) + p(me.hold) + (w >= 3 ? 3 : w === 2 ? 1 : 0);
}

export function circlePoints(res, circle) {
  const c = { ...CIRCLE, ...(circle || {}) };
  if (CLEAN.includes(res.type)) return c.clean;
  if (res.type !== 'points') return c.min;
  const a = res.a || {}, b = res.b || {};
  const scored = ['p4', 'p2', 'p1', 'hold', 'w'].some(k => k in a || k in b);
  if (!scored) return c.pts;
  const d = Math.abs(sideSum(a, b) - sideSum(b, a));
  return d >= 4 ? c.pts : d >= 1 ? c.small : c.min;
}

const winnerOf = res => (res.win === 'a' ? res.aId : res.bId);
const loserOf = res => (res.win === 'a' ? res.bId : res.aId);

// Order of one round-robin group of a sambo category: {rows, resolved}.
export function groupOrder(cat, g, settings) {
  const members = (cat.groups && cat.groups[g] || []).map(i => cat.slots[i]).filter(id => id && !id.startsWith('__'));
  const bouts = (cat.matches || []).filter(m => m.group === g);
  const row = Object.fromEntries(members.map(id => [id, { id, wins: 0, pts: 0, q: {}, wt: 0 }]));
  let complete = bouts.some(m => !m.tb);
  for (const m of bouts) {
    if (m.tb) continue;
    if (!m.res) { complete = false; continue; }
    const w = row[winnerOf(m.res)], l = row[loserOf(m.res)];
    const [pw, pl] = circlePoints(m.res, settings.circle);
    w.wins++; w.pts += pw; l.pts += pl;
    w.q[m.res.type] = (w.q[m.res.type] || 0) + 1;
    w.wt += Number(m.res.sec) || 0;
  }
  const slotOrder = id => members.indexOf(id);
  let rows = Object.values(row).sort((x, y) => x.pts - y.pts || y.wins - x.wins || slotOrder(x.id) - slotOrder(y.id));
  if (!complete) return { rows, resolved: false, complete };
  // who won the last done bout between two of them (tie-breaks included)
  const h2h = (x, y) => {
    let r = null;
    for (const m of bouts) if (m.res && [m.res.aId, m.res.bId].includes(x) && [m.res.aId, m.res.bId].includes(y)) r = winnerOf(m.res);
    return r;
  };
  const quality = r => ZEVED_TYPES.map(t => r.q[t] || 0).concat(-r.wt);
  const cmpQ = (x, y) => { const a = quality(x), b = quality(y); for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return b[i] - a[i]; return 0; };
  let unbroken = false;
  const order = run => {
    if (run.length < 2) return run;
    for (let i = 0; i < run.length; i++) for (let j = i + 1; j < run.length; j++) if (!h2h(run[i].id, run[j].id)) unbroken = true;
    if (run.length === 2) {
      const w = h2h(run[0].id, run[1].id);
      if (w) return w === run[0].id ? run : [run[1], run[0]];
      const c = cmpQ(run[0], run[1]);
      if (!c) { unbroken = true; return run; }
      return c < 0 ? run : [run[1], run[0]];
    }
    const beat = r => run.filter(o => o !== r && h2h(r.id, o.id) === r.id).length;
    const counts = new Map(run.map(r => [r, beat(r)]));
    if (new Set(counts.values()).size > 1) {
      const levels = [...new Set(counts.values())].sort((a, b) => b - a);
      return levels.flatMap(k => order(run.filter(r => counts.get(r) === k)));
    }
    const sorted = [...run].sort(cmpQ);
    const parts = [];
    for (const r of sorted) { const last = parts[parts.length - 1]; if (last && !cmpQ(last[0], r)) last.push(r); else parts.push([r]); }
    if (parts.length === 1) { unbroken = true; return sorted; }
    return parts.flatMap(order);
  };
  const out = [];
  for (let i = 0; i < rows.length;) {
    let j = i + 1;
    while (j < rows.length && rows[j].wins === rows[i].wins && rows[j].pts === rows[i].pts) j++;
    out.push(...order(rows.slice(i, j)));
    i = j;
  }
  rows = out;
  const manual = cat.manualOrder && cat.manualOrder[g];
  if (Array.isArray(manual)) {
    const pos = id => { const k = manual.indexOf(id); return k < 0 ? -1 : k; };
    rows = [...rows].sort((x, y) => pos(x.id) - pos(y.id));
    unbroken = false;
  }
  return { rows, resolved: !unbroken, complete };
}

// Places of one drawn sambo category: {finished, places: {athlete id: place}}.
export function placesOf(cat, settings) {
  const places = {};
  const give = (id, p) => { if (id && !id.startsWith('__') && (!(id in places) || p < places[id])) places[id] = p; };
  const real = (cat.slots || []).filter(id => id && !id.startsWith('__'));
  if (cat.system === 'solo') { real.forEach(id => give(id, 1)); return { finished: true, places }; }
  let finished = true;
  const ms = cat.matches || [];
  const sd = sides(cat);
  for (const m of ms) {
    if (!m.res) {
      // a walkover gives its place to the one who goes through; a bout of two is still to come
      const through = m.stage !== 'group' && sd.walkover(m);
      if (through && m.placeW) give(through, m.placeW);
      if (m.stage === 'group' || (sd.who(m.a) && sd.who(m.b))) finished = false;
      continue;
    }
    if (m.placeW) give(winnerOf(m.res), m.placeW);
    if (m.placeL) give(loserOf(m.res), m.placeL);
  }
  if (cat.system === 'rr') {
    const t = groupOrder(cat, 'all', settings);
    if (t.complete && t.resolved) t.rows.forEach((r, i) => give(r.id, i + 1));
    else finished = false;
  }
  if (['ko', 'repf', 'repfin'].includes(cat.system) && finished) {
    const byId = Object.fromEntries(ms.map(m => [m.id, m]));
    const chain = m => 1 + Math.max(0, ...[m.a, m.b].filter(r => r && r.t === 'w' && byId[r.m] && typeof byId[r.m].round !== 'number').map(r => chain(byId[r.m])));
    const depth = {};
    for (const m of ms) {
      if (!m.res) continue;
      const d = typeof m.round === 'number' ? m.round : 100 + chain(m);
      const l = loserOf(m.res);
      depth[l] = Math.max(depth[l] || 0, d);
    }
    const rest = real.filter(id => !(id in places)).sort((x, y) => (depth[y] || 0) - (depth[x] || 0));
    let next = Object.keys(places).length + 1;
    for (let i = 0; i < rest.length; i++) {
      const p = i && (depth[rest[i]] || 0) === (depth[rest[i - 1]] || 0) ? places[rest[i - 1]] : next + i;
      give(rest[i], p);
    }
  }
  for (const [id, p] of Object.entries(cat.placeFix || {})) if (id in places && p > 0) places[id] = p;
  return { finished, places };
}

// Who stands on each side of a bout, from the slots and the recorded results
// alone: {who(ref), walkover(bout) → the athlete who goes through without a
// bout, or null}. A side no athlete can reach is null.
function sides(cat) {
  const byId = Object.fromEntries((cat.matches || []).map(m => [m.id, m]));
  const real = id => (id && !String(id).startsWith('__') ? id : null);
  const winner = m => (!m ? null : m.res ? winnerOf(m.res) : walkover(m));
  const walkover = m => { const a = who(m.a), b = who(m.b); return a && !b ? a : b && !a ? b : null; };
  // athletes the winner of bout id beat on the way to it and in it, earliest first
  const beaten = id => {
    const m = byId[id];
    if (!m) return [];
    const w = winner(m);
    const from = [m.a, m.b].find(r => r && r.t === 'w' && w && winner(byId[r.m]) === w);
    // a bye holds its round's place with nobody: the k-th entry is the one met
    // in round k, so a repechage keeps its shape where the finalist had a bye
    return (from ? beaten(from.m) : []).concat(m.res ? [loserOf(m.res)] : [null]);
  };
  const who = r => {
    if (!r) return null;
    if (r.t === 's') return real(cat.slots[r.i]);
    if (r.t === 'a') return real(r.id);
    if (r.t === 'w') return winner(byId[r.m]);
    if (r.t === 'l') return byId[r.m] && byId[r.m].res ? loserOf(byId[r.m].res) : null;
    if (r.t === 'ld') return beaten(r.qf)[Number(r.k)] || null;
    return null;
  };
  return { who, walkover };
}

// Team standings: rows {club, g, s, b, f, pts} sorted as the hall announces them.
export function teams(placeLists, athletes, teamPts) {
  const pts = {};
  for (const part of String(teamPts || '').split(',')) {
    const [p, v] = part.split(':').map(x => Number(String(x).trim()));
    if (p) pts[p] = Number.isFinite(v) ? v : 0;
  }
  const by = {};
  for (const places of placeLists) {
    for (const [id, p] of Object.entries(places)) {
      const a = athletes[id];
      if (!a) continue;
      const club = a.club || 'Без клуба';
      const r = by[club] = by[club] || { club, g: 0, s: 0, b: 0, f: 0, pts: 0 };
      const col = { 1: 'g', 2: 's', 3: 'b', 5: 'f' }[p];
      if (col) r[col]++;
      r.pts += pts[p] || 0;
    }
  }
  return Object.values(by).sort((x, y) => y.pts - x.pts || y.g - x.g || y.s - x.s || y.b - x.b || x.club.localeCompare(y.club, 'ru'));
}
