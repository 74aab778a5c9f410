// «Судьи»: the panel of judges (by hand or from a spreadsheet), the crews of
// the mats (by hand or by the random draw), the referees of finals and bronze
// bouts, and their printed sheets. The crew line of the mat remote and the crew
// block of the chief judge view come from here as named cards.
import { state, eff, clone, catList, words, sportOf, resolverOf } from '../data/state.js';
import { store } from '../data/store.js';
import { JE } from '../engine/index.js';
import { html } from './html.js';
import { ui, render, renderNow, toast, ask, saveFile, notKept } from './shell.js';
import { printDoc, docFrame } from '../common/docs.js';
import { readListFile, fileErrorText } from './roster/file.js';
import { draft, dropDraft } from '../common/forms.js';
import {
  POSITIONS, JCATS, CREW_ROLES, P_CHIEF, P_DEPUTY, readPanel, syncNames, officials, crewOf, judgePlace, freeJudges,
  crewSet, crewAdd, crewDel, crewDraw, crewHasJudge, crewLabel, rowsToJudges, mergeJudges, finalMatches, eligibleRefs,
  finalsAuto, finRefSet, refLoad, crewLineHtml, crewTable, finalsTable,
} from '../common/judges.js';

const judo = () => sportOf() === 'judo';
const matCount = () => Math.max(1, Math.min(99, Math.round(Number(eff().tatami)) || 1));
const crewNow = () => crewOf(eff(), matCount());

// Writes the settings with the given fields replaced; the stored document is
// the base, so the chief judge's device, which may change only the crews,
// sends the rest unchanged.
export function saveSettings(patch) {
  const base = state.settings ? clone(state.settings) : clone(eff());
  return store().set('meta', 'settings', { ...base, ...patch });
}

function saveJudgeList(list) {
  dropDraft('saveJudges');
  return saveSettings({ judges: list, ...syncNames(list) });
}

// ---------------------------------------------------------------- panel card

const opt = (v, label, cur) => html`<option value="${v}" ${v === cur ? 'selected' : ''}>${label}</option>`;

// Typed but unsaved rows of the panel (kept by the shared form draft) over the
// stored ones, so that a redraw caused by another device keeps them; only
// while the panel still has as many rows as when they were typed.
const FIELDS = [['jn_', 'name'], ['jr_', 'role'], ['jc_', 'cat'], ['jg_', 'city'], ['jo_', 'org']];
function withDraft(panel) {
  const d = draft('saveJudges');
  if (!d || Number(d.n) !== panel.length) return panel;
  return panel.map((j, i) => {
    const o = { ...j };
    for (const [pre, k] of FIELDS) if (typeof d[pre + i] === 'string') o[k] = d[pre + i];
    return o;
  });
}

function panelRow(j, i, crew, stored) {
  const w = words();
  const p = judgePlace(crew, stored.name);
  const roles = POSITIONS.includes(j.role) || !j.role ? POSITIONS : [...POSITIONS, j.role];
  return html`<tr data-row="${i}">
<td><input id="jn_${i}" name="jn_${i}" data-chg="draft" value="${j.name}" placeholder="Фамилия Имя Отчество" aria-label="Судья (ФИО)"></td>
<td><select id="jr_${i}" name="jr_${i}" data-chg="draft" aria-label="Должность">${opt('', '—', j.role)}${roles.map(r => opt(r, r, j.role))}</select></td>
<td><select id="jc_${i}" name="jc_${i}" data-chg="draft" aria-label="Категория">${opt('', '—', j.cat)}${JCATS.map(c => opt(c, c, j.cat))}</select></td>
<td><input id="jg_${i}" name="jg_${i}" data-chg="draft" value="${j.city}" placeholder="Город" aria-label="Город"></td>
<td><input id="jo_${i}" name="jo_${i}" data-chg="draft" value="${j.org}" placeholder="Организация" aria-label="Организация"></td>
<td class="small">${p.mat ? crewLabel(p.k, judo()) + ', ' + w.mat + ' ' + p.mat : ''}</td>
<td><button type="button" class="lnk red" data-act="judgeDel" data-i="${i}">Удалить</button></td></tr>`;
}

