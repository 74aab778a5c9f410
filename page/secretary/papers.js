// The documents of the «Печать» tab, built from the data they are given:
// categories by mat, the brackets (one sheet per category, a big elimination
// bracket on two), and the award sheet. Pure text builders; printing is docs.js.
import { JE } from '../engine/index.js';
import { html, raw } from './html.js';
import { docFrame, signBlock, pageCss, UNI_CSS, printBar, shortDate, minText, catWord } from './docs.js';
import { viewCtx, treeView, boutList, groupView, placesTable, comma } from './bracket.js';
import { crewOf, crewText, stdSigns } from './judges.js';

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
const athletesIn = c => (c.slots || []).filter(Boolean).length;
export const twoSheets = c => JE.isElimination(c.system) && athletesIn(c) > 32;

function legend(sport) {
  const types = JE.winTypes(sport).map(([k, l]) => JE.winShort(k, sport) + ' — ' + l).join('; ');
  return html`<p class="legend">Оценки: ${types}. ⏱ и цифры под оценкой в таблице — время схватки (мин:сек).</p>`;
}

// Fits every sheet into 733 × 1005 px by CSS zoom, never below 0.12.
const FIT_SHEETS = `(function(){function fit(){var all=document.querySelectorAll('.sheet');for(var s=0;s<all.length;s++){var sh=all[s],head=sh.querySelector('.sh-head'),foot=sh.querySelector('.sh-foot'),body=sh.querySelector('.sh-body');var avail=1005-head.offsetHeight-foot.offsetHeight-24,z=1;for(var i=0;i<80;i++){body.style.zoom=1;body.style.width=Math.round(733/z)+'px';var wide=0,els=body.querySelectorAll('table,.tree,.xwrap,.bouts');for(var k=0;k<els.length;k++)wide=Math.max(wide,els[k].scrollWidth);var h=body.offsetHeight;body.style.zoom=z;if((h*z<=avail&&sh.offsetHeight<=1005&&wide<=733/z+2)||z<=0.12)break;z=z>0.5?z-0.05:z>0.25?z-0.025:z-0.01;z=Math.max(0.12,Math.round(z*1000)/1000);}sh.setAttribute('data-zoom',String(z));}document.documentElement.setAttribute('data-fit','1');}window.addEventListener('load',fit);window.addEventListener('beforeprint',fit);if(document.fonts&&document.fonts.ready)document.fonts.ready.then(fit);})();`;

const CHESS_CSS = `@page{size:A4 portrait;margin:8mm}html,body{background:#fff}body{margin:0;color:#000;font-size:12px}
*{-webkit-print-color-adjust:exact;print-color-adjust:exact}
.sheet{width:733px;overflow:hidden;display:flex;flex-direction:column}
.sheet+.sheet{break-before:page}
.sh-body{transform-origin:0 0}
.sh-body h3{font-size:13px;margin:8px 0 4px}
.sheet .tree{overflow:visible;gap:8px}.sheet .rnd{flex:1 0 128px;max-width:none}
.sheet .xwrap{overflow:visible}
.sheet .bouts{grid-template-columns:repeat(auto-fill,minmax(200px,1fr));gap:4px}
.sheet .bout{font-size:11.5px;break-inside:avoid}.sheet .bout .side{min-height:30px}
.sheet .places{max-width:none}
.sh-foot .legend{font-size:9.5px;margin:6px 0 0}
.sh-foot .signs{margin-top:8px}
.sh-note{font-style:italic;margin:8px 0}`;

function sheet(ctx, c, s, body, right, foot) {
  return html`<div class="sheet"><div class="sh-head"><div class="dband split"><span>Протокол соревнований</span><span>${right}</span></div></div>
<div class="sh-body">${body}</div>
<div class="sh-foot">${foot}</div></div>`;
}

