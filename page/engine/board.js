// The match board: the state of the one bout running on a mat and every rule
// that moves it (clock, holds, scores, automatic ends, decisions at time-up)
// for judo, sambo ("zeved") and the children's wrestling games.
//
// Every operation takes the board and the current time in ms and returns the
// same board object when nothing changes (the caller then writes nothing) or a
// changed deep copy. tick returns null when nothing is due, so the 150 ms clock
// loop of the mat remote costs no copy and no write while a bout simply runs.

const SPORT_KEYS = new Set(['judo', 'zeved', 'games']);
const sportOf = b => (b && SPORT_KEYS.has(b.sport) ? b.sport : 'judo');
const isSide = s => s === 'a' || s === 'b';
const other = s => (s === 'a' ? 'b' : 'a');

const ZERO = {
  judo: () => ({ i: 0, w: 0, y: 0, s: 0, h: 0 }),
  zeved: () => ({ p4: 0, p2: 0, p1: 0, w: 0, h4: 0, h2: 0, hold: 0 }),
  games: () => ({ p: 0, w: 0 }),
};

// Counters a referee may change with add. Sambo hold points come only from holds.
const ADDABLE = {
  judo: new Set(['i', 'w', 'y', 's', 'h']),
  zeved: new Set(['p4', 'p2', 'p1', 'w']),
  games: new Set(['p', 'w']),
};

const JUDO_TYPE = { i: 'ippon', w: 'waza', y: 'yuko' };
const REP_LIMIT_MS = 180000;        // sambo repechage bouts run at most 3 minutes
const PAIN_LIMIT_MS = 60000;
const GAMES_MAX_PEN = 3;
const NO_HOLD = () => ({ side: null, since: 0 });

// ---------------------------------------------------------------- copies

/** Deep copy through JSON, as stored documents are. */
export function clone(o) {
  return o === undefined ? undefined : JSON.parse(JSON.stringify(o));
}

// Deep copy of plain JSON data without the string round trip: a board with a
// long log is copied on every change, several times a second.
function copy(v) {
  if (v === null || typeof v !== 'object') return v;
  if (Array.isArray(v)) {
    const r = new Array(v.length);
    for (let i = 0; i < v.length; i++) r[i] = copy(v[i]);
    return r;
  }
  const r = {};
  for (const k of Object.keys(v)) {
    const x = v[k];
    if (x !== undefined && typeof x !== 'function') r[k] = copy(x);
  }
  return r;
}

// ---------------------------------------------------------------- a new board

function ref(ath) {
  const a = ath || {};
  return { id: a.id === undefined ? null : a.id, name: a.name || '', club: a.club || '', region: a.region || '' };
}

/** A board in phase "ready" for one match of a category. */
export function newBoard(cat, match, athA, athB, age, mat, sport) {
  const sp = SPORT_KEYS.has(sport) ? sport : 'judo';
  const c = cat || {}, m = match || {};
  const secs = Number(age && age.time);
  let limit = Math.round((Number.isFinite(secs) && secs > 0 ? secs : 240) * 1000);
  if (sp === 'zeved' && m.stage === 'rep') limit = Math.min(limit, REP_LIMIT_MS);
  const gsSecs = Number(age && age.gs);
  const b = { v: 1, sport: sp };
  if (sp === 'games') b.stage = c.stage || '';
  Object.assign(b, {
    tatami: Number(mat) || 0,
    catId: c.id === undefined ? '' : c.id,
    matchId: m.id === undefined ? '' : m.id,
    label: m.label || '',
    catName: c.title || '',
    no: String(m.id === undefined ? '' : m.id).replace(/^m/, ''),
    a: ref(athA),
    b: ref(athB),
    score: { a: ZERO[sp](), b: ZERO[sp]() },
    time: { limit, remain: limit, running: false, since: 0, gsMs: 0 },
    gs: false,
    gsLimit: sp === 'judo' ? (Number.isFinite(gsSecs) && gsSecs > 0 ? Math.round(gsSecs) : 0) : -1,
    osae: NO_HOLD(),
  });
  if (sp === 'zeved') Object.assign(b, { pain: NO_HOLD(), activity: null, actUsed: false });
  Object.assign(b, { phase: 'ready', winner: null, winType: null, log: [], seq: nextSeq(null), bell: 0, beep: 0 });
  return b;
}

