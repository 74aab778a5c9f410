// The participants' board (route `uchtablo`): a light, scrollable screen for
// athletes and coaches at the entrance or on their phones. The overview lists
// every weight with its status; a weight opens to its groups, bracket and
// places as the draw tab shows them, read-only: nothing in it carries an
// action. A coach may follow the athletes of a club («Мои спортсмены»): the
// choice stays in this browser. It writes nothing and needs no grant.
import { html } from '../secretary/html.js';
import { ui, render, renderNow, formValues, fsButton } from '../secretary/shell.js';
import { state, eff, catList, words, appTitle, resolverOf } from '../data/state.js';
import { isMain, controlInForce } from '../data/access.js';
import { JE } from '../engine/index.js';
import { viewCtx, boutsView, groupView, placesTable } from '../common/bracket.js';
import { shortDate } from '../common/dates.js';
import { hasKg } from '../common/weigh.js';
import { athleteNow, myAthletes } from './boards.js';
import { twoWords } from './mat.js';
import { ruCompare, collatorMade } from '../data/order.js';

const nameOf = id => twoWords((state.athletes[id] || {}).name) || '(удалён)';

// Overview groups: the category title without its last part (the weight), in
// category order.
export function overviewGroups(list) {
  const groups = [];
  const byTitle = new Map();
  for (const c of list) {
    if (!(c.roster || []).length) continue;
    const t = String(c.title || '').split(', ').slice(0, -1).join(', ');
    let g = byTitle.get(t);
    if (!g) { g = { title: t, cats: [] }; byTitle.set(t, g); groups.push(g); }
    g.cats.push(c);
  }
  return groups;
}

function status(c) {
  if (!JE.isDrawn(c)) return 'нет жеребьёвки';
  return JE.computePlaces(c, eff(), resolverOf(c)).finished ? 'завершена' : 'идёт';
}

// ---- «Мои спортсмены» -------------------------------------------------------------

const MY_KEY = 'dm-moi';
const MY_MAX = 60;

function readChoice() {
  try {
    const v = JSON.parse(localStorage.getItem(MY_KEY) || 'null');
    return v && typeof v === 'object' ? { club: String(v.club || ''), q: String(v.q || '') } : null;
  } catch { return null; }
}
function keepChoice(v) {
  try { if (v) localStorage.setItem(MY_KEY, JSON.stringify(v)); else localStorage.removeItem(MY_KEY); } catch { /* storage refused: this visit only */ }
  ui.myChoice = v;
}
const choice = () => (ui.myChoice != null ? ui.myChoice : (ui.myChoice = readChoice()));

const kgText = kg => String(kg).replace('.', ',');

function weighChip(a) {
  if (a.status === 'out') return html`<span class="chip">не выступает</span>`;
  return hasKg(a) ? html`<span class="chip ok">взвешен · ${kgText(a.kg)} кг</span>` : html`<span class="chip warn">не взвешен</span>`;
}

function nowLine(n) {
  const w = words();
  const opp = p => (p ? html`соперник: <b>${twoWords(p.name || (state.athletes[p] || {}).name)}</b>` : html`<b>ждёт соперника</b>`);
  switch (n.kind) {
    case 'called': return html`<span class="my-call">вызван на ${w.matAcc} ${n.mat}</span> · ${opp(n.opp)}`;
    case 'next': {
      const label = n.match.label && n.match.label !== 'Круговая' ? JE.cyrLabel(n.match.label) : 'схватка №' + String(n.match.id).replace(/^m/, '');
      return html`Следующая: ${w.mat} ${n.mat}${n.at != null ? html` · <b>≈ ${JE.fmtHM(n.at)}</b>` : ''} · ${label} · ${opp(n.opp)}`;
    }
    case 'place': return html`<span class="my-place">${n.final ? '' : 'пока '}место ${JE.fmtPlace(n.row)}</span>`;
    case 'wait': return 'Схватки окончены, ждём итогов категории';
    case 'nodraw': return 'Жеребьёвки ещё нет';
    default: return '';
  }
}

// The clubs of the select in alphabetical order, made once for each version
// of the athletes. The first ordering makes the browser's collation tables,
// which takes a slow phone longer than the rest of the board, so a board whose
// collator is not made yet is drawn with the select empty and the clubs
// follow in the next pass, once the board is on the screen.
let clubMemo = { athletes: null, list: [] };
let clubsAsked = false;
function clubList() {
  if (clubMemo.athletes === state.athletes) return clubMemo.list;
  if (!collatorMade()) {
    if (!clubsAsked) {
      clubsAsked = true;
      // after the frame that shows the board
      requestAnimationFrame(() => setTimeout(() => { clubsAsked = false; ruCompare('', ''); render(); }, 0));
    }
    return [];
  }
  const list = [...new Set(Object.values(state.athletes).map(a => a && String(a.club || '').trim()).filter(Boolean))].sort(ruCompare);
  clubMemo = { athletes: state.athletes, list };
  return list;
}

