// The weigh-in remote: a tablet at the scales. Counters, search, the list of
// athletes still to weigh (or weighed, or all), and a form for latecomers who
// were not on the entry list. A device granted only this screen may write
// athletes and nothing else.
import { JE } from '../engine/index.js';
import { state, eff, tourYear, newAthId, isGames, dupKey } from '../data/state.js';
import { store } from '../data/store.js';
import { isMain, myRole } from '../data/access.js';
import { html } from '../secretary/html.js';
import { ui, toast, formValues, renderNow } from '../secretary/shell.js';
import { sortedAthletes, byFilters, filterSelects, weighTable, vcount, hasKg, KG_PATTERN } from '../common/weighin.js';
import { readKg } from '../common/weigh.js';
import { today, draft, dropDraft } from '../common/forms.js';
import { ruCompare } from '../data/order.js';

const FILTERS = [['left', 'Не взвешены'], ['done', 'Взвешены'], ['all', 'Все']];
const IN_LIST = {
  left: a => !hasKg(a) && a.status !== 'out',
  done: a => hasKg(a) || a.status === 'out',
  all: () => true,
};

export function vesyList() {
  const wf = IN_LIST[ui.wf] ? ui.wf : 'left';
  const q = String(ui.q || '').trim().toLowerCase();
  return byFilters(sortedAthletes()).filter(a => IN_LIST[wf](a)
    && (!q || ((a.name || '') + ' ' + (a.club || '')).toLowerCase().includes(q)));
}

// Distinct non-empty values of one field over all athletes, sorted.
function suggestions(field) {
  const set = new Set();
  for (const a of Object.values(state.athletes)) { const v = a && String(a[field] || '').trim(); if (v) set.add(v); }
  return [...set].sort(ruCompare);
}

function addForm() {
  const v = { name: '', dob: '', g: isGames() ? 'x' : 'm', kg: '', club: '', coach: '', rank: 'б/р', ...(draft('vesyAddSave') || {}) };
  return html`<form data-submit="vesyAddSave" class="card vadd" autocomplete="off">
    <h3>Новый участник (нет в заявке)</h3>
    <div class="grid-form">
      <label class="fld wide">Фамилия Имя Отчество<input name="name" data-chg="draft" required value="${v.name}"></label>
      <label class="fld">Дата рождения<input name="dob" data-chg="draft" type="date" required min="1920-01-01" max="${today()}" value="${v.dob}"></label>
      <label class="fld">Пол<select name="g" data-chg="draft">${[['m', 'Мужской'], ['f', 'Женский'], ['x', 'Mix']].map(([k, t]) =>
        html`<option value="${k}" ${k === v.g ? html`selected` : ''}>${t}</option>`)}</select></label>
      <label class="fld">Вес на весах, кг<input name="kg" data-chg="draft" type="text" required inputmode="decimal" pattern="${KG_PATTERN}" autocomplete="off" value="${v.kg}"></label>
      <label class="fld">Команда (клуб)<input name="club" data-chg="draft" list="vclubs" value="${v.club}"></label>
      <label class="fld">Тренер<input name="coach" data-chg="draft" list="vcoaches" value="${v.coach}"></label>
      <label class="fld">Разряд<input name="rank" data-chg="draft" value="${v.rank}"></label>
    </div>
    <datalist id="vclubs">${suggestions('club').map(x => html`<option value="${x}"></option>`)}</datalist>
    <datalist id="vcoaches">${suggestions('coach').map(x => html`<option value="${x}"></option>`)}</datalist>
    <div class="actions"><button class="btn pri">Добавить и взвесить</button>
      <button type="button" class="btn" data-act="vesyAdd">Отмена</button></div>
    <p class="hint">Группа и весовая категория определятся сами по году рождения и весу. Если жеребьёвка в этом весе уже проведена, секретарь увидит отметку «состав изменён».</p>
  </form>`;
}

export const routes = {
  vesy() {
    const wf = IN_LIST[ui.wf] ? ui.wf : 'left';
    const list = vesyList();
    const name = eff().name;
    const canLeave = isMain() || myRole() === 'full';
    const empty = !Object.keys(state.athletes).length ? 'Участников пока нет. Их добавляет секретарь.'
      : wf === 'left' ? 'Все взвешены.' : 'Никого не найдено.';
    return html`<section class="vesy">
      <div class="vesy-head">
        <div><h1>Пульт взвешивания</h1>${name ? html`<div class="sub">${name}</div>` : ''}</div>
        ${canLeave ? html`<button type="button" class="btn" data-act="nav" data-r="vzveshivanie">Выйти из пульта</button>` : ''}
      </div>
      ${vcount()}
      <div class="filters">
        <input id="q" type="search" data-inp="q" placeholder="Поиск: фамилия или клуб" value="${ui.q || ''}" autocomplete="off">
        ${filterSelects()}
      </div>
      <div class="filters">
        <div class="seg" role="tablist">${FILTERS.map(([k, t]) =>
          html`<button type="button" role="tab" class="${k === wf ? 'on' : ''}" aria-selected="${k === wf ? 'true' : 'false'}" data-act="vesyF" data-f="${k}">${t}</button>`)}</div>
        <button type="button" class="btn" data-act="vesyAdd">${ui.vadd ? 'Скрыть форму' : '+ Добавить участника'}</button>
      </div>
      ${ui.vadd ? addForm() : ''}
      <p class="hint">Введите вес и нажмите Enter (на планшете — «Готово»/«Далее»): категория определится сама, курсор перейдёт к следующему.</p>
      ${list.length ? weighTable(list) : html`<p class="empty">${empty}</p>`}
    </section>`;
  },
};

export const click = {
  vesyF(d) { ui.wf = IN_LIST[d.f] ? d.f : 'left'; renderNow(); },
  vesyAdd() { ui.vadd = !ui.vadd; dropDraft('vesyAddSave'); renderNow(); },
};

export const submit = {
  vesyAddSave(form) {
    const v = formValues(form);
    const name = String(v.name || '').replace(/\s+/g, ' ').trim();
    if (!name) { toast('Укажите фамилию и имя'); return; }
    const dob = JE.parseDob(v.dob);
    if (!dob) { toast('Укажите дату рождения'); return; }
    const r = readKg(v.kg);
    if (r.error) { toast(r.error, 6000); return; }
    const kg = r.kg;
    if (!kg) { toast('Укажите вес'); return; }
    const key = dupKey({ name, dob });
    const same = Object.values(state.athletes).find(a => a && dupKey(a) === key);
    if (same) { toast(same.name + ' уже есть в списке — найдите его через поиск и введите вес.', 6000); return; }
    const s = eff();
    const by = +dob.slice(0, 4);
    const age = JE.ageGroupFor(s, by, tourYear());
    const cat = age ? JE.weightFor(s, age, v.g, kg) : null;
    const a = {
      id: newAthId(), name, dob, by, g: v.g, club: v.club || '', coach: v.coach || '', rank: String(v.rank || '').trim(),
      region: '', ias: '', level: '', decl: '', age, ageManual: false, kg, cat: cat || null,
      status: cat ? 'ok' : 'reg', late: true,
    };
    store().set('athletes', a.id, a);
    ui.vadd = false;
    dropDraft('vesyAddSave');
    renderNow();
    if (age) toast('Добавлен и взвешен: ' + name + (cat ? ', ' + JE.weightLabel(cat) : ', категория не найдена'), 5000);
    else toast('Добавлен ' + name + ', но год рождения ' + by + ' не входит ни в одну группу. Сообщите секретарю.', 9000);
  },
};