// `seq` counts the writes of one board: a new board starts at 1 and every
// write by its remote continues the count of the board it replaces. A copy of
// the same bout with a lower count is an older one that lost a race on the
// wire: a store keeps the newer copy it holds.
export const nextSeq = cur => ((cur && cur.seq) || 0) + 1;
export const staleBoard = (held, incoming) =>
  !!(held && incoming && held.matchId === incoming.matchId && (held.seq || 0) > (incoming.seq || 0));

// ---------------------------------------------------------------- clocks

const elapsed = (since, now) => Math.max(0, now - since);

/** Regular time left at now. */
export function remainMs(b, now) {
  const t = b.time;
  if (t.running && !b.gs) return Math.max(0, t.remain - elapsed(t.since, now));
  return Math.max(0, t.remain);
}

/** Golden-score time elapsed at now. */
export function gsMs(b, now) {
  const t = b.time;
  return t.running && b.gs ? t.gsMs + elapsed(t.since, now) : t.gsMs;
}

export function osaeMs(b, now) {
  return b && b.osae && isSide(b.osae.side) ? elapsed(b.osae.since, now) : 0;
}

export function painMs(b, now) {
  return b && b.pain && isSide(b.pain.side) ? elapsed(b.pain.since, now) : 0;
}

/** "m:ss" with the seconds rounded up: 59001 → "1:00". */
export function fmtClock(ms) {
  const n = Number(ms);
  const s = Math.ceil((Number.isFinite(n) && n > 0 ? n : 0) / 1000);
  const r = s % 60;
  return Math.floor(s / 60) + ':' + (r < 10 ? '0' : '') + r;
}

// ---------------------------------------------------------------- points

// Points a side earns from the opponent's penalties (sambo and games).
const penPts = w => (w >= 3 ? 3 : w === 2 ? 1 : 0);
const n0 = v => Number(v) || 0;

/** Technical points of a sambo score: throws and holds. */
export function techPts(s) {
  return 4 * n0(s.p4) + 2 * n0(s.p2) + n0(s.p1) + n0(s.hold);
}

/** Sambo points of a score: technical points plus the points the opponent's penalties gave. */
export function samboPts(s, opp) {
  return techPts(s) + penPts(n0(opp && opp.w));
}

export function zevedPts(b, side) {
  return samboPts(b.score[side], b.score[other(side)]);
}

/** Games points: own points plus the points from the opponent's penalties. */
export function gPts(s, opp) {
  return n0(s.p) + penPts(n0(opp && opp.w));
}

export function gamesPts(b, side) {
  return gPts(b.score[side], b.score[other(side)]);
}

export function penLabel(n) {
  const w = n0(n);
  return w >= 3 ? '2П' : w === 2 ? '1П' : w === 1 ? 'З' : '';
}

/** Judo: the side ahead by the first difference in ippon, then waza-ari, then yuko. */
export function leader(b) {
  const A = b.score.a, B = b.score.b;
  for (const k of ['i', 'w', 'y']) {
    const x = n0(A[k]), y = n0(B[k]);
    if (x !== y) return { side: x > y ? 'a' : 'b', kind: k };
  }
  return null;
}

const cmp = (x, y) => (x > y ? 'a' : y > x ? 'b' : null);

// Side of the last push that still stands: every push is an increase of one
// of kinds (and, with holds, every scoring hold); a decrease takes back the
// latest push of the same side and kind.
function lastPush(log, kinds, holds) {
  const stack = [];
  for (const e of log || []) {
    if (!e) continue;
    if (holds && e.e === 'osae') stack.push({ side: e.side, kind: 'osae' });
    else if (e.e === 'score' && kinds.includes(e.kind)) {
      if (e.delta > 0) stack.push({ side: e.side, kind: e.kind });
      else if (e.delta < 0) {
        for (let i = stack.length - 1; i >= 0; i--) {
          if (stack[i].side === e.side && stack[i].kind === e.kind) { stack.splice(i, 1); break; }
        }
      }
    }
  }
  const top = stack[stack.length - 1];
  return top && isSide(top.side) ? top.side : null;
}

