// Store in this browser alone: the tournament under one storage key, the
// history under another, and a broadcast channel so that other windows of the
// same browser pick up every saved change.
import { state, buildSport } from './state.js';
import { applyDocs, replaceState } from './store.js';

// The stored names keep the word "sambo" for the sambo build.
const KEY_SUFFIX = { judo: '-judo', zeved: '-sambo', games: '-games' };

export function localKey(sport = buildSport()) {
  return 'judo-turnir-v1' + (sport ? KEY_SUFFIX[sport] : '');
}

// opts: win (window), onError(text, ms)
export function localStore(opts = {}) {
  const win = opts.win || globalThis;
  const K = opts.key || localKey();
  const KA = K + '-archive';
  const ls = (() => { try { return win.localStorage; } catch { return null; } })();
  let notify = () => {};
  let cached = {};
  let saveScheduled = false;
  let missed = false;     // another window saved while ours was pending
  let chan = null;

  const read = k => {
    try { const t = ls && ls.getItem(k); const v = t ? JSON.parse(t) : null; return v && typeof v === 'object' && !Array.isArray(v) ? v : {}; } catch { return {}; }
  };

  // devices and grants never live in this browser's store: access control is not in force here
  function load() {
    cached = read(K);
    replaceState({ meta: cached.meta, athletes: cached.athletes, cats: cached.cats, tatami: cached.tatami, archive: read(KA) }, true);
  }

  function post() { try { if (chan) chan.postMessage(1); } catch { /* window closing */ } }

  function save() {
    if (!saveScheduled) return;
    saveScheduled = false;
    try { ls.setItem(K, JSON.stringify(cached)); } catch {
      if (opts.onError) opts.onError('Браузер не сохранил данные: закончилось место или запрещено хранилище');
    }
    post();
    if (missed) { missed = false; load(); notify(); }
  }

  function reloadFromOthers() {
    if (saveScheduled) { missed = true; return; }
    load();
    notify();
  }

  function write(items) {
    const docs = items.filter(it => it.col !== 'archive');
    const arch = items.filter(it => it.col === 'archive');
    if (docs.length) {
      if (!saveScheduled) cached = read(K);   // keep what other windows saved meanwhile
      for (const { col, id, val } of docs) {
        const m = cached[col] && typeof cached[col] === 'object' ? cached[col] : (cached[col] = {});
        if (val == null) delete m[id]; else m[id] = val;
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
      post();
      notify();
    }
    return Promise.resolve();
  }

  const s = {
    mode: 'local', fail: false, readonly: false, loaded: false, info: null, key: K,
    set: (col, id, val) => write([{ col, id, val }]),
    del: (col, id) => write([{ col, id, val: null }]),
    setMany: items => write(items),
    start(fn) {
      notify = fn || notify;
      load();
      s.loaded = true;
      notify();
      try { chan = new win.BroadcastChannel(K); chan.onmessage = reloadFromOthers; } catch { chan = null; }
      if (win.addEventListener) {
        win.addEventListener('storage', e => { if (e.key === K || e.key === KA) reloadFromOthers(); });
        win.addEventListener('pagehide', save);
        win.addEventListener('visibilitychange', () => { if (win.document && win.document.visibilityState === 'hidden') save(); });
      }
    },
    stop() { if (chan) chan.close(); },
  };
  return s;
}
