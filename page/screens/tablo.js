// The mat scoreboard (route `tablo`): what the hall reads from across the
// room. Idle it names the mat and the pair to get ready; with a board it shows
// four bands (heading, the two athletes, footer with the next pair, the live
// timers and the clock) and the win banner at the end. It writes nothing. A
// render pass happens only when the data it shows change; the 150 ms clock
// loop touches just the clock, the bars and the stopwatch figures.
import { html, raw } from '../secretary/html.js';
import { ui, render, fsButton } from '../secretary/shell.js';
import { state, eff, catList, resolverOf } from '../data/state.js';
import { JE } from '../engine/index.js';
import {
  alignArrival, alignOffset, matNow, nameWords, headingParts, fitFactor,
  holdBar, painBar, holdMarks, fmtUp, judoCards, leadTag,
} from './boards.js';
import { hasClock, twoWords, clockText, timerMs, samboMark, markCls, colourWord, SIDES } from './mat.js';

const matWord = sport => JE.sportInfo(sport).mat.one;

// Club and sports rank of an athlete of the board; the board keeps the names
// even when the athlete was removed since.
function clubRank(p) {
  const a = (p && p.id && state.athletes[p.id]) || {};
  return [(p && p.club) || a.club, a.rank].filter(Boolean).join(', ');
}

function firstQueued(mat, board) {
  return JE.matQueue(catList(), eff(), mat, board, resolverOf)[0] || null;
}

// An athlete of a queue entry: short name, club and rank.
function queued(id) {
  const a = state.athletes[id] || {};
  return { name: twoWords(a.name) || '—', club: a.club || '', rank: a.rank || '', small: [a.club, a.rank].filter(Boolean).join(', ') };
}

function corner() {
  return html`<div class="corner">
${fsButton()}
<button type="button" class="btn" data-act="snd">${ui.sound ? 'Звук включён' : 'Включить звук'}</button>
<button type="button" class="btn" data-act="nav" data-r="turnir">Выйти</button></div>`;
}

// ---- idle -----------------------------------------------------------------------

function stageNote(mat, board) {
  const st = JE.gamesStage(catList(), eff(), mat, board, resolverOf);
  if (!st) return '';
  return html`<div class="tb-stage${st.state === 'pause' ? ' pause' : ''}">${st.title ? html`<b>${st.title}</b>` : ''}<span>${st.line}</span></div>`;
}

function idleView(mat, board) {
  const sport = eff().sport;
  const next = firstQueued(mat, board);
  const ath = id => { const q = queued(id); return html`<div class="tb-ia"><b>${q.name}</b><span>${q.small}</span></div>`; };
  return html`<div class="tb-idle">
<div class="tb-imat">${matWord(sport)} ${mat}</div>
${sport === 'games' ? stageNote(mat, board) : ''}
${next ? html`<div class="tb-iready">Приготовиться вес ${JE.weightLabel(next.cat.w)}</div>
<div class="tb-ipair">${ath(next.st.a)}${ath(next.st.b)}</div>` : html`<div class="tb-iwait">Ожидание схватки</div>`}
</div>`;
}

// ---- with a board ---------------------------------------------------------------

function heading(b, mat) {
  const games = b.sport === 'games';
  const h = headingParts(b.catName, b.label, games);
  let pts, pen;
  if (b.sport === 'judo') {
    pts = html`<div class="tb-ch tb-jh"><span>I</span><span>W</span><span>Y</span></div>`;
    pen = 'Shido';
  } else if (games) {
    pts = html`<div class="tb-ch tb-stagehead">${h.stage || 'Баллы'}</div>`;
    pen = 'Наказания';
  } else {
    pts = html`<div class="tb-ch">Баллы</div>`;
    pen = 'Предупреждения';
  }
  return html`<header class="tb-head">
<div class="tb-hl"><div class="tb-mat">${matWord(b.sport)} ${mat}</div>
<div class="tb-cat" id="tb-cat"><span class="tb-catin">${h.main}${h.weight ? html` <b class="tb-w">${h.weight}</b>` : ''}${h.label ? html` <span class="tb-lbl">${h.label}</span>` : ''}</span></div></div>
${pts}<div class="tb-ch tb-penh">${pen}</div></header>`;
}

function points(b, side) {
  const sc = (b.score && b.score[side]) || {};
  if (b.sport === 'judo') {
    return html`<div class="tb-pts tb-jp"><span>${sc.i || 0}</span><span>${sc.w || 0}</span><span>${sc.y || 0}</span></div>`;
  }
  return html`<div class="tb-pts"><span>${b.sport === 'games' ? JE.gamesPts(b, side) : JE.zevedPts(b, side)}</span></div>`;
}

