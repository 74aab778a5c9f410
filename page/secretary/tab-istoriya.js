// "История": finished tournaments kept for later. A record can be reopened
// for corrections and updated, downloaded as a protocol, brackets or a copy
// file, deleted; a copy file from elsewhere becomes a new record.
import { html } from './html.js';
import { state, eff, catList, clone, timeId, parseCopy, restoreWrites } from '../data/state.js';
import { store } from '../data/store.js';
import { records, makeRecord, recordDate, sportName, fileTag, isRecord } from '../data/history.js';
import { ui, toast, ask, nav, runBatch, saveFile, renderNow, notKept } from './shell.js';
import * as docs from '../common/docs.js';
import { protocolDoc } from './tab-itogi.js';
import { chessDocument } from './tab-pechat.js';
import { printable } from './papers.js';

// ---------------------------------------------------------------- documents of a record

// The documents of a record are the open tournament's own protocol and
// brackets, made with the record put in place of the open tournament for a moment.
const builders = () => ({
  proto: () => protocolDoc(),
  chess: () => { const list = catList().filter(printable); return list.length ? chessDocument(list) : ''; },
});

export function asOpen(rec, fn) {
  const keep = { settings: state.settings, athletes: state.athletes, cats: state.cats, tatami: state.tatami };
  state.settings = rec.data.settings || null;
  state.athletes = rec.data.athletes || {};
  state.cats = rec.data.cats || {};
  state.tatami = {};
  try { return fn(); } finally { Object.assign(state, keep); }
}

// ---------------------------------------------------------------- saving

// An id no record has yet ("a" + ms in base 36).
function freshId() {
  let id = timeId('a');
  for (let ms = Date.now() + 1; state.archive[id]; ms++) id = 'a' + ms.toString(36);
  return id;
}

const hasTournament = () => !!state.settings && Object.keys(state.athletes).length > 0;

// Saves the open tournament into its record (a new one when it has none).
// Silent before opening another record or clearing the tournament.
export async function histSave(silent = false) {
  if (!hasTournament()) {
    if (!silent) toast('Нечего сохранять: в турнире нет участников');
    return false;
  }
  const cur = state.settings.archId;
  const id = cur && isRecord(state.archive[cur]) ? cur : freshId();
  if (id !== cur) await store().set('meta', 'settings', { ...clone(eff()), archId: id });
  const rec = makeRecord({ settings: state.settings, athletes: state.athletes, cats: state.cats }, id, Date.now());
  if (!(await keep(rec))) return false;
  if (!silent) toast('Турнир сохранён в истории');
  return true;
}

// Writes a record; false when the store could not keep it (a full browser
// storage has said so already; the hall server's failure to write the
// record's file is said here).
async function keep(rec) {
  const st = store();
  if (!st.setSaved) await st.set('archive', rec.id, rec);
  else if ((await st.setSaved('archive', rec.id, rec)) === 'unsaved') {
    toast('Турнир не сохранён в истории: сервер зала не смог записать файл. Освободите место на диске и сохраните ещё раз.', 8000);
    return false;
  }
  return state.archive[rec.id] === rec;
}

// The writes that put a copy in place of the open tournament; this hall
// keeps its main computer, PIN and sound (those of `running`).
export async function replaceBy(copy, label, running = state.settings) {
  await runBatch(restoreWrites(copy, running), label);
  ui.cat = '';
}

// Before the open tournament with its athletes is replaced: offers to keep it
// in the history first, else asks whether to go on without. `doing` completes
// «перед тем, как …», `what` opens the second question, `verb` names the
// buttons. Resolves true to go on (the tournament is kept when asked for).
export async function saveFirst(doing, what, verb) {
  if (await ask('Сохранить текущий турнир в историю перед тем, как ' + doing + '? Иначе текущие участники и результаты будут заменены.', 'Сохранить и ' + verb.toLowerCase())) {
    return histSave(true);       // not kept: the open tournament stays
  }
  return ask(what + ' без сохранения текущего турнира? Текущие данные будут заменены.', verb + ' без сохранения');
}

