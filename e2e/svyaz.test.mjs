// The device connection tab against the real hall server, every browser a
// remote device (HALL_REMOTE_ONLY): the main computer grants, extends, changes
// and revokes what a device may do, and the server agrees; the QR codes of the
// screens are read back by a real reader (zbarimg) from a screenshot and from
// the downloaded PNG, and each names exactly its link.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, cpSync, writeFileSync, mkdirSync, readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, launchBrowser, watchErrors, steadyPort, APP, ROOT } from './lib/harness.mjs';
import { JE } from '../page/engine/index.js';

const SHOTS = join(ROOT, 'e2e', 'shots');
let browser;
before(async () => { browser = await launchBrowser(); mkdirSync(SHOTS, { recursive: true }); });
after(async () => { await browser?.close(); });

// A tournament with two mats whose main computer is the device "main-dev".
async function hall(remoteOnly = true) {
  const dir = mkdtempSync(join(tmpdir(), 'hall-svyaz-'));
  cpSync(APP, dir, { recursive: true });
  const s = JE.DEFAULT_SETTINGS(2026, 'zeved');
  Object.assign(s, { name: 'Кубок города', date: '2026-12-16', tatami: 2, tatamiSet: true, adminId: 'main-dev' });
  writeFileSync(join(dir, 'turnir-data.json'), JSON.stringify({ meta: { settings: s }, athletes: {}, cats: {}, tatami: {}, devices: {}, grants: {}, archive: {} }));
  return startServer({ dir, remoteOnly, port: await steadyPort() });
}

async function open(srv, device, frag, ctx) {
  const context = ctx || await browser.newContext({ viewport: { width: 1366, height: 900 } });
  // (a window that starts blank, as a new window does, has no storage to set)
  if (!ctx) await context.addInitScript(dev => { if (location.protocol.startsWith('http')) localStorage.setItem('dm-device', dev); }, device);
  const page = await context.newPage();
  const errors = watchErrors(page);
  await page.goto(srv.url + '/' + frag);
  await page.waitForFunction(() => window.__judo && window.__judo.shell.renders() > 0);
  return { ctx: context, page, errors };
}

const row = (page, id) => page.locator(`tr[data-dev="${id}"]`);
const grantOf = (page, id) => page.evaluate(i => window.__judo.state.grants[i] || null, id);
// A write straight to the server under this device's id and key, past the page's own check.
const rawWrite = (page, col, id, val) => page.evaluate(async ([c, i, v]) => {
  try { await window.__judo.store.request('POST', '/api/set', JSON.stringify({ col: c, id: i, val: v })); return 'ok'; } catch (e) { return e.message; }
}, [col, id, val]);

