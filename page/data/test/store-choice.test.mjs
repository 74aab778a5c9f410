import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chooseStore } from '../store.js';

const HALL = { ok: true, rev: 3, mode: 'hall' };
const win = { location: { protocol: 'http:' } };
// A fetch that plays the given answers in turn: an Error (no connection), a
// status number, or an object answered as JSON with status 200.
function answers(...list) {
  const calls = [];
  const fetchFn = async url => {
    calls.push(url);
    const a = list[Math.min(calls.length - 1, list.length - 1)];
    if (a instanceof Error) throw a;
    if (typeof a === 'number') return { ok: a < 400, status: a, text: async () => 'not found' };
    return { ok: true, status: 200, text: async () => JSON.stringify(a) };
  };
  return { fetchFn, calls };
}

test('a page from a hall server that does not answer yet waits for it instead of working alone', async () => {
  for (const [label, first] of [['refused', new TypeError('Failed to fetch')], ['busy', 503]]) {
    const f = answers(first, first, HALL);
    const { info } = await chooseStore({ win, fetchFn: f.fetchFn });
    assert.deepEqual(info, HALL, label);
    assert.equal(f.calls.length, 3, label);
  }
});

test('an address that answers and is no hall server means working alone, at once', async () => {
  for (const [label, a] of [['404', 404], ['no hall', { ok: false }], ['a page, not JSON', 'x']]) {
    const f = label === 'a page, not JSON'
      ? { calls: [], fetchFn: async () => { f.calls.push(1); return { ok: true, status: 200, text: async () => '<!doctype html>' }; } }
      : answers(a);
    const { info } = await chooseStore({ win, fetchFn: f.fetchFn });
    assert.equal(info, null, label);
    assert.equal(f.calls.length, 1, label);
  }
});
