// The connection status in the header (#net): text and class of the store's state.
import { store } from '../../data/store.js';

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

export function updateNet() {
  const el = typeof document !== 'undefined' && document.getElementById('net');
  if (!el) return;
  const [text, cls] = netState();
  el.textContent = text;
  el.className = 'net ' + cls;
}
