// "Отправка на сайт": the final results as a table and a data file for the
// federation's website.
import { JE } from '../engine/index.js';
import { state, eff, catList, isDrawn, resolverOf } from '../data/state.js';
import { html } from './html.js';
import { toast, saveFile } from './shell.js';
import { shortDate } from '../common/docs.js';

const SPORT_WORD = { zeved: 'самбо', games: 'игры в борьбу', judo: 'дзюдо' };
const CHIEF = 'Главный судья соревнований';
const SECRETARY = 'Главный секретарь';

// Everyone of the panel with that position, else the settings' own field.
export function panelNames(s, role, fallback) {
  const list = Array.isArray(s.judges) ? s.judges : [];
  const names = list.filter(j => j && j.role === role && String(j.name || '').trim()).map(j => String(j.name).trim());
  return names.length ? names.join(', ') : String(fallback || '');
}

// The category title "age group, gender, weight" taken apart.
export function titleParts(title) {
  const parts = String(title || '').split(', ');
  const weight = parts.pop() || '';
  const gender = parts.length ? parts.pop() : '';
  return { age: parts.join(', '), gender, weight };
}

// The export object of a tournament. placesOf(cat) → {finished, rows}.
export function siteData(s, list, athletes, placesOf) {
  const act = s.act && typeof s.act === 'object' ? s.act : {};
  const rows = [];
  for (const c of list.filter(isDrawn)) {
    const pl = placesOf(c);
    const t = titleParts(c.title);
    for (const r of pl.rows) {
      const a = athletes[r.id] || {};
      rows.push({
        age: t.age, gender: t.gender, weight: t.weight, place: r.sub ? JE.fmtPlace(r) : r.place,
        name: a.name || '', dob: JE.fmtDob(a), rank: a.rank || '', team: a.club || '', coach: a.coach || '',
        finished: !!pl.finished,
      });
    }
  }
  return {
    tournament: s.name || '', date: shortDate(s.date), days: s.days || 1, place: s.place || '',
    address: s.address || act.address || '', organizer: s.orgName || act.org || s.venueOrg || '',
    sport: SPORT_WORD[s.sport] || SPORT_WORD.judo,
    chief: panelNames(s, CHIEF, s.judge), secretary: panelNames(s, SECRETARY, s.secretary), rows,
  };
}

const COLUMNS = ['Возрастная группа', 'Пол', 'Весовая категория', 'Место', 'Фамилия Имя', 'Дата рождения', 'Разряд, звание', 'Команда (организация)', 'Тренер'];
const rowCells = r => [r.age, r.gender, r.weight, r.place, r.name, r.dob, r.rank, r.team, r.coach];

// Quoted only where a reader would split it otherwise.
const field = v => {
  const t = v == null ? '' : String(v);
  return /[;"\n]/.test(t) ? '"' + t.replace(/"/g, '""') + '"' : t;
};

// The results table: UTF-8 with a byte-order mark, ";" between fields, CR LF.
export function siteCsvText(d) {
  const lines = [
    ['Соревнование', d.tournament], ['Дата', d.date],
    ['Место проведения', [d.place, d.address].filter(Boolean).join(', ')],
    ['Проводящая организация', d.organizer], ['Вид спорта', d.sport],
    ['Главный судья', d.chief], ['Главный секретарь', d.secretary],
    [], COLUMNS, ...d.rows.map(rowCells),
  ];
  return '\uFEFF' + lines.map(l => l.map(field).join(';')).join('\r\n') + '\r\n';
}

export const siteJsonText = d => JSON.stringify(d, null, 2);

function current() {
  const s = eff();
  const list = catList();
  const drawn = list.filter(isDrawn);
  const places = new Map(drawn.map(c => [c, JE.computePlaces(c, s, resolverOf(c))]));
  const data = siteData(s, list, state.athletes, c => places.get(c));
  const finished = drawn.filter(c => places.get(c).finished).length;
  return { data, drawn: drawn.length, finished };
}

function view() {
  const { data, drawn, finished } = current();
  const n = data.rows.length;
  const podium = data.rows.filter(r => typeof r.place !== 'number' || (r.place >= 1 && r.place <= 3)).slice(0, 60);
  return html`<div class="sayt">
<section class="card"><h2>Отправка отчёта на сайт</h2>
<p class="muted">Файл с итоговыми результатами предназначен для загрузки на сайт федерации. Точный формат файла будет согласован позже — сейчас программа готовит итоговую таблицу (открывается в Excel) и файл данных JSON.</p>
<p>Категорий завершено: <b>${finished}</b> из ${drawn}. Строк в итогах: <b>${n}</b>.${finished < drawn ? html` <span class="bad-t">Не все категории завершены — в файл попадут текущие результаты.</span>` : ''}</p>
<div class="acts"><button type="button" class="btn pri" data-act="siteCsv" ${n ? '' : 'disabled'}>Скачать итоги для сайта (Excel, CSV)</button>
<button type="button" class="btn" data-act="siteJson" ${n ? '' : 'disabled'}>Скачать файл данных (JSON)</button></div>
</section>
<section class="card"><h2>Призёры (проверка перед отправкой)</h2>
${n ? html`<div class="tblwrap"><table class="tbl site"><thead><tr>${COLUMNS.map(c => html`<th>${c}</th>`)}</tr></thead>
<tbody>${podium.map(r => html`<tr>${rowCells(r).map(v => html`<td>${v}</td>`)}</tr>`)}</tbody></table></div>`
    : html`<p class="muted">Итогов пока нет: они появятся после жеребьёвки и схваток.</p>`}
</section></div>`;
}

export const routes = { sayt: view };

export const click = {
  async siteCsv() {
    if (await saveFile('itogi-dlya-sayta.csv', siteCsvText(current().data))) toast('Файл итогов для сайта сохранён');
  },
  async siteJson() {
    if (await saveFile('itogi-dlya-sayta.json', siteJsonText(current().data))) toast('Файл данных сохранён');
  },
};
