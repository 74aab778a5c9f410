// The Tournament tab's card of age groups: birth years, start time, weight
// classes and bout times per group; adding the next preset, deleting groups,
// and re-assigning the athletes when the groups are saved.
import { html } from './html.js';
import { JE } from '../engine/index.js';
import { state, eff, clone, tourYear, isGames, sportOf, reassignWrites } from '../data/state.js';
import { store } from '../data/store.js';
import { toast, ask, renderNow, runBatch, formValues } from './shell.js';

const GAMES_MAX = 3;
const ONE_LEFT = 'Должен остаться хотя бы один возраст.';

// Ticked rows and typed but unsaved values survive a redraw: in a live hall
// other devices write all the time, and each write redraws the tab.
const ticked = new Set();
const draft = new Map();            // group id + "|" + field → text typed
let draftSport = null;

// The typed value of a field while it differs from the stored one.
function edited(id, f, stored) {
  const k = id + '|' + f;
  if (!draft.has(k)) return stored;
  if (draft.get(k) === stored) { draft.delete(k); return stored; }
  return draft.get(k);
}

// ---------------------------------------------------------------- helpers

const num = v => {
  const n = parseFloat(String(v === null || v === undefined ? '' : v).replace(',', '.'));
  return Number.isFinite(n) ? n : null;
};
const mins = sec => (Number.isFinite(+sec) ? String(Math.round(+sec / 15) / 4) : '');
// Commas separate the classes; a line break or semicolon typed instead counts the same.
const list = text => String(text || '').split(/[,;\n]+/).map(s => s.trim()).filter(Boolean);

const years = (g, year) => JE.groupYears(g, year);

const athletesIn = ids => Object.values(state.athletes).filter(a => a && ids.includes(a.age)).length;
const label = g => JE.groupName(g, tourYear());

function writeAges(ages) {
  const s = clone(eff());
  s.ages = ages;
  return store().set('meta', 'settings', s);
}

// ---------------------------------------------------------------- the card

function delSelState(groups) {
  const n = groups.filter(g => ticked.has(g.id)).length;
  const text = '− Удалить ' + (n > 1 ? 'возрасты (' + n + ')' : 'возраст');
  if (!n) return { text, off: true, title: 'Отметьте галочкой возраст в таблице' };
  if (n >= groups.length) return { text, off: true, title: 'Должен остаться хотя бы один возраст' };
  return { text, off: false, title: 'Удалить отмеченные' };
}

// Stored value of each field as the form shows it.
function shown(g, year) {
  const [y1, y2] = years(g, year);
  const join = a => (Array.isArray(a) ? a.join(', ') : '');
  return { y1: String(y1), y2: String(y2), start: g.start || '', m: join(g.m), f: join(g.f), x: join(g.x), time: mins(g.time), gs: mins(g.gs || 0) };
}

function row(g, i, { judo, many, year }) {
  const base = shown(g, year);
  const val = f => edited(g.id, f, base[f]);
  const n = athletesIn([g.id]);
  const ed = f => html`data-chg="ageEdit" data-id="${g.id}" data-f="${f}"`;
  return html`<tr data-age="${g.id}">
<td class="tick"><input type="checkbox" data-chg="ageTick" data-id="${g.id}" aria-label="${'Отметить ' + label(g)}" ${ticked.has(g.id) ? 'checked' : ''}></td>
<td class="yrs"><input type="hidden" name="${'id_' + i}" value="${g.id}">
<div class="pair"><input name="${'y1_' + i}" ${ed('y1')} type="number" min="1900" max="2100" step="1" required value="${val('y1')}" aria-label="Год рождения с"><span>–</span><input name="${'y2_' + i}" ${ed('y2')} type="number" min="1900" max="2100" step="1" required value="${val('y2')}" aria-label="Год рождения по"></div>
<div class="muted small">${label(g)}${n ? ', заявлено: ' + n : ''}</div></td>
<td><input name="${'start_' + i}" ${ed('start')} type="time" value="${val('start')}" aria-label="Начало"></td>
<td class="w"><textarea name="${'m_' + i}" ${ed('m')} rows="2" aria-label="Мальчики и мужчины">${val('m')}</textarea></td>
<td class="w"><textarea name="${'f_' + i}" ${ed('f')} rows="2" aria-label="Девочки и женщины">${val('f')}</textarea></td>
<td class="w"><textarea name="${'x_' + i}" ${ed('x')} rows="2" placeholder="как у мальчиков" aria-label="Mix">${val('x')}</textarea></td>
<td class="min"><input name="${'time_' + i}" ${ed('time')} type="number" min="0.25" step="0.25" value="${val('time')}" aria-label="Время схватки, мин"></td>
${judo ? html`<td class="min"><input name="${'gs_' + i}" ${ed('gs')} type="number" min="0" step="0.25" value="${val('gs')}" aria-label="Golden score, мин"></td>` : ''}
<td class="del">${many ? html`<button type="button" class="lnk bad" data-act="ageDel" data-id="${g.id}">Удалить</button>` : ''}</td>
</tr>`;
}

