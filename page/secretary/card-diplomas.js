// «Печать дипломов»: the designer card the award view places at its end
// (named card `diplomas`): the category and its medallists, the template
// (sheet, font, capitals, printer shift, the scan of the empty blank), the
// fields and their properties, the sheet with draggable fields, and printing.
import { JE } from '../engine/index.js';
import { state, eff, catList, resolverOf } from '../data/state.js';
import { html } from './html.js';
import { ui, render, toast } from './shell.js';
import { printDoc, pageCss } from '../common/docs.js';
import { saveSettings } from './tab-sudi.js';
import { FONTS, dipLayout, withField, dipValues, dipOrder, dragTo, sheetHtml, diplomaDoc, clampSize } from './diploma.js';

const BG_KEY = 'dm-dip-bg';
function scan() {
  try { const v = localStorage.getItem(BG_KEY); if (v) return v; } catch { /* storage refused */ }
  return ui.dipBg || null;
}

const withPlaces = () => catList().filter(c => JE.isDrawn(c)).map(c => ({ c, pl: JE.computePlaces(c, eff(), resolverOf(c)) })).filter(x => x.pl.rows.length);
function chosen() {
  const list = withPlaces();
  return list.find(x => x.c.id === ui.dipCat) || list[0] || null;
}
const sorted = rows => rows.slice().sort((a, b) => a.place - b.place || (a.sub || 0) - (b.sub || 0));
const picks = cat => {
  const out = {};
  for (const [k, v] of Object.entries(ui.dipPick || {})) if (k.startsWith(cat.id + ':')) out[k.slice(cat.id.length + 1)] = v;
  return out;
};
// The designer's sheet is 560 px wide at most, narrower on a phone so that it
// fits beside nothing and the award view does not scroll sideways.
const scaleOf = L => Math.min(Math.min(560, (globalThis.innerWidth || 1366) - 72) / L.w, 2.6);
// The layout travels with the tournament, and this device keeps a copy: a
// cleared or new tournament has no layout of its own and starts with the
// last one made here (the scan of the blank stays on the device anyway).
const LAYOUT_KEY = 'dm-dip-layout';
function keptLayout() {
  try { const v = JSON.parse(localStorage.getItem(LAYOUT_KEY) || 'null'); return v && typeof v === 'object' ? v : null; } catch { return null; }
}
const dipS = () => { const s = eff(); return s.diploma && typeof s.diploma === 'object' ? s : { ...s, diploma: keptLayout() || {} }; };
const saveDip = d => {
  try { localStorage.setItem(LAYOUT_KEY, JSON.stringify(d)); } catch { /* storage refused: the tournament still has it */ }
  return saveSettings({ diploma: d });
};
const dipOf = () => dipS().diploma;

