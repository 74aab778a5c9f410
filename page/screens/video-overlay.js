// What every recorded frame carries over the camera picture: the mini
// scoreboard in the top right corner and the referee record sheet in the
// bottom right corner, drawn on a 2D canvas context. A replay thus shows the
// official state of the bout at each moment. Reads only the board and `now`.
import { JE } from '../engine/index.js';
import { recordMarks, timeScale, rulerTicks, fmtNear, sumText } from './record.js';
import { clockText } from './mat.js';

const R = Math.round;
const cut = (s, n) => Array.from(String(s == null ? '' : s)).slice(0, n).join('');
const font = (weight, px) => weight + ' ' + Math.max(1, R(px)) + 'px Arial';
// The small texts (category, clubs, state word, wall clock, ruler) scaled with
// the rest would be 6–9 px at 720p, readable only zoomed in: never below 11 px
// at 720p, in proportion at other heights.
const SMALL_MIN = 11;
const small = (weight, px, H) => font(weight, Math.max(px, SMALL_MIN * H / 720));
const A_FILL = '#c81e2b', B_FILL = '#1d4ed8', YELLOW = '#facc15';

// Score and penalty texts of one side, as the sport writes them.
export function sideTexts(b, side) {
  const s = (b.score && b.score[side]) || {};
  if (b.sport === 'zeved') return [String(JE.zevedPts(b, side)), s.w ? 'пр ' + s.w : ''];
  if (b.sport === 'games') return [String(JE.gamesPts(b, side)), JE.penLabel(s.w)];
  return [(s.i ? 'I ' : '') + (s.w || 0) + ' ' + (s.y || 0), s.s ? 'ш ' + s.s : ''];
}

export function stateWord(b) {
  if (b.phase === 'end') return b.winner ? 'ПОБЕДА ' + (b.winner === 'a' ? 'КРАСНОГО' : 'СИНЕГО') : 'КОНЕЦ';
  if (b.phase === 'decision') return 'РЕШЕНИЕ СУДЕЙ';
  return b.phase === 'live' ? '' : 'ПАУЗА';
}

function text(g, t, x, y, align, base, fill, f, maxWidth) {
  g.font = f; g.fillStyle = fill; g.textAlign = align; g.textBaseline = base;
  if (maxWidth) g.fillText(t, x, y, maxWidth); else g.fillText(t, x, y);
}

// Where the mini scoreboard sits: the panel's rows start at `top`, its title
// strip is above them, `x0` is its left edge.
function boardLayout(W, H) {
  const i = H / 720 / 2 * 0.85;
  const row = R(64 * i), l = R(12 * H / 720), top = R(l + 30 * i), m = R(0.24 * W), h = R(170 * i);
  return { i, row, l, top, m, h, x0: W - l - (m + h), strip: R(30 * i) };
}

function miniBoard(g, W, H, b, o) {
  const { i, row, top, m, h, x0, strip } = boardLayout(W, H);
  g.globalAlpha = 0.9; g.fillStyle = '#0b1220'; g.fillRect(x0, top - strip, m + h, strip); g.globalAlpha = 1;
  let cat = b.catName || '';
  if (b.sport === 'games') cat = cat.replace(/^Игра /, '');
  text(g, cut(o.matWord + ' ' + o.mat + '  ·  ' + cat, 90), x0 + R(10 * i), top - strip / 2, 'left', 'middle', '#e2e8f0', small(600, 17 * i, H));
  for (const [k, side] of [[0, 'a'], [1, 'b']]) {
    const y = top + k * row;
    g.globalAlpha = 0.92; g.fillStyle = side === 'a' ? A_FILL : B_FILL; g.fillRect(x0, y, m, row); g.globalAlpha = 1;
    if (b.phase === 'end' && b.winner === side) { g.fillStyle = YELLOW; g.fillRect(x0, y, R(10 * i), row); }
    const ath = b[side] || {};
    text(g, cut(JE.shortName(ath.name).toUpperCase(), 26), x0 + R(22 * i), y + R(row * 0.38), 'left', 'middle', '#fff', font('bold', 27 * i));
    text(g, cut(ath.club, 40), x0 + R(22 * i), y + R(row * 0.76), 'left', 'middle', '#e5e7eb', small('normal', 16 * i, H));
    const [score, pen] = sideTexts(b, side);
    text(g, score, x0 + m - R(16 * i), y + R(row / 2), 'right', 'middle', '#fff', font('bold', 44 * i));
    if (pen) text(g, pen, x0 + m - R(90 * i), y + R(row / 2), 'right', 'middle', '#fde047', font('bold', 20 * i));
  }
  const cx = x0 + m;
  g.globalAlpha = 0.92; g.fillStyle = '#000'; g.fillRect(cx, top, h, 2 * row); g.globalAlpha = 1;
  const mid = cx + R(h / 2);
  // The state word and the wall clock, raised to 11 px, no longer fit at
  // their places: they stack up from the panel's bottom, the clock above them.
  const small1 = Math.max(16 * i, SMALL_MIN * H / 720), small2 = Math.max(14 * i, SMALL_MIN * H / 720);
  const wallY = Math.min(R(1.85 * row), 2 * row - R(0.6 * small2));
  const wordY = Math.min(R(1.55 * row), wallY - R(1.05 * small1));
  const clockY = Math.min(R(0.85 * row), wordY - R(0.5 * small1) - R(0.4 * 52 * i));
  text(g, clockText(b, o.now), mid, top + clockY, 'center', 'middle', b.phase === 'live' ? '#fff' : '#fbbf24', font('bold', 52 * i));
  const word = stateWord(b);
  // «ПОБЕДА КРАСНОГО» at that size is wider than the panel: narrowed to fit, never over the score
  const inside = h - R(8 * i);
  if (word) text(g, word, mid, top + wordY, 'center', 'middle', '#cbd5e1', font(600, small1), inside);
  text(g, new Date(o.wall).toLocaleTimeString('ru-RU'), mid, top + wallY, 'center', 'middle', '#94a3b8', font('normal', small2), inside);
}

