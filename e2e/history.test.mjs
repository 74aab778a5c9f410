// History, backup and restore in Chromium: against the real hall server (one
// file per tournament in arhiv/sorevnovaniya) and in the browser's own store.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, existsSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startServer, APP, watchErrors, winAllBouts } from './lib/harness.mjs';

const tmp = mkdtempSync(join(tmpdir(), 'hist-e2e-'));
let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); rmSync(tmp, { recursive: true, force: true }); });

const J = (p, fn, arg) => p.evaluate(fn, arg);
async function waitToast(page, text) {
  await page.waitForFunction(t => !document.querySelector('#toast').hidden && document.querySelector('#toast').textContent === t, text);
}
async function answer(page, question, yes) {
  await page.waitForSelector('#modal:not([hidden]) .dlg-t');
  assert.equal(await page.textContent('.dlg-t'), question);
  await page.click(yes ? '[data-act=askYes]' : '[data-act=askNo]');
}
const tab = (page, route) => J(page, r => window.__judo.shell.nav(r), route);

// The first category with bouts, every bout won by side a.
const playOne = async page => page.evaluate(winAllBouts, [await J(page, () => Object.values(window.__judo.state.cats)
  .filter(c => c.matches.length > 1).sort((x, y) => (x.id < y.id ? -1 : 1))[0].id), 61]);

// The whole history walk; `stored()` gives the records as this store keeps them.
async function historyWalk(page, stored) {
  await page.click('[data-act=demo]:not([data-big])');
  await page.waitForSelector('.tiles');
  await tab(page, 'setki');
  await page.click('[data-act=drawAll]');
  await page.waitForFunction(() => Object.keys(window.__judo.state.cats).length >= 5);
  const cat = await playOne(page);

  await tab(page, 'istoriya');
  assert.equal(await page.textContent('.istoriya .btn.pri'), 'Сохранить текущий турнир в историю');
  await page.click('[data-act=histSave]');
  await waitToast(page, 'Турнир сохранён в истории');
  const [first] = await stored();
  assert.equal((await stored()).length, 1);
  assert.deepEqual([first.n, first.name, first.data.settings.archId], [56, 'Пример: открытое первенство клуба', first.id]);
  assert.ok(first.bouts > 0 && first.cats >= 5);
  assert.equal(await page.textContent('.istoriya .btn.pri'), 'Обновить запись текущего турнира');
  assert.match(await page.textContent('.istoriya .note'), /^Открытый сейчас турнир уже есть в истории \(сохранён \d\d\.\d\d\.\d{4} \d\d:\d\d\)\. После изменений нажмите «Обновить запись»\.$/);

  // clearing the tournament saves it silently first; the history stays
  await tab(page, 'turnir');
  await page.click('.backup [data-act=clearAll]');
  await answer(page, 'Удалить всех участников, сетки и результаты этого турнира? Это нельзя отменить.', true);
  await answer(page, 'Сохранить этот турнир в историю перед очисткой? Тогда его протокол и результаты останутся доступны во вкладке «История».', true);
  await page.waitForSelector('.welcome');
  assert.equal((await stored()).length, 1);

  // reopened: no questions without athletes; the results tab
  await tab(page, 'istoriya');
  await page.click(`[data-act=histOpen][data-id="${first.id}"]`);
  await waitToast(page, 'Турнир открыт. После изменений обновите запись в истории.');
  assert.equal(await J(page, () => window.__judo.ui.route), 'itogi');
  assert.equal(await J(page, () => Object.keys(window.__judo.state.athletes).length), 56);
  // unchanged since its saving: reopened without a question
  await tab(page, 'istoriya');
  await page.click(`[data-act=histOpen][data-id="${first.id}"]`);
  await waitToast(page, 'Турнир открыт. После изменений обновите запись в истории.');
  assert.equal(await page.locator('#modal:not([hidden])').count(), 0);

  // a corrected result updates the same record
  const fixed = await J(page, c => {
    const S = window.__judo;
    const doc = S.state.cats[c];
    const m = doc.matches.find(x => x.res);
    S.store.set('cats', c, { ...doc, matches: doc.matches.map(x => (x === m ? { ...x, res: { ...x.res, type: 'pts', sec: 99 } } : x)) });
    return m.id;
  }, cat);
  await tab(page, 'istoriya');
  // reopening its own older record asks first; «no» keeps the correction
  await page.click(`[data-act=histOpen][data-id="${first.id}"]`);
  await page.waitForSelector('#modal:not([hidden]) .dlg-t');
  assert.match(await page.textContent('.dlg-t'), /^Открыть «Пример: открытое первенство клуба» в том виде, в каком он сохранён в истории \(\d\d\.\d\d\.\d{4} \d\d:\d\d\)\? Изменения, сделанные после этого, будут заменены\.$/);
  await page.click('[data-act=askNo]');
  assert.equal(await J(page, ([c, id]) => window.__judo.state.cats[c].matches.find(m => m.id === id).res.sec, [cat, fixed]), 99);
  await page.click('[data-act=histSave]');
  await waitToast(page, 'Турнир сохранён в истории');
  const again = await stored();
  assert.equal(again.length, 1, 'the same record, not a second one');
  assert.equal(again[0].id, first.id);
  assert.equal(again[0].data.cats[cat].matches.find(m => m.id === fixed).res.sec, 99);

  // its copy file, added twice, makes two more records
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click(`[data-act=histFile][data-id="${first.id}"]`)]);
  assert.match(dl.suggestedFilename(), /^turnir-\d{4}-\d\d-\d\d\.json$/);
  const copyFile = join(tmp, dl.suggestedFilename());
  await dl.saveAs(copyFile);
  assert.ok(readFileSync(copyFile, 'utf8').startsWith('{\n "settings"'), 'indented by one blank');
  for (let i = 0; i < 2; i++) {
    await page.setInputFiles('input[data-chg=histImport]', copyFile);
    await waitToast(page, 'Турнир добавлен в историю');
    await page.waitForFunction(n => document.querySelectorAll('.tbl.hist tbody tr').length === n, 2 + i);
  }
  const three = await stored();
  assert.equal(three.length, 3);
  assert.equal(new Set(three.map(r => r.id)).size, 3);
  assert.ok(three.every(r => r.data.settings.archId === r.id));
  assert.equal(await page.locator('.tbl.hist tr.cur').count(), 1, 'the open tournament is marked once');

  // a broken file and a foreign one change nothing
  writeFileSync(join(tmp, 'bad.json'), '{"settings":');
  await page.setInputFiles('input[data-chg=histImport]', join(tmp, 'bad.json'));
  await waitToast(page, 'Файл копии повреждён');
  assert.equal((await stored()).length, 3);

  // cleared: the open tournament offers saving anew
  await page.click('[data-act=histClear]');
  await answer(page, 'Удалить из истории все турниры (3)? Текущий открытый турнир не изменится. Скачайте копии, если они могут понадобиться. Удаление нельзя отменить.', true);
  await waitToast(page, 'История очищена');
  assert.equal((await stored()).length, 0);
  assert.equal(await J(page, () => 'archId' in window.__judo.state.settings), false);
  assert.equal(await page.textContent('.istoriya .btn.pri'), 'Сохранить текущий турнир в историю');
  assert.equal(await page.textContent('.istoriya .card p.muted:last-of-type'), 'История пока пустая. Сохраните турнир после окончания соревнований.');
  assert.equal(await J(page, () => Object.keys(window.__judo.state.athletes).length), 56);
}

