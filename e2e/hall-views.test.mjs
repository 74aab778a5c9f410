// The chief judge's and the award group's screens against the real hall
// server, every browser a remote device (HALL_REMOTE_ONLY): a bout running
// with a hold on mat 1, a finished mat 2; the award group marks a category
// awarded and back, and the server refuses it anything else.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, cpSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, launchBrowser, watchErrors, APP, ROOT } from './lib/harness.mjs';
import { JE } from '../page/engine/index.js';

const SHOTS = join(ROOT, 'e2e', 'shots');
let browser;
before(async () => { browser = await launchBrowser(); mkdirSync(SHOTS, { recursive: true }); });
after(async () => { await browser?.close(); });

const T0 = Date.UTC(2026, 11, 16, 9, 0, 0);
const NAMES = ['Соколов Артём Игоревич', 'Кузнецов Даниил Сергеевич', 'Волков Максим Андреевич', 'Морозов Егор Павлович',
  'Лебедев Илья Олегович', 'Козлов Роман Ильич', 'Новиков Павел Юрьевич', 'Фёдоров Глеб Антонович'];
const CLUBS = ['СШОР №3', 'Динамо', 'Самбо-70', 'Юность'];

// Mat 1: 60 kg (four, ko), first semifinal fought, the second on the board
// with red ahead and blue holding for 12 s. Mat 2: 70 kg fought (ready for
// the ceremony) and 70+ kg fought and awarded at 08:00.
function hallData() {
  const s = JE.DEFAULT_SETTINGS(2026, 'zeved');
  Object.assign(s, { name: 'Кубок города', date: '2026-12-16', place: 'Спорткомплекс «Олимп»', tatami: 2, tatamiSet: true, adminId: 'main-dev' });
  s.ages = [{ id: 'sen', name: '', y1: 1990, y2: 2012, time: 240, gs: 0, m: ['60', '70', '70+'], f: ['50'], x: [], start: '' }];
  const athletes = {};
  const weights = ['60', '60', '60', '60', '70', '70', '70+', '70+'];
  NAMES.forEach((name, i) => {
    const id = 'a' + (i + 1);
    athletes[id] = { id, name, dob: '2005-03-01', by: 2005, g: 'm', club: CLUBS[i % 4], region: 'Москва', rank: 'КМС', level: '', decl: weights[i], age: 'sen', ageManual: false, kg: 59, cat: weights[i], status: 'ok' };
  });
  const cats = {};
  const draw = (w, mat, order) => {
    const id = JE.catId('sen', 'm', w);
    const roster = Object.values(athletes).filter(a => a.cat === w).map(a => a.id);
    const d = JE.drawCategory({ id, age: 'sen', g: 'm', w, tatami: mat, order, sysChoice: 'ko', roster }, athletes, s, T0 - 7200000, () => 0.3);
    delete d.roster;
    cats[id] = d;
    return d;
  };
  const win = (cat, k, at) => {
    const rv = JE.resolver(cat, s);
    const m = cat.matches.filter(x => rv.st(x.id).status === 'ready')[k];
    const st = rv.st(m.id);
    m.res = { aId: st.a, bId: st.b, win: 'a', type: 'points', a: {}, b: {}, sec: 200, at, tatami: cat.tatami };
    return m;
  };
  const c60 = draw('60', 1, 1), c70 = draw('70', 2, 1), c70p = draw('70+', 2, 2);
  win(c60, 0, T0 - 600000);
  win(c70, 0, T0 - 1200000);
  win(c70p, 0, T0 - 1800000);
  c70p.awarded = T0 - 3600000;
  const rv = JE.resolver(c60, s);
  const m = c60.matches.find(x => rv.st(x.id).status === 'ready');
  const st = rv.st(m.id);
  let b = JE.newBoard({ ...c60, title: 'Мужчины и женщины, М, до 60 кг' }, m, athletes[st.a], athletes[st.b], s.ages[0], 1, 'zeved');
  b = JE.Board.hajime(b, T0 - 60000);
  b = JE.Board.add(b, 'a', 'p2', 1, T0 - 50000);
  b = JE.Board.osae(b, 'b', T0 - 12000);
  const grants = { 'nag-dev': { role: 'nagrada', extra: [], revoked: false, at: 1 }, 'gs-dev': { role: 'glavsud', extra: [], revoked: false, at: 1 } };
  return { meta: { settings: s }, athletes, cats, tatami: { t1: b }, devices: {}, grants, archive: {}, ids: { c60: c60.id, c70: c70.id, c70p: c70p.id } };
}

