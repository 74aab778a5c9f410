// Start-up: the modules' tables, the listeners, the store chosen and guarded,
// then started; the heartbeat, the first render and the clock loop.
import { html } from '../html.js';
import { state } from '../../data/state.js';
import { store, setStore, guardStore, chooseStore, hostOf, onBoardArrive } from '../../data/store.js';
import { hallStore, firstPoll } from '../../data/store-hall.js';
import { hostStore } from '../../data/store-host.js';
import { localStore } from '../../data/store-local.js';
import { access, canWrite } from '../../data/access.js';
import { actsAsDevice, deviceHeaders } from '../../data/device.js';
import { reg, registerModules, runHooks, card, setLater, loadLater } from './registry.js';
import { ui } from './ui.js';
import { render, renderNow, markPending, onChange, renders } from './render.js';
import { toast, openDialog, closeDialog, ask } from './dialogs.js';
import { nav, readFragment } from './nav.js';
import { waitingRoutes } from './routes.js';
import { saveFile } from './files.js';
import { runBatch, formValues } from './writes.js';
import { installDispatch } from './dispatch.js';
import { installFatal } from './fatal.js';
import { updateNet } from './status.js';
import { beat } from './heartbeat.js';

export const DENIED = 'Нет доступа к изменению. Доступ выдаёт главный компьютер.';

const sleep = ms => new Promise(r => setTimeout(r, ms));

function hostCardUi() {
  let press;
  const skip = new Promise(r => { press = r; });
  reg.click.hostSkip = () => press();
  const view = () => document.getElementById('view');
  return {
    skip,
    wait() {
      view().innerHTML = String(html`<div class="card narrow" id="hostwait"><h2>Подключаемся к общей базе турнира…</h2><p class="muted">Обычно это занимает пару секунд.</p></div>`);
    },
    slow() {
      const c = document.getElementById('hostwait');
      if (c) c.insertAdjacentHTML('beforeend', String(html`<p>Подключение идёт дольше обычного. Проверьте интернет и что вы вошли в аккаунт Claude.</p><button type="button" class="btn" data-act="hostSkip">Работать без общей базы, только в этом браузере</button>`));
    },
  };
}

// Whether the host lets this user write: exactly false is read-only; no
// answer within 3 s, or a failure, counts as writable.
export async function hostReadonly(user, wait = sleep) {
  if (!user || typeof user.can !== 'function') return false;
  const v = await Promise.race([Promise.resolve().then(() => user.can('data.write')).catch(() => null), wait(3000).then(() => null)]);
  return v === false;
}

// modules: the view modules of the start; later: () => promise of the module
// whose `modules` are the rest, loaded the first time one of them is wanted.
export async function boot(modules, later) {
  // without a document (a unit test reading the module list) nothing starts
  if (typeof document === 'undefined') return;
  registerModules(modules);
  // the part that arrives redraws; before a store is chosen the view is the
  // store's own (the shared database's wait card), drawn by the first render below
  if (later) setLater(later, () => { if (store()) { markPending(); render(); } });
  installDispatch();
  installFatal();
  window.__judo = {
    access, state, ui, A: reg.click, get store() { return store(); },
    // for debugging and the browser tests: the shell's operations and its render counter
    shell: { render, renderNow, nav, toast, openDialog, closeDialog, ask, saveFile, runBatch, formValues, renders, card, waitingRoutes },
  };
  readFragment(true);
  // a window that opens on a screen of the later part asks for it at once,
  // beside the store's first load
  if (!reg.routes[ui.route]) loadLater().catch(() => {});

  const asDevice = actsAsDevice();
  // A page from the hall server asks for the tournament beside the ping that
  // chooses the store: a phone waits for one answer, not two in a row. Unused
  // (another store chosen) it is dropped.
  const fromHall = !hostOf(window) && /^https?:$/.test(location.protocol);
  const first = fromHall ? firstPoll({ id: access.id, key: access.key, asDevice }) : null;
  if (first) first.catch(() => {});
  const choice = await chooseStore({ ui: hostCardUi(), headers: deviceHeaders(access.id, access.key, asDevice) });
  let s;
  if (choice.db) {
    // read-only is known before the write guard and the first snapshot: such
    // a user writes nothing, not even its heartbeat
    s = hostStore({ db: choice.db, toast, onStatus: updateNet, readonly: await hostReadonly(choice.user) });
  } else if (choice.info) {
    s = hallStore({
      info: choice.info, id: access.id, key: access.key, asDevice, first,
      onDenied: () => toast(DENIED), onError: t => toast(t, 6000), onStatus: updateNet,
    });
  } else {
    s = localStore({ onError: (t, ms) => toast(t, ms) });
  }
  setStore(s);
  guardStore(s, canWrite, () => toast(DENIED));
  // the later part's modules add hooks of their own when they arrive
  onBoardArrive((id, b) => runHooks('board', id, b));
  s.start(onChange);
  setInterval(beat, 20000);
  // the first pass in the next turn, with the store's first answer when it
  // is already here (asked for beside the ping): a phone draws its screen
  // once instead of the loading text and then the screen
  markPending();
  onChange();
  setInterval(() => runHooks('tick', Date.now()), 150);
}
