// "Жеребьёвка и протоколы": the category list with its systems and mats, the
// draw of one or all categories, leaders, swaps, the bracket of the selected
// category, results by hand, group tie-breaks and place corrections.
import { JE } from '../engine/index.js';
import { state, eff, catList, saveCat, catDoc, isGames, words, isDrawn, hasResults, resolverOf, boutsOf } from '../data/state.js';
import { store } from '../data/store.js';
import { html } from './html.js';
import { ui, render, renderNow, toast, openDialog, closeDialog, ask, runBatch, formValues, card } from './shell.js';
import { viewCtx, boutsView, groupView, placesTable } from '../common/bracket.js';
import { ruCompare } from '../data/order.js';

// ---------------------------------------------------------------- data helpers


const findCat = id => catList().find(c => c.id === id);
const selected = () => (ui.cat && findCat(ui.cat)) || null;
const nameOf = id => (state.athletes[id] ? state.athletes[id].name : '(удалён)');
const count = c => (c.roster || []).length;

function drawNow(cat) {
  const s = eff();
  const list = catList();
  let c = cat;
  if (!(Number(c.tatami) > 0)) c = { ...c, tatami: 1 };
  if (c.order == null || c.order === 999) c = { ...c, order: list.findIndex(x => x.id === c.id) + 1 };
  const drawn = JE.drawCategory(c, state.athletes, s, Date.now());
  saveCat(drawn);
  return drawn;
}

// ---------------------------------------------------------------- category list

function chip(c) {
  if (c.stale) return html`<span class="chip bad">состав изменён</span>`;
  if (!isDrawn(c)) return html`<span class="chip">нет жеребьёвки</span>`;
  const p = JE.progress(c, resolverOf(c), boutsOf);
  return html`<span class="chip ${p.done === p.total ? 'ok' : 'live'}">${p.done} из ${p.total}</span>`;
}

function sysSelect(c) {
  const games = isGames();
  const n = count(c);
  const cur = games ? 'fours' : (c.sysChoice || 'auto');
  const keys = games ? ['fours'] : Object.keys(JE.SYSTEMS);
  return html`<select data-chg="catSys" data-c="${c.id}" ${games ? 'disabled' : ''} title="Система проведения" aria-label="Система проведения">${keys.map(k => {
    const off = (k === 'groups' && (n < 6 || n > 8)) || (k === 'rr' && n > 5);
    return html`<option value="${k}" ${k === cur ? 'selected' : ''} ${off ? 'disabled' : ''}>${JE.SYSTEMS[k]}</option>`;
  })}</select>`;
}

function matSelect(c) {
  const mats = Math.max(1, Number(eff().tatami) || 1);
  const cur = Number(c.tatami) || 0;
  const opts = [0];
  for (let i = 1; i <= mats; i++) opts.push(i);
  if (cur > mats) opts.push(cur);
  return html`<select data-chg="catTat" data-c="${c.id}" class="mat" title="${words().mat}" aria-label="${words().mat}">${opts.map(i =>
    html`<option value="${i}" ${i === cur ? 'selected' : ''}>${i ? words().mat + ' ' + i : '—'}</option>`)}</select>`;
}

function catListCard(list) {
  const games = isGames();
  const w = words();
  let stage = null;
  const rows = [];
  for (const c of list) {
    if (games && c.stage && c.stage !== stage) {
      stage = c.stage;
      const k = JE.STAGES.findIndex(x => x.k === stage);
      rows.push(html`<div class="stage-row">Этап ${k + 1}. ${k >= 0 ? JE.STAGES[k].name : stage}</div>`);
    }
    rows.push(html`<div class="crow${c.id === ui.cat ? ' on' : ''}">
<a href="#setki" class="ct" data-act="catSel" data-c="${c.id}">${c.title}</a>${chip(c)}
<div class="cctl"><span class="cn">${count(c)} уч.</span>${sysSelect(c)}${matSelect(c)}</div>
</div>`);
  }
  return html`<section class="card catlist">
<div class="head"><h2>Категории</h2></div>
<div class="acts"><button type="button" class="btn pri" data-act="drawAll">Провести жеребьёвку всех</button>
<button type="button" class="btn" data-act="spread">Распределить ${w.overMats}</button>${card('chessAllBtn')}</div>
<div class="crows">${rows}</div>
</section>`;
}

