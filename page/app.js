// Entry of the application script. Every view module is listed once in
// `modules`; the shell merges their routes, action tables, cards and hooks.
import { boot } from './secretary/shell.js';
import * as waiting from './secretary/waiting.js';
import * as turnir from './secretary/tab-turnir.js';
import * as ages from './secretary/card-ages.js';
import * as uchastniki from './secretary/tab-uchastniki.js';
import * as vzveshivanie from './secretary/tab-vzveshivanie.js';
import * as vesy from './screens/vesy.js';
import * as video from './screens/video.js';
import * as videoArchive from './screens/video-archive.js';
import * as remote from './screens/remote.js';
import * as sound from './screens/sound.js';
import * as adLayer from './screens/ad-layer.js';
import * as reklama from './secretary/tab-reklama.js';
import * as docs from './common/docs.js';
import * as setki from './secretary/tab-setki.js';
import * as itogi from './secretary/tab-itogi.js';
import * as estimate from './secretary/card-estimate.js';
import * as svyaz from './secretary/tab-svyaz.js';
import * as glavsud from './screens/glavsud.js';
import * as nagrada from './screens/nagrada.js';
import * as istoriya from './secretary/tab-istoriya.js';
import * as backup from './secretary/card-backup.js';
import * as sayt from './secretary/tab-sayt.js';
import * as hallkit from './secretary/card-hallkit.js';
import * as sudi from './secretary/tab-sudi.js';
import * as pechat from './secretary/tab-pechat.js';
import * as otchet from './secretary/tab-otchet.js';
import * as diplomas from './secretary/card-diplomas.js';
import * as tablo from './screens/tablo.js';
import * as info from './screens/info.js';
import * as uchtablo from './screens/uchtablo.js';
import * as lost from './screens/lost.js';

export const modules = [
  waiting,
  turnir,
  ages,
  uchastniki,
  vzveshivanie,
  vesy,
  video,
  videoArchive,
  remote,
  sound,
  adLayer,
  reklama,
  docs,
  setki,
  itogi,
  estimate,
  svyaz,
  glavsud,
  nagrada,
  istoriya,
  backup,
  sayt,
  hallkit,
  sudi,
  pechat,
  otchet,
  diplomas,
  tablo,
  info,
  uchtablo,
  lost,
];

boot(modules);