function view() {
  const s = dipS();
  const L = dipLayout(s);
  const cur = chosen();
  const bg = scan();
  const sel = ui.dipF || 'name';
  const f = L.fields.find(x => x.k === sel);
  const first = cur ? sorted(cur.pl.rows)[0] : null;
  const values = dipValues(s, cur && cur.c, first, state.athletes);
  const opt = (v, label, c) => html`<option value="${v}" ${String(v) === String(c) ? 'selected' : ''}>${label}</option>`;
  let top;
  if (cur) {
    const p = picks(cur.c);
    const ticked = sorted(cur.pl.rows).filter(r => (r.id in p ? p[r.id] : r.place <= 3)).length;
    top = html`<label class="fld"><span class="lbl">Весовая категория</span><select data-chg="dipCat">${withPlaces().map(x => opt(x.c.id, x.c.title + (x.pl.finished ? '' : ' (идёт)'), cur.c.id))}</select></label>
<div class="dipl">${sorted(cur.pl.rows).map(r => { const a = state.athletes[r.id] || {}; return html`<label><input type="checkbox" data-chg="dipPick" data-id="${r.id}" ${(r.id in p ? p[r.id] : r.place <= 3) ? 'checked' : ''}> ${JE.fmtPlace(r)} место — ${a.name || ''}${a.club ? ', ' + a.club : ''}</label>`; })}</div>
<label class="fld"><span class="lbl">Порядок печати</span><select data-chg="dipRev">${opt('1', 'как при награждении: 3, 3, 2, 1 место', L.rev ? '1' : '0')}${opt('0', '1, 2, 3, 3 место', L.rev ? '1' : '0')}</select></label>
<div class="acts"><button type="button" class="btn pri" data-act="dipPrint">Печать дипломов (${ticked})</button><button type="button" class="btn" data-act="dipTest">Пробный лист</button>
<label class="chk"><input type="checkbox" data-chg="dipPrBg" ${ui.dipPrBg && bg ? 'checked' : ''} ${bg ? '' : 'disabled'}> печатать вместе со сканом</label></div>`;
  } else top = html`<p class="muted">Дипломы можно будет печатать, когда в категориях появятся места. Шаблон можно настроить уже сейчас.</p>`;
  return html`<section class="card dipcard"><h2>Печать дипломов</h2>
<p class="hint">Текст впечатывается в готовые бланки дипломов. Отметьте нужные строки, перетащите их на листе под свой макет и сделайте пробный лист на обычной бумаге — приложите его к бланку на просвет. Макет хранится в турнире и на этом компьютере: новый турнир здесь начнётся с него.</p>
${top}
<h3>Шаблон</h3><div class="diptpl">
<label class="fld"><span class="lbl">Лист</span><select data-chg="dipOrient">${opt('port', 'A4 книжный', L.orient)}${opt('land', 'A4 альбомный', L.orient)}</select></label>
<label class="fld"><span class="lbl">Шрифт</span><select data-chg="dipFont">${Object.entries(FONTS).map(([k, v]) => opt(k, v[1], L.font))}</select></label>
<label class="chk"><input type="checkbox" data-chg="dipUpper" ${L.upper ? 'checked' : ''}> Место и фамилию — заглавными</label>
<label class="fld"><span class="lbl">Сдвиг принтера вправо, мм</span><input type="number" step="0.5" data-chg="dipShift" data-k="dx" value="${L.dx}"></label>
<label class="fld"><span class="lbl">Сдвиг принтера вниз, мм</span><input type="number" step="0.5" data-chg="dipShift" data-k="dy" value="${L.dy}"></label>
<div class="fld"><span class="lbl">Скан пустого диплома (для подгонки)</span><span><label class="btn file">${bg ? 'Заменить' : 'Загрузить'} скан<input type="file" accept="image/*" data-chg="dipBgFile"></label>${bg ? html` <button type="button" class="btn" data-act="dipBgDel">Убрать</button>` : ''}</span></div></div>
<div class="dipwork"><div class="dipside"><div class="dipfields">${L.fields.map(x => html`<div class="dipfl${x.k === sel ? ' sel' : ''}"><input type="checkbox" data-chg="dipOn" data-k="${x.k}" aria-label="Печатать: ${x.label}" ${x.on ? 'checked' : ''}><button type="button" class="lnk" data-act="dipSel" data-k="${x.k}">${x.label}</button></div>`)}</div>
<div class="dipprops"><h4>${f.label}</h4>
<label class="fld"><span class="lbl">По горизонтали, мм</span><input type="number" step="0.5" data-chg="dipNum" data-p="x" value="${f.x}"></label>
<label class="fld"><span class="lbl">По вертикали, мм</span><input type="number" step="0.5" data-chg="dipNum" data-p="y" value="${f.y}"></label>
<label class="fld"><span class="lbl">Размер шрифта, пт</span><input type="number" step="1" data-chg="dipNum" data-p="size" value="${f.size}"></label>
<label class="chk"><input type="checkbox" data-chg="dipBold" ${f.bold ? 'checked' : ''}> Жирный</label>
<label class="fld"><span class="lbl">Выравнивание</span><select data-chg="dipAlign">${opt('c', 'по центру', f.align)}${opt('l', 'по левому краю', f.align)}${opt('r', 'по правому краю', f.align)}</select></label>
${f.k === 'free' ? html`<label class="fld"><span class="lbl">Текст</span><input data-chg="dipTxt" data-p="text" value="${f.text}"></label>`
    : html`<label class="fld"><span class="lbl">Текст перед значением</span><input data-chg="dipTxt" data-p="pre" value="${f.pre}"></label>${f.k === 'place' ? html`<label class="fld"><span class="lbl">Текст после</span><input data-chg="dipTxt" data-p="suf" value="${f.suf}"></label>` : ''}`}
<p class="small muted">Строку можно перетащить мышью на листе, выбрать щелчком и двигать стрелками на клавиатуре (0,5 мм, с Shift — 5 мм).</p></div></div>
<div class="dipsheet">${sheetHtml(L, values, scaleOf(L), sel, bg)}</div></div></section>`;
}

// ---------------------------------------------------------------- printing

function docFor(list) {
  const L = dipLayout(dipS());
  const fonts = (pageCss().match(/@font-face\s*{[^}]*}/g) || []).filter(x => /Golos/i.test(x)).join('');
  return diplomaDoc(L, list, ui.dipPrBg ? scan() : null, fonts);
}

// ---------------------------------------------------------------- dragging and keys

let drag = null;   // {k, x0, y0, px, py, moved, el, id}

