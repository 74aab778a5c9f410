// The render pass: the whole header and view drawn again from the documents,
// deferred while the user types, a dialog is open or a button is being
// pressed; the signature that lets a change notification skip a pass when
// nothing shown changed.
import { html, raw } from '../html.js';
import { state, eff, clone, appTitle, sportOf } from '../../data/state.js';
import { store } from '../../data/store.js';
import { access, controlInForce, isMain, ownGrant, myRole, wantPending, screenLabel } from '../../data/access.js';
import { reg, runHooks, laterPending, laterError, loadLater } from './registry.js';
import { ui } from './ui.js';
import { ROUTES, forcedRoute, visibleTabs, isFullScreen } from './routes.js';
import { updateNet } from './status.js';
import { firstBeat } from './heartbeat.js';

let pending = false;
let renderCount = 0;
let lastSig = [];

const $ = sel => document.querySelector(sel);
export const inView = el => !!(el && $('#view') && $('#view').contains(el));
const inPage = el => inView(el) || !!(el && $('#top') && $('#top').contains(el));
export const isTextField = el => !!el && (el.tagName === 'TEXTAREA' || (el.tagName === 'INPUT' && el.type !== 'checkbox'));

export function markPending() { pending = true; }
export const isPending = () => pending;
export const renders = () => renderCount;

// ---------------------------------------------------------------- press hold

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

export function clickableOf(t) {
  if (!(t instanceof Element) || isTextField(t) || t.closest('select, textarea')) return null;
  const el = t.closest(CLICKABLE);
  return inPage(el) ? el : null;
}

export const heldElement = () => (hold ? hold.el : null);

export function holdFor(el) {
  if (hold) clearTimeout(hold.timer);
  hold = { el, timer: setTimeout(() => releaseHold(true), HOLD_MAX) };
}

export function releaseHold(run) {
  if (!hold) return;
  clearTimeout(hold.timer);
  hold = null;
  if (run && pending) render();
}

// ---------------------------------------------------------------- signature

function tatamiKeys() {
  return Object.keys(state.tatami).sort()
    .map(k => { const b = state.tatami[k] || {}; return k + ':' + b.matchId + ':' + (b.phase === 'end'); }).join(',');
}

// What the screen of a route needs of the render pass, as its module declares
// it in its `redraw` table (every field optional, false when left out):
//   ownBoard     the screen shows its mat's board (ui.tat) in full: any change
//                of that board redraws it
//   otherBoards  false: another mat's pair does not redraw it (a scoreboard
//                shows its own mat alone, and the redraw would also restart
//                an advertising video on it); true when left out
//   duringTyping it redraws while a field of the view has the focus
//   underDialog  it redraws under an open dialog
//   everyChange  every change notification redraws it: it shows what the
//                signature does not hold (the live scores of every mat)
const NEEDS_NONE = Object.freeze({});
export const needsOf = route => reg.redraw[route] || NEEDS_NONE;

export function signature() {
  const needs = needsOf(ui.route);
  const sig = [state.settings, state.athletes, state.cats];
  // what a module shows beyond these documents (the device table: devices without their heartbeats)
  for (const fn of reg.hooks.sig || []) sig.push(fn());
  sig.push(state.grants, state.archive, ui.route, ui.tat);
  if (needs.ownBoard) sig.push(state.tatami['t' + ui.tat] || null);
  sig.push(needs.otherBoards === false ? '' : tatamiKeys(), storeLoaded());
  return sig;
}

