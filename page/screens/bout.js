// What the mat remote adds on top of the match board: the elapsed bout time
// stamped on log entries, the no-show and medical stopwatches, start and stop
// with those stopwatches, undo that never rewinds a running clock, and the
// preparation of every board write (seq, endAt, which sounds it triggers).
// Pure functions of (board, now): no DOM, no storage, no clock reads.
import { JE } from '../engine/index.js';
import { hasClock, timerMs, stopwatchRuns as running, clockRuns, SIDES } from './mat.js';

export const NS_STEP = 30000;      // one no-show warning per 30 s …
export const NS_MAX_PEN = 3;       // … at most three of them …
export const NS_DEFEAT = 120000;   // … and the bout is lost at 2 min
export const HIST_DEPTH = 40;

export const other = side => (side === 'a' ? 'b' : 'a');
// The video recorder reads `hasClock` from here.
export { hasClock };

// The main button of the remote, started and running, by sport; the camera's
// idle line names the same word the secretary presses to start a bout.
export const MAIN_LABEL = Object.freeze({ zeved: ['Борьба', 'Стоп'], judo: ['Hajime', 'Matte'], games: ['Старт', 'Стоп'] });
export const mainLabel = sport => MAIN_LABEL[sport] || MAIN_LABEL.judo;
const isRB = sport => sport === 'zeved' || sport === 'games';

// Bout time used so far: the regular time used, or in golden score the whole
// limit plus the golden-score time.
export function elapsedMs(b, now) {
  if (!hasClock(b)) return 0;
  const limit = b.time.limit || 0;
  if (b.gs) return limit + JE.gsMs(b, now);
  return Math.max(0, limit - Math.max(0, JE.remainMs(b, now)));
}

// ---- stopwatches (no-show `ns`, medical `med`): {acc, start[, pen]} ----------

const stopped = (t, now) => Object.assign({}, t, { acc: timerMs(t, now), start: 0 });
const started = (t, now) => Object.assign({}, t, { start: now });

function withTimer(b, field, side, t) {
  const map = Object.assign({}, b[field] || {});
  if (t) map[side] = t; else delete map[side];
  const nb = Object.assign({}, b, { [field]: map });
  if (!Object.keys(map).length) delete nb[field];
  return nb;
}

function stopAll(b, field, now) {
  let nb = b;
  for (const side of SIDES) {
    const t = nb[field] && nb[field][side];
    if (running(t)) nb = withTimer(nb, field, side, stopped(t, now));
  }
  return nb;
}

// "Неявка" / "Явка": start the side's no-show stopwatch from where it stood, or
// stop it. Only before the bout starts.
export function nsToggle(b, side, now) {
  if (!hasClock(b) || b.phase !== 'ready') return b;
  const t = b.ns && b.ns[side];
  if (running(t)) return withTimer(b, 'ns', side, stopped(t, now));
  return withTimer(b, 'ns', side, started(t || { acc: 0, pen: 0 }, now));
}

// "Сброс": the stopwatch goes; the warnings it already gave stay on the board.
export function nsReset(b, side) {
  if (!b || !b.ns || !b.ns[side]) return b;
  return withTimer(b, 'ns', side, null);
}

// The no-show rule, run by the clock loop before the bout starts: a warning to
// the absent side at every 30 s (at most three), defeat by `fusen` at 2 min.
// Judo only measures. Returns the new board, or null when nothing is due.
export function noShowStep(b, now) {
  if (!hasClock(b) || b.phase !== 'ready' || !b.ns || !isRB(b.sport)) return null;
  let nb = b;
  for (const side of SIDES) {
    const t = nb.ns && nb.ns[side];
    if (!running(t)) continue;
    const el = timerMs(t, now);
    if (el >= NS_DEFEAT) {
      nb = withTimer(nb, 'ns', side, stopped(t, now));
      return JE.Board.finishManual(nb, other(side), 'fusen', now);
    }
    const due = Math.min(NS_MAX_PEN, Math.floor(el / NS_STEP));
    const pen = t.pen || 0;
    if (due > pen) {
      for (let k = pen; k < due; k++) nb = JE.Board.add(nb, side, 'w', 1, now);
      nb = withTimer(nb, 'ns', side, Object.assign({}, t, { pen: due }));
      if (nb.phase !== 'ready') break;   // a games stage-1 bout can end on the third warning
    }
  }
  return nb === b ? null : nb;
}

