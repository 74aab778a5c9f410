// The application shell: UI state, the render pass and its signature, tabs and
// routes by role, the one place where user actions are dispatched, toast and
// dialogs, file save, the batch runner, the fatal-error banner, and start-up.
import { html, raw } from './html.js';
import { state, eff, clone, appTitle, sportOf, words } from '../data/state.js';
import { store, setStore, guardStore, chooseStore, onBoardArrive } from '../data/store.js';
import { hallStore } from '../data/store-hall.js';
import { hostStore } from '../data/store-host.js';
import { localStore } from '../data/store-local.js';
import {
  access, wantOf, controlInForce, isMain, ownGrant, myRole, canWrite, heartbeat,
  wantPending, screenLabel,
} from '../data/access.js';

export const DENIED = 'Нет доступа к изменению. Доступ выдаёт главный компьютер.';

// ---------------------------------------------------------------- UI state

export const ui = {
  route: 'turnir', tat: 1,
  q: '', age: '', g: '', sel: {},
  cat: '', swap: null,
  edit: null, vadd: false, wf: '',
  pv: false, docPrev: null,
  pf: {}, dipF: '', dipCat: '', dipPick: '', dipPrBg: false, dipBg: null,
  infoPage: 0, hist: {}, sound: false,
};

// ---------------------------------------------------------------- tabs and routes

export const TABS = [
  ['turnir', 'Турнир'],
  ['sudi', 'Судьи'],
  ['uchastniki', 'Участники'],
  ['vzveshivanie', 'Взвешивание'],
  ['setki', 'Жеребьёвка и протоколы'],
  ['tatami', 'Пульт ковра'],
  ['svyaz', 'Подключение устройств'],
  ['glavsud', 'Главный судья'],
  ['nagrada', 'Награждение'],
  ['info', 'Инфотабло'],
  ['itogi', 'Итоги'],
  ['otchet', 'Отчёт'],
  ['sayt', 'Отправка на сайт'],
  ['pechat', 'Печать'],
  ['reklama', 'Реклама'],
  ['istoriya', 'История'],
];
const ROUTES = new Set([...TABS.map(t => t[0]), 'tablo', 'uchtablo', 'vesy']);
const FULLSCREEN = new Set(['tablo', 'info', 'uchtablo']);
const GLAVSUD_TABS = ['sudi', 'setki', 'glavsud', 'itogi', 'otchet', 'sayt', 'pechat'];
const NAGRADA_TABS = ['nagrada', 'itogi'];

