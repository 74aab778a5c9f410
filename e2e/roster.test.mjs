// Roster import and weigh-in in Chromium against the real hall server: real
// files from other writers, a morning's weigh-in by keyboard, and a tablet at
// the scales paired as the weigh-in remote.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { APP, ROOT, startServer, launchBrowser, watchErrors } from './lib/harness.mjs';

const SHOTS = join(ROOT, 'e2e', 'shots');
const VIEW = { width: 1024, height: 768 };
let srv, browser, dir;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'roster-e2e-'));
  mkdirSync(SHOTS, { recursive: true });
  browser = await launchBrowser();
});
after(async () => {
  if (browser) await browser.close();
  rmSync(dir, { recursive: true, force: true });
});

// A fresh hall with a tournament created by the first page (the main computer),
// with every sambo age group so that all test athletes find a group.
async function hall(t) {
  const server = await startServer({ remoteOnly: true });
  t.after(async () => { await server.stop(); server.cleanup(); });
  const ctx = await browser.newContext({ viewport: VIEW, locale: 'ru-RU', acceptDownloads: true });
  t.after(() => ctx.close());
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  await page.goto(server.url + '/#turnir');
  await page.click('[data-act="startNew"]');
  await page.waitForFunction(() => window.__judo.state.settings && window.__judo.state.settings.adminId);
  await page.evaluate(() => {
    const s = window.__judo.state.settings;
    window.__judo.store.set('meta', 'settings', { ...s, name: 'Первенство города', date: '2026-12-19',
      ages: window.JE.DEFAULT_SETTINGS(2026, 'zeved').ages });
  });
  await go(page, 'uchastniki');
  return { server, ctx, page, errors };
}

async function go(page, route) {
  await page.evaluate(r => { location.hash = '#' + r; }, route);
  await page.waitForSelector(route === 'uchastniki' ? 'form[data-submit="importRoster"]'
    : route === 'vesy' ? '#vcount' : '.weigh-tab');
}

const athletes = page => page.evaluate(() => Object.values(window.__judo.state.athletes));
const toastText = page => page.locator('#toast').textContent();

// Chooses a file as a person does: a click on the file button opens the file
// dialog; the file input under it keeps the focus meanwhile, which holds back
// redraws that would replace it while the dialog is open.
async function loadFile(page, path) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('.btn.file')]);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.chg), 'rosterFile');
  await chooser.setFiles(path);
}

async function paste(page, lines) {
  await page.fill('textarea[name="roster"]', lines.join('\n'));
  await page.click('form[data-submit="importRoster"] button');
}

async function waitToast(page, re) {
  await page.waitForFunction(src => new RegExp(src).test(document.querySelector('#toast').textContent)
    && !document.querySelector('#toast').hidden, re.source);
  return toastText(page);
}

function python(script, ...args) {
  return execFileSync('python3', ['-c', script, ...args], { encoding: 'utf8' });
}

// ---------------------------------------------------------------- fixtures

// The template as the page carries it, filled below the header by openpyxl
// (which writes its strings inline): 30 athletes, dates as real dates or text.
const FILL_TEMPLATE = String.raw`
import sys, datetime, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb['Заявка']
genders = ['мужской', 'женский', 'м', 'ж', 'Юноши', 'девушки']
for i in range(30):
    r = 4 + i
    ws.cell(r, 2, genders[i % 6])
    ws.cell(r, 3, 'Спортивное самбо/Подростки ст.')
    ws.cell(r, 4, 'Участник%02d Шаблонный' % i)
    ws.cell(r, 5, str(5000 + i))
    if i % 2:
        ws.cell(r, 6, '%02d.03.2012' % (i % 28 + 1))
    else:
        ws.cell(r, 6, datetime.datetime(2011, 5, i % 28 + 1))
    ws.cell(r, 7, '1ю')
    ws.cell(r, 8, 'св. 71' if i == 0 else str(40 + i))
    ws.cell(r, 9, 'СШ №%d' % (i % 4 + 1))
    ws.cell(r, 10, 'ЮАО' if i == 0 else None)
    ws.cell(r, 11, 'Москва')
    ws.cell(r, 12, 'Тренеров И.И.')
wb.save(sys.argv[2])
`;

