// What the forms of both rooms share: the latest birth date a form accepts,
// and the drafts that keep typed fields across a redraw.
import { ui } from '../secretary/shell.js';

// Today as YYYY-MM-DD on this device's calendar (the latest birth date).
export function today() {
  const d = new Date();
  return new Date(d.getTime() - d.getTimezoneOffset() * 60000).toISOString().slice(0, 10);
}

// Typed but unsaved form fields survive a redraw that another device's change
// causes while the secretary is between two fields (a select has the focus).
export function draft(form) { return (ui.drafts && ui.drafts[form]) || null; }
export function dropDraft(form) {
  if (!draft(form)) return;
  const d = { ...ui.drafts };
  delete d[form];
  ui.drafts = d;
}
// The change action `draft` (data-chg) of every form that keeps one.
export function keepDraft(el) {
  const f = el.form;
  if (!f || !f.dataset.submit) return;
  const d = {};
  for (const x of f.elements) if (x.name && x.type !== 'file') d[x.name] = x.value;
  ui.drafts = { ...(ui.drafts || {}), [f.dataset.submit]: d };
}
