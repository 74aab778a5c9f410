// Entry lists saved by a real office suite (Russian locale), loaded in
// Chromium through the file button: its own .ods, an .xlsx and the CSV export
// in windows-1251, whose dates carry two-digit years as the suite shows them.
// The files are made by page/secretary/roster/test/make-office-fixtures.sh.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { ROOT, startServer, launchBrowser, watchErrors } from './lib/harness.mjs';

const OFFICE = join(ROOT, 'page', 'secretary', 'roster', 'test', 'office');
let browser, dir;

before(async () => { browser = await launchBrowser(); dir = mkdtempSync(join(tmpdir(), 'office-e2e-')); });
after(async () => { if (browser) await browser.close(); rmSync(dir, { recursive: true, force: true }); });

// The twelve athletes of the source sheet: [gender, name, birth date, club, declared weight]
const WANT = [
  ['m', 'Ёлкин Пётр Ильич', '2012-05-14', 'СШ "Олимп"; Москва', '46'],
  ['f', 'Иванова Анна Сергеевна', '2013-02-01', 'Динамо', '40.5'],
  ['m', 'Сидоров Олег «Младший»', '2012-12-31', 'Самбо-70, Москва', '71+'],
  ['f', 'Петрова Мария', '2014-02-28', 'Динамо', '30'],
  ['m', 'Кузнецов Иван', '2012-02-29', 'СШ "Олимп"; Москва', '50'],
  ['f', 'Смирнова Ольга', '2011-07-07', 'ЦСКА', '52'],
  ['m', 'Попов Артём', '2010-01-01', 'ЦСКА', '80+'],
  ['f', 'Волкова Дарья', '2009-11-30', 'Самбо-70, Москва', '57'],
  ['m', 'Соколов Никита', '2008-03-15', 'Динамо', '66'],
  ['f', 'Лебедева Алиса', '2007-09-09', 'ЦСКА', '63'],
  ['m', 'Новиков Степан', '2001-02-01', 'Динамо', '90'],
  ['m', 'Морозов Сергей Петрович', '1961-06-20', 'Ветеран', '100'],  // «20.06.61»: 2061 is ahead, so 1961
].sort((x, y) => x[1].localeCompare(y[1], 'ru'));

const toastText = page => page.locator('#toast').textContent();
async function waitToast(page, re) {
  await page.waitForFunction(src => new RegExp(src).test(document.querySelector('#toast').textContent)
    && !document.querySelector('#toast').hidden, re.source);
  return toastText(page);
}
async function loadFile(page, path) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('.btn.file')]);
  await chooser.setFiles(path);
}

test('an office suite\'s .ods, .xlsx and windows-1251 CSV load every athlete intact; a photo is named as no table', async t => {
  const server = await startServer({ remoteOnly: true });
  t.after(async () => { await server.stop(); server.cleanup(); });
  const ctx = await browser.newContext({ viewport: { width: 1024, height: 768 }, locale: 'ru-RU' });
  t.after(() => ctx.close());
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  await page.goto(server.url + '/#turnir');
  await page.click('[data-act="startNew"]');
  await page.waitForFunction(() => window.__judo.state.settings && window.__judo.state.settings.adminId);
  await page.evaluate(() => { location.hash = '#uchastniki'; });
  await page.waitForSelector('input[data-chg="rosterFile"]');
  assert.match(await page.getAttribute('input[data-chg="rosterFile"]', 'accept'), /(^|,)\.ods(,|$)/);

  for (const file of ['zayavka.ods', 'zayavka.xlsx', 'zayavka-1251.csv']) {
    await page.evaluate(() => {
      const ids = Object.keys(window.__judo.state.athletes);
      if (ids.length) window.__judo.store.setMany(ids.map(id => ({ col: 'athletes', id, val: null })));
      document.querySelector('#toast').textContent = '';
    });
    await page.waitForSelector('.roster-list .empty');
    await loadFile(page, join(OFFICE, file));
    assert.equal(await waitToast(page, /Загружено/), 'Загружено: 12', file);
    const got = await page.evaluate(() => Object.values(window.__judo.state.athletes)
      .map(a => [a.g, a.name, a.dob, a.club, a.decl]).sort((x, y) => x[1].localeCompare(y[1], 'ru')));
    assert.deepEqual(got, WANT, file);
    // and the list shows them with their dates
    await page.waitForFunction(() => document.querySelectorAll('#rlist .r').length === 12);
    assert.match(await page.locator('#rlist').textContent(), /20\.06\.1961/);
  }

  // a photo chosen by mistake: a message that names the formats, nothing loaded
  const photo = join(dir, 'foto.png');
  writeFileSync(photo, await page.screenshot());
  await page.evaluate(() => { document.querySelector('#toast').textContent = ''; });
  await loadFile(page, photo);
  assert.equal(await waitToast(page, /не таблица/), 'Файл foto.png — не таблица и не текст. Подходят таблицы .xlsx (Excel) ' +
    'и .ods (OpenDocument), а также текст .csv или .txt.');
  assert.equal(await page.evaluate(() => Object.keys(window.__judo.state.athletes).length), 12);
  assert.deepEqual(errors, []);
});