function panelCard(panel, crew) {
  return html`<section class="card jpanel"><h2>Судейская коллегия</h2>
<p class="hint">Внесите всех судей. Главный судья, зам. главного судьи и главный секретарь попадают в протокол, шахматки и строки подписей. Судей расставляют в блоке «Распределение судей ${words().overMats}» ниже.</p>
<form data-submit="saveJudges" class="jform"><input type="hidden" name="n" value="${panel.length}">
${panel.length ? html`<div class="twrap"><table class="tbl jt"><thead><tr><th>Судья (ФИО)</th><th>Должность</th><th>Категория</th><th>Город</th><th>Организация</th><th>В бригаде</th><th></th></tr></thead>
<tbody>${withDraft(panel).map((j, i) => panelRow(j, i, crew, panel[i]))}</tbody></table></div>` : html`<p class="muted">Судей пока нет. Нажмите «Добавить судью».</p>`}
<div class="acts"><button type="button" class="btn" data-act="judgeAdd">Добавить судью</button>
<label class="btn file">Загрузить список судей<input type="file" accept=".xlsx,.ods,.csv,.txt" data-chg="judgesFile"></label>
<button type="button" class="btn" data-act="judgesTpl" title="Таблица с нужными столбцами: ФИО, должность, категория, город">Шаблон списка</button>
<button type="submit" class="btn pri">Сохранить коллегию</button>
<button type="button" class="btn" data-act="finalsToggle">${ui.finals ? 'Скрыть распределение на финалы' : 'Распределить на финалы и за 3-е место'}</button></div>
</form></section>`;
}

// The rows of the panel form as they stand, unsaved edits included.
function formRows() {
  const rows = [...document.querySelectorAll('form[data-submit="saveJudges"] tr[data-row]')];
  const v = (id) => { const el = document.getElementById(id); return el ? String(el.value).replace(/\s+/g, ' ').trim() : ''; };
  if (!rows.length) return readPanel(eff()).map(j => ({ name: j.name, role: j.role, cat: j.cat, city: j.city, org: j.org }));
  return rows.map(r => { const i = r.dataset.row; return { name: v('jn_' + i), role: v('jr_' + i), cat: v('jc_' + i), city: v('jg_' + i), org: v('jo_' + i) }; });
}

// ---------------------------------------------------------------- crew card

function crewCard(panel, crew) {
  const w = words();
  const named = panel.filter(j => j.name);
  if (!named.length) return html`<section class="card jcrew"><h2>Распределение судей ${w.overMats}</h2><p class="muted">Сначала внесите судей в коллегию.</p></section>`;
  const mats = Object.keys(crew).map(Number).sort((a, b) => a - b);
  const option = (j, m, cur) => {
    const p = judgePlace(crew, j.name).mat;
    return opt(j.name, j.name + (j.cat ? ', ' + j.cat : '') + (p && p !== m ? ' (' + w.mat.toLowerCase() + ' ' + p + ')' : ''), cur);
  };
  const block = m => html`<div class="cblock"><h3>${w.mat} ${m}</h3>${CREW_ROLES.map(r => {
    const list = crew[m][r.k];
    return html`<div class="crole"><span class="lbl">${crewLabel(r.k, judo())}</span><div class="cplaces">${list.map((cur, i) => html`<span class="cplace"><select data-chg="crewSet" data-t="${m}" data-k="${r.k}" data-i="${i}" aria-label="${crewLabel(r.k, judo())}">${opt('', '—', cur)}${named.map(j => option(j, m, cur))}${cur && !named.some(j => j.name === cur) ? opt(cur, cur, cur) : ''}</select>${i >= r.min ? html`<button type="button" class="lnk" data-act="crewDel" data-t="${m}" data-k="${r.k}" data-i="${i}" title="Убрать место">×</button>` : ''}</span>`)}
${r.k === 'ref' || r.k === 'side' || list.length > 1 ? html`<button type="button" class="lnk" data-act="crewAdd" data-t="${m}" data-k="${r.k}">+ ещё</button>` : ''}</div></div>`;
  })}</div>`;
  const free = freeJudges(panel, crew);
  return html`<section class="card jcrew"><h2>Распределение судей ${w.overMats}</h2>
<div class="acts"><button type="button" class="btn pri" data-act="crewAuto">Расставить свободных судей</button>
<button type="button" class="btn" data-act="crewPrint">Печать расстановки</button>
<button type="button" class="btn" data-act="crewClear">Очистить</button></div>
<p class="hint">Выберите судью в списке напротив должности. Если судья уже стоит в другой бригаде, он будет перенесён сюда. Кнопка «+ ещё» добавляет место. «Расставить свободных судей» — жеребьёвка: свободные судьи случайно и равномерно распределяются по всем ${w.overMats.replace(/^по /, "")} так, чтобы в одной бригаде были судьи из разных организаций (если организация не указана — учитывается город).</p>
<div class="cblocks">${mats.map(block)}</div>
<p class="cfree">${free.length ? 'Не расставлены: ' + free.map(j => j.name).join(', ') : 'Все судьи расставлены.'}</p></section>`;
}

// ---------------------------------------------------------------- finals card

const finalsList = () => finalMatches(catList(), eff(), resolverOf);

function pairText(f) {
  const who = (id, ref) => (id === JE.EMPTY ? '—' : id === JE.UNK || !id ? JE.refText(ref, '') : (state.athletes[id] || {}).name || '(удалён)');
  return who(f.st.a, f.m.a) + ' — ' + who(f.st.b, f.m.b);
}

