// Store in this browser alone: the tournament under one storage key, the
// history under another, and a broadcast channel so that other windows of the
// same browser pick up every saved change.
import { state, buildSport } from './state.js';
import { applyDocs, replaceState, arrivedBoard } from './store.js';

// The stored names keep the word "sambo" for the sambo build.
const KEY_SUFFIX = { judo: '-judo', zeved: '-sambo', games: '-games' };

export function localKey(sport = buildSport()) {
  return 'judo-turnir-v1' + (sport ? KEY_SUFFIX[sport] : '');
}

// What a refused save of this browser's storage says first.
export const NOT_SAVED = 'Браузер не сохранил данные: закончилось место или запрещено хранилище';

// opts: win (window), onError(text, ms)
export function localStore(opts = {}) {
  const win = opts.win || globalThis;
  const K = opts.key || localKey();
  const KA = K + '-archive';
  const ls = (() => { try { return win.localStorage; } catch { return null; } })();
  let notify = () => {};
  let cached = {};
  let saveScheduled = false;
  let missed = [];        // messages of other windows' saves that came while ours was pending
  let changed = new Set();  // collections of the save this window has scheduled
  let chan = null;
  const ALL = ['meta', 'athletes', 'cats', 'tatami', 'archive'];

  const read = k => {
    try { const t = ls && ls.getItem(k); const v = t ? JSON.parse(t) : null; return v && typeof v === 'object' && !Array.isArray(v) ? v : {}; } catch { return {}; }
  };

  // devices and grants never live in this browser's store: access control is not in force here
  function load() {
    cached = read(K);
    replaceState({ meta: cached.meta, athletes: cached.athletes, cats: cached.cats, tatami: cached.tatami, archive: read(KA) }, true);
  }

  // Another window saved: its message names the collections it changed and
  // carries them (storage in this window may not show the save yet when the
  // message arrives). Only those are replaced, so the shell's signature finds
  // the rest unchanged and redraws only when something shown did change.
  // Without a message (a browser without the channel) every collection is
  // read from storage and compared with what this window holds.
  function take(cols, data) {
    const items = [];
    for (const col of cols) {
      const v = data[col];
      if (col === 'archive') { state.archive = v && typeof v === 'object' ? v : {}; continue; }
      if (col === 'meta') { items.push({ col: 'meta', id: 'settings', val: (v && v.settings) || null }); continue; }
      if (!Object.prototype.hasOwnProperty.call(state, col)) continue;
      const fresh = {};
      for (const [id, doc] of Object.entries(v && typeof v === 'object' ? v : {})) fresh[id] = col === 'tatami' ? arrivedBoard(id, doc) : doc;
      state[col] = fresh;
    }
    if (items.length) applyDocs(items);
  }

  function reloadAll() {
    cached = read(K);
    const data = { ...cached, archive: read(KA) };
    const same = (a, b) => JSON.stringify(a || {}) === JSON.stringify(b || {});
    take(ALL.filter(col => col === 'meta' ? !same(data.meta && data.meta.settings, state.settings) : !same(data[col], state[col])), data);
  }

  // What this window saved, for the others: the named collections as stored.
  function post(cols) {
    if (!chan || !cols.size) return;
    const data = {};
    for (const col of cols) data[col] = col === 'archive' ? read(KA) : cached[col];
    try { chan.postMessage({ cols: [...cols], data }); } catch { /* window closing */ }
  }

  function save() {
    if (!saveScheduled) return;
    saveScheduled = false;
    const saved = changed;
    changed = new Set();
    persist();
    post(saved);
    // saves of other windows that came meanwhile: ours is the later one for
    // the collections both changed; theirs stand for the rest, which our save
    // has just written back as we held them, so they are stored again
    if (missed.length) {
      const m = missed;
      missed = [];
      let again = false;
      for (const msg of m) {
        if (!hasData(msg)) { reloadAll(); continue; }
        const cols = msg.cols.filter(c => !saved.has(c));
        fromOthers({ cols, data: msg.data });
        if (cols.some(c => c !== 'archive')) again = true;
      }
      if (again) persist();
      notify();
    }
  }

  function persist() {
    // `unsaved` tells whoever wrote that it lives in this window alone until a save succeeds
    try { ls.setItem(K, JSON.stringify(cached)); s.unsaved = false; } catch {
      s.unsaved = true;
      if (opts.onError) opts.onError(NOT_SAVED);
    }
  }

  const hasData = msg => !!(msg && Array.isArray(msg.cols) && msg.data && typeof msg.data === 'object');

  // This window's copy of the stored object follows every save it hears of,
  // so a write here never starts from a storage that does not show them yet.
  function fromOthers(msg) {
    if (!hasData(msg)) { reloadAll(); return; }
    for (const col of msg.cols) if (col !== 'archive') cached[col] = msg.data[col];
    take(msg.cols, msg.data);
  }

  function reloadFromOthers(msg) {
    if (saveScheduled) { missed.push(msg); return; }
    fromOthers(msg);
    notify();
  }

  function write(items) {
    const docs = items.filter(it => it.col !== 'archive');
    const arch = items.filter(it => it.col === 'archive');
    if (docs.length) {
      // keep what other windows saved meanwhile (with the channel their messages brought it)
      if (!saveScheduled && !chan) cached = read(K);
      for (const { col, id, val } of docs) {
        const m = cached[col] && typeof cached[col] === 'object' ? cached[col] : (cached[col] = {});
        if (val == null) delete m[id]; else m[id] = val;
        changed.add(col);
      }
      applyDocs(docs);
      if (!saveScheduled) { saveScheduled = true; Promise.resolve().then(save); }
      notify();
    }
    if (arch.length) {
      const map = read(KA);
      for (const { id, val } of arch) { if (val == null) delete map[id]; else map[id] = val; }
      try { ls.setItem(KA, JSON.stringify(map)); } catch {
        if (opts.onError) opts.onError('Браузер не сохранил историю: закончилось место. Скачайте копии старых турниров и удалите их из истории.', 7000);
        return Promise.resolve();
      }
      save();
      state.archive = map;
      post(new Set(['archive']));
      notify();
    }
    return Promise.resolve();
  }

  const s = {
    mode: 'local', fail: false, readonly: false, loaded: false, info: null, key: K, unsaved: false,
    set: (col, id, val) => write([{ col, id, val }]),
    del: (col, id) => write([{ col, id, val: null }]),
    setMany: items => write(items),
    start(fn) {
      notify = fn || notify;
      // the channel first: a save made while this window reads is heard of
      try {
        chan = new win.BroadcastChannel(K);
        chan.onmessage = e => reloadFromOthers(e && e.data);
      } catch { chan = null; }
      load();
      s.loaded = true;
      notify();
      if (win.addEventListener) {
        // the channel names what changed; the storage event is for browsers without one
        win.addEventListener('storage', e => { if (!chan && (e.key === K || e.key === KA)) reloadFromOthers(null); });
        win.addEventListener('pagehide', save);
        win.addEventListener('visibilitychange', () => { if (win.document && win.document.visibilityState === 'hidden') save(); });
      }
    },
    stop() { if (chan) chan.close(); },
  };
  return s;
}
