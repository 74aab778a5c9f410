// The mark of a display that no longer hears the hall server. A scoreboard
// that keeps drawing its last bout with the clock running looks alive when it
// is not; after LOST_AFTER ms without any answer the display says so in a
// corner, and the mark goes as soon as an answer comes again. The long poll is
// silent while nothing changes, so these screens ask the server every
// PROBE_EVERY ms; the mat remote has its own status line and asks nothing.
import { ui } from '../secretary/shell.js';
import { store } from '../data/store.js';

export const LOST_AFTER = 5000;
export const PROBE_EVERY = 1000;
export const LOST_TEXT = 'Нет связи с сервером зала';
const DISPLAYS = new Set(['tablo', 'info', 'uchtablo', 'glavsud', 'nagrada']);

// Whether a display should show the mark, from the store and the moment.
export function isLost(s, now) {
  return !!(s && s.mode === 'hall' && s.loaded && now - (s.heard || 0) > LOST_AFTER);
}

let asking = false;
let asked = 0;

function tick(now) {
  const s = store();
  const on = DISPLAYS.has(ui.route) && s && s.mode === 'hall';
  if (on && !asking && now - asked >= PROBE_EVERY && typeof s.probe === 'function') {
    asking = true;
    asked = now;
    s.probe().finally(() => { asking = false; });
  }
  // The mark lives outside #view: redraws of the screen leave it alone.
  let el = document.getElementById('lost-mark');
  const show = on && isLost(s, now);
  if (!el && !show) return;
  if (!el) {
    el = document.createElement('div');
    el.id = 'lost-mark';
    el.className = 'lost-mark';
    el.setAttribute('role', 'status');
    el.textContent = LOST_TEXT;
    document.body.appendChild(el);
  }
  if (el.hidden === show) el.hidden = !show;
}

export const hooks = { tick };
