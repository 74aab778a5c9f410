// Store on a host environment's shared database (window.claude.use("db")):
// one listener per collection, and one writer per document key that retries
// with growing pauses and stops on the errors that retrying cannot cure.
import { state, COLS } from './state.js';
import { applyDocs, arrivedBoard, staleBoard } from './store.js';

const realSleep = ms => new Promise(r => setTimeout(r, ms));

// opts: db, readonly, toast(text), onStatus(), sleep(ms), random()
export function hostStore(opts) {
  const db = opts.db;
  const sleep = opts.sleep || realSleep;
  const random = opts.random || Math.random;
  const toast = opts.toast || (() => {});
  let notify = () => {};
  const unsent = new Map();     // "col/id" → value (null = deletion)
  const running = new Set();
  let timer = null;

  const s = { mode: 'db', fail: false, readonly: !!opts.readonly, loaded: false, info: null };
  const seen = new Set();      // collections that have given their first snapshot

  function setFail(v) { if (s.fail !== v) { s.fail = v; if (opts.onStatus) opts.onStatus(); } }

  function onSnap(col, snap) {
    if (timer && !(snap.metadata && snap.metadata.fromCache)) { clearTimeout(timer); timer = null; setFail(false); }
    const docs = snap.docs || [];
    if (col === 'meta') {
      const d = docs.find(x => x.id === 'settings');
      if (!unsent.has('meta/settings')) state.settings = d ? d.data() : null;
    } else {
      const m = {};
      for (const d of docs) {
        let v = d.data();
        if (col === 'tatami') {
          const held = state.tatami[d.id];
          v = staleBoard(held, v) ? held : arrivedBoard(d.id, v);
        }
        m[d.id] = v;
      }
      // a value still being written stays as this window wrote it
      for (const [k, v] of unsent) {
        const i = k.indexOf('/');
        if (k.slice(0, i) !== col) continue;
        if (v == null) delete m[k.slice(i + 1)]; else m[k.slice(i + 1)] = v;
      }
      state[col] = m;
    }
    // loaded once every collection is known: a tournament is never judged by half of it
    if (!s.loaded) { seen.add(col); s.loaded = seen.size >= COLS.length; }
    notify();
    if (opts.onStatus) opts.onStatus();
  }

  function onErr(e) {
    if (e && e.code === 'revoked') return;
    setFail(true);
    toast('Соединение с базой потеряно. Обновите страницу.');
  }

  // A writer that stops for good drops its key's value and any newer one
  // waiting behind it: left in `unsent`, that value would be laid over every
  // later snapshot and hide the database's real document forever.
  function giveUp(key, text) {
    unsent.delete(key);
    if (text) toast(text);
  }

  async function writer(key) {
    running.add(key);
    let attempts = 0;
    try {
      while (unsent.has(key)) {
        const val = unsent.get(key);
        unsent.delete(key);
        try {
          const ref = db.doc(key);
          if (val == null) await ref.delete(); else await ref.set(val);
          attempts = 0;
          if (s.fail) setFail(false);
        } catch (e) {
          const code = e && e.code;
          if (code === 'invalid_argument') {
            const first = !s.readonly;
            s.readonly = true;
            if (first && opts.onStatus) opts.onStatus();
            giveUp(key, first ? 'Нет права менять данные. Попросите владельца выдать доступ участника или редактора.' : '');
            return;
          }
          if (code === 'quota_exceeded') { giveUp(key, 'База заполнена: удалите лишние данные или очистите старый турнир.'); return; }
          if (code === 'revoked') { giveUp(key, 'Доступ к базе отозван.'); return; }
          attempts++;
          setFail(true);
          if (attempts >= 7) { giveUp(key, 'Не удалось сохранить изменения. Проверьте интернет и повторите действие.'); return; }
          if (!unsent.has(key)) unsent.set(key, val);
          await sleep(400 * attempts + Math.floor(random() * 300));
        }
      }
    } finally {
      running.delete(key);
    }
  }

  function write(items) {
    if (s.readonly) { toast('Только просмотр: изменения не сохраняются.'); return Promise.resolve(); }
    applyDocs(items);
    for (const { col, id, val } of items) {
      const key = col + '/' + id;
      unsent.set(key, val == null ? null : val);
      if (!running.has(key)) writer(key);
    }
    notify();
    return Promise.resolve();
  }

  s.set = (col, id, val) => write([{ col, id, val }]);
  s.del = (col, id) => write([{ col, id, val: null }]);
  s.setMany = items => write(items);
  s.start = fn => {
    notify = fn || notify;
    timer = setTimeout(() => { timer = null; setFail(true); }, 10000);
    for (const col of COLS) db.collection(col).onSnapshot(snap => onSnap(col, snap), onErr);
  };
  s.idle = () => running.size === 0;
  s.stop = () => { clearTimeout(timer); timer = null; };
  return s;
}