function agesCard() {
  const s = eff();
  const groups = s.ages || [];
  const judo = sportOf() === 'judo';
  const games = isGames();
  const year = tourYear();
  const known = new Set(groups.map(g => g.id));
  for (const id of [...ticked]) if (!known.has(id)) ticked.delete(id);
  if (draftSport !== s.sport) { draft.clear(); ticked.clear(); draftSport = s.sport; }
  for (const k of [...draft.keys()]) if (!known.has(k.split('|')[0])) draft.delete(k);
  const del = delSelState(groups);
  const opts = { judo, many: groups.length > 1, year };
  const body = groups.map((g, i) => row(g, i, opts));     // drops drafts equal to the stored values
  return html`<section class="card ages" id="ages"><h2>Возрастные группы, весовые категории, время схваток</h2>
<form data-submit="saveAges" autocomplete="off">
<div class="ages-scroll"><table class="tbl ages-tbl"><thead><tr>
<th class="tick"></th><th>Годы рождения</th><th>Начало</th><th>Мальчики, юноши, мужчины</th><th>Девочки, девушки, женщины</th><th>Mix</th><th>Время, мин</th>${judo ? html`<th>Golden score, мин</th>` : ''}<th></th>
</tr></thead><tbody>
${body}
</tbody></table></div>
<p class="muted small">Веса через запятую, открытая категория — с «+» (например, 40+).${judo ? ' Лимит golden score: 0 означает без ограничения.' : ''}</p>
${games ? html`<p class="note small">В «Играх в борьбу» — до 3 возрастных групп.</p>` : ''}
<div class="actions">
<button class="btn pri">Сохранить группы</button>
<span class="unsaved" id="agesUnsaved" ${draft.size ? '' : 'hidden'}>Есть несохранённые изменения</span>
${!games || groups.length < GAMES_MAX ? html`<button type="button" class="btn" data-act="ageAdd">+ Добавить возраст</button>` : ''}
<button type="button" class="btn" id="ageDelSel" data-act="ageDelSel" title="${del.title}" ${del.off ? 'disabled' : ''}>${del.text}</button>
</div>
</form></section>`;
}

// ---------------------------------------------------------------- saving

// The groups as the form shows them, in its order.
export function agesFromForm(v, base, year, judo) {
  const out = [];
  for (let i = 0; v['id_' + i] !== undefined; i++) {
    const id = v['id_' + i];
    const old = base.find(g => g.id === id) || { id };
    const [o1, o2] = years(old, year);
    const a = num(v['y1_' + i]), b = num(v['y2_' + i]);
    const p = a === null ? (b === null ? o1 : b) : Math.round(a);
    const q = b === null ? (a === null ? o2 : a) : Math.round(b);
    const g = { ...old, y1: Math.min(p, q), y2: Math.max(p, q) };
    const t = num(v['time_' + i]);
    g.time = t && t > 0 ? Math.round(t * 60) : 240;
    if (judo || v['gs_' + i] !== undefined) {
      const gs = num(v['gs_' + i]);
      g.gs = gs !== null && gs >= 0 ? Math.round(gs * 60) : 0;
    }
    g.m = list(v['m_' + i]);
    g.f = list(v['f_' + i]);
    g.x = list(v['x_' + i]);
    g.start = /^\d{1,2}:\d{2}$/.test(v['start_' + i] || '') ? v['start_' + i] : '';
    g.name = JE.groupName(g, year);
    out.push(g);
  }
  return out;
}

async function saveAges(form) {
  const year = tourYear();
  const ages = agesFromForm(formValues(form), eff().ages || [], year, sportOf() === 'judo');
  if (!ages.length) return;
  writeAges(ages);
  draft.clear();
  const writes = reassignWrites(false);
  if (writes.length) await runBatch(writes, 'Перенос спортсменов');
  toast('Группы сохранены' + (writes.length ? '. Спортсменов перенесено: ' + writes.length : ''), 5000);
  renderNow();
}

// ---------------------------------------------------------------- adding