// The sambo decision at the end of time: the first rule that separates the sides.
function zevedChain(b) {
  const A = b.score.a, B = b.score.b;
  let s;
  if ((s = cmp(zevedPts(b, 'a'), zevedPts(b, 'b')))) return { side: s, type: 'points' };
  if ((s = cmp(techPts(A), techPts(B)))) return { side: s, type: 'points' };
  if ((s = cmp(n0(A.p4) + n0(A.h4), n0(B.p4) + n0(B.h4)))) return { side: s, type: 'points' };
  if ((s = cmp(n0(A.p2) + n0(A.h2), n0(B.p2) + n0(B.h2)))) return { side: s, type: 'points' };
  if ((s = lastPush(b.log, ['p4', 'p2', 'p1'], true))) return { side: s, type: 'points' };
  if ((s = cmp(n0(B.w), n0(A.w)))) return { side: s, type: 'warn' };
  if (n0(A.w) > 0 && (s = lastPush(b.log, ['w'], false))) return { side: other(s), type: 'warn' };
  if (isSide(b.activity)) return { side: b.activity, type: 'act' };
  return null;
}

function gamesChain(b) {
  let s;
  if ((s = cmp(gamesPts(b, 'a'), gamesPts(b, 'b')))) return { side: s, type: 'points' };
  if ((s = cmp(n0(b.score.b.w), n0(b.score.a.w)))) return { side: s, type: 'warn' };
  return null;
}

/** The side that would win if time ran out now, or null. Never throws. */
export function leadSide(b) {
  try {
    const sp = sportOf(b);
    let r = null;
    if (sp === 'zeved') r = zevedChain(b);
    else if (sp === 'games') r = gamesChain(b);
    else r = leader(b);
    return r && isSide(r.side) ? r.side : null;
  } catch (e) {
    return null;
  }
}

// ---------------------------------------------------------------- steps on a copy

const holdOn = n => !!(n.osae && isSide(n.osae.side));
const painOn = n => !!(n.pain && isSide(n.pain.side));

function startClock(n, now) {
  n.time.running = true;
  n.time.since = now;
}

function stopClock(n, now) {
  if (!n.time.running) return;
  if (n.gs) n.time.gsMs = gsMs(n, now);
  else n.time.remain = remainMs(n, now);
  n.time.running = false;
}

function clearHolds(n) {
  n.osae = NO_HOLD();
  if (n.pain) n.pain = NO_HOLD();
}

function finish(n, side, type, now) {
  stopClock(n, now);
  clearHolds(n);
  n.phase = 'end';
  n.winner = side;
  n.winType = type;
  n.bell = n0(n.bell) + 1;
  n.log.push({ e: 'end', side, type });
}

function decision(n, now) {
  stopClock(n, now);
  clearHolds(n);
  if (n.phase !== 'decision') n.bell = n0(n.bell) + 1;   // one signal per decision
  n.phase = 'decision';
}

function endCheck(n, now) {
  const sp = sportOf(n);
  const A = n.score.a, B = n.score.b;
  if (sp === 'judo') {
    const out = s => n0(s.h) > 0 || n0(s.s) >= 3;
    if (out(A) && out(B)) return decision(n, now);
    if (out(A)) return finish(n, 'b', 'hansoku', now);
    if (out(B)) return finish(n, 'a', 'hansoku', now);
    if (n0(A.i) >= 1) return finish(n, 'a', 'ippon', now);
    if (n0(B.i) >= 1) return finish(n, 'b', 'ippon', now);
    if (n0(A.w) >= 2) return finish(n, 'a', 'awasete', now);
    if (n0(B.w) >= 2) return finish(n, 'b', 'awasete', now);
    if (n.gs) {
      const l = leader(n);
      if (l) return finish(n, l.side, JUDO_TYPE[l.kind], now);
    }
    return undefined;
  }
  if (sp === 'zeved') {
    if (n0(A.w) >= 4 && n0(B.w) >= 4) return decision(n, now);
    if (n0(A.w) >= 4) return finish(n, 'b', 'snyat', now);
    if (n0(B.w) >= 4) return finish(n, 'a', 'snyat', now);
    const d = zevedPts(n, 'a') - zevedPts(n, 'b');
    if (d >= 8) return finish(n, 'a', 'adv', now);
    if (d <= -8) return finish(n, 'b', 'adv', now);
    return undefined;
  }
  if (n.stage === 's1') {
    if (gamesPts(n, 'a') >= 3) return finish(n, 'a', 'early', now);
    if (gamesPts(n, 'b') >= 3) return finish(n, 'b', 'early', now);
  }
  return undefined;
}

