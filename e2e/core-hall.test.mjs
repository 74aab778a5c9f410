// The page served by the hall server: the first window becomes the main
// computer, another device waits with its code until it is granted a screen,
// refused writes, the PIN handover, and the server going away for a while.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, watchErrors, steadyPort } from './lib/harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const J = (p, fn, arg) => p.evaluate(fn, arg);
const tabsOf = p => p.$$eval('#top .tabs button', bs => bs.map(b => b.dataset.r));

// The same documents, whatever order their keys came in.
const canon = v => (v && typeof v === 'object' && !Array.isArray(v)
  ? Object.fromEntries(Object.keys(v).sort().map(k => [k, canon(v[k])])) : Array.isArray(v) ? v.map(canon) : v);

async function openPage(url, frag = '') {
  const ctx = await browser.newContext({ viewport: { width: 1366, height: 768 } });
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  await page.goto(url + '/' + frag);
  await page.waitForFunction(() => window.__judo && window.__judo.shell.renders() > 0);
  return { ctx, page, errors };
}

test('main computer, waiting device, grant, refused write, PIN handover', { timeout: 90000 }, async () => {
  const srv = await startServer({ remoteOnly: true });
  try {
    const A = await openPage(srv.url);
    const a = A.page;
    assert.equal(await J(a, () => window.__judo.store.mode), 'hall');
    assert.equal(await a.textContent('#net'), 'Сеть зала подключена');
    await a.click('[data-act=startNew]');
    await a.waitForSelector('form[data-submit=saveTurnir]');
    const aId = await J(a, () => window.__judo.access.id);
    assert.equal(await J(a, () => window.__judo.state.settings.adminId), aId);

    // a second device waits with its code and the screen it asks for
    const B = await openPage(srv.url, '#turnir');
    const b = B.page;
    await b.waitForSelector('.waiting');
    assert.equal(await b.textContent('.waiting h2'), 'Устройство ждёт доступа');
    const bAccess = await J(b, () => ({ id: window.__judo.access.id, code: window.__judo.access.code }));
    assert.equal(await b.textContent('.waiting .code'), bAccess.code);
    assert.match(await b.textContent('.waiting'), /Устройство просит: Секретарь \(все разделы\)/);
    assert.equal(await b.locator('#top .tabs').count(), 0);
    // its heartbeat reaches the main computer
    await a.waitForFunction(id => window.__judo.state.devices[id]?.want === 'full', bAccess.id);
    const dev = await J(a, id => window.__judo.state.devices[id], bAccess.id);
    assert.match(dev.label, /^Linux, Chrome$/);
    assert.equal(dev.w, '1366×768');

    // granted the secretary's screen: every tab but the device connection tab
    await J(a, id => window.__judo.store.set('grants', id, { role: 'full', extra: [], revoked: false, at: Date.now() }), bAccess.id);
    await b.waitForSelector('form[data-submit=saveTurnir]');
    const aTabs = await tabsOf(a), bTabs = await tabsOf(b);
    assert.deepEqual(bTabs, aTabs.filter(k => k !== 'svyaz'));
    assert.ok(bTabs.includes('turnir'));

    // the secretary edits the tournament; the main computer sees it
    await b.fill('input[name=name]', 'Первенство города');
    await b.click('form[data-submit=saveTurnir] button.pri');
    await a.waitForFunction(() => window.__judo.state.settings.name === 'Первенство города');

    // a write the page refuses: nothing written, the toast says why
    await J(b, () => window.__judo.store.set('grants', 'someone', { role: 'full' }));
    await b.waitForFunction(() => !document.querySelector('#toast').hidden);
    assert.equal(await b.textContent('#toast'), 'Нет доступа к изменению. Доступ выдаёт главный компьютер.');
    assert.equal(await J(b, () => 'someone' in window.__judo.state.grants), false);

    // switched off: "Доступ закрыт"
    await J(a, id => window.__judo.store.set('grants', id, { role: '', revoked: true, at: Date.now() }), bAccess.id);
    await b.waitForFunction(() => document.querySelector('.waiting h2')?.textContent === 'Доступ закрыт');

    // the main computer sets a PIN (the form as the device tab shows it, outside the view so that no redraw takes it away)
    const pinForm = () => J(a, () => { document.getElementById('pinf')?.remove(); document.body.insertAdjacentHTML('beforeend',
      '<form data-submit="setPin" id="pinf"><input type="password" name="pin"><button>Сохранить PIN</button></form>'); });
    await pinForm();
    await a.fill('#pinf input', '12');
    await a.click('#pinf button');
    await a.waitForFunction(() => document.querySelector('#toast').textContent === 'PIN должен быть не короче 4 цифр');
    await pinForm();
    await a.fill('#pinf input', '4817');
    await a.click('#pinf button');
    await a.waitForFunction(() => document.querySelector('#toast').textContent === 'PIN сохранён');
    // the server never hands the PIN out: devices only learn that one is set
    await b.waitForFunction(() => window.__judo.state.settings.adminPin === true);
    await a.waitForFunction(() => window.__judo.state.settings.adminPin === true);
    const raw = await (await fetch(srv.url + '/api/changes?since=-1')).text();
    assert.doesNotMatch(raw, /"adminPin":"/);

    // the other device takes the main role over with the PIN
    await b.click('.waiting summary');
    await b.fill('.waiting input[name=pin]', '1111');
    await b.click('.waiting button.pri');
    await b.waitForFunction(() => document.querySelector('#toast').textContent === 'Неверный PIN');
    await b.fill('.waiting input[name=pin]', '4817');
    await b.click('.waiting button.pri');
    await b.waitForFunction(() => document.querySelector('#toast').textContent === 'Этот компьютер стал главным');
    await b.waitForSelector('form[data-submit=saveTurnir]');
    await a.waitForFunction(id => window.__judo.state.settings.adminId === id, bAccess.id);
    // the old main computer has no grant now: it waits like any device
    await a.waitForSelector('.waiting');
    // a settings write by the new main computer keeps the PIN on the server
    await b.fill('input[name=name]', 'Первенство города, финал');
    await b.click('form[data-submit=saveTurnir] button.pri');
    await a.waitForFunction(() => window.__judo.state.settings.name === 'Первенство города, финал');
    assert.equal(await J(a, () => window.__judo.state.settings.adminPin), true);

    assert.deepEqual([...A.errors, ...B.errors], []);
    await A.ctx.close(); await B.ctx.close();
  } finally {
    await srv.stop();
    srv.cleanup();
  }
});

test('the server away for 10 s: the indicator says so, every write arrives afterwards', { timeout: 300000 }, async () => {
  let srv = await startServer({ port: await steadyPort() });
  const dir = srv.dir, port = srv.port;
  const long = { timeout: 90000 };     // a loaded machine is slow, never wrong: wait for the condition
  try {
    const A = await openPage(srv.url), B = await openPage(srv.url);
    const [a, b] = [A.page, B.page];
    await a.click('[data-act=startNew]');
    await b.waitForSelector('form[data-submit=saveTurnir]', long);
    await srv.stop();
    const away = Date.now();
    for (const p of [a, b]) await p.waitForFunction(() => document.querySelector('#net').textContent === 'Нет связи с сервером зала', null, long);
    assert.equal(await a.getAttribute('#net', 'class'), 'net bad');
    // work goes on while the server is away
    await a.fill('input[name=name]', 'Турнир без сети');
    await a.click('form[data-submit=saveTurnir] button.pri');
    await J(a, () => {
      const s = window.__judo.store;
      for (let i = 0; i < 30; i++) s.set('athletes', 'off' + i, { id: 'off' + i, name: 'Спортсмен ' + i, g: 'm', status: 'reg' });
    });
    await J(b, () => window.__judo.store.set('athletes', 'fromB', { id: 'fromB', name: 'Второе окно', g: 'f', status: 'reg' }));
    assert.equal(await J(a, () => window.__judo.state.settings.name), 'Турнир без сети');
    // the pages keep retrying while the server stays away for the whole 10 s
    await new Promise(r => setTimeout(r, Math.max(0, 10000 - (Date.now() - away))));
    for (const p of [a, b]) assert.equal(await J(p, () => window.__judo.store.fail), true);
    assert.ok(await J(a, () => window.__judo.store.queued + window.__judo.store.flying) >= 31, 'nothing of it was sent');
    srv = await startServer({ dir, port });
    // the restarted server counts from 0 and is soon past the revision the pages
    // knew: other devices' writes that reach it first must not be missed
    const early = Array.from({ length: 40 }, (_, i) => ({ col: 'athletes', id: 'early' + i, val: { id: 'early' + i, name: 'Ранний ' + i, g: 'm', status: 'reg' } }));
    const w = await fetch(srv.url + '/api/setm', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ items: early }) });
    assert.deepEqual((await w.json()).denied, []);
    for (const p of [a, b]) {
      await p.waitForFunction(() => document.querySelector('#net').textContent === 'Сеть зала подключена', null, long);
      await p.waitForFunction(() => Object.keys(window.__judo.state.athletes).length === 71 && window.__judo.state.settings?.name === 'Турнир без сети', null, long);
    }
    // both windows hold the same documents (the order they arrived in may differ)
    const snap = p => J(p, () => [window.__judo.state.settings, window.__judo.state.athletes]);
    assert.deepEqual(canon(await snap(b)), canon(await snap(a)));
    const full = (await (await fetch(srv.url + '/api/changes?since=-1')).json()).full;
    assert.equal(Object.keys(full.athletes).length, 71);
    assert.equal(full.meta.settings.name, 'Турнир без сети');
    assert.deepEqual([...A.errors, ...B.errors], []);
    await A.ctx.close(); await B.ctx.close();
  } finally {
    await srv.stop();
    srv.cleanup();
  }
});

