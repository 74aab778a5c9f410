import { test } from 'node:test';
import assert from 'node:assert/strict';
import { state } from '../state.js';
import { localStore } from '../store-local.js';

// A browser window as the local store sees it: storage, and the broadcast
// channel through which another window says that it saved.
function fakeWin() {
  const items = new Map();
  const w = {
    chans: [], posted: [],
    localStorage: { getItem: k => (items.has(k) ? items.get(k) : null), setItem: (k, v) => items.set(k, String(v)) },
    BroadcastChannel: class { constructor() { w.chans.push(this); } postMessage(m) { w.posted.push(m); } close() {} },
    // another window of the browser saves `tour` and names what it changed,
    // sending it along; storage here may not show the save yet
    otherSaves(key, tour, cols, { late = false } = {}) {
      if (!late) items.set(key, JSON.stringify(tour));
      const data = cols ? { cols, data: Object.fromEntries(cols.map(c => [c, tour[c]])) } : 1;
      for (const c of w.chans) c.onmessage({ data });
    },
  };
  return w;
}

const tick = () => new Promise(r => setImmediate(r));

test('a save in another window replaces only the collections it names', async () => {
  const win = fakeWin();
  const athletes = {};
  for (let i = 0; i < 50; i++) athletes['a' + i] = { id: 'a' + i, name: 'Спортсмен ' + i };
  const tour = { meta: { settings: { name: 'Т' } }, athletes, cats: {}, tatami: {} };
  win.localStorage.setItem('K', JSON.stringify(tour));
  let notes = 0;
  const s = localStore({ win, key: 'K' });
  s.start(() => { notes++; });
  const before = { settings: state.settings, athletes: state.athletes, cats: state.cats };

  // a mat remote in another window scores: only the board is new here
  win.otherSaves('K', { ...tour, tatami: { t1: { matchId: 'm1', seq: 3 } } }, ['tatami']);
  assert.equal(state.tatami.t1.seq, 3);
  assert.equal(state.settings, before.settings);
  assert.equal(state.athletes, before.athletes);
  assert.equal(state.cats, before.cats);
  assert.equal(notes, 2);

  // an older window that names nothing: what is equal stays the same object
  win.otherSaves('K', { ...tour, tatami: { t1: { matchId: 'm1', seq: 4 } } }, null);
  assert.equal(state.tatami.t1.seq, 4);
  assert.equal(state.athletes, before.athletes);
  assert.equal(state.settings, before.settings);

  // an athlete changed over there, the message is here before storage shows it: the athletes are new here
  win.otherSaves('K', { ...tour, athletes: { ...athletes, a1: { id: 'a1', name: 'Новое имя' } } }, ['athletes'], { late: true });
  assert.notEqual(state.athletes, before.athletes);
  assert.equal(state.athletes.a1.name, 'Новое имя');

  // this window's own save names its collections for the others
  s.set('cats', 'c1', { id: 'c1' });
  await tick();
  assert.deepEqual(win.posted.at(-1), { cols: ['cats'], data: { cats: { c1: { id: 'c1' } } } });
  s.stop();
});

test('a write right after another window\'s save keeps that save, though storage here does not show it yet', async () => {
  const win = fakeWin();
  const tour = { meta: { settings: { name: 'Т' } }, athletes: { a1: { id: 'a1' } }, cats: {}, tatami: {} };
  win.localStorage.setItem('K2', JSON.stringify(tour));
  const s = localStore({ win, key: 'K2' });
  s.start(() => {});
  win.otherSaves('K2', { ...tour, meta: { settings: { name: 'Кубок' } } }, ['meta'], { late: true });
  s.set('athletes', 'a2', { id: 'a2' });
  await tick();
  const stored = JSON.parse(win.localStorage.getItem('K2'));
  assert.equal(stored.meta.settings.name, 'Кубок');
  assert.deepEqual(Object.keys(stored.athletes).sort(), ['a1', 'a2']);

  // another window saves while our save waits: ours wins what both changed, theirs the rest, and both are stored
  s.set('athletes', 'a3', { id: 'a3' });
  win.otherSaves('K2', { ...stored, athletes: { a9: { id: 'a9' } }, cats: { c1: { id: 'c1' } } }, ['athletes', 'cats'], { late: true });
  await tick();
  const after = JSON.parse(win.localStorage.getItem('K2'));
  assert.deepEqual(Object.keys(after.athletes).sort(), ['a1', 'a2', 'a3']);
  assert.deepEqual(Object.keys(after.cats), ['c1']);
  assert.deepEqual(Object.keys(state.cats), ['c1']);
  s.stop();
});
