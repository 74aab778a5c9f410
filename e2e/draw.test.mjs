// The draw tab in Chromium against the real hall server: 56 weighed athletes,
// "Провести жеребьёвку всех", every bout entered by hand through the bout
// boxes, team standings and the results table read back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT, startServer, launchBrowser, watchErrors, winAllBouts } from './lib/harness.mjs';

const SHOTS = join(ROOT, 'e2e', 'shots');
let browser;

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  browser = await launchBrowser();
});
after(async () => { if (browser) await browser.close(); });

// 56 athletes of the group u9 (born 2018–2019), weighed, in ten categories:
// [gender, class, count, kg]
const PLAN = [
  ['m', '22', 1, 21], ['m', '24', 2, 23.4], ['m', '26', 4, 25], ['m', '28', 5, 27.5], ['m', '30', 7, 29.1],
  ['m', '33', 16, 31.2], ['m', '36', 6, 35], ['f', '24', 3, 23], ['f', '26', 5, 26], ['f', '28', 7, 27.9],
];
const CLUBS = ['СШ «Олимп»', 'Клуб "Барс"', 'ДЮСШ №2', 'Самбо-70', 'Витязь', ''];
const SURNAMES = ['Иванов', 'Петров', 'Сидоров', 'Кузнецов', 'Смирнов', 'Попов', 'Волков', 'Зайцев', 'Соколов', 'Лебедев', 'Морозов', 'Новиков'];

function athletes() {
  const out = {};
  let k = 0;
  for (const [g, cat, n, kg] of PLAN) {
    for (let i = 0; i < n; i++, k++) {
      const id = 'a' + String(k).padStart(3, '0');
      const sur = SURNAMES[k % SURNAMES.length] + (g === 'f' ? 'а' : '');
      out[id] = {
        id, name: `${sur} ${g === 'f' ? 'Анна' : 'Иван'} ${k}`, dob: `201${8 + (k % 2)}-0${1 + (k % 9)}-1${k % 10}`, by: 2018 + (k % 2),
        g, club: CLUBS[k % CLUBS.length], region: k % 7 === 0 ? 'Москва; ЦАО' : 'Тверская область', coach: 'Тренер ' + (k % 5), rank: 'б/р',
        ias: 'IAS' + k, level: k % 3 === 0 ? 'new' : k % 3 === 1 ? 'exp' : '', decl: cat, age: 'u9', ageManual: false,
        kg, cat, status: 'ok', late: false,
      };
    }
  }
  return out;
}

const toastText = page => page.locator('#toast').textContent();
async function waitToast(page, re) {
  await page.waitForFunction(src => !document.querySelector('#toast').hidden && new RegExp(src).test(document.querySelector('#toast').textContent), re.source);
  return toastText(page);
}
const catIdOf = (g, w) => `u9_${g}_${w}`;
async function shot(page, name) {
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: join(SHOTS, name), fullPage: true });
}

// A new hall and tournament with the given athletes written directly.
async function tournament(t, aths) {
  const srv = await startServer();
  t.after(async () => { await srv.stop(); srv.cleanup(); });
  const ctx = await browser.newContext({ viewport: { width: 1366, height: 900 }, locale: 'ru-RU', acceptDownloads: true });
  t.after(() => ctx.close());
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  await page.goto(srv.url + '/#turnir');
  await page.click('[data-act="startNew"]');
  await page.waitForFunction(() => window.__judo.state.settings && window.__judo.state.settings.adminId);
  await page.evaluate(async aths => {
    const J = window.__judo;
    J.store.set('meta', 'settings', { ...J.state.settings, name: 'Первенство города', date: '2026-12-19', tatami: 2, tatamiSet: true });
    await J.store.setMany(Object.values(aths).map(a => ({ col: 'athletes', id: a.id, val: a })));
  }, aths);
  await page.evaluate(() => { location.hash = '#setki'; });
  await page.waitForSelector('.catlist .crow');
  return { page, errors };
}

async function selectCat(page, id) {
  await page.click(`[data-act="catSel"][data-c="${id}"]`);
  await page.waitForSelector(`.crow.on [data-c="${id}"]`);
}

