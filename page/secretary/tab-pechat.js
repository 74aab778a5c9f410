// «Печать»: categories by mat, brackets with their filters and the award
// sheet; the bracket print actions of the draw tab live here as well.
import { JE } from '../engine/index.js';
import { state, eff, catList, isGames, words, resolverOf, boutsOf } from '../data/state.js';
import { html } from './html.js';
import { ui, render, toast } from './shell.js';
import { printDoc, saveDoc, catWord } from '../common/docs.js';
import { matsDoc, chessDoc, awardsDoc, printable, plainTitle } from './papers.js';

const rosterN = c => (Array.isArray(c.roster) ? c.roster.length : 0);

function inFrame() {
  try { return window.top !== window.self; } catch { return true; }
}

// ---------------------------------------------------------------- filters of the bracket card

const pf = () => ui.pf || {};
const wKey = c => c.age + '|' + c.g + '|' + c.w;

function filtered(list = catList().filter(printable)) {
  const f = pf();
  return list.filter(c => (!f.stage || c.stage === f.stage) && (!f.age || c.age === f.age) && (!f.w || wKey(c) === f.w));
}

function filterBar(all) {
  const f = pf();
  const s = eff();
  const ages = s.ages.filter(a => all.some(c => c.age === a.id));
  const left = all.filter(c => (!f.stage || c.stage === f.stage) && (!f.age || c.age === f.age));
  const ws = [];
  const seen = new Set();
  for (const c of left) if (!seen.has(wKey(c))) { seen.add(wKey(c)); ws.push([wKey(c), plainTitle(c)]); }
  const opt = (v, label, cur) => html`<option value="${v}" ${v === (cur || '') ? 'selected' : ''}>${label}</option>`;
  return html`<div class="pfilters">
${isGames() ? html`<select data-chg="prF" data-k="stage" aria-label="Игра">${opt('', 'Обе игры', f.stage)}${JE.STAGES.map(st => opt(st.k, st.name, f.stage))}</select>` : ''}
<select data-chg="prF" data-k="age" aria-label="Возраст">${opt('', 'Все возрасты', f.age)}${ages.map(a => opt(a.id, a.name, f.age))}</select>
<select data-chg="prF" data-k="w" aria-label="Вес">${opt('', 'Все веса', f.w)}${ws.map(([k, l]) => opt(k, l, f.w))}</select></div>`;
}

// ---------------------------------------------------------------- the tab

function view() {
  const w = words();
  const s = eff();
  const cats = catList();
  const mats = Math.max(1, Math.round(Number(s.tatami)) || 1);
  const c2 = cats.filter(c => rosterN(c) >= 2);
  const onMat = c2.filter(c => Number.isInteger(Number(c.tatami)) && Number(c.tatami) >= 1 && Number(c.tatami) <= mats).length;
  const all = cats.filter(printable);
  const r = filtered(all).length;
  const drawn = cats.filter(c => JE.isDrawn(c) && rosterN(c) > 0);
  const finished = drawn.filter(c => JE.computePlaces(c, s, resolverOf(c)).finished).length;
  const dis = cond => (cond ? 'disabled' : '');
  const noCats = !cats.length;
  return html`<div class="pechat">
<section class="card"><h2>Печать протоколов</h2><p class="hint">${inFrame()
    ? 'Здесь браузер не разрешает печатать напрямую, поэтому документ сохраняется файлом, который сам откроет окно печати (там же можно выбрать «Сохранить как PDF»). Чтобы печатать сразу, откройте программу как файл «livarta-sorevnovaniy.html» или через сервер зала.'
    : 'Документ открывается в окне печати, там же можно выбрать «Сохранить как PDF».'}</p></section>
<section class="card"><h2>Весовые категории ${w.overMats}</h2>
<p class="hint">Для каждого ${w.matGen}: категории по порядку, число участников и схваток, система, примерное время, судейская бригада.</p>
<p class="pstat">${c2.length ? 'Категорий со схватками: ' + c2.length + (onMat < c2.length ? ', не распределено ' + w.overMats + ': ' + (c2.length - onMat) : '')
    : 'Категорий пока нет — они появятся после взвешивания.'}</p>
<div class="acts"><button type="button" class="btn" data-act="prView" data-a="printMats" ${dis(noCats)}>Посмотреть</button>
<button type="button" class="btn pri" data-act="printMats" ${dis(noCats)}>Печать</button></div></section>
<section class="card"><h2>Шахматки</h2>
<p class="hint">Таблица группы и порядок схваток. Все сразу или только нужный вес.</p>
${filterBar(all)}
<p class="pstat">${all.length ? 'К печати: ' + r + ' ' + catWord(r) : 'Шахматки появятся после жеребьёвки.'}</p>
<div class="acts"><button type="button" class="btn" data-act="prView" data-a="printChessSel" ${dis(!r)}>Посмотреть</button>
<button type="button" class="btn pri" data-act="printChessSel" ${dis(!r)}>Печать шахматок</button></div></section>
<section class="card"><h2>Наградной лист</h2>
<p class="hint">Места по категориям, как в «Итогах»${isGames() ? ': «Борьба за поясок» и «Перевёртыши» — каждая на своём листе' : ''}. Вверху — сколько нужно наград.</p>
<p class="pstat">${drawn.length ? 'Завершено: ' + finished + ' из ' + drawn.length + ' ' + catWord(drawn.length) : 'Появится после жеребьёвки.'}</p>
<div class="acts">${isGames()
    ? html`${JE.STAGES.map(st => html`<button type="button" class="btn pri" data-act="printAwards" data-stage="${st.k}" ${dis(!drawn.length)}>${st.name}</button><button type="button" class="btn" data-act="prView" data-a="printAwards" data-stage="${st.k}" title="Посмотреть" ${dis(!drawn.length)}>👁</button>`)}
<button type="button" class="btn pri" data-act="printAwards" ${dis(!drawn.length)}>Обе игры</button><button type="button" class="btn" data-act="prView" data-a="printAwards" title="Посмотреть" ${dis(!drawn.length)}>👁</button>`
    : html`<button type="button" class="btn" data-act="prView" data-a="printAwards" ${dis(!drawn.length)}>Посмотреть</button>
<button type="button" class="btn pri" data-act="printAwards" ${dis(!drawn.length)}>Печать наградного листа</button>`}</div></section>
</div>`;
}

