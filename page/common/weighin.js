// Weigh-in pieces shared by the "Взвешивание" tab and the weigh-in remote: the
// athlete row with its weight input, the counters, the filters, and the two
// writes of the scales (a weight, a no-show), which update their row and the
// counters in place so that typing weights one after another never waits for
// a redraw of the whole list.
import { JE } from '../engine/index.js';
import { state, eff, catList, isDrawn } from '../data/state.js';
import { store } from '../data/store.js';
import { html } from '../secretary/html.js';
import { ui, toast, ask } from '../secretary/shell.js';
import { withWeight, toggledOut, readKg, hasKg } from './weigh.js';

// made on first use: building a collator costs a phone's start-up time, and
// most screens never sort by name
let collator = null;
export const byName = (a, b) => (collator || (collator = new Intl.Collator('ru', { sensitivity: 'base', numeric: true })))
  .compare(a.name || '', b.name || '') || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

// Sorted list of all athletes, cached while the collection is the same object.
let sortedFor = null, sortedVal = [];
export function sortedAthletes() {
  if (sortedFor !== state.athletes) {
    sortedFor = state.athletes;
    sortedVal = Object.values(state.athletes).filter(a => a && typeof a === 'object').sort(byName);
  }
  return sortedVal;
}

export function ageName(id) {
  if (!id) return '';
  const g = eff().ages.find(x => x.id === id);
  return g ? g.name : String(id);
}

const G_SHORT = { m: 'м', f: 'ж', x: 'Mix' };
export const gShort = g => G_SHORT[g] || '';

// Group and gender filters of the UI state (empty = all).
export function byFilters(list) {
  const age = ui.age || '', g = ui.g || '';
  if (!age && !g) return list;
  return list.filter(a => (!age || a.age === age) && (!g || a.g === g));
}

export function filterSelects() {
  const age = ui.age || '', g = ui.g || '';
  return html`<select data-chg="fAge" aria-label="Группа">
      <option value="">Все группы</option>
      ${eff().ages.map(x => html`<option value="${x.id}" ${x.id === age ? html`selected` : ''}>${x.name}</option>`)}
    </select>
    <select data-chg="fG" aria-label="Пол">
      ${[['', 'Все'], ['m', 'Мужчины'], ['f', 'Женщины'], ['x', 'Mix']].map(([v, t]) =>
        html`<option value="${v}" ${v === g ? html`selected` : ''}>${t}</option>`)}
    </select>`;
}

export const lateChip = a => (a.late ? html` <span class="chip new" title="Добавлен на взвешивании, в заявке не было">новый</span>` : '');

// (the participants' board takes it from weigh.js: it opens without this module)
export { hasKg };

function catChip(a) {
  if (a.cat) {
    const cls = a.decl && a.decl !== a.cat ? 'live' : 'ok';
    return html`<span class="${'chip ' + cls}">${JE.weightLabel(a.cat)}</span>`;
  }
  if (hasKg(a)) return html`<span class="chip bad">нет категории</span>`;
  return '';
}

const G_ROW = { m: 'м', f: 'ж', x: 'mix' };

// Weight fields are text with the decimal keyboard, not number fields: a
// number field in a browser set to English silently drops a typed comma, and
// «44,5» would become 445 kg. Both «44,5» and «44.5» are read (parseKg).
export const KG_PATTERN = '[0-9]{1,3}([.,][0-9]{1,3})?';
export const kgText = kg => String(kg).replace('.', ',');

// Long lists (2000 athletes) are rows of a grid, not a table: a table lays out
// every row again when one cell changes, and off-screen rows of a grid are
// skipped by the browser (content-visibility). The first rows come with the
// render pass, the rest follow in chunks right after it.
//
// A windowed list (the roster) goes further: parsing the markup of 2000 rows
// costs more than half a second, so only the rows near the view are drawn;
// two spacers keep the list's full height, so the scroll bar and the page's
// length are those of the whole list. Scrolling moves the window; printing
// draws every row first.
const FIRST = 120, CHUNK = 300;
// estimated row height (px) until rows are measured; rows drawn beyond the view on each side
const ROW_PX = 46, MARGIN = 40;
let lazy = null, lazySeq = 0, win = null;
// the measured row height of each windowed list, kept across render passes so
// that a redraw while scrolled down keeps the same rows in view
const rowPx = {};