async function readFile(el) {
  const file = el.files && el.files[0];
  el.value = '';
  if (!file) return null;
  try { return await file.text(); } catch { return '{'; }
}

// ---------------------------------------------------------------- view

const two = n => (n < 10 ? '0' : '') + n;
export function savedText(ms) {
  const d = new Date(ms);
  if (!ms || Number.isNaN(d.getTime())) return '—';
  return d.toLocaleDateString('ru-RU') + ' ' + two(d.getHours()) + ':' + two(d.getMinutes());
}

const HINT = 'Здесь хранятся прошедшие турниры: участники, сетки, результаты и места. Из истории можно скачать протокол или шахматки, открыть турнир для просмотра и исправлений или скачать файл копии. ';
const WHERE = {
  local: 'Сейчас история хранится в этом браузере: для надёжности скачивайте копии важных турниров.',
  hall: 'История хранится на главном компьютере в папке программы «arhiv/sorevnovaniya» — каждый турнир отдельным файлом. Такой файл можно открыть кнопкой «Выбрать файл копии (.json)» на любом компьютере. Видео схваток — в «arhiv/video», хранятся 7 дней.',
  db: 'История хранится в общей базе программы.',
};

function view() {
  const list = records(state.archive);
  const s = state.settings;
  const own = s && s.archId && isRecord(state.archive[s.archId]) ? state.archive[s.archId] : null;
  const b = builders();
  const mode = store() ? store().mode : 'local';
  return html`<div class="istoriya">
<section class="card">
<div class="hist-head"><h2>История соревнований</h2>
${hasTournament() ? html`<button type="button" class="btn pri" data-act="histSave">${own ? 'Обновить запись текущего турнира' : 'Сохранить текущий турнир в историю'}</button>` : ''}</div>
<p class="muted">${HINT}${WHERE[mode] || ''}</p>
${own ? html`<p class="note">Открытый сейчас турнир уже есть в истории (сохранён ${savedText(own.savedAt)}). После изменений нажмите «Обновить запись».</p>` : ''}
${list.length ? html`<div class="tblwrap"><table class="tbl hist">
<thead><tr><th>Дата</th><th>Соревнование</th><th>Вид</th><th class="num">Участников</th><th class="num">Категорий</th><th class="num">Схваток</th><th>Сохранено</th><th></th></tr></thead>
<tbody>${list.map(r => html`<tr class="${own && own.id === r.id ? 'cur' : ''}" data-id="${r.id}">
<td class="nowrap">${recordDate(r.date)}</td>
<td><b>${r.name || 'Без названия'}</b>${own && own.id === r.id ? html` <span class="chip ok">открыт</span>` : ''}${r.place ? html`<div class="muted small">${r.place}</div>` : ''}</td>
<td>${sportName(r.sport)}</td><td class="num">${r.n ?? ''}</td><td class="num">${r.cats ?? ''}</td><td class="num">${r.bouts ?? ''}</td>
<td class="nowrap">${savedText(r.savedAt)}</td>
<td><div class="hist-acts">${b.proto ? html`<button type="button" class="lnk" data-act="histProto" data-id="${r.id}">Протокол</button>` : ''}
${b.chess ? html`<button type="button" class="lnk" data-act="histChess" data-id="${r.id}">Шахматки</button>` : ''}
<button type="button" class="lnk" data-act="histOpen" data-id="${r.id}">Открыть</button>
<button type="button" class="lnk" data-act="histFile" data-id="${r.id}">Скачать копию</button>
<button type="button" class="lnk bad" data-act="histDel" data-id="${r.id}">Удалить</button></div></td></tr>`)}</tbody></table></div>`
    : html`<p class="muted">История пока пустая. Сохраните турнир после окончания соревнований.</p>`}
</section>
${mode === 'hall' ? html`<section class="card"><div class="hist-head"><h2>Видео схваток</h2><button type="button" class="btn" data-act="vidArch">Открыть</button></div>
<p class="muted">Записи ковров за последние дни с сервера зала: просмотр с замедлением и перемоткой.</p></section>` : ''}
<section class="card"><h2>Добавить турнир из файла копии</h2>
<div class="acts"><label class="btn file">Выбрать файл копии (.json)<input type="file" accept=".json,application/json" data-chg="histImport"></label>
${list.length ? html`<button type="button" class="btn" data-act="histClear">Очистить историю</button>` : ''}</div>
</section>
</div>`;
}

