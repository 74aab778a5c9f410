// Store against the hall server: one long poll for everything that changes,
// own writes applied at once and sent in batches after the current turn. While
// the server is away the queue keeps the newest value of every document and
// sends it when the server answers again.
import { state } from './state.js';
import { applyDocs, replaceState, arrivedBoard, staleBoard } from './store.js';
import { deviceHeaders } from './device.js';

// What the server accepts in one write request.
export const MAX_ITEMS = 2000;
export const MAX_BYTES = 16 * 1024 * 1024;

const realSleep = ms => new Promise(r => setTimeout(r, ms));

function utf8Len(s) {
  let n = 0;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c <= 0xdbff) { n += 4; i++; }
    else n += 3;
  }
  return n;
}

// A request to the hall server as this device: the answer's JSON, or an
// Error 'net' (no answer: refused, cut, or nothing within `timeout` ms) or
// another Error (an answer that is no success or no JSON). `answered` is
// called for every answer; `live` holds the abort controllers of the requests
// under way.
function requester(opts, answered = () => {}, live = new Set()) {
  const fetchFn = opts.fetchFn || globalThis.fetch.bind(globalThis);
  const base = opts.base || '';
  return async function request(method, path, body, timeout = 30000) {
    const ctl = new AbortController();
    live.add(ctl);
    const timer = setTimeout(() => ctl.abort(), timeout);
    const headers = deviceHeaders(opts.id, opts.key, !!opts.asDevice);
    if (body != null) headers['Content-Type'] = 'application/json';
    let r;
    try {
      r = await fetchFn(base + path, { method, headers, body: body == null ? undefined : body, signal: ctl.signal, cache: 'no-store' });
    } catch {
      clearTimeout(timer);
      live.delete(ctl);
      throw new Error('net');
    }
    answered();
    try {
      if (r.status < 200 || r.status > 299) throw new Error('status ' + r.status);
      const text = await r.text();
      return JSON.parse(text);
    } catch (e) {
      if (e.name === 'AbortError') throw new Error('net');
      throw e;
    } finally { clearTimeout(timer); live.delete(ctl); }
  };
}

const FIRST_POLL = '/api/changes?since=-1';

// The store's first question, asked before the store is made: a page that
// came from the hall server asks for the whole tournament beside its first
// ping, so a phone waits for one answer, not for one after the other. The
// promise goes to hallStore as `first` (opts as hallStore's: fetchFn, base, id, key, asDevice).
export const firstPoll = opts => requester(opts)('GET', FIRST_POLL, null, 35000);

