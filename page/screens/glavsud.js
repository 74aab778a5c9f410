// The chief judge (route `glavsud`): every mat at once with its bout, the
// referee record table, what comes next and its crew, and the latest results.
// It redraws on every data change; between redraws the clock loop changes
// only the live texts (clocks, hold tags, medical times).
import { html, raw } from '../secretary/html.js';
import { ui, card } from '../secretary/shell.js';
import { state, eff, catList, words, resolverOf, boutsOf } from '../data/state.js';
import { JE } from '../engine/index.js';
import { hasClock, timerMs, clockText, boutLabel, twoWords } from './mat.js';
import { recordTable, fmtDown } from './record.js';
import { matNow, weightsLine as matWeights, scoreString, sideOf, latestResults } from './boards.js';
import { fresh as freshVideos, videoOf } from './video-archive.js';

const NEXT_SHOWN = 3;
const LATEST_SHOWN = 15;
const LETTER = { zeved: { a: 'К', b: 'С' }, games: { a: 'К', b: 'С' }, judo: { a: 'Б', b: 'С' } };
const matCount = () => Math.max(1, Math.min(8, Math.round(+eff().tatami) || 1));
const boardOf = mat => state.tatami['t' + mat] || null;

// ---------------------------------------------------------------- live texts

// Running holds as tags: [text, side].
export function holdTags(b, now) {
  const letter = (LETTER[b.sport] || LETTER.judo);
  const out = [];
  if (b.osae && b.osae.side) {
    out.push([(b.sport === 'judo' ? 'Osaekomi ' : 'Удержание ') + letter[b.osae.side] + ' ' + Math.floor(JE.osaeMs(b, now) / 1000) + ' с', b.osae.side]);
  }
  if (b.pain && b.pain.side) out.push(['Болевой ' + letter[b.pain.side] + ' ' + Math.floor(JE.painMs(b, now) / 1000) + ' с', b.pain.side]);
  return out;
}

const tagsHtml = (b, now) => holdTags(b, now).map(([t, side]) => html`<span class="htag side-${side}">${t}</span>`);

// ---------------------------------------------------------------- mat card

function sideRow(b, side) {
  const a = b[side] || {};
  const lead = b.phase !== 'end' && !b.winner && JE.leadSide(b) === side;
  const ns = b.ns && b.ns[side] && b.ns[side].start;
  // the board carries name and club; the rank comes from the athlete's card
  const info = [a.club, (state.athletes[a.id] || {}).rank].filter(Boolean).join(', ');
  return html`<div class="gside side-${side}"><span class="dot ${side === 'a' ? 'red' : 'blue'}"></span>
<span class="gname"><b>${twoWords(a.name) || '—'}</b>${b.med && b.med[side] ? html` <span class="chip bad">✚ врач</span>` : ''}${ns ? html` <span class="chip live">неявка</span>` : ''}${lead ? html` <span class="chip ok">ведёт</span>` : ''}${info ? html`<small>${info}</small>` : ''}</span>
<span class="gscore">${scoreString(b, side)}</span></div>`;
}

function boutBlock(b, mat, now) {
  const label = boutLabel(b.label);
  // the live clock and the hold tags stand in the heading of the record's course column
  const table = String(recordTable(b, eff(), now)).replace('Ход схватки', String(html`Ход схватки <span class="glive" data-mat="${mat}"><b class="gclock">${clockText(b, now)}</b><span class="gtags">${tagsHtml(b, now)}</span></span>`));
  return html`<div class="gbout"><div class="small muted">${b.catName || ''}${label ? ', ' + label : ''} · схватка №${b.no || ''}</div>
${sideRow(b, 'a')}${sideRow(b, 'b')}
<div class="small muted rlabel">Судейская записка</div><div class="rec-wrap">${raw(table)}</div></div>`;
}

