import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { state } from '../state.js';
import { hostStore } from '../store-host.js';

const tick = () => new Promise(r => setImmediate(r));
async function until(cond, what = 'condition') {
  for (let i = 0; i < 2000; i++) { if (cond()) return; await tick(); }
  throw new Error('timed out waiting for ' + what);
}

// A host database of the shape the page relies on: collections with
// snapshot listeners, documents with set/delete that may fail with a code.
function fakeDb() {
  const data = {}, listeners = {}, writes = [];
  const db = {
    data, writes,
    failWith: null,        // code (or a function of the key) for the next writes
    collection(name) {
      return { onSnapshot(next, error) { (listeners[name] = listeners[name] || []).push({ next, error }); } };
    },
    doc(key) {
      const act = async (val) => {
        writes.push([key, val]);
        const code = typeof db.failWith === 'function' ? db.failWith(key) : db.failWith;
        if (code) throw Object.assign(new Error(code), { code });
        const [col, id] = key.split('/');
        data[col] = { ...(data[col] || {}) };
        if (val == null) delete data[col][id]; else data[col][id] = val;
      };
      return { set: v => act(v), delete: () => act(null) };
    },
    snap(col, fromCache = false) {
      const docs = Object.entries(data[col] || {}).map(([id, v]) => ({ id, data: () => v }));
      for (const l of listeners[col] || []) l.next({ docs, metadata: { fromCache } });
    },
    error(col, code) { for (const l of listeners[col] || []) l.error({ code }); },
  };
  return db;
}

const opened = [];
after(() => opened.forEach(s => s.stop()));

function open(db, extra = {}) {
  const toasts = [], sleeps = [];
  const s = hostStore({ db, toast: t => toasts.push(t), sleep: ms => { sleeps.push(ms); return Promise.resolve(); }, random: () => 0, ...extra });
  s.start(() => {});
  opened.push(s);
  return { s, toasts, sleeps };
}

test('snapshots fill the state; a held newer board of the same bout survives', async () => {
  const db = fakeDb();
  const { s } = open(db);
  db.data.meta = { settings: { name: 'T' } };
  db.data.athletes = { a1: { id: 'a1' } };
  db.snap('meta', true);
  assert.equal(s.fail, false);
  db.snap('meta'); db.snap('athletes');
  assert.equal(state.settings.name, 'T');
  assert.deepEqual(Object.keys(state.athletes), ['a1']);
  state.tatami = { t1: { matchId: 'm1', seq: 9 } };
  db.data.tatami = { t1: { matchId: 'm1', seq: 3 }, t2: { matchId: 'x', seq: 1 } };
  db.snap('tatami');
  assert.equal(state.tatami.t1.seq, 9);
  assert.equal(state.tatami.t2.matchId, 'x');
  db.error('cats', 'unavailable');
  assert.equal(s.fail, true);
});

test('read-only: writes change nothing and say so', async () => {
  const db = fakeDb();
  const { s, toasts } = open(db, { readonly: true });
  state.athletes = {};
  const before = state.athletes;
  await s.set('athletes', 'a', { id: 'a' });
  assert.equal(state.athletes, before);
  assert.deepEqual(db.writes, []);
  assert.deepEqual(toasts, ['Только просмотр: изменения не сохраняются.']);
});

test('write errors by code', async () => {
  const cases = [
    ['invalid_argument', 'Нет права менять данные. Попросите владельца выдать доступ участника или редактора.', s => assert.equal(s.readonly, true)],
    ['quota_exceeded', 'База заполнена: удалите лишние данные или очистите старый турнир.', s => assert.equal(s.readonly, false)],
    ['revoked', 'Доступ к базе отозван.', s => assert.equal(s.fail, false)],
  ];
  for (const [code, text, check] of cases) {
    const db = fakeDb();
    db.failWith = code;
    const { s, toasts } = open(db);
    s.set('athletes', 'a', { id: 'a' });
    await until(() => s.idle());
    assert.deepEqual(toasts, [text], code);
    assert.equal(db.writes.length, 1, code + ': not retried');
    check(s);
  }
});

test('other errors are retried with growing pauses, given up after the 7th attempt', async () => {
  const db = fakeDb();
  db.failWith = 'unavailable';
  const { s, toasts, sleeps } = open(db);
  s.set('cats', 'c', { id: 'c' });
  await until(() => s.idle());
  assert.equal(db.writes.length, 7);
  assert.deepEqual(sleeps, [400, 800, 1200, 1600, 2000, 2400]);
  assert.equal(s.fail, true);
  assert.deepEqual(toasts, ['Не удалось сохранить изменения. Проверьте интернет и повторите действие.']);
  // a success clears the failure
  db.failWith = null;
  s.set('cats', 'c', { id: 'c', v: 2 });
  await until(() => s.idle());
  assert.equal(s.fail, false);
  assert.deepEqual(db.data.cats.c, { id: 'c', v: 2 });
});

test('one writer per document writes the newest value; deletion deletes', async () => {
  const db = fakeDb();
  const { s } = open(db);
  s.set('athletes', 'a', { v: 1 });
  s.set('athletes', 'a', { v: 2 });
  s.set('athletes', 'a', { v: 3 });
  s.set('athletes', 'b', { v: 1 });
  await until(() => s.idle());
  assert.deepEqual(db.writes.filter(w => w[0] === 'athletes/a').map(w => w[1].v), [1, 3]);
  assert.deepEqual(db.data.athletes.a, { v: 3 });
  s.del('athletes', 'b');
  await until(() => s.idle());
  assert.equal('b' in db.data.athletes, false);
});

test('a write stopped for good drops the value waiting behind it: later snapshots show the database', async () => {
  for (const code of ['quota_exceeded', 'invalid_argument']) {
    const db = fakeDb();
    db.data.cats = { c: { v: 'db' } };
    let release;
    const gate = new Promise(r => { release = r; });
    // the first write hangs until a newer value is queued behind it, then fails for good
    db.failWith = () => code;
    const doc = db.doc.bind(db);
    db.doc = key => { const d = doc(key); return { set: async v => { await gate; return d.set(v); }, delete: d.delete }; };
    const { s } = open(db);
    s.set('cats', 'c', { v: 1 });
    s.set('cats', 'c', { v: 2 });
    release();
    await until(() => s.idle(), code + ': writer stopped');
    db.snap('cats');
    assert.deepEqual(state.cats.c, { v: 'db' }, code);
  }
});

test('loaded once every collection has given its first snapshot', async () => {
  const db = fakeDb();
  const { s } = open(db);
  const cols = ['meta', 'athletes', 'cats', 'tatami', 'devices', 'grants', 'archive'];
  for (const col of cols) { assert.equal(s.loaded, false, 'before ' + col); db.snap(col, true); }
  assert.equal(s.loaded, true);
});