async function hall() {
  const dir = mkdtempSync(join(tmpdir(), 'hall-views-'));
  cpSync(APP, dir, { recursive: true });
  const data = hallData();
  const ids = data.ids;
  delete data.ids;
  writeFileSync(join(dir, 'turnir-data.json'), JSON.stringify(data));
  return { srv: await startServer({ dir, remoteOnly: true }), ids };
}

async function open(srv, device, frag, viewport = { width: 1366, height: 900 }) {
  const ctx = await browser.newContext({ viewport, timezoneId: 'UTC' });
  await ctx.addInitScript(dev => localStorage.setItem('dm-device', dev), device);
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  await page.clock.setFixedTime(T0);
  await page.goto(srv.url + '/' + frag);
  await page.waitForFunction(() => window.__judo && window.__judo.shell.renders() > 0);
  return { ctx, page, errors };
}

const serverCats = async srv => (await (await fetch(srv.url + '/api/changes?since=0')).json()).full.cats;
const rawWrite = (page, col, id, val) => page.evaluate(async ([c, i, v]) => {
  try { await window.__judo.store.request('POST', '/api/set', JSON.stringify({ col: c, id: i, val: v })); return 'ok'; } catch (e) { return e.message; }
}, [col, id, val]);

test('chief judge: every mat, the live hold tag, what comes next, the latest results', { timeout: 90000 }, async () => {
  const { srv } = await hall();
  const G = await open(srv, 'gs-dev', '#glavsud', { width: 1920, height: 1080 });
  try {
    const g = G.page;
    await g.locator('.glavsud').waitFor();
    assert.match(await g.locator('.glavsud > .card').first().innerText(), /Проведено схваток: 3 из 5/);
    const m1 = g.locator('.gmat[data-mat="1"]'), m2 = g.locator('.gmat[data-mat="2"]');
    assert.match(await m1.locator('h3').innerText(), /^Ковёр 1\s+60\u00a0кг$/);
    assert.match(await m2.locator('h3').innerText(), /^Ковёр 2\s+70, св\. 70\u00a0кг$/);
    assert.match(await m1.locator('.gbout > .small').first().innerText(), /до 60 кг, Полуфинал · схватка №\d+/);
    assert.match(await m1.locator('.gside.side-a').innerText(), /ведёт/);
    assert.match(await m1.locator('.gside.side-a .gscore').innerText(), /^2$/);
    assert.doesNotMatch(await m1.locator('.gside.side-b').innerText(), /ведёт/);
    // the hold tag and the clock in the heading of the record's course
    assert.equal(await m1.locator('.rec th.rec-course .gtags').innerText(), 'Удержание С 12 с');
    assert.equal(await m1.locator('.gclock').innerText(), '3:00');
    const renders = await g.evaluate(() => window.__judo.shell.renders());
    await g.clock.setFixedTime(T0 + 5000);
    await m1.locator('.gtags').filter({ hasText: 'Удержание С 17 с' }).waitFor();
    assert.equal(await m1.locator('.gclock').innerText(), '2:55');
    assert.equal(await g.evaluate(() => window.__judo.shell.renders()), renders, 'the clock loop redraws nothing');
    assert.match(await m1.locator('.gnext').innerText(), /Победитель №\d+/);
    assert.match(await m1.innerText(), /Судьи\s+Судьи не назначены/i);
    assert.match(await m2.innerText(), /Все схватки проведены/);
    assert.match(await m2.innerText(), /Далее\s+Схваток нет/i);
    const latest = await g.locator('.glatest li').allInnerTexts();
    assert.equal(latest.length, 3);
    assert.match(latest[0], /до 60 кг · 08:50\s+\S+ \S+ — \S+ \S+, по баллам$/);
    await g.screenshot({ path: join(SHOTS, 'glavsud-1920.png'), fullPage: true });
    await g.setViewportSize({ width: 1280, height: 720 });
    await g.screenshot({ path: join(SHOTS, 'glavsud-1280.png'), fullPage: true });
    await g.setViewportSize({ width: 800, height: 1280 });
    await g.screenshot({ path: join(SHOTS, 'glavsud-800.png'), fullPage: true });
    assert.deepEqual(G.errors, []);
  } finally {
    await G.ctx.close();
    await srv.stop();
  }
});

