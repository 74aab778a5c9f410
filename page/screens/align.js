// Clock alignment of the displays. A running clock is stored as a start moment
// of the remote's own clock, and the clocks of a hall's devices differ by
// seconds; so every window keeps, per mat, an offset that makes its display
// count from the moment a new start arrived. The remote of a mat never shifts.
import { ui } from '../secretary/shell.js';

// The latest start moment of a board: the running match clock, the hold, the submission hold.
export function startMoment(b) {
  if (!b) return 0;
  const t = b.time || {};
  return Math.max(t.running ? Number(t.since) || 0 : 0, Number(b.osae && b.osae.since) || 0, Number(b.pain && b.pain.since) || 0);
}

// One arrival: the record {last, off} of the mat before it (or undefined), the
// board's start moment, local now, and whether this window runs the mat's remote.
export function alignStep(rec, start, now, own) {
  let off = rec ? rec.off : 0;
  if (own) off = 0;
  else if (rec && rec.seen && start !== 0 && start !== rec.last) off = now - start;
  return { last: start, off, seen: true };
}

const records = new Map();      // mat number → {last, off, seen}

// The moment at which this window shows the times of a mat.
export function matNow(mat, now) {
  const r = records.get(Number(mat));
  return now - (r ? r.off : 0);
}

function arrived(id, board) {
  const m = /^t(\d+)$/.exec(id || '');
  if (!m || !board) return;
  const mat = Number(m[1]);
  const own = ui.route === 'tatami' && Number(ui.tat) === mat;
  records.set(mat, alignStep(records.get(mat), startMoment(board), Date.now(), own));
}

export const hooks = { board: arrived };
