// The part of the application loaded on first use: the secretary's tabs and
// cards, the mat remote and its recorder, the weigh-in tablet, the chief
// judge's and award group's views, documents. The opening screens of the
// hall's phones and displays (page/app.js) never need it, so a phone that
// opens the participants' board neither downloads nor compiles it.
import qrcode from 'qrcode-generator';
import * as turnir from './secretary/tab-turnir.js';
import * as ages from './secretary/card-ages.js';
import * as uchastniki from './secretary/tab-uchastniki.js';
import * as vzveshivanie from './secretary/tab-vzveshivanie.js';
import * as vesy from './screens/vesy.js';
import * as video from './screens/video.js';
import * as videoArchive from './screens/video-archive.js';
import * as remote from './screens/remote.js';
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

export const modules = [
  turnir,
  ages,
  uchastniki,
  vzveshivanie,
  vesy,
  video,
  videoArchive,
  remote,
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
];

// The QR encoder: only the device tab draws QR codes (secretary/links.js
// takes it as the global window.qrcode).
globalThis.qrcode = qrcode;