// An export of the entry system: «;», the same rows twice, as windows-1251 and
// as UTF-8 with a byte-order mark.
const CSV_EXPORT = String.raw`
import sys
head = '№;Пол;Весовая категория;ФИО;ИАС ID;Дата рождения;Спортивное звание;Вес;Клуб;Округ;Регион;Тренер'
rows = [head]
for i in range(12):
    rows.append('%d;%s;Самбо/Юноши;Ёлкин%02d Пётр «Младший»;%d;%02d.05.2012;2р;%d;"СШ ""Олимп""; Москва";ЦАО;Москва;Щукин Ю.Ю.'
                % (i + 1, 'мужской' if i % 2 else 'женский', i, 700 + i, i + 1, 42 + i))
text = '\r\n'.join(rows) + '\r\n'
open(sys.argv[1], 'wb').write(text.encode('cp1251'))
open(sys.argv[2], 'wb').write(b'\xef\xbb\xbf' + text.encode('utf-8'))
`;

// ---------------------------------------------------------------- tests

test('files: the filled template, a windows-1251 export and its UTF-8 twin, .xls and broken files, the same file twice', async t => {
  const { page, errors } = await hall(t);
  const filled = join(dir, 'zayavka-30.xlsx');
  python(FILL_TEMPLATE, join(APP, 'shablon-zayavki.xlsx'), filled);

  await loadFile(page, filled);
  assert.equal(await waitToast(page, /^Загружено/), 'Загружено: 30');
  let list = await athletes(page);
  assert.equal(list.length, 30);
  assert.ok(!list.some(a => /Образцов/.test(a.name)), 'the sample row is not loaded');
  const first = list.find(a => a.name === 'Участник00 Шаблонный');
  assert.deepEqual(
    [first.g, first.dob, first.decl, first.ias, first.rank, first.club, first.region, first.coach, first.age, first.status, first.kg],
    ['m', '2011-05-01', '71+', '5000', '1ю', 'СШ №1', 'Москва, ЮАО', 'Тренеров И.И.', 's14', 'reg', null]);
  const second = list.find(a => a.name === 'Участник01 Шаблонный');
  assert.deepEqual([second.g, second.dob, second.decl, second.age], ['f', '2012-03-02', '41', 's12']);
  assert.deepEqual([...new Set(list.map(a => a.g))].sort(), ['f', 'm']);
  assert.equal(await page.locator('#rlist .r').count(), 30);
  await page.screenshot({ path: join(SHOTS, 'uchastniki-1024.png') });

  // the same file again: nothing new, every row reported as listed
  await loadFile(page, filled);
  assert.equal(await waitToast(page, /Уже были/), 'Загружено: 0. Уже были в списке и не загружены: 30');
  assert.equal((await athletes(page)).length, 30);

  // a windows-1251 export loads; its UTF-8 twin then finds every row listed
  const cp = join(dir, 'vygruzka-1251.csv'), utf = join(dir, 'vygruzka-utf8.csv');
  python(CSV_EXPORT, cp, utf);
  await loadFile(page, cp);
  assert.equal(await waitToast(page, /^Загружено: 12/), 'Загружено: 12');
  list = await athletes(page);
  const yolkin = list.find(a => a.name === 'Ёлкин03 Пётр «Младший»');
  assert.deepEqual([yolkin.g, yolkin.dob, yolkin.decl, yolkin.club, yolkin.region, yolkin.ias, yolkin.coach],
    ['m', '2012-05-04', '45', 'СШ "Олимп"; Москва', 'Москва, ЦАО', '703', 'Щукин Ю.Ю.']);
  await loadFile(page, utf);
  assert.equal(await waitToast(page, /Уже были/), 'Загружено: 0. Уже были в списке и не загружены: 12');

  // refused files: nothing loaded, the matching message
  const xls = join(dir, 'stary.xls'), bad = join(dir, 'slomany.xlsx'), cut = join(dir, 'obrezan.xlsx');
  writeFileSync(xls, Buffer.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, 0, 0, 0, 0]));
  writeFileSync(bad, 'это не таблица, а просто текст');
  const whole = readFileSync(filled);
  writeFileSync(cut, whole.subarray(0, whole.length - 200));
  await loadFile(page, xls);
  assert.equal(await waitToast(page, /xls/), 'Старый формат .xls не читается. Сохраните таблицу как .xlsx и загрузите снова.');
  for (const [path, name] of [[bad, 'slomany.xlsx'], [cut, 'obrezan.xlsx']]) {
    await page.evaluate(() => { document.querySelector('#toast').textContent = ''; });
    await loadFile(page, path);
    assert.equal(await waitToast(page, /Не удалось/), 'Не удалось прочитать файл ' + name + '. Сохраните таблицу как .xlsx и загрузите снова.');
  }
  assert.equal((await athletes(page)).length, 42);
  assert.deepEqual(errors, []);
});

