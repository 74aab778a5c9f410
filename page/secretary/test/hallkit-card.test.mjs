import { test } from 'node:test';
import assert from 'node:assert/strict';

// A loaded page as the kit sees it: three own scripts, the kit block, the styles.
const kit = JSON.stringify({ dir: 'livarta-sambo-set-zala', port: 8081, files: { 'server.py': 'print(1)\n', 'start.bat': '@echo off\r\n' } });
const el = text => ({ textContent: text });
globalThis.document = {
  title: 'Ливарта',
  querySelectorAll: sel => (sel === 'script[data-own]' ? ['e', 's', 'a'].map(el) : []),
  getElementById: id => (id === 'hallfiles' ? el(kit) : id === 'appcss' ? el('body{}') : null),
};
const { cards, buildKit, kitName } = await import('../card-hallkit.js');
const { setStore } = await import('../../data/store.js');
const { state } = await import('../../data/state.js');

test('the kit section: an open card in a bare browser, a collapsed one on a shared database, none on a hall server', () => {
  const cases = [
    ['local', /^<section class="card hallkit"><h2>Установить сеть зала<\/h2>/],
    ['db', /^<details class="card hallkit"><summary><h2>Работа без интернета: установить сеть зала<\/h2><\/summary>/],
  ];
  for (const [mode, re] of cases) {
    setStore({ mode });
    assert.match(String(cards.hallkit()), re, mode);
  }
  setStore({ mode: 'hall' });
  assert.equal(String(cards.hallkit()), '');
  setStore({ mode: 'local' });
  state.athletes = {};
  assert.doesNotMatch(String(cards.hallkit()), /id="f_hallData" checked/);
  state.athletes = { a: { id: 'a' } };
  const text = String(cards.hallkit());
  assert.match(text, /id="f_hallData" checked/);
  assert.match(text, /архив livarta-sambo-set-zala\.zip/);
  assert.match(text, /http:\/\/localhost:8081/);
  assert.equal(kitName(), 'livarta-sambo-set-zala.zip');
});

test('the data file comes only with settings and the box', async () => {
  const names = bytes => [...new TextDecoder().decode(bytes).matchAll(/livarta-sambo-set-zala\/[\w.-]+\/?/g)].map(m => m[0]);
  state.settings = null;
  assert.ok(!names(await buildKit(true)).includes('livarta-sambo-set-zala/turnir-data.json'));
  state.settings = { name: 'x', adminId: 'd' };
  assert.ok(names(await buildKit(true)).includes('livarta-sambo-set-zala/turnir-data.json'));
  assert.ok(!names(await buildKit(false)).includes('livarta-sambo-set-zala/turnir-data.json'));
  assert.ok(names(await buildKit(false)).includes('livarta-sambo-set-zala/index.html'));
});
