// The toast line and the one dialog layer, with the yes/no question on it.
import { html } from '../html.js';
import { isPending, render } from './render.js';

const $ = sel => document.querySelector(sel);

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

export const dialogOpen = () => { const m = $('#modal'); return !!m && !m.hidden; };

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
  if (isPending()) render();
}

export function ask(question, label = 'Подтвердить', noLabel = 'Отмена') {
  if (askResolve) { const r = askResolve; askResolve = null; r(false); }
  return new Promise(resolve => {
    openDialog(html`<p class="dlg-t">${question}</p><div class="dlg-b"><button type="button" class="btn" data-act="askNo">${noLabel}</button><button type="button" class="btn pri" data-act="askYes">${label}</button></div>`);
    askResolve = resolve;
  });
}

// The answer of the open question; closes the dialog.
export function answer(yes) {
  const r = askResolve;
  askResolve = null;
  closeDialog();
  if (r) r(yes);
}
