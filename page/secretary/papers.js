// The documents of the «Печать» tab, built from the data they are given:
// categories by mat, the brackets (one sheet per category, a big elimination
// bracket on two), and the award sheet. Pure text builders; printing is docs.js.
import { JE } from '../engine/index.js';
import { html, raw } from './html.js';
import { docFrame, signBlock, pageCss, UNI_CSS, printBar, minText, catWord, periodLong, periodShort, pageNo } from '../common/docs.js';
import { viewCtx, treeView, boutList, groupView, placesTable, comma } from '../common/bracket.js';
import { crewOf, crewText, stdSigns } from '../common/judges.js';

export { catWord };

const rosterN = c => (Array.isArray(c.roster) ? c.roster.length : 0);
const matsOf = s => Math.max(1, Math.min(99, Math.round(Number(s.tatami)) || 1));
const orderOf = c => (Number.isFinite(Number(c.order)) ? Number(c.order) : 999);
const gapOf = s => (Number.isFinite(Number(s.gap)) ? Number(s.gap) : 0.5);

// A category's title without its games event.
export const plainTitle = c => (c.stage ? String(c.title).replace(/^[^:]*:\s*/, '') : c.title);

// ---------------------------------------------------------------- categories by mat

function sysName(c, s) {
  if (JE.isDrawn(c) && c.system) return JE.systemLabel(c.system);
  if (s.sport === 'games') return JE.systemLabel('fours');
  return c.sysChoice && c.sysChoice !== 'auto' ? JE.systemLabel(c.sysChoice) : 'по числу участников';
}

// Title with its weight part in bold.
function titleCell(c) {
  const t = String(c.title), i = t.lastIndexOf(', ');
  return i < 0 ? html`<b>${t}</b>` : html`${t.slice(0, i + 2)}<b>${t.slice(i + 2)}</b>`;
}

function matTable(list, s, est) {
  const ages = s.ages || [];
  let ath = 0, bouts = 0, time = 0;
  const rows = list.map((c, i) => {
    const n = est(c).all;
    const age = ages.find(a => a.id === c.age);
    const per = (Number(age && age.time) > 0 ? Number(age.time) / 60 : 4) + gapOf(s);
    ath += rosterN(c); bouts += n; time += n * per;
    return html`<tr><td class="num">${i + 1}</td><td>${titleCell(c)}</td><td class="num">${rosterN(c)}</td><td class="num">${n}</td><td>${sysName(c, s)}</td></tr>`;
  });
  return html`<table><thead><tr><th>№</th><th>Весовая категория</th><th>Участн.</th><th>Схваток</th><th>Система</th></tr></thead>
<tbody>${rows}<tr class="tot"><td colspan="2"><b>Итого</b></td><td class="num"><b>${ath}</b></td><td class="num"><b>${bouts}</b></td><td><b>≈ ${minText(time)}</b></td></tr></tbody></table>`;
}

// cats: the category list; est(c) → {all}: the bouts a category will have.
export function matsDoc(cats, s, w, athletes, est) {
  const mats = matsOf(s);
  const judo = s.sport === 'judo';
  const crew = crewOf(s, mats);
  const fight = cats.filter(c => rosterN(c) >= 2);
  const total = fight.reduce((n, c) => n + est(c).all, 0);
  const onMat = m => fight.filter(c => Number(c.tatami) === m).sort((a, b) => orderOf(a) - orderOf(b));
  const valid = c => Number.isInteger(Number(c.tatami)) && Number(c.tatami) >= 1 && Number(c.tatami) <= mats;
  const loose = fight.filter(c => !valid(c)).sort((a, b) => orderOf(a) - orderOf(b));
  const single = cats.filter(c => rosterN(c) < 2);
  const secs = [];
  for (let m = 1; m <= mats; m++) {
    const list = onMat(m);
    const line = crewText(crew[m], judo);
    secs.push(html`<section class="msec"><h2>${w.mat} № ${m}</h2>${line ? html`<p class="crewl">${line}</p>` : ''}
${list.length ? matTable(list, s, est) : html`<p>Категорий нет.</p>`}</section>`);
  }
  if (loose.length) secs.push(html`<section class="msec"><h2>Не распределены ${w.overMats}</h2>${matTable(loose, s, est)}</section>`);
  if (single.length) {
    secs.push(html`<section class="msec"><h2>Без схваток (один участник)</h2><ul>${single.map(c => {
      const a = athletes[(c.roster || [])[0]];
      return html`<li>${c.title} — ${a ? a.name : 'нет участников'}</li>`;
    })}</ul></section>`);
  }
  const body = html`<p>Всего схваток: ${total}. Время — примерно: схватка плюс ${comma(gapOf(s))} мин на вызов и смену пар.</p>${secs}`;
  return docFrame('Распределение ' + w.overMats, body, stdSigns(s), {
    band: 'Распределение весовых категорий ' + w.overMats,
    css: 'body{font-size:13px}.msec{break-inside:avoid;margin:0 0 14px}.msec h2{font-size:16px;margin:12px 0 4px}.crewl{margin:0 0 6px}.uni td.num{text-align:center}',
  });
}