test('the template downloads from the page as the file the build made', async t => {
  const { page, errors } = await hall(t);
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click('[data-act="tplDownload"]')]);
  assert.equal(dl.suggestedFilename(), 'shablon-zayavki.xlsx');
  const saved = join(dir, 'downloaded.xlsx');
  await dl.saveAs(saved);
  const sheets = python('import sys, openpyxl; print(openpyxl.load_workbook(sys.argv[1]).sheetnames)', saved).trim();
  assert.equal(sheets, "['Заявка', 'Как заполнять']");
  assert.deepEqual(errors, []);
});

test('pasted rows, one athlete by hand, editing and deleting', async t => {
  const { page, errors } = await hall(t);
  // rows without the weight column, and one line that cannot load
  await paste(page, [
    'м;Петров Иван;03.04.2012;1ю;Динамо;Орлов',
    'ж;Петрова Анна;04.05.2013;б/р;Динамо;Орлов',
    ';;Без пола;01.01.2012',
  ]);
  await page.waitForSelector('#modal:not([hidden])');
  assert.match(await page.locator('#modal').textContent(), /Пропущено строк: 1.*Строка 3 \(без имени\): проверьте ФИО, пол \(м, ж или Mix\)/s);
  await page.click('[data-act="close"]');
  assert.equal(await page.locator('textarea[name="roster"]').inputValue(), '');
  let list = await athletes(page);
  assert.deepEqual(list.map(a => [a.name, a.decl, a.club]).sort(), [['Петров Иван', '', 'Динамо'], ['Петрова Анна', '', 'Динамо']]);

  // typing survives a redraw caused by another device while a select has the focus
  const form = 'form[data-submit="saveAth"]';
  await page.fill(form + ' [name="name"]', 'Черновик Имя');
  await page.focus(form + ' [name="g"]');
  await page.evaluate(() => { const s = window.__judo.state.settings; window.__judo.store.set('meta', 'settings', { ...s, place: 'Дворец спорта' }); });
  await page.waitForFunction(() => !document.querySelector('form[data-submit="saveAth"] [name="g"]').matches(':focus'));
  assert.equal(await page.locator(form + ' [name="name"]').inputValue(), 'Черновик Имя');

  // by hand; a birth year outside every group is saved without a group
  await page.fill(form + ' [name="decl"]', 'до 46 кг');
  await page.fill(form + ' [name="name"]', 'Сидоров Олег');
  await page.fill(form + ' [name="dob"]', '2012-07-08');
  await page.fill(form + ' [name="club"]', 'СШ №5');
  await page.click(form + ' button:not([type=button])');
  assert.equal(await waitToast(page, /Добавлен/), 'Добавлен: Сидоров Олег');
  assert.equal(await page.evaluate(() => document.activeElement.name), 'name');
  // the same person again, typed another way: the import's key finds the twin and asks
  await page.fill(form + ' [name="name"]', '  сидоров   ОЛЕГ ');
  await page.fill(form + ' [name="dob"]', '2012-07-08');
  await page.click(form + ' button:not([type=button])');
  assert.equal(await page.locator('.dlg-t').textContent(), 'В списке уже есть Сидоров Олег с той же датой рождения. Всё равно добавить?');
  await page.click('[data-act="askNo"]');
  assert.equal((await athletes(page)).filter(a => /сидоров/i.test(a.name)).length, 1);
  // without the open senior group, 1940 falls in none
  await page.evaluate(() => { const s = window.__judo.state.settings; window.__judo.store.set('meta', 'settings', { ...s, ages: s.ages.slice(0, 9) }); });
  await page.waitForFunction(() => window.__judo.state.settings.ages.length === 9);
  await page.fill(form + ' [name="name"]', 'Старцев Пётр');
  await page.fill(form + ' [name="dob"]', '1940-01-01');
  await page.selectOption(form + ' [name="g"]', 'm');
  await page.click(form + ' button:not([type=button])');
  assert.match(await waitToast(page, /Год рождения/), /^Год рождения 1940 не входит ни в одну группу\./);
  list = await athletes(page);
  const oleg = list.find(a => a.name === 'Сидоров Олег');
  assert.deepEqual([oleg.decl, oleg.age, oleg.ageManual, oleg.g, oleg.status], ['46', 's12', false, 'm', 'reg']);
  assert.equal(list.find(a => a.name === 'Старцев Пётр').age, null);

  // edit: the form fills, a weighed athlete's class follows a new group
  await page.evaluate(id => { const a = window.__judo.state.athletes[id]; window.__judo.store.set('athletes', id, { ...a, kg: 45, cat: '46', status: 'ok' }); }, oleg.id);
  await page.click(`[data-act="editAth"][data-id="${oleg.id}"]`);
  await page.waitForSelector('form.editing');
  assert.equal(await page.locator('form.editing h2').textContent(), 'Изменить спортсмена');
  assert.equal(await page.locator(form + ' [name="name"]').inputValue(), 'Сидоров Олег');
  await page.selectOption(form + ' [name="age"]', 's14');
  await page.click(form + ' button:not([type=button])');
  assert.equal(await waitToast(page, /сохранены/), 'Изменения сохранены');
  const edited = (await athletes(page)).find(a => a.id === oleg.id);
  assert.deepEqual([edited.age, edited.ageManual, edited.kg, edited.cat, edited.status], ['s14', true, 45, '46', 'ok']);
  assert.equal((await athletes(page)).length, 4);

  // delete: ticked ones, then all in a filtered list, then one
  const [p1, p2] = ['Петров Иван', 'Петрова Анна'].map(n => list.find(a => a.name === n).id);
  await page.check(`[data-chg="selAth"][data-id="${p1}"]`);
  await page.check(`[data-chg="selAth"][data-id="${p2}"]`);
  await page.click('[data-act="delSel"]');
  assert.equal(await page.locator('.dlg-t').textContent(), 'Удалить выбранных спортсменов (2)? Это нельзя отменить.');
  await page.click('[data-act="askYes"]');
  assert.equal(await waitToast(page, /Удалено/), 'Удалено: 2');
  await page.selectOption('[data-chg="fAge"]', 's14');
  assert.equal(await page.locator('[data-act="delAll"]').textContent(), 'Удалить всех в списке (1)');
  await page.click('[data-act="delAll"]');
  assert.equal(await page.locator('.dlg-t').textContent(), 'Удалить всех спортсменов в списке по фильтру (1)? Это нельзя отменить.');
  await page.click('[data-act="askYes"]');
  await page.selectOption('[data-chg="fAge"]', '');
  await page.click('[data-act="delAth"]');
  assert.equal(await page.locator('.dlg-t').textContent(), 'Удалить спортсмена Старцев Пётр?');
  await page.click('[data-act="askNo"]');
  assert.equal((await athletes(page)).length, 1);
  await page.click('[data-act="delAth"]');
  await page.click('[data-act="askYes"]');
  await page.waitForSelector('.roster-list .empty');
  assert.equal(await page.locator('.roster-list .empty').textContent(), 'Пока никого. Добавьте спортсмена или загрузите список.');
  assert.deepEqual(errors, []);
});