// ---------------------------------------------------------------- actions

const recOf = d => (isRecord(state.archive[d.id]) ? state.archive[d.id] : null);

// The open tournament differs from what its record keeps.
const changedSince = rec => JSON.stringify(makeRecord({ settings: state.settings, athletes: state.athletes, cats: state.cats }, rec.id, 0).data) !== JSON.stringify(rec.data);

export const routes = { istoriya: view };

export const click = {
  async histSave() { if (await histSave(false)) renderNow(); },

  async histOpen(d) {
    const rec = recOf(d);
    if (!rec) return;
    const name = rec.name || 'Без названия';
    const mine = state.settings && state.settings.archId === rec.id;
    if (Object.keys(state.athletes).length && !mine) {
      if (!(await saveFirst('открыть «' + name + '»', 'Открыть «' + name + '»', 'Открыть'))) return;
    } else if (mine && changedSince(rec)) {
      // its own record is older than the open tournament: reopening it would
      // silently take back every result entered since that saving
      if (!(await ask('Открыть «' + name + '» в том виде, в каком он сохранён в истории (' + savedText(rec.savedAt) + ')? Изменения, сделанные после этого, будут заменены.', 'Открыть сохранённый'))) return;
    }
    const copy = { ...rec.data, settings: { ...rec.data.settings, archId: rec.id } };
    await replaceBy(copy, 'Открываем');
    const lost = notKept('данные открытого турнира');
    toast(lost || 'Турнир открыт. После изменений обновите запись в истории.', lost ? 20000 : 4500);
    nav('itogi');
  },

  async histDel(d) {
    const rec = recOf(d);
    if (!rec) return;
    if (!(await ask('Удалить «' + (rec.name || 'Без названия') + '» из истории? Скачайте копию, если она может понадобиться. Удаление нельзя отменить.', 'Удалить'))) return;
    await store().del('archive', rec.id);
    toast('Удалено из истории');
    renderNow();
  },

  async histClear() {
    const list = records(state.archive);
    if (!list.length) return;
    if (!(await ask('Удалить из истории все турниры (' + list.length + ')? Текущий открытый турнир не изменится. Скачайте копии, если они могут понадобиться. Удаление нельзя отменить.', 'Удалить всё'))) return;
    await runBatch(list.map(r => ({ col: 'archive', id: r.id, val: null })), 'Очищаем историю');
    if (state.settings && state.settings.archId !== undefined) {
      const s = clone(eff());
      delete s.archId;
      await store().set('meta', 'settings', s);
    }
    toast('История очищена');
    renderNow();
  },

  histFile(d) {
    const rec = recOf(d);
    if (rec) saveFile('turnir-' + fileTag(rec) + '.json', JSON.stringify(rec.data, null, 1));
  },

  histProto(d) {
    const rec = recOf(d), make = builders().proto;
    if (!rec || !make) return;
    const doc = asOpen(rec, () => docs.finishDoc(make()));
    saveFile('protokol-' + fileTag(rec) + '.html', doc);
  },

  histChess(d) {
    const rec = recOf(d), make = builders().chess;
    if (!rec || !make) return;
    const doc = asOpen(rec, () => { const t = make(); return t ? docs.finishDoc(t) : ''; });
    if (!doc) { toast('В этом турнире нет круговых систем, шахматок нет', 4000); return; }
    saveFile('shakhmatki-' + fileTag(rec) + '.html', doc);
  },
};

export const change = {
  async histImport(el) {
    const text = await readFile(el);
    if (text == null) return;
    const r = parseCopy(text);
    if (r.error) { toast(r.error, r.ms); return; }
    const id = freshId();
    if (!(await keep(makeRecord(r.copy, id, Date.now())))) return;
    toast('Турнир добавлен в историю');
    renderNow();
  },
};