function penalties(b, side) {
  const sc = (b.score && b.score[side]) || {};
  if (b.sport === 'judo') {
    const c = judoCards(sc);
    return html`<div class="tb-pen">${c.red ? html`<i class="pcard red"></i>`
      : html`<i class="pcard yellow${c.lit >= 1 ? ' lit' : ''}"></i><i class="pcard yellow${c.lit >= 2 ? ' lit' : ''}"></i>`}</div>`;
  }
  if (b.sport === 'games') {
    const t = JE.penLabel(sc.w || 0);
    return html`<div class="tb-pen">${t ? html`<span class="pmark${markCls(t)}">${t}</span>` : ''}</div>`;
  }
  const m = samboMark(sc.w);
  return html`<div class="tb-pen">${m.text ? html`<span class="pmark${m.red ? ' red' : ''}${markCls(m.text)}">${m.text}</span>` : ''}${b.activity === side ? html`<span class="act">А</span>` : ''}</div>`;
}

function row(b, side, lead, now) {
  const p = b[side] || {};
  const med = b.med && b.med[side];
  const words = nameWords(p.name);
  const won = b.phase === 'end' && b.winner === side;
  return html`<section class="tb-row side-${side}${won ? ' won' : ''}" data-side="${side}">
${lead === side ? html`<div class="tb-lead" aria-label="Лидирует">${Array.from('ЛИДИРУЕТ').map(ch => html`<span>${ch}</span>`)}</div>` : ''}
<div class="tb-name"><div class="tb-nm">${words.length ? words.map(x => html`<span class="nw"${x.k < 1 ? raw(` style="font-size:${(x.k * 100).toFixed(2)}%"`) : ''}>${x.w}</span>`) : '—'}</div>
<div class="tb-club">${clubRank(p)}</div>
${med && med.start ? html`<div class="tb-med"><span>✚ ВРАЧ</span><b id="tb-med-${side}">${fmtUp(timerMs(med, now))}</b></div>` : ''}</div>
${points(b, side)}${penalties(b, side)}</section>`;
}

function barHtml(id, fill, side, marks, secs) {
  return html`<div class="tb-bar fill-${side}"><i id="${id}-fill" style="width:${fill}%"></i>${marks.map(m => html`<b class="mk" style="left:${m}%"></b>`)}</div><span class="tb-secs" id="${id}-s">${secs}</span>`;
}

function liveTimers(b, now) {
  const out = [];
  if (b.osae && b.osae.side) {
    const h = holdBar(JE.osaeMs(b, now));
    out.push(html`<div class="tb-timer tb-hold${b.sport === 'judo' ? ' bare' : ''}">${b.sport === 'judo' ? '' : html`<small>Удержание</small>`}${barHtml('tb-hold', h.pct, b.osae.side, holdMarks(b.sport), h.secs)}</div>`);
  }
  for (const side of SIDES) {
    const t = b.ns && b.ns[side];
    if (t && t.start) out.push(html`<div class="tb-timer tb-ns"><small>Неявка<br>${colourWord(b.sport, side)}</small><span class="tb-secs" id="tb-ns-${side}">${fmtUp(timerMs(t, now))}</span></div>`);
  }
  if (b.pain && b.pain.side) {
    const p = painBar(JE.painMs(b, now));
    out.push(html`<div class="tb-timer tb-pain"><small>Болевой</small>${barHtml('tb-pain', p.pct, b.pain.side, [], p.secs)}</div>`);
  }
  return out;
}

function footer(b, mat, now) {
  const next = firstQueued(mat, b);
  // club and rank on a line of their own under the name: the rank stays whole,
  // only a club too long for the column is cut
  const ath = id => { const q = queued(id); return html`<div class="tb-na"><b>${q.name}</b>${q.club || q.rank ? html`<div class="tb-ncr">${q.club ? html`<span>${q.club}</span>` : ''}${q.club && q.rank ? html`<i>, </i>` : ''}${q.rank ? html`<i>${q.rank}</i>` : ''}</div>` : ''}</div>`; };
  return html`<footer class="tb-foot">
<div class="tb-next">${next ? html`<div class="tb-nready">Приготовиться вес <b>${JE.weightLabel(next.cat.w)}</b></div>${ath(next.st.a)}${ath(next.st.b)}` : ''}</div>
<div class="tb-live">${liveTimers(b, now)}</div>
<div class="tb-clockbox${b.gs ? ' gs' : ''}">${b.gs ? html`<div class="tb-gs">Золотой счёт</div>` : ''}<div class="tb-clock" id="tb-clock">${clockText(b, now)}</div></div>
</footer>`;
}

