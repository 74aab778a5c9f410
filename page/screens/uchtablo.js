// The participants' board (route `uchtablo`): a light, scrollable screen for
// athletes and coaches at the entrance or on their phones. The overview lists
// every weight with its status; a weight opens to its groups, bracket and
// places as the draw tab shows them, read-only: nothing in it carries an
// action. It writes nothing and needs no grant.
import { html } from '../secretary/html.js';
import { ui, render } from '../secretary/shell.js';
import { state, eff, catList, words, appTitle } from '../data/state.js';
import { isMain, controlInForce } from '../data/access.js';
import { JE } from '../engine/index.js';
import { resolverOf } from '../secretary/tab-setki.js';
import { viewCtx, boutsView, groupView, placesTable } from '../secretary/bracket.js';
import { twoWords } from './boards.js';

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

function overview(list) {
  const groups = overviewGroups(list);
  if (!groups.length) return html`<p class="uch-none">Категорий пока нет.</p>`;
  return html`<p class="uch-hint">Нажмите на весовую категорию, чтобы открыть шахматку.</p>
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
  const sub = [s.place, s.date].filter(Boolean).join(', ');
  const exit = isMain() || !controlInForce();
  return html`<div class="uch">
<header class="uch-top"><div class="uch-t"><b>${s.name || appTitle()}</b>${sub ? html`<span>${sub}</span>` : ''}</div>
<div class="uch-btns">${cat ? html`<button type="button" class="btn" data-act="uchCat" data-c="">← Все весовые категории</button>` : ''}<button type="button" class="btn" data-act="fs">Во весь экран</button>${exit ? html`<button type="button" class="btn" data-act="nav" data-r="turnir">Выйти</button>` : ''}</div></header>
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
};