test('a device asks, is granted, gets an extra window, another screen, and is switched off', { timeout: 120000 }, async () => {
  const srv = await hall();
  const M = await open(srv, 'main-dev', '#svyaz');
  const D = await open(srv, 'dev-b', '#tatami-2');
  const E = await open(srv, 'dev-e', '#tatami-5');
  try {
    const m = M.page, d = D.page;
    await d.locator('.waiting').waitFor();
    const code = await d.evaluate(() => window.__judo.access.code);
    assert.equal(await d.locator('.waiting .code').innerText(), code);

    // the main computer lists it, waiting, with the screen it asks for
    const r = row(m, 'dev-b');
    await r.filter({ hasText: 'просит: Пульт ковра 2' }).waitFor();
    assert.equal(await r.locator('.dcode').innerText(), code);
    assert.match(await r.innerText(), /ждёт доступа/);
    assert.match(await r.innerText(), /на связи/);
    // a mat beyond the tournament's two is not offered
    await row(m, 'dev-e').waitFor();
    assert.doesNotMatch(await row(m, 'dev-e').innerText(), /просит/);
    assert.equal(await row(m, 'dev-e').locator('[data-act=devAllow]').count(), 0);

    // «Разрешить»: the remote of mat 2 within a second
    await r.locator('[data-act=devAllow]').click();
    await d.locator('.remote[data-mat="2"]').waitFor({ timeout: 1000 });
    await m.locator('#toast').filter({ hasText: 'Доступ выдан: Пульт ковра 2' }).waitFor();
    const g = await grantOf(m, 'dev-b');
    assert.equal(g.role, 'tatami-2');
    assert.equal(g.revoked, false);
    assert.equal(await rawWrite(d, 'tatami', 't2', { matchId: 'x', seq: 1 }), 'ok');
    assert.match(await rawWrite(d, 'tatami', 't1', { matchId: 'x', seq: 1 }), /403/);

    // a second window of the same device asks for the weigh-in remote
    const D2 = await open(srv, 'dev-b', '#vesy', D.ctx);
    await D2.page.locator('.winpend').waitFor();
    assert.match(await rawWrite(D2.page, 'athletes', 'x1', { id: 'x1', name: 'Тест' }), /403/);
    await r.filter({ hasText: 'ещё окно просит: Взвешивание — пульт' }).waitFor();
    await r.getByRole('button', { name: 'Разрешить и это окно' }).click();
    await D2.page.locator('.winpend').waitFor({ state: 'detached' });
    assert.deepEqual((await grantOf(m, 'dev-b')).extra, ['vesy']);
    assert.equal(await rawWrite(D2.page, 'athletes', 'x1', { id: 'x1', name: 'Тест' }), 'ok');
    await r.locator('.extras').filter({ hasText: 'Ещё окна: Взвешивание — пульт' }).waitFor();
    await r.locator('[data-act=devExtraDel]').click();
    await D2.page.locator('.winpend').waitFor();
    assert.deepEqual((await grantOf(m, 'dev-b')).extra, []);
    await D2.page.close();

    // the selector: the award group's screen instead of the remote
    await r.locator('select[data-chg=devRole]').selectOption('nagrada');
    await m.locator('#toast').filter({ hasText: 'Назначено: Наградная группа — пульт' }).waitFor();
    await d.waitForFunction(() => window.__judo.ui.route === 'nagrada');
    assert.deepEqual(await d.$$eval('#top .tabs button', bs => bs.map(b => b.dataset.r)), ['nagrada', 'itogi']);
    assert.match(await rawWrite(d, 'tatami', 't2', { matchId: 'y', seq: 2 }), /403/);
    // it asks for the remote again
    await r.filter({ hasText: 'ещё окно просит: Пульт ковра 2' }).waitFor();

    // «Отключить» after the confirmation: closed, and the server refuses it
    await r.getByRole('button', { name: 'Отключить' }).click();
    assert.match(await m.locator('.dlg-t').innerText(), new RegExp('Отключить устройство ' + code + '\\? Оно перестанет'));
    await m.locator('[data-act=askYes]').click();
    await d.locator('.waiting h2').filter({ hasText: 'Доступ закрыт' }).waitFor();
    await r.filter({ hasText: 'отключено' }).waitFor();
    assert.equal(await r.locator('select[data-chg=devRole]').inputValue(), '');
    assert.match(await rawWrite(d, 'cats', 'c1', { id: 'c1' }), /403/);
    assert.match(await rawWrite(d, 'tatami', 't2', { matchId: 'z', seq: 3 }), /403/);
    // its own device document stays writable: it still reports itself
    assert.equal(await rawWrite(d, 'devices', 'dev-b', { label: 'x', beat: 99, want: 'tatami-2', route: 'tatami-2', w: '1×1' }), 'ok');
    // a heartbeat alone does not redraw the table (a role list the secretary has open stays open)
    await m.waitForFunction(() => (window.__judo.state.devices['dev-b'] || {}).beat === 99);
    const settled = () => m.evaluate(() => new Promise(res => setTimeout(() => res(window.__judo.shell.renders()), 50)));
    const drawn = await settled();
    assert.equal(await rawWrite(d, 'devices', 'dev-b', { label: 'x', beat: 100, want: 'tatami-2', route: 'tatami-2', w: '1×1' }), 'ok');
    await m.waitForFunction(() => window.__judo.state.devices['dev-b'].beat === 100);
    assert.equal(await settled(), drawn, 'a heartbeat redrew the device table');

    // «Без доступа» in the selector does the same; choosing a screen gives it back
    await r.locator('select[data-chg=devRole]').selectOption('tatami-2');
    await d.locator('.remote[data-mat="2"]').waitFor();
    await r.locator('select[data-chg=devRole]').selectOption('');
    await m.locator('#toast').filter({ hasText: 'Доступ отключён' }).waitFor();
    await d.locator('.waiting h2').filter({ hasText: 'Доступ закрыт' }).waitFor();

    // the PIN of the main computer
    await m.locator('details.pin summary').click();
    // a redraw (data from another device) leaves the unfolded form unfolded
    await m.evaluate(() => window.__judo.shell.renderNow());
    assert.equal(await m.locator('details.pin').evaluate(d => d.open), true);
    await m.fill('details.pin input[name=pin]', '12');
    await m.locator('details.pin button').click();
    await m.locator('#toast').filter({ hasText: 'PIN должен быть не короче 4 цифр' }).waitFor();
    await m.fill('details.pin input[name=pin]', '4321');
    await m.locator('details.pin button').click();
    await m.locator('#toast').filter({ hasText: 'PIN сохранён' }).waitFor();
    await m.locator('details.pin summary').filter({ hasText: 'PIN главного компьютера (задан)' }).waitFor();

    await m.screenshot({ path: join(SHOTS, 'svyaz-devices.png'), fullPage: true });
    for (const p of [M, D, E]) assert.deepEqual(p.errors, []);
  } finally {
    for (const p of [M, D, E]) await p.ctx.close();
    await srv.stop();
  }
});

