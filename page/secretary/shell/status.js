// The connection status in the header (#net): text and class of the store's
// state; and the strip every screen shows while the hall server cannot save.
import { store } from '../../data/store.js';
import { isMain } from '../../data/access.js';
import { html } from '../html.js';

export function netState(s = store()) {
  if (!s) return ['', ''];
  if (s.mode === 'local') return ['Данные только в этом браузере', 'warn'];
  if (s.mode === 'hall') {
    if (s.fail) return ['Нет связи с сервером зала', 'bad'];
    // connected only once the server has answered
    return s.loaded === false ? ['Подключаемся к серверу зала…', 'warn'] : ['Сеть зала подключена', 'ok'];
  }
  if (s.readonly) return ['Только просмотр', 'warn'];
  if (s.fail) return ['Нет связи с базой', 'bad'];
  return s.loaded === false ? ['Подключаемся к общей базе…', 'warn'] : ['Общая база подключена', 'ok'];
}

const SAVE_REASONS = {
  nospace: 'на диске компьютера-сервера нет места',
  readonly: 'нет права записи в папку программы',
  other: 'ошибка записи на диск компьютера-сервера',
};
const SAVE_ADVICE = {
  nospace: 'Освободите место на диске компьютера-сервера: данные запишутся сами, как только оно появится.',
  readonly: 'Разрешите запись в папку программы на компьютере-сервере: данные запишутся сами, как только запись удастся.',
  other: 'Проверьте диск компьютера-сервера: сервер пробует записать данные каждую секунду.',
};

// The hall server's failure to save, as every screen words it: null while
// all is saved; the main computer also gets what to do (and a copy to take).
export function saveWarning(s = store(), main = false) {
  const e = s && s.mode === 'hall' && s.saveError;
  if (!e) return null;
  const reason = SAVE_REASONS[e.reason] ? e.reason : 'other';
  return {
    text: 'Сервер зала не может сохранить данные: ' + SAVE_REASONS[reason] + '.',
    advice: main ? SAVE_ADVICE[reason] + ' Пока этого не сделали, скачайте копию турнира.' : '',
  };
}

// The strip lives outside the view (first in <body>) so that no redraw of a
// screen drops it, and is rewritten only when its words change (a button
// under a finger stays).
function updateSaveWarning() {
  const w = saveWarning(store(), isMain());
  let el = document.getElementById('savewarn');
  document.body.classList.toggle('savewarn', !!w);
  if (!w) { if (el) el.remove(); return; }
  if (!el) {
    el = document.createElement('div');
    el.id = 'savewarn';
    el.setAttribute('role', 'alert');
    document.body.prepend(el);
  }
  const key = w.text + w.advice;
  if (el.dataset.key === key) return;
  el.dataset.key = key;
  el.innerHTML = String(html`<b>${w.text}</b>${w.advice ? html` <span>${w.advice}</span> <button type="button" class="btn" data-act="backup">Скачать копию</button>` : ''}`);
}

export function updateNet() {
  if (typeof document === 'undefined') return;
  updateSaveWarning();
  const el = document.getElementById('net');
  if (!el) return;
  const [text, cls] = netState();
  el.textContent = text;
  el.className = 'net ' + cls;
}