test('screens without a grant or by display rights: participants board, a scoreboard beside a granted remote', { timeout: 90000 }, async () => {
  const srv = await startServer({ remoteOnly: true });
  try {
    const A = await openPage(srv.url);
    const a = A.page;
    await a.click('[data-act=startNew]');
    await a.waitForSelector('form[data-submit=saveTurnir]');

    // the participants' board opens without a grant and stays anonymous
    const U = await openPage(srv.url, '#uchtablo');
    await U.page.waitForFunction(() => window.__judo.state.settings && window.__judo.ui.route === 'uchtablo');
    assert.equal(await U.page.locator('.waiting').count(), 0);
    assert.equal(await J(U.page, () => window.__judo.access.beat), 0);
    assert.equal(await J(U.page, () => document.body.classList.contains('full')), true);

    // a device granted the remote of mat 1 opens the scoreboard of mat 1 in a second window
    const R = await openPage(srv.url, '#tatami-1');
    const r = R.page;
    await r.waitForSelector('.waiting');
    const rId = await J(r, () => window.__judo.access.id);
    await J(a, id => window.__judo.store.set('grants', id, { role: 'tatami-1', extra: [], revoked: false, at: Date.now() }), rId);
    await r.waitForFunction(() => window.__judo.ui.route === 'tatami' && !document.querySelector('.waiting'));
    assert.equal(await r.locator('#top .tabs').count(), 0, 'a mat remote has no tabs');
    const r2 = await R.ctx.newPage();
    await r2.goto(srv.url + '/#tablo-1');
    await r2.waitForFunction(() => window.__judo.ui.route === 'tablo' && window.__judo.ui.tat === 1 && window.__judo.state.settings);
    assert.equal(await J(r2, () => window.__judo.access.id), rId, 'one device, two windows');
    assert.equal(await r2.locator('.winpend').count(), 0);
    // asking for another mat's remote there shows the granted screen with a note
    await J(r2, () => { location.hash = '#tatami-2'; });
    await r2.waitForSelector('.note.winpend');
    assert.deepEqual(await J(r2, () => [window.__judo.ui.route, window.__judo.ui.tat]), ['tatami', 1]);
    assert.match(await r2.textContent('.winpend'), /Это окно просит экран «Пульт ковра 2»/);
    await a.waitForFunction(id => window.__judo.state.devices[id]?.want === 'tatami-2', rId);
    await A.ctx.close(); await U.ctx.close(); await R.ctx.close();
  } finally {
    await srv.stop();
    srv.cleanup();
  }
});