// Ends the running hold and scores it by its duration; a scoring hold runs the end check.
function endHold(n, now) {
  const side = n.osae.side;
  const ms = elapsed(n.osae.since, now);
  n.osae = NO_HOLD();
  const sp = sportOf(n);
  const s = n.score[side];
  if (sp === 'judo') {
    const kind = ms >= 20000 ? 'i' : ms >= 10000 ? 'w' : ms >= 5000 ? 'y' : null;
    if (!kind) return;
    s[kind] = n0(s[kind]) + 1;
    n.log.push({ e: 'osae', side, ms, kind });
  } else if (sp === 'zeved') {
    if (ms >= 20000 && n0(s.h4) === 0) { s.h4 = 1; s.h2 = 0; }       // replaces earlier 2-point holds
    else if (ms >= 10000 && ms < 20000 && n0(s.hold) < 4) s.h2 = n0(s.h2) + 1;
    else return;
    s.hold = 4 * n0(s.h4) + 2 * n0(s.h2);
    n.log.push({ e: 'osae', side, ms });
  } else {
    return;                                                        // the games have no holds
  }
  endCheck(n, now);
}

function timeUp(n, now) {
  stopClock(n, now);
  n.time.remain = 0;
  const sp = sportOf(n);
  if (sp === 'zeved' || sp === 'games') {
    const r = sp === 'zeved' ? zevedChain(n) : gamesChain(n);
    if (r) finish(n, r.side, r.type, now);
    else decision(n, now);
    return;
  }
  const l = leader(n);
  if (l) return finish(n, l.side, JUDO_TYPE[l.kind], now);
  if (n0(n.gsLimit) < 0) return decision(n, now);
  clearHolds(n);
  n.gs = true;
  n.time.gsMs = 0;
  n.phase = 'paused';
  n.bell = n0(n.bell) + 1;
  n.log.push({ e: 'gs' });
  return undefined;
}

// Regular time is over and nothing runs that could still score.
const timeIsUp = (n, now) => n.phase === 'live' && !n.gs && !holdOn(n) && !painOn(n) && remainMs(n, now) <= 0;

// ---------------------------------------------------------------- operations

function hajime(b, now) {
  if (!b || (b.phase !== 'ready' && b.phase !== 'paused')) return b;
  const n = copy(b);
  n.phase = 'live';
  startClock(n, now);
  n.log.push({ e: 'hajime' });
  return n;
}

function mate(b, now) {
  if (!b || b.phase !== 'live') return b;
  const n = copy(b);
  if (holdOn(n)) endHold(n, now);
  if (painOn(n)) n.pain = NO_HOLD();          // a submission hold leaves no trace
  if (n.phase === 'live') {
    stopClock(n, now);
    n.phase = 'paused';
    n.log.push({ e: 'mate' });
    if (!n.gs && n.time.remain <= 0) timeUp(n, now);
  }
  return n;
}

function osae(b, side, now) {
  if (!b || b.phase !== 'live' || !isSide(side) || holdOn(b) || sportOf(b) === 'games') return b;
  const n = copy(b);
  n.osae = { side, since: now };
  n.log.push({ e: 'osae-start', side });
  return n;
}

function toketa(b, now) {
  if (!b || !holdOn(b)) return b;
  const n = copy(b);
  endHold(n, now);
  if (timeIsUp(n, now)) timeUp(n, now);
  return n;
}

function pain(b, side, now) {
  if (!b || sportOf(b) !== 'zeved' || b.phase !== 'live' || !isSide(side) || painOn(b)) return b;
  const n = copy(b);
  n.pain = { side, since: now };
  n.log.push({ e: 'pain', side });
  return n;
}

function painStop(b, now) {
  if (!b || !painOn(b)) return b;
  const n = copy(b);
  n.pain = NO_HOLD();
  if (timeIsUp(n, now)) timeUp(n, now);
  return n;
}