export function lazyList(id, cls, head, list, row, { windowed = false } = {}) {
  const seq = ++lazySeq;
  const long = list.length > FIRST;
  lazy = long && !windowed ? { id, seq, list, row, from: FIRST } : null;
  win = long && windowed ? { id, seq, list, row, from: 0, to: FIRST, px: rowPx[id] || ROW_PX, measured: !!rowPx[id] } : null;
  const body = list.slice(0, FIRST).map(row);
  const pad = n => html`<div class="rl-pad" aria-hidden="true" style="${'height:' + n + 'px'}"></div>`;
  return html`<div class="${'rl ' + cls}" role="table">${head}<div id="${id}" class="rl-body" role="rowgroup" data-seq="${seq}" data-rows="${list.length}">${win
    ? html`${pad(0)}${body}${pad((list.length - FIRST) * win.px)}` : body}</div></div>`;
}

// The rows [from, to) a windowed list of n rows should hold when row `first`
// is at the top of a view `vis` rows high, or null while the rows it holds
// still cover the view with half the margin on each side.
export function rowWindow(n, held, first, vis, margin = MARGIN) {
  const want = [Math.max(0, first - (margin >> 1)), Math.min(n, first + vis + (margin >> 1))];
  if (held[0] <= want[0] && held[1] >= want[1]) return null;
  return [Math.max(0, first - margin), Math.min(n, first + vis + margin)];
}

// Moves the window to rows [a, b): rows still wanted keep their nodes (and
// the focus in them), the others go, new ones are parsed at the edges.
function moveWindow(box, job, a, b) {
  const top = box.firstElementChild, bottom = box.lastElementChild;
  const rows = i => job.list.slice(i[0], i[1]).map(x => String(job.row(state.athletes[x.id] || x))).join('');
  if (b <= job.from || a >= job.to) {
    while (top.nextElementSibling !== bottom) top.nextElementSibling.remove();
    top.insertAdjacentHTML('afterend', rows([a, b]));
  } else {
    for (let i = job.from; i < a; i++) top.nextElementSibling.remove();
    for (let i = b; i < job.to; i++) bottom.previousElementSibling.remove();
    if (a < job.from) top.insertAdjacentHTML('afterend', rows([a, job.from]));
    if (b > job.to) bottom.insertAdjacentHTML('beforebegin', rows([job.to, b]));
  }
  job.from = a; job.to = b;
  top.style.height = a * job.px + 'px';
  bottom.style.height = (job.list.length - b) * job.px + 'px';
}

// Which row is at the top of the view: counted through the drawn rows where
// the view is on them, estimated from the row height above or below them.
function firstInView(box, job) {
  const y = -box.getBoundingClientRect().top;
  if (y <= 0) return 0;
  const top = box.firstElementChild, bottom = box.lastElementChild;
  const drawnTop = top.offsetHeight, drawnEnd = bottom.offsetTop - box.firstElementChild.offsetTop;
  if (y < drawnTop) return Math.floor(y / job.px);
  if (y >= drawnEnd) return Math.min(job.list.length - 1, job.to + Math.floor((y - drawnEnd) / job.px));
  let i = job.from;
  for (let el = top.nextElementSibling; el !== bottom; el = el.nextElementSibling, i++) {
    if (el.offsetTop - top.offsetTop + el.offsetHeight > y) return i;
  }
  return job.to;
}

function liveWindow() {
  const box = win && document.getElementById(win.id);
  return box && box.dataset.seq === String(win.seq) ? box : null;
}

// Scroll (and each render pass): the window follows the view.
export function followView() {
  const box = liveWindow();
  if (!box) return;
  const drawn = win.to - win.from;
  if (drawn > 0 && !win.measured) {
    // the drawn rows tell the real height (long names take two lines)
    const h = box.lastElementChild.offsetTop - box.firstElementChild.offsetTop - box.firstElementChild.offsetHeight;
    if (h > 0) rowPx[win.id] = win.px = h / drawn;
    win.measured = true;
  }
  const vis = Math.ceil(window.innerHeight / win.px) + 1;
  const next = rowWindow(win.list.length, [win.from, win.to], firstInView(box, win), vis);
  if (next) moveWindow(box, win, next[0], next[1]);
}

