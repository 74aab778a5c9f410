// The rules of a mat's board that every screen reading it shares: the mat
// remote, the scoreboard, the info board, the chief judge view, the record
// sheet and the video overlay. What the clock shows, the bout's label, the
// short name and the colour word of a side, the sambo penalty marks, and what
// counts as running on a board (the one list the displays align their clocks
// by and the remote stops and undoes by). Pure functions of (board, now).
// The board's `seq` rule lives with the board in the engine (`JE.nextSeq`,
// `JE.staleBoard`), as the stores compare it too.
import { JE } from '../engine/index.js';
import { hasClock } from '../data/state.js';

// A board with a bout on it (a clock), not just a called mat. Defined with the
// data, as the advertising rules ask it as well.
export { hasClock };

export const SIDES = Object.freeze(['a', 'b']);

// ---- what the board shows ---------------------------------------------------------

// The main clock: the regular time left, or "+" and the golden-score time.
export const clockText = (b, now) => (b.gs ? '+' + JE.fmtClock(JE.gsMs(b, now)) : JE.fmtClock(JE.remainMs(b, now)));

// A bout's label in the hall's letters; a round-robin bout has none.
export const boutLabel = label => (label && label !== 'Круговая' ? JE.cyrLabel(label) : '');

// The short name of the mat's screens: the first two words of the full name.
export const twoWords = n => String(n == null ? '' : n).trim().split(/\s+/).filter(Boolean).slice(0, 2).join(' ');

// The colour of a side in the sport's words («красный», «белый», «синий»).
export const colourWord = (sport, side) => JE.sportInfo(sport)[side === 'a' ? 'a' : 'b'].word;

// The remark, first of the penalty marks (sambo and the games). In the boards'
// narrow face «З» in a circle is the digit 3: every screen that draws the mark
// gives it the class `zmark`, which writes it as the small letter of the text
// face, wider than tall, the way no digit is drawn.
export const REMARK = 'З';
export const markCls = text => (text === REMARK ? ' zmark' : '');

// Sambo penalty mark of a warning count: remark, first and second warning,
// removal (red); '' for none.
const SAMBO_MARK = ['', REMARK, 'П1', 'П2', 'С'];
export function samboMark(w) {
  const n = Math.max(0, Math.min(4, Number(w) || 0));
  return { text: SAMBO_MARK[n], red: n >= 4 };
}

// ---- what runs on a board ----------------------------------------------------------

// The stopwatches of a board, each a map side → {acc, start[, pen]}: no-show
// before the bout, medical during it. Their figures show on the displays too.
export const STOPWATCHES = Object.freeze(['ns', 'med']);
export const stopwatchRuns = t => !!(t && t.start);
export const timerMs = (t, now) => (t ? (t.acc || 0) + (t.start ? Math.max(0, now - t.start) : 0) : 0);
export const clockRuns = b => !!(b && b.time && b.time.running);
// A hold (`osae`) or a submission hold (`pain`) in progress.
export const holdRuns = (b, kind) => !!(b && b[kind] && b[kind].side);

// The start moments a board can carry, each in its own slot: the running
// clock's, the hold's, the submission hold's and the running no-show and
// medical stopwatches'; 0 where nothing runs.
export function startsOf(b) {
  if (!b) return [];
  const v = x => +x || 0;
  const out = [clockRuns(b) ? v(b.time.since) : 0,
    holdRuns(b, 'osae') ? v(b.osae.since) : 0,
    holdRuns(b, 'pain') ? v(b.pain.since) : 0];
  for (const f of STOPWATCHES) {
    for (const side of SIDES) {
      const t = b[f] && b[f][side];
      out.push(stopwatchRuns(t) ? v(t.start) : 0);
    }
  }
  return out;
}

// The latest start moment of a board; 0 when nothing runs.
export const startOf = b => Math.max(0, ...startsOf(b));
