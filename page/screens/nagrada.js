// The award group (route `nagrada`): categories whose bouts are all fought,
// with their medallists, waiting for the ceremony; the mark that a ceremony
// was held (the only thing this screen writes); the categories still running;
// and the prize-winner sheet for printing.
import { html } from '../secretary/html.js';
import { toast, card } from '../secretary/shell.js';
import { state, eff, catList, words, resolverOf, boutsOf } from '../data/state.js';
import { store } from '../data/store.js';
import { JE } from '../engine/index.js';
import { docFrame, docHeader, previewDoc } from '../common/docs.js';

function lists() {
  return JE.awardLists(catList(), eff(), resolverOf, boutsOf);
}

const matOf = c => (Number(c.tatami) > 0 ? words().mat + ' ' + Number(c.tatami) : '');
const groupTail = r => (r.group ? ', гр. ' + JE.groupLetter(r.group) : '');
const small = a => [a.club, a.rank].filter(Boolean).join(', ');

function medallists(podium) {
  return html`<ol class="podium">${podium.map(r => {
    const a = state.athletes[r.id] || {};
    return html`<li class="p${r.place}"><span class="pl">${JE.fmtPlace(r)}</span><span class="who"><b>${a.name || '(удалён)'}${groupTail(r)}</b>${small(a) ? html`<small>${small(a)}</small>` : ''}</span></li>`;
  })}</ol>`;
}

function readyCard(x) {
  const m = matOf(x.cat);
  return html`<section class="card award" data-c="${x.cat.id}"><div class="ahead"><h3>${x.cat.title}</h3>${m ? html`<span class="chip">${m}</span>` : ''}</div>
${medallists(x.podium)}
<div class="actions"><button type="button" class="btn pri" data-act="awardDone" data-c="${x.cat.id}">✓ Награждение проведено</button>
<button type="button" class="btn" data-act="awardPrint" data-c="${x.cat.id}">Печать</button></div></section>`;
}

function nagradaView() {
  const { ready, awarded, running } = lists();
  return html`<div class="nagrada">
<section class="card"><h2>Наградная группа</h2>
<div class="chips"><span class="chip ok">Ждут награждения: ${ready.length}</span> <span class="chip">Награждено: ${awarded.length}</span> <span class="chip live">Ещё идут: ${running.length}</span>
${ready.length ? html`<button type="button" class="btn" data-act="awardPrintAll">Печать всех готовых</button>` : ''}</div>
<p class="muted">Здесь появляются категории, в которых все схватки проведены. После церемонии нажмите «Награждение проведено» — категория уйдёт вниз.</p></section>
${ready.length ? html`<div class="agrid">${ready.map(readyCard)}</div>` : html`<section class="card"><p class="muted">Пока нет категорий, готовых к награждению.</p></section>`}
${running.length ? html`<section class="card"><h2>Ещё идут</h2><ul class="alist">${running.map(x => html`<li data-c="${x.cat.id}"><b>${x.cat.title}</b> <span class="muted">${matOf(x.cat) ? matOf(x.cat) + ' · ' : ''}проведено ${x.done} из ${x.total}</span></li>`)}</ul></section>` : ''}
${awarded.length ? html`<section class="card"><h2>Награждено</h2><ul class="alist">${awarded.map(x => html`<li data-c="${x.cat.id}"><b>${x.cat.title}</b> <span class="muted">награждено в ${JE.fmtHM(x.cat.awarded)}</span> <button type="button" class="lnk" data-act="awardUndo" data-c="${x.cat.id}">Вернуть</button></li>`)}</ul></section>` : ''}
${card('diplomas')}
</div>`;
}

// ---------------------------------------------------------------- the prize-winner sheet

const SHEET_CSS = `@page{size:A4 portrait;margin:12mm}body{font:14px Arial,sans-serif}
.prz h3{font-size:16px;margin:14px 0 5px;break-after:avoid}.prz table{margin-bottom:6px}.prz td.pl{width:60px;text-align:center;font-weight:700}
.prz section{break-inside:avoid}`;

export function prizeDoc(items, athletes = state.athletes) {
  const body = html`${docHeader('Награждение')}<div class="prz">${items.map(x => html`<section><h3>${x.cat.title}</h3>
<table><tbody>${x.podium.map(r => {
    const a = athletes[r.id] || {};
    return html`<tr><td class="pl">${JE.fmtPlace(r)}</td><td>${a.name || '(удалён)'}${groupTail(r)}</td><td>${small(a)}</td></tr>`;
  })}</tbody></table></section>`)}</div>`;
  return docFrame('Призёры', body, [], { plain: true, css: SHEET_CSS });
}

// ---------------------------------------------------------------- actions

// The stored document with only `awarded` changed: the award group may change nothing else.
function mark(id, at) {
  const old = state.cats[id];
  if (!old) return false;
  const next = { ...old };
  if (at) next.awarded = at; else delete next.awarded;
  store().set('cats', id, next);
  return true;
}

export const click = {
  awardDone(d) {
    if (mark(d.c, Date.now())) toast('Награждение отмечено');
  },
  awardUndo(d) { mark(d.c, 0); },
  awardPrint(d) {
    const { ready, awarded } = lists();
    const x = ready.concat(awarded).find(e => e.cat.id === d.c);
    if (!x) return;
    previewDoc('Призёры', 'prizery.html', prizeDoc([x]));
  },
  awardPrintAll() {
    const { ready } = lists();
    if (!ready.length) { toast('Нет категорий, готовых к награждению'); return; }
    previewDoc('Призёры', 'prizery.html', prizeDoc(ready));
  },
};

export const routes = { nagrada: nagradaView };