// ---------------------------------------------------------------- selected category

function leadersLine(c) {
  const seeds = Object.entries(c.seeds || {}).filter(([, v]) => Number(v) > 0).sort((a, b) => a[1] - b[1]);
  if (!seeds.length) return '';
  const late = isDrawn(c) && c.seedsAt && c.seedsAt > c.drawnAt;
  return html`<p class="leaders">Лидеры веса: ${seeds.map(([id, v]) => html`<span class="badge"><i class="seed">${JE.seedShort(v)}</i>${nameOf(id)}</span> `)}${
    late ? html`<span class="warn">Лидеры изменены после жеребьёвки — проведите её заново.</span>` : ''}</p>`;
}

function catActions(c) {
  const out = [];
  const results = hasResults(c);
  if (count(c) > 0) {
    out.push(html`<button type="button" class="btn pri" data-act="drawOne" data-c="${c.id}">${isDrawn(c) ? 'Провести заново' : 'Провести жеребьёвку'}</button>`);
  }
  if (count(c) >= 3 && !results && !isGames()) {
    const n = Object.values(c.seeds || {}).filter(v => Number(v) > 0).length;
    out.push(html`<button type="button" class="btn" data-act="seedsEdit" data-c="${c.id}" title="Матки и подматки разводятся в разные четверти сетки">Лидеры веса${n ? ' (' + n + ')' : ''}</button>`);
  }
  if (isDrawn(c)) out.push(card('chessActs', c.id));
  return out.length ? html`<div class="acts">${out}</div>` : '';
}

// Athletes by club with their position, clubmates who meet at once in red.
function swapPanel(ctx, c) {
  const slots = c.slots || [];
  const elim = JE.isElimination(c.system);
  const groupOf = new Map();
  for (const [g, idx] of Object.entries(c.groups || {})) for (const i of idx) groupOf.set(i, g);
  const multi = c.system === 'groups' || c.system === 'fours';
  const clubOf = i => { const a = state.athletes[slots[i]]; return (a && a.club) || ''; };
  const clash = i => {
    const club = clubOf(i);
    if (!club) return false;
    if (elim) { const j = i ^ 1; return !!slots[j] && clubOf(j) === club; }
    if (multi) return slots.some((id, j) => j !== i && id && groupOf.get(j) === groupOf.get(i) && clubOf(j) === club);
    return false;
  };
  const byClub = new Map();
  slots.forEach((id, i) => { if (!id) return; const k = clubOf(i); if (!byClub.has(k)) byClub.set(k, []); byClub.get(k).push(i); });
  const clubs = [...byClub.entries()].sort((a, b) => b[1].length - a[1].length || ruCompare(a[0], b[0]));
  const half = slots.length / 2;
  let red = false;
  const item = i => {
    const bad = clash(i);
    red = red || bad;
    const where = elim ? (i < half ? 'верх' : 'низ') : multi ? 'гр. ' + JE.groupLetter(groupOf.get(i)) : '';
    const title = bad ? (elim ? 'В первой схватке встречается с одноклубником' : 'В группе есть одноклубник') : '';
    return html`<button type="button" class="sw${bad ? ' red' : ''}${ui.swap === i ? ' on' : ''}" data-act="swap" data-i="${i}" title="${title}"><b>${i + 1}</b> ${nameOf(slots[i])}${where ? html` <span class="where">${where}</span>` : ''}</button>`;
  };
  const body = clubs.map(([club, idx]) => {
    const top = idx.filter(i => i < half).length;
    return html`<div class="swc"><div class="swh">${club || 'Без клуба'}${elim ? html` <span class="muted">верх ${top} · низ ${idx.length - top}</span>` : ''}</div>${idx.map(item)}</div>`;
  });
  const note = red ? (elim ? ' Красным отмечены одноклубники, которые встречаются в первой схватке.' : ' Красным отмечены одноклубники, которые попали в одну группу.') : '';
  return html`<details class="swap" ${ui.swap != null || red ? 'open' : ''}><summary>Поменять участников местами</summary>
<p class="small">Поменять участников местами: нажмите двоих. Число — номер места в сетке.${note}</p>
${ui.swap != null ? html`<p><button type="button" class="btn sm" data-act="swapCancel">Отменить выбор</button></p>` : ''}
<div class="swl">${body}</div></details>`;
}