test('history on the hall server: one file per tournament in arhiv/sorevnovaniya', { timeout: 120000 }, async () => {
  const srv = await startServer();
  try {
    const ctx = await browser.newContext({ viewport: { width: 1366, height: 900 }, acceptDownloads: true, locale: 'ru-RU' });
    const page = await ctx.newPage();
    const errors = watchErrors(page);
    await page.goto(srv.url + '/#turnir');
    await page.waitForSelector('.welcome');
    const folder = join(srv.dir, 'arhiv', 'sorevnovaniya');
    const files = () => (existsSync(folder) ? readdirSync(folder).filter(f => f.endsWith('.json') && !f.startsWith('.')) : []);
    // the server's files are the history: read them once they hold what the page wrote
    // (a file listed may be gone by the time it is read: the server is still at work, so read again)
    const read = () => files().flatMap(f => {
      let text;
      try { text = readFileSync(join(folder, f), 'utf8'); } catch (e) { if (e.code === 'ENOENT') return []; throw e; }
      const { _archive, ...data } = JSON.parse(text);
      return [{ ..._archive, data }];
    });
    const sig = list => list.map(r => r.id + '@' + r.savedAt).sort().join();
    const stored = async () => {
      const want = sig(await J(page, () => Object.values(window.__judo.state.archive)));
      for (let i = 0; i < 400; i++) {
        const got = read();
        if (sig(got) === want) return got;
        await new Promise(r => setTimeout(r, 25));
      }
      throw new Error('the history files never matched the page: ' + sig(read()) + ' / ' + want);
    };
    await historyWalk(page, stored);
    assert.match(await page.textContent('.istoriya .card p.muted'), /История хранится на главном компьютере в папке программы «arhiv\/sorevnovaniya»/);
    assert.deepEqual(errors, []);
    await ctx.close();
  } finally {
    await srv.stop();
    srv.cleanup();
  }
});

