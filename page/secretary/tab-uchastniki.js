// "Участники": the roster. Add or edit one athlete, load the entry list from a
// spreadsheet or pasted rows, download the template, and the filtered list
// with its deletions. The readers themselves live in ./roster/.
import { JE } from '../engine/index.js';
import { state, eff, tourYear, newAthId, isGames, dupKey } from '../data/state.js';
import { store } from '../data/store.js';
import { hallFile } from '../data/hallfiles.js';
import { html } from './html.js';
import { ui, render, renderNow, toast, openDialog, ask, saveFile, runBatch, formValues, notKept } from './shell.js';
import { readListFile, fileErrorText } from './roster/file.js';
import { rowsToText } from './roster/columns.js';
import { planMerge } from './roster/merge.js';
import { today, draft, dropDraft, keepDraft } from '../common/forms.js';
import { withWeight } from '../common/weigh.js';
import { sortedAthletes, byFilters, filterSelects, ageName, gShort, lateChip, hasKg, kgText, lazyList, fillLazy, followView, drawAllRows } from '../common/weighin.js';

export const TEMPLATE = 'shablon-zayavki.xlsx';
const XLSX_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';
const LEVEL_NAMES = { new: 'Новичок', exp: 'Опытный' };

const sel = () => ui.sel || (ui.sel = {});

// Athletes of the list: group and gender filters, then the search text.
export function rosterList() {
  const q = String(ui.q || '').trim().toLowerCase();
  const list = byFilters(sortedAthletes());
  if (!q) return list;
  return list.filter(a => [a.name, a.club, a.region, a.ias].map(v => v || '').join(' ').toLowerCase().includes(q));
}

// ---------------------------------------------------------------- view

const opt = (v, text, cur) => html`<option value="${v}" ${v === cur ? html`selected` : ''}>${text}</option>`;


function athleteForm() {
  const a = (ui.edit && state.athletes[ui.edit]) || null;
  const editing = !!a;
  const b = a || {};
  const v = {
    decl: b.decl || '', name: b.name || '', dob: b.dob || '', g: b.g || (isGames() ? 'x' : 'm'),
    age: b.ageManual ? b.age || '' : '', club: b.club || '', region: b.region || '', coach: b.coach || '',
    rank: b.rank || '', ias: b.ias || '', level: b.level || '',
    ...(draft('saveAth') || {}),
  };
  return html`<form data-submit="saveAth" class="${editing ? 'athform editing' : 'athform'}" autocomplete="off">
    <h2>${editing ? 'Изменить спортсмена' : 'Добавить спортсмена'}</h2>
    <div class="grid-form">
      <label class="fld">Весовая категория по заявке<input name="decl" data-chg="draft" value="${v.decl}" placeholder="60 или 100+"></label>
      <label class="fld wide">Фамилия Имя Отчество<input name="name" data-chg="draft" required value="${v.name}"></label>
      <label class="fld">Дата рождения<input name="dob" data-chg="draft" type="date" required min="1920-01-01" max="${today()}" value="${v.dob}"></label>
      <label class="fld">Пол<select name="g" data-chg="draft">${[['m', 'Мужской'], ['f', 'Женский'], ['x', 'Mix']].map(([k, t]) => opt(k, t, v.g))}</select></label>
      <label class="fld">Группа<select name="age" data-chg="draft">${opt('', 'По году рождения', v.age)}${eff().ages.map(g => opt(g.id, g.name, v.age))}</select></label>
      <label class="fld">Организация<input name="club" data-chg="draft" value="${v.club}"></label>
      <label class="fld">Регион или округ<input name="region" data-chg="draft" value="${v.region}"></label>
      <label class="fld">Тренер<input name="coach" data-chg="draft" value="${v.coach}"></label>
      <label class="fld">Разряд (звание)<input name="rank" data-chg="draft" value="${v.rank}"></label>
      <label class="fld">ID IAS<input name="ias" data-chg="draft" value="${v.ias}"></label>
      <label class="fld">Уровень подготовки<select name="level" data-chg="draft">${opt('', '—', v.level)}${opt('new', 'Новичок', v.level)}${opt('exp', 'Опытный', v.level)}</select></label>
    </div>
    <div class="actions">${editing
      ? html`<button class="btn pri">Сохранить</button> <button type="button" class="btn" data-act="cancelEdit">Отмена</button>`
      : html`<button class="btn pri">Добавить</button>`}</div>
  </form>`;
}