// ---------------------------------------------------------------- documents

export function matsDocument() {
  const s = eff();
  return matsDoc(catList(), s, words(), state.athletes, boutsOf);
}

export const chessDocument = list => chessDoc(list, eff(), state.athletes, resolverOf);

export function awardsDocument(stage = '') {
  return awardsDoc(catList(), eff(), state.athletes, resolverOf, stage);
}

const findCat = id => catList().find(c => c.id === id);

export const click = {
  printMats() {
    if (!catList().length) { toast('Категорий пока нет: они появятся после взвешивания.', 4500); return; }
    printDoc('raspredelenie-po-kovram.html', matsDocument());
  },
  chessAll() {
    const list = catList().filter(printable);
    if (!list.length) { toast('Шахматки появятся после жеребьёвки.', 4500); return; }
    printDoc('shakhmatki.html', chessDocument(list));
  },
  printChessSel() {
    const list = filtered();
    if (!list.length) { toast('Нет шахматок для выбранных условий.', 4000); return; }
    printDoc('shakhmatki.html', chessDocument(list));
  },
  chessOne(d) {
    const c = findCat(d.c);
    if (c && printable(c)) printDoc('shakhmatka.html', chessDocument([c]));
  },
  chessSave(d) {
    const c = findCat(d.c);
    if (c && printable(c)) saveDoc('shakhmatka-' + c.id + '.html', chessDocument([c]));
  },
  printAwards(d) {
    if (!catList().some(c => JE.isDrawn(c))) { toast('Наградной лист появится после жеребьёвки.', 4000); return; }
    const stage = d && d.stage ? d.stage : '';
    printDoc('nagradnoy-list' + (stage ? '-' + stage : '') + '.html', awardsDocument(stage));
  },
};

export const change = {
  prF(el) {
    const k = el.dataset.k;
    const next = { ...pf(), [k]: el.value };
    if (k === 'stage' || k === 'age') next.w = '';
    ui.pf = next;
    render();
  },
};

export const routes = { pechat: view };

// Buttons the draw tab places: all brackets, and one category's bracket
// printed or saved as a file that prints itself.
export const cards = {
  chessAllBtn: () => html`<button type="button" class="btn" data-act="chessAll">Печать всех шахматок</button>`,
  chessActs: catId => (!printable(findCat(catId) || {}) ? '' : html`<button type="button" class="btn" data-act="chessOne" data-c="${catId}">Печать шахматки</button>
<button type="button" class="btn" data-act="chessSave" data-c="${catId}" title="Если окно печати не открылось">Сохранить для печати</button>`),
};