test('history in this browser alone', { timeout: 120000 }, async () => {
  const ctx = await browser.newContext({ viewport: { width: 1366, height: 900 }, acceptDownloads: true, locale: 'ru-RU' });
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  await page.goto('file://' + APP + '/index.html');
  await page.waitForSelector('.welcome');
  const stored = () => J(page, () => Object.values(JSON.parse(localStorage.getItem(window.__judo.store.key + '-archive') || '{}')));
  await historyWalk(page, stored);
  assert.match(await page.textContent('.istoriya .card p.muted'), /Сейчас история хранится в этом браузере/);
  assert.deepEqual(errors, []);
  await ctx.close();
});

test('a copy made on another device: this hall keeps its main computer, PIN and sound', { timeout: 90000 }, async () => {
  const srv = await startServer();
  try {
    const ctx = await browser.newContext({ viewport: { width: 1366, height: 900 }, acceptDownloads: true });
    const page = await ctx.newPage();
    const errors = watchErrors(page);
    await page.goto(srv.url + '/#turnir');
    await page.click('[data-act=startNew]');
    await page.waitForFunction(() => window.__judo.state.settings && window.__judo.state.settings.adminId === window.__judo.access.id);
    const me = await J(page, () => window.__judo.access.id);
    await J(page, () => { const S = window.__judo; S.store.set('meta', 'settings', { ...S.state.settings, adminPin: 'pin-hash-1', sound: { type: 'bell', vol: 0.3 } }); });
    await page.waitForFunction(() => window.__judo.state.settings.adminPin === true);
    // the backup file of this tournament carries no PIN
    const [dl] = await Promise.all([page.waitForEvent('download'), page.click('.backup [data-act=backup]')]);
    assert.equal(dl.suggestedFilename(), 'turnir-kopiya.json');
    const own = JSON.parse(readFileSync(await dl.path(), 'utf8'));
    assert.equal(own.settings.adminId, me);
    assert.equal('adminPin' in own.settings, false);

    const other = {
      settings: { sport: 'zeved', name: 'Турнир с другого компьютера', date: '2026-04-04', adminId: 'another-device', adminPin: 'their-pin', sound: { type: 'gong', vol: 1 }, ages: own.settings.ages },
      athletes: { x1: { id: 'x1', name: 'Гость Первый', by: 2018, g: 'm', kg: 25, age: 'u9', cat: '26', status: 'ok' }, x2: { id: 'x2', name: 'Гость Второй', by: 2019, g: 'm', kg: 23, age: 'u9', cat: '24', status: 'ok' } },
      cats: {},
    };
    const file = join(tmp, 'other.json');
    writeFileSync(file, JSON.stringify(other));
    await page.setInputFiles('input[data-chg=restore]', file);
    await answer(page, 'Заменить текущие данные копией? Участников в копии: 2', true);
    await waitToast(page, 'Копия восстановлена');
    const s = await J(page, () => window.__judo.state.settings);
    assert.deepEqual([s.name, s.adminId, s.adminPin, s.sound], ['Турнир с другого компьютера', me, true, { type: 'bell', vol: 0.3 }]);
    assert.deepEqual(Object.keys(await J(page, () => window.__judo.state.athletes)).sort(), ['x1', 'x2']);

    // a copy of another sport is refused
    writeFileSync(file, JSON.stringify({ ...other, settings: { ...other.settings, sport: 'judo' } }));
    await page.setInputFiles('input[data-chg=restore]', file);
    await waitToast(page, 'Это копия турнира по виду «Дзюдо». Откройте её в программе для этого вида спорта.');
    assert.equal(await J(page, () => window.__judo.state.settings.name), 'Турнир с другого компьютера');
    assert.deepEqual(errors, []);
    // the server still holds this hall's PIN (the right one hands the main role over)
    await page.waitForFunction(() => !window.__judo.store.idle || window.__judo.store.idle());
    const pin = async p => (await fetch(srv.url + '/api/admin', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Device': 'probe-device-1', 'X-Device-Key': 'probe-key-0123456789abcdef' }, body: JSON.stringify({ pin: p }) })).status;
    assert.equal(await pin('their-pin'), 403);
    assert.equal(await pin('pin-hash-1'), 200);
    await ctx.close();
  } finally {
    await srv.stop();
    srv.cleanup();
  }
});

test('browser storage full: the history says so, and clearing with saving keeps the tournament', { timeout: 60000 }, async () => {
  const ctx = await browser.newContext({ viewport: { width: 1366, height: 900 } });
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  await page.goto('file://' + APP + '/index.html');
  await page.click('[data-act=demo]:not([data-big])');
  await page.waitForSelector('.tiles');
  // fill the storage up to the last few kilobytes
  await J(page, () => {
    let chunk = 'x'.repeat(1 << 20), i = 0;
    for (;;) {
      try { localStorage.setItem('filler' + i, chunk); i++; } catch {
        if (chunk.length < 1024) break;
        chunk = chunk.slice(0, chunk.length >> 1);
      }
    }
  });
  await tab(page, 'istoriya');
  await page.click('[data-act=histSave]');
  await waitToast(page, 'Браузер не сохранил историю: закончилось место. Скачайте копии старых турниров и удалите их из истории.');
  assert.deepEqual(await J(page, () => window.__judo.state.archive), {});
  await tab(page, 'turnir');
  await page.click('.backup [data-act=clearAll]');
  await answer(page, 'Удалить всех участников, сетки и результаты этого турнира? Это нельзя отменить.', true);
  await answer(page, 'Сохранить этот турнир в историю перед очисткой? Тогда его протокол и результаты останутся доступны во вкладке «История».', true);
  await waitToast(page, 'Браузер не сохранил историю: закончилось место. Скачайте копии старых турниров и удалите их из истории.');
  assert.equal(await J(page, () => Object.keys(window.__judo.state.athletes).length), 56, 'nothing cleared');
  assert.equal(await page.locator('.welcome').count(), 0);
  assert.deepEqual(errors, []);
  await ctx.close();
});

test('restoring a copy: from the welcome screen at once; over a tournament only after offering to keep it in the history', { timeout: 90000 }, async () => {
  const ctx = await browser.newContext({ viewport: { width: 1366, height: 900 }, locale: 'ru-RU' });
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  await page.goto('file://' + APP + '/index.html');
  await page.waitForSelector('.welcome');
  const settings = { sport: 'zeved', name: 'Кубок из копии', date: '2026-04-04', adminId: 'another-device' };
  const ath = (id, name) => ({ id, name, by: 2012, g: 'm', kg: 40, age: '', cat: '', status: 'ok' });
  const copy = (name, ids) => {
    const file = join(tmp, name + '.json');
    writeFileSync(file, JSON.stringify({ settings: { ...settings, name }, athletes: Object.fromEntries(ids.map(id => [id, ath(id, 'Гость ' + id)])), cats: {} }));
    return file;
  };
  const names = () => J(page, () => [window.__judo.state.settings.name, Object.keys(window.__judo.state.athletes).sort().join()]);
  const records = () => J(page, () => Object.values(window.__judo.state.archive).map(r => r.name).sort());

  // no tournament yet: the welcome screen restores the copy without a question, as this hall's own
  await page.setInputFiles('.welcome-copy input[data-chg=restore]', copy('Кубок А', ['a1', 'a2']));
  await waitToast(page, 'Копия восстановлена');
  assert.deepEqual(await names(), ['Кубок А', 'a1,a2']);
  assert.equal(await J(page, () => window.__judo.state.settings.adminId === window.__judo.access.id), true);

  // over a tournament with athletes: keep it in the history first
  await tab(page, 'turnir');
  await page.setInputFiles('.backup input[data-chg=restore]', copy('Кубок Б', ['b1']));
  await answer(page, 'Сохранить текущий турнир в историю перед тем, как восстановить копию (участников в копии: 1)? Иначе текущие участники и результаты будут заменены.', true);
  await waitToast(page, 'Копия восстановлена');
  assert.deepEqual(await names(), ['Кубок Б', 'b1']);
  assert.deepEqual(await records(), ['Кубок А']);

  // not kept, and then not confirmed: nothing changes; confirmed: replaced, no record added
  const other = copy('Кубок В', ['c1', 'c2', 'c3']);
  await page.setInputFiles('.backup input[data-chg=restore]', other);
  await answer(page, 'Сохранить текущий турнир в историю перед тем, как восстановить копию (участников в копии: 3)? Иначе текущие участники и результаты будут заменены.', false);
  await answer(page, 'Восстановить копию без сохранения текущего турнира? Текущие данные будут заменены.', false);
  assert.deepEqual(await names(), ['Кубок Б', 'b1']);
  await page.setInputFiles('.backup input[data-chg=restore]', other);
  await answer(page, 'Сохранить текущий турнир в историю перед тем, как восстановить копию (участников в копии: 3)? Иначе текущие участники и результаты будут заменены.', false);
  await page.waitForFunction(() => !document.querySelector('#modal').hidden && document.querySelector('[data-act=askYes]').textContent === 'Восстановить без сохранения');
  await answer(page, 'Восстановить копию без сохранения текущего турнира? Текущие данные будут заменены.', true);
  await waitToast(page, 'Копия восстановлена');
  assert.deepEqual(await names(), ['Кубок В', 'c1,c2,c3']);
  assert.deepEqual(await records(), ['Кубок А']);
  assert.deepEqual(errors, []);
  await ctx.close();
});
