// The page inside a host environment with a shared database (window.claude):
// a stand-in host object plays the database, the user's rights and downloads.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, APP, watchErrors } from './lib/harness.mjs';
import { installHost } from './lib/host.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const URL = 'file://' + APP + '/index.html';
const J = (p, fn, arg) => p.evaluate(fn, arg);

test('shared database: chosen at start, becomes main, heartbeat, paced batches, downloads', { timeout: 60000 }, async () => {
  const ctx = await browser.newContext({ acceptDownloads: true });
  const p = await ctx.newPage();
  const errors = watchErrors(p);
  await p.addInitScript(installHost, {});
  await p.goto(URL);
  await p.waitForFunction(() => document.querySelector('#net')?.textContent === 'Общая база подключена');
  assert.equal(await J(p, () => window.__judo.store.mode), 'db');
  await p.click('[data-act=startNew]');
  const id = await J(p, () => window.__judo.access.id);
  await p.waitForFunction(i => window.__host.data.meta?.settings?.adminId === i, id);
  // the heartbeat reports this device to the main computer's table
  await p.waitForFunction(i => window.__host.data.devices?.[i]?.beat >= 1, id);
  // settings that arrive without a main computer: this device records itself
  await J(p, () => { const s = { ...window.__host.data.meta.settings }; delete s.adminId; window.__host.put('meta', 'settings', s); });
  await p.waitForFunction(i => window.__host.data.meta.settings.adminId === i, id);

  // many writes go one by one with progress toasts
  const n0 = await J(p, () => window.__host.writes.length);
  const seen = J(p, () => new Promise(r => {
    const t = document.getElementById('toast');
    new MutationObserver(() => { if (t.textContent === 'Запись: 10 из 12') r(true); }).observe(t, { childList: true, characterData: true, subtree: true });
  }));
  await J(p, () => window.__judo.shell.runBatch(Array.from({ length: 12 }, (_, i) => ({ col: 'athletes', id: 'b' + i, val: { id: 'b' + i } })), 'Запись'));
  assert.equal(await seen, true);
  const ws = await J(p, n => window.__host.writes.slice(n).filter(w => w[0].startsWith('athletes/')).map(w => w[0]), n0);
  assert.deepEqual(ws, Array.from({ length: 12 }, (_, i) => 'athletes/b' + i));

  // file save goes to the host's downloads first
  await J(p, () => window.__judo.shell.toast('-'));
  await J(p, () => window.__judo.shell.saveFile('a.json', '{}'));
  assert.deepEqual(await J(p, () => window.__host.saves), ['a.json']);
  assert.equal(await p.textContent('#toast'), '-', 'a host download says nothing');
  await J(p, () => { window.__host.saveFail = 'rate_limited'; });
  await J(p, () => window.__judo.shell.saveFile('b.json', '{}'));
  assert.equal(await p.textContent('#toast'), 'Подтвердите или закройте предыдущее сохранение');
  await J(p, () => { window.__host.saveFail = 'internal'; });
  const [dl] = await Promise.all([p.waitForEvent('download'), J(p, () => window.__judo.shell.saveFile('c.json', '{}'))]);
  assert.equal(dl.suggestedFilename(), 'c.json');
  assert.deepEqual(errors, []);
  await ctx.close();
});

test('a user who may only read: the indicator says so and writes are refused', { timeout: 30000 }, async () => {
  const ctx = await browser.newContext();
  const p = await ctx.newPage();
  await p.addInitScript(installHost, { readonly: true });
  await p.goto(URL);
  await p.waitForFunction(() => document.querySelector('#net')?.textContent === 'Только просмотр');
  await p.click('[data-act=startNew]');
  await p.waitForFunction(() => document.querySelector('#toast').textContent === 'Только просмотр: изменения не сохраняются.');
  assert.equal(await J(p, () => window.__host.writes.length), 0);
  assert.equal(await p.locator('.welcome').count(), 1);
  await ctx.close();
});

test('a read-only user in a running tournament writes nothing, not even its heartbeat, and hears no complaint', { timeout: 30000 }, async () => {
  const ctx = await browser.newContext();
  const p = await ctx.newPage();
  await p.clock.install();
  const settings = { sport: 'zeved', name: 'Кубок', adminId: 'd-main', ages: [] };
  await p.addInitScript(installHost, { readonly: true, data: { meta: { settings } } });
  await p.goto(URL);
  // another device is the main computer: this one waits, and may not even register itself
  await p.waitForFunction(() => window.__judo.store?.readonly === true && document.querySelector('.waiting'));
  await p.clock.runFor(21000);     // one heartbeat period; a toast would still show
  assert.equal(await J(p, () => window.__host.writes.length), 0);
  assert.equal(await p.isHidden('#toast'), true, await p.textContent('#toast'));
  await ctx.close();
});

test('a slow host database: after 5 s the offer to work in this browser alone', { timeout: 30000 }, async () => {
  const ctx = await browser.newContext();
  const p = await ctx.newPage();
  await p.clock.install();
  await p.addInitScript(installHost, { slow: true });
  await p.goto(URL);
  await p.waitForSelector('#hostwait');
  assert.equal(await p.textContent('#hostwait h2'), 'Подключаемся к общей базе турнира…');
  assert.equal(await p.locator('[data-act=hostSkip]').count(), 0);
  await p.clock.runFor(5100);
  await p.waitForSelector('[data-act=hostSkip]');
  assert.match(await p.textContent('#hostwait'), /Подключение идёт дольше обычного/);
  await p.click('[data-act=hostSkip]');
  await p.waitForFunction(() => document.querySelector('#net')?.textContent === 'Данные только в этом браузере');
  assert.equal(await J(p, () => window.__judo.store.mode), 'local');
  // nobody presses the button: after 15 s the page works without the database
  const q = await ctx.newPage();
  await q.clock.install();
  await q.addInitScript(installHost, { slow: true });
  await q.goto(URL);
  await q.waitForSelector('#hostwait');
  await q.clock.runFor(15100);
  await q.waitForFunction(() => document.querySelector('#net')?.textContent === 'Данные только в этом браузере');
  await ctx.close();
});
