import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { state } from '../state.js';
import { onBoardArrive } from '../store.js';
import { hallStore, firstPoll, MAX_BYTES } from '../store-hall.js';

// Waits for a condition, turn by turn, with a generous wall-clock limit: a
// loaded machine makes the turns slow, never the condition false.
const tick = () => new Promise(r => setImmediate(r));
async function until(cond, what = 'condition') {
  const end = Date.now() + 30000;
  while (!cond()) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await tick();
  }
}

// Every store a test opens is stopped after it, also when the test failed:
// a store left running keeps polling and the test process never ends.
const opened = [];
afterEach(() => { while (opened.length) opened.pop().stop(); onBoardArrive(null); });

// A scripted hall server: long polls wait until the test answers them; writes
// answer by the `writes` handler, which may return a status or an object.
function fakeHall() {
  const polls = [], posts = [];
  const h = {
    polls, posts, pings: 0,
    run: 'r1',        // the run the fake's ping names; undefined: the ping fails
    writes: () => ({ ok: true, rev: 1, denied: [] }),
    fetchFn: async (url, init) => {
      const path = url.replace(/^.*?\/api\//, '/api/');
      const req = { path, method: init.method, headers: init.headers, body: init.body };
      if (path.startsWith('/api/changes')) {
        return new Promise((resolve, reject) => {
          polls.push({ since: +path.split('since=')[1], answer: (obj, status = 200) => resolve(new Response(JSON.stringify(obj), { status })), fail: () => reject(new TypeError('fetch failed')) });
          init.signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
        });
      }
      if (path.startsWith('/api/ping')) {
        h.pings++;
        if (h.run === undefined) throw new TypeError('fetch failed');
        return new Response(JSON.stringify({ ok: true, run: h.run, ...h.pingExtra }), { status: 200 });
      }
      posts.push(req);
      const out = await h.writes(req);
      if (out instanceof Error) throw out;
      if (typeof out === 'number') return new Response('{"error":"x"}', { status: out });
      return new Response(JSON.stringify(out), { status: 200 });
    },
  };
  return h;
}

// With `held`, every pause waits until the test calls wake().
function open(h, extra = {}, held = false) {
  const sleeps = [], denied = [], errors = [], waiting = [];
  let notes = 0;
  const s = hallStore({
    fetchFn: h.fetchFn, id: 'dev1', key: 'k'.repeat(32), info: { ok: true },
    sleep: ms => { sleeps.push(ms); return held ? new Promise(r => waiting.push(r)) : Promise.resolve(); },
    onDenied: keys => denied.push(...keys), onError: t => errors.push(t), ...extra,
  });
  opened.push(s);
  s.start(() => { notes++; });
  const wake = () => { while (waiting.length) waiting.shift()(); };
  return { s, sleeps, denied, errors, notes: () => notes, wake, pauses: () => waiting.length };
}

const items = req => JSON.parse(req.body).items;

test('first poll asks since -1, gets the full state, then asks from its revision', async () => {
  const h = fakeHall();
  const { s, notes } = open(h);
  await until(() => h.polls.length === 1);
  assert.equal(h.polls[0].since, -1);
  h.polls[0].answer({ rev: 7, full: { meta: { settings: { name: 'T' } }, athletes: { a1: { id: 'a1' } }, cats: {}, tatami: {}, devices: {}, grants: {}, archive: {} } });
  await until(() => h.polls.length === 2);
  assert.equal(h.polls[1].since, 7);
  assert.equal(state.settings.name, 'T');
  assert.deepEqual(Object.keys(state.athletes), ['a1']);
  assert.equal(notes(), 1);
  h.polls[1].answer({ rev: 7, ch: [] });
  await until(() => h.polls.length === 3);
  assert.equal(notes(), 1, 'an empty answer does not notify');
  s.stop();
});

test('the first poll asked before the store was made is its first answer; a failed one is asked again at once', async () => {
  for (const fails of [false, true]) {
    const h = fakeHall();
    const first = firstPoll({ fetchFn: h.fetchFn, id: 'dev1', key: 'k'.repeat(32) });
    first.catch(() => {});
    await until(() => h.polls.length === 1);
    assert.equal(h.polls[0].since, -1);
    const full = { rev: 4, full: { meta: { settings: { name: 'T' + fails } }, athletes: {} } };
    if (fails) h.polls[0].fail(); else h.polls[0].answer(full);
    const { s, sleeps } = open(h, { first });
    if (fails) {
      await until(() => h.polls.length === 2);
      assert.equal(h.polls[1].since, -1);
      h.polls[1].answer(full);
    }
    await until(() => s.loaded && h.polls.at(-1).since === 4);
    assert.equal(h.polls.length, fails ? 3 : 2, 'one question for the whole state');
    assert.deepEqual(sleeps, [], 'no pause');
    assert.equal(state.settings.name, 'T' + fails);
    s.stop();
  }
});

test('receive rule: unsent values win, older board copies lose, a new bout is taken', async () => {
  const h = fakeHall();
  let down = true;
  h.writes = () => (down ? new TypeError('fetch failed') : { ok: true, rev: 3, denied: [] });
  const aligned = [];
  onBoardArrive((id, b) => aligned.push([id, b.seq]));
  const { s, wake, pauses } = open(h, {}, true);
  await until(() => h.polls.length === 1);
  h.polls[0].answer({ rev: 1, full: { meta: {}, tatami: { t1: { matchId: 'm1', seq: 5 } } } });
  await until(() => h.polls.length === 2);
  assert.equal(state.settings, null);

  s.set('athletes', 'a1', { id: 'a1', kg: 31 });
  await until(() => pauses() === 1, 'a failed send waiting to retry');
  h.polls[1].answer({ rev: 2, ch: [{ col: 'athletes', id: 'a1', val: { id: 'a1', kg: 99 } }] });
  await until(() => h.polls.length === 3);
  assert.equal(state.athletes.a1.kg, 31, 'an echo of an unsent document is ignored');
  down = false;
  wake();
  await until(() => s.queued === 0 && !s.fail);
  h.polls[2].answer({ rev: 3, ch: [{ col: 'athletes', id: 'a1', val: { id: 'a1', kg: 32 } }] });
  await until(() => h.polls.length === 4);
  assert.equal(state.athletes.a1.kg, 32, 'once sent, the server copy is taken');

  const boards = [
    [{ matchId: 'm1', seq: 4 }, 5],     // older copy of the same bout: dropped
    [{ matchId: 'm1', seq: 5 }, 5],     // same seq: taken
    [{ matchId: 'm2', seq: 1 }, 1],     // a new bout with a lower seq: taken
    [{ matchId: 'm2' }, 1],             // missing seq counts as 0, held 1 is newer: dropped
  ];
  let poll = 3;
  for (const [b, seqAfter] of boards) {
    h.polls[poll].answer({ rev: 4 + poll, ch: [{ col: 'tatami', id: 't1', val: b }] });
    await until(() => h.polls.length === poll + 2);
    poll++;
    assert.equal(state.tatami.t1.seq, seqAfter, JSON.stringify(b));
  }
  assert.deepEqual(aligned.map(a => a[1]), [5, 5, 1], 'boards pass the alignment hook before they are applied');
  h.polls[poll].answer({ rev: 20, ch: [{ col: 'tatami', id: 't1', val: null }] });
  await until(() => !('t1' in state.tatami));
  onBoardArrive(null);
  s.stop();
});

// Starts a store on the fake and brings it to revision `at` with athlete a1 at
// kg 10. Returns the helpers and a counter of the polls answered so far.
async function caughtUp(h, at = 2) {
  const o = open(h);
  await until(() => h.polls.length === 1, 'first poll');
  h.polls[0].answer({ rev: at, full: { meta: {}, athletes: { a1: { id: 'a1', kg: 10 } } } });
  await until(() => h.polls.length === 2, 'second poll');
  return o;
}
// Answers the newest poll with changes after its `since` and waits for the next one.
async function changes(h, ch) {
  const p = h.polls.at(-1), n = h.polls.length;
  p.answer({ rev: p.since + ch.length, ch });
  await until(() => h.polls.length === n + 1, 'the next poll');
}
const ath = kg => ({ col: 'athletes', id: 'a1', val: { id: 'a1', kg } });
const kg = () => state.athletes.a1 && state.athletes.a1.kg;

test('an older echo never overwrites a write on the wire or answered: only newer changes land', async (t) => {
  // [what the server reports while our write of kg 31 is on the wire, the
  //  revision the write gets (since = 2), what the page shows after the answer]
  const cases = [
    ['another device wrote kg 20 just before us', [ath(20)], 4, 31],
    ['our own echo, then a newer write by another device', [ath(31), ath(40)], 3, 40],
    ['our own echo as the server stored it', [ath(20), ath(32)], 4, 32],
    ['a newer write by another device, refused for us', [ath(40)], null, 40],
  ];
  for (const [name, seen, at, after] of cases) {
    await t.test(name, async () => {
      const h = fakeHall();
      let release;
      h.writes = req => new Promise(r => { release = () => r(at == null ? { ok: true, rev: 2, denied: items(req).map(i => i.col + '/' + i.id) } : { ok: true, rev: at, denied: [] }); });
      const { s, notes } = await caughtUp(h);
      s.set('athletes', 'a1', { id: 'a1', kg: 31 });
      await until(() => h.posts.length === 1 && release, 'the write on the wire');
      await changes(h, seen);
      assert.equal(kg(), 31, 'nothing the server says overwrites a write on the wire');
      const before = notes();
      release();
      await until(() => !s.flying, 'the answer');
      await until(() => kg() === after, 'kg ' + after);
      if (after !== 31) assert.ok(notes() > before, 'the change that came into view is announced');
    });
  }
});

test('after the answer, changes of the key older than our write are dropped, newer ones taken', async () => {
  const h = fakeHall();
  h.writes = () => ({ ok: true, rev: 5, denied: [] });
  const { s } = await caughtUp(h);
  s.set('athletes', 'a1', { id: 'a1', kg: 31 });
  s.set('athletes', 'other', { id: 'other' });         // same batch: revisions 4 (a1) and 5
  await until(() => s.queued === 0 && !s.flying, 'the write answered');
  // the log after revision 2: another device's older write (3), then ours (4, 5)
  const held = state.athletes;
  await changes(h, [ath(20)]);
  assert.equal(kg(), 31, 'an older write of the document is not shown');
  await changes(h, [ath(31), { col: 'athletes', id: 'other', val: { id: 'other' } }]);
  assert.equal(kg(), 31);
  assert.equal(state.athletes, held, 'our own echoes bring nothing new: the collection stays, nothing to redraw');
  await changes(h, [ath(50)]);
  assert.equal(kg(), 50, 'a change newer than our write is shown');
  s.set('athletes', 'a1', { id: 'a1', kg: 60 });   // and the protection is not left behind: the next one works the same
  await until(() => s.queued === 0 && !s.flying);
});

test('a full snapshot taken while a write is on the wire: the newer of the two stays', async (t) => {
  for (const [name, at, after] of [['the write is newer than the snapshot', 8, 31], ['the snapshot already holds a newer change', 6, 20]]) {
    await t.test(name, async () => {
      const h = fakeHall();
      let release;
      h.writes = () => new Promise(r => { release = () => r({ ok: true, rev: at, denied: [] }); });
      const { s } = await caughtUp(h);
      s.set('athletes', 'a1', { id: 'a1', kg: 31 });
      await until(() => release, 'the write on the wire');
      h.polls.at(-1).answer({ rev: 7, full: { meta: {}, athletes: { a1: { id: 'a1', kg: 20 }, b: {} } } });
      await until(() => h.polls.length === 3);
      assert.equal(kg(), 31, 'the write on the wire stays visible over the snapshot');
      assert.ok('b' in state.athletes);
      release();
      await until(() => !s.flying);
      assert.equal(kg(), after);
    });
  }
});

test('one /api/set per item: each answer gives that item its revision', async () => {
  const h = fakeHall();
  const revs = { x: 4, a1: 6 };      // other devices wrote revisions 3 and 5 meanwhile
  h.writes = req => (req.path === '/api/setm' ? 404 : { ok: true, rev: revs[JSON.parse(req.body).id] });
  const { s } = await caughtUp(h);
  s.set('athletes', 'x', { id: 'x' });
  s.set('athletes', 'a1', { id: 'a1', kg: 31 });
  await until(() => s.queued === 0 && !s.flying && h.posts.length === 3);
  await changes(h, [ath(20)]);                                          // 3
  assert.equal(kg(), 31);
  await changes(h, [{ col: 'athletes', id: 'x', val: { id: 'x' } }, ath(25)]);   // 4, 5
  assert.equal(kg(), 31);
  await changes(h, [ath(31), ath(44)]);                                 // 6 (ours), 7
  assert.equal(kg(), 44);
});

test('a restarted server counts its revisions anew: our old ones protect nothing there', async () => {
  const h = fakeHall();
  h.writes = () => ({ ok: true, rev: 50, denied: [] });
  const { s } = await caughtUp(h);
  s.set('athletes', 'a1', { id: 'a1', kg: 31 });
  await until(() => s.queued === 0 && !s.flying);
  h.polls.at(-1).answer({ rev: 1, full: { meta: {}, athletes: { a1: { id: 'a1', kg: 31 } } } });
  await until(() => h.polls.length === 3 && h.polls[2].since === 1);
  await changes(h, [ath(44)]);                     // revision 2 of the new server
  assert.equal(kg(), 44);
});

test('a restarted server that lost our last board writes: our newer copy of the bout stays and is sent again', async () => {
  const h = fakeHall();
  h.writes = () => ({ ok: true, rev: 9, denied: [] });
  const { s } = await caughtUp(h);
  // another mat's board, seen from its own remote
  await changes(h, [{ col: 'tatami', id: 't2', val: { matchId: 'x', seq: 4 } }]);
  s.setMany([
    { col: 'tatami', id: 't1', val: { matchId: 'm1', seq: 7, phase: 'paused' } },
    { col: 'tatami', id: 't3', val: { matchId: 'm3', seq: 2 } },
  ]);
  await until(() => s.queued === 0 && !s.flying);
  const sent = h.posts.length;
  // the server was killed before it saved them: its data file had older copies
  h.polls.at(-1).answer({ run: 'r2', rev: 1, full: { meta: {}, tatami: {
    t1: { matchId: 'm1', seq: 6, phase: 'live' },      // our bout, older: ours stays
    t2: { matchId: 'x', seq: 3 },                      // not ours: the server's copy is taken
    t3: { matchId: 'm0', seq: 5 },                     // another bout than ours: taken
  } } });
  await until(() => h.posts.length === sent + 1, 'the board sent again');
  assert.deepEqual(items(h.posts.at(-1)), [{ col: 'tatami', id: 't1', val: { matchId: 'm1', seq: 7, phase: 'paused' } }]);
  assert.deepEqual([state.tatami.t1.seq, state.tatami.t2.seq, state.tatami.t3.matchId], [7, 3, 'm0']);
  await until(() => s.queued === 0 && !s.flying);
});

test('writes of one turn go in one request with the device headers; newest value per document', async () => {
  const h = fakeHall();
  const { s } = open(h);
  s.set('athletes', 'a', { v: 1 });
  s.set('cats', 'c', { v: 1 });
  s.set('athletes', 'a', { v: 2 });
  s.del('cats', 'gone');
  await until(() => h.posts.length === 1);
  const req = h.posts[0];
  assert.equal(req.path, '/api/setm');
  assert.equal(req.headers['X-Device'], 'dev1');
  assert.equal(req.headers['X-Device-Key'], 'k'.repeat(32));
  assert.equal(req.headers['Content-Type'], 'application/json');
  assert.deepEqual(items(req), [{ col: 'athletes', id: 'a', val: { v: 2 } }, { col: 'cats', id: 'c', val: { v: 1 } }, { col: 'cats', id: 'gone', val: null }]);
  s.stop();
});

test('2500 queued writes go as two batches within the server limits', async () => {
  const h = fakeHall();
  const { s } = open(h);
  s.setMany(Array.from({ length: 2500 }, (_, i) => ({ col: 'athletes', id: 'a' + i, val: { id: 'a' + i } })));
  await until(() => h.posts.length === 2 && s.queued === 0);
  assert.deepEqual(h.posts.map(p => items(p).length), [2000, 500]);
  assert.equal(items(h.posts[1])[0].id, 'a2000');
  // and by bytes: four documents of 5 MiB make a batch of three and one of one
  const big = 'я'.repeat(2.5 * 1024 * 1024);   // 5 MiB in UTF-8
  s.setMany([1, 2, 3, 4].map(i => ({ col: 'archive', id: 'h' + i, val: { data: big } })));
  await until(() => h.posts.length === 4 && s.queued === 0);
  const sizes = h.posts.slice(2).map(p => Buffer.byteLength(p.body));
  assert.deepEqual(h.posts.slice(2).map(p => items(p).length), [3, 1]);
  for (const n of sizes) assert.ok(n <= MAX_BYTES, String(n));
  s.stop();
});

test('an older server without /api/setm gets one /api/set per item; refusals are reported', async () => {
  const h = fakeHall();
  h.writes = req => (req.path === '/api/setm' ? 404 : JSON.parse(req.body).id === 'no' ? 403 : { ok: true, rev: 1 });
  const { s, denied } = open(h);
  s.set('athletes', 'x', { n: 1 });
  s.set('grants', 'no', { role: 'full' });
  await until(() => s.queued === 0 && h.posts.length === 3);
  assert.deepEqual(h.posts.map(p => p.path), ['/api/setm', '/api/set', '/api/set']);
  assert.deepEqual(JSON.parse(h.posts[1].body), { col: 'athletes', id: 'x', val: { n: 1 } });
  assert.deepEqual(denied, ['grants/no']);
  s.set('athletes', 'y', { n: 2 });
  await until(() => h.posts.length === 4);
  assert.equal(h.posts[3].path, '/api/set', 'setm is not tried again');
  s.stop();
});

test('denied items of a batch are reported and not retried', async () => {
  const h = fakeHall();
  h.writes = req => ({ ok: true, rev: 2, denied: items(req).filter(i => i.col === 'grants').map(i => i.col + '/' + i.id) });
  const { s, denied, sleeps } = open(h);
  s.set('grants', 'g', { role: 'full' });
  s.set('athletes', 'a', { id: 'a' });
  await until(() => s.queued === 0 && h.posts.length === 1 && denied.length === 1);
  assert.deepEqual(denied, ['grants/g']);
  assert.deepEqual(sleeps, []);
  s.stop();
});

test('failed sends are retried with growing pauses up to 5 s; newer values are kept', async () => {
  const h = fakeHall();
  let fails = 14;
  h.writes = () => (fails-- > 0 ? new TypeError('fetch failed') : { ok: true, rev: 9, denied: [] });
  const { s, sleeps, wake, pauses } = open(h, {}, true);
  s.set('athletes', 'a', { v: 1 });
  await until(() => pauses() === 1);
  assert.equal(s.fail, true);
  s.set('athletes', 'a', { v: 2 });       // a newer value while the old one waits
  s.set('athletes', 'b', { v: 1 });
  while (sleeps.length < 14) { await until(() => pauses() === 1); wake(); }
  await until(() => s.queued === 0 && !s.fail);
  assert.deepEqual(sleeps, [400, 800, 1200, 1600, 2000, 2400, 2800, 3200, 3600, 4000, 4400, 4800, 5000, 5000]);
  const last = items(h.posts.at(-1));
  assert.deepEqual(last, [{ col: 'athletes', id: 'a', val: { v: 2 } }, { col: 'athletes', id: 'b', val: { v: 1 } }]);
  // the counter starts again after a success
  fails = 1;
  s.set('athletes', 'c', {});
  await until(() => pauses() === 1);
  wake();
  await until(() => s.queued === 0 && sleeps.length === 15);
  assert.equal(sleeps.at(-1), 400);
  s.stop();
});

test('a document the server refuses as malformed is dropped alone, the rest is delivered', async () => {
  const h = fakeHall();
  h.writes = req => (items(req).some(i => i.id === 'bad') ? 400 : { ok: true, rev: 1, denied: [] });
  const { s, errors } = open(h);
  s.setMany(['a', 'b', 'bad', 'c', 'd'].map(id => ({ col: 'athletes', id, val: {} })));
  await until(() => s.queued === 0 && errors.length === 1);
  const delivered = h.posts.filter(p => items(p).every(i => i.id !== 'bad')).flatMap(p => items(p).map(i => i.id)).sort();
  assert.deepEqual(delivered, ['a', 'b', 'c', 'd']);
  assert.match(errors[0], /athletes\/bad/);
  s.stop();
});

test('a broken long poll sets fail, waits 1.5 s and then asks for everything', async () => {
  const h = fakeHall();
  let status = 0;
  const { s, sleeps } = open(h, { onStatus: () => { status++; } });
  await until(() => h.polls.length === 1);
  h.polls[0].answer({ rev: 4, ch: [] });
  await until(() => h.polls.length === 2);
  h.polls[1].fail();
  await until(() => h.polls.length === 3);
  assert.equal(s.fail, true);
  assert.deepEqual(sleeps, [1500]);
  // the server may have restarted meanwhile: revision 4 may mean something else to it now
  assert.equal(h.polls[2].since, -1);
  h.polls[2].answer({ error: 'x' }, 500);
  await until(() => h.polls.length === 4);
  assert.equal(h.polls[3].since, -1);
  h.polls[3].answer({ rev: 9, full: { meta: {}, athletes: { n: {} } } });
  await until(() => h.polls.length === 5);
  assert.equal(h.polls[4].since, 9, 'then from the revision of the snapshot');
  assert.equal(s.fail, false);
  assert.equal(status, 3, 'the indicator hears each change of the connection state: loaded, broken, back');
});

test('a server restarted while we were away, already past our revision: nothing of its log is missed', async () => {
  const h = fakeHall();
  const { s } = await caughtUp(h, 5);
  h.polls[1].fail();                               // the server goes away
  await until(() => h.polls.length === 3);
  // the new server took 7 writes of other devices before we asked again; a poll
  // from 5 would get only its entries 6 and 7
  assert.equal(h.polls[2].since, -1);
  h.polls[2].answer({ rev: 7, full: { meta: { settings: { name: 'new' } }, athletes: { a1: { id: 'a1', kg: 70 }, b: { id: 'b' } } } });
  await until(() => h.polls.length === 4);
  assert.deepEqual([state.settings.name, kg(), Object.keys(state.athletes).sort()], ['new', 70, ['a1', 'b']]);
  assert.equal(s.fail, false);
});

test('after a server restart the full state keeps values that are still unsent', async () => {
  const h = fakeHall();
  let down = true;
  h.writes = () => (down ? new TypeError('fetch failed') : { ok: true, rev: 1, denied: [] });
  const { s, wake, pauses } = open(h, {}, true);
  await until(() => h.polls.length === 1);
  h.polls[0].answer({ rev: 50, full: { meta: {}, athletes: { old: {} } } });
  await until(() => h.polls.length === 2);
  s.set('athletes', 'mine', { id: 'mine' });
  await until(() => pauses() === 1);
  h.polls[1].answer({ rev: 0, full: { meta: {}, athletes: { other: {} } } });
  await until(() => h.polls.length === 3);
  assert.deepEqual(Object.keys(state.athletes).sort(), ['mine', 'other']);
  assert.equal(h.polls[2].since, 0);
  down = false;
  wake();
  await until(() => s.queued === 0);
  assert.deepEqual(items(h.posts.at(-1)), [{ col: 'athletes', id: 'mine', val: { id: 'mine' } }]);
  s.stop();
});

test('not loaded until the server has answered: a failed first poll decides nothing', async () => {
  const h = fakeHall();
  const { s, notes } = open(h);
  await until(() => h.polls.length === 1);
  assert.equal(s.loaded, false);
  h.polls[0].fail();
  await until(() => h.polls.length === 2);
  assert.equal(s.loaded, false);
  assert.equal(notes(), 0);
  h.polls[1].answer({ rev: 0, full: {} });
  await until(() => h.polls.length === 3);
  assert.equal(s.loaded, true);
  assert.equal(notes(), 1);
});

// A store that knows the server's run from its start-up ping.
async function withRun(h, at = 5, held = false) {
  const o = open(h, { info: { ok: true, run: 'r1' } }, held);
  await until(() => h.polls.length === 1, 'first poll');
  h.polls[0].answer({ run: 'r1', rev: at, full: { meta: {}, athletes: { a1: { id: 'a1', kg: 10 } } } });
  await until(() => h.polls.length === 2, 'second poll');
  return o;
}

test('after a break the same run resumes from the revision: only the missed changes come', async () => {
  const h = fakeHall();
  const { s, sleeps } = await withRun(h);
  assert.equal(s.run, 'r1');
  h.polls[1].fail();
  await until(() => h.polls.length === 3);
  assert.equal(h.pings, 1, 'the server is asked for its run first');
  assert.equal(h.polls[2].since, 5, 'and the poll goes on from the revision it had');
  assert.deepEqual(sleeps, [1500]);
  h.polls[2].answer({ run: 'r1', rev: 6, ch: [ath(11)] });
  await until(() => h.polls.length === 4);
  assert.equal(kg(), 11);
  assert.equal(s.fail, false);
  assert.equal(h.polls[3].since, 6);
});

test('a ping that fails during the break is retried like a poll', async () => {
  const h = fakeHall();
  const { s, sleeps, wake, pauses } = await withRun(h, 5, true);
  h.run = undefined;
  h.polls[1].fail();
  await until(() => pauses() === 1);
  wake();
  await until(() => h.pings === 1 && pauses() === 1, 'the failed ping and its pause');
  assert.equal(s.fail, true);
  h.run = 'r1';
  wake();
  await until(() => h.polls.length === 3);
  assert.equal(h.pings, 2);
  assert.equal(h.polls[2].since, 5);
  assert.deepEqual(sleeps, [1500, 1500]);
});

test('after a break another run (a restarted server) or none gets the full state', async (t) => {
  for (const [name, run] of [['another run', 'r2'], ['an older server that names none', null]]) {
    await t.test(name, async () => {
      const h = fakeHall();
      const { s } = await withRun(h);
      h.run = run;
      h.polls[1].fail();
      await until(() => h.polls.length === 3);
      assert.equal(h.polls[2].since, -1);
      h.polls[2].answer({ ...(run ? { run } : {}), rev: 2, full: { meta: {}, athletes: { b: { id: 'b' } } } });
      await until(() => h.polls.length === 4);
      assert.deepEqual(Object.keys(state.athletes), ['b']);
      assert.equal(s.run, run);
      assert.equal(h.polls[3].since, 2);
    });
  }
});

test('a tail of changes from another run than asked is dropped and the full state fetched', async () => {
  const h = fakeHall();
  await withRun(h);
  h.polls[1].fail();
  await until(() => h.polls.length === 3 && h.polls[2].since === 5);
  // restarted between the ping and the poll, and already past revision 5
  h.polls[2].answer({ run: 'r2', rev: 7, ch: [ath(70), ath(71)] });
  await until(() => h.polls.length === 4);
  assert.equal(kg(), 10, 'nothing of the other log is applied');
  assert.equal(h.polls[3].since, -1);
  h.polls[3].answer({ run: 'r2', rev: 7, full: { meta: {}, athletes: { a1: { id: 'a1', kg: 71 } } } });
  await until(() => h.polls.length === 5);
  assert.equal(kg(), 71);
});

test('the revision of our own write still protects it after a break of the same run', async () => {
  const h = fakeHall();
  h.writes = () => ({ ok: true, rev: 7, denied: [] });
  const { s } = await withRun(h);
  s.set('athletes', 'a1', { id: 'a1', kg: 31 });
  await until(() => s.queued === 0 && !s.flying);
  h.polls[1].fail();
  await until(() => h.polls.length === 3 && h.polls[2].since === 5);
  // another device's write (6) came before ours (7): it must not cover ours
  h.polls[2].answer({ run: 'r1', rev: 7, ch: [ath(20), ath(31)] });
  await until(() => h.polls.length === 4);
  assert.equal(kg(), 31);
});

test('a write whose caller waits hears whether the server saved, could not write or refused it', async () => {
  const h = fakeHall();
  h.writes = req => {
    const keys = items(req).map(i => i.col + '/' + i.id);
    return { ok: true, rev: 3, denied: keys.filter(k => k.endsWith('/no')), unsaved: keys.filter(k => k.endsWith('/disk')) };
  };
  const { s } = open(h);
  const got = await Promise.all(['ok', 'disk', 'no'].map(id => s.setSaved('archive', id, { id })));
  assert.deepEqual(got, ['saved', 'unsaved', 'refused']);
  // No answer in time (offline): the write stays queued and the caller hears so.
  h.writes = () => new Promise(() => {});
  assert.equal(await s.setSaved('archive', 'late', { id: 'late' }, 50), 'pending');
  s.stop();
});

test('the server\'s save failure comes with any ping, poll or write answer and goes with the first one without it', async () => {
  const h = fakeHall();
  let statuses = 0;
  const { s } = open(h, { onStatus: () => { statuses++; } });
  const full = { meta: {}, athletes: {}, cats: {}, tatami: {}, devices: {}, grants: {}, archive: {} };
  await until(() => h.polls.length === 1);
  h.polls[0].answer({ run: 'r1', rev: 1, full, saveError: { reason: 'nospace' } });
  await until(() => h.polls.length === 2);
  assert.deepEqual(s.saveError, { reason: 'nospace' });
  const before = statuses;
  h.polls[1].answer({ run: 'r1', rev: 1, ch: [], saveError: { reason: 'nospace' } });
  await until(() => h.polls.length === 3);
  assert.equal(statuses, before, 'the same flag again is no news');
  // a write answer carries it as well; an unknown reason is a general write error
  h.writes = () => ({ ok: true, rev: 2, denied: [], saveError: { reason: 'EIO?' } });
  s.set('athletes', 'a1', { id: 'a1' });
  await until(() => s.saveError && s.saveError.reason === 'other');
  h.writes = () => ({ ok: true, rev: 3, denied: [], saveError: { reason: 'readonly' } });
  s.set('athletes', 'a2', { id: 'a2' });
  await until(() => s.saveError && s.saveError.reason === 'readonly');
  // after a break the ping speaks first; then a poll without the flag clears it
  h.pingExtra = { saveError: { reason: 'nospace' } };
  h.polls[2].fail();
  await until(() => h.pings === 1 && s.saveError.reason === 'nospace');
  await until(() => h.polls.length === 4);
  h.polls[3].answer({ run: 'r1', rev: 3, ch: [] });
  await until(() => s.saveError === null);
  assert.ok(statuses > before);
});

// A full state is the server's copy at its revision. Built before our write
// was applied and read after that write's answer (a restarted server every
// device asks at once, a slow page), it lacks the write: the page's copy must
// keep it, or the next whole-document write from this page (a remote's next
// result in the same category) sends the older copy and erases the result.
test('a full state older than our own answered write keeps our value', async () => {
  for (const [what, writeRun, fullRun, fullRev, kept] of [
    ['the restarted server took our write before its older full state came', 'r2', 'r2', 2, true],
    ['in the same run, a full state from before our write', undefined, undefined, 40, true],
    ['a full state that already holds our write: the server\'s copy', 'r2', 'r2', 3, false],
  ]) {
    const h = fakeHall();
    h.writes = () => ({ ok: true, rev: writeRun ? 3 : 41, denied: [], ...(writeRun ? { run: writeRun } : {}) });
    const { s } = await caughtUp(h, 30);
    s.set('cats', 'c1', { id: 'c1', res: 'mine' });
    await until(() => s.queued === 0 && !s.flying, 'the write answered');
    h.polls.at(-1).answer({ ...(fullRun ? { run: fullRun } : {}), rev: fullRev, full: { meta: {}, cats: { c1: { id: 'c1', res: kept ? 'older' : 'theirs' } } } });
    await until(() => h.polls.length === 3, what);
    assert.equal(state.cats.c1.res, kept ? 'mine' : 'theirs', what);
    s.stop();
  }
});

// The server refuses a request overtaken by the same page's later one: every
// request of a page carries its page and the next number, a resend a new one.
test('every write request carries this page and the next number, a resend too', async () => {
  const h = fakeHall();
  let down = true;
  h.writes = () => (down ? new TypeError('fetch failed') : { ok: true, rev: 3, denied: [] });
  const { s, wake, pauses } = open(h, {}, true);
  await until(() => h.polls.length === 1);
  h.polls[0].answer({ rev: 1, full: { meta: {} } });
  s.set('athletes', 'a1', { id: 'a1', kg: 31 });
  await until(() => pauses() === 1, 'the failed send waiting');
  down = false;
  wake();
  await until(() => s.queued === 0 && !s.flying);
  s.set('athletes', 'a1', { id: 'a1', kg: 32 });
  await until(() => s.queued === 0 && !s.flying && h.posts.length === 3);
  const orders = h.posts.map(p => JSON.parse(p.body).order);
  assert.match(orders[0].page, /^[A-Za-z0-9_-]{1,40}$/);
  assert.deepEqual(orders.map(o => [o.page, o.n]), [[orders[0].page, 1], [orders[0].page, 2], [orders[0].page, 3]]);
  s.stop();
});
