// Navigation between routes and the address fragment: a route change replaces
// the fragment; a fragment typed by the user changes the route and may ask the
// main computer for a screen.
import { access, wantOf } from '../../data/access.js';
import { ui } from './ui.js';
import { ROUTES, parseRoute, routeText } from './routes.js';
import { render, inView, markPending } from './render.js';
import { beat } from './heartbeat.js';

export function nav(route, mat) {
  ui.route = ROUTES.has(route) ? route : 'turnir';
  if (mat != null && +mat > 0) ui.tat = +mat;
  const frag = '#' + routeText();
  try { history.replaceState(null, '', frag); } catch { location.hash = frag; }
  render();
  try { window.scrollTo(0, 0); } catch { /* no window to scroll */ }
}

// Route and requested screen from the address; true when it names a screen.
export function readFragment(atStart) {
  const f = location.hash.replace(/^#/, '');
  const p = parseRoute(f);
  if (p) { ui.route = p.route; if (p.tat) ui.tat = p.tat; }
  const w = wantOf(f);
  if (w !== null) access.want = w;
  else if (atStart) access.want = '';
  return w !== null;
}

export function onHashChange() {
  if (readFragment(false)) beat();
  const ae = document.activeElement;
  if (inView(ae) && ae.blur) ae.blur();
  markPending();
  render();
}
