// The referee record sheet: the course of one bout, read entirely from the
// board's log, as marks on a time scale for each side, with sums, the result
// and the summary stored with the result. This file holds the pure parts
// (marks, scale, positions, summary, texts) and the markup of the table, so the
// chief judge view and the printed sheet draw exactly what the remote shows.
import { JE } from '../engine/index.js';
import { elapsedMs } from './bout.js';
import { timerMs } from './mat.js';
import { html } from '../secretary/html.js';
import { docFrame } from '../common/docs.js';

export const SCALE_STEP = 30000;
export const SCALE_ROOM = 1000;
export const DEFAULT_SCALE = 120000;
export const POS_CAP = 97;
export const MIN_GAP = 8;

const SAMBO_KINDS = { p4: '4', p2: '2', p1: '1' };
const JUDO_KINDS = { i: 'I', w: 'W', y: 'Y', h: 'H' };
const GAMES_KINDS = { p: '1' };

// Score kinds that give a plain mark, and the kind that is a warning, per sport.
function sportKinds(sport) {
  if (sport === 'zeved') return { plain: SAMBO_KINDS, warn: 'w' };
  if (sport === 'games') return { plain: GAMES_KINDS, warn: 'w' };
  return { plain: JUDO_KINDS, warn: 's' };
}

const opp = side => (side === 'a' ? 'b' : 'a');

function removeLast(list, pred) {
  for (let i = list.length - 1; i >= 0; i--) if (pred(list[i])) { list.splice(i, 1); return true; }
  return false;
}

// board → {a: [mark], b: [mark]}; a mark is {side, text, kind, at, circled,
// boxed, warn, med}.
export function recordMarks(board) {
  const rows = { a: [], b: [] };
  const sport = (board && board.sport) || 'judo';
  const { plain, warn } = sportKinds(sport);
  const nWarn = { a: 0, b: 0 };
  const push = (side, text, kind, at, flags) => rows[side].push(Object.assign(
    { side, text, kind, at, circled: false, boxed: false, warn: false, med: false }, flags || {}));
  const log = (board && Array.isArray(board.log)) ? board.log : [];
  for (const e of log) {
    if (!e || (e.side !== 'a' && e.side !== 'b')) continue;
    const side = e.side, at = typeof e.at === 'number' ? e.at : 0;
    if (e.e === 'score') {
      const d = Math.round(+e.delta || 0);
      if (e.kind === warn) {
        for (let u = 0; u < Math.abs(d); u++) {
          if (d > 0) {
            const n = ++nWarn[side];
            if (sport === 'judo') push(side, n >= 4 ? 'H' : 'SH' + n, 'pen', at, { warn: true });
            else if (n === 1) push(side, 'О', 'pen', at, { warn: true });
            else if (n === 2 || n === 3) push(opp(side), String(n - 1), 'penpt', at, { boxed: true });
            else if (n === 4) push(side, 'С', 'pen', at, { warn: true });
          } else if (nWarn[side] > 0) {
            const n = nWarn[side]--;
            if (sport !== 'judo' && (n === 2 || n === 3)) removeLast(rows[opp(side)], m => m.kind === 'penpt');
            else removeLast(rows[side], m => m.kind === 'pen');
          }
        }
      } else if (Object.prototype.hasOwnProperty.call(plain, e.kind)) {
        if (d > 0) for (let u = 0; u < d; u++) push(side, plain[e.kind], e.kind, at);
        else for (let u = 0; u < -d; u++) removeLast(rows[side], m => m.kind === e.kind);
      }
    } else if (e.e === 'osae') {
      if (sport === 'zeved') {
        if ((+e.ms || 0) >= 20000) {
          for (let k = 0; k < 3; k++) if (!removeLast(rows[side], m => m.kind === 'os2')) break;
          push(side, '4', 'os4', at, { circled: true });
        } else push(side, '2', 'os2', at, { circled: true });
      } else if (sport === 'judo' && JUDO_KINDS[e.kind] && e.kind !== 'h') {
        push(side, JUDO_KINDS[e.kind], e.kind, at, { circled: true });
      }
    } else if (e.e === 'med') {
      push(side, '✚', 'med', at, { med: true });
    } else if (e.e === 'act' && sport === 'zeved') {
      if ((+e.delta || 0) > 0) push(side, 'А', 'act', at);
      else removeLast(rows[side], m => m.kind === 'act');
    }
  }
  return rows;
}

