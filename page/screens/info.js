// The info board (route `info`): every mat of the hall on one screen for the
// spectators, with the bout on each mat, what comes next and when, and the
// latest results; once every drawn category is finished and no bout runs, the
// final results page by page. It writes nothing. The page turns every 12 s
// (not while an advertising break holds the screen); the clock loop refreshes
// only the clocks of the running bouts.
import { html } from '../secretary/html.js';
import { ui, render, card, fsButton } from '../secretary/shell.js';
import { state, eff, catList, words, appTitle, resolverOf } from '../data/state.js';
import { JE } from '../engine/index.js';
import { teamTables } from '../data/teams.js';
import {
  matNow, scoreString, weightsLine, matPages, isFinalMode,
  finalPages, pageLabel, sideShowsMedals, latestResults, lastResultAt, fmtUp, INFO_PERIOD, INFO_UPCOMING,
  INFO_RESULTS, INFO_MEDAL_CATS, TEAM_ROWS, MAT_RESULT_CATS,
} from './boards.js';
import { hasClock, twoWords, boutLabel, clockText, timerMs, colourWord } from './mat.js';

// Places of a category object, kept while the category list stays the same.
let placesFor = null, placesMemo = new WeakMap();
function placesOf(c) {
  const s = eff();
  if (placesFor !== s) { placesFor = s; placesMemo = new WeakMap(); }
  let p = placesMemo.get(c);
  if (!p) { p = JE.computePlaces(c, s, resolverOf(c)); placesMemo.set(c, p); }
  return p;
}

const matCount = () => Math.max(1, Math.min(99, Math.round(+eff().tatami) || 1));
const athName = id => twoWords((state.athletes[id] || {}).name) || '—';
const clubRank = id => { const a = state.athletes[id] || {}; return [a.club, a.rank].filter(Boolean).join(', '); };

// A participant of an upcoming bout: surname and initial, so that both sides
// fit a quarter of the screen; or the reference of a side not yet known.
function who(id, ref) {
  if (id === JE.EMPTY) return '—';
  if (!id || id === JE.UNK) return JE.refText(ref, '—');
  return JE.shortName((state.athletes[id] || {}).name) || '—';
}

// A category title with its weight first: the part a glance looks for.
function titleWeightFirst(title) {
  const parts = String(title || '').split(', ');
  const w = parts.length > 1 ? parts.pop() : '';
  return html`${w ? html`<b class="iw">${w}</b> ` : ''}<span>${parts.join(', ')}</span>`;
}

// The bout of a mat as its spectators look for it: the weight and the round
// first, beside the clock; the age group (the part a glance needs least) on a
// line of its own below, the one a narrow column cuts.
function boutTitle(catName, label) {
  const parts = String(catName || '').split(', ').filter(Boolean);
  const w = parts.length > 1 ? parts.pop() : '';
  const age = parts.join(', ');
  const main = [w ? html`<b class="iw">${w}</b>` : '', label ? html`<b class="ilbl">${label}</b>` : ''].filter(Boolean);
  return main.length ? { main: main.map((x, i) => (i ? html`, ${x}` : x)), age } : { main: age, age: '' };
}

// ---- category cards ---------------------------------------------------------------

function podium(pl) {
  return pl.rows.filter(r => r.place >= 1 && r.place <= 3).sort((x, y) => x.place - y.place || (x.sub || 0) - (y.sub || 0));
}

function catTitle(c) {
  if (!c.stage) return html`<h4>${c.title}</h4>`;
  const i = c.title.indexOf(': ');
  const st = JE.STAGES.find(x => x.k === c.stage);
  return html`<h4><span class="ic-stage">${st ? st.name : c.title.slice(0, i)}</span>${i >= 0 ? c.title.slice(i + 2) : c.title}</h4>`;
}

// Category card: the medallists; set tighter above four rows, without the
// club line above six (and always in the small form).
function catCard(c, small) {
  const rows = podium(placesOf(c));
  const cls = ['icard', rows.length > 4 ? 'tight' : '', small ? 'small' : ''].join(' ');
  const clubs = !small && rows.length <= 6;
  return html`<div class="${cls}">${catTitle(c)}<ol>${rows.map(r => html`<li class="pl${r.place}"><span class="ipl">${JE.fmtPlace(r)}</span><span class="inm"><b>${athName(r.id)}${r.group ? ', гр. ' + JE.groupLetter(r.group) : ''}</b>${clubs && clubRank(r.id) ? html`<small>${clubRank(r.id)}</small>` : ''}</span></li>`)}</ol></div>`;
}

// ---- final mode ---------------------------------------------------------------------

function teamPage(t, games) {
  return html`<table class="iteam"><thead><tr><th>Место</th><th>Клуб</th><th>Медали</th><th>Очки</th></tr></thead><tbody>${t.rows.slice(0, TEAM_ROWS).map((r, i) =>
    html`<tr class="${i < 3 ? 'p' + (i + 1) : ''}"><td>${i + 1}</td><td>${r.club}</td><td>${r.g} / ${r.s} / ${r.b}</td><td><b>${String(r.pts).replace('.', ',')}</b></td></tr>`)}</tbody></table>`;
}