test('weighing: text that is no weight changes nothing, a no-show weighed again is back, a drawn category asks first', async t => {
  const { page, errors } = await hall(t);
  await paste(page, ['м;Первый Иван;03.04.2012', 'м;Второй Пётр;04.05.2012', 'м;Третий Олег;05.06.2012']);
  await waitToast(page, /^Загружено/);
  await go(page, 'vzveshivanie');
  const byName = async n => (await athletes(page)).find(a => a.name === n);
  const input = async n => `[data-kg="${(await byName(n)).id}"]`;

  // «695» (the comma missed) and «12abc»: a message, nothing written, the focus stays
  const first = await input('Первый Иван');
  for (const [typed, re] of [['695', /вне пределов от 10 до 250 кг/], ['12abc', /не прочитан/]]) {
    await page.fill(first, typed);
    await page.focus(first);
    await page.keyboard.press('Enter');
    assert.match(await waitToast(page, re), re);
    assert.equal((await byName('Первый Иван')).kg, null, typed);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.kg), (await byName('Первый Иван')).id);
  }
  await page.keyboard.type('36');
  await page.keyboard.press('Enter');
  await page.waitForFunction(s => window.__judo.state.athletes[document.querySelector(s).dataset.kg].cat === '38', first);

  // marked as not present, then the same weight typed again: present again
  const id1 = (await byName('Первый Иван')).id;
  await page.click(`#w_${id1} [data-act="toggleOut"]`);
  await page.waitForSelector(`#w_${id1}.dim`);
  await page.fill(first, '36');
  await page.focus(first);
  await page.keyboard.press('Enter');
  await page.waitForFunction(id => window.__judo.state.athletes[id].status === 'ok', id1);

  // the category is drawn; weighing another athlete into it asks, naming it
  await page.evaluate(() => {
    const { state, store } = window.__judo;
    const a = Object.values(state.athletes).find(x => x.cat === '38');
    const id = window.JE.catId(a.age, a.g, a.cat);
    store.set('cats', id, { id, age: a.age, g: a.g, w: a.cat, drawnAt: Date.now(), ath: [a.id], matches: [], slots: [a.id] });
  });
  const second = await input('Второй Пётр');
  await page.fill(second, '37,5');
  await page.focus(second);
  await page.keyboard.press('Enter');
  await page.waitForSelector('#modal:not([hidden])');
  assert.match(await page.locator('.dlg-t').textContent(), /^Категория «.+, М, до 38 кг» уже разыграна\. Взвесить Второй Пётр в неё\?/);
  await page.click('[data-act="askNo"]');
  assert.equal((await byName('Второй Пётр')).kg, null);
  assert.equal(await page.inputValue(second), '');
  await page.fill(second, '37,5');
  await page.focus(second);
  await page.keyboard.press('Enter');
  await page.click('[data-act="askYes"]');
  await page.waitForFunction(s => window.__judo.state.athletes[document.querySelector(s).dataset.kg].kg === 37.5, second);
  assert.equal(await page.evaluate(s => { const all = [...document.querySelectorAll('[data-kg]')]; return all[all.indexOf(document.querySelector(s)) + 1] === document.activeElement; }, second), true, 'then on to the next');
  assert.deepEqual(errors, []);
});