function add(b, side, kind, delta, now) {
  if (!b || b.phase === 'end' || !isSide(side)) return b;
  const d = Math.sign(Number(delta)) || 0;
  if (!d) return b;
  const sp = sportOf(b);
  if (sp === 'zeved') {
    if (kind === 'tv' || kind === 'sub') {
      if (d < 0) return b;
      const n = copy(b);
      finish(n, side, kind === 'tv' ? 'chist' : 'sub', now);
      return n;
    }
    if (kind === 'act') {
      if (d > 0 && (b.actUsed || isSide(b.activity))) return b;
      if (d < 0 && b.activity !== side) return b;
      const n = copy(b);
      n.activity = d > 0 ? side : null;
      n.actUsed = d > 0;
      n.log.push({ e: 'act', side, delta: d });
      return n;
    }
  }
  if (!ADDABLE[sp].has(kind)) return b;
  const cur = n0(b.score[side][kind]);
  if (sp === 'games' && kind === 'w' && d > 0 && cur >= GAMES_MAX_PEN) return b;
  const next = Math.max(0, cur + d);
  if (next === cur) return b;
  const n = copy(b);
  n.score[side][kind] = next;
  n.log.push({ e: 'score', side, kind, delta: d });
  if (d > 0) endCheck(n, now);
  return n;
}

function adjust(b, delta, now) {
  const d = Number(delta);
  if (!b || !Number.isFinite(d) || d === 0 || b.time.running) return b;
  const t = b.time;
  if (b.gs) {
    const v = Math.max(0, n0(t.gsMs) + d);
    if (v === t.gsMs) return b;
    const n = copy(b);
    n.time.gsMs = v;
    return n;
  }
  const v = Math.min(n0(t.limit), Math.max(0, n0(t.remain) + d));
  if (v === t.remain) return b;
  const n = copy(b);
  n.time.remain = v;
  return n;
}

function tickZeved(b, now) {
  const rem = remainMs(b, now);
  if (rem > 0 && painMs(b, now) < PAIN_LIMIT_MS && osaeMs(b, now) < 20000) return null;
  const n = copy(b);
  if ((holdOn(n) || painOn(n)) && rem <= 0) {
    if (painOn(n)) { n.log.push({ e: 'pain-cancel', side: n.pain.side }); n.pain = NO_HOLD(); }
    if (holdOn(n)) endHold(n, now);
    if (n.phase === 'live') timeUp(n, now);
    return n;
  }
  if (n.phase === 'live' && painMs(n, now) >= PAIN_LIMIT_MS) {
    n.pain = NO_HOLD();
    n.log.push({ e: 'pain-end' });
    stopClock(n, now);
    if (n.time.remain <= 0) timeUp(n, now);
    else { n.phase = 'paused'; n.beep = n0(n.beep) + 1; }
  }
  if (n.phase === 'live' && osaeMs(n, now) >= 20000) endHold(n, now);
  if (timeIsUp(n, now)) timeUp(n, now);
  return n;
}

function tickJudoGames(b, now) {
  if (holdOn(b)) {
    const w = sportOf(b) === 'judo' ? n0(b.score[b.osae.side].w) : 0;
    const due = b.gs ? 5000 : w >= 1 ? 10000 : 20000;
    if (osaeMs(b, now) < due) return null;   // time-up waits for the hold
    const n = copy(b);
    endHold(n, now);
    if (timeIsUp(n, now)) timeUp(n, now);
    return n;
  }
  if (!b.gs && remainMs(b, now) <= 0) {
    const n = copy(b);
    timeUp(n, now);
    return n;
  }
  if (b.gs && n0(b.gsLimit) > 0 && gsMs(b, now) >= b.gsLimit * 1000) {
    const n = copy(b);
    decision(n, now);
    return n;
  }
  return null;
}

function tick(b, now) {
  if (!b || b.phase !== 'live') return null;
  return sportOf(b) === 'zeved' ? tickZeved(b, now) : tickJudoGames(b, now);
}

function finishManual(b, side, type, now) {
  if (!b || !isSide(side) || typeof type !== 'string' || !type) return b;
  const n = copy(b);
  finish(n, side, type, now);
  return n;
}

/** The result record of the bout (without log, note and manual, which the remote adds). */
function result(b, now) {
  const gsOn = !!b.gs;
  const regular = gsOn ? n0(b.time.limit) : n0(b.time.limit) - remainMs(b, now);
  const total = regular + (gsOn ? gsMs(b, now) : 0);
  return {
    aId: b.a ? b.a.id : null,
    bId: b.b ? b.b.id : null,
    win: b.winner,
    type: b.winType,
    a: copy(b.score.a),
    b: copy(b.score.b),
    sec: Math.round(Math.max(0, total) / 1000),
    gs: gsOn,
    at: now,
    tatami: b.tatami,
  };
}

export const Board = Object.freeze({
  hajime, mate, osae, toketa, pain, painStop, add, adjust, tick, finishManual, result,
});
