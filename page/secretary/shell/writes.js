// Many writes at once, and the values of a form.
import { store } from '../../data/store.js';
import { NOT_SAVED } from '../../data/store-local.js';
import { toast } from './dialogs.js';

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

// After writes whose success the user is told of: '' when the store kept
// them, else the message that says what (`what`) lives in this window alone,
// to be shown in place of the success (which would hide the storage's own
// complaint under a cheerful «Загружено»).
export function notKept(what) {
  const s = store();
  if (!s || !s.unsaved) return '';
  return NOT_SAVED + '. Не сохранены ' + what + ': они есть только в этом окне и пропадут, если его закрыть. ' +
    'Освободите место: скачайте копии старых турниров на вкладке «История» и удалите их оттуда.';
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