// opts: fetchFn, base (URL prefix), id, key, asDevice (a rehearsal window), info, sleep(ms), onDenied(), onError(text), onStatus(),
// first (firstPoll's promise: the first poll's answer, asked for before; a failed one is asked again at once)
export function hallStore(opts) {
  const sleep = opts.sleep || realSleep;
  let notify = () => {};
  let rev = -1;
  // The server's run: a restarted server names a new one and counts its
  // revisions from 0 again. null while unknown (an older server sends none).
  let run = opts.info && typeof opts.info.run === 'string' ? opts.info.run : null;
  let queue = new Map();          // "col/id" → {col, id, val}
  // A sent value is protected as well: while its batch is on the wire the
  // newest change the server reports for its key is only kept aside (with its
  // revision), and once the server has given the write its revision, changes
  // of that key older than it are the server's echo of an earlier state and
  // must not overwrite what this page wrote.
  const flying = new Map();       // "col/id" → item of the batch on the wire
  const aside = new Map();        // "col/id" → {c, at}: newest change seen while flying
  const ownRev = new Map();       // "col/id" → revision of this page's accepted write
  // Our answered writes with the run that took them, until the poll is past
  // them. A full state is the server's copy at its revision: one built before
  // our write was applied but read after its answer (every device asks a
  // restarted server at once; a slow page reads late) lacks the write, and
  // the page's next whole-document write from that copy (a remote's next
  // result in the same category) would erase it on the server too.
  const mine = new Map();         // "col/id" → {col, id, at, run}
  // Boards this page has written. A mat's board has one writer, its remote,
  // and the server keeps the last second of writes only in memory: restarted
  // after a power cut, its snapshot can carry an older copy of the bout on our
  // mat. That copy loses like any older board copy, and ours is sent again,
  // or the referee's last presses (a stop, a score) would silently vanish.
  const myBoards = new Set();
  let flushing = false;
  let scheduled = false;
  let retries = 0;
  let setmOk = true;
  let maxItems = MAX_ITEMS;        // halved while the server refuses a batch as malformed
  let stopped = false;
  // Every write request of this page carries the next number: a request given
  // up on (no answer within its time) may still reach a busy server after the
  // one that sent its values again, and the server refuses it then.
  const pageId = Math.random().toString(36).slice(2, 10) + Date.now().toString(36);
  let requests = 0;

  const s = {
    mode: 'hall',
    fail: false,
    readonly: false,
    loaded: false,      // the server has answered once: until then nothing is known
    // The server's word that it cannot write its files ({reason}: 'nospace',
    // 'readonly', 'other'); null once an answer comes without it.
    saveError: null,
    heard: 0,           // Date.now() of the server's last answer of any kind (0: none yet)
    info: opts.info || null,
    get rev() { return rev; },
    get run() { return run; },
    get queued() { return queue.size; },
    get flying() { return flying.size; },
  };

  const live = new Set();

  function setFail(v) {
    if (s.fail !== v) { s.fail = v; if (opts.onStatus) opts.onStatus(); }
  }

  // Every answer of ping, changes and setm says whether the server can save:
  // the flag while it cannot, nothing once a save has worked again.
  function heard(r) {
    const e = r && typeof r === 'object' && r.saveError && typeof r.saveError === 'object' ? r.saveError : null;
    const reason = e ? (['nospace', 'readonly'].includes(e.reason) ? e.reason : 'other') : null;
    if (reason === (s.saveError && s.saveError.reason)) return;
    s.saveError = reason ? { reason } : null;
    if (opts.onStatus) opts.onStatus();
  }

  const request = requester(opts, () => { s.heard = Date.now(); }, live);
  s.request = request;
  // A short question whose only purpose is an answer: the long poll stays
  // silent while nothing changes, so a display that must know whether the
  // server still hears it asks. Failures only leave `heard` where it was.
  s.probe = () => request('GET', '/api/ping', null, 1500).then(() => true, () => false);

  // ---------------------------------------------------------- receiving

  const keyOf = c => c.col + '/' + c.id;
  // the run a write answer names (an older server names none)
  const runOf = r => (r && typeof r.run === 'string' ? r.run : undefined);

  const held = c => (c.col === 'meta' ? state.settings : (state[c.col] || {})[c.id]);

  // Applies one change from the server; false when it was dropped.
  function take(c) {
    let val = c.val == null ? null : c.val;
    if (c.col === 'tatami' && val) {
      if (staleBoard(state.tatami[c.id], val)) return false;
      val = arrivedBoard(c.id, val);
    }
    // the writer's own echo brings nothing new: no redraw (under a finger, or over a form)
    if (val && JSON.stringify(held(c)) === JSON.stringify(val)) return false;
    applyDocs([{ col: c.col, id: c.id, val }]);
    return true;
  }

  // The receive rule for one change at revision `at` (null when unknown).
  function receive(c, at) {
    if (!c || typeof c.col !== 'string') return false;
    const k = keyOf(c);
    if (queue.has(k)) return false;   // our unsent value wins until it is sent
    if (flying.has(k)) {
      const seen = aside.get(k);
      if (at != null && (!seen || seen.at < at)) aside.set(k, { c, at });
      return false;
    }
    const own = ownRev.get(k);
    if (own != null && at != null && at < own) return false;   // older than our own accepted write
    return take(c);
  }

  // The server has answered for one item of the batch on the wire: `at` is
  // the revision it got (null when refused or dropped, undefined when unknown).
  function landed(it, at, theirRun) {
    const k = keyOf(it);
    flying.delete(k);
    const seen = aside.get(k);
    aside.delete(k);
    if (typeof at === 'number') {
      // an answer from a restarted server we have not heard from yet counts in its own run
      const wr = typeof theirRun === 'string' ? theirRun : run;
      if (wr === run && at > rev) ownRev.set(k, at);
      mine.set(k, { col: it.col, id: it.id, at, run: wr });
    }
    // our write as the server stored it, anything newer, or the server's word on a refused one comes into view now
    if (seen && !queue.has(k) && (typeof at !== 'number' || seen.at >= at) && take(seen.c)) return true;
    return false;
  }

  // After a broken poll the server may have been restarted: it counts its
  // revisions from 0 again, and once it has taken a few writes our last
  // revision names a point in its new log, and the changes before it would
  // never reach us. So the first poll after a failure asks the server for its
  // run first: the same run means our revision still holds and only the
  // changes we missed come (a Wi-Fi hiccup costs a few bytes, not the whole
  // state for every device at once); another run, or none (an older server),
  // means everything is asked for, and the revisions of our own writes known
  // until then mean nothing any more.
  let lost = false;
  let early = opts.first || null;

  function newRun() {
    ownRev.clear();
    lost = true;
  }

  async function sinceAfterBreak() {
    if (run == null) { ownRev.clear(); return -1; }
    const p = await request('GET', '/api/ping', null, 5000);
    heard(p);
    if (p && p.run === run) return rev;
    newRun();
    return -1;
  }

  async function loop() {
    while (!stopped) {
      try {
        const since = lost ? await sinceAfterBreak() : rev;
        if (stopped) return;
        const asked = () => request('GET', '/api/changes?since=' + since, null, 35000);
        let r;
        if (early && since === -1) {
          // the answer asked for before the store was made: taken as this poll's
          r = await early.then(a => { s.heard = Date.now(); return a; }, asked);
        } else r = await asked();
        early = null;
        if (stopped) return;
        heard(r);
        const theirs = typeof r.run === 'string' ? r.run : null;
        // restarted between the question and the answer: this tail belongs to another log
        if (!r.full && since >= 0 && theirs !== run) { run = null; newRun(); continue; }
        lost = false;
        if (theirs !== run) {
          ownRev.clear(); run = theirs;
          for (const [k, m] of mine) if (m.run !== run) mine.delete(k);
        }
        const at = typeof r.rev === 'number' ? r.rev : null;
        if (r.full) {
          const meta = r.full.meta || {};
          // a server that counts lower than we do has restarted: its revisions are new ones
          // (without a run name, what we had answered counts there no more either)
          if (at == null || at < since) { ownRev.clear(); if (run == null) mine.clear(); }
          const newer = newerOwnBoards(r.full.tatami || {});
          // our own answered writes this snapshot predates: our copy stays (the server has it)
          const ours = [];
          for (const [k, m] of mine) {
            if (at == null || m.at <= at || queue.has(k) || flying.has(k)) continue;
            const val = held(m);
            ours.push({ col: m.col, id: m.id, val: val == null ? null : val });
            ownRev.set(k, m.at);
          }
          replaceState({ ...r.full, meta }, true);
          if (ours.length) applyDocs(ours);
          // the snapshot's copy of a document on the wire waits for the write's answer
          for (const [k, it] of flying) {
            const val = (it.col === 'meta' ? meta : r.full[it.col] || {})[it.id];
            aside.set(k, { c: { col: it.col, id: it.id, val: val == null ? null : val }, at: at == null ? -1 : at });
          }
          // values not yet sent (or not yet answered) stay visible; the flush will deliver them
          for (const it of newer) queue.set(keyOf(it), it);
          if (queue.size || flying.size) applyDocs([...flying.values(), ...queue.values()]);
          if (newer.length) schedule();
        } else if (Array.isArray(r.ch)) {
          // each change raised the revision by one: the n-th entry after `since` has since + 1 + n
          r.ch.forEach((c, i) => receive(c, since >= 0 ? since + 1 + i : null));
        }
        if (at != null) rev = at;
        for (const [k, own] of ownRev) if (own <= rev) ownRev.delete(k);   // nothing older can come now
        for (const [k, m] of mine) if (m.run === run && m.at <= rev) mine.delete(k);
        const first = !s.loaded;
        s.loaded = true;
        setFail(false);
        if (first && opts.onStatus) opts.onStatus();
        if (first || r.full || (r.ch && r.ch.length)) notify();
      } catch {
        if (stopped) return;
        lost = true;
        setFail(true);
        await sleep(1500);
      }
    }
  }

  // Our own boards that are newer than the snapshot's copy of the same bout
  // (and no longer queued or on the wire, which are kept anyway).
  function newerOwnBoards(theirs) {
    const out = [];
    for (const id of myBoards) {
      const k = 'tatami/' + id;
      const mine = state.tatami[id];
      if (!queue.has(k) && !flying.has(k) && staleBoard(mine, theirs[id])) out.push({ col: 'tatami', id, val: mine });
    }
    return out;
  }

  // ---------------------------------------------------------- sending

  function schedule() {
    if (scheduled) return;
    scheduled = true;
    Promise.resolve().then(() => { scheduled = false; flush(); });
  }

  // Takes the next batch out of the queue, within the server's limits.
  function takeBatch() {
    const items = [], texts = [];
    let bytes = 12 + 64; // {"items":[ ]} and the request's number
    for (const [k, it] of queue) {
      const t = JSON.stringify({ col: it.col, id: it.id, val: it.val });
      const n = utf8Len(t) + 1;
      if (items.length && (items.length >= maxItems || bytes + n > MAX_BYTES)) break;
      items.push(it); texts.push(t); bytes += n;
      queue.delete(k);
      flying.set(k, it);
      if (items.length >= maxItems) break;
    }
    const order = '{"order":{"page":"' + pageId + '","n":' + (++requests) + '},';
    return { items, body: order + '"items":[' + texts.join(',') + ']}', bytes };
  }

  // Items that go back into the queue are unsent values again: what the server
  // said about their keys meanwhile no longer matters, the resend wins.
  function putBack(items) {
    const back = new Map();
    for (const it of items) {
      const k = keyOf(it);
      flying.delete(k); aside.delete(k);
      if (!queue.has(k)) back.set(k, it);
    }
    for (const [k, v] of queue) back.set(k, v);
    queue = back;
  }

  // Sends one batch; `answered(item, rev)` hears the fate of every item as
  // soon as it is known (rev: the item's revision, null when refused or
  // dropped). A failure carries in `sent` how many items were answered.
  async function sendBatch(batch, answered) {
    const refused = [], dropped = [];
    let sent = 0;
    if (setmOk) {
      try {
        const r = await request('POST', '/api/setm', batch.body, 15000);
        heard(r);
        const denied = new Set(r && Array.isArray(r.denied) ? r.denied : []);
        refused.push(...denied);
        // the accepted items took the revisions up to `rev`, one each, in request order
        const ok = batch.items.filter(it => !denied.has(keyOf(it)));
        const last = r && typeof r.rev === 'number' ? r.rev : undefined;
        for (const it of batch.items) if (denied.has(keyOf(it))) answered(it, null);
        ok.forEach((it, i) => answered(it, last === undefined ? undefined : last - (ok.length - 1 - i), runOf(r)));
        kept(batch.items, denied, r);
        return { refused, dropped };
      } catch (e) {
        if (e.message !== 'status 404') throw e;
        setmOk = false;     // an older server: one request per item from now on
      }
    }
    try {
      for (const it of batch.items) {
        try {
          const r = await request('POST', '/api/set', JSON.stringify({ col: it.col, id: it.id, val: it.val }), 10000);
          answered(it, r && typeof r.rev === 'number' ? r.rev : undefined, runOf(r));
          kept([it], new Set(), r);
        } catch (e) {
          if (e.message === 'status 403') refused.push(keyOf(it));
          else if (e.message === 'status 400' || e.message === 'status 413') dropped.push(it);
          else throw e;
          answered(it, null);
          kept([it], new Set([keyOf(it)]), null);
        }
        sent++;
      }
    } catch (e) {
      e.sent = sent;
      throw e;
    }
    return { refused, dropped };
  }

  function tooBig(it) {
    // a document the server can never take: dropping it keeps the rest of the hall in sync
    if (opts.onError) opts.onError('Сервер зала не принял документ ' + it.col + '/' + it.id + ': он слишком большой или повреждён');
  }

  async function flush() {
    if (flushing || stopped) return;
    flushing = true;
    let changed = false;
    const answered = (it, at, theirRun) => { if (landed(it, at, theirRun)) changed = true; };
    try {
      while (queue.size && !stopped) {
        const batch = takeBatch();
        try {
          const { refused, dropped } = await sendBatch(batch, answered);
          if (refused.length && opts.onDenied) opts.onDenied(refused);
          dropped.forEach(tooBig);
          retries = 0;
          maxItems = MAX_ITEMS;
          setFail(false);
        } catch (e) {
          const rest = batch.items.slice(e.sent || 0);
          const malformed = e.message === 'status 400' || e.message === 'status 413';
          if (malformed && rest.length === 1) { answered(rest[0], null); tooBig(rest[0]); continue; }
          // a refused batch is halved until the one bad document stands alone
          if (malformed) maxItems = Math.max(1, Math.ceil(rest.length / 2));
          setFail(true);
          putBack(rest);
          retries++;
          if (changed) { changed = false; notify(); }
          await sleep(Math.min(5000, 400 * retries));
        }
        if (changed) { changed = false; notify(); }
      }
    } finally {
      flushing = false;
      if (changed) notify();
    }
  }

  // Writes whose caller waits to hear that the server kept them on disk (a
  // history record): key -> resolvers. The server lists in `unsaved` the
  // documents whose file it could not write.
  const confirms = new Map();

  function kept(items, denied, r) {
    const unsaved = new Set(r && Array.isArray(r.unsaved) ? r.unsaved : []);
    for (const it of items) {
      const k = keyOf(it), wait = confirms.get(k);
      if (!wait) continue;
      confirms.delete(k);
      for (const done of wait) done(denied.has(k) ? 'refused' : unsaved.has(k) ? 'unsaved' : 'saved');
    }
  }

  function write(items) {
    applyDocs(items);
    for (const it of items) {
      queue.set(it.col + '/' + it.id, { col: it.col, id: it.id, val: it.val == null ? null : it.val });
      if (it.col === 'tatami') myBoards.add(it.id);
    }
    schedule();
    notify();
    return Promise.resolve();
  }

  s.set = (col, id, val) => write([{ col, id, val }]);
  // Like set, resolving with what the server did with the document: 'saved',
  // 'unsaved' (kept in memory, its file could not be written), 'refused', or
  // 'pending' when no answer came within `ms` (offline: it stays queued).
  s.setSaved = (col, id, val, ms = 8000) => new Promise(resolve => {
    const k = col + '/' + id;
    const timer = setTimeout(() => done('pending'), ms);
    const done = ok => { clearTimeout(timer); resolve(ok); };
    confirms.set(k, [...(confirms.get(k) || []), done]);
    write([{ col, id, val }]);
  });
  s.del = (col, id) => write([{ col, id, val: null }]);
  s.setMany = items => write(items);
  s.start = fn => { notify = fn || notify; loop(); };
  s.stop = () => { stopped = true; for (const c of live) c.abort(); };
  return s;
}