function catView(c) {
  const s = eff();
  const ctx = viewCtx(s, state.athletes, state.tatami);
  const drawn = isDrawn(c);
  const sysLabel = drawn ? JE.systemLabel(c.system) : '';
  const parts = [html`<div class="cvh"><h2>${c.title}${sysLabel ? html` <span class="sys">${sysLabel}</span>` : ''}</h2>${catActions(c)}</div>`, leadersLine(c)];
  if (!drawn) {
    parts.push(html`<p>Участники: ${(c.roster || []).map(nameOf).join(', ') || '—'}</p>`);
    return html`<section class="card catview">${parts}</section>`;
  }
  if (c.stale) parts.push(html`<p class="note bad">Состав категории изменился после жеребьёвки. Проведите её заново.</p>`);
  if (c.system === 'solo') {
    const id = (c.slots || []).find(Boolean);
    parts.push(html`<p>Единственный участник занимает первое место без схваток: ${nameOf(id)}.</p>`);
    return html`<section class="card catview">${parts}</section>`;
  }
  const rv = resolverOf(c);
  if (!hasResults(c)) parts.push(swapPanel(ctx, c));
  const groups = Object.keys(c.groups || {});
  if (groups.length) {
    parts.push(html`<div class="groups">${groups.map(g => groupView(ctx, c, rv, g))}</div>`);
    if (ctx.sport === 'zeved') parts.push(html`<p class="small muted">${JE.circleNote(s)}</p>`);
  }
  parts.push(boutsView(ctx, c, rv));
  const pl = JE.computePlaces(c, s, rv);
  parts.push(html`<h3>Места</h3>`);
  parts.push(pl.rows.length ? placesTable(ctx, pl.rows) : html`<p class="muted">Мест пока нет</p>`);
  if (pl.rows.length) parts.push(html`<div class="acts"><button type="button" class="btn" data-act="fixPlaces" data-c="${c.id}">Исправить места</button></div>`);
  return html`<section class="card catview">${parts}</section>`;
}

function view() {
  const list = catList();
  if (!list.length) {
    return html`<div class="setki"><section class="card empty-cats"><h2>Категорий пока нет</h2><p>Категории появятся после взвешивания.</p>
<button type="button" class="btn pri" data-act="nav" data-r="vzveshivanie">Перейти к взвешиванию</button></section></div>`;
  }
  let c = selected();
  if (!c) { c = list.find(isDrawn) || list[0]; ui.cat = c.id; }
  return html`<div class="setki">${catListCard(list)}${catView(c)}</div>`;
}

export const routes = { setki: view };

// ---------------------------------------------------------------- actions

async function drawOne(d) {
  const c = findCat(d.c);
  if (!c) return;
  if (hasResults(c) && !(await ask('В категории уже есть результаты. Провести жеребьёвку заново и удалить их?', 'Провести заново'))) return;
  const fresh = findCat(d.c) || c;
  drawNow(fresh);
  ui.cat = fresh.id; ui.swap = null;
  toast('Жеребьёвка проведена: ' + fresh.title);
  render();
}

async function drawAll() {
  const s = eff();
  const plan = JE.drawAllPlan(catList(), state.athletes, s, Date.now());
  if (!plan.count) { toast('Все категории уже разыграны'); return; }
  await runBatch(plan.writes.map(c => ({ col: 'cats', id: c.id, val: catDoc(c) })), 'Жеребьёвка');
  ui.swap = null;
  toast('Жеребьёвка проведена: ' + plan.count);
  render();
}