// The group "+ Добавить возраст" brings: the next older preset not yet used,
// else a copy of the oldest group two years further back.
export function nextAge(s, year, now) {
  const sport = s.sport || 'judo';
  const groups = s.ages || [];
  const used = new Set(groups.map(g => g.id));
  const cands = (sport === 'games' ? JE.GAMES_EXTRA(year) : JE.DEFAULT_SETTINGS(year, sport).ages)
    .filter(g => !used.has(g.id));
  const firstYears = groups.map(g => years(g, year)[0]).filter(Number.isFinite);
  const E = firstYears.length ? Math.min(...firstYears) : Infinity;
  let g;
  if (cands.length) {
    g = cands.find(c => year - c.max < E) || cands[cands.length - 1];
    g.start = '';
  } else {
    const oldest = groups.reduce((o, c) => (years(c, year)[0] < years(o, year)[0] ? c : o), groups[0]);
    const y1 = years(oldest, year)[0];
    let id = 'g' + now.toString(36);
    while (used.has(id)) id += '0';
    g = { ...clone(oldest), id, y1: y1 - 2, y2: y1 - 1, start: '' };
  }
  g.name = JE.groupName(g, year);
  return g;
}

function ageAdd() {
  const s = eff();
  if (isGames() && (s.ages || []).length >= GAMES_MAX) {
    toast('В «Играх в борьбу» не больше 3 возрастных групп.');
    return;
  }
  const year = tourYear();
  const g = nextAge(s, year, Date.now());
  const ages = clone(s.ages || []).concat([g]);
  ages.sort((p, q) => years(q, year)[0] - years(p, year)[0]);    // youngest group first
  writeAges(ages);
  toast('Добавлен возраст ' + g.name + ' — проверьте веса и нажмите «Сохранить группы».', 6000);
  renderNow();
}

// ---------------------------------------------------------------- deleting

function removeAges(ids) {
  const groups = eff().ages || [];
  const left = groups.filter(g => !ids.includes(g.id));
  if (!left.length || left.length === groups.length) return false;
  for (const id of ids) ticked.delete(id);
  writeAges(clone(left));
  return true;
}

async function ageDel(d) {
  const groups = eff().ages || [];
  const g = groups.find(x => x.id === d.id);
  if (!g) return;
  if (groups.length <= 1) { toast(ONE_LEFT); return; }
  const n = athletesIn([g.id]);
  const yes = await ask('Удалить возраст ' + label(g) + '?' + (n ? ' В нём заявлено спортсменов: ' + n + ' — они останутся без группы.' : ''), 'Удалить');
  if (!yes) return;
  if (removeAges([g.id])) toast('Возраст ' + label(g) + ' удалён');
  else toast(ONE_LEFT);
  renderNow();
}

async function ageDelSel() {
  const groups = eff().ages || [];
  const sel = groups.filter(g => ticked.has(g.id));
  if (!sel.length) { toast('Отметьте галочкой возраст, который нужно удалить.'); return; }
  if (sel.length >= groups.length) { toast(ONE_LEFT); return; }
  const labels = sel.map(label).join(', ');
  const many = sel.length > 1;
  const n = athletesIn(sel.map(g => g.id));
  const yes = await ask('Удалить ' + (many ? 'возрасты ' : 'возраст ') + labels + '?'
    + (n ? (many ? ' В них' : ' В нём') + ' заявлено спортсменов: ' + n + ' — они останутся без группы.' : ''), 'Удалить');
  if (!yes) return;
  if (removeAges(sel.map(g => g.id))) toast((many ? 'Удалены возрасты ' : 'Удалён возраст ') + labels);
  else toast(ONE_LEFT);
  renderNow();
}

// A tick changes only the delete button: a redraw would drop unsaved edits of the form.
function ageTick(el) {
  if (el.checked) ticked.add(el.dataset.id); else ticked.delete(el.dataset.id);
  const btn = document.getElementById('ageDelSel');
  if (!btn) return;
  const st = delSelState(eff().ages || []);
  btn.textContent = st.text;
  btn.title = st.title;
  btn.disabled = st.off;
}

export const cards = { ages: agesCard };
export const click = { ageAdd, ageDel, ageDelSel };
function ageEdit(el) {
  const { id, f } = el.dataset;
  const g = (eff().ages || []).find(x => x.id === id);
  if (g && shown(g, tourYear())[f] === el.value) draft.delete(id + '|' + f);
  else draft.set(id + '|' + f, el.value);
  const note = document.getElementById('agesUnsaved');
  if (note) note.hidden = !draft.size;
}

export const change = { ageTick, ageEdit };
export const submit = { saveAges };
