// The tournament as a whole: the backup card of the Tournament tab (copy
// file, restore, clearing), the switch to another sport, and the sample
// tournaments of the welcome screen.
import { html } from './html.js';
import {
  state, eff, backupText, parseCopy, clearWrites, sportSwitchWrites, buildSport, SPORT_NAMES,
} from '../data/state.js';
import { store } from '../data/store.js';
import { access } from '../data/access.js';
import { sampleTournament, sampleToast } from '../data/samples.js';
import { ui, toast, ask, nav, runBatch, saveFile, render, renderNow } from './shell.js';
import { histSave, replaceBy, saveFirst } from './tab-istoriya.js';

// The file chooser of a copy: on this card and on the welcome screen, where a
// copy can be restored before any tournament exists.
const restoreButton = () => html`<label class="btn file">Восстановить из копии<input type="file" accept=".json,application/json" data-chg="restore"></label>`;

function backupCard() {
  return html`<section class="card backup"><h2>Резервная копия</h2>
<p class="muted small">Файл копии хранит положение, участников, жеребьёвку и результаты. Его можно открыть на любом компьютере.</p>
<div class="acts"><button type="button" class="btn" data-act="backup">Сохранить копию</button>
${restoreButton()}
<button type="button" class="btn bad" data-act="clearAll">Очистить турнир</button></div>
</section>`;
}

export const cards = { backup: backupCard, restoreButton };

export const click = {
  backup() { return saveFile('turnir-kopiya.json', backupText()); },

  async clearAll() {
    if (!(await ask('Удалить всех участников, сетки и результаты этого турнира? Это нельзя отменить.', 'Удалить'))) return;
    if (Object.keys(state.athletes).length &&
        await ask('Сохранить этот турнир в историю перед очисткой? Тогда его протокол и результаты останутся доступны во вкладке «История».', 'Сохранить в историю') &&
        !(await histSave(true))) {
      return;       // the history could not keep it: nothing is cleared
    }
    await runBatch(clearWrites(), 'Очищаем');
    ui.cat = '';
    renderNow();
  },

  async demo(d) {
    const sport = buildSport() || (['judo', 'zeved', 'games'].includes(d.sport) ? d.sport : 'judo');
    const big = !!d.big;
    const t = sampleTournament(sport, big, access.id);
    const writes = [{ col: 'meta', id: 'settings', val: t.settings }]
      .concat(Object.values(t.athletes).map(a => ({ col: 'athletes', id: a.id, val: a })));
    await runBatch(writes, big ? 'Создаём пробное соревнование' : 'Загружаем пример');
    toast(sampleToast(big, sport === 'games', t.settings), 6000);
    nav('turnir');
  },
};

export const change = {
  async restore(el) {
    const file = el.files && el.files[0];
    el.value = '';
    if (!file) return;
    let text;
    try { text = await file.text(); } catch { text = '{'; }
    const r = parseCopy(text);
    if (r.error) { toast(r.error, r.ms); return; }
    const n = Object.keys(r.copy.athletes).length;
    // no tournament yet (the welcome screen): the copy becomes this hall's own, as a new one would
    const running = state.settings || { adminId: access.id };
    if (Object.keys(state.athletes).length) {
      if (!(await saveFirst('восстановить копию (участников в копии: ' + n + ')', 'Восстановить копию', 'Восстановить'))) return;
    } else if (state.settings && !(await ask('Заменить текущие данные копией? Участников в копии: ' + n, 'Заменить'))) return;
    await replaceBy(r.copy, 'Восстанавливаем', running);
    toast('Копия восстановлена');
    renderNow();
  },

  async setSport(el) {
    const sport = el.value;
    if (!['judo', 'zeved', 'games'].includes(sport) || sport === (eff().sport || 'judo')) return;
    const name = SPORT_NAMES[sport];
    const drop = Object.keys(state.cats).length || Object.keys(state.tatami).length;
    const q = 'Переключить турнир на «' + name + '»? Возрастные группы, веса и время заменятся стандартными для этого вида спорта.' +
      (drop ? ' Жеребьёвка и результаты будут удалены.' : '');
    if (!(await ask(q, 'Переключить'))) { renderNow(); return; }
    const [settings, ...rest] = sportSwitchWrites(sport);
    await store().set(settings.col, settings.id, settings.val);
    if (rest.length) await runBatch(rest, 'Переключаем');
    ui.cat = '';
    toast('Турнир переключён на «' + name + '»');
    render();
  },
};