async function spreadAction() {
  const s = eff();
  const r = JE.spread(catList(), s, id => !!state.cats[id]);
  await runBatch(r.writes.map(c => ({ col: 'cats', id: c.id, val: catDoc(c) })), 'Распределение');
  toast(r.message, 4000);
  render();
}

function catSys(el) {
  const c = findCat(el.dataset.c);
  if (!c) return;
  const v = el.value;
  if (hasResults(c)) {
    saveCat({ ...c, sysChoice: v });
    toast('Система изменится при повторной жеребьёвке. Результаты пока сохранены.', 5000);
  } else {
    saveCat({ ...c, sysChoice: v, drawnAt: null, matches: [], slots: [], groups: null });
  }
  render();
}

function catTat(el) {
  const c = findCat(el.dataset.c);
  if (!c) return;
  saveCat({ ...c, tatami: Number(el.value) || 0 });
  render();
}

// ---- leaders

function seedsDialog(c) {
  const seeds = c.seeds || {};
  const opts = cur => html`<option value="">—</option>${[1, 2, 3, 4, 5, 6, 7, 8].map(n => html`<option value="${n}" ${Number(cur) === n ? 'selected' : ''}>${JE.seedLabel(n)}</option>`)}`;
  openDialog(html`<form data-submit="seedsSave" data-c="${c.id}" class="seeds-f">
<h3>Лидеры веса: ${c.title}</h3>
<p class="small">Матка 1 — вверху сетки, матка 2 — внизу. Матки 3 и 4 жребием попадают в две другие четверти, подматки — по одной в каждую четверть. Лидеры встречаются не раньше четвертьфинала, матки — не раньше полуфинала. В группах лидеры разводятся по разным группам.</p>
<table class="tbl">${(c.roster || []).map(id => {
  const a = state.athletes[id];
  return html`<tr><td>${a ? a.name : id}<div class="small muted">${a ? a.club || '' : ''}</div></td><td><select name="s_${id}">${opts(seeds[id])}</select></td></tr>`;
})}</table>
<div class="dlg-b"><button type="button" class="btn" data-act="seedsClear">Очистить</button><button type="button" class="btn" data-act="close">Отмена</button>
<button type="submit" class="btn">Сохранить</button><button type="button" class="btn pri" data-act="seedsApply">Применить</button></div>
</form>`);
}

// Reads the leaders of the dialog; null (after the message) when a number is given twice.
function readSeeds(form) {
  const v = formValues(form);
  const seeds = {};
  const seen = new Map();
  for (const [k, val] of Object.entries(v)) {
    if (!k.startsWith('s_') || !val) continue;
    const n = Number(val);
    if (seen.has(n)) { toast('«' + JE.seedLabel(n) + '» выбран у двух спортсменов. У каждого лидера свой номер.', 5000); return null; }
    seen.set(n, true);
    seeds[k.slice(2)] = n;
  }
  return seeds;
}

function storeSeeds(form) {
  const c = findCat(form.dataset.c);
  if (!c) return null;
  const seeds = readSeeds(form);
  if (!seeds) return null;
  const next = { ...c, seeds, seedsAt: Date.now() };
  saveCat(next);
  closeDialog();
  return { c: next, any: Object.keys(seeds).length > 0 };
}

function seedsSave(form) {
  const r = storeSeeds(form);
  if (!r) return;
  toast(r.any ? 'Лидеры веса сохранены. Проведите жеребьёвку.' : 'Лидеры веса очищены.');
  renderNow();
}

function seedsApply(d, el) {
  const form = el.closest('form');
  const r = form && storeSeeds(form);
  if (!r) return;
  drawNow({ ...r.c, roster: r.c.roster });
  ui.swap = null;
  toast(r.any ? 'Лидеры веса применены: жеребьёвка проведена с учётом маток и подматок.' : 'Лидеры очищены, жеребьёвка проведена заново.', 5000);
  renderNow();
}

function seedsClear(d, el) {
  const form = el.closest('form');
  if (form) for (const s of form.querySelectorAll('select')) s.value = '';
}