// The time scale: the bout's limit, grown in 30 s steps so that the latest mark
// (or the bout time now, whichever is later) has a second of room after it.
export function timeScale(board, marks, now) {
  const limit = (board && board.time && board.time.limit) || DEFAULT_SCALE;
  let latest = elapsedMs(board, now);
  for (const side of ['a', 'b']) for (const m of (marks && marks[side]) || []) latest = Math.max(latest, m.at);
  return Math.max(limit, Math.ceil((latest + SCALE_ROOM) / SCALE_STEP) * SCALE_STEP);
}

export const rulerStep = scale => (scale <= 240000 ? 30000 : 60000);

// Ruler marks: [ms, percent] at 0, one step, two steps … up to the scale.
export function rulerTicks(scale) {
  const step = rulerStep(scale), out = [];
  for (let t = 0; t <= scale; t += step) out.push([t, (t / scale) * 100]);
  return out;
}

// Positions in percent of one row's marks: time over scale, capped at 97 %,
// and never closer than 8 % to the previous mark of the row.
export function markPositions(row, scale) {
  const out = [];
  let prev = null;
  for (const m of row) {
    let p = Math.min(POS_CAP, (m.at / scale) * 100);
    if (prev != null && p < prev + MIN_GAP) p = prev + MIN_GAP;
    out.push(p);
    prev = p;
  }
  return out;
}

// m:ss, seconds rounded to the nearest (marks and the ruler).
export function fmtNear(ms) {
  const s = Math.round(Math.max(0, ms) / 1000);
  return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
}
// m:ss, seconds rounded down (stopwatches).
export function fmtDown(ms) {
  const s = Math.floor(Math.max(0, ms) / 1000);
  return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
}

export const markText = m => (m.boxed ? '[' + m.text + ']' : m.circled ? '(' + m.text + ')' : m.text);

// Stored with the result: each side's marks as [bout time, text] and the total
// medical time of each side.
export function recordSummary(board, now) {
  const marks = recordMarks(board);
  const med = side => Math.round(timerMs(board && board.med && board.med[side], now));
  return {
    a: marks.a.map(m => [m.at, markText(m)]),
    b: marks.b.map(m => [m.at, markText(m)]),
    medA: med('a'),
    medB: med('b'),
  };
}

export const RESULT_DESC = {
  ippon: 'чистая победа (иппон)', awasete: 'два вадза-ари', waza: 'по вадза-ари', yuko: 'по юко',
  hansoku: 'хансоку-маке', chist: 'чистая победа', sub: 'болевой приём', adv: 'явное преимущество (8 баллов)',
  snyat: 'снятие соперника', points: 'по баллам', warn: 'по предупреждениям', act: 'по активности',
  early: 'досрочная победа', decision: 'решение судей', hantei: 'решение судей', fusen: 'неявка соперника',
  kiken: 'отказ соперника',
};

const comma = x => String(x).replace('.', ',');

// Judo score as written on the sheet: "I", count + "W", count + "Y" (a count of
// 1 unwritten), or "0".
export function judoScoreText(s) {
  s = s || {};
  const parts = [];
  if (s.i > 0) parts.push('I');
  if (s.w > 0) parts.push((s.w > 1 ? s.w : '') + 'W');
  if (s.y > 0) parts.push((s.y > 1 ? s.y : '') + 'Y');
  return parts.length ? parts.join(' ') : '0';
}

// The "Сумма баллов" cell of a side.
export function sumText(board, side) {
  if (board.sport === 'zeved') return String(JE.zevedPts(board, side));
  if (board.sport === 'games') return String(JE.gamesPts(board, side));
  const s = (board.score && board.score[side]) || {};
  return [s.i || 0, s.w || 0, s.y || 0].join('–');
}

