// The card "Примерное время соревнований" on the Tournament tab: bouts and
// time per mat, the busiest mat deciding how long the day is.
import { JE } from '../engine/index.js';
import { state, eff, catList, sportOf, boutsOf } from '../data/state.js';
import { html } from './html.js';

// The card is drawn on every pass of the tab: the whole estimate is kept for
// the same settings, athletes and categories (the stores replace a collection
// on every change), and the bouts of each category for the same settings, so
// a change of one athlete plays out only the categories it touched.
let memoFor = [], memo = null;

function estimate() {
  const s = eff();
  if (memoFor[0] === state.athletes && memoFor[1] === state.cats && memoFor[2] === s) return memo;
  memo = JE.durationEstimate(catList(), s, boutsOf);
  memoFor = [state.athletes, state.cats, s];
  return memo;
}

function card() {
  const e = estimate();
  if (!e) return '';
  const judo = sportOf() === 'judo';
  const mats = e.rows.length;
  const where = judo ? 'татами' : mats === 1 ? 'ковре' : 'коврах';
  const gap = String(e.gap).replace('.', ',');
  const d = JE.fmtDuration;
  return html`<section class="card estimate"><h2>Примерное время соревнований</h2>
<div class="tiles est">
<div class="tile"><b>≈ ${d(e.longest)}</b><span>всего, ${e.total} схваток на ${mats} ${where}</span></div>
<div class="tile"><b>≈ ${d(e.longestLeft)}</b><span>осталось</span></div>
</div>
<table class="tbl"><thead><tr><th>${judo ? 'Татами' : 'Ковёр'}</th><th class="num">Схваток</th><th class="num">Осталось</th><th class="num">Время</th><th class="num">Осталось времени</th></tr></thead>
<tbody>${e.rows.map(r => html`<tr><td>${r.mat}</td><td class="num">${r.bouts}</td><td class="num">${r.left}</td><td class="num">${d(r.time)}</td><td class="num">${d(r.timeLeft)}</td></tr>`)}</tbody></table>
<p class="small muted">Считается как время схватки по возрастной группе плюс ${gap} мин на вызов, остановки и смену пар. ${e.spreadLoose ? (judo ? 'Категории без татами распределены поровну. ' : 'Категории без ковров распределены поровну. ') : ''}Схватки на разных ${judo ? 'татами' : 'коврах'} идут одновременно, поэтому общее время — по самому загруженному. Без учёта перерывов и награждения.</p>
</section>`;
}

export const cards = { estimate: card };
