// Nobody takes the hall: after «Очистить турнир» on the main computer, a phone
// the main computer had granted every section tries to start its own
// tournament and so become the main computer. The hall server refuses it and
// the main computer keeps control (real server, every browser a remote device).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, watchErrors } from './lib/harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const J = (p, fn, arg) => p.evaluate(fn, arg);

async function openPage(url, frag, opts) {
  const ctx = await browser.newContext(opts);
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  await page.goto(url + '/' + frag);
  await page.waitForFunction(() => window.__judo && window.__judo.shell.renders() > 0);
  return { ctx, page, errors };
}

async function answer(page, text) {
  await page.waitForSelector('#modal:not([hidden]) .dlg-t');
  assert.equal(await page.textContent('#modal .dlg-t'), text);
  await page.click('[data-act=askYes]');
}

test('a phone cannot take over the hall after the tournament is cleared', { timeout: 120000 }, async () => {
  const srv = await startServer({ remoteOnly: true });
  const stored = async () => (await (await fetch(srv.url + '/api/changes?since=-1')).json()).full;
  try {
    const A = await openPage(srv.url, '', { viewport: { width: 1366, height: 768 } });
    const a = A.page;
    await a.click('[data-act=startNew]');
    await a.waitForSelector('form[data-submit=saveTurnir]');
    const aId = await J(a, () => window.__judo.access.id);

    const B = await openPage(srv.url, '#turnir', { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
    const b = B.page;
    await b.waitForSelector('.waiting');
    const bId = await J(b, () => window.__judo.access.id);
    await a.waitForFunction(id => !!window.__judo.state.devices[id], bId);
    await J(a, id => window.__judo.store.set('grants', id, { role: 'full', extra: [], revoked: false, at: Date.now() }), bId);
    await b.waitForSelector('form[data-submit=saveTurnir]');

    // The main computer clears the tournament: both see the welcome screen.
    await J(a, () => window.__judo.shell.nav('turnir'));
    await a.click('.backup [data-act=clearAll]');
    await answer(a, 'Удалить всех участников, сетки и результаты этого турнира? Это нельзя отменить.');
    await a.waitForSelector('.welcome');
    await b.waitForSelector('.welcome');

    // The phone starts a tournament of its own: its settings naming it are refused.
    const refused = b.waitForResponse(r => r.url().includes('/api/set'));
    await b.tap('[data-act=startNew]');
    const reply = await refused;
    const body = await reply.json();
    assert.ok(reply.status() === 403 || body.denied.includes('meta/settings'), JSON.stringify(body));
    // And straight at the API with its own device key: 403.
    const direct = await J(b, async id => (await fetch('/api/set', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Device': id, 'X-Device-Key': localStorage.getItem('dm-device-key') },
      body: JSON.stringify({ col: 'meta', id: 'settings', val: { adminId: id, name: 'Мой турнир' } }),
    })).status, bId);
    assert.equal(direct, 403);
    const grant = await J(b, async id => (await fetch('/api/set', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Device': id, 'X-Device-Key': localStorage.getItem('dm-device-key') },
      body: JSON.stringify({ col: 'grants', id: 'someone', val: { role: 'full' } }),
    })).status, bId);
    assert.equal(grant, 403);
    assert.equal((await stored()).meta.settings, undefined);

    // The main computer's next tournament is its own, and it still hands out screens.
    await a.click('[data-act=startNew]');
    await a.waitForSelector('form[data-submit=saveTurnir]');
    const until = Date.now() + 20000;
    while ((await stored()).meta.settings?.adminId !== aId && Date.now() < until) await new Promise(r => setTimeout(r, 100));
    assert.equal((await stored()).meta.settings.adminId, aId);
    await J(a, id => window.__judo.store.set('grants', id, { role: 'info', extra: [], revoked: false, at: Date.now() }), bId);
    while ((await stored()).grants[bId]?.role !== 'info' && Date.now() < until) await new Promise(r => setTimeout(r, 100));
    assert.equal((await stored()).grants[bId].role, 'info');
    assert.deepEqual(A.errors.filter(e => !/403|Forbidden/.test(e)), []);
    await A.ctx.close();
    await B.ctx.close();
  } finally {
    await srv.kill();
    srv.cleanup();
  }
});