// The "Результат" cell of a side, as data: null without a winner, else
// {win, score, desc (winner only), circle (sambo: the row's own circle points)}.
export function resultCell(board, side, settings, now) {
  if (!board || !board.winner || board.phase !== 'end') return null;
  const win = board.winner === side;
  const o = opp(side);
  let score, circle = null;
  if (board.sport === 'zeved') {
    const res = JE.Board.result(board, now);
    const [w, l] = JE.zevedCirclePts(res, settings);
    score = win ? comma(l) + ' : ' + comma(w) : comma(w) + ' : ' + comma(l);
    circle = comma(win ? w : l);
  } else if (board.sport === 'games') {
    score = JE.gamesPts(board, side) + ' : ' + JE.gamesPts(board, o);
  } else {
    score = judoScoreText(board.score[side]) + ' : ' + judoScoreText(board.score[o]);
  }
  return { win, score, desc: win ? (RESULT_DESC[board.winType] || '') : '', circle };
}

// ---- markup ------------------------------------------------------------------

const LETTER = { zeved: ['К', 'С'], games: ['К', 'С'], judo: ['Б', 'С'] };

function markHtml(m, pos) {
  const cls = 'rec-mark' + (m.circled ? ' circ' : '') + (m.boxed ? ' box' : '') + (m.warn ? ' warn' : '') + (m.med ? ' med' : '');
  return html`<span class="${cls}" style="left:${pos.toFixed(2)}%"><span class="rec-sym">${m.text}</span><span class="rec-t">${fmtNear(m.at)}</span></span>`;
}

// The record table: one row per side, marks on the bout's time scale.
export function recordTable(board, settings, now) {
  const sport = board.sport || 'judo';
  const marks = recordMarks(board);
  const scale = timeScale(board, marks, now);
  const ticks = rulerTicks(scale);
  const grid = ticks.slice(1, -1).map(t => html`<i style="left:${t[1].toFixed(2)}%"></i>`);
  const row = side => {
    const pos = markPositions(marks[side], scale);
    const med = board.med && board.med[side];
    const res = resultCell(board, side, settings, now);
    const letter = (LETTER[sport] || LETTER.judo)[side === 'a' ? 0 : 1];
    return html`<tr class="rec-${side}">
      <td class="rec-letter">${letter}</td>
      <td class="rec-name"><b>${(board[side] && board[side].name) || '—'}</b>${med ? html`<div class="rec-med" data-live="recmed-${side}">✚ Врач: ${fmtDown(timerMs(med, now))}</div>` : ''}</td>
      <td class="rec-course"><div class="rec-line">${grid}${marks[side].map((m, i) => markHtml(m, pos[i]))}</div></td>
      <td class="rec-sum">${sumText(board, side)}</td>
      <td class="rec-res">${res ? html`${res.win ? html`<b>Победа</b>` : 'Поражение'} ${res.score}${res.desc ? html`<br>${res.desc}` : ''}${res.circle != null ? html`<br>Баллы в круге: <b>${res.circle}</b>` : ''}` : ''}</td>
    </tr>`;
  };
  return html`<table class="rec" data-sport="${sport}">
    <thead><tr><th class="rec-letter"></th><th class="rec-name">Фамилия, имя</th>
      <th class="rec-course">Ход схватки<div class="rec-ruler">${ticks.map(t => html`<span style="left:${t[1].toFixed(2)}%">${fmtNear(t[0])}</span>`)}</div></th>
      <th class="rec-sum">${sport === 'judo' ? 'Сумма (I–W–Y)' : 'Сумма баллов'}</th><th class="rec-res">Результат</th></tr></thead>
    <tbody>${row('a')}${row('b')}</tbody></table>`;
}

const circ = t => html`<span class="rec-sym circ">${t}</span>`;
const box = t => html`<span class="rec-sym box">${t}</span>`;
const MED_LEGEND = ' ✚ — вызов врача (под фамилией — общее время помощи).';