function finalView(drawn) {
  const items = drawn.map(c => ({ c, pl: placesOf(c) }));
  const pages = finalPages(drawn, teamTables(items));
  const n = pages.length;
  const i = ((ui.infoPage || 0) % n + n) % n;
  const p = pages[i];
  const games = eff().sport === 'games';
  const title = p.kind === 'cats' ? 'Итоги по весовым категориям' : games ? p.table.title : 'Итоги соревнований';
  return html`<section class="ifinal"><h2>${title}${n > 1 ? html` <span class="ipage">${pageLabel(i, n)}</span>` : ''}</h2>
${p.kind === 'cats' ? html`<div class="icards">${p.cats.map(c => catCard(c, false))}</div>` : teamPage(p.table, games)}</section>`;
}

// ---- live mode ----------------------------------------------------------------------

function currentBox(mat, b) {
  if (!hasClock(b)) return html`<div class="icur none">Схватки сейчас нет</div>`;
  const label = boutLabel(b.label);
  const side = s => { const p = b[s] || {}; const small = [p.club, (state.athletes[p.id] || {}).rank].filter(Boolean).join(', ');
    return html`<div class="icur-a side-${s}"><span class="inm"><b>${twoWords(p.name) || '—'}</b>${small ? html`<small>${small}</small>` : ''}</span><b class="isc">${scoreString(b, s)}</b></div>`; };
  const t = boutTitle(b.catName, label);
  return html`<div class="icur"><div class="icur-h"><span class="icur-t">${t.main}</span><b class="iclock" data-clock="${mat}">${clockText(b, matNow(mat, Date.now()))}</b></div>${t.age ? html`<div class="icur-age">${t.age}</div>` : ''}${side('a')}${side('b')}</div>`;
}

// One side of an upcoming bout on its colour; a side not yet known in lighter type.
const side = (id, ref, cls) => html`<span class="${cls}${id && id !== JE.UNK ? '' : ' unk'}">${who(id, ref)}</span>`;

function upcomingList(mat, b, list, now) {
  const s = eff();
  const entries = JE.upcoming(list, s, mat, b, INFO_UPCOMING, resolverOf);
  if (!entries.length) return html`<h3>Предстоящие схватки</h3><p class="inone">Схваток нет</p>`;
  const at = JE.startTimes(entries, s, b, now);
  return html`<h3>Предстоящие схватки</h3><ol class="iup">${entries.map((e, i) => html`<li>
<div class="iup-h">${at ? html`<b>≈ ${JE.fmtHM(at[i])}</b> ` : ''}${titleWeightFirst(e.cat.title)}</div>
<div class="iup-p">${side(e.st.a, e.match.a, 'ra')}${side(e.st.b, e.match.b, 'rb')}</div></li>`)}</ol>`;
}

function matResults(mat, list) {
  const done = list.filter(c => JE.isDrawn(c) && Number(c.tatami) === mat && placesOf(c).finished)
    .sort((x, y) => lastResultAt(x) - lastResultAt(y)).slice(-MAT_RESULT_CATS);
  return html`<h3>Итоги ${words().thisMatGen}</h3><div class="imres">${done.map(c => catCard(c, true))}</div>`;
}

function matColumn(mat, list, now) {
  const b = state.tatami['t' + mat] || null;
  const wl = weightsLine(list, mat);
  const finished = JE.matFinished(list, eff(), mat, b, resolverOf);
  return html`<section class="imat" data-mat="${mat}"><h2><span>${words().mat} ${mat}</span>${wl ? html` <em>${wl}</em>` : ''}</h2>
${currentBox(mat, b)}
${finished ? matResults(mat, list) : upcomingList(mat, b, list, now)}</section>`;
}

function sideColumn(list) {
  const done = list.filter(c => JE.isDrawn(c) && placesOf(c).finished);
  if (sideShowsMedals(ui.infoPage || 0, done.length > 0)) {
    const last = done.slice(-INFO_MEDAL_CATS).reverse();
    return html`<aside class="iside"><h3>Призёры</h3>${last.map(c => {
      const rows = podium(placesOf(c));
      return html`<div class="imed">${catTitle(c)}${rows.map(r => html`<div class="pl${r.place}"><span class="ipl">${JE.fmtPlace(r)}</span><span class="inm"><b>${athName(r.id)}</b>${r.group ? ', гр. ' + JE.groupLetter(r.group) : ''}${clubRank(r.id) ? html`<small>${clubRank(r.id)}</small>` : ''}</span></div>`)}</div>`;
    })}</aside>`;
  }
  const sport = eff().sport;
  const res = latestResults(list, resolverOf, INFO_RESULTS);
  return html`<aside class="iside"><h3>Последние результаты</h3>${res.length ? res.map(r => html`<div class="ires"><small>${r.cat.title}</small>
<div><b>${athName(r.winner)}</b> победа над ${athName(r.loser)}, ${JE.winLabel(r.res.type, sport).toLowerCase()}</div></div>`)
    : html`<p class="inone">Результатов пока нет</p>`}</aside>`;
}

