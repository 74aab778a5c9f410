import { test } from 'node:test';
import assert from 'node:assert/strict';
import { linkPart, partLoader, startOrder } from '../loader.js';

test('a part names the parts it imports by their URLs, and nothing else changes', () => {
  const text = 'import{a as b}from"./c-X1.js";import"./c-Y.js";const s="./c-X.js";x(import("./c-X1.js"))';
  assert.equal(linkPart(text, { 'c-X1': 'blob:one', 'c-Y': 'blob:two' }),
    'import{a as b}from"blob:one";import"blob:two";const s="./c-X.js";x(import("blob:one"))');
});

// parts as the page holds them; the fakes record what the loader asked for
function fixture(fails = 0) {
  const log = [];
  const parts = {
    c: { deps: [], text: 'shared', src: null },
    app: { deps: ['c'], text: 'import"./c.js";start', src: null },
    later: { deps: ['c'], text: null, src: '/pageparts.json' },
    packed: { deps: [], text: 'PACKED', src: null, packed: true },
  };
  let n = 0;
  const { part } = partLoader(parts, {
    fetchJson: async src => { log.push('fetch ' + src); if (fails-- > 0) throw new Error('offline'); return { later: 'import"./c.js";rest' }; },
    makeUrl: text => { log.push('url ' + text); return 'blob:' + ++n; },
    load: async url => ({ url }),
    unpack: async t => t.toLowerCase(),
  });
  return { part, log };
}

test('the start part comes after what it imports; a shared part is made once for every part that imports it', async () => {
  const { part, log } = fixture();
  assert.deepEqual(await part('app'), { url: 'blob:2' });
  assert.deepEqual(log, ['url shared', 'url import"blob:1";start']);
  assert.deepEqual(await part('later'), { url: 'blob:3' });
  assert.deepEqual(log.slice(2), ['fetch /pageparts.json', 'url import"blob:1";rest']);
  assert.deepEqual(await part('packed'), { url: 'blob:4' });
  assert.equal(log.at(-1), 'url packed');
});

test('a part the server could not give is asked for again on the next use', async () => {
  const { part, log } = fixture(1);
  await assert.rejects(part('later'), /offline/);
  assert.deepEqual(await part('later'), { url: 'blob:2' });
  assert.deepEqual(log.filter(l => l.startsWith('fetch')).length, 2);
  await assert.rejects(part('nothing'), /no part nothing/);
});

test('the start part comes after every part it needs, each after the parts it imports', () => {
  const parts = { later: { deps: ['c1'] }, app: { deps: ['c2', 'c1'] }, c2: { deps: ['c1'] }, c1: { deps: [] } };
  assert.deepEqual(startOrder(parts), ['c1', 'c2', 'app']);
});