function loadBlock() {
  return html`<h2>Загрузить заявку из таблицы</h2>
    <div class="actions">
      <label class="btn file">Выбрать файл Excel или CSV<input type="file" accept=".xlsx,.ods,.xls,.csv,.txt" data-chg="rosterFile"></label>
      <button type="button" class="btn" data-act="tplDownload">Скачать шаблон заявки (Excel)</button>
    </div>
    <p class="hint">Столбцы шаблона как в выгрузке заявок из системы: #, Пол, Весовая категория, ФИО, ИАС ID, Дата рождения, Спортивное звание, Вес, Клуб, Округ, Регион, Тренер. Саму выгрузку (CSV с «;») можно загрузить как есть.</p>
    <h2>Или вставить строки</h2>
    <p class="hint">Скопируйте строки из Excel или таблицы. Столбцы по порядку: Пол; Вес; ФИО; Дата рождения; Разряд; Команда; Тренер; № ИАС. Вес можно не указывать, столбец можно убрать совсем. Если в файле есть строка заголовков, программа сама найдёт столбцы по названиям.</p>
    <form data-submit="importRoster" class="paste">
      <textarea name="roster" data-chg="draft" rows="6" placeholder="м;46;Иванов Иван Иванович;14.05.2012;1ю;СШ №1;Петров П.П.;1234567">${(draft('importRoster') || {}).roster || ''}</textarea>
      <div class="actions"><button class="btn pri">Загрузить список</button></div>
    </form>`;
}

function athleteRow(a) {
  const ticked = !!sel()[a.id];
  return html`<div class="r" role="row">
    <span class="tick" role="cell"><input type="checkbox" data-chg="selAth" data-id="${a.id}" aria-label="${'Выбрать: ' + a.name}" ${ticked ? html`checked` : ''}></span>
    <span role="cell">${a.decl ? JE.weightLabel(a.decl) : '—'}</span>
    <span class="nm" role="cell">${a.name}${lateChip(a)}</span>
    <span role="cell">${gShort(a.g)}</span>
    <span role="cell">${JE.fmtDob(a)}</span>
    <span role="cell">${LEVEL_NAMES[a.level] || '—'}</span>
    <span role="cell">${ageName(a.age) || '—'}</span>
    <span role="cell">${a.club || ''}</span>
    <span class="num" role="cell">${hasKg(a) ? kgText(a.kg) + ' кг' : '—'}</span>
    <span class="acts" role="cell"><button type="button" class="lnk" data-act="editAth" data-id="${a.id}">Изменить</button>
      <button type="button" class="lnk red" data-act="delAth" data-id="${a.id}">Удалить</button></span>
  </div>`;
}

function listHead(allTicked) {
  return html`<div class="r rl-head" role="row">
    <span class="tick" role="columnheader"><input type="checkbox" data-chg="selAll" aria-label="Выбрать всех" ${allTicked ? html`checked` : ''}></span>
    <span role="columnheader">Весовая категория</span><span role="columnheader">Спортсмен</span><span role="columnheader">Пол</span>
    <span role="columnheader">Дата рождения</span><span role="columnheader">Уровень</span><span role="columnheader">Группа</span>
    <span role="columnheader">Организация</span><span role="columnheader">Вес</span><span role="columnheader"></span>
  </div>`;
}

// The buttons under the list; ticking updates them in place.
function listButtons(list, nSel) {
  const total = Object.keys(state.athletes).length;
  return html`<div class="actions" id="rl-btns">
    <button type="button" class="btn" data-act="delSel" ${nSel ? '' : html`disabled`}>Удалить выбранных${nSel ? ' (' + nSel + ')' : ''}</button>
    <button type="button" class="btn danger" data-act="delAll">${list.length < total ? 'Удалить всех в списке (' + list.length + ')' : 'Удалить всех (' + list.length + ')'}</button>
  </div>`;
}

function listCard() {
  const list = rosterList();
  const s = sel();
  const nSel = list.filter(a => s[a.id]).length;
  const allTicked = list.length > 0 && nSel === list.length;
  return html`<section class="card roster-list">
    <h2>Заявлено: ${list.length}</h2>
    <div class="filters">${filterSelects()}
      <input id="q" type="search" data-inp="q" placeholder="Поиск" value="${ui.q || ''}" autocomplete="off"></div>
    ${list.length ? html`<div class="tbl-wrap">${lazyList('rlist', 'roster', listHead(allTicked), list, athleteRow, { windowed: true })}</div>
      ${listButtons(list, nSel)}`
    : html`<p class="empty">Пока никого. Добавьте спортсмена или загрузите список.</p>`}
  </section>`;
}