// Before printing: every row of the list on paper.
export function drawAllRows() {
  const box = liveWindow();
  if (box) moveWindow(box, win, 0, win.list.length);
}

// After each render pass: append the remaining rows of the list just drawn,
// or put a windowed list's rows where the view is.
export function fillLazy() {
  followView();
  const job = lazy;
  lazy = null;
  if (!job) return;
  const step = () => {
    const box = document.getElementById(job.id);
    if (!box || box.dataset.seq !== String(job.seq)) return;
    const part = job.list.slice(job.from, job.from + CHUNK);
    box.insertAdjacentHTML('beforeend', part.map(a => String(job.row(state.athletes[a.id] || a))).join(''));
    job.from += CHUNK;
    if (job.from < job.list.length) setTimeout(step, 0);
  };
  setTimeout(step, 0);
}

// One weigh-in row; its id lets a weight entry replace it alone.
export function weighRow(a) {
  const group = (ageName(a.age) || '—') + ', ' + (G_ROW[a.g] || '');
  return html`<div id="${'w_' + a.id}" class="${a.status === 'out' ? 'r dim' : 'r'}" role="row">
    <span class="wname" role="cell">${a.name}${lateChip(a)}</span>
    <span class="wclub" role="cell">${a.club || ''}</span>
    <span class="wgroup" role="cell">${group}</span>
    <span class="wdecl" role="cell">${a.decl ? JE.weightLabel(a.decl) : '—'}</span>
    <span class="wkg" role="cell"><input type="text" inputmode="decimal" pattern="${KG_PATTERN}" enterkeyhint="next"
      autocomplete="off" aria-label="${'Вес: ' + a.name}" data-kg="${a.id}" value="${hasKg(a) ? kgText(a.kg) : ''}"></span>
    <span class="wcat" role="cell">${catChip(a)}</span>
    <span class="wout" role="cell">${a.status === 'out'
      ? html`<button type="button" class="lnk" data-act="toggleOut" data-id="${a.id}">Вернуть</button>`
      : html`<button type="button" class="lnk red" data-act="toggleOut" data-id="${a.id}">Не явился</button>`}</span>
  </div>`;
}

const WEIGH_HEAD = html`<div class="r rl-head" role="row"><span role="columnheader">Спортсмен</span><span role="columnheader">Клуб</span>
  <span role="columnheader">Группа</span><span role="columnheader">Заявка</span><span role="columnheader">Вес, кг</span>
  <span role="columnheader">Категория</span><span role="columnheader"></span></div>`;

export function weighTable(list) {
  return html`<div class="tbl-wrap">${lazyList('wlist', 'weigh', WEIGH_HEAD, list, weighRow)}</div>`;
}

// ---------------------------------------------------------------- counters

export function counts(list = Object.values(state.athletes)) {
  let done = 0, out = 0, nocat = 0;
  for (const a of list) {
    if (!a) continue;
    if (a.status === 'out') out++;
    else if (hasKg(a)) { done++; if (!a.cat) nocat++; }
  }
  const all = list.length;
  return { all, done, out, nocat, left: all - done - out, pct: all ? Math.round((done + out) * 100 / all) : 0 };
}

// The remote's counters block.
export function vcount() {
  const c = counts();
  return html`<div id="vcount" class="vcount">
    <div class="vc"><b>${c.done}</b><span>взвешено</span></div>
    <div class="vc"><b>${c.left}</b><span>осталось</span></div>
    <div class="vc"><b>${c.out}</b><span>не явились</span></div>
    ${c.nocat ? html`<div class="vc bad"><b>${c.nocat}</b><span>без категории</span></div>` : ''}
    <div class="vbar" role="progressbar" aria-valuemin="0" aria-valuemax="100" aria-valuenow="${c.pct}">
      <i style="${'width:' + c.pct + '%'}"></i><span>${c.pct}%</span></div>
  </div>`;
}

// The tab's heading: athletes of the filtered table still to weigh.
export function weighHeading() {
  // counted without sorting: this runs after every weight entry
  const left = byFilters(Object.values(state.athletes)).filter(a => a && a.status !== 'out' && !hasKg(a)).length;
  return html`<h2 id="vhead">Взвешивание, осталось ${left}</h2>`;
}

