// The active store and the pieces every store shares: applying a document to
// the in-memory state (always by replacing the collection map), the board
// arrival hook, the write guard, and the choice of store at start.
import { state } from './state.js';
import { JE } from '../engine/index.js';

export { store, setStore } from './active-store.js';

// Boards that arrive from other devices pass through this hook before they are
// applied (the scoreboards align their clocks there).
let boardHook = null;
export function onBoardArrive(fn) { boardHook = fn; }
export function arrivedBoard(id, board) {
  if (boardHook && board) { try { boardHook(id, board); } catch (e) { setTimeout(() => { throw e; }); } }
  return board;
}

// Applies many (col, id, val) to memory, copying each touched map once.
export function applyDocs(items) {
  const fresh = {};
  for (const { col, id, val } of items) {
    if (col === 'meta') { state.settings = val == null ? null : val; continue; }
    if (!Object.prototype.hasOwnProperty.call(state, col)) continue;
    if (!fresh[col]) { fresh[col] = { ...state[col] }; }
    if (val == null) delete fresh[col][id]; else fresh[col][id] = val;
  }
  for (const col of Object.keys(fresh)) state[col] = fresh[col];
}
export function applyDoc(col, id, val) { applyDocs([{ col, id, val }]); }

// Replaces the whole state from collections { meta: {settings}, athletes, … }.
export function replaceState(data, alignAll) {
  const d = data || {};
  state.settings = (d.meta && d.meta.settings) || null;
  for (const col of ['athletes', 'cats', 'devices', 'grants', 'archive']) state[col] = { ...(d[col] || {}) };
  const t = {};
  for (const [id, b] of Object.entries(d.tatami || {})) t[id] = alignAll ? arrivedBoard(id, b) : b;
  state.tatami = t;
}

// A board change from elsewhere loses against a newer copy of the same bout.
export const staleBoard = JE.staleBoard;

// The write guard: a write the permission check refuses is reported and
// never reaches memory or the wire.
export function guardStore(s, check, onDenied) {
  const set = s.set.bind(s), del = s.del.bind(s), many = s.setMany.bind(s);
  s.set = (col, id, val) => { if (!check(col, id, val)) { onDenied(); return Promise.resolve(); } return set(col, id, val); };
  s.del = (col, id) => { if (!check(col, id, null)) { onDenied(); return Promise.resolve(); } return del(col, id); };
  s.setMany = items => {
    const ok = items.filter(it => check(it.col, it.id, it.val == null ? null : it.val));
    if (ok.length < items.length) onDenied();
    return ok.length ? many(ok) : Promise.resolve();
  };
  return s;
}

// ---------------------------------------------------------------- choice at start

const sleep = ms => new Promise(r => setTimeout(r, ms));

// Answers of /api/ping count only when they parse and say ok. No answer at
// all (a timeout, a refused connection, a server error) is NO_ANSWER: the
// server may be busy or starting again, which is not the same as an address
// that answers and is no hall server.
export const NO_ANSWER = 'no-answer';

export async function ping(fetchFn = globalThis.fetch, ms = 3000, headers = {}) {
  const ctl = new AbortController();
  const t = setTimeout(() => ctl.abort(), ms);
  try {
    const r = await fetchFn('/api/ping', { cache: 'no-store', signal: ctl.signal, headers });
    if (r.status >= 500) return NO_ANSWER;
    if (!r.ok) return null;
    const j = JSON.parse(await r.text());
    return j && j.ok === true ? j : null;
  } catch (e) {
    return e instanceof SyntaxError ? null : NO_ANSWER;
  } finally { clearTimeout(t); }
}

// Decides which store this window uses: the host's shared database, the hall
// server, or this browser alone. `ui` shows the host card: ui.wait() at once,
// ui.slow() after 5 s, and ui.skip is a promise that resolves when the user
// chooses to work without the shared database.
// The host's object when this window runs inside the host (its shared database), else null.
export const hostOf = (win = globalThis) => (win.claude && typeof win.claude.use === 'function' ? win.claude : null);

export async function chooseStore({ win = globalThis, ui = {}, fetchFn = globalThis.fetch, headers = {} } = {}) {
  let db = null, user = null, info = null;
  const host = hostOf(win);
  if (host) {
    if (ui.wait) ui.wait();
    const slow = setTimeout(() => ui.slow && ui.slow(), 5000);
    let skipped = false;
    const skip = (ui.skip || new Promise(() => {})).then(() => { skipped = true; return null; });
    db = await Promise.race([Promise.resolve().then(() => host.use('db')).catch(() => null), sleep(15000).then(() => null), skip]);
    clearTimeout(slow);
    if (skipped) db = null;
    if (db) user = await Promise.race([Promise.resolve().then(() => host.use('user')).catch(() => null), sleep(3000).then(() => null)]);
  }
  const proto = win.location && win.location.protocol;
  if (!db && (proto === 'http:' || proto === 'https:')) {
    // The page came from this address a moment ago: when the server does not
    // answer now it is busy or starting again (a device reloaded while the
    // server computer restarts). Working alone would cut this device off the
    // hall without a word, so the window waits for it, asking with more
    // patience each time; only an answer that is no hall server means alone.
    for (let i = 0; ; i++) {
      info = await ping(fetchFn, Math.min(3000 * (i + 1), 10000), headers);
      if (info !== NO_ANSWER) break;
      await sleep(Math.min(500 * 2 ** i, 5000));
    }
  }
  return { db, user, info };
}