function onPointer(ev) {
  const ed = document.getElementById('dipEd');
  if (ev.type === 'pointerdown') {
    const el = ev.target instanceof Element ? ev.target.closest('#dipEd .dipf') : null;
    if (!el || !ed) return false;
    const f = dipLayout(dipS()).fields.find(x => x.k === el.dataset.k);
    if (!f) return false;
    ui.dipF = f.k;
    for (const x of ed.querySelectorAll('.dipf.sel')) x.classList.remove('sel');
    el.classList.add('sel');
    try { el.setPointerCapture(ev.pointerId); } catch { /* pointer gone */ }
    drag = { k: f.k, x0: f.x, y0: f.y, px: ev.clientX, py: ev.clientY, moved: null, el, id: ev.pointerId, scale: Number(ed.dataset.scale) || 1 };
    ev.preventDefault();
    return true;
  }
  if (!drag || ev.pointerId !== drag.id) return false;
  if (ev.type === 'pointermove') {
    const to = dragTo({ x: drag.x0, y: drag.y0 }, ev.clientX - drag.px, ev.clientY - drag.py, drag.scale);
    if (to) { drag.moved = to; drag.el.style.left = to.x * drag.scale + 'px'; drag.el.style.top = to.y * drag.scale + 'px'; }
    return true;
  }
  // pointerup or pointercancel
  const d = drag;
  drag = null;
  if (d.moved) saveDip(withField(dipS(), d.k, d.moved));
  render();
  return true;
}

const ARROWS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

function onKey(ev) {
  const dir = ARROWS[ev.key];
  if (!dir || ui.route !== 'nagrada' || !ui.dipF || !document.getElementById('dipEd')) return false;
  const a = document.activeElement;
  if (a && /^(INPUT|SELECT|TEXTAREA)$/.test(a.tagName)) return false;
  const f = dipLayout(dipS()).fields.find(x => x.k === ui.dipF);
  if (!f) return false;
  ev.preventDefault();
  const step = ev.shiftKey ? 5 : 0.5;
  saveDip(withField(dipS(), f.k, { x: f.x + dir[0] * step, y: f.y + dir[1] * step }));
  render();
  return true;
}

export const hooks = { pointer: onPointer, key: onKey };

// ---------------------------------------------------------------- actions

const numIn = v => { const n = parseFloat(String(v).replace(',', '.')); return Number.isFinite(n) ? n : null; };
const fieldSet = patch => { saveDip(withField(dipS(), ui.dipF || 'name', patch)); render(); };

export const click = {
  dipSel(d) { ui.dipF = d.k; render(); },
  dipPrint() {
    const cur = chosen();
    if (!cur) return;
    const s = dipS();
    const list = dipOrder(cur.pl.rows, picks(cur.c), dipLayout(s).rev);
    if (!list.length) { toast('Отметьте, кому печатать дипломы', 3500); return; }
    printDoc('diplomy.html', docFor(list.map(r => dipValues(s, cur.c, r, state.athletes))));
  },
  dipTest() {
    const cur = chosen();
    const s = dipS();
    const first = cur ? sorted(cur.pl.rows)[0] : null;
    printDoc('diplom-proba.html', docFor([dipValues(s, cur && cur.c, first, state.athletes)]));
  },
  dipBgDel() {
    try { localStorage.removeItem(BG_KEY); } catch { /* storage refused */ }
    ui.dipBg = null; ui.dipPrBg = false;
    render();
  },
};

export const change = {
  dipOn(el) { ui.dipF = el.dataset.k; saveDip(withField(dipS(), el.dataset.k, { on: el.checked })); render(); },
  dipNum(el) {
    const n = numIn(el.value);
    if (n == null) return;
    fieldSet({ [el.dataset.p]: el.dataset.p === 'size' ? clampSize(n) : n });
  },
  dipBold(el) { fieldSet({ bold: el.checked }); },
  dipAlign(el) { fieldSet({ align: el.value }); },
  dipTxt(el) { fieldSet({ [el.dataset.p]: el.value }); },
  dipRev(el) { saveDip({ ...dipOf(), rev: el.value === '1' }); render(); },
  dipOrient(el) { saveDip({ ...dipOf(), orient: el.value }); render(); },
  dipFont(el) { saveDip({ ...dipOf(), font: el.value }); render(); },
  dipUpper(el) { saveDip({ ...dipOf(), upper: el.checked }); render(); },
  dipShift(el) { saveDip({ ...dipOf(), [el.dataset.k === 'dy' ? 'dy' : 'dx']: numIn(el.value) ?? 0 }); render(); },
  dipCat(el) { ui.dipCat = el.value; render(); },
  dipPick(el) { const c = chosen(); if (!c) return; ui.dipPick = { ...(ui.dipPick || {}), [c.c.id + ':' + el.dataset.id]: el.checked }; render(); },
  dipPrBg(el) { ui.dipPrBg = el.checked; },
  async dipBgFile(el) {
    const file = el.files && el.files[0];
    el.value = '';
    if (!file) return;
    let url;
    try {
      const img = await createImageBitmap(file);
      const k = Math.min(1, 1920 / Math.max(img.width, img.height));
      const c = document.createElement('canvas');
      c.width = Math.round(img.width * k); c.height = Math.round(img.height * k);
      c.getContext('2d').drawImage(img, 0, 0, c.width, c.height);
      url = c.toDataURL('image/jpeg', 0.82);
    } catch { toast('Не удалось открыть картинку', 4000); return; }
    try { localStorage.setItem(BG_KEY, url); ui.dipBg = null; } catch { ui.dipBg = url; }
    render();
    toast('Скан загружен — он виден только в редакторе на этом устройстве');
  },
};

export const cards = { diplomas: view };