// Enters every ready bout of the selected category by hand, settling a group
// tie by "Указать порядок мест" when one appears.
async function playCategory(page, id, nth) {
  for (let guard = 0; guard < 200; guard++) {
    const box = page.locator('.catview .bout.ready[data-act="openMatch"]').first();
    if (await box.count()) {
      const before = await page.evaluate(c => window.__judo.state.cats[c].matches.filter(m => m.res).length, id);
      await box.click();
      await page.waitForSelector('form[data-submit="saveManual"]');
      // alternate winners so that tables and brackets vary
      const side = (before + nth) % 3 === 0 ? 'b' : 'a';
      await page.click(`.hand-f .wcard.side-${side}`);
      await page.selectOption('.hand-f select[name="type"]', before % 2 ? 'chist' : 'points');
      await page.click('.hand-f button[type="submit"]');
      await page.waitForFunction(([c, n]) => window.__judo.state.cats[c].matches.filter(m => m.res).length === n + 1 && document.querySelector('#modal').hidden, [id, before]);
      continue;
    }
    const order = page.locator('.catview [data-act="manualOrder"]').first();
    if (await order.count()) {
      await order.click();
      await page.waitForSelector('form[data-submit="saveOrder"]');
      await page.click('form[data-submit="saveOrder"] button[type="submit"]');
      await page.waitForSelector('form[data-submit="saveOrder"]', { state: 'detached' });
      continue;
    }
    return;
  }
  throw new Error('category ' + id + ' did not finish');
}

test('56 athletes: draw all, every bout by hand, team standings and rezultaty.csv', async t => {
  const data = athletes();
  const { page, errors } = await tournament(t, data);
  assert.equal(await page.locator('.catlist .crow').count(), 10);
  assert.equal(await page.locator('.catlist .chip', { hasText: 'нет жеребьёвки' }).count(), 10);

  // systems chosen before the draw; the select refuses what the size forbids
  const sys = (g, w) => page.locator(`select[data-chg="catSys"][data-c="${catIdOf(g, w)}"]`);
  assert.equal(await sys('m', '33').locator('option[value="groups"]').isDisabled(), true);
  assert.equal(await sys('m', '33').locator('option[value="rr"]').isDisabled(), true);
  await sys('m', '30').selectOption('groups');
  await sys('m', '36').selectOption('repfin');
  await sys('f', '28').selectOption('ko');
  await page.waitForFunction(() => (window.__judo.state.cats.u9_f_28 || {}).sysChoice === 'ko');

  await page.click('[data-act="drawAll"]');
  assert.equal(await waitToast(page, /Жеребьёвка проведена/), 'Жеребьёвка проведена: 10');
  await page.waitForFunction(() => Object.values(window.__judo.state.cats).filter(c => c.drawnAt).length === 10);
  const cats = await page.evaluate(() => window.__judo.state.cats);
  assert.deepEqual(Object.fromEntries(Object.values(cats).map(c => [c.id, c.system])), {
    u9_m_22: 'solo', u9_m_24: 'rr', u9_m_26: 'rr', u9_m_28: 'rr', u9_m_30: 'groups', u9_m_33: 'repf', u9_m_36: 'repfin',
    u9_f_24: 'rr', u9_f_26: 'rr', u9_f_28: 'ko',
  });
  // spread over both mats; the single athlete fights no bout and takes no mat
  assert.deepEqual(Object.values(cats).filter(c => c.id !== 'u9_m_22').map(c => c.tatami).sort().filter((v, i, a) => a.indexOf(v) === i), [1, 2]);
  assert.equal(cats.u9_m_22.tatami, 0);
  // nothing left to draw
  await page.click('[data-act="drawAll"]');
  assert.equal(await waitToast(page, /разыграны/), 'Все категории уже разыграны');

  // the 16-athlete bracket and a group table, looked at by eye
  await selectCat(page, 'u9_m_33');
  assert.deepEqual(await page.locator('.catview .tree .rh').allTextContents(), ['1/8 финала', 'Четвертьфинал', 'Полуфинал', 'Финал']);
  assert.equal(await page.locator('.catview .tree .bout').count(), 8 + 4 + 2 + 1);
  await shot(page, 'setki-repf16.png');
  await selectCat(page, 'u9_m_30');
  assert.deepEqual(await page.locator('.catview .grp h3').allTextContents(), ['Группа А', 'Группа Б']);

  const order = ['u9_m_24', 'u9_m_26', 'u9_m_28', 'u9_m_30', 'u9_m_33', 'u9_m_36', 'u9_f_24', 'u9_f_26', 'u9_f_28'];
  for (const [i, id] of order.entries()) {
    await selectCat(page, id);
    await playCategory(page, id, i);
    if (id === 'u9_m_30') await shot(page, 'setki-groups.png');
  }
  // every category finished: complete chips, places everywhere
  const chips = await page.locator('.catlist .crow .chip').allTextContents();
  for (const c of chips) { const m = /^(\d+) из (\d+)$/.exec(c); assert.ok(m && m[1] === m[2], c); }
  const finished = await page.evaluate(() => Object.values(window.__judo.state.cats).map(c => {
    const s = window.__judo.state.settings;
    return window.JE.computePlaces(c, s).finished;
  }));
  assert.ok(finished.every(Boolean));
  await selectCat(page, 'u9_m_33');
  assert.equal(await page.locator('.catview table.places tbody tr').count(), 16);
  assert.deepEqual((await page.locator('.catview table.places tbody tr td:first-child').allTextContents()).map(t => t.trim()),
    ['1', '2', '3', '3', '5', '5', '7', '7', '9', '9', '9', '9', '13', '13', '13', '13']);

  // results: team table and the csv
  await page.click('[data-act="nav"][data-r="itogi"]');
  await page.waitForSelector('.itogi .team table');
  const teams = await page.locator('.itogi .team tbody tr').count();
  assert.equal(teams, 6);
  assert.equal(await page.locator('.itogi .icat .chip', { hasText: 'завершена' }).count(), 10);
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click('[data-act="csv"]')]);
  assert.equal(dl.suggestedFilename(), 'rezultaty.csv');
  const bytes = readFileSync(await dl.path());
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  const text = bytes.toString('utf8').slice(1);
  assert.ok(text.endsWith('\r\n'));
  const lines = text.slice(0, -2).split('\r\n');
  assert.equal(lines[0], '"Категория";"Место";"Спортсмен";"Дата рождения";"Уровень";"ID IAS";"Организация";"Регион или округ"');
  assert.equal(lines.length, 1 + 56);
  // quoted fields: inner quotes doubled, ";" kept inside the quotes
  const parse = l => [...l.matchAll(/"((?:[^"]|"")*)"(?:;|$)/g)].map(m => m[1].replace(/""/g, '"'));
  const rows = lines.slice(1).map(parse);
  assert.ok(rows.every(r => r.length === 8));
  const barsRow = rows.find(r => r[6] === 'Клуб "Барс"');
  assert.ok(barsRow, 'a club with quotes comes back whole');
  assert.ok(rows.some(r => r[7] === 'Москва; ЦАО'));
  const solo = rows.find(r => /, М, до 22 кг$/.test(r[0]));
  assert.deepEqual(solo.slice(1, 6), ['1', data.a000.name, '10.01.2018', 'Новичок', 'IAS0']);
  assert.deepEqual(errors, []);
});