// 200 athletes of one group, ages 12–14 (group s12), gender by row
function csv200() {
  const lines = ['Пол;Вес;ФИО;Дата рождения;Разряд;Команда;Тренер'];
  for (let i = 0; i < 200; i++) {
    lines.push([i % 3 ? 'м' : 'ж', 40 + (i % 25), `Борец${String(i).padStart(3, '0')} Тестов`,
      `${String(i % 28 + 1).padStart(2, '0')}.0${i % 9 + 1}.${2012 + (i % 3)}`, 'б/р', 'Клуб ' + (i % 7), 'Тренер ' + (i % 5)].join(';'));
  }
  const p = join(dir, 'spisok-200.csv');
  writeFileSync(p, lines.join('\n'));
  return p;
}

const leftCount = async page => Number((await page.locator('#vhead').textContent()).match(/осталось (\d+)/)[1]);

test('weigh-in: 200 athletes, 20 weights by typing and Enter with in-place rows, a no-show and back', async t => {
  const { page, errors } = await hall(t);
  await loadFile(page, csv200());
  assert.equal(await waitToast(page, /^Загружено/), 'Загружено: 200');
  await go(page, 'vzveshivanie');
  assert.equal(await leftCount(page), 200);
  // the rows after the first screenful follow the render pass
  await page.waitForFunction(() => document.querySelectorAll('[data-kg]').length === 200);
  // a full redraw would replace these nodes; in-place updates keep them
  await page.evaluate(() => { document.querySelector('.rl.weigh').__kept = 1; document.querySelector('.weigh-tab').__kept = 1; });

  const ids = await page.$$eval('[data-kg]', els => els.map(e => e.dataset.kg));
  await page.focus(`[data-kg="${ids[0]}"]`);
  for (let i = 0; i < 20; i++) {
    const w = i === 3 ? '38,4' : i === 4 ? '0' : String(30 + i * 3) + (i % 2 ? '.5' : '');
    await page.keyboard.type(w);
    await page.keyboard.press('Enter');
    await page.waitForFunction(id => document.activeElement && document.activeElement.dataset.kg === id, ids[i + 1]);
  }
  const weighed = (await athletes(page)).filter(a => a.kg != null);
  assert.equal(weighed.length, 19, 'the "0" entry leaves one athlete unweighed');
  assert.equal(await leftCount(page), 181);
  assert.equal(await page.evaluate(() => document.querySelector('.rl.weigh').__kept && document.querySelector('.weigh-tab').__kept), 1,
    'no full redraw while weighing');
  const a3 = (await athletes(page)).find(a => a.id === ids[3]);
  assert.equal(a3.kg, 38.4);
  assert.equal(await page.locator(`#w_${ids[3]} [data-kg]`).inputValue(), '38,4');
  // each row's chip shows the class found for its weight
  for (const a of weighed) {
    const chip = page.locator(`#w_${a.id} .wcat .chip`);
    if (a.cat) {
      assert.equal(await chip.textContent(), await page.evaluate(c => window.JE.weightLabel(c), a.cat));
      assert.equal(await chip.getAttribute('class'), 'chip ' + (a.decl && a.decl !== a.cat ? 'live' : 'ok'));
    } else assert.equal(await chip.textContent(), 'нет категории');
  }
  await page.screenshot({ path: join(SHOTS, 'vzveshivanie-1024.png') });

  // a no-show, then back; the counter follows
  const out = ids[30];
  await page.click(`#w_${out} [data-act="toggleOut"]`);
  await page.waitForSelector(`#w_${out}.dim`);
  assert.equal(await page.locator(`#w_${out} [data-act="toggleOut"]`).textContent(), 'Вернуть');
  assert.equal(await leftCount(page), 180);
  await page.click(`#w_${out} [data-act="toggleOut"]`);
  await page.waitForSelector(`#w_${out}:not(.dim)`);
  assert.equal(await leftCount(page), 181);
  assert.equal((await athletes(page)).find(a => a.id === out).status, 'reg');

  // Enter in the last weight input keeps the focus there
  const last = ids[ids.length - 1];
  await page.focus(`[data-kg="${last}"]`);
  await page.keyboard.type('44');
  await page.keyboard.press('Enter');
  await page.waitForFunction(id => window.__judo.state.athletes[id].kg === 44, last);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.kg), last);
  assert.deepEqual(errors, []);
});