// ---------------------------------------------------------------- brackets

export const printable = c => JE.isDrawn(c) && (Object.keys(c.groups || {}).length > 0 || (c.matches || []).length > 0);

function legend(sport) {
  const types = JE.winTypes(sport).map(([k, l]) => JE.winShort(k, sport) + ' — ' + l).join('; ');
  return html`<p class="legend">Оценки: ${types}. ⏱ и цифры под оценкой в таблице — время схватки (мин:сек).</p>`;
}

// A bracket is zoomed down to fit its sheet, but never below MIN_ZOOM: with
// the print style's 12.5 px names that keeps every name above 7 pt on paper.
// What does not fit at that zoom goes on further sheets, planned beforehand
// from these heights (px at zoom 1 under the print style). A sheet the plan
// got wrong is not cut off: it runs on over the next page.
export const MIN_ZOOM = 0.72;
const SHEET_CAP = 1000;
const H = { bout: 100, bye: 24, rh: 30, h3: 30, boutRow: 92, tableHead: 30, placeRow: 26, placeRow2: 36, grpRow: 46, note: 28 };
const BOUTS_PER_ROW = 3;

// Fits every sheet into 733 × 1005 px by CSS zoom, never below the readable zoom.
const FIT_SHEETS = `(function(){var MIN=${MIN_ZOOM};function fit(){var all=document.querySelectorAll('.sheet');for(var s=0;s<all.length;s++){var sh=all[s],head=sh.querySelector('.sh-head'),foot=sh.querySelector('.sh-foot'),body=sh.querySelector('.sh-body');sh.classList.remove('flow');var avail=1005-head.offsetHeight-foot.offsetHeight-24,z=1,ok=false;for(var i=0;i<80;i++){body.style.zoom=1;body.style.width=Math.round(733/z)+'px';var wide=0,els=body.querySelectorAll('table,.tree,.xwrap,.bouts');for(var k=0;k<els.length;k++)wide=Math.max(wide,els[k].scrollWidth);var h=body.offsetHeight;body.style.zoom=z;ok=h*z<=avail&&sh.offsetHeight<=1005&&wide<=733/z+2;if(ok||z<=MIN)break;z=z>0.5?z-0.05:z>0.25?z-0.025:z-0.01;z=Math.max(MIN,Math.round(z*1000)/1000);}if(!ok)sh.classList.add('flow');sh.setAttribute('data-zoom',String(z));}document.documentElement.setAttribute('data-fit','1');}window.addEventListener('load',fit);window.addEventListener('beforeprint',fit);if(document.fonts&&document.fonts.ready)document.fonts.ready.then(fit);})();`;