// ---- swaps

function swap(d) {
  const c = selected();
  if (!c || hasResults(c)) return;
  const i = Number(d.i);
  if (ui.swap == null) { ui.swap = i; render(); return; }
  const j = ui.swap;
  ui.swap = null;
  if (i !== j) {
    const slots = (c.slots || []).slice();
    const t = slots[i]; slots[i] = slots[j]; slots[j] = t;
    saveCat({ ...c, slots });
  }
  render();
}

// ---- results by hand

function matchDialog(c, m, st) {
  const sport = eff().sport;
  const pick = side => {
    const id = st[side];
    const a = state.athletes[id];
    const checked = m.res && st.status === 'done' && m.res.win === side;
    return html`<label class="wcard side-${side}"><input type="radio" name="win" value="${side}" required ${checked ? 'checked' : ''}><b>${a ? a.name : id}</b><span>${a ? a.club || '' : ''}</span></label>`;
  };
  const curType = m.res && st.status === 'done' ? m.res.type : '';
  openDialog(html`<form data-submit="saveManual" data-c="${c.id}" data-m="${m.id}" class="hand-f">
<h3>Схватка №${m.id.replace(/^m/, '')}: результат</h3>
<p class="small muted">${c.title}${m.label ? ', ' + JE.cyrLabel(m.label) : ''}</p>
<div class="fld"><span class="lbl">Победитель — нажмите на спортсмена</span><div class="winpick">${pick('a')}${pick('b')}</div></div>
<label class="fld"><span class="lbl">Как закончилась</span><select name="type">${JE.winTypes(sport).map(([k, l]) => html`<option value="${k}" ${k === curType ? 'selected' : ''}>${l}</option>`)}</select></label>
<div class="dlg-b">${m.res ? html`<button type="button" class="btn danger" data-act="clearRes" data-c="${c.id}" data-m="${m.id}">Отменить результат</button>` : ''}
<button type="button" class="btn" data-act="close">Закрыть</button><button type="submit" class="btn pri">Записать результат</button></div>
</form>`);
}

function openMatch(d) {
  const c = selected();
  const m = c && (c.matches || []).find(x => x.id === d.m);
  if (!m) return;
  const st = resolverOf(c).st(m.id);
  if (st.status !== 'ready' && st.status !== 'done') return;
  matchDialog(c, m, st);
}

const ZERO = () => ({ i: 0, w: 0, y: 0, s: 0, h: 0 });

function saveManual(form) {
  const c = findCat(form.dataset.c);
  const m = c && (c.matches || []).find(x => x.id === form.dataset.m);
  if (!m) { closeDialog(); return; }
  const st = resolverOf(c).st(m.id);
  if (st.status !== 'ready' && st.status !== 'done') { closeDialog(); toast('Эта схватка ещё не готова.'); return; }
  const v = formValues(form);
  const res = { aId: st.a, bId: st.b, win: v.win === 'b' ? 'b' : 'a', type: v.type, a: ZERO(), b: ZERO(), sec: 0, gs: false, at: Date.now(), tatami: Number(c.tatami) || 0, manual: true };
  saveCat({ ...c, matches: c.matches.map(x => (x.id === m.id ? { ...x, res } : x)) });
  for (const [id, b] of Object.entries(state.tatami)) {
    if (b && b.catId === c.id && b.matchId === m.id) store().del('tatami', id);
  }
  closeDialog();
  renderNow();
}

function clearRes(d) {
  const c = findCat(d.c);
  if (!c) return;
  saveCat({ ...c, matches: c.matches.map(x => (x.id === d.m ? { ...x, res: null } : x)) });
  closeDialog();
  toast('Результат отменён. Следующие схватки этой ветки потребуется провести заново.');
  renderNow();
}

// ---- group ties

function tie(d) {
  const c = selected();
  if (!c) return;
  const m = {
    id: 'm' + ((c.matches || []).length + 1), stage: 'group', group: d.g, tb: true, label: 'Контрольная схватка',
    a: { t: 'a', id: d.a }, b: { t: 'a', id: d.b }, res: null,
  };
  saveCat({ ...c, matches: (c.matches || []).concat([m]) });
  toast('Назначена контрольная схватка №' + m.id.slice(1));
  render();
}

