// Entry of the application script. Every view module is listed once in
// `modules`; the shell merges their routes, action tables, cards and hooks.
import { boot } from './secretary/shell.js';
import * as waiting from './secretary/waiting.js';
import * as turnir from './secretary/tab-turnir.js';
import * as ages from './secretary/card-ages.js';
import * as uchastniki from './secretary/tab-uchastniki.js';
import * as vzveshivanie from './secretary/tab-vzveshivanie.js';
import * as vesy from './screens/vesy.js';
import * as remote from './screens/remote.js';
import * as sound from './screens/sound.js';
import * as docs from './secretary/docs.js';
import * as setki from './secretary/tab-setki.js';
import * as itogi from './secretary/tab-itogi.js';
import * as estimate from './secretary/card-estimate.js';
import * as tablo from './screens/tablo.js';
import * as info from './screens/info.js';
import * as uchtablo from './screens/uchtablo.js';

export const modules = [
  waiting,
  turnir,
  ages,
  uchastniki,
  vzveshivanie,
  vesy,
  remote,
  sound,
  docs,
  setki,
  itogi,
  estimate,
  tablo,
  info,
  uchtablo,
];

boot(modules);