// Ticks change the buttons and the header box, never the list itself.
function syncTicks() {
  const list = rosterList();
  const s = sel();
  const nSel = list.filter(a => s[a.id]).length;
  const all = document.querySelector('[data-chg="selAll"]');
  if (all) all.checked = list.length > 0 && nSel === list.length;
  for (const box of document.querySelectorAll('[data-chg="selAth"]')) box.checked = !!s[box.dataset.id];
  const btns = document.getElementById('rl-btns');
  if (btns) {
    const t = document.createElement('template');
    t.innerHTML = String(listButtons(list, nSel)).trim();
    btns.replaceWith(t.content.firstElementChild);
  }
}

export const routes = {
  uchastniki: () => html`<div class="cols roster-tab">
    <section class="card roster-add"><div class="add-form">${athleteForm()}</div><div class="add-load">${loadBlock()}</div></section>
    ${listCard()}
  </div>`,
};

// ---------------------------------------------------------------- loading

// Merges roster text into the list. Resolves to true when at least one line
// was accepted (new or already listed).
export async function mergeRoster(text) {
  const { add, dup, errors } = planMerge(text, state.athletes, eff(), tourYear(), () => newAthId(2));
  if (!add.length && !dup) {
    toast(errors[0] || 'Вставьте хотя бы одну строку', 8000);
    return false;
  }
  const f = document.activeElement;
  if (f && f !== document.body && typeof f.blur === 'function') f.blur();
  if (add.length) await runBatch(add.map(a => ({ col: 'athletes', id: a.id, val: a })), 'Загружаем заявку');
  const lost = add.length ? notKept('загруженные участники (' + add.length + ')') : '';
  if (lost) toast(lost, 20000);
  else toast('Загружено: ' + add.length + (dup ? '. Уже были в списке и не загружены: ' + dup : ''), 7000);
  if (errors.length) {
    openDialog(html`<h3>Пропущено строк: ${errors.length}</h3>
      <ul class="errlist">${errors.map(e => html`<li>${e}</li>`)}</ul>
      <div class="actions"><button type="button" class="btn pri" data-act="close">Понятно</button></div>`);
  } else renderNow();
  return true;
}

// Bytes of a chosen file -> roster text (throws when the file cannot be read).
export async function fileToText(name, bytes) {
  const { rows, date1904 } = await readListFile(name, bytes);
  return rowsToText(rows, date1904);
}

async function loadFile(el) {
  const file = el.files && el.files[0];
  el.value = '';
  if (!file) return;
  let text;
  try {
    text = await fileToText(file.name, new Uint8Array(await file.arrayBuffer()));
  } catch (err) {
    toast(fileErrorText(file.name, err), 9000);
    return;
  }
  await mergeRoster(text);
}

// ---------------------------------------------------------------- saving one athlete

async function saveAthlete(form) {
  const v = formValues(form);
  const dob = JE.parseDob(v.dob);
  if (!dob) { toast('Укажите дату рождения'); return; }
  const s = eff();
  const old = (ui.edit && state.athletes[ui.edit]) || null;
  const by = +dob.slice(0, 4);
  let a = {
    id: newAthId(), status: 'reg', kg: null, cat: null,
    ...(old || {}),
    decl: JE.normWeight(v.decl), name: v.name, dob, by, level: v.level || '', ageManual: !!v.age,
    g: v.g, club: v.club, region: v.region, coach: v.coach, rank: v.rank, ias: v.ias,
    age: v.age || JE.ageGroupFor(s, by, tourYear()),
  };
  // the same key the roster import skips by: a second entry of one person is a slip more often than a namesake
  const twin = (!old || dupKey(old) !== dupKey(a)) && Object.values(state.athletes).find(x => x && x.id !== a.id && dupKey(x) === dupKey(a));
  if (twin && !(await ask('В списке уже есть ' + twin.name + ' с той же датой рождения. Всё равно ' + (old ? 'сохранить' : 'добавить') + '?', old ? 'Сохранить' : 'Добавить ещё раз'))) return;
  if (hasKg(a)) {
    // the class follows the new group or gender; a no-show stays one
    const w = withWeight(a, String(a.kg), s);
    a = a.status === 'out' ? { ...w, status: 'out' } : w;
  }
  store().set('athletes', a.id, a);
  ui.edit = null;
  dropDraft('saveAth');
  if (a.age) toast(old ? 'Изменения сохранены' : 'Добавлен: ' + a.name, 4000);
  else toast('Год рождения ' + by + ' не входит ни в одну группу. Выберите группу вручную или измените годы на вкладке «Турнир».', 8000);
  renderNow();
  const name = document.querySelector('form[data-submit="saveAth"] [name="name"]');
  if (name) name.focus();
}