const LETTERS = { a: ['К', A_FILL, '#fff'], b: ['С', B_FILL, '#fff'] };

// Where the record sheet sits: `f` its left edge, `m` its top, `r` its width.
function sheetLayout(W, H) {
  const n = H / 720 * 0.82;
  const r = R(0.34 * W), c = R(40 * n), d = R(26 * n), u = R(12 * n);
  return { n, r, c, d, u, f: W - r - u, m: H - u - d - 2 * c - R(18 * n) };
}

function sheet(g, W, H, b, o) {
  const { n, r, c, d, u, f, m } = sheetLayout(W, H);
  const cell = R(34 * n);
  const tl = f + cell + R(14 * n);
  const tw = r - cell - R(14 * n) - R(64 * n) - R(10 * n);
  g.save();
  g.shadowColor = 'rgba(0,0,0,0.9)'; g.shadowBlur = R(4 * n); g.shadowOffsetX = 0; g.shadowOffsetY = Math.max(1, R(n));
  text(g, 'СУДЕЙСКАЯ ЗАПИСКА', f, m + d / 2, 'left', 'middle', '#e2e8f0', font('bold', 15 * n));
  text(g, b.sport === 'judo' ? 'I–W–Y' : 'Баллы', f + r, m + d / 2, 'right', 'middle', '#e2e8f0', font('bold', 15 * n));
  const marks = recordMarks(b);
  const scale = timeScale(b, marks, o.now);
  const rows = m + d;
  g.fillStyle = 'rgba(255,255,255,0.18)';
  for (const [ms, pct] of rulerTicks(scale)) {
    const x = tl + R(tw * pct / 100);
    g.fillRect(x, rows, 1, 2 * c);
    text(g, fmtNear(ms), x, rows + 2 * c + R(9 * n), 'center', 'middle', '#94a3b8', small('normal', 11 * n, H));
    g.fillStyle = 'rgba(255,255,255,0.18)';
  }
  g.fillStyle = 'rgba(255,255,255,0.25)'; g.fillRect(f, rows + c, r, 1);
  for (const [k, side] of [[0, 'a'], [1, 'b']]) {
    const y = rows + k * c, mid = y + R(c / 2);
    let [letter, bg, ink] = LETTERS[side];
    if (b.sport === 'judo') { letter = side === 'a' ? 'Б' : 'С'; if (side === 'a') { bg = '#f8fafc'; ink = '#000'; } }
    g.fillStyle = bg; g.fillRect(f + R(6 * n), y + R(5 * n), cell - R(6 * n), c - 2 * R(5 * n));
    text(g, letter, f + R(6 * n) + R((cell - R(6 * n)) / 2), mid, 'center', 'middle', ink, font('bold', 16 * n));
    let prev = -Infinity;
    for (const mk of marks[side]) {
      let x = tl + Math.min(tw, tw * mk.at / scale);
      x = Math.min(tl + tw, Math.max(x, prev + 24 * n));
      prev = x;
      x = R(x);
      const rad = R(12 * n);
      const colour = mk.med ? '#4ade80' : (mk.warn || mk.boxed) ? '#fde047' : '#fff';
      if (mk.circled) { g.strokeStyle = '#fff'; g.lineWidth = Math.max(1, R(2 * n)); g.beginPath(); g.arc(x, mid, rad, 0, Math.PI * 2); g.stroke(); }
      if (mk.boxed) { g.strokeStyle = '#fde047'; g.lineWidth = Math.max(1, R(2 * n)); g.strokeRect(x - rad, mid - rad, 2 * rad, 2 * rad); }
      text(g, mk.text, x, mid, 'center', 'middle', colour, font('bold', (Array.from(mk.text).length > 2 ? 12 : 16) * n));
    }
    text(g, sumText(b, side), f + r - R(10 * n), mid, 'right', 'middle', '#fff', font('bold', 20 * n));
  }
  g.restore();
}

// The two boxes [x, y, w, h] (even edges) that hold everything the overlay
// can draw at W × H, whatever the board: the mini scoreboard's panel (its
// title strip may run on to the right edge) and the record sheet with its
// shadow. The recorder's thread blends only these into the camera picture, so
// it never has to search a whole frame for what was drawn.
export function overlayZones(W, H) {
  const pad = Math.ceil(8 * H / 720), ev = v => Math.max(0, v) & ~1, We = ev(W), He = ev(H);
  const bl = boardLayout(W, H), sl = sheetLayout(W, H);
  const bx = ev(bl.x0 - pad), by = ev(bl.top - bl.strip - pad), bEnd = Math.min(He, ev(bl.top + 2 * bl.row + pad + 1));
  const sx = ev(sl.f - pad), sy = ev(sl.m - pad);
  return [[bx, by, We - bx, bEnd - by], [sx, sy, We - sx, He - sy]];
}

// The overlay of one frame. o = {mat, matWord, now, wall}.
export function drawOverlay(g, W, H, b, o) {
  if (!b || !b.time) return;
  miniBoard(g, W, H, b, o);
  sheet(g, W, H, b, o);
}