// The call to the mat: while a no-show stopwatch runs on a mat, the warm-up
// area reads who is called, in which colour, to which mat and for how long.
function callStrip(n, now) {
  const calls = [];
  for (let mat = 1; mat <= n; mat++) {
    const b = state.tatami['t' + mat];
    if (!hasClock(b) || b.phase === 'end' || !b.ns) continue;
    for (const side of ['a', 'b']) {
      const t = b.ns[side];
      if (t && t.start) calls.push({ mat, side, b, t });
    }
  }
  if (!calls.length) return '';
  const w = words();
  return html`<div class="icall">${calls.map(c => html`<div class="icall-i side-${c.side}"><span class="icall-t">Вызов на ${w.matAcc}</span>
<b>${twoWords((c.b[c.side] || {}).name) || '—'}</b><span class="icall-c">${colourWord(c.b.sport, c.side)}</span>
<span>${w.mat} ${c.mat}</span><b class="icall-ms" data-ns="${c.mat}:${c.side}">${fmtUp(timerMs(c.t, matNow(c.mat, now)))}</b></div>`)}</div>`;
}

// The mats of the page in hand: four at most, so the type stays readable;
// the page turns with the board's own page counter.
function livePage() {
  const pages = matPages(matCount());
  const n = pages.length;
  const i = ((ui.infoPage || 0) % n + n) % n;
  return { mats: pages[i], label: pageLabel(i, n) };
}

function liveView(list, now, pg) {
  return html`${callStrip(matCount(), now)}<div class="ilive"><div class="imats${pg.mats.length >= 4 ? ' narrow' : ''}" style="--icols:${pg.mats.length}">${pg.mats.map(mat => matColumn(mat, list, now))}</div>${sideColumn(list)}</div>`;
}

function infoView() {
  const s = eff();
  const list = catList();
  const drawn = list.filter(c => JE.isDrawn(c));
  const final = isFinalMode(drawn, state.tatami, c => placesOf(c).finished);
  const pg = final ? null : livePage();
  const w = words();
  return html`<div class="info${final ? ' final' : ''}">
<header class="ihead"><div class="ihead-t"><h1>${s.name || appTitle()}</h1>${s.place ? html`<div class="iplace">${s.place}</div>` : ''}</div>
${pg && pg.label ? html`<div class="imatpage"><b>${w.mats} ${pg.mats[0]}–${pg.mats[pg.mats.length - 1]}</b><span>${pg.label}</span></div>` : ''}</header>
${final ? finalView(drawn) : liveView(list, Date.now(), pg)}
<div class="corner bottom">${fsButton()}<button type="button" class="btn" data-act="nav" data-r="turnir">Выйти</button></div>
<div class="ad-layer" data-ad="info"></div></div>`;
}

export const routes = { info: infoView };
// The live scores of every mat are on it, so every change redraws it, at once.
export const redraw = { info: { duringTyping: true, underDialog: true, everyChange: true } };

// ---- clock loop: page turns and the clocks of the running bouts ----------------------

let clocks = [];        // [{el, mat}] of the current render
let calls = [];         // [{el, mat, side}]: the no-show times of the call strip
let turnAt = 0;

function afterRender() {
  if (ui.route !== 'info') { clocks = []; calls = []; turnAt = 0; return; }
  if (!turnAt) turnAt = Date.now() + INFO_PERIOD;    // the first page stands its 12 s from the first render
  clocks = [...document.querySelectorAll('.info [data-clock]')].map(el => ({ el, mat: +el.dataset.clock, last: el.textContent }));
  calls = [...document.querySelectorAll('.info [data-ns]')].map(el => { const [mat, side] = el.dataset.ns.split(':'); return { el, mat: +mat, side, last: el.textContent }; });
}

// One page turn every 12 s; an advertising break of the board holds the page.
function pageStep(now) {
  if (!turnAt) { turnAt = now + INFO_PERIOD; return false; }
  if (now < turnAt) return false;
  turnAt = now + INFO_PERIOD;
  if (card('adPause')) return false;
  ui.infoPage = (ui.infoPage || 0) + 1;
  return true;
}

function tick(now) {
  if (ui.route !== 'info') { turnAt = 0; return; }
  if (pageStep(now)) { render(); return; }
  for (const c of clocks) {
    const b = state.tatami['t' + c.mat];
    if (!hasClock(b)) continue;
    const t = clockText(b, matNow(c.mat, now));
    if (t !== c.last) { c.last = t; c.el.textContent = t; }
  }
  for (const c of calls) {
    const b = state.tatami['t' + c.mat];
    const t = b && b.ns && b.ns[c.side];
    if (!t) continue;
    const v = fmtUp(timerMs(t, matNow(c.mat, now)));
    if (v !== c.last) { c.last = v; c.el.textContent = v; }
  }
}

export const hooks = { afterRender, tick };