test('the main computer names a device: the name stays with its grant through reloads and shows on the device', { timeout: 120000 }, async () => {
  const srv = await hall();
  const M = await open(srv, 'main-dev', '#svyaz');
  const D = await open(srv, 'dev-tv', '#tatami-1');
  try {
    const m = M.page, d = D.page;
    const r = row(m, 'dev-tv');
    await r.filter({ hasText: 'просит: Пульт ковра 1' }).waitFor();
    await r.locator('input.dname').fill('ТВ у ковра 1');
    await r.locator('input.dname').press('Enter');
    await r.locator('.ask').filter({ hasText: '«ТВ у ковра 1» просит: Пульт ковра 1' }).waitFor();
    await d.locator('.waiting .dev-name').filter({ hasText: 'Это устройство: ТВ у ковра 1' }).waitFor();
    // only the main computer writes grants: the device cannot name itself
    assert.match(await rawWrite(d, 'grants', 'dev-tv', { role: '', revoked: false, name: 'Я главный' }), /403/);
    // granting keeps the name; a reload of the main computer shows it again
    await r.locator('[data-act=devAllow]').click();
    await d.locator('.remote[data-mat="1"]').waitFor();
    assert.equal((await grantOf(m, 'dev-tv')).name, 'ТВ у ковра 1');
    await m.reload();
    assert.equal(await row(m, 'dev-tv').locator('input.dname').inputValue(), 'ТВ у ковра 1');
    await m.screenshot({ path: join(SHOTS, 'svyaz-named.png') });
    for (const p of [M, D]) assert.deepEqual(p.errors, []);
  } finally {
    for (const p of [M, D]) await p.ctx.close();
    await srv.stop();
  }
});

test('rehearsing on the main computer: a window of it plays another device, and the main computer keeps every right', { timeout: 120000 }, async () => {
  const srv = await hall(false);                  // every browser here is on the server's own computer
  const M = await open(srv, 'main-dev', '#svyaz');
  try {
    const m = M.page;
    const [popup] = await Promise.all([
      M.ctx.waitForEvent('page'),
      m.locator('.scard[data-key="tatami-2"] [data-act=rehearse]').click(),
    ]);
    const P = { page: popup, errors: watchErrors(popup) };
    await popup.locator('.waiting').waitFor();
    const id = await popup.evaluate(() => window.__judo.access.id);
    assert.notEqual(id, 'main-dev', 'the rehearsal window has an identity of its own');
    assert.equal(await m.evaluate(() => localStorage.getItem('dm-device')), 'main-dev');
    // the server treats it as another computer: no write before a grant
    assert.match(await rawWrite(popup, 'cats', 'c1', { id: 'c1' }), /403/);
    assert.match(await rawWrite(popup, 'meta', 'settings', { adminId: id }), /403/);
    // the main computer sees it ask, grants it, and stays main
    await row(m, id).filter({ hasText: 'просит: Пульт ковра 2' }).waitFor();
    await row(m, id).locator('[data-act=devAllow]').click();
    await popup.locator('.remote[data-mat="2"]').waitFor();
    assert.equal(await rawWrite(popup, 'tatami', 't2', { matchId: 'x', seq: 1 }), 'ok');
    assert.match(await rawWrite(popup, 'tatami', 't1', { matchId: 'x', seq: 1 }), /403/);
    // a reload of the rehearsal window keeps its device
    await popup.reload();
    await popup.locator('.remote[data-mat="2"]').waitFor();
    assert.equal(await popup.evaluate(() => window.__judo.access.id), id);
    assert.equal(await rawWrite(m, 'tatami', 't1', { matchId: 'y', seq: 1 }), 'ok');
    assert.equal(await m.locator('#top .tabs button[data-r="svyaz"]').count(), 1);
    // the header alone takes trust away and never gives it: a request from
    // another computer stays without rights with it or without it
    const r = await fetch(srv.url + '/api/ping', { headers: { 'X-As-Device': '1' } });
    assert.equal((await r.json()).local, false);
    assert.equal((await (await fetch(srv.url + '/api/ping')).json()).local, true);
    assert.deepEqual(M.errors.concat(P.errors), []);
  } finally {
    await M.ctx.close();
    await srv.stop();
  }
});