test('until the server has answered, a window decides nothing: no welcome screen, no tabs, no «подключена»', { timeout: 60000 }, async () => {
  const srv = await startServer();
  try {
    const A = await openPage(srv.url);
    await A.page.click('[data-act=startNew]');
    await J(A.page, () => { const { state, store } = window.__judo; store.set('meta', 'settings', { ...state.settings, name: 'Кубок зала' }); });
    await A.page.waitForSelector('.brand .tname');

    // the first answer of the server is held back
    const ctx = await browser.newContext({ viewport: { width: 1366, height: 768 } });
    const b = await ctx.newPage();
    let release;
    const held = new Promise(r => { release = r; });
    await b.route('**/api/changes?since=-1', async route => { await held; await route.continue(); });
    await b.goto(srv.url + '/');
    await b.waitForFunction(() => window.__judo && window.__judo.store && window.__judo.shell.renders() > 0);
    assert.equal((await b.textContent('#view')).trim(), 'Загружаем программу…');
    assert.equal(await b.locator('[data-act=startNew], #top .tabs, .waiting').count(), 0);
    assert.notEqual(await b.textContent('#net'), 'Сеть зала подключена');
    release();
    await b.waitForSelector('form[data-submit=saveTurnir]');
    assert.equal(await b.inputValue('form[data-submit=saveTurnir] [name=name]'), 'Кубок зала');
    assert.equal(await b.textContent('#net'), 'Сеть зала подключена');
    assert.equal(await J(A.page, () => window.__judo.state.settings.name), 'Кубок зала');
    await ctx.close(); await A.ctx.close();
  } finally {
    await srv.stop();
    srv.cleanup();
  }
});