export function sameSignature(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// ---------------------------------------------------------------- what the view shows

// Until the store's first load has arrived nothing is decided: no tabs, no
// welcome screen (whose «Создать турнир» would overwrite a running
// tournament), no waiting screen.
export const storeLoaded = (s = store()) => !!s && s.loaded !== false;

function waitingDevice() {
  return controlInForce() && !isMain() && !ownGrant() && access.want !== 'uchtablo';
}

function applyForcing() {
  if (!controlInForce() || isMain()) return;
  if (!ownGrant()) { if (access.want === 'uchtablo') ui.route = 'uchtablo'; return; }
  const f = forcedRoute(myRole(), ui.route, ui.tat);
  ui.route = f.route; ui.tat = f.tat;
}

const MAT_ICON = '<svg class="mat" viewBox="0 0 24 24" aria-hidden="true"><rect x="2" y="2" width="20" height="20" rx="3"/><rect x="6" y="6" width="12" height="12" rx="1"/></svg>';

function header(tabs = visibleTabs()) {
  const s = state.settings;
  return html`<div class="bar"><div class="brand">${raw(MAT_ICON)}<b>${appTitle()}</b>${s && s.name ? html`<span class="tname">${s.name}</span>` : ''}</div>
<span id="net" class="net"></span></div>
${tabs.length ? html`<nav class="tabs">${tabs.map(([k, label]) => html`<button type="button" data-act="nav" data-r="${k}" class="${k === ui.route ? 'on' : ''}">${label}</button>`)}</nav>` : ''}`;
}

let waitingView = () => '';
export function setWaitingView(fn) { waitingView = fn; }

// A screen of the system whose module this page does not carry.
export function notReadyView() {
  return html`<section class="card narrow notready"><h2>Этот экран ещё не готов</h2>
    <p class="muted">В этой версии программы его пока нет.</p>
    <button type="button" class="btn pri" data-act="nav" data-r="turnir">Вернуться на вкладку «Турнир»</button></section>`;
}

// The screen's part of the application has not come yet: it is asked for and
// the screen drawn when it arrives; a failure says so and keeps what was typed.
export function partView(error) {
  if (!error) return html`<p class="boot">${BOOT_TEXT}</p>`;
  return html`<section class="card narrow partfail"><h2>Не удалось загрузить этот экран</h2>
    <p>Эта часть программы ещё не загружена, а сервер зала не ответил. Проверьте, что сервер зала работает и устройство подключено к сети зала. Данные турнира не потеряны.</p>
    <button type="button" class="btn pri" data-act="partRetry">Повторить</button></section>`;
}

function routeView() {
  const fn = reg.routes[ui.route];
  if (fn) return fn();
  if (laterPending() && (ROUTES.has(ui.route) || !reg.routes.turnir)) {
    if (!laterError()) loadLater().catch(() => {});
    return partView(laterError());
  }
  if (ROUTES.has(ui.route)) return notReadyView();
  return reg.routes.turnir ? reg.routes.turnir() : '';
}

export const BOOT_TEXT = 'Загружаем программу…';

// A section the user unfolded (or folded) stays so through a redraw of the
// same screen: data arriving from other devices must not close the PIN form
// under the secretary's hands. Sections are known by class and order.
function foldState(view) {
  const seen = {};
  return [...view.querySelectorAll('details')].map(d => {
    const c = d.className;
    seen[c] = (seen[c] || 0) + 1;
    return [c + '#' + seen[c], d];
  });
}

// ---------------------------------------------------------------- the pass

export function render() {
  const view = $('#view');
  if (!view) return;
  const ae = document.activeElement;
  const keep = ae && ae.id && ae.dataset && ae.dataset.keep !== undefined
    ? { id: ae.id, value: ae.value, s: ae.selectionStart, e: ae.selectionEnd } : null;
  const dlgOpen = !$('#modal').hidden;
  const r = ui.route, needs = needsOf(r);
  if (hold && !isFullScreen(r)) { pending = true; return; }    // the boards show every change at once
  if ((dlgOpen && !needs.underDialog) || (inView(ae) && isTextField(ae) && !needs.duringTyping)) { pending = true; return; }

  pending = false;
  renderCount++;
  const body = document.body;
  if (!storeLoaded()) {
    lastSig = signature();
    body.classList.remove('full');
    $('#top').innerHTML = String(header([]));
    view.innerHTML = String(html`<p class="boot">${BOOT_TEXT}</p>`);
    updateNet();
    return;
  }
  applyForcing();
  lastSig = signature();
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
  const full = isFullScreen(ui.route);
  body.classList.toggle('full', full);
  $('#top').innerHTML = full ? '' : String(header());
  for (const el of view.querySelectorAll('[data-persist]')) body.appendChild(el);
  let note = '';
  if (wantPending()) {
    note = html`<div class="note winpend">Это окно просит экран «${screenLabel(access.want) || access.want}». Пока главный компьютер не разрешит (код устройства <b>${access.code}</b>), здесь открыт экран, который уже выдан этому устройству.</div>`;
  }
  const screen = ui.route + ':' + ui.tat;
  const folds = view.dataset.screen === screen ? new Map(foldState(view).map(([k, d]) => [k, d.open])) : null;
  view.innerHTML = String(note) + String(routeView());
  view.dataset.screen = screen;
  if (folds) for (const [k, d] of foldState(view)) if (folds.has(k)) d.open = folds.get(k);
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

// ---------------------------------------------------------------- change notification

// One check per turn after the store reported changes.
let checkScheduled = false;
let changedAt = 0;                 // renderCount when the latest change was noticed
export function onChange() {
  // A render after the latest change shows it; one between an earlier change
  // and this one does not (the later part arriving while the store loads drew
  // the loading text, and the store's last collection came after it).
  changedAt = renderCount;
  if (checkScheduled) return;
  checkScheduled = true;
  setTimeout(() => { checkScheduled = false; changeCheck(changedAt); }, 0);
}

// A device that may write records itself as the main computer when the
// settings name none (on the server's own computer, or in a shared database).
function claimMain() {
  const s = state.settings, st = store();
  if (!s || s.adminId || !st || st.mode === 'local' || st.readonly) return;
  if (st.mode === 'db' || (st.info && st.info.local)) st.set('meta', 'settings', { ...clone(eff()), adminId: access.id });
}

function changeCheck(at) {
  const loaded = storeLoaded();
  if (loaded) claimMain();
  if (pending) render();
  else if (renderCount === at && (needsOf(ui.route).everyChange || !sameSignature(signature(), lastSig))) render();
  // the first heartbeat after the pass: a slow phone draws before it builds and sends it
  if (loaded && state.settings) firstBeat();
}