test('after the main computer reloads, a device switched off long before is never shown on line', { timeout: 120000 }, async () => {
  const srv = await hall();
  const M = await open(srv, 'main-dev', '#svyaz');
  const D = await open(srv, 'dev-off', '#tatami-1');
  const E = await open(srv, 'dev-live', '#tatami-2');
  let M2;
  try {
    for (const id of ['dev-off', 'dev-live']) await row(M.page, id).filter({ hasText: 'на связи' }).waitFor();
    await D.ctx.close();                                     // switched off
    await M.page.close();
    // the main computer's window starts again, its clock in the test's hands
    const page = await M.ctx.newPage();
    await page.clock.install();
    await page.goto(srv.url + '/#svyaz');
    M2 = { page, errors: watchErrors(page) };
    const line = id => row(page, id).locator('.line').innerText();
    await row(page, 'dev-off').waitFor();
    assert.equal(await line('dev-off'), 'проверяем…');
    // the live device beats again: on line; the other never beats
    const beat = await E.page.evaluate(() => window.__judo.state.devices['dev-live'].beat);
    assert.equal(await rawWrite(E.page, 'devices', 'dev-live', { label: 'x', beat: beat + 1, want: 'tatami-2', route: 'tatami-2', w: '1×1' }), 'ok');
    await row(page, 'dev-live').locator('.line').filter({ hasText: /^на связи$/ }).waitFor();
    assert.equal(await line('dev-off'), 'проверяем…');
    assert.equal(await row(page, 'dev-off').getByRole('button', { name: 'Убрать из списка' }).count(), 0, 'not while it is being checked');
    await page.clock.fastForward(51000);
    await row(page, 'dev-off').locator('.line').filter({ hasText: /^не на связи$/ }).waitFor();
    // off line and without access: it can leave the list, its document deleted on the server
    await row(page, 'dev-off').getByRole('button', { name: 'Убрать из списка' }).click();
    await row(page, 'dev-off').waitFor({ state: 'detached' });
    for (let i = 0; ; i++) {
      const full = (await (await fetch(srv.url + '/api/changes?since=-1')).json()).full;
      if (!full.devices['dev-off']) break;
      assert.ok(i < 100, 'the device document stayed on the server');
      await new Promise(r => setTimeout(r, 50));
    }
    assert.deepEqual(M2.errors.concat(E.errors), []);
  } finally {
    for (const p of [M, E]) await p.ctx.close();
    await srv.stop();
  }
});

// zbarimg prints "QR-Code:<text>" per code it finds.
function decode(file) {
  const out = execFileSync('zbarimg', ['--quiet', '--raw', '-Sdisable', '-Sqrcode.enable', file], { encoding: 'utf8' });
  return out.split('\n').filter(Boolean);
}

