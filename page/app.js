// Entry of the application script: the shell and the screens a hall's
// phone, scoreboard or info board opens with. Every view module is listed once,
// here in `modules` or in page/app-later.js (the part loaded the first time one
// of its routes, actions or cards is wanted); the shell merges their routes,
// action tables, cards and hooks.
import { boot } from './secretary/shell.js';
import * as waiting from './secretary/waiting.js';
import * as sound from './screens/sound.js';
import * as adLayer from './screens/ad-layer.js';
import * as tablo from './screens/tablo.js';
import * as info from './screens/info.js';
import * as uchtablo from './screens/uchtablo.js';
import * as lost from './screens/lost.js';

export const modules = [
  waiting,
  sound,
  adLayer,
  tablo,
  info,
  uchtablo,
  lost,
];

// The rest of the application, through the page's loader (page/loader.js).
export const later = () => globalThis.__pagePart('later');

boot(modules, later);