test('the secretary corrects: leaders, a swap, a hand result cancelled, places fixed, a system change kept for the next draw', async t => {
  const aths = {};
  for (let k = 0; k < 8; k++) {
    const id = 'b' + k;
    aths[id] = { id, name: `Борец${k} Пётр ${k}`, dob: '2018-04-04', by: 2018, g: 'm', club: k < 2 ? 'Барс' : 'Клуб ' + k, age: 'u9', kg: 29, cat: '30', status: 'ok' };
  }
  const { page, errors } = await tournament(t, aths);
  const id = 'u9_m_30';
  const doc = () => page.evaluate(c => window.__judo.state.cats[c] || null, id);
  assert.match(await page.locator('.catview').textContent(), /Участники: Борец0 Пётр 0, /);

  // leaders: a number given twice is refused, "Применить" saves and draws
  await page.click(`[data-act="seedsEdit"][data-c="${id}"]`);
  await page.selectOption('select[name="s_b5"]', '1');
  await page.selectOption('select[name="s_b6"]', '1');
  await page.click('.seeds-f button[type="submit"]');
  assert.equal(await waitToast(page, /выбран у двух/), '«М1 — матка 1» выбран у двух спортсменов. У каждого лидера свой номер.');
  assert.equal(await doc(), null, 'nothing stored');
  await page.selectOption('select[name="s_b6"]', '2');
  await page.click('[data-act="seedsApply"]');
  assert.equal(await waitToast(page, /применены/), 'Лидеры веса применены: жеребьёвка проведена с учётом маток и подматок.');
  let c = await doc();
  assert.equal(c.system, 'repf');
  assert.deepEqual(c.seeds, { b5: 1, b6: 2 });
  assert.equal(c.slots[0], 'b5');
  assert.equal(c.slots[4], 'b6');
  assert.deepEqual(await page.locator('.leaders .badge').allTextContents(), ['М1Борец5 Пётр 5', 'М2Борец6 Пётр 6']);
  // the two clubmates stand in different halves, so nobody is marked red
  assert.equal(await page.locator('.swap .sw.red').count(), 0);

  // a swap: two clicks exchange the positions; clubmates side by side turn red
  const b0 = c.slots.indexOf('b0'), b1 = c.slots.indexOf('b1');
  const partner = b0 ^ 1;
  await page.click('.swap summary');
  await page.click(`.sw[data-i="${b1}"]`);
  await page.click(`.sw[data-i="${partner}"]`);
  await page.waitForFunction(([c, i]) => window.__judo.state.cats[c].slots[i] === 'b1', [id, partner]);
  assert.equal(await page.locator('.swap .sw.red').count(), 2);
  assert.match(await page.locator('.swap').textContent(), /Красным отмечены одноклубники, которые встречаются в первой схватке\./);
  assert.equal(await page.locator('.swap .sw.red').first().getAttribute('title'), 'В первой схватке встречается с одноклубником');

  // a hand result, then cancelled: the semifinal it fed is pending again
  const quarter = 'm' + (Math.floor(b0 / 2) + 1);
  await page.click(`.bout[data-m="${quarter}"]`);
  await page.click('.hand-f button[type="submit"]');
  assert.equal(await waitToast(page, /победителя/), 'Выберите победителя: нажмите на спортсмена');
  await page.click('.hand-f .wcard.side-a');
  await page.selectOption('.hand-f select[name="type"]', 'sub');
  await page.click('.hand-f button[type="submit"]');
  await page.waitForFunction(([c, m]) => window.__judo.state.cats[c].matches.find(x => x.id === m).res, [id, quarter]);
  c = await doc();
  const res = c.matches.find(m => m.id === quarter).res;
  assert.deepEqual([res.win, res.type, res.manual, res.aId], ['a', 'sub', true, c.slots[Number(quarter.slice(1)) * 2 - 2]]);
  assert.equal(await page.locator(`.bout[data-m="${quarter}"] .res`).textContent(), 'Бл');
  assert.equal(await page.locator('.swap').count(), 0, 'no swaps once a result exists');
  await page.click(`.bout[data-m="${quarter}"]`);
  await page.click('[data-act="clearRes"]');
  assert.equal(await waitToast(page, /отменён/), 'Результат отменён. Следующие схватки этой ветки потребуется провести заново.');
  assert.equal((await doc()).matches.find(m => m.id === quarter).res, null);

  // play the rest through the engine, then correct a place and take it back
  await page.evaluate(winAllBouts, [id, 75]);
  await page.waitForFunction(() => document.querySelectorAll('.catview table.places tbody tr').length === 8);
  await page.click(`[data-act="fixPlaces"][data-c="${id}"]`);
  const first = await page.locator('form[data-submit="savePlaces"] input').first();
  const who = (await first.getAttribute('name')).slice(2);
  await first.fill('2');
  await page.click('form[data-submit="savePlaces"] button[type="submit"]');
  assert.equal(await waitToast(page, /Места/), 'Места исправлены: 1');
  assert.deepEqual((await doc()).placeFix, { [who]: 2 });
  assert.equal(await page.locator('.catview .places .fixmark').count(), 1);
  await page.click(`[data-act="fixPlaces"][data-c="${id}"]`);
  await page.click('[data-act="resetPlaces"]');
  assert.equal(await waitToast(page, /программой/), 'Места посчитаны программой');
  assert.deepEqual((await doc()).placeFix, {});

  // a new system with results waits for the next draw
  await page.selectOption(`select[data-chg="catSys"][data-c="${id}"]`, 'ko');
  assert.equal(await waitToast(page, /Система изменится/), 'Система изменится при повторной жеребьёвке. Результаты пока сохранены.');
  c = await doc();
  assert.deepEqual([c.sysChoice, c.system], ['ko', 'repf']);

  // the time estimate on the Tournament tab counts what is left
  await page.click('[data-act="nav"][data-r="turnir"]');
  const card = page.locator('section.estimate');
  await card.waitFor();
  assert.match(await card.textContent(), /всего, 11 схваток на 2 коврах/);
  assert.equal(await card.locator('tbody tr').count(), 2);
  assert.deepEqual(errors, []);
});