function replace(sel, markup) {
  const el = document.querySelector(sel);
  if (!el) return;
  const t = document.createElement('template');
  t.innerHTML = String(markup).trim();
  el.replaceWith(t.content.firstElementChild);
}

// Replaces one athlete's row and the counters in place. The cell with the
// weight input stays (only its value follows the document): the input may
// hold the focus, and taking it out of the page would fire its blur and
// change events in the middle of the update.
export function patchWeighIn(id) {
  const a = state.athletes[id];
  const row = document.getElementById('w_' + id);
  if (row && a) {
    const t = document.createElement('template');
    t.innerHTML = String(weighRow(a)).trim();
    const fresh = t.content.firstElementChild;
    row.className = fresh.className;
    const olds = Array.from(row.children), news = Array.from(fresh.children);
    news.forEach((n, i) => {
      const o = olds[i];
      const input = o && o.querySelector('input[data-kg]');
      if (!o) row.appendChild(n);
      else if (input) {
        const v = n.querySelector('input[data-kg]');
        if (v && input.value !== v.value) input.value = v.value;
      } else o.replaceWith(n);
    });
  }
  replace('#vcount', vcount());
  replace('#vhead', weighHeading());
}

const same = (a, b) => a.kg === b.kg && a.cat === b.cat && a.status === b.status;

// Sets an athlete's weight from the typed text (the shell calls it for a
// change of a data-kg input and for Enter in one). Enter and the change event
// that follows when the focus moves on bring the same value: written once.
// Text that is no weight changes nothing: the message says why, the field
// shows the stored weight again, selected for typing over; false then, so
// that Enter leaves the focus there.
const confirming = new Set();    // athletes whose weighing into a drawn category waits for an answer

export function setWeight(id, text, el) {
  const a = state.athletes[id];
  if (!a || confirming.has(id)) return false;
  const r = readKg(text);
  if (r.error) {
    toast(r.error, 6000);
    if (el) { el.value = hasKg(a) ? kgText(a.kg) : ''; if (el.select) el.select(); }
    return false;
  }
  const next = withWeight(a, text, eff());
  if (same(a, next)) { patchWeighIn(id); return true; }
  const drawn = newInDrawn(a, next);
  if (drawn) { confirmDrawn(a, next, drawn); return false; }
  store().set('athletes', id, next);
  patchWeighIn(id);
  return true;
}

// The drawn category an athlete would join by this weighing, or null: its
// bracket does not hold the athlete, so the secretary decides first.
function newInDrawn(a, next) {
  if (next.status !== 'ok' || !next.cat || (a.status === 'ok' && a.cat === next.cat && a.age === next.age && a.g === next.g)) return null;
  const key = JE.catId(next.age, next.g, next.cat);
  return catList().find(c => (c.base || c.id) === key && isDrawn(c)) || null;
}

async function confirmDrawn(a, next, cat) {
  const title = cat.base ? String(cat.title).replace(/^[^:]*:\s*/, '') : cat.title;
  confirming.add(a.id);
  const yes = await ask('Категория «' + title + '» уже разыграна. Взвесить ' + a.name + ' в неё? Жеребьёвку этой категории придётся провести заново.', 'Взвесить')
    .finally(() => confirming.delete(a.id));
  const cur = state.athletes[a.id];
  if (yes && cur) store().set('athletes', a.id, { ...cur, kg: next.kg, cat: next.cat, status: next.status });
  patchWeighIn(a.id);
  const input = document.querySelector('[data-kg="' + a.id + '"]');
  if (!input) return;
  if (yes) {
    const all = [...document.querySelectorAll('[data-kg]')];
    const to = all[all.indexOf(input) + 1] || input;
    to.focus();
  } else {
    input.value = hasKg(cur || a) ? kgText((cur || a).kg) : '';
    input.focus();
    if (input.select) input.select();
  }
}

// No-show, or back again.
export function toggleOut(id) {
  const a = state.athletes[id];
  if (!a) return;
  store().set('athletes', id, toggledOut(a));
  patchWeighIn(id);
}
