// Printed documents: the common frame (header band, uniform style, signature
// block), the document finisher that carries the page's own fonts, and
// printing through a hidden A4 frame, or a self-printing file where the
// browser cannot print from this page.
import { html, raw } from '../secretary/html.js';
import { JE } from '../engine/index.js';
import { ui, toast, saveFile, openDialog } from '../secretary/shell.js';
import { eff } from '../data/state.js';
import { stdSigns } from './judges.js';
import { shortDate } from './dates.js';

// The page's style sheet travels into documents, so tables look as on screen
// and the embedded fonts work offline.
export function pageCss() {
  const el = typeof document !== 'undefined' && document.getElementById('appcss');
  return el ? el.textContent : '';
}

// DD.MM.YYYY of an ISO date (in a module of its own: the participants' board
// opens without this one)
export { shortDate };

const MONTHS = ['января', 'февраля', 'марта', 'апреля', 'мая', 'июня', 'июля', 'августа', 'сентября', 'октября', 'ноября', 'декабря'];

// «5 марта 2026 г.» of an ISO date; empty for an empty date.
export function longDate(iso) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(iso || ''));
  return m && +m[2] >= 1 && +m[2] <= 12 ? +m[3] + ' ' + MONTHS[+m[2] - 1] + ' ' + m[1] + ' г.' : '';
}

// The last day of a tournament of `days` days from `date` (ISO), or ''.
export function lastDay(s) {
  const days = Math.max(1, Math.round(Number(s && s.days)) || 1);
  if (!/^\d{4}-\d{2}-\d{2}/.test(String((s && s.date) || ''))) return '';
  const d = new Date(String(s.date).slice(0, 10) + 'T00:00:00Z');
  d.setUTCDate(d.getUTCDate() + days - 1);
  return d.toISOString().slice(0, 10);
}

// The whole period in words: «5 марта 2026 г.», «14–16 марта 2026 г.»,
// «30 марта – 1 апреля 2026 г.», across a new year both dates in full.
export function periodLong(s) {
  const a = longDate(s && s.date), end = lastDay(s);
  if (!a || !end || end === String(s.date).slice(0, 10)) return a;
  const b = longDate(end);
  const [da, ma, ya] = a.split(' '), [db, mb, yb] = b.split(' ');
  if (ya !== yb) return a + ' – ' + b;
  if (ma !== mb) return da + ' ' + ma + ' – ' + b;
  return da + '–' + b;
}

// The period in short dates: «14.03.2026» or «14.03.2026 – 16.03.2026».
export function periodShort(s) {
  const a = shortDate(s && s.date), end = lastDay(s);
  return a && end && end !== String(s.date).slice(0, 10) ? a + ' – ' + shortDate(end) : a;
}

// Minutes as text: «45 мин», «2 ч 05 мин».
export const minText = min => JE.fmtDuration(min);

// «категория», «категории», «категорий» for a count.
export function catWord(n) {
  const a = Math.abs(Math.trunc(Number(n) || 0)), d = a % 10, h = a % 100;
  if (d === 1 && h !== 11) return 'категория';
  if (d >= 2 && d <= 4 && (h < 12 || h > 14)) return 'категории';
  return 'категорий';
}

// The standard signature rows of the tournament's panel.
export const signs = () => stdSigns(eff());

// Short name for signatures: «Фамилия Имя Отчество» → «И.О. Фамилия».
export function signName(full) {
  const w = String(full || '').trim().split(/\s+/).filter(Boolean);
  if (!w.length) return '';
  if (w.length === 1) return w[0];
  if (w.length > 2 && /^\p{Lu}\.$/u.test(w[1]) && /^\p{Lu}\.$/u.test(w[2])) return w[1] + w[2] + ' ' + w[0];
  if (/^(\p{Lu}\.){1,2}$/u.test(w[1])) return w[1] + ' ' + w[0];
  const ini = x => (x ? x[0].toUpperCase() + '.' : '');
  return ini(w[1]) + ini(w[2]) + ' ' + w[0];
}