function catSheets(ctx, c, s, rv) {
  const sysLabel = JE.systemLabel(c.system);
  const right = n => c.title + (sysLabel ? ' · ' + sysLabel : '') + (n ? ' · лист ' + n + ' из 2' : '');
  const signs = signBlock(stdSigns(s));
  const pl = JE.computePlaces(c, s, rv);
  const places = html`<h3>Места</h3>${pl.rows.length ? placesTable(ctx, pl.rows) : html`<p>Мест пока нет</p>`}`;
  const ms = c.matches || [];
  const groups = Object.keys(c.groups || {}).map(g => groupView(ctx, c, rv, g, { actions: false }));
  if (!JE.isElimination(c.system)) {
    let bouts;
    if (c.system === 'groups') {
      bouts = html`<h3>Схватки в группах</h3>${boutList(ctx, c, rv, ms.filter(m => m.stage === 'group'))}<h3>Финальная часть</h3>${boutList(ctx, c, rv, ms.filter(m => m.stage !== 'group'))}`;
    } else bouts = ms.length ? html`<h3>Порядок схваток</h3>${boutList(ctx, c, rv, ms)}` : '';
    return [sheet(ctx, c, s, html`${groups}${bouts}${places}`, right(0), html`${legend(ctx.sport)}${signs}`)];
  }
  const main = ms.filter(m => typeof m.round === 'number');
  const rep = ms.filter(m => typeof m.round !== 'number');
  const repView = rep.length ? html`<h3>Утешительные и за 3-е место</h3>${boutList(ctx, c, rv, rep)}` : '';
  if (!twoSheets(c)) {
    return [sheet(ctx, c, s, html`${groups}<h3>Основная сетка</h3>${treeView(ctx, c, rv, main)}${repView}${places}`, right(0), html`${legend(ctx.sport)}${signs}`)];
  }
  // a round of n bouts is split after the first ⌈n/2⌉; the final goes to sheet 2
  const last = Math.max(...main.map(m => m.round));
  const byRound = new Map();
  for (const m of main) { if (!byRound.has(m.round)) byRound.set(m.round, []); byRound.get(m.round).push(m); }
  const upper = [], lower = [];
  for (const [r, list] of byRound) {
    if (r === last) { lower.push(...list); continue; }
    const h = Math.ceil(list.length / 2);
    upper.push(...list.slice(0, h)); lower.push(...list.slice(h));
  }
  return [
    sheet(ctx, c, s, html`<h3>Основная сетка</h3>${treeView(ctx, c, rv, upper)}<p class="sh-note">Продолжение — на листе 2: нижняя половина сетки, финал, утешительные схватки и места.</p>`, right(1), signs),
    sheet(ctx, c, s, html`<p class="sh-note">Лист 2: нижняя половина сетки и финал. Верхняя половина — на листе 1.</p><h3>Основная сетка</h3>${treeView(ctx, c, rv, lower)}${repView}${places}`, right(2), html`${legend(ctx.sport)}${signs}`),
  ];
}

// The brackets document: one sheet per category (two for a big elimination bracket).
export function chessDoc(cats, s, athletes, rvOf) {
  const ctx = viewCtx(s, athletes, null);
  const sheets = [];
  for (const c of cats) sheets.push(...catSheets(ctx, c, s, rvOf(c)));
  return '<!doctype html><html lang="ru"><head><meta charset="utf-8"><title>Шахматки</title><style>' + pageCss() + '</style><style>' +
    UNI_CSS + CHESS_CSS + '</style></head><body class="uni" data-sport="' + (s.sport === 'judo' ? 'judo' : 'zeved') + '">' +
    String(printBar()) + sheets.map(String).join('') + '<script>' + FIT_SHEETS + '</script></body></html>';
}

// ---------------------------------------------------------------- award sheet

// A category's list may split between sheets (the heading and the medallists
// stay together): kept whole, a tall list in the first row of the grid pushed
// the whole row to the next sheet and left the first one blank under its header.
const AWARD_CSS = `@page aw{size:A4 landscape;margin:8mm}.awsheet{page:aw}.awsheet+.awsheet{break-before:page}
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
<div class="tl">${[sport, shortDate(s.date), s.place].filter(Boolean).join(' · ')}</div>
<h2>Наградной лист${name ? ': ' + name : ''}</h2>
<p class="need">Нужно наград: 1 место — <b>${need[1]}</b>, 2 место — <b>${need[2]}</b>, 3 место — <b>${need[3]}</b></p>
${items.length ? html`<div class="awg">${items}</div>` : html`<p>Категорий нет.</p>`}
${signBlock(stdSigns(s))}</div>`;
  });
  return docFrame('Наградной лист', raw(sheets.map(String).join('')), [], { plain: true, css: AWARD_CSS });
}