const CHESS_CSS = `@page chess{size:A4 portrait;margin:8mm}.sheet{page:chess}html,body{background:#fff}body{margin:0;color:#000;font-size:12px}
*{-webkit-print-color-adjust:exact;print-color-adjust:exact}
.sheet{width:733px;overflow:hidden;display:flex;flex-direction:column}
.sheet.flow{overflow:visible}
.sheet+.sheet{break-before:page}
.sheet .dband{font-size:14px}
.sh-head .sh-t{display:flex;justify-content:space-between;gap:12px;margin:3px 0 2px;font-size:11.5px}
.sh-head .sh-t b{font-style:italic}
.sh-body{transform-origin:0 0}
.sh-body h3{font-size:13px;margin:8px 0 4px}
.sheet .tree{overflow:visible;gap:8px}.sheet .rnd{flex:1 0 128px;max-width:none}
.sheet .xwrap{overflow:visible}
.sheet .bouts{grid-template-columns:repeat(auto-fill,minmax(200px,1fr));gap:4px}
.sheet .bout{font-size:11.5px;break-inside:avoid}.sheet .bout .side{min-height:30px}
.sheet .bout .who .nm{font-size:12.5px}
.sheet .bout.bye .bh,.sheet .bout.bye .club,.sheet .bout.bye .side:has(.who.none){display:none}
.sheet .bout.bye .side{min-height:0}.sheet .rb .slot:has(.bout.bye){padding:1px 0}
.sheet .bout.bye:not(:has(.who:not(.none))){display:none}
.sheet .places{max-width:none}.sheet .pl2{display:flex;gap:8px;align-items:flex-start}.sheet .pl2>.places{flex:1 1 0;min-width:0}
.sh-foot .legend{font-size:9.5px;margin:6px 0 0}
.sh-foot .signs{margin-top:8px}
.sh-note{font-style:italic;margin:8px 0}`;

// The parts a category's paper is made of, in order, each with the height it
// takes: whole pieces (a group table, a part of the tree) or lists of rows
// that may continue on the next sheet (bouts, places).
function catPieces(ctx, c, s, rv, pl) {
  const ms = c.matches || [];
  const pieces = [];
  for (const g of Object.keys(c.groups || {})) {
    const n = ((c.groups || {})[g] || []).length;
    pieces.push({ name: g === 'all' ? 'таблица' : 'группа ' + JE.groupLetter(g), h: H.h3 + H.tableHead + n * H.grpRow + H.note, html: groupView(ctx, c, rv, g, { actions: false }) });
  }
  const list = (name, head, bouts) => bouts.length && pieces.push({ name, rows: bouts, row: H.boutRow, per: BOUTS_PER_ROW,
    html: (part, more) => html`<h3>${head}${more ? ' (продолжение)' : ''}</h3>${boutList(ctx, c, rv, part)}` });
  if (JE.isElimination(c.system)) {
    const main = ms.filter(m => typeof m.round === 'number');
    pieces.push(...treePieces(ctx, c, rv, main));
    list('утешительные схватки', 'Утешительные и за 3-е место', ms.filter(m => typeof m.round !== 'number'));
  } else if (c.system === 'groups') {
    list('схватки в группах', 'Схватки в группах', ms.filter(m => m.stage === 'group'));
    list('финальная часть', 'Финальная часть', ms.filter(m => m.stage !== 'group'));
  } else list('порядок схваток', 'Порядок схваток', ms);
  if (pl.rows.length) {
    // a long list in two columns side by side
    const two = pl.rows.length > 16;
    pieces.push({ name: 'места', rows: pl.rows, row: two ? H.placeRow2 : H.placeRow, per: two ? 2 : 1, extra: H.tableHead,
      html: (part, more) => {
        const half = two ? Math.ceil(part.length / 2) : part.length;
        const cols = two ? html`<div class="pl2">${placesTable(ctx, part.slice(0, half))}${placesTable(ctx, part.slice(half))}</div>` : placesTable(ctx, part);
        return html`<h3>Места${more ? ' (продолжение)' : ''}</h3>${cols}`;
      } });
  } else pieces.push({ name: 'места', h: H.h3 + H.note, html: html`<h3>Места</h3><p>Мест пока нет</p>` });
  return pieces;
}

