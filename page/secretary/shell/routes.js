// Tabs and routes: which routes exist, which are full-screen, which tabs a
// role sees, and where a paired device is held.
import { myRole } from '../../data/access.js';
import { words } from '../../data/state.js';
import { reg } from './registry.js';
import { ui } from './ui.js';

export const TABS = [
  ['turnir', 'Турнир'],
  ['sudi', 'Судьи'],
  ['uchastniki', 'Участники'],
  ['vzveshivanie', 'Взвешивание'],
  ['setki', 'Жеребьёвка и протоколы'],
  ['tatami', 'Пульт ковра'],
  ['svyaz', 'Подключение устройств'],
  ['glavsud', 'Главный судья'],
  ['nagrada', 'Награждение'],
  ['info', 'Инфотабло'],
  ['itogi', 'Итоги'],
  ['otchet', 'Отчёт'],
  ['sayt', 'Отправка на сайт'],
  ['pechat', 'Печать'],
  ['reklama', 'Реклама'],
  ['istoriya', 'История'],
];
export const ROUTES = new Set([...TABS.map(t => t[0]), 'tablo', 'uchtablo', 'vesy']);
export const FULLSCREEN = new Set(['tablo', 'info', 'uchtablo']);
const GLAVSUD_TABS = ['sudi', 'setki', 'glavsud', 'itogi', 'otchet', 'sayt', 'pechat'];
const NAGRADA_TABS = ['nagrada', 'itogi'];

// Route (and mat) named by an address fragment, or null when it names none.
export function parseRoute(fragment) {
  const f = String(fragment || '').replace(/^#/, '');
  const m = /^(tatami|tablo)-(\d{1,2})$/.exec(f);
  if (m) return +m[2] > 0 ? { route: m[1], tat: +m[2] } : null;
  return ROUTES.has(f) ? { route: f } : null;
}

// The address fragment of the current route ("tatami-2" for a mat).
export function routeText() {
  return ui.route === 'tatami' || ui.route === 'tablo' ? ui.route + '-' + ui.tat : ui.route;
}

// Routes of the system whose view module this page does not carry yet.
export function waitingRoutes() {
  return [...ROUTES].filter(r => !reg.routes[r]);
}

export const isFullScreen = route => FULLSCREEN.has(route);

// Tabs this window may see, by its role.
export function visibleTabs(role = myRole()) {
  let keys;
  if (role === 'admin') keys = TABS.map(t => t[0]);
  else if (role === 'full') keys = TABS.map(t => t[0]).filter(k => k !== 'svyaz');
  else if (role === 'glavsud') keys = GLAVSUD_TABS;
  else if (role === 'nagrada') keys = NAGRADA_TABS;
  else keys = [];
  return TABS.filter(([k]) => keys.includes(k) && (k === 'turnir' || reg.routes[k]))
    .map(([k, label]) => [k, k === 'tatami' ? words().remote : label]);
}

// The route a paired device is held on, given its role and the current route.
export function forcedRoute(role, route, tat) {
  const m = /^(tatami|tablo)-(\d+)$/.exec(role || '');
  if (m) return { route: m[1], tat: +m[2] };
  if (role === 'info' || role === 'uchtablo' || role === 'vesy') return { route: role, tat };
  if (role === 'glavsud') return { route: GLAVSUD_TABS.includes(route) || route === 'tablo' ? route : 'glavsud', tat };
  if (role === 'nagrada') return { route: NAGRADA_TABS.includes(route) ? route : 'nagrada', tat };
  if (role === 'full') return { route: route === 'svyaz' ? 'turnir' : route, tat };
  return { route, tat };
}