function finalsCard(panel) {
  const w = words();
  const list = finalsList();
  if (!list.length) {
    return html`<section class="card jfin"><h2>Судьи на финалы и схватки за 3-е место</h2><p class="muted">Финалы появятся после жеребьёвки олимпийских и смешанных систем.</p>
<button type="button" class="btn" data-act="finalsToggle">Скрыть</button></section>`;
  }
  const refs = eff().finalRefs || {};
  const elig = eligibleRefs(panel);
  const load = refLoad(list, refs);
  return html`<section class="card jfin"><h2>Судьи на финалы и схватки за 3-е место</h2>
<div class="acts"><button type="button" class="btn pri" data-act="finalsAuto">Распределить автоматически</button>
<button type="button" class="btn" data-act="finalsPrint">Печать назначений</button><button type="button" class="btn" data-act="finalsClear">Очистить</button>
<button type="button" class="btn" data-act="finalsToggle">Скрыть</button></div>
<p class="hint">Автоматически заполняются только пустые места: сначала судьи, закреплённые за ${judo() ? 'этим татами' : 'этим ковром'}, затем незакреплённые, с равной нагрузкой. Назначенные судьи видны секретарю на пульте, когда схватка вызвана, и попадают в протокол.${elig.length < 3 ? html` <span class="red">Для полной бригады нужно минимум 3 судьи в коллегии (не секретари).</span>` : ''}</p>
<div class="twrap"><table class="tbl jft"><thead><tr><th>${w.mat}</th><th>Категория</th><th>Схватка</th><th>Пара</th><th>Рефери</th><th>Судья</th><th>Судья</th></tr></thead>
<tbody>${list.map(f => {
    const r = Array.isArray(refs[f.key]) ? refs[f.key] : [];
    return html`<tr><td class="num">${Number(f.c.tatami) > 0 ? f.c.tatami : '—'}</td><td>${f.c.title}</td><td><b>${f.label}</b> №${String(f.m.id).replace(/^\D+/, '')}</td><td class="small">${pairText(f)}</td>
${[0, 1, 2].map(k => { const cur = String(r[k] || ''); return html`<td><select data-chg="finRef" data-c="${f.c.id}" data-m="${f.m.id}" data-k="${k}" aria-label="${k ? 'Судья' : 'Рефери'}">${opt('', '—', cur)}${elig.map(j => opt(j.name, j.name, cur))}${cur && !elig.some(j => j.name === cur) ? opt(cur, cur, cur) : ''}</select></td>`; })}</tr>`;
  })}</tbody></table></div>
${load.length ? html`<p class="small">Нагрузка: ${load.map(([n, k]) => n + ' — ' + k).join(', ')}</p>` : ''}</section>`;
}

function view() {
  const panel = readPanel(eff());
  const crew = crewNow();
  return html`<div class="sudi">${panelCard(panel, crew)}${crewCard(panel, crew)}${ui.finals ? finalsCard(panel) : ''}</div>`;
}

// ---------------------------------------------------------------- import and template

async function judgesFile(el) {
  const file = el.files && el.files[0];
  el.value = '';
  if (!file) return;
  const current = formRows().filter(j => j.name);
  let rows;
  try {
    rows = (await readListFile(file.name, new Uint8Array(await file.arrayBuffer()))).rows;
  } catch (err) {
    toast(fileErrorText(file.name, err), 9000);
    return;
  }
  const found = rowsToJudges(rows);
  if (!found.length) { toast('В файле не найдено судей. Первый столбец — ФИО.', 7000); return; }
  const m = mergeJudges(current, found);
  await saveJudgeList(m.list);
  const lost = notKept('судьи из файла');
  if (lost) toast(lost, 20000);
  else toast('Список судей загружен: добавлено ' + m.added + (m.filled ? ', дополнено ' + m.filled : '') + '. Проверьте должности и нажмите «Сохранить коллегию», если что-то правили.', 7000);
  renderNow();
}