// The main bracket in as few parts as keep each under a sheet: the first
// round cut into k equal runs (k = 1, 2, 4 …), every round that still has k
// or more bouts cut the same way, so each part is a whole sub-tree; the
// rounds left (fewer than k bouts: the semifinals, the final) form the last part.
function treePieces(ctx, c, rv, main) {
  const byRound = new Map();
  for (const m of main) { if (!byRound.has(m.round)) byRound.set(m.round, []); byRound.get(m.round).push(m); }
  const rounds = [...byRound.keys()].sort((a, b) => a - b).map(r => byRound.get(r));
  const boxH = new Map(main.map(m => [m, rv.st(m.id).status === 'bye' ? H.bye : H.bout]));
  const height = parts => H.h3 + H.rh + Math.max(0, ...parts.map(list => list.reduce((n, m) => n + boxH.get(m), 0)));
  const first = rounds.length ? rounds[0].length : 0;
  const cut = k => Array.from({ length: k }, (_, j) => rounds.filter(l => l.length >= k).map(l => l.slice(j * l.length / k, (j + 1) * l.length / k)));
  let k = 1, parts = [rounds];
  while (k < first && parts.some(part => height(part) > SHEET_CAP)) { k *= 2; parts = cut(k); }
  const tree = (list, head) => html`<h3>${head}</h3>${treeView(ctx, c, rv, list)}`;
  if (k === 1) return main.length ? [{ name: 'основная сетка', h: height(rounds), html: tree(main, 'Основная сетка') }] : [];
  const partName = j => (k === 2 ? (j ? 'нижняя половина сетки' : 'верхняя половина сетки') : 'часть сетки ' + (j + 1) + ' из ' + k);
  const pieces = parts.map((part, j) => ({ name: partName(j), h: height(part), html: tree(part.flat(), 'Основная сетка: ' + partName(j)) }));
  const top = rounds.filter(l => l.length < k);
  const topName = ['финал', 'полуфиналы и финал', 'четвертьфиналы, полуфиналы и финал'][top.length - 1] || 'последние круги сетки и финал';
  pieces.push({ name: topName, h: height(top), html: tree(top.flat(), 'Основная сетка: ' + topName) });
  return pieces;
}

// Pieces onto sheets in order: a whole piece goes where it fits (else on a new
// sheet); a list of rows fills what is left of a sheet and runs on.
function packSheets(pieces) {
  const sheets = [];
  let cur = null;
  const open = () => { cur = { h: 0, items: [] }; sheets.push(cur); };
  open();
  for (const p of pieces) {
    if (!p.rows) {
      if (cur.items.length && cur.h + p.h > SHEET_CAP) open();
      cur.items.push({ name: p.name, html: p.html }); cur.h += p.h;
      continue;
    }
    let i = 0;
    while (i < p.rows.length) {
      const head = H.h3 + (p.extra || 0);
      let fit = Math.floor((SHEET_CAP - cur.h - head) / p.row) * p.per;
      // a list starts on a fresh sheet rather than with a row or two at the bottom
      if (fit < Math.min(3 * p.per, p.rows.length - i) && cur.items.length) { open(); continue; }
      fit = Math.max(fit, p.per);
      const part = p.rows.slice(i, i + fit);
      cur.items.push({ name: p.name + (i ? ' (продолжение)' : ''), html: p.html(part, i > 0) });
      cur.h += head + Math.ceil(part.length / p.per) * p.row;
      i += part.length;
      if (i < p.rows.length) open();
    }
  }
  return sheets;
}

function listText(names) {
  return names.length > 1 ? names.slice(0, -1).join(', ') + ' и ' + names[names.length - 1] : names[0] || '';
}

// Which parts of a category go on which sheet: [[part name, …], …] (tests and
// the document itself read the same plan).
export function sheetPlan(ctx, c, s, rv) {
  const pl = JE.computePlaces(c, s, rv);
  return packSheets(catPieces(ctx, c, s, rv, pl));
}

function catSheets(ctx, c, s, rv) {
  const sysLabel = JE.systemLabel(c.system);
  const plan = sheetPlan(ctx, c, s, rv);
  const total = plan.length;
  const right = n => c.title + (sysLabel ? ' · ' + sysLabel : '') + (total > 1 ? ' · лист ' + n + ' из ' + total : '');
  const signs = signBlock(stdSigns(s));
  return plan.map((sh, i) => {
    const names = sh.items.map(x => x.name);
    const before = i ? html`<p class="sh-note">Лист ${i + 1} из ${total}: ${listText(names)}; начало — на листе 1.</p>` : '';
    const next = i + 1 < total ? html`<p class="sh-note">Продолжение — на листе ${i + 2}: ${listText(plan[i + 1].items.map(x => x.name))}.</p>` : '';
    const last = i + 1 === total;
    return sheet(s, html`${before}${sh.items.map(x => x.html)}${next}`, right(i + 1), last ? html`${legend(ctx.sport)}${signs}` : signs);
  });
}

