// "Итоги": team standings by club, the places of every drawn category and the
// results table rezultaty.csv.
import { JE } from '../engine/index.js';
import { state, eff, catList, isGames, isDrawn } from '../data/state.js';
import { html } from './html.js';
import { saveFile, hasAction } from './shell.js';
import { viewCtx, placesTable } from './bracket.js';
import { resolverOf } from './tab-setki.js';

// Places of every drawn category, computed once per render.
function drawnPlaces() {
  const s = eff();
  return catList().filter(isDrawn).map(c => ({ c, pl: JE.computePlaces(c, s, resolverOf(c)) }));
}

// Team tables: one over all categories, in the games one per event.
export function teamTables(items = drawnPlaces()) {
  const s = eff();
  const make = (title, list) => ({ title, rows: JE.teamStandings(list.map(x => x.pl.rows), state.athletes, s.teamPts) });
  if (!isGames()) return [make('Командный зачёт', items)];
  return JE.STAGES.map(st => make('Командный зачёт: ' + st.name.replace(/^Игра\s*/, ''), items.filter(x => x.c.stage === st.k)));
}

function teamTable(t) {
  return html`<section class="card team"><h2>${t.title}</h2>${t.rows.length ? html`<table class="tbl tt">
<thead><tr><th>Место</th><th>Клуб</th><th class="num">1</th><th class="num">2</th><th class="num">3</th><th class="num">5</th><th class="num">Очки</th></tr></thead>
<tbody>${t.rows.map((r, i) => html`<tr class="${i < 3 ? 'medal p' + (i + 1) : ''}"><td class="num">${i + 1}</td><td>${r.club}</td><td class="num">${r.g}</td><td class="num">${r.s}</td><td class="num">${r.b}</td><td class="num">${r.f}</td><td class="num"><b>${String(r.pts).replace('.', ',')}</b></td></tr>`)}</tbody></table>`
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
export const click = { csv() { saveFile('rezultaty.csv', resultsCsv()); } };
