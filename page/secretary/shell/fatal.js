// The fatal-error banner: the first uncaught error of the page's life.
import { html } from '../html.js';

let fatalShown = false;
export function reportFatal(message) {
  if (fatalShown) return;
  const view = document.getElementById('view');
  if (!view) return;
  fatalShown = true;
  view.dataset.fatal = '1';
  view.insertAdjacentHTML('afterbegin', String(html`<div class="note bad fatal"><b>Программа столкнулась с ошибкой.</b> Обновите страницу. Если не поможет, сохраните копию турнира на вкладке «Турнир» и напишите разработчику текст ошибки:<pre><code>${String(message).slice(0, 300)}</code></pre><button type="button" class="btn" data-act="reload">Обновить страницу</button></div>`));
}

export function installFatal() {
  window.addEventListener('error', e => {
    const m = e && e.message;
    if (!m || m.includes('ResizeObserver') || m.includes('Script error')) return;
    reportFatal(m);
  });
  window.addEventListener('unhandledrejection', e => {
    const r = e && e.reason;
    if (r != null && typeof r === 'object' && 'code' in r) return;
    reportFatal(r instanceof Error ? r.message : String(r));
  });
}