function myCard(list) {
  const c = choice();
  if (!c) {
    return html`<section class="uch-my"><h2>Мои спортсмены</h2>
<form data-submit="mySet" class="my-f"><select name="club" aria-label="Клуб"><option value="">Выберите клуб</option>${clubList().map(k => html`<option value="${k}">${k}</option>`)}</select>
<input name="q" placeholder="или часть фамилии" aria-label="Часть фамилии" autocomplete="off"><button type="submit" class="btn pri">Показать</button></form></section>`;
  }
  const s = eff(), now = Date.now();
  const mine = myAthletes(state.athletes, c);
  const ups = new Map();
  const upOf = mat => { if (!ups.has(mat)) ups.set(mat, JE.upcoming(list, s, mat, state.tatami['t' + mat] || null, null, resolverOf)); return ups.get(mat); };
  return html`<section class="uch-my"><h2>Мои спортсмены <span class="my-what">${c.club || '«' + c.q + '»'}</span> <button type="button" class="btn sm" data-act="myClear">Изменить</button></h2>
${mine.length ? html`<ul class="my-list">${mine.slice(0, MY_MAX).map(a => {
    const n = athleteNow(a.id, list, s, state.tatami, resolverOf, now, upOf);
    return html`<li class="my-a${n.kind === 'called' ? ' called' : ''}"><div class="my-n"><b>${twoWords(a.name)}</b> ${weighChip(a)}</div>
${n.cat ? html`<div class="my-c">${n.cat.title}</div>` : ''}<div class="my-s">${nowLine(n)}</div></li>`;
  })}</ul>` : html`<p class="muted">Спортсменов не найдено.</p>`}</section>`;
}

function overview(list) {
  const groups = overviewGroups(list);
  if (!groups.length) return html`${myCard(list)}<p class="uch-none">Категорий пока нет.</p>`;
  return html`${myCard(list)}<p class="uch-hint">Нажмите на весовую категорию, чтобы открыть шахматку.</p>
${groups.map(g => html`<section class="uch-grp"><h2>${g.title}</h2><div class="uch-ws">${g.cats.map(c => html`<button type="button" class="uch-w${JE.isDrawn(c) ? '' : ' dim'}" data-act="uchCat" data-c="${c.id}"><b>${JE.weightLabel(String(c.w == null ? '' : c.w))}</b><span>${(c.roster || []).length} чел. · ${status(c)}</span></button>`)}</div></section>`)}`;
}

// One category, read-only: the boxes open nothing and the group tables offer
// no tie-break buttons.
function catBoard(c) {
  const s = eff();
  const drawn = JE.isDrawn(c);
  const mat = Number(c.tatami) > 0 ? words().mat + ' ' + c.tatami : '';
  const sub = [drawn ? JE.systemLabel(c.system) : '', mat].filter(Boolean).join(' · ');
  const head = html`<div class="uch-ch"><h2>${c.title}</h2>${sub ? html`<div class="uch-sub">${sub}</div>` : ''}</div>`;
  const roster = c.roster || [];
  if (!drawn) return html`${head}<p>Жеребьёвка ещё не проведена. Участники: ${roster.map(nameOf).join(', ')}</p>`;
  if (c.system === 'solo' || roster.length === 1) {
    const id = (c.slots || []).find(x => x && x !== JE.EMPTY) || roster[0];
    return html`${head}<p>Единственный участник: ${nameOf(id)} — первое место.</p>`;
  }
  const ctx = viewCtx(s, state.athletes, state.tatami);
  const rv = resolverOf(c);
  const groups = Object.keys(c.groups || {});
  const pl = JE.computePlaces(c, s, rv);
  return html`${head}<div class="uch-draw">
${groups.length ? html`<div class="groups">${groups.map(g => groupView(ctx, c, rv, g, { actions: false }))}</div>` : ''}
${boutsView(ctx, c, rv, { click: false })}
<h3>Места</h3>${pl.rows.length ? placesTable(ctx, pl.rows) : html`<p class="muted">Мест пока нет</p>`}</div>`;
}

function uchView() {
  const s = eff();
  const list = catList();
  const cat = ui.uchCat ? list.find(c => c.id === ui.uchCat) || null : null;
  const sub = [s.place, shortDate(s.date)].filter(Boolean).join(', ');
  const exit = isMain() || !controlInForce();
  return html`<div class="uch">
<header class="uch-top"><div class="uch-t"><b>${s.name || appTitle()}</b>${sub ? html`<span>${sub}</span>` : ''}</div>
<div class="uch-btns">${cat ? html`<button type="button" class="btn" data-act="uchCat" data-c="">← Все весовые категории</button>` : ''}${fsButton()}${exit ? html`<button type="button" class="btn" data-act="nav" data-r="turnir">Выйти</button>` : ''}</div></header>
<main class="uch-body${cat ? ' uchcat' : ''}">${cat ? catBoard(cat) : overview(list)}</main></div>`;
}

export const routes = { uchtablo: uchView };

export const click = {
  // open a category (or, empty, the overview) at the top of the screen
  uchCat(d) {
    ui.uchCat = d.c || '';
    render();
    try { window.scrollTo(0, 0); } catch { /* no window */ }
  },
  myClear() { keepChoice(null); render(); },
};

export const submit = {
  mySet(form) {
    const v = formValues(form);
    if (!v.club && !v.q) return;
    keepChoice({ club: v.club || '', q: v.club ? '' : v.q || '' });
    renderNow();
  },
};
