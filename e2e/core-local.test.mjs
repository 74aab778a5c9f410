// The page opened from disk: this browser's own store, windows in step, the
// fatal-error banner.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, APP, watchErrors } from './lib/harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const URL = 'file://' + APP + '/index.html';

test('from a file: the local store, and two windows see each other\'s changes', { timeout: 60000 }, async () => {
  const ctx = await browser.newContext({ viewport: { width: 1366, height: 768 } });
  const [a, b] = [await ctx.newPage(), await ctx.newPage()];
  const errors = [...watchErrors(a), ...watchErrors(b)];
  await a.goto(URL);
  await b.goto(URL);
  for (const p of [a, b]) {
    await p.waitForSelector('.welcome');
    assert.equal(await p.evaluate(() => window.__judo.store.mode), 'local');
    assert.equal(await p.textContent('#net'), 'Данные только в этом браузере');
  }
  await a.click('[data-act=startNew]');
  await b.waitForSelector('form[data-submit=saveTurnir]');
  await b.fill('input[name=name]', 'Кубок «Дружба» <b>2026</b>');
  await b.fill('input[name=tatami]', '2');
  await b.click('form[data-submit=saveTurnir] button.pri');
  await a.waitForFunction(() => document.querySelector('.brand .tname')?.textContent === 'Кубок «Дружба» <b>2026</b>');
  assert.equal(await a.locator('.screens tr').count(), 3, 'two mats and the info board');
  const key = await a.evaluate(() => window.__judo.store.key);
  assert.equal(key, 'judo-turnir-v1-sambo');
  // the other window's storage shows the save a moment after its message
  await a.waitForFunction(k => JSON.parse(localStorage.getItem(k)).meta.settings.tatami === 2, key);
  const stored = await a.evaluate(k => JSON.parse(localStorage.getItem(k)).meta.settings, key);
  assert.deepEqual([stored.tatami, stored.tatamiSet, stored.sport], [2, true, 'zeved']);
  // after a reload the tournament is still there
  await a.reload();
  await a.waitForFunction(() => document.querySelector('.brand .tname')?.textContent?.startsWith('Кубок'));
  assert.deepEqual(errors, []);
  await ctx.close();
});

test('an uncaught error shows the banner once; harmless ones none', { timeout: 30000 }, async () => {
  const ctx = await browser.newContext();
  const p = await ctx.newPage();
  await p.goto(URL);
  await p.waitForSelector('#net');
  const ignored = [
    () => setTimeout(() => { throw new Error('ResizeObserver loop completed with undelivered notifications.'); }),
    () => { Promise.reject(Object.assign(new Error('declined'), { code: 'declined' })); },
  ];
  for (const fn of ignored) await p.evaluate(fn);
  await p.evaluate(() => new Promise(r => setTimeout(r, 50)));
  assert.equal(await p.locator('.fatal').count(), 0);
  await p.evaluate(() => { setTimeout(() => { throw new Error('boom <one>'); }); });
  await p.waitForSelector('.note.bad.fatal');
  await p.evaluate(() => { Promise.reject(new Error('boom two')); setTimeout(() => { throw new Error('boom three'); }); });
  await p.evaluate(() => new Promise(r => setTimeout(r, 50)));
  assert.equal(await p.locator('.fatal').count(), 1);
  assert.match(await p.textContent('.fatal code'), /^(Uncaught Error: )?boom <one>$/);
  assert.equal(await p.locator('.fatal button[data-act=reload]').textContent(), 'Обновить страницу');
  await ctx.close();
});
