// "Взвешивание": every athlete with a weight input. A weight typed and
// confirmed with Enter places the athlete in a category at once and the cursor
// moves on to the next athlete (the shell's data-kg dispatch calls setWeight).
import { state } from '../data/state.js';
import { html } from './html.js';
import { sortedAthletes, byFilters, filterSelects, weighTable, weighHeading, toggleOut, setWeight } from '../common/weighin.js';

export const routes = {
  vzveshivanie() {
    const list = byFilters(sortedAthletes());
    const none = !Object.keys(state.athletes).length;
    return html`<section class="card weigh-tab">
      <div class="weigh-head">${weighHeading()}
        <div class="filters">${filterSelects()}
          <button type="button" class="btn pri" data-act="nav" data-r="vesy">Пульт взвешивания</button></div>
      </div>
      <p class="hint">Введите вес и нажмите Enter: категория определится сама, курсор перейдёт к следующему спортсмену.</p>
      ${none ? html`<p class="empty">Сначала добавьте участников.</p>`
        : list.length ? weighTable(list) : html`<p class="empty">Никого не найдено.</p>`}
    </section>`;
  },
};

export const click = {
  toggleOut(d) { toggleOut(d.id); },
};

// The shell calls change.kg for a change of a data-kg weight input and for
// Enter in one; the row and the counters are updated in place.
export const change = {
  kg(el) { return setWeight(el.dataset.kg, el.value, el); },
};