// Start and stop of the main button and Space: stop → `mate`; start → first the
// running no-show stopwatches (before the first start), then the medical ones,
// then `hajime`. All of it is one board.
export function toggle(b, now) {
  if (!hasClock(b)) return b;
  if (b.phase === 'live') return JE.Board.mate(b, now);
  if (b.phase !== 'ready' && b.phase !== 'paused') return b;
  let nb = b;
  if (nb.phase === 'ready') nb = stopAll(nb, 'ns', now);
  nb = stopAll(nb, 'med', now);
  const go = JE.Board.hajime(nb, now);
  return go === nb ? b : go;
}

// "✚ Врач" / "■ Стоп": a live bout is stopped first (a running hold is settled
// by `mate`); starting the stopwatch puts a medical mark into the log.
export function medToggle(b, side, now) {
  if (!hasClock(b) || (b.phase !== 'live' && b.phase !== 'paused')) return b;
  const t = b.med && b.med[side];
  if (running(t)) return withTimer(b, 'med', side, stopped(t, now));
  let nb = b.phase === 'live' ? JE.Board.mate(b, now) : b;
  if (nb === b) nb = Object.assign({}, b);
  nb = withTimer(nb, 'med', side, started(t || { acc: 0 }, now));
  nb.log = (nb.log || []).concat([{ e: 'med', side }]);
  return nb;
}

// Undo: the earlier board comes back, but a clock that runs now and was running
// then keeps the time it shows (undo never rewinds a running clock). The notes
// and the no-show stopwatches are outside the history, so they stay as they
// are now: the earlier board's stopwatch, still running and past the warning
// or the defeat it gave, would make the clock loop give it again at once.
export function undoTo(prev, cur, now) {
  let nb = Object.assign({}, prev);
  if (cur && hasClock(prev) && hasClock(cur) && clockRuns(prev) && !clockRuns(cur) && !!prev.gs === !!cur.gs) {
    nb.time = Object.assign({}, prev.time, { remain: JE.remainMs(cur, now), gsMs: JE.gsMs(cur, now), since: now });
  }
  if (cur && cur.matchId === prev.matchId) {
    for (const k of ['note', 'ns']) { if (cur[k] !== undefined) nb[k] = cur[k]; else delete nb[k]; }
  }
  return nb;
}

// Every board the remote writes goes through here: `seq` continues the count of
// the board it replaces, log entries get their bout time, `endAt` marks the
// first arrival in `end`. Returns the board to store and the sounds it causes.
export function prepareWrite(cur, nb, now) {
  const out = Object.assign({}, nb);
  out.seq = JE.nextSeq(cur);
  if (Array.isArray(nb.log) && nb.log.some(e => e && e.at == null)) {
    const at = elapsedMs(nb, now);
    out.log = nb.log.map(e => (e && e.at == null ? Object.assign({}, e, { at }) : e));
  }
  if (out.phase === 'end') {
    if (!(cur && cur.matchId === out.matchId && cur.phase === 'end' && cur.endAt)) out.endAt = now;
    // an ended bout counts no more medical or no-show time
    Object.assign(out, stopAll(stopAll(out, 'med', now), 'ns', now));
  } else delete out.endAt;
  // Counters are compared within one bout: a new pair starts them afresh and
  // must not ring the end signal of the bout it replaces.
  const same = !!cur && hasClock(cur) && cur.matchId === out.matchId && cur.catId === out.catId;
  const sounds = {
    bell: same && out.bell !== cur.bell,
    beep: same && (out.beep || 0) !== (cur.beep || 0),
  };
  return { board: out, sounds };
}

// The undo history of one mat after a write: the current board pushed, at most
// 40 kept, the oldest dropped first.
export function pushHistory(list, cur) {
  const h = (list || []).concat([cur]);
  return h.length > HIST_DEPTH ? h.slice(h.length - HIST_DEPTH) : h;
}