export const UNI_CSS = `
body.uni{color:#000}
.uni .dband{background:#c5d9f1;font-size:17px;font-weight:700;text-align:center;padding:4px 8px;display:flex;justify-content:center;gap:12px;-webkit-print-color-adjust:exact;print-color-adjust:exact}
.uni .dband.split{justify-content:space-between;text-align:left}
.uni .dband.split>span:first-child{white-space:nowrap}.uni .dband.split>span+span{text-align:right}
.uni .dname{text-align:center;font-weight:700;font-style:italic;margin:6px 0 2px}
.uni .dsub{text-align:center;font-weight:700;margin:2px 0}
.uni .dline{display:flex;justify-content:space-between;margin:4px 0 10px}
.uni table{width:100%;border-collapse:collapse}
.uni table td,.uni table th{border:1px solid #000;padding:3px 5px}
.uni table th{background:#dce6f1;color:#000;font-weight:700;text-align:center;font-size:10.5px;-webkit-print-color-adjust:exact;print-color-adjust:exact}
.uni table td.num{background:#dce6f1;text-align:center;-webkit-print-color-adjust:exact;print-color-adjust:exact}
.uni tr{break-inside:avoid}
.uni h1,.uni h2,.uni h3,.uni h4{break-after:avoid}
.uni .signs{width:82%;margin:18px 0 0 auto;border:0;break-inside:avoid;break-before:avoid}
.uni .signs td{border:0;padding:6px 4px;vertical-align:bottom}
.uni .signs .sl{text-align:right}
.uni .signs .sgn{border-bottom:1px solid #000;min-width:150px;text-align:center;font-weight:700}
.uni .signs .sgc{font-size:9px;text-align:center;color:#333}
.pbar{margin:0 0 10px}
@media print{.pbar{display:none}}
`;

// The header block: band with the title (and a right-hand text), tournament
// name, subtitle, and a line with the short date and the place.
export function docHeader(title, sub, right) {
  const s = eff();
  return html`<div class="dband${right ? ' split' : ''}"><span>${title}</span>${right ? html`<span>${right}</span>` : ''}</div>
${s.name ? html`<div class="dname">${s.name}</div>` : ''}${sub ? html`<div class="dsub">${sub}</div>` : ''}
<div class="dline"><span>${periodShort(s)}</span><span>${s.place || ''}</span></div>`;
}

// Rows of [role label, person(s)]: several names separated by "," or ";" are
// each shortened; an empty person leaves a line to fill in by hand.
export function signBlock(rows) {
  const list = (rows || []).filter(r => r && r[0]);
  if (!list.length) return '';
  return html`<table class="signs">${list.map(([label, who]) => html`<tr><td class="sl">${label}</td>
<td><div class="sgn">${String(who || '').split(/[,;]/).map(signName).filter(Boolean).join(', ') || raw('&nbsp;')}</div><div class="sgc">ф.и.о.</div></td>
<td><div class="sgn">&nbsp;</div><div class="sgc">подпись</div></td></tr>`)}</table>`;
}

// A complete document in the common frame. opts: landscape, fit (one page),
// plain (no header block), band (header text when it differs from the
// title), sub, right, css (extra style).
// «стр. N из M» in the bottom margin of every page of a printed document;
// `name` gives the margin box to a named page rule as well.
export const pageNo = name => '@page' + (name ? ' ' + name : '') + '{@bottom-right{content:"стр. " counter(page) " из " counter(pages);font:9px Arial,sans-serif;color:#000;vertical-align:top;padding-top:2mm}}';

export function docFrame(title, body, signs, opts = {}) {
  const cont = opts.landscape ? 'dland' : opts.fit ? 'dfit' : 'dplain';
  const fitJs = `(function(){var c=document.querySelector('.dfit');if(!c)return;function f(){c.style.zoom=1;var h=c.getBoundingClientRect().height,max=270*96/25.4;if(h>max)c.style.zoom=(max/h).toFixed(3);}window.addEventListener('load',f);window.addEventListener('beforeprint',f);if(document.fonts&&document.fonts.ready)document.fonts.ready.then(f);})();`;
  return '<!doctype html><html lang="ru"><head><meta charset="utf-8"><title>' + String(html`${title || 'Документ'}`) + '</title>' +
    '<style>' + pageCss() + '</style><style>@page{size:A4 portrait;margin:12mm}html,body{background:#fff}body{font-size:12.5px;color:#000;margin:0}' +
    '@page land{size:A4 landscape;margin:10mm 10mm 14mm}.dland{page:land}.dfit{width:186mm}' + UNI_CSS +
    // a one-page form (fit, title page, act) carries no page numbers
    (opts.fit || opts.plain ? '' : pageNo() + pageNo('land')) + '</style>' +
    // the document's own style in a block of its own: the full report puts these after the shared ones
    (opts.css ? '<style class="own">' + opts.css + '</style>' : '') + '</head>' +
    '<body class="uni">' + String(printBar()) + '<div class="' + cont + '">' +
    (opts.plain ? '' : String(docHeader(opts.band || title, opts.sub, opts.right))) + String(body) + String(signBlock(signs)) +
    (opts.fit ? '<script>' + fitJs + '</script>' : '') + '</div></body></html>';
}