function manualOrder(d) {
  const c = selected();
  if (!c) return;
  const rows = resolverOf(c).group(d.g).rows;
  openDialog(html`<form data-submit="saveOrder" data-c="${c.id}" data-g="${d.g}">
<h3>Порядок мест</h3>
${d.g !== 'all' ? html`<p class="small muted">Группа ${JE.groupLetter(d.g)}</p>` : ''}
${rows.map((r, i) => html`<label class="fld"><span>${i + 1} место</span><select name="p${i}">${rows.map(x => html`<option value="${x.id}" ${x.id === r.id ? 'selected' : ''}>${nameOf(x.id)}</option>`)}</select></label>`)}
<div class="dlg-b"><button type="button" class="btn" data-act="close">Отмена</button><button type="submit" class="btn pri">Сохранить</button></div>
</form>`);
}

function saveOrder(form) {
  const c = findCat(form.dataset.c);
  if (!c) { closeDialog(); return; }
  const v = formValues(form);
  const ids = Object.keys(v).filter(k => /^p\d+$/.test(k)).sort((a, b) => a.slice(1) - b.slice(1)).map(k => v[k]);
  if (new Set(ids).size !== ids.length) { toast('Каждому месту нужен свой спортсмен'); return; }
  saveCat({ ...c, manualOrder: { ...(c.manualOrder || {}), [form.dataset.g]: ids } });
  closeDialog();
  renderNow();
}

// ---- places

function fixPlaces(d) {
  const c = findCat(d.c);
  if (!c) return;
  const rows = JE.computePlaces(c, eff(), resolverOf(c)).rows;
  openDialog(html`<form data-submit="savePlaces" data-c="${c.id}">
<h3>Исправить места</h3>
<p class="small">Поменяйте номер места. Исправленные места отмечены, «Как посчитала программа» вернёт расчёт.</p>
<table class="tbl">${rows.map(r => html`<tr><td>${nameOf(r.id)}${r.fixed ? html` <span class="fixmark">исправлено</span>` : ''}</td><td><input name="f_${r.id}" type="number" min="1" step="1" value="${r.place}" style="width:6em"></td></tr>`)}</table>
<div class="dlg-b"><button type="button" class="btn" data-act="resetPlaces" data-c="${c.id}">Как посчитала программа</button><button type="button" class="btn" data-act="close">Отмена</button><button type="submit" class="btn pri">Сохранить места</button></div>
</form>`);
}

function savePlaces(form) {
  const c = findCat(form.dataset.c);
  if (!c) { closeDialog(); return; }
  const raw = JE.computePlaces(c, eff(), resolverOf(c), { raw: true }).rows;
  const v = formValues(form);
  const fix = {};
  for (const r of raw) {
    const n = Number(v['f_' + r.id]);
    if (Number.isInteger(n) && n > 0 && n !== r.place) fix[r.id] = n;
  }
  saveCat({ ...c, placeFix: fix });
  closeDialog();
  const k = Object.keys(fix).length;
  toast(k ? 'Места исправлены: ' + k : 'Места посчитаны программой');
  renderNow();
}

function resetPlaces(d) {
  const c = findCat(d.c);
  if (!c) return;
  saveCat({ ...c, placeFix: {} });
  closeDialog();
  toast('Места посчитаны программой');
  renderNow();
}

export const click = {
  catSel(d) { ui.cat = d.c; ui.swap = null; render(); },
  drawOne, drawAll, spread: spreadAction,
  seedsEdit(d) { const c = findCat(d.c); if (c) seedsDialog(c); },
  seedsClear, seedsApply,
  swap, swapCancel() { ui.swap = null; render(); },
  openMatch, clearRes, tie, manualOrder, fixPlaces, resetPlaces,
};
export const change = { catSys, catTat };
export const submit = { seedsSave, saveManual, saveOrder, savePlaces };
