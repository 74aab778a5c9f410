// The one place where user actions arrive: clicks, changes, input, submits
// and keys found through the modules' tables (data-act, data-chg,
// data-submit) and event hooks; and the press hold that keeps a redraw from
// replacing a button between its press and its release.
import { fullScreen, fsElement } from './fullscreen.js';
import { state } from '../../data/state.js';
import { reg, runHooks, firstHook, laterPending, loadLater, retryLater } from './registry.js';
import { ui } from './ui.js';
import {
  render, markPending, isPending, inView, isTextField, clickableOf, heldElement, holdFor, releaseHold,
} from './render.js';
import { toast, closeDialog, answer, dialogOpen } from './dialogs.js';
import { nav, onHashChange } from './nav.js';

const shellClick = {
  nav(d) { nav(d.r); },
  openT(d) { nav('tatami', d.t); },
  openB(d) { nav('tablo', d.t); },
  askYes() { answer(true); },
  askNo() { answer(false); },
  close() { closeDialog(); },
  fs() { fullScreen(true); },
  fsToggle() { fullScreen(!fsElement()); },
  reload() { location.reload(); },
  partRetry() { retryLater(); markPending(); render(); },
};

// An action of the part of the application not loaded yet: it runs once the
// part has come (the element still on the page), or the user is told.
function whenLoaded(run) {
  if (!laterPending()) return false;
  loadLater().then(run, () => toast('Не удалось загрузить эту часть программы: нет связи с сервером зала. Попробуйте ещё раз.', 6000));
  return true;
}

function submitForm(form, ev) {
  if (ev) ev.preventDefault();
  const fn = reg.submit[form.dataset.submit];
  if (!fn) { whenLoaded(() => { if (form.isConnected && reg.submit[form.dataset.submit]) submitForm(form); }); return; }
  const pick = form.querySelector('.winpick');
  if (pick && !pick.querySelector('input[type=radio]:checked')) { toast('Выберите победителя: нажмите на спортсмена'); return; }
  if (!form.checkValidity()) { form.reportValidity(); return; }
  fn(form);
}

function onClick(ev) {
  const held = !!heldElement();
  releaseHold(false);
  // the redraw that waited for this click comes right after its action
  if (held) setTimeout(() => { if (isPending()) render(); }, 0);
  const t = ev.target instanceof Element ? ev.target : null;
  if (!t) return;
  const btn = t.closest('button, input[type=submit], input[type=image]');
  const form = btn && btn.form;
  if (btn && form && form.dataset.submit !== undefined && btn.type !== 'button') { submitForm(form, ev); return; }
  const el = t.closest('[data-act]');
  if (!el || el.disabled || el.hasAttribute('disabled')) return;
  const fn = reg.click[el.dataset.act];
  if (!fn) { whenLoaded(() => { const f = reg.click[el.dataset.act]; if (f && el.isConnected) f(el.dataset, el, ev); }); return; }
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

// The search field: the list follows 200 ms after the last keystroke.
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
    markPending();
    render();
    const q = document.getElementById('q');
    if (q) { q.focus(); try { q.setSelectionRange(caret, caret); } catch { /* not a text field */ } }
  }, 200);
}

// Enter in a weight input sets the weight when the text differs from the
// stored one (or the athlete is marked as not present: weighing brings the
// athlete back), and moves on to the next weight input unless the weight was
// refused (the handler answers false).
function onKey(ev) {
  const el = ev.target;
  if (ev.key === 'Escape' && dialogOpen()) { closeDialog(); return; }
  if (firstHook('key', ev)) return;
  if (ev.key !== 'Enter' || !(el instanceof Element) || el.dataset.kg === undefined) return;
  ev.preventDefault();
  const a = state.athletes[el.dataset.kg];
  const stored = a && a.kg != null ? String(a.kg) : '';
  const due = el.value !== stored || !!(a && a.status === 'out' && el.value.trim());
  if (due && reg.change.kg && reg.change.kg(el) === false) return;
  const all = [...document.querySelectorAll('[data-kg]')];
  const next = all[all.indexOf(el) + 1];
  if (next) next.focus();
}

function onFocusOut(ev) {
  const held = heldElement();
  if (held && ev.target === held) {
    // the held element lost the focus without being clicked
    setTimeout(() => { if (heldElement() === ev.target && document.activeElement !== ev.target) releaseHold(true); }, 0);
    return;
  }
  // the keyboard took the focus from a field to a button while a redraw waits: let it be pressed
  const to = clickableOf(ev.relatedTarget);
  if (isPending() && !held && to && !isTextField(to)) holdFor(to);
  setTimeout(() => {
    if (!isPending() || heldElement()) return;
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
  if (heldElement()) setTimeout(() => releaseHold(true), 0);
}

export function installDispatch() {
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
  document.addEventListener('webkitfullscreenchange', () => runHooks('fullscreen'));
  window.addEventListener('hashchange', onHashChange);
  window.addEventListener('resize', () => runHooks('resize'));
  window.addEventListener('scroll', () => runHooks('scroll'), { passive: true });
  window.addEventListener('beforeprint', () => runHooks('beforeprint'));
}