export function printBar() {
  return html`<div class="pbar"><button type="button" onclick="window.print()">Печать</button></div>`;
}

// Embedded fonts for a document that has none of its own: every element but
// vector graphics in Golos Text.
export function finishDoc(doc) {
  if (/id=["']?docfont/.test(doc)) return doc;
  // a document that carries the page's style sheet has the faces already
  const has = /@font-face\s*{[^}]*Golos/i.test(doc);
  const faces = has ? '' : (pageCss().match(/@font-face\s*{[^}]*}/g) || []).filter(f => /Golos/i.test(f)).join('');
  const st = '<style id="docfont">' + faces + '*:not(svg):not(svg *){font-family:"Golos Text","Segoe UI",Arial,sans-serif}</style>';
  const i = doc.search(/<\/head>/i);
  if (i >= 0) return doc.slice(0, i) + st + doc.slice(i);
  return st + doc;
}

function inFrame() {
  try { return window.top !== window.self; } catch (e) { return true; }
}

const AUTO_PRINT = '<script>window.addEventListener("load",function(){setTimeout(function(){window.print()},300)})</script>';

// Saves the finished document as it is (documents meant to be opened as files).
export function saveDocFile(name, doc) {
  return saveFile(name, finishDoc(doc));
}

// Saves the document as a file that opens the print dialog by itself.
export function saveDoc(name, doc) {
  const d = finishDoc(doc);
  const i = d.search(/<\/body>/i);
  return saveFile(name, i >= 0 ? d.slice(0, i) + AUTO_PRINT + d.slice(i) : d + AUTO_PRINT);
}

// Preview: the document in a wide dialog, its own print buttons removed.
export function previewDoc(title, name, doc) {
  const d = finishDoc(doc);
  ui.docPrev = { name, doc: d };
  const shown = d.replace(/<div class="pbar">[\s\S]*?<\/div>/g, '').replace(/<button\b[^>]*print\(\)[^>]*>[\s\S]*?<\/button>/g, '');
  openDialog(html`<div class="dprev"><div class="dprev-h"><h3>${title}</h3>
<button type="button" class="btn pri" data-act="docPrev">Печать</button> <button type="button" class="btn" data-act="close">Закрыть</button></div>
<iframe class="dprev-f" srcdoc="${shown}"></iframe></div>`, { wide: true });
}

// Prints through an invisible A4 frame; inside another page's frame, or when
// printing fails, the document is saved as a self-printing file instead.
export function printDoc(name, doc) {
  const d = finishDoc(doc);
  if (ui.pv) {
    ui.pv = false;
    const t = /<title>([\s\S]*?)<\/title>/i.exec(d);
    previewDoc(t ? t[1].replace(/&[^;]+;/g, m => ({ '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#39;': "'" }[m] || m)) : 'Просмотр', name, d);
    return;
  }
  if (inFrame()) {
    saveDoc(name, d);
    toast('Документ сохранён файлом ' + name + '. Откройте его — окно печати появится само.', 7000);
    return;
  }
  let f;
  try {
    f = document.createElement('iframe');
    f.setAttribute('aria-hidden', 'true');
    f.dataset.file = name;
    f.style.cssText = 'position:fixed;left:-10000px;top:0;width:794px;height:1123px;border:0';
    f.onload = () => {
      try { f.contentWindow.focus(); f.contentWindow.print(); } catch (e) { saveDoc(name, d); }
    };
    f.srcdoc = d;
    document.body.appendChild(f);
    setTimeout(() => f.remove(), 60000);
  } catch (e) {
    if (f) f.remove();
    saveDoc(name, d);
  }
}

// Runs a print action of the page with its print turned into a preview. The
// action goes through the shell's dispatch like any click: a hidden button
// with the same data- values is clicked; the flag is dropped on the next turn.
function prView(d) {
  if (!d.a) return;
  ui.pv = true;
  const b = document.createElement('button');
  b.type = 'button';
  b.hidden = true;
  for (const [k, v] of Object.entries(d)) if (k !== 'act' && k !== 'a') b.dataset[k] = v;
  b.dataset.act = d.a;
  document.body.appendChild(b);
  try { b.click(); } finally { b.remove(); setTimeout(() => { ui.pv = false; }, 0); }
}

export const click = {
  docPrev() { if (ui.docPrev) { const p = ui.docPrev; ui.pv = false; printDoc(p.name, p.doc); } },
  prView,
};
