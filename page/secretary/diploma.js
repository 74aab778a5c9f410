// Diplomas printed onto pre-printed blanks: the layout of the text fields in
// millimetres (defaults overlaid with what the user changed), the values of
// one diploma, the ceremony order, the drag rule of the designer and the
// document with one page per diploma. Pure; the card is card-diplomas.js.
import { html, raw } from './html.js';
import { shortDate } from '../common/docs.js';

// [key, label, on, x, y, pt, bold, align, pre, suf]
export const DIP_FIELDS = Object.freeze([
  ['tour', 'Название соревнования', false, 105, 88, 16, false, 'c'],
  ['place', 'Место', true, 105, 112, 40, true, 'c', '', ' место'],
  ['name', 'Фамилия Имя', true, 105, 138, 28, true, 'c'],
  ['age', 'Возрастная группа', true, 105, 158, 16, false, 'c'],
  ['weight', 'Весовая категория', true, 105, 168, 16, false, 'c', 'весовая категория '],
  ['team', 'Команда', true, 105, 180, 14, false, 'c'],
  ['coach', 'Тренер', false, 105, 190, 14, false, 'c', 'Тренер: '],
  ['city', 'Место проведения', false, 105, 255, 12, false, 'c'],
  ['date', 'Дата', false, 30, 270, 12, false, 'l'],
  ['free', 'Свой текст', false, 105, 230, 14, false, 'c'],
].map(([k, label, on, x, y, size, bold, align, pre = '', suf = '']) => Object.freeze({ k, label, on, x, y, size, bold, align, pre, suf, text: '' })));

export const FONTS = Object.freeze({
  times: ["'Times New Roman', Times, serif", 'Times New Roman'],
  golos: ["'Golos Text', Arial, sans-serif", 'Golos Text (как в программе)'],
  arial: ['Arial, Helvetica, sans-serif', 'Arial'],
});

const num = (v, d) => (Number.isFinite(Number(v)) && v !== '' && v != null ? Number(v) : d);
export const clampSize = v => Math.min(120, Math.max(4, Math.round(Number(v))));

// The effective layout of the settings' `diploma`.
export function dipLayout(s) {
  const d = s && s.diploma && typeof s.diploma === 'object' ? s.diploma : {};
  const stored = d.fields && typeof d.fields === 'object' ? d.fields : {};
  const fields = DIP_FIELDS.map(def => {
    const f = { ...def, ...(stored[def.k] || {}) };
    f.on = !!f.on; f.bold = !!f.bold;
    f.x = num(f.x, def.x); f.y = num(f.y, def.y); f.size = clampSize(num(f.size, def.size));
    if (!['c', 'l', 'r'].includes(f.align)) f.align = def.align;
    for (const k of ['pre', 'suf', 'text']) f[k] = f[k] == null ? def[k] : String(f[k]);
    return f;
  });
  const land = d.orient === 'land';
  return {
    fields, rev: d.rev !== false, orient: land ? 'land' : 'port', font: FONTS[d.font] ? d.font : 'times',
    dx: num(d.dx, 0), dy: num(d.dy, 0), upper: !!d.upper, w: land ? 297 : 210, h: land ? 210 : 297,
  };
}

// The settings' `diploma` with one field's stored properties changed.
export function withField(s, key, patch) {
  const d = { ...(s && s.diploma && typeof s.diploma === 'object' ? s.diploma : {}) };
  const fields = { ...(d.fields || {}) };
  fields[key] = { ...(fields[key] || {}), ...patch };
  if ('size' in patch) fields[key].size = clampSize(patch.size);
  d.fields = fields;
  return d;
}

export const SAMPLE = Object.freeze({ place: 1, name: 'Иванов Иван', age: '2018–2019 г.р.', weight: 'до 22 кг', team: 'СШ «Олимп»', coach: 'Петров П.П.' });

// Values of one diploma from a category and its place row; sample values without them.
export function dipValues(s, cat, row, athletes) {
  const base = { tour: s.name || '', city: [s.place, s.address].filter(Boolean).join(', '), date: shortDate(s.date), free: '' };
  if (!cat || !row) return { ...base, ...SAMPLE };
  const a = (athletes || {})[row.id] || {};
  const title = String(cat.stage ? String(cat.title).replace(/^[^:]*:\s*/, '') : cat.title || '');
  const i = title.lastIndexOf(', ');
  const weight = i < 0 ? '' : title.slice(i + 2);
  const age = (i < 0 ? title : title.slice(0, i)).replace(/,\s*(м|ж|mix)$/i, '');
  return { ...base, place: row.place, name: a.name || '', age, weight, team: a.club || '', coach: a.coach || '' };
}