test('«Участники» with 200 athletes: only the rows near the view are drawn, yet scrolling shows every row and print has them all', async t => {
  const { page, errors } = await hall(t);
  await loadFile(page, csv200());
  assert.equal(await waitToast(page, /^Загружено/), 'Загружено: 200');
  await page.waitForFunction(() => +document.getElementById('rlist')?.dataset.rows === 200);
  const drawn = () => page.$$eval('#rlist .r .nm', els => els.map(e => e.textContent.trim()));
  assert.ok((await drawn()).length < 200, 'rows far below the view are not drawn');
  // the list is as long as all its rows: the spacers stand for the rows not drawn
  const { height, rowPx } = await page.evaluate(() => {
    const rows = [...document.querySelectorAll('#rlist .r')];
    return { height: document.getElementById('rlist').offsetHeight, rowPx: rows.reduce((n, r) => n + r.offsetHeight, 0) / rows.length };
  });
  assert.ok(Math.abs(height - 200 * rowPx) < 200 * rowPx * 0.1, `list ${height} px for rows of ${rowPx} px`);

  // wherever the view is, a row of the list stands in its middle, never a blank spacer
  for (const at of [0.2, 0.45, 0.7, 0.9, 1]) {
    const shown = await page.evaluate(async at => {
      const box = document.getElementById('rlist');
      const top = box.getBoundingClientRect().top + scrollY;
      scrollTo(0, top + (box.offsetHeight - innerHeight / 2) * at);
      await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
      const el = document.elementFromPoint(innerWidth / 3, innerHeight / 2);
      const row = el && el.closest('#rlist .r');
      return row ? row.querySelector('.nm').textContent.trim() : el && el.className;
    }, at);
    assert.match(shown, /^Борец\d{3} Тестов/, `at ${at} of the list the view shows ${shown}`);
  }
  assert.ok((await drawn()).includes('Борец199 Тестов'), 'the last row is drawn at the end of the list');

  // a row ticked, scrolled out of the window (its node gone) and back keeps its tick
  const id = await page.evaluate(() => Object.values(window.__judo.state.athletes).find(a => a.name.startsWith('Борец190')).id);
  await page.check(`[data-chg="selAth"][data-id="${id}"]`);
  await page.evaluate(() => scrollTo(0, 0));
  await page.waitForFunction(id => !document.querySelector(`[data-chg="selAth"][data-id="${id}"]`), id);
  await page.evaluate(() => scrollTo(0, document.body.scrollHeight));
  await page.waitForFunction(id => document.querySelector(`[data-chg="selAth"][data-id="${id}"]`)?.checked, id);
  assert.match(await page.locator('[data-act="delSel"]').textContent(), /\(1\)/);

  // on paper: every row, from the first to the last
  const pdf = join(dir, 'uchastniki.pdf');
  await page.pdf({ path: pdf, format: 'A4' });
  const text = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
  const printed = new Set(text.match(/Борец\d{3}/g));
  assert.equal(printed.size, 200, `printed ${printed.size} of 200 athletes`);
  assert.deepEqual(errors, []);
});