test('award group: marks a category awarded and back, prints the medallists, may change nothing else', { timeout: 90000 }, async () => {
  const { srv, ids } = await hall();
  const N = await open(srv, 'nag-dev', '#nagrada');
  try {
    const n = N.page;
    await n.locator('.nagrada').waitFor();
    const chips = await n.locator('.nagrada .chips').innerText();
    assert.match(chips, /Ждут награждения: 1\s+Награждено: 1\s+Ещё идут: 1/);
    const ready = n.locator(`.award[data-c="${ids.c70}"]`);
    assert.match(await ready.innerText(), /до 70 кг\s+Ковёр 2/);
    assert.deepEqual(await ready.locator('.podium .pl').allInnerTexts(), ['1', '2']);
    assert.match(await n.locator('.alist').first().innerText(), /до 60 кг Ковёр 1 · проведено 1 из 3/);
    assert.match(await n.locator(`li[data-c="${ids.c70p}"]`).innerText(), /награждено в 08:00 Вернуть/);
    await n.screenshot({ path: join(SHOTS, 'nagrada.png'), fullPage: true });
    await n.setViewportSize({ width: 390, height: 844 });
    await n.screenshot({ path: join(SHOTS, 'nagrada-390.png'), fullPage: true });
    assert.ok(await n.evaluate(() => document.documentElement.scrollWidth) <= 390, 'nothing runs off a phone');
    await n.setViewportSize({ width: 1366, height: 900 });

    // the ceremony held: the category moves down with the time, on the server too
    await ready.locator('[data-act=awardDone]').click();
    await n.locator('#toast').filter({ hasText: 'Награждение отмечено' }).waitFor();
    await n.locator(`li[data-c="${ids.c70}"]`).filter({ hasText: 'награждено в 09:00' }).waitFor();
    assert.equal(await n.locator('.award').count(), 0);
    assert.match(await n.locator('.nagrada').innerText(), /Пока нет категорий, готовых к награждению\./);
    for (let i = 0; (await serverCats(srv))[ids.c70].awarded !== T0; i++) {
      assert.ok(i < 100, 'the mark reached the server');
      await new Promise(r => setTimeout(r, 50));
    }
    // and back
    await n.locator(`li[data-c="${ids.c70}"] [data-act=awardUndo]`).click();
    await n.locator(`.award[data-c="${ids.c70}"]`).waitFor();
    for (let i = 0; 'awarded' in (await serverCats(srv))[ids.c70]; i++) {
      assert.ok(i < 100, 'the mark left the server');
      await new Promise(r => setTimeout(r, 50));
    }

    // anything but the mark is refused by the server
    const stored = (await serverCats(srv))[ids.c70];
    assert.equal(await rawWrite(n, 'cats', ids.c70, { ...stored, awarded: 5 }), 'ok');
    assert.equal(await rawWrite(n, 'cats', ids.c70, stored), 'ok');
    assert.match(await rawWrite(n, 'cats', ids.c70, { ...stored, tatami: 1 }), /403/);
    assert.match(await rawWrite(n, 'cats', ids.c70, { ...stored, matches: [] }), /403/);
    assert.match(await rawWrite(n, 'athletes', 'a1', { id: 'a1', name: 'Подмена' }), /403/);
    assert.match(await rawWrite(n, 'tatami', 't1', { matchId: 'x', seq: 99 }), /403/);
    // and the page refuses it before it is sent
    await n.evaluate(id => { const c = window.__judo.state.cats[id]; window.__judo.store.set('cats', id, { ...c, tatami: 1 }); }, ids.c70);
    await n.locator('#toast').filter({ hasText: 'Нет доступа к изменению' }).waitFor();

    // the medallists' sheet, previewed first
    await n.locator(`.award[data-c="${ids.c70}"]`).filter({ hasText: 'Ковёр 2' }).waitFor();
    await n.locator('[data-act=awardPrintAll]').click();
    const frame = n.frameLocator('iframe.dprev-f');
    await frame.locator('.dband').filter({ hasText: 'Награждение' }).waitFor();
    assert.match(await frame.locator('.prz').innerText(), /до 70 кг[\s\S]*1\s+Лебедев Илья Олегович\s+СШОР №3, КМС/);
    assert.equal(await n.evaluate(() => window.__judo.ui.docPrev.name), 'prizery.html');
    await n.screenshot({ path: join(SHOTS, 'nagrada-print.png') });
    assert.deepEqual(N.errors, []);
  } finally {
    await N.ctx.close();
    await srv.stop();
  }
});