export function recordLegend(sport) {
  if (sport === 'zeved') return html`<p class="rec-legend">К — красный, С — синий. Броски — 4, 2, 1; удержание — в кружке (${circ('2')} ${circ('4')}); оценки стоят на шкале времени схватки, под оценкой — время; О — замечание; баллы за предупреждения соперника — в квадрате (1-е — ${box('1')}, 2-е — ${box('2')}) в строке получившего; С — снятие; А — активность.${MED_LEGEND}</p>`;
  if (sport === 'games') return html`<p class="rec-legend">К — красный, С — синий. Баллы — 1; оценки стоят на шкале времени схватки, под оценкой — время; О — замечание; баллы за предупреждения соперника — в квадрате (${box('1')}, ${box('2')}) в строке получившего.${MED_LEGEND}</p>`;
  return html`<p class="rec-legend">Б — белый, С — синий. I — иппон, W — вадза-ари, Y — юко; оценка за удержание — в кружке; оценки стоят на шкале времени схватки, под оценкой — время; SH1, SH2, SH3 — шидо, H — хансоку-маке. Сумма: иппон–вадза-ари–юко (I–W–Y).${MED_LEGEND}</p>`;
}

// The card under the mat remote's desk. `open` is this window's choice.
export function recordCard(board, settings, now, open) {
  return html`<section class="card rec-card">
    <div class="rec-head"><h3>Судейская записка <small>${board.catName || ''}, схватка №${board.no || ''}</small></h3>
      <span class="rec-btns"><button type="button" class="btn" data-act="secPrint">Печать</button>
      <button type="button" class="btn" data-act="secToggle">${open ? 'Свернуть' : 'Развернуть'}</button></span></div>
    ${open ? html`<div class="rec-wrap">${recordTable(board, settings, now)}</div>${recordLegend(board.sport)}
    <label class="rec-note">Заметки<textarea id="secnote" data-keep rows="2" placeholder="Например: травма, вызов врача, протест тренера…">${board.note || ''}</textarea></label>` : ''}
  </section>`;
}

// ---- printed sheet -------------------------------------------------------------

const REC_PRINT_CSS = `@page{size:A4 landscape;margin:0}body{margin:14mm;font:13px Arial,sans-serif}
.rec .rec-a td.rec-letter{background:#f6c4c4;color:#000}.rec .rec-b td.rec-letter{background:#c4d6f6;color:#000}
.rec[data-sport=judo] .rec-a td.rec-letter{background:none}
.rec-line-doc{text-align:center;margin:6px 0 10px}
.rec-notes{white-space:pre-wrap;margin:10px 0}
.rec-signs{display:grid;grid-template-columns:1fr 1fr;gap:14px 40px;margin-top:22px}
*{-webkit-print-color-adjust:exact;print-color-adjust:exact}`;

// The sheet on one A4 landscape page, with the signature lines of the crew.
export function recordDocument(board, settings, now) {
  const judo = board.sport === 'judo';
  const label = board.label ? ' (' + JE.cyrLabel(board.label) + ')' : '';
  const line = (board.catName || '') + ' · ' + (judo ? 'Татами' : 'Ковёр') + ' ' + (board.tatami || '') +
    ' · схватка №' + (board.no || '') + label + ' · время схватки ' + fmtNear(elapsedMs(board, now)) +
    (board.gs ? ' (с золотым счётом)' : '');
  const note = String(board.note || '');
  const body = html`<div class="rec-line-doc">${line}</div>
${recordTable(board, settings, now)}
${recordLegend(board.sport)}
${note.trim() ? html`<div class="rec-notes"><b>Заметки:</b> ${note}</div>` : ''}
<div class="rec-signs"><div>Рефери ________________</div><div>Руководитель ковра ________________</div><div>Боковой судья ________________</div><div>Секретарь ________________</div></div>`;
  return docFrame('Судейская записка', body, [], { css: REC_PRINT_CSS });
}

export const recordFileName = board => 'sekretarskaya-zapiska-' + (board.no || '') + '.html';