test('a tablet granted the weigh-in remote weighs, adds a latecomer, and may write nothing else', async t => {
  const { server, page, errors } = await hall(t);
  await paste(page, [
    'м;46;Андреев Антон;03.04.2012;1ю;Динамо;Орлов',
    'ж;40;Борисова Вера;04.05.2013;б/р;Олимп;Орлов',
    'м;50;Васильев Глеб;05.06.2012;б/р;Олимп;Кротов',
  ]);
  await waitToast(page, /Загружено: 3/);

  const tabletCtx = await browser.newContext({ viewport: VIEW, locale: 'ru-RU' });
  t.after(() => tabletCtx.close());
  const tablet = await tabletCtx.newPage();
  const tErrors = watchErrors(tablet);
  await tablet.goto(server.url + '/#vesy');
  await tablet.waitForFunction(() => window.__judo && window.__judo.state.settings);
  const tabletId = await tablet.evaluate(() => window.__judo.access.id);
  await page.evaluate(id => window.__judo.store.set('grants', id, { role: 'vesy', at: Date.now() }), tabletId);
  await tablet.waitForSelector('#vcount');
  assert.equal(await tablet.locator('[data-act="nav"][data-r="vzveshivanie"]').count(), 0, 'no way out of the remote on the tablet');
  assert.equal(await tablet.locator('#top .tabs button').count(), 0);
  assert.equal(await tablet.locator('.vesy h1').textContent(), 'Пульт взвешивания');
  assert.equal(await tablet.locator('.vesy-head .sub').textContent(), 'Первенство города');

  // weigh one, found through the search
  await tablet.fill('#q', 'борис');
  await tablet.waitForFunction(() => document.querySelectorAll('[data-kg]').length === 1);
  await tablet.focus('[data-kg]');
  await tablet.keyboard.type('39,2');
  await tablet.keyboard.press('Enter');
  await page.waitForFunction(() => Object.values(window.__judo.state.athletes).some(a => a.kg === 39.2 && a.cat === '40'));

  // a latecomer
  await tablet.fill('#q', '');
  await tablet.waitForFunction(() => document.querySelectorAll('[data-kg]').length === 2);
  await tablet.click('[data-act="vesyAdd"]');
  const f = 'form[data-submit="vesyAddSave"]';
  await tablet.fill(f + ' [name="name"]', '  Григорьев   Дмитрий ');
  await tablet.fill(f + ' [name="dob"]', '2012-09-10');
  await tablet.fill(f + ' [name="kg"]', '41,5');
  await tablet.fill(f + ' [name="club"]', 'Динамо');
  await tablet.screenshot({ path: join(SHOTS, 'vesy-form-1024.png') });
  await tablet.click(f + ' button:not([type=button])');
  assert.equal(await waitToast(tablet, /Добавлен/), 'Добавлен и взвешен: Григорьев Дмитрий, до 42 кг');
  const late = await page.waitForFunction(() => Object.values(window.__judo.state.athletes).find(a => a.late));
  const l = await late.jsonValue();
  assert.deepEqual([l.name, l.g, l.kg, l.cat, l.status, l.age, l.rank, l.club], ['Григорьев Дмитрий', 'm', 41.5, '42', 'ok', 's12', 'б/р', 'Динамо']);
  // the same person again is refused
  await tablet.click('[data-act="vesyAdd"]');
  await tablet.fill(f + ' [name="name"]', 'григорьев дмитрий');
  await tablet.fill(f + ' [name="dob"]', '2012-09-10');
  await tablet.fill(f + ' [name="kg"]', '41');
  await tablet.click(f + ' button:not([type=button])');
  assert.equal(await waitToast(tablet, /уже есть/), 'Григорьев Дмитрий уже есть в списке — найдите его через поиск и введите вес.');
  await tablet.click(f + ' [data-act="vesyAdd"]');

  // the counters of the remote and the secretary's tab agree
  await tablet.click('[data-act="vesyF"][data-f="all"]');
  await tablet.waitForFunction(() => document.querySelectorAll('[data-kg]').length === 4);
  const vc = await tablet.locator('#vcount .vc b').allTextContents();
  assert.deepEqual(vc.slice(0, 3), ['2', '2', '0']);
  assert.equal(await tablet.locator('.vbar span').textContent(), '50%');
  await go(page, 'vzveshivanie');
  assert.equal(await leftCount(page), 2);
  await go(page, 'uchastniki');
  const chip = page.locator('#rlist .chip.new');
  assert.equal(await chip.textContent(), 'новый');
  assert.equal(await chip.getAttribute('title'), 'Добавлен на взвешивании, в заявке не было');
  await tablet.screenshot({ path: join(SHOTS, 'vesy-1024.png') });

  // nothing else: the page refuses, and so does the hall server
  await tablet.evaluate(() => window.__judo.store.set('cats', 'u9_m_30', { id: 'u9_m_30' }));
  assert.equal(await waitToast(tablet, /Нет доступа/), 'Нет доступа к изменению. Доступ выдаёт главный компьютер.');
  const status = await tablet.evaluate(async () => {
    const { id, key } = window.__judo.access;
    const r = await fetch('/api/set', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Device': id, 'X-Device-Key': key },
      body: JSON.stringify({ col: 'meta', id: 'settings', val: { name: 'Чужое' } }) });
    return r.status;
  });
  assert.equal(status, 403);
  assert.equal(await page.evaluate(() => window.__judo.state.settings.name), 'Первенство города');
  assert.deepEqual(errors, []);
  assert.deepEqual(tErrors, []);
});