const csvCell = v => (/[;"\r\n]/.test(v) ? '"' + v.replace(/"/g, '""') + '"' : v);
export function judgesTemplate() {
  const rows = [['ФИО', 'Должность', 'Категория', 'Город', 'Организация'],
    ['Иванов Иван Иванович', P_CHIEF, 'ВК', 'Москва', 'Федерация самбо Москвы'],
    ['Петрова Мария Сергеевна', 'Главный секретарь', '1К', 'Тверь', 'СШОР «Юность»'],
    ['Сидоров Пётр Андреевич', 'Арбитр', '2К', 'Клин', 'СШ №2']];
  return '\uFEFF' + rows.map(r => r.map(csvCell).join(';')).join('\r\n') + '\r\n';
}

// ---------------------------------------------------------------- documents

export function crewDocument() {
  const w = words();
  const o = officials(eff());
  return docFrame('Распределение судей ' + w.overMats, crewTable(crewNow(), w, judo(), false), [['Главный судья соревнований', o.judge], ['Главный секретарь', o.secretary]]);
}

export function finalsDocument() {
  const w = words();
  const o = officials(eff());
  return docFrame('Судейство финалов и схваток за 3-е место', finalsTable(finalsList(), eff().finalRefs || {}, w, false),
    [['Главный судья соревнований', o.judge], ['Главный секретарь', o.secretary]]);
}

// ---------------------------------------------------------------- actions

function crewWrite(crew) { return saveSettings({ matCrew: crew }); }

export const click = {
  judgeAdd() {
    const list = formRows();
    const has = r => list.some(j => j.role === r);
    const role = !has(P_CHIEF) ? P_CHIEF : !has(P_DEPUTY) ? P_DEPUTY : '';
    list.push({ name: '', role, cat: '', city: '', org: '' });
    saveJudgeList(list);
    renderNow();
    const i = list.length - 1;
    setTimeout(() => { const el = document.getElementById('jn_' + i); if (el) el.focus(); }, 50);
  },
  judgeDel(d) {
    const list = formRows();
    list.splice(Number(d.i), 1);
    saveJudgeList(list);
    renderNow();
  },
  judgesTpl() { saveFile('spisok-sudey.csv', judgesTemplate()); },
  finalsToggle() { ui.finals = !ui.finals; render(); },
  crewAuto() {
    const panel = readPanel(eff());
    const crew = crewNow();
    if (!freeJudges(panel, crew).length) { toast('Свободных судей нет'); return; }
    crewWrite(crewDraw(panel, crew, matCount()));
    toast('Судьи расставлены жеребьёвкой: равномерно ' + words().overMats + ', из разных организаций');
    render();
  },
  async crewClear() {
    if (!(await ask('Убрать судей со всех ' + words().matsGen + '?', 'Убрать'))) return;
    crewWrite({});
    render();
  },
  crewAdd(d) { crewWrite(crewAdd(crewNow(), d.t, d.k)); render(); },
  crewDel(d) { crewWrite(crewDel(crewNow(), d.t, d.k, d.i)); render(); },
  crewPrint() {
    if (!crewHasJudge(crewNow())) { toast('Сначала расставьте судей'); return; }
    printDoc('sudi-kovry.html', crewDocument());
  },
  finalsAuto() {
    const list = finalsList();
    saveSettings({ finalRefs: finalsAuto(list, readPanel(eff()), crewNow(), eff().finalRefs || {}) });
    toast('Судьи распределены');
    render();
  },
  async finalsClear() {
    if (!(await ask('Снять всех судей с финалов и схваток за 3-е место?', 'Снять'))) return;
    saveSettings({ finalRefs: {} });
    render();
  },
  finalsPrint() {
    const refs = eff().finalRefs || {};
    if (!finalsList().some(f => (refs[f.key] || []).some(x => String(x || '').trim()))) { toast('Сначала назначьте судей'); return; }
    printDoc('sudi-finaly.html', finalsDocument());
  },
};

export const change = {
  judgesFile,
  crewSet(el) {
    const d = el.dataset;
    const { crew, from } = crewSet(crewNow(), d.t, d.k, d.i, el.value);
    crewWrite(crew);
    if (from) toast(el.value + ' перенесён сюда (раньше: ' + words().mat + ' ' + from + ')', 3500);
    render();
  },
  finRef(el) {
    const d = el.dataset;
    saveSettings({ finalRefs: finRefSet(eff().finalRefs || {}, d.c + '|' + d.m, d.k, el.value) });
    render();
  },
};

export const submit = {
  saveJudges() {
    saveJudgeList(formRows().filter(j => j.name));
    toast('Судейская коллегия сохранена');
    renderNow();
  },
};

export const routes = { sudi: view };

// Named cards: the crew line of the mat remote and the crew block of the chief judge view.
export const cards = {
  // the crew distribution, also on the chief judge's view, where it is edited too
  crews() { const panel = readPanel(eff()); return crewCard(panel, crewNow()); },
  crewLine(mat) {
    const line = crewLineHtml(crewOf(eff(), Math.max(matCount(), Number(mat) || 1))[mat], judo());
    return line ? html`<div class="crew">${line}</div>` : '';
  },
  crewBlock(mat) {
    const c = crewOf(eff(), Math.max(matCount(), Number(mat) || 1))[mat];
    const rows = CREW_ROLES.map(r => [crewLabel(r.k, judo()), (c && c[r.k] || []).filter(Boolean)]).filter(x => x[1].length);
    return rows.length ? html`<div class="crewblk">${rows.map(([l, n]) => html`<div><small>${l}</small> ${n.join(', ')}</div>`)}</div>` : '';
  },
};