// What a field prints; '' prints nothing, not even the text before.
export function fieldText(f, values, upper) {
  if (f.k === 'free') return f.text || '';
  const v = values[f.k];
  if (v == null || v === '') return '';
  let t = f.pre + String(v) + (f.k === 'place' ? f.suf : '');
  if (upper && (f.k === 'place' || f.k === 'name')) t = t.toUpperCase();
  return t;
}

// Place rows to print: ticked ones (default places 1–3) in place order, reversed for the ceremony.
export function dipOrder(rows, picked, rev) {
  const list = rows.slice().sort((a, b) => a.place - b.place || (a.sub || 0) - (b.sub || 0))
    .filter(r => (picked && r.id in picked ? !!picked[r.id] : r.place <= 3));
  return rev ? list.reverse() : list;
}

// A drag: the new position rounded to 0.5 mm, or null while the pointer has
// travelled 2 px or less (a click only selects).
export function dragTo(f, dxPx, dyPx, scale) {
  if (Math.abs(dxPx) + Math.abs(dyPx) <= 2) return null;
  const r = v => Math.round(v * 2) / 2;
  return { x: r(f.x + dxPx / scale), y: r(f.y + dyPx / scale) };
}

const MM_PER_PT = 25.4 / 72;
const shiftX = a => (a === 'c' ? 'translateX(-50%)' : a === 'r' ? 'translateX(-100%)' : 'none');

// The designer's sheet (no printer shift), at `scale` px per mm.
// Only an image data URL (the scan this device made) goes into the style.
const IMAGE_URL = /^data:image\/[a-z+.-]+;base64,[A-Za-z0-9+/=]+$/;

export function sheetHtml(L, values, scale, selected, bg) {
  const fs = L.fields.filter(f => f.on);
  const back = bg && IMAGE_URL.test(bg) ? raw("background-image:url('" + bg + "');") : '';
  return html`<div id="dipEd" class="dipEd" style="width:${L.w * scale}px;height:${L.h * scale}px;font-family:${raw(FONTS[L.font][0])};${back}" data-scale="${scale}">${fs.map(f => {
    const t = fieldText(f, values, L.upper);
    return html`<div class="dipf${f.k === selected ? ' sel' : ''}${t ? '' : ' ph'}" data-k="${f.k}" style="left:${f.x * scale}px;top:${f.y * scale}px;font-size:${(f.size * MM_PER_PT * scale).toFixed(2)}px;font-weight:${f.bold ? 700 : 400};transform:${shiftX(f.align)}">${t || '‹' + f.label + '›'}</div>`;
  })}</div>`;
}

// The diploma document: one page per diploma, fields placed with the printer shift.
// fontCss: the embedded faces for Golos Text.
export function diplomaDoc(L, list, bg, fontCss = '') {
  const page = v => html`<div class="pg">${bg ? html`<img class="bg" src="${bg}" alt="">` : ''}${L.fields.filter(f => f.on).map(f => {
    const t = fieldText(f, v, L.upper);
    return t ? html`<div class="f" data-k="${f.k}" style="left:${f.x + L.dx}mm;top:${f.y + L.dy}mm;font-size:${f.size}pt;font-weight:${f.bold ? 700 : 400};transform:${shiftX(f.align)}">${t}</div>` : '';
  })}</div>`;
  return '<!doctype html><html lang="ru"><head><meta charset="utf-8"><title>Дипломы</title>' +
    '<style id="docfont">' + fontCss + '*{font-family:' + FONTS[L.font][0] + '}</style><style>@page{size:' + L.w + 'mm ' + L.h + 'mm;margin:0}' +
    'html,body{margin:0;padding:0;background:#fff}*{-webkit-print-color-adjust:exact;print-color-adjust:exact}' +
    '.pg{position:relative;width:' + L.w + 'mm;height:' + (L.h - 0.5) + 'mm;overflow:hidden;break-after:page}.pg:last-child{break-after:auto}' +
    '.bg{position:absolute;left:0;top:0;width:100%;height:100%}.f{position:absolute;white-space:nowrap;line-height:1.1;color:#000}</style></head><body>' +
    list.map(v => String(page(v))).join('') + '</body></html>';
}