// The template with its list sheet swapped for one that unpacks to 96 MB: a
// file of about a hundred kilobytes, made here rather than kept in the project.
const ZIP_BOMB = String.raw`
import sys, zipfile
src = zipfile.ZipFile(sys.argv[1])
with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as out:
    for info in src.infolist():
        if info.filename != 'xl/worksheets/sheet1.xml':
            out.writestr(info, src.read(info))
            continue
        with out.open('xl/worksheets/sheet1.xml', 'w') as part:
            block = b' ' * (1 << 20)
            for _ in range(96):
                part.write(block)
`;

test('a roster file that unpacks to 96 MB is refused with a message; the tab goes on working', async t => {
  const { page, errors } = await hall(t);
  const bomb = join(dir, 'zayavka-bomba.xlsx');
  python(ZIP_BOMB, join(APP, 'shablon-zayavki.xlsx'), bomb);
  assert.ok(readFileSync(bomb).length < 2 << 20);
  await loadFile(page, bomb);
  assert.equal(await waitToast(page, /не загружен/), 'Файл zayavka-bomba.xlsx не загружен: внутри него больше 64 МБ данных — ' +
    'это не список участников или файл повреждён. Откройте его в Excel, оставьте на листе только список и сохраните как .xlsx.');
  await paste(page, ['м;Петров Иван;03.04.2012;1ю;Динамо;Орлов']);
  assert.equal(await waitToast(page, /^Загружено/), 'Загружено: 1');
  assert.deepEqual(errors, []);
});

test('browser storage full: an imported list says it was not kept instead of «Загружено», and is kept once there is room', async t => {
  const ctx = await browser.newContext({ viewport: VIEW, locale: 'ru-RU' });
  t.after(() => ctx.close());
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  await page.goto('file://' + APP + '/index.html');
  await page.click('[data-act="startNew"]');
  await go(page, 'uchastniki');
  await page.evaluate(() => {
    let chunk = 'x'.repeat(1 << 20), i = 0;
    for (;;) {
      try { localStorage.setItem('filler' + i, chunk); i++; } catch {
        if (chunk.length < 1024) break;
        chunk = chunk.slice(0, chunk.length >> 1);
      }
    }
  });
  const csv = join(dir, 'zayavka-40.csv');
  writeFileSync(csv, Array.from({ length: 40 }, (_, i) => `м;Участник${i} Местный;03.04.2012;1ю;Динамо;Орлов`).join('\r\n') + '\r\n');
  await loadFile(page, csv);
  const said = 'Браузер не сохранил данные: закончилось место или запрещено хранилище. Не сохранены загруженные участники (40): ' +
    'они есть только в этом окне и пропадут, если его закрыть. Освободите место: скачайте копии старых турниров на вкладке «История» и удалите их оттуда.';
  assert.equal(await waitToast(page, /^Браузер не сохранил/), said);
  const stored = () => page.evaluate(() => Object.keys(JSON.parse(localStorage.getItem(window.__judo.store.key)).athletes || {}).length);
  assert.equal((await athletes(page)).length, 40);
  assert.equal(await stored(), 0);
  // the message stays: no later «Загружено» takes its place
  await page.waitForFunction(() => window.__judo.shell.renders() > 0);
  assert.equal(await toastText(page), said);
  // room again: the next write keeps everything this window holds
  await page.evaluate(() => { for (const k of Object.keys(localStorage)) if (k.startsWith('filler')) localStorage.removeItem(k); });
  await paste(page, ['ж;Петрова Анна;04.05.2013;б/р;Динамо;Орлов']);
  assert.equal(await waitToast(page, /^Загружено/), 'Загружено: 1');
  assert.equal(await stored(), 41);
  assert.deepEqual(errors, []);
});
