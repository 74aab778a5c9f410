// Full screen: the standard call, or the prefixed one of older iPads. An
// iPhone lets no page element go full screen: there the boards offer no button
// that always fails, but say how to put the page on the home screen (it then
// opens without the browser's bars).
import { html } from '../html.js';
import { toast } from './dialogs.js';

export const fsElement = () => document.fullscreenElement || document.webkitFullscreenElement || null;

export function canFullScreen() {
  const el = typeof document !== 'undefined' && document.documentElement;
  return !!(el && (el.requestFullscreen || el.webkitRequestFullscreen));
}

export function fullScreen(on) {
  const el = document.documentElement;
  const call = on ? el.requestFullscreen || el.webkitRequestFullscreen : document.exitFullscreen || document.webkitExitFullscreen;
  try {
    const p = call && (on ? call.call(el) : call.call(document));
    if (!call) toast('Браузер не разрешил полный экран');
    else if (p && p.catch) p.catch(() => toast('Браузер не разрешил полный экран'));
  } catch { toast('Браузер не разрешил полный экран'); }
}

export const HOME_SCREEN_HINT = 'На весь экран: «Поделиться» → «На экран „Домой“», затем откройте с экрана «Домой»';

// The boards' button, or on a browser without full screen the hint.
export function fsButton(label = 'Во весь экран') {
  return canFullScreen()
    ? html`<button type="button" class="btn" data-act="fs">${label}</button>`
    : html`<span class="fs-hint">${HOME_SCREEN_HINT}</span>`;
}