// The tournament's name, its dates and its venue under the band of every sheet.
function sheet(s, body, right, foot) {
  return html`<div class="sheet"><div class="sh-head"><div class="dband split"><span>Протокол соревнований</span><span>${right}</span></div>
<div class="sh-t"><b>${s.name || ''}</b><span>${periodLong(s)}</span><span>${s.place || ''}</span></div></div>
<div class="sh-body">${body}</div>
<div class="sh-foot">${foot}</div></div>`;
}

// The brackets document: one or more sheets per category, never shuffled
// between categories.
export function chessDoc(cats, s, athletes, rvOf) {
  const ctx = viewCtx(s, athletes, null);
  const sheets = [];
  for (const c of cats) sheets.push(...catSheets(ctx, c, s, rvOf(c)));
  return '<!doctype html><html lang="ru"><head><meta charset="utf-8"><title>Шахматки</title><style>' + pageCss() + '</style><style>' +
    UNI_CSS + pageNo('chess') + '</style><style class="own">' + CHESS_CSS + '</style></head><body class="uni" data-sport="' + (s.sport === 'judo' ? 'judo' : 'zeved') + '">' +
    String(printBar()) + sheets.map(String).join('') + '<script>' + FIT_SHEETS + '</script></body></html>';
}

// ---------------------------------------------------------------- award sheet

// A category's list may split between sheets (the heading and the medallists
// stay together): kept whole, a tall list in the first row of the grid pushed
// the whole row to the next sheet and left the first one blank under its header.
const AWARD_CSS = pageNo('aw') + `@page aw{size:A4 landscape;margin:8mm}.awsheet{page:aw}.awsheet+.awsheet{break-before:page}
*{-webkit-print-color-adjust:exact;print-color-adjust:exact}
.awsheet .tn{font-weight:700;font-size:15px}.awsheet .tl{margin:2px 0 6px}
.awsheet h2{font-size:17px;margin:6px 0}.awsheet .need{margin:0 0 8px}
.awg{display:grid;grid-template-columns:repeat(4,minmax(0,1fr));gap:8px 12px}
.awc{min-width:0}.awc h4{font-size:12px;margin:4px 0}
.awc h4,.awc thead,.awc tr.medal{break-after:avoid}.awc tr{break-inside:avoid}
.awc .places{font-size:10.5px}.awc .places td,.awc .places th{padding:2px 3px}
.awc .chip{font-size:10px;font-weight:600;border:1px solid #b45309;color:#b45309;border-radius:8px;padding:0 5px;margin-left:4px;white-space:nowrap}`;

// stage: one games event, or '' for all (one sheet per event in the games).
export function awardsDoc(cats, s, athletes, rvOf, stage = '') {
  const ctx = viewCtx(s, athletes, null);
  const games = s.sport === 'games';
  const drawn = cats.filter(c => JE.isDrawn(c) && rosterN(c) > 0);
  const sport = JE.sportInfo(s.sport).name;
  const groups = games ? JE.STAGES.filter(st => !stage || st.k === stage).map(st => ({ name: st.name, list: drawn.filter(c => c.stage === st.k) }))
    : [{ name: '', list: drawn }];
  const sheets = groups.map(({ name, list }) => {
    const need = { 1: 0, 2: 0, 3: 0 };
    const items = list.map(c => {
      const pl = JE.computePlaces(c, s, rvOf(c));
      for (const r of pl.rows) if (need[r.place] != null) need[r.place]++;
      return html`<div class="awc"><h4>${plainTitle(c)}${pl.finished ? '' : html`<span class="chip">не завершена</span>`}</h4>
${pl.rows.length ? placesTable(ctx, pl.rows) : html`<p>Мест пока нет</p>`}</div>`;
    });
    return html`<div class="awsheet">${s.name ? html`<div class="tn">${s.name}</div>` : ''}
<div class="tl">${[sport, periodShort(s), s.place].filter(Boolean).join(' · ')}</div>
<h2>Наградной лист${name ? ': ' + name : ''}</h2>
<p class="need">Нужно наград: 1 место — <b>${need[1]}</b>, 2 место — <b>${need[2]}</b>, 3 место — <b>${need[3]}</b></p>
${items.length ? html`<div class="awg">${items}</div>` : html`<p>Категорий нет.</p>`}
${signBlock(stdSigns(s))}</div>`;
  });
  return docFrame('Наградной лист', raw(sheets.map(String).join('')), [], { plain: true, css: AWARD_CSS });
}
