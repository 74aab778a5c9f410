// Markup helper. Every value interpolated into html`…` is escaped unless it is
// itself an html`…` result or wrapped in raw(…): names, clubs, notes and file
// names come from other people's data and must never become markup.

class Markup {
  constructor(s) { this.s = s; }
  toString() { return this.s; }
}

const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function esc(v) {
  return v == null ? '' : String(v).replace(/[&<>"']/g, c => ESC[c]);
}

// Marks trusted markup (built here, never from data).
export function raw(s) {
  return s instanceof Markup ? s : new Markup(s == null ? '' : String(s));
}

function part(v) {
  if (v == null || v === false) return '';
  if (v instanceof Markup) return v.s;
  if (Array.isArray(v)) { let o = ''; for (const x of v) o += part(x); return o; }
  return esc(v);
}

export function html(strings, ...vals) {
  let out = strings[0];
  for (let i = 0; i < vals.length; i++) out += part(vals[i]) + strings[i + 1];
  return new Markup(out);
}
