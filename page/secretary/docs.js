// Printed documents: the common frame (header band, uniform style, signature
// block), the document finisher that carries the page's own fonts, and
// printing through a hidden A4 frame, or a self-printing file where the
// browser cannot print from this page.
import { html, raw } from './html.js';
import { ui, toast, saveFile, openDialog } from './shell.js';
import { eff } from '../data/state.js';

// The page's style sheet travels into documents, so tables look as on screen
// and the embedded fonts work offline.
export function pageCss() {
  const el = typeof document !== 'undefined' && document.getElementById('appcss');
  return el ? el.textContent : '';
}

// DD.MM.YYYY of an ISO date; empty for an empty date.
export function shortDate(iso) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(iso || ''));
  return m ? m[3] + '.' + m[2] + '.' + m[1] : '';
}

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
.uni .dband.split{justify-content:space-between}
.uni .dname{text-align:center;font-weight:700;font-style:italic;margin:6px 0 2px}
.uni .dsub{text-align:center;font-weight:700;margin:2px 0}
.uni .dline{display:flex;justify-content:space-between;margin:4px 0 10px}
.uni table{width:100%;border-collapse:collapse}
.uni table td,.uni table th{border:1px solid #000;padding:3px 5px}
.uni table th{background:#dce6f1;font-weight:700;text-align:center;font-size:10.5px;-webkit-print-color-adjust:exact;print-color-adjust:exact}
.uni tr{break-inside:avoid}
.uni h1,.uni h2,.uni h3,.uni h4{break-after:avoid}
.uni .signs{width:82%;margin:18px 0 0 auto;border:0}
.uni .signs td{border:0;padding:6px 4px;vertical-align:bottom}
.uni .signs .sl{text-align:right}
.uni .signs .sp{border-bottom:1px solid #000;min-width:150px;text-align:center;font-weight:700}
.uni .signs .cap{font-size:9px;text-align:center;color:#333}
.pbar{margin:0 0 10px}
@media print{.pbar{display:none}}
`;

// The header block: band with the title (and a right-hand text), tournament
// name, subtitle, and a line with the short date and the place.
export function docHeader(title, sub, right) {
  const s = eff();
  return html`<div class="dband${right ? ' split' : ''}"><span>${title}</span>${right ? html`<span>${right}</span>` : ''}</div>
${s.name ? html`<div class="dname">${s.name}</div>` : ''}${sub ? html`<div class="dsub">${sub}</div>` : ''}
<div class="dline"><span>${shortDate(s.date)}</span><span>${s.place || ''}</span></div>`;
}

// Rows of [role label, person(s)]: several names separated by "," or ";" are
// each shortened; an empty person leaves a line to fill in by hand.
export function signBlock(rows) {
  const list = (rows || []).filter(r => r && r[0]);
  if (!list.length) return '';
  return html`<table class="signs">${list.map(([label, who]) => html`<tr><td class="sl">${label}</td>
<td><div class="sp">${String(who || '').split(/[,;]/).map(signName).filter(Boolean).join(', ') || raw('&nbsp;')}</div><div class="cap">ф.и.о.</div></td>
<td><div class="sp">&nbsp;</div><div class="cap">подпись</div></td></tr>`)}</table>`;
}

// A complete document in the common frame. opts: landscape, fit (one page),
// plain (no header block), sub, right, css (extra style).
export function docFrame(title, body, signs, opts = {}) {
  const cont = opts.landscape ? 'dland' : opts.fit ? 'dfit' : 'dplain';
  const fitJs = `(function(){var c=document.querySelector('.dfit');if(!c)return;function f(){c.style.zoom=1;var h=c.getBoundingClientRect().height,max=270*96/25.4;if(h>max)c.style.zoom=(max/h).toFixed(3);}window.addEventListener('load',f);window.addEventListener('beforeprint',f);if(document.fonts&&document.fonts.ready)document.fonts.ready.then(f);})();`;
  return '<!doctype html><html lang="ru"><head><meta charset="utf-8"><title>' + String(html`${title || 'Документ'}`) + '</title>' +
    '<style>' + pageCss() + '</style><style>@page{size:A4 portrait;margin:12mm}html,body{background:#fff}body{font-size:12.5px;color:#000;margin:0}' +
    '@page land{size:A4 landscape;margin:10mm 10mm 14mm}.dland{page:land}.dfit{width:186mm}' + UNI_CSS + (opts.css || '') + '</style></head>' +
    '<body class="uni">' + String(printBar()) + '<div class="' + cont + '">' +
    (opts.plain ? '' : String(docHeader(title, opts.sub, opts.right))) + String(body) + String(signBlock(signs)) +
    (opts.fit ? '<script>' + fitJs + '</script>' : '') + '</div></body></html>';
}

export function printBar() {
  return html`<div class="pbar"><button type="button" onclick="window.print()">Печать</button></div>`;
}

// Embedded fonts for a document that has none of its own: every element but
// vector graphics in Golos Text.
export function finishDoc(doc) {
  if (/id=["']?docfont/.test(doc)) return doc;
  const faces = (pageCss().match(/@font-face\s*{[^}]*}/g) || []).filter(f => /Golos/i.test(f)).join('');
  const st = '<style id="docfont">' + faces + '*:not(svg):not(svg *){font-family:"Golos Text","Segoe UI",Arial,sans-serif}</style>';
  const i = doc.search(/<\/head>/i);
  if (i >= 0) return doc.slice(0, i) + st + doc.slice(i);
  return st + doc;
}

function inFrame() {
  try { return window.top !== window.self; } catch (e) { return true; }
}

const AUTO_PRINT = '<script>window.addEventListener("load",function(){setTimeout(function(){window.print()},300)})</script>';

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
  const shown = d.replace(/<div class="pbar">[\s\S]*?<\/div>/g, '');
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

export const click = {
  docPrev() { if (ui.docPrev) { const p = ui.docPrev; ui.pv = false; printDoc(p.name, p.doc); } },
};