// Route (and mat) named by an address fragment, or null when it names none.
export function parseRoute(fragment) {
  const f = String(fragment || '').replace(/^#/, '');
  const m = /^(tatami|tablo)-(\d{1,2})$/.exec(f);
  if (m) return +m[2] > 0 ? { route: m[1], tat: +m[2] } : null;
  return ROUTES.has(f) ? { route: f } : null;
}

// Tabs this window may see, by its role.
export function visibleTabs(role = myRole()) {
  let keys;
  if (role === 'admin') keys = TABS.map(t => t[0]);
  else if (role === 'full') keys = TABS.map(t => t[0]).filter(k => k !== 'svyaz');
  else if (role === 'glavsud') keys = GLAVSUD_TABS;
  else if (role === 'nagrada') keys = NAGRADA_TABS;
  else keys = [];
  return TABS.filter(([k]) => keys.includes(k) && (k === 'turnir' || reg.routes[k]))
    .map(([k, label]) => [k, k === 'tatami' ? words().remote : label]);
}

// The route a paired device is held on, given its role and the current route.
export function forcedRoute(role, route, tat) {
  let m = /^(tatami|tablo)-(\d+)$/.exec(role || '');
  if (m) return { route: m[1], tat: +m[2] };
  if (role === 'info' || role === 'uchtablo' || role === 'vesy') return { route: role, tat };
  if (role === 'glavsud') return { route: GLAVSUD_TABS.includes(route) || route === 'tablo' ? route : 'glavsud', tat };
  if (role === 'nagrada') return { route: NAGRADA_TABS.includes(route) ? route : 'nagrada', tat };
  if (role === 'full') return { route: route === 'svyaz' ? 'turnir' : route, tat };
  return { route, tat };
}

// ---------------------------------------------------------------- module tables

const reg = { routes: {}, click: {}, change: {}, submit: {}, cards: {}, hooks: {} };

export function registerModules(modules) {
  for (const mod of modules) {
    for (const t of ['routes', 'click', 'change', 'submit', 'cards']) {
      for (const [k, fn] of Object.entries(mod[t] || {})) {
        if (reg[t][k]) console.warn('action defined twice:', t, k);
        reg[t][k] = fn;
      }
    }
    for (const [k, fn] of Object.entries(mod.hooks || {})) (reg.hooks[k] = reg.hooks[k] || []).push(fn);
  }
}
export const hasAction = name => typeof reg.click[name] === 'function';

// A named card another module provides, or nothing.
export function card(name, ...args) {
  const fn = reg.cards[name];
  return fn ? fn(...args) : '';
}

function runHooks(name, ...args) {
  for (const fn of reg.hooks[name] || []) fn(...args);
}

// Event hooks (key, input, dblclick, pointer): modules are asked in module
// order until one answers true, so one key press has one owner.
function firstHook(name, ev) {
  for (const fn of reg.hooks[name] || []) if (fn(ev) === true) return true;
  return false;
}

// ---------------------------------------------------------------- render

let pending = false;
let renderCount = 0;
let lastSig = [];
let sentBeat = false;

const $ = sel => document.querySelector(sel);
const inView = el => !!(el && $('#view') && $('#view').contains(el));
const inPage = el => inView(el) || !!(el && $('#top') && $('#top').contains(el));
const isTextField = el => !!el && (el.tagName === 'TEXTAREA' || (el.tagName === 'INPUT' && el.type !== 'checkbox'));

export function markPending() { pending = true; }

// A click is a press and, a moment later, a release on the same element. A
// redraw in between (one that waited for typing runs as soon as the press
// takes the focus out of the field) would replace the element under the
// pointer and the click would never happen. So while a clickable element of
// the page is pressed, or has just taken the focus from a field while a redraw
// waits, redraws wait for its click, for the release elsewhere, or for the
// focus to move on; a few seconds at most.
const CLICKABLE = '[data-act], button, input[type=submit], input[type=button], input[type=image], input[type=checkbox], input[type=radio], label, a[href]';
const HOLD_MAX = 3000;
let hold = null;    // {el, timer}

function clickableOf(t) {
  if (!(t instanceof Element) || isTextField(t) || t.closest('select, textarea')) return null;
  const el = t.closest(CLICKABLE);
  return inPage(el) ? el : null;
}

function holdFor(el) {
  if (hold) clearTimeout(hold.timer);
  hold = { el, timer: setTimeout(() => releaseHold(true), HOLD_MAX) };
}

function releaseHold(run) {
  if (!hold) return;
  clearTimeout(hold.timer);
  hold = null;
  if (run && pending) render();
}
export const renders = () => renderCount;

export function routeText() {
  return ui.route === 'tatami' || ui.route === 'tablo' ? ui.route + '-' + ui.tat : ui.route;
}

function tatamiKeys() {
  return Object.keys(state.tatami).sort()
    .map(k => { const b = state.tatami[k] || {}; return k + ':' + b.matchId + ':' + (b.phase === 'end'); }).join(',');
}

export function signature() {
  const sig = [state.settings, state.athletes, state.cats];
  if (ui.route === 'svyaz') sig.push(state.devices);
  sig.push(state.grants, state.archive, ui.route, ui.tat);
  if (ui.route === 'tatami' || ui.route === 'tablo') sig.push(state.tatami['t' + ui.tat] || null);
  sig.push(tatamiKeys());
  return sig;
}

export function sameSignature(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function waitingDevice() {
  return controlInForce() && !isMain() && !ownGrant() && access.want !== 'uchtablo';
}

function applyForcing() {
  if (!controlInForce() || isMain()) return;
  if (!ownGrant()) { if (access.want === 'uchtablo') ui.route = 'uchtablo'; return; }
  const f = forcedRoute(myRole(), ui.route, ui.tat);
  ui.route = f.route; ui.tat = f.tat;
}

function header() {
  const tabs = visibleTabs();
  const s = state.settings;
  return html`<div class="bar"><div class="brand">${raw(MAT_ICON)}<b>${appTitle()}</b>${s && s.name ? html`<span class="tname">${s.name}</span>` : ''}</div>
<span id="net" class="net"></span></div>
${tabs.length ? html`<nav class="tabs">${tabs.map(([k, label]) => html`<button type="button" data-act="nav" data-r="${k}" class="${k === ui.route ? 'on' : ''}">${label}</button>`)}</nav>` : ''}`;
}

const MAT_ICON = '<svg class="mat" viewBox="0 0 24 24" aria-hidden="true"><rect x="2" y="2" width="20" height="20" rx="3"/><rect x="6" y="6" width="12" height="12" rx="1"/></svg>';

export function netState(s = store()) {
  if (!s) return ['', ''];
  if (s.mode === 'local') return ['Данные только в этом браузере', 'warn'];
  if (s.mode === 'hall') return s.fail ? ['Нет связи с сервером зала', 'bad'] : ['Сеть зала подключена', 'ok'];
  if (s.readonly) return ['Только просмотр', 'warn'];
  return s.fail ? ['Нет связи с базой', 'bad'] : ['Общая база подключена', 'ok'];
}

export function updateNet() {
  const el = $('#net');
  if (!el) return;
  const [text, cls] = netState();
  el.textContent = text;
  el.className = 'net ' + cls;
}

let waitingView = () => '';
export function setWaitingView(fn) { waitingView = fn; }

function routeView() {
  const fn = reg.routes[ui.route] || reg.routes.turnir;
  return fn ? fn() : '';
}

export function render() {
  const view = $('#view');
  if (!view) return;
  const ae = document.activeElement;
  const keep = ae && ae.id && ae.dataset && ae.dataset.keep !== undefined
    ? { id: ae.id, value: ae.value, s: ae.selectionStart, e: ae.selectionEnd } : null;
  const dlgOpen = !$('#modal').hidden;
  const r = ui.route;
  if (hold && !FULLSCREEN.has(r)) { pending = true; return; }    // the boards show every change at once
  if (((inView(ae) && isTextField(ae)) || dlgOpen) && r !== 'tatami' && r !== 'tablo' && r !== 'info') { pending = true; return; }
  if (dlgOpen && r === 'tatami') { pending = true; return; }

  applyForcing();
  pending = false;
  renderCount++;
  lastSig = signature();
  const body = document.body;
  const root = document.documentElement;
  const sp = sportOf();
  root.dataset.sport = sp === 'judo' ? 'judo' : 'zeved';
  root.dataset.games = sp === 'games' ? '1' : '';

  if (waitingDevice()) {
    body.classList.add('full');
    $('#top').innerHTML = '';
    view.innerHTML = String(waitingView());
    return;
  }
  const full = FULLSCREEN.has(ui.route);
  body.classList.toggle('full', full);
  $('#top').innerHTML = full ? '' : String(header());
  for (const el of view.querySelectorAll('[data-persist]')) body.appendChild(el);
  let note = '';
  if (wantPending()) {
    note = html`<div class="note winpend">Это окно просит экран «${screenLabel(access.want) || access.want}». Пока главный компьютер не разрешит (код устройства <b>${access.code}</b>), здесь открыт экран, который уже выдан этому устройству.</div>`;
  }
  view.innerHTML = String(note) + String(routeView());
  updateNet();
  runHooks('afterRender');
  if (keep) {
    const el = document.getElementById(keep.id);
    if (el && el !== document.activeElement) {
      el.value = keep.value;
      el.focus();
      try { el.setSelectionRange(keep.s, keep.e); } catch { /* not a text field */ }
    }
  }
}

// Render pass that ignores the deferral: after a form was saved.
export function renderNow() {
  pending = true;
  const ae = document.activeElement;
  if (inView(ae) && ae.blur) ae.blur();
  render();
}

// One check per turn after the store reported changes.
let checkScheduled = false;
export function onChange() {
  if (checkScheduled) return;
  checkScheduled = true;
  const at = renderCount;
  setTimeout(() => { checkScheduled = false; changeCheck(at); }, 0);
}

function changeCheck(at) {
  const s = state.settings, st = store();
  if (s && !s.adminId && st && st.mode !== 'local' && (st.mode === 'db' || (st.info && st.info.local))) {
    st.set('meta', 'settings', { ...clone(eff()), adminId: access.id });
  }
  if (!sentBeat && state.settings) sentBeat = heartbeat(routeText());
  if (pending) { render(); return; }
  if (renderCount !== at) return;
  if (ui.route !== 'info' && ui.route !== 'glavsud' && sameSignature(signature(), lastSig)) return;
  render();
}

// ---------------------------------------------------------------- navigation

export function nav(route, mat) {
  ui.route = ROUTES.has(route) ? route : 'turnir';
  if (mat != null && +mat > 0) ui.tat = +mat;
  const frag = '#' + routeText();
  try { history.replaceState(null, '', frag); } catch { location.hash = frag; }
  render();
  try { window.scrollTo(0, 0); } catch { /* no window to scroll */ }
}

function readFragment(atStart) {
  const f = location.hash.replace(/^#/, '');
  const p = parseRoute(f);
  if (p) { ui.route = p.route; if (p.tat) ui.tat = p.tat; }
  const w = wantOf(f);
  if (w !== null) access.want = w;
  else if (atStart) access.want = '';
  return w !== null;
}

function onHashChange() {
  if (readFragment(false)) { if (heartbeat(routeText())) sentBeat = true; }
  const ae = document.activeElement;
  if (inView(ae) && ae.blur) ae.blur();
  pending = true;
  render();
}

// ---------------------------------------------------------------- toast and dialogs

let toastTimer = null;
export function toast(text, ms = 4000) {
  const el = $('#toast');
  if (!el) return;
  el.textContent = text;
  el.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { el.hidden = true; }, ms);
}

let askResolve = null;

export function openDialog(content, opts = {}) {
  const modal = $('#modal'), dlg = modal.querySelector('.dlg');
  dlg.innerHTML = String(content);
  dlg.classList.toggle('wide', !!opts.wide);
  modal.hidden = false;
  const first = dlg.querySelector('input:not([type=hidden]), select, textarea, button');
  if (first) first.focus();
}

export function closeDialog() {
  const modal = $('#modal'), dlg = modal.querySelector('.dlg');
  dlg.classList.remove('wide');
  modal.hidden = true;
  dlg.innerHTML = '';
  if (askResolve) { const r = askResolve; askResolve = null; r(false); }
  if (pending) render();
}

export function ask(question, label = 'Подтвердить') {
  if (askResolve) { const r = askResolve; askResolve = null; r(false); }
  return new Promise(resolve => {
    openDialog(html`<p class="dlg-t">${question}</p><div class="dlg-b"><button type="button" class="btn" data-act="askNo">Отмена</button><button type="button" class="btn pri" data-act="askYes">${label}</button></div>`);
    askResolve = resolve;
  });
}

function answer(yes) {
  const r = askResolve;
  askResolve = null;
  closeDialog();
  if (r) r(yes);
}

// ---------------------------------------------------------------- files and batches

const MIME = { json: 'application/json', html: 'text/html;charset=utf-8', csv: 'text/csv;charset=utf-8', txt: 'text/plain;charset=utf-8', png: 'image/png', zip: 'application/zip', xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', svg: 'image/svg+xml' };

export async function saveFile(name, content) {
  const host = window.claude && typeof window.claude.use === 'function' ? window.claude : null;
  if (host) {
    try {
      const dl = await host.use('downloads');
      await dl.save({ filename: name, data: content });
      return true;
    } catch (e) {
      const code = e && e.code;
      if (code === 'declined') return false;
      if (code === 'rate_limited') { toast('Подтвердите или закройте предыдущее сохранение'); return false; }
    }
  }
  try {
    const ext = (/\.([a-z0-9]+)$/i.exec(name) || [])[1] || '';
    const blob = content instanceof Blob ? content : new Blob([content], { type: MIME[ext.toLowerCase()] || 'application/octet-stream' });
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    a.style.display = 'none';
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    toast('Файл ' + name + ' сохранён');
    return true;
  } catch {
    toast('Браузер запретил сохранение файла');
    return false;
  }
}

const sleep = ms => new Promise(r => setTimeout(r, ms));
const asItem = w => Array.isArray(w) ? { col: w[0], id: w[1], val: w[2] == null ? null : w[2] } : { col: w.col, id: w.id, val: w.val == null ? null : w.val };

// Runs many writes: at once with the hall and local stores (one batch on the
// wire), paced with progress toasts on a shared database.
export async function runBatch(writes, label = '') {
  const items = writes.map(asItem);
  const s = store();
  if (s.mode !== 'db') { await s.setMany(items); return items.length; }
  for (let i = 0; i < items.length; i++) {
    const it = items[i];
    if (it.val == null) await s.del(it.col, it.id); else await s.set(it.col, it.id, it.val);
    if ((i + 1) % 5 === 0) { toast(label + ': ' + (i + 1) + ' из ' + items.length, 900); await sleep(180); }
  }
  return items.length;
}

// Field name → value of a form; texts trimmed, check boxes as true/false,
// radio groups as the checked value, several fields of one name as a list.
export function formValues(form) {
  const out = {};
  for (const el of form.elements) {
    if (!el.name || el.disabled || el.type === 'file' || el.type === 'submit' || el.type === 'button') continue;
    let v;
    if (el.type === 'checkbox') v = el.checked;
    else if (el.type === 'radio') { if (!el.checked) { if (!(el.name in out)) out[el.name] = ''; continue; } v = el.value; }
    else if (el.tagName === 'SELECT' && el.multiple) v = [...el.selectedOptions].map(o => o.value);
    else v = String(el.value).trim();
    if (el.name in out && el.type !== 'radio') out[el.name] = [].concat(out[el.name], [v]);
    else out[el.name] = v;
  }
  return out;
}

// ---------------------------------------------------------------- dispatch

const shellClick = {
  nav(d) { nav(d.r); },
  openT(d) { nav('tatami', d.t); },
  openB(d) { nav('tablo', d.t); },
  askYes() { answer(true); },
  askNo() { answer(false); },
  close() { closeDialog(); },
  fs() { fullScreen(true); },
  fsToggle() { fullScreen(!document.fullscreenElement); },
  reload() { location.reload(); },
};

function fullScreen(on) {
  try {
    const p = on ? document.documentElement.requestFullscreen() : document.exitFullscreen();
    if (p && p.catch) p.catch(() => toast('Браузер не разрешил полный экран'));
  } catch { toast('Браузер не разрешил полный экран'); }
}

function submitForm(form, ev) {
  if (ev) ev.preventDefault();
  const fn = reg.submit[form.dataset.submit];
  if (!fn) return;
  const pick = form.querySelector('.winpick');
  if (pick && !pick.querySelector('input[type=radio]:checked')) { toast('Выберите победителя: нажмите на спортсмена'); return; }
  if (!form.checkValidity()) { form.reportValidity(); return; }
  fn(form);
}

function onClick(ev) {
  const held = !!hold;
  releaseHold(false);
  // the redraw that waited for this click comes right after its action
  if (held) setTimeout(() => { if (pending) render(); }, 0);
  const t = ev.target instanceof Element ? ev.target : null;
  if (!t) return;
  const btn = t.closest('button, input[type=submit], input[type=image]');
  const form = btn && btn.form;
  if (btn && form && form.dataset.submit !== undefined && btn.type !== 'button') { submitForm(form, ev); return; }
  const el = t.closest('[data-act]');
  if (!el || el.disabled || el.hasAttribute('disabled')) return;
  const fn = reg.click[el.dataset.act];
  if (!fn) return;
  if (el.tagName === 'A' && (el.getAttribute('href') || '').startsWith('#')) ev.preventDefault();
  fn(el.dataset, el, ev);
}

function onChangeEv(ev) {
  const el = ev.target;
  if (!(el instanceof Element)) return;
  const name = el.dataset.chg;
  if (name && reg.change[name]) { reg.change[name](el); return; }
  if (el.dataset.kg !== undefined && reg.change.kg) reg.change.kg(el);
}

let qTimer = null;
function onInput(ev) {
  const el = ev.target;
  if (firstHook('input', ev)) return;
  if (!(el instanceof Element) || el.dataset.inp !== 'q') return;
  ui.q = el.value;
  const caret = el.selectionStart;
  clearTimeout(qTimer);
  qTimer = setTimeout(() => {
    const cur = document.activeElement;
    if (cur && cur.blur && inView(cur)) cur.blur();
    pending = true;
    render();
    const q = document.getElementById('q');
    if (q) { q.focus(); try { q.setSelectionRange(caret, caret); } catch { /* not a text field */ } }
  }, 200);
}

function onKey(ev) {
  const el = ev.target;
  if (ev.key === 'Escape' && !$('#modal').hidden) { closeDialog(); return; }
  if (firstHook('key', ev)) return;
  if (ev.key !== 'Enter' || !(el instanceof Element) || el.dataset.kg === undefined) return;
  ev.preventDefault();
  const a = state.athletes[el.dataset.kg];
  const stored = a && a.kg != null ? String(a.kg) : '';
  if (el.value !== stored && reg.change.kg) reg.change.kg(el);
  const all = [...document.querySelectorAll('[data-kg]')];
  const next = all[all.indexOf(el) + 1];
  if (next) next.focus();
}

function onFocusOut(ev) {
  if (hold && ev.target === hold.el) {
    // the held element lost the focus without being clicked
    setTimeout(() => { if (hold && hold.el === ev.target && document.activeElement !== ev.target) releaseHold(true); }, 0);
    return;
  }
  // the keyboard took the focus from a field to a button while a redraw waits: let it be pressed
  const to = clickableOf(ev.relatedTarget);
  if (pending && !hold && to && !isTextField(to)) holdFor(to);
  setTimeout(() => {
    if (!pending || hold) return;
    const ae = document.activeElement;
    if (inView(ae) && isTextField(ae)) return;
    render();
  }, 0);
}

function onPointerDown(ev) {
  const el = clickableOf(ev.target);
  if (el && ev.isPrimary !== false) holdFor(el);
}

// Released without a click (elsewhere, or dragged off): the waiting redraw
// runs now. A click on release comes in the same turn, before this.
function onPointerUp() {
  if (hold) setTimeout(() => releaseHold(true), 0);
}

function installDispatch() {
  Object.assign(reg.click, Object.fromEntries(Object.entries(shellClick).filter(([k]) => !reg.click[k])));
  document.addEventListener('click', onClick);
  document.addEventListener('change', onChangeEv);
  document.addEventListener('input', onInput);
  document.addEventListener('submit', ev => { const f = ev.target; if (f instanceof HTMLFormElement && f.dataset.submit !== undefined) submitForm(f, ev); });
  document.addEventListener('keydown', onKey);
  document.addEventListener('focusout', onFocusOut);
  document.addEventListener('pointerdown', onPointerDown, true);
  document.addEventListener('pointerup', onPointerUp, true);
  document.addEventListener('pointercancel', onPointerUp, true);
  document.addEventListener('dblclick', ev => firstHook('dblclick', ev));
  for (const t of ['pointermove', 'pointerup', 'pointercancel']) document.addEventListener(t, ev => firstHook('pointer', ev));
  document.addEventListener('pointerdown', ev => firstHook('pointer', ev));
  document.addEventListener('fullscreenchange', () => runHooks('fullscreen'));
  window.addEventListener('hashchange', onHashChange);
  window.addEventListener('resize', () => runHooks('resize'));
}

// ---------------------------------------------------------------- fatal banner

let fatalShown = false;
export function reportFatal(message) {
  if (fatalShown) return;
  const view = $('#view');
  if (!view) return;
  fatalShown = true;
  view.dataset.fatal = '1';
  view.insertAdjacentHTML('afterbegin', String(html`<div class="note bad fatal"><b>Программа столкнулась с ошибкой.</b> Обновите страницу. Если не поможет, сохраните копию турнира на вкладке «Турнир» и напишите разработчику текст ошибки:<pre><code>${String(message).slice(0, 300)}</code></pre><button type="button" class="btn" data-act="reload">Обновить страницу</button></div>`));
}

function installFatal() {
  window.addEventListener('error', e => {
    const m = e && e.message;
    if (!m || m.includes('ResizeObserver') || m.includes('Script error')) return;
    reportFatal(m);
  });
  window.addEventListener('unhandledrejection', e => {
    const r = e && e.reason;
    if (r != null && typeof r === 'object' && 'code' in r) return;
    reportFatal(r instanceof Error ? r.message : String(r));
  });
}

// ---------------------------------------------------------------- start-up

function hostCardUi() {
  let press;
  const skip = new Promise(r => { press = r; });
  reg.click.hostSkip = () => press();
  const view = () => $('#view');
  return {
    skip,
    wait() {
      view().innerHTML = String(html`<div class="card narrow" id="hostwait"><h2>Подключаемся к общей базе турнира…</h2><p class="muted">Обычно это занимает пару секунд.</p></div>`);
    },
    slow() {
      const c = document.getElementById('hostwait');
      if (c) c.insertAdjacentHTML('beforeend', String(html`<p>Подключение идёт дольше обычного. Проверьте интернет и что вы вошли в аккаунт Claude.</p><button type="button" class="btn" data-act="hostSkip">Работать без общей базы, только в этом браузере</button>`));
    },
  };
}

export async function boot(modules) {
  registerModules(modules);
  installDispatch();
  installFatal();
  window.__judo = {
    access, state, ui, A: reg.click, get store() { return store(); },
    // for debugging and the browser tests: the shell's operations and its render counter
    shell: { render, renderNow, nav, toast, openDialog, closeDialog, ask, saveFile, runBatch, formValues, renders, card },
  };
  readFragment(true);

  const choice = await chooseStore({ ui: hostCardUi() });
  let s;
  if (choice.db) {
    s = hostStore({ db: choice.db, toast, onStatus: updateNet });
    if (choice.user && typeof choice.user.can === 'function') {
      Promise.resolve().then(() => choice.user.can('data.write'))
        .then(v => { if (v === false) { s.readonly = true; updateNet(); } }, () => {});
    }
  } else if (choice.info) {
    s = hallStore({
      info: choice.info, id: access.id, key: access.key,
      onDenied: () => toast(DENIED), onError: t => toast(t, 6000), onStatus: updateNet,
    });
  } else {
    s = localStore({ onError: (t, ms) => toast(t, ms) });
  }
  setStore(s);
  guardStore(s, canWrite, () => toast(DENIED));
  const aligners = reg.hooks.board || [];
  if (aligners.length) onBoardArrive((id, b) => { for (const fn of aligners) fn(id, b); });
  s.start(onChange);
  setInterval(() => { if (heartbeat(routeText())) sentBeat = true; }, 20000);
  pending = true;
  render();
  if ((reg.hooks.tick || []).length) setInterval(() => runHooks('tick', Date.now()), 150);
}