function matCard(mat, cats, rvOf, w, local) {
  const b = boardOf(mat);
  const now = matNow(mat, local);
  const s = eff();
  const weights = matWeights(cats, mat);
  const next = JE.upcoming(cats, s, mat, b, NEXT_SHOWN, rvOf);
  let current;
  if (hasClock(b)) current = boutBlock(b, mat, now);
  else current = html`<p class="muted gidle">${JE.matFinished(cats, s, mat, b, rvOf) ? 'Все схватки проведены' : 'Схватки сейчас нет'}</p>`;
  const crew = card('crewBlock', mat);
  return html`<section class="card gmat" data-mat="${mat}"><h3>${w.mat} ${mat}${weights ? html` <span class="gw">${weights}</span>` : ''}</h3>
${current}
<h4>Далее</h4>${next.length ? html`<ol class="gnext">${next.map(e => {
    const A = sideOf(e, 'a', state.athletes), B = sideOf(e, 'b', state.athletes);
    return html`<li><div class="small muted">${e.cat.title}</div><span class="${A.known ? '' : 'muted'}">${A.name}</span> — <span class="${B.known ? '' : 'muted'}">${B.name}</span></li>`;
  })}</ol>` : html`<p class="muted">Схваток нет</p>`}
<h4>Судьи</h4>${String(crew) ? crew : html`<p class="muted">Судьи не назначены</p>`}
</section>`;
}

// ---------------------------------------------------------------- view

// A bout's recording in the hall server's archive, found by its key.
function videoLink(videos, key) {
  const v = videoOf(videos, key);
  return v ? html` <button type="button" class="lnk" data-act="vidArchPlay" data-p="${v.path}">Смотреть видео</button>` : '';
}

function glavsudView() {
  const s = eff();
  const w = words();
  const cats = catList();
  const rvOf = resolverOf;
  let done = 0, all = 0;
  // the same count as the chief judge's report: a category not drawn yet
  // adds the bouts it will have
  for (const c of cats) {
    const p = JE.progress(c, rvOf(c), boutsOf);
    done += p.done; all += p.total;
  }
  const now = Date.now();
  const mats = Array.from({ length: matCount() }, (_, i) => i + 1);
  const latest = latestResults(cats, rvOf, LATEST_SHOWN);
  const sport = s.sport || 'judo';
  const videos = freshVideos(now);
  return html`<div class="glavsud">
<section class="card"><div class="vid-head"><h2>Главный судья</h2><button type="button" class="btn" data-act="vidArch">Видео схваток</button></div><p>Проведено схваток: <b>${done}</b> из ${all}</p>
<p class="muted">Все ${w.mats} на одном экране. Ниже — распределение судей ${w.overMats}; протоколы, итоги и судейская коллегия — в меню сверху.</p></section>
<div class="ggrid">${mats.map(m => matCard(m, cats, rvOf, w, now))}</div>
${card('crews')}
<section class="card glatest"><h2>Последние результаты</h2>${latest.length ? html`<ol>${latest.map(({ cat, match, res }) => {
    const win = state.athletes[res.win === 'a' ? res.aId : res.bId] || {};
    const lose = state.athletes[res.win === 'a' ? res.bId : res.aId] || {};
    return html`<li><div class="small muted">${cat.title} · ${res.at ? JE.fmtHM(res.at) : ''}</div><b>${twoWords(win.name) || '—'}</b> — ${twoWords(lose.name) || '—'}, ${JE.winLabel(res.type, sport).toLowerCase()}${videoLink(videos, cat.id + '/' + match.id)}</li>`;
  })}</ol>` : html`<p class="muted">Результатов пока нет</p>`}</section>
</div>`;
}

// ---------------------------------------------------------------- clock loop

function setText(el, t) { if (el && el.textContent !== t) el.textContent = t; }

function tick(local) {
  if (ui.route !== 'glavsud') return;
  for (const live of document.querySelectorAll('.glavsud .glive')) {
    const b = boardOf(live.dataset.mat);
    const now = matNow(live.dataset.mat, local);
    if (!hasClock(b)) continue;
    setText(live.querySelector('.gclock'), clockText(b, now));
    const tags = holdTags(b, now);
    const box = live.querySelector('.gtags');
    if (box && box.textContent !== tags.map(t => t[0]).join('')) box.innerHTML = String(html`${tagsHtml(b, now)}`);
    const card = live.closest('.gmat');
    for (const side of ['a', 'b']) {
      const med = b.med && b.med[side];
      if (med) setText(card.querySelector('[data-live="recmed-' + side + '"]'), '✚ Врач: ' + fmtDown(timerMs(med, now)));
    }
  }
}

export const routes = { glavsud: glavsudView };
// The live scores of every mat are on it: every change redraws it.
export const redraw = { glavsud: { everyChange: true } };
export const hooks = { tick };