function winBanner(b) {
  if (b.phase !== 'end' || !b.winner) return '';
  const w = b[b.winner] || {};
  return html`<div class="tb-win side-${b.winner}"><b>${twoWords(w.name).toUpperCase()}</b><span>${JE.winLabel(b.winType, b.sport)}</span></div>`;
}

function boardView(b, mat) {
  const now = matNow(mat, Date.now());
  const lead = leadTag(b);
  return html`<div class="tb-board">${heading(b, mat)}${row(b, 'a', lead, now)}${row(b, 'b', lead, now)}${footer(b, mat, now)}${winBanner(b)}</div>`;
}

function tabloView() {
  const mat = Math.max(1, +ui.tat || 1);
  const b = state.tatami['t' + mat] || null;
  const sport = hasClock(b) ? b.sport : eff().sport;
  // data-off, data-seq: this window's clock offset for the mat and the board
  // drawn (for checks and when debugging)
  return html`<div class="tablo tb-${sport === 'judo' || sport === 'games' ? sport : 'zeved'}" data-mat="${mat}" data-off="${alignOffset(mat)}" data-seq="${b ? b.seq : ''}">${hasClock(b) ? boardView(b, mat) : idleView(mat, b)}${corner()}<div class="ad-layer" data-ad="tablo-${mat}"></div></div>`;
}

export const routes = { tablo: tabloView };
// Every change of its own board shows at once, whatever else the window does;
// another mat's pair is none of its business.
export const redraw = { tablo: { ownBoard: true, otherBoards: false, duringTyping: true, underDialog: true } };

// ---- after a render: the live elements and the heading fit ------------------------

let live = null;     // the elements the clock loop refreshes, found once per render

function findLive() {
  const $ = id => document.getElementById(id);
  const mat = Math.max(1, +ui.tat || 1);
  live = {
    mat, board: state.tatami['t' + mat] || null,
    clock: $('tb-clock'),
    holdFill: $('tb-hold-fill'), holdS: $('tb-hold-s'),
    painFill: $('tb-pain-fill'), painS: $('tb-pain-s'),
    ns: { a: $('tb-ns-a'), b: $('tb-ns-b') }, med: { a: $('tb-med-a'), b: $('tb-med-b') },
    last: {},
  };
}

// The category heading shrinks until it fits its box.
function fitHeading() {
  const box = document.getElementById('tb-cat');
  const inner = box && box.firstElementChild;
  if (!inner) return;
  const set = f => box.style.setProperty('--fit', String(f));
  set(fitFactor(f => {
    set(f);
    return inner.scrollWidth > inner.clientWidth + 1 || inner.offsetHeight > box.clientHeight + 1;
  }));
}

function afterRender() {
  if (ui.route !== 'tablo') { live = null; return; }
  findLive();
  fitHeading();
}

// Changes a text or a width only when it differs from what was set last.
function put(key, el, val, width) {
  if (!el || live.last[key] === val) return;
  live.last[key] = val;
  if (width) el.style.width = val + '%'; else el.textContent = val;
}

function tick(now) {
  if (ui.route !== 'tablo' || !live) return;
  const b = live.board;
  if (!hasClock(b)) return;
  const t = matNow(live.mat, now);
  put('clock', live.clock, clockText(b, t));
  if (live.holdFill) { const h = holdBar(JE.osaeMs(b, t)); put('hf', live.holdFill, h.pct, true); put('hs', live.holdS, String(h.secs)); }
  if (live.painFill) { const p = painBar(JE.painMs(b, t)); put('pf', live.painFill, p.pct, true); put('ps', live.painS, String(p.secs)); }
  for (const side of SIDES) {
    if (live.ns[side]) put('ns' + side, live.ns[side], fmtUp(timerMs(b.ns[side], t)));
    if (live.med[side]) put('md' + side, live.med[side], fmtUp(timerMs(b.med[side], t)));
  }
}

export const hooks = {
  afterRender,
  tick,
  resize() { if (ui.route === 'tablo') fitHeading(); },
  // Every board from elsewhere passes here before it is applied: the clocks of
  // its mat are aligned to this window (the mat's own remote keeps its clock).
  board(id, b) {
    const m = /^t(\d+)$/.exec(id);
    if (m) alignArrival(+m[1], b, ui.route === 'tatami' && +ui.tat === +m[1], Date.now());
  },
};
