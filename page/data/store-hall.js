// Store against the hall server: one long poll for everything that changes,
// own writes applied at once and sent in batches after the current turn. While
// the server is away the queue keeps the newest value of every document and
// sends it when the server answers again.
import { state } from './state.js';
import { applyDocs, replaceState, arrivedBoard, staleBoard } from './store.js';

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

// opts: fetchFn, base (URL prefix), id, key, info, sleep(ms), onDenied(), onError(text), onStatus()
export function hallStore(opts) {
  const fetchFn = opts.fetchFn || globalThis.fetch.bind(globalThis);
  const sleep = opts.sleep || realSleep;
  const base = opts.base || '';
  let notify = () => {};
  let rev = -1;
  let queue = new Map();          // "col/id" → {col, id, val}
  let flushing = false;
  let scheduled = false;
  let retries = 0;
  let setmOk = true;
  let maxItems = MAX_ITEMS;        // halved while the server refuses a batch as malformed
  let stopped = false;

  const s = {
    mode: 'hall',
    fail: false,
    readonly: false,
    info: opts.info || null,
    get rev() { return rev; },
    get queued() { return queue.size; },
  };

  function setFail(v) {
    if (s.fail !== v) { s.fail = v; if (opts.onStatus) opts.onStatus(); }
  }

  const live = new Set();

  async function request(method, path, body, timeout = 30000) {
    const ctl = new AbortController();
    live.add(ctl);
    const timer = setTimeout(() => ctl.abort(), timeout);
    const headers = { 'X-Device': opts.id || '', 'X-Device-Key': opts.key || '' };
    if (body != null) headers['Content-Type'] = 'application/json';
    let r;
    try {
      r = await fetchFn(base + path, { method, headers, body: body == null ? undefined : body, signal: ctl.signal, cache: 'no-store' });
    } catch {
      clearTimeout(timer);
      live.delete(ctl);
      throw new Error('net');
    }
    try {
      if (r.status < 200 || r.status > 299) throw new Error('status ' + r.status);
      const text = await r.text();
      return JSON.parse(text);
    } catch (e) {
      if (e.name === 'AbortError') throw new Error('net');
      throw e;
    } finally { clearTimeout(timer); live.delete(ctl); }
  }
  s.request = request;

  // ---------------------------------------------------------- receiving

  function receive(c) {
    if (!c || typeof c.col !== 'string') return;
    let val = c.val == null ? null : c.val;
    if (c.col === 'tatami' && val) {
      if (staleBoard(state.tatami[c.id], val)) return;
      const held = state.tatami[c.id];
      val = arrivedBoard(c.id, val);
      if (held && JSON.stringify(held) === JSON.stringify(c.val)) return;   // the writer's own echo: nothing new, no redraw under a finger
    }
    if (queue.has(c.col + '/' + c.id)) return;   // our unsent value wins until it is sent
    applyDocs([{ col: c.col, id: c.id, val }]);
  }

  async function loop() {
    while (!stopped) {
      try {
        const r = await request('GET', '/api/changes?since=' + rev, null, 35000);
        if (stopped) return;
        if (r.full) {
          const meta = r.full.meta || {};
          replaceState({ ...r.full, meta }, true);
          // values not yet sent stay visible; the flush will deliver them
          if (queue.size) applyDocs([...queue.values()]);
        } else if (Array.isArray(r.ch)) {
          for (const c of r.ch) receive(c);
        }
        if (typeof r.rev === 'number') rev = r.rev;
        setFail(false);
        if (r.full || (r.ch && r.ch.length)) notify();
      } catch {
        if (stopped) return;
        setFail(true);
        await sleep(1500);
      }
    }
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
    let bytes = 12; // {"items":[ ]}
    for (const [k, it] of queue) {
      const t = JSON.stringify({ col: it.col, id: it.id, val: it.val });
      const n = utf8Len(t) + 1;
      if (items.length && (items.length >= maxItems || bytes + n > MAX_BYTES)) break;
      items.push(it); texts.push(t); bytes += n;
      queue.delete(k);
      if (items.length >= maxItems) break;
    }
    return { items, body: '{"items":[' + texts.join(',') + ']}', bytes };
  }

  function putBack(items) {
    const back = new Map();
    for (const it of items) { const k = it.col + '/' + it.id; if (!queue.has(k)) back.set(k, it); }
    for (const [k, v] of queue) back.set(k, v);
    queue = back;
  }

  async function sendBatch(batch) {
    const refused = [], dropped = [];
    let sent = 0;
    if (setmOk) {
      try {
        const r = await request('POST', '/api/setm', batch.body, 15000);
        for (const d of (r && Array.isArray(r.denied) ? r.denied : [])) refused.push(d);
        return { refused, dropped };
      } catch (e) {
        if (e.message !== 'status 404') throw e;
        setmOk = false;     // an older server: one request per item from now on
      }
    }
    try {
      for (const it of batch.items) {
        try {
          await request('POST', '/api/set', JSON.stringify({ col: it.col, id: it.id, val: it.val }), 10000);
        } catch (e) {
          if (e.message === 'status 403') refused.push(it.col + '/' + it.id);
          else if (e.message === 'status 400' || e.message === 'status 413') dropped.push(it);
          else throw e;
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
    try {
      while (queue.size && !stopped) {
        const batch = takeBatch();
        try {
          const { refused, dropped } = await sendBatch(batch);
          if (refused.length && opts.onDenied) opts.onDenied(refused);
          dropped.forEach(tooBig);
          retries = 0;
          maxItems = MAX_ITEMS;
          setFail(false);
        } catch (e) {
          const rest = batch.items.slice(e.sent || 0);
          const malformed = e.message === 'status 400' || e.message === 'status 413';
          if (malformed && rest.length === 1) { tooBig(rest[0]); continue; }
          // a refused batch is halved until the one bad document stands alone
          if (malformed) maxItems = Math.max(1, Math.ceil(rest.length / 2));
          setFail(true);
          putBack(rest);
          retries++;
          await sleep(Math.min(5000, 400 * retries));
        }
      }
    } finally {
      flushing = false;
    }
  }

  function write(items) {
    applyDocs(items);
    for (const it of items) queue.set(it.col + '/' + it.id, { col: it.col, id: it.id, val: it.val == null ? null : it.val });
    schedule();
    notify();
    return Promise.resolve();
  }

  s.set = (col, id, val) => write([{ col, id, val }]);
  s.del = (col, id) => write([{ col, id, val: null }]);
  s.setMany = items => write(items);
  s.start = fn => { notify = fn || notify; loop(); };
  s.stop = () => { stopped = true; for (const c of live) c.abort(); };
  s.flush = flush;
  return s;
}