// ---------------------------------------------------------------- deleting

const dropSel = ids => { const s = { ...sel() }; for (const id of ids) delete s[id]; ui.sel = s; };

async function deleteIds(ids) {
  if (ui.edit && ids.includes(ui.edit)) ui.edit = null;
  await runBatch(ids.map(id => ({ col: 'athletes', id, val: null })), 'Удаляем');
  dropSel(ids);
}

// ---------------------------------------------------------------- actions

export const click = {
  editAth(d) {
    if (!state.athletes[d.id]) return;
    ui.edit = d.id;
    dropDraft('saveAth');
    renderNow();
    const form = document.querySelector('form[data-submit="saveAth"]');
    if (!form) return;
    form.classList.add('editing');
    const card = form.closest('.card') || form;
    if (card.scrollIntoView) card.scrollIntoView({ block: 'start' });
    const name = form.querySelector('[name="name"]');
    if (name) name.focus();
    toast('Измените данные и нажмите «Сохранить»');
  },
  cancelEdit() {
    ui.edit = null;
    dropDraft('saveAth');
    renderNow();
  },
  async delAth(d) {
    const a = state.athletes[d.id];
    if (!a) return;
    if (!(await ask('Удалить спортсмена ' + a.name + '?', 'Удалить'))) return;
    await deleteIds([a.id]);
    renderNow();
  },
  async delSel() {
    const s = sel();
    const ids = rosterList().filter(a => s[a.id]).map(a => a.id);
    if (!ids.length) return;
    if (!(await ask('Удалить выбранных спортсменов (' + ids.length + ')? Это нельзя отменить.', 'Удалить'))) return;
    await deleteIds(ids);
    toast('Удалено: ' + ids.length);
    renderNow();
  },
  async delAll() {
    const list = rosterList();
    if (!list.length) return;
    const n = list.length;
    const q = n < Object.keys(state.athletes).length
      ? 'Удалить всех спортсменов в списке по фильтру (' + n + ')? Это нельзя отменить.'
      : 'Удалить всех заявленных спортсменов (' + n + ')? Это нельзя отменить.';
    if (!(await ask(q, 'Удалить всех'))) return;
    await deleteIds(list.map(a => a.id));
    ui.sel = {};
    toast('Удалено: ' + n);
    renderNow();
  },
  async tplDownload() {
    const bytes = await hallFile(TEMPLATE);
    if (!bytes) { toast('Шаблон заявки не найден в этой копии программы'); return; }
    saveFile(TEMPLATE, new Blob([bytes], { type: XLSX_TYPE }));
  },
};

export const change = {
  draft: keepDraft,
  rosterFile: loadFile,
  selAth(el) {
    const s = { ...sel() };
    if (el.checked) s[el.dataset.id] = 1; else delete s[el.dataset.id];
    ui.sel = s;
    syncTicks();
  },
  selAll(el) {
    const s = { ...sel() };
    for (const a of rosterList()) { if (el.checked) s[a.id] = 1; else delete s[a.id]; }
    ui.sel = s;
    syncTicks();
  },
  fAge(el) { ui.age = el.value; render(); },
  fG(el) { ui.g = el.value; render(); },
};

// The rows of a long list that did not go into the render pass follow it;
// the roster's window of rows follows the view and is whole on paper.
export const hooks = { afterRender: fillLazy, scroll: followView, beforeprint: drawAllRows };

export const submit = {
  saveAth: saveAthlete,
  async importRoster(form) {
    const area = form.querySelector('[name="roster"]');
    if (await mergeRoster(area ? area.value : '')) {
      dropDraft('importRoster');
      const now = document.querySelector('form[data-submit="importRoster"] [name="roster"]');
      if (now) now.value = '';
    }
  },
};
