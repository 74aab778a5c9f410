// "Итоги": team standings by club, the places of every drawn category, the
// printable protocol protokol.html and the results table rezultaty.csv.
import { JE } from '../engine/index.js';
import { state, eff, catList, isGames, isDrawn, words, resolverOf } from '../data/state.js';
import { html } from './html.js';
import { saveFile, hasAction } from './shell.js';
import { drawnPlaces, teamTables } from '../data/teams.js';
import { viewCtx, placesTable } from '../common/bracket.js';
import { docFrame, saveDocFile } from '../common/docs.js';
import { readPanel, crewOf, finalMatches, crewTable, finalsTable, panelTable, stdSigns } from '../common/judges.js';


function teamRows(t) {
  return html`<table class="tbl tt">
<thead><tr><th>Место</th><th>Клуб</th><th class="num">1</th><th class="num">2</th><th class="num">3</th><th class="num">5</th><th class="num">Очки</th></tr></thead>
<tbody>${t.rows.map((r, i) => html`<tr class="${i < 3 ? 'medal p' + (i + 1) : ''}"><td class="num">${i + 1}</td><td>${r.club}</td><td class="num">${r.g}</td><td class="num">${r.s}</td><td class="num">${r.b}</td><td class="num">${r.f}</td><td class="num"><b>${String(r.pts).replace('.', ',')}</b></td></tr>`)}</tbody></table>`;
}

function teamTable(t) {
  return html`<section class="card team"><h2>${t.title}</h2>${t.rows.length ? teamRows(t)
    : html`<p class="muted">Появится после первых завершённых категорий.</p>`}</section>`;
}

function view() {
  const items = drawnPlaces();
  const ctx = viewCtx(eff(), state.athletes, null);
  const protocol = hasAction('protocol');
  return html`<div class="itogi">
<section class="card"><div class="acts">${protocol ? html`<button type="button" class="btn" data-act="protocol">Скачать протокол для печати</button>` : ''}
<button type="button" class="btn pri" data-act="csv">Скачать таблицу результатов</button></div>
${protocol ? html`<p class="small muted">Протокол сохраняется файлом: откройте его в браузере и напечатайте.</p>` : ''}</section>
${teamTables(items).map(teamTable)}
<section class="card"><h2>Места по категориям</h2>${items.length ? html`<div class="icats">${items.map(({ c, pl }) => html`<div class="icat">
<h3>${c.title} <span class="chip ${pl.finished ? 'ok' : 'live'}">${pl.finished ? 'завершена' : 'идёт'}</span></h3>
${pl.rows.length ? placesTable(ctx, pl.rows) : html`<p class="muted">Мест пока нет</p>`}</div>`)}</div>`
    : html`<p class="muted">Сначала проведите жеребьёвку.</p>`}</section>
</div>`;
}

// ---------------------------------------------------------------- protocol

const mmss = sec => { const v = Math.max(0, Math.round(Number(sec) || 0)); return Math.floor(v / 60) + ':' + String(v % 60).padStart(2, '0'); };

function courseTable(c, rv, sport) {
  const done = (c.matches || []).filter(m => rv.st(m.id).status === 'done');
  if (!done.length) return '';
  const info = JE.sportInfo(sport);
  const nm = id => (state.athletes[id] || {}).name || '(удалён)';
  return html`<h4>Ход соревнований</h4><table class="tbl"><thead><tr><th>№</th><th>Стадия</th><th>${info.a.Word}</th><th>${info.b.Word}</th><th>Победитель</th><th>Как закончилась</th><th>Время, мин</th></tr></thead>
<tbody>${done.map(m => {
    const st = rv.st(m.id);
    return html`<tr><td class="num">${String(m.id).replace(/^\D+/, '')}</td><td>${JE.cyrLabel(m.label || '')}</td><td>${nm(st.a)}</td><td>${nm(st.b)}</td><td>${nm(st.winner)}</td><td>${JE.winLabel(m.res.type, sport)}${m.res.gs ? ', золотой счёт' : ''}</td><td class="num">${mmss(m.res.sec)}</td></tr>`;
  })}</tbody></table>`;
}

// The printable protocol: team standings, every drawn category with its
// places and its course, the referees, the panel and the crews.
export function protocolDoc(items = drawnPlaces()) {
  const s = eff();
  const w = words();
  const judo = s.sport === 'judo';
  const cats = items.map(({ c, pl }) => {
    const rv = resolverOf(c);
    const sys = c.system && c.system !== 'solo' ? JE.systemLabel(c.system) : 'Без схваток';
    // an unfinished category says so instead of printing an empty table
    return html`<section class="pcat"><h3>${c.title}</h3><p>Система: ${sys}. Участников: ${(c.roster || []).length}.${pl.finished ? '' : html` <b>Категория не завершена.</b>`}</p>
${pl.rows.length ? html`<table class="tbl"><thead><tr><th>Место</th><th>Спортсмен</th><th>Дата рождения</th><th>Уровень</th></tr></thead><tbody>${pl.rows.map(r => {
      const a = state.athletes[r.id] || {};
      return html`<tr><td class="num">${JE.fmtPlace(r)}${r.group ? ', подгруппа ' + JE.groupLetter(r.group) : ''}</td><td>${a.name || '(удалён)'}${a.club ? ', ' + a.club : ''}</td><td>${JE.fmtDob(a)}</td><td>${JE.LEVELS[a.level] || ''}</td></tr>`;
    })}</tbody></table>` : html`<p>Мест пока нет.</p>`}${courseTable(c, rv, s.sport)}</section>`;
  });
  const panel = readPanel(s);
  const crew = crewOf(s);
  const body = html`${teamTables(items).map(t => html`<h3>${t.title}</h3>${t.rows.length ? teamRows(t) : html`<p>Появится после первых завершённых категорий.</p>`}`)}
${cats}
${finalsTable(finalMatches(catList(), s, resolverOf), s.finalRefs || {}, w)}
${panelTable(panel, crew, w, judo)}
${crewTable(crew, w, judo)}`;
  return docFrame('Протокол: ' + (s.name || ''), body, stdSigns(s), {
    band: 'Протокол соревнований',
    css: 'body{font-size:13px;margin:24px}.pcat{margin:14px 0}.pcat h3{margin:10px 0 4px}.uni td.num{text-align:center}h4{margin:8px 0 4px}',
  });
}

// ---------------------------------------------------------------- csv

const q = v => '"' + String(v == null ? '' : v).replace(/"/g, '""') + '"';

// The results table: UTF-8 with a byte-order mark, ";" between quoted fields, CR LF.
export function resultsCsv(items = drawnPlaces(), athletes = state.athletes) {
  const lines = [['Категория', 'Место', 'Спортсмен', 'Дата рождения', 'Уровень', 'ID IAS', 'Организация', 'Регион или округ']];
  for (const { c, pl } of items) {
    for (const r of pl.rows) {
      const a = athletes[r.id] || {};
      lines.push([
        c.title + (r.group ? ', подгруппа ' + JE.groupLetter(r.group) : ''),
        JE.fmtPlace(r), a.name || '', JE.fmtDob(a), JE.LEVELS[a.level] || '', a.ias || '', a.club || '', a.region || '',
      ]);
    }
  }
  return '\uFEFF' + lines.map(l => l.map(q).join(';')).join('\r\n') + '\r\n';
}

export const routes = { itogi: view };
export const click = {
  csv() { saveFile('rezultaty.csv', resultsCsv()); },
  protocol() { saveDocFile('protokol.html', protocolDoc()); },
};