test('QR codes read back as exactly their links; the mat remote on the secure port', { timeout: 120000 }, async () => {
  const srv = await hall();
  const M = await open(srv, 'main-dev', '#svyaz');
  try {
    const m = M.page;
    const info = await m.evaluate(() => window.__judo.store.info);
    assert.ok(info.sport, 'the server runs its secure port');
    // Links name the server's network address; a machine without one gets a
    // documentation address in its place, so the codes are still drawn.
    if (!info.addrs.length) {
      await m.evaluate(() => { window.__judo.store.info.addrs = ['192.0.2.44']; window.__judo.shell.render(); });
    }
    const addr = (await m.evaluate(() => window.__judo.store.info.addrs[0]));
    const expect = {
      info: `http://${addr}:${srv.port}/#info`,
      'tablo-2': `http://${addr}:${srv.port}/#tablo-2`,
      'tatami-2': `https://${addr}:${info.sport}/#tatami-2`,
    };
    const dir = mkdtempSync(join(tmpdir(), 'qr-'));
    for (const [key, link] of Object.entries(expect)) {
      const c = m.locator(`.scard[data-key="${key}"]`);
      assert.equal(await c.locator('.url').innerText(), link);
      assert.equal(await c.locator('svg[aria-label="QR-код"]').count(), 1);
      const shot = join(dir, key + '.png');
      await c.locator('.qrbox').screenshot({ path: shot });
      assert.deepEqual(decode(shot), [link], key + ' on screen');
    }
    assert.match(await m.locator('.scard[data-key="tatami-2"]').innerText(), /Защищённый адрес/);
    assert.doesNotMatch(await m.locator('.scard[data-key="tablo-2"]').innerText(), /Защищённый адрес/);

    // the PNG for printing: 1240 × 1754, named after the screen
    const [dl] = await Promise.all([m.waitForEvent('download'), m.locator('.scard[data-key="tatami-2"] [data-act=qrDownload]').click()]);
    assert.equal(dl.suggestedFilename(), 'qr-Пульт_ковра_2.png');
    const png = join(dir, 'remote.png');
    await dl.saveAs(png);
    const b = readFileSync(png);
    assert.equal(b.readUInt32BE(16), 1240);
    assert.equal(b.readUInt32BE(20), 1754);
    assert.deepEqual(decode(png), [expect['tatami-2']]);
    cpSync(png, join(SHOTS, 'qr-remote.png'));

    // the printable sheet: every screen's code, the secure note
    const [sheet] = await Promise.all([m.waitForEvent('download'), m.locator('[data-act=qrSheet]').click()]);
    assert.equal(sheet.suggestedFilename(), 'qr-kody-ustroystv.html');
    const sp = join(dir, 'sheet.html');
    await sheet.saveAs(sp);
    const text = readFileSync(sp, 'utf8');
    assert.match(text, /<title>Кубок города: подключение устройств<\/title>/);
    assert.match(text, /Пульты ковров открываются по защищённому адресу/);
    assert.equal((text.match(/aria-label="QR-код"/g) || []).length, 10);
    const sheetPage = await M.ctx.newPage();
    await sheetPage.goto('file://' + sp);
    await sheetPage.locator('.cell').nth(4).screenshot({ path: join(dir, 'cell.png') });
    assert.deepEqual(decode(join(dir, 'cell.png')), [`http://${addr}:${srv.port}/#uchtablo`]);
    await sheetPage.screenshot({ path: join(SHOTS, 'svyaz-sheet.png'), fullPage: true });
    await sheetPage.close();

    // copy: the clipboard holds the link
    await M.ctx.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: srv.url });
    await m.locator('.scard[data-key="info"] [data-act=copyUrl]').click();
    await m.locator('#toast').filter({ hasText: 'Ссылка скопирована' }).waitFor();
    assert.equal(await m.evaluate(() => navigator.clipboard.readText()), expect.info);

    // a second address: the selector, and the choice kept in this browser
    await m.evaluate(() => { window.__judo.store.info.addrs.push('192.0.2.45'); window.__judo.shell.render(); });
    await m.locator('select[data-chg=pickAddr]').selectOption('192.0.2.45');
    await m.locator('.scard[data-key="info"] .url').filter({ hasText: `http://192.0.2.45:${srv.port}/#info` }).waitFor();
    assert.equal(await m.locator('.scard[data-key="tatami-1"] .url').innerText(), `https://192.0.2.45:${info.sport}/#tatami-1`);
    assert.equal(await m.evaluate(() => localStorage.getItem('dm-addr')), '192.0.2.45');

    await m.screenshot({ path: join(SHOTS, 'svyaz-links.png'), fullPage: true });
    assert.deepEqual(M.errors, []);
  } finally {
    await M.ctx.close();
    await srv.stop();
  }
});
