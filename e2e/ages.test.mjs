// The age-group card of the Tournament tab against the real hall server:
// saving with re-assignment of athletes, adding the next group, deleting with
// confirmations, the games' limit of three groups and the judo-only column.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, watchErrors } from './lib/harness.mjs';

let srv, browser, page, errors;

before(async () => {
  srv = await startServer();
  browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 1366, height: 900 } });
  errors = watchErrors(page);
  await page.goto(srv.url);
  await page.getByRole('button', { name: 'Создать турнир' }).click();
  await page.locator('#ages').waitFor();
});

after(async () => {
  await browser?.close();
  await srv?.stop();
  srv?.cleanup();
});

const card = () => page.locator('#ages');
const rows = () => page.locator('#ages tbody tr');
const settings = () => page.evaluate(() => window.__judo.state.settings);
const athlete = id => page.evaluate(i => window.__judo.state.athletes[i], id);
const year = async () => +(await settings()).date.slice(0, 4);
const toast = async text => {
  await page.locator('#toast').filter({ hasText: text }).waitFor();
};
const yearsOfRows = () => rows().evaluateAll(trs => trs.map(tr =>
  [tr.querySelector('[name^=y1_]').value, tr.querySelector('[name^=y2_]').value].map(Number)));
// The ids of the groups, once this window's state settles on them: an echo of
// an earlier write may still pass through the window for a moment.
const idsAre = ids => page.waitForFunction(
  want => JSON.stringify(window.__judo.state.settings.ages.map(g => g.id)) === want, JSON.stringify(ids));
// Another device rewrites the groups; this window sees it arrive from the server.
async function remoteAges(sport, ages) {
  const s = await settings();
  const next = { ...s, sport, ages: ages || await page.evaluate(([y0, sp]) => window.JE.DEFAULT_SETTINGS(y0, sp).ages, [await year(), sport]) };
  const other = await browser.newPage();
  await other.goto(srv.url);
  await other.locator('#ages').waitFor();
  await other.evaluate(v => window.__judo.store.set('meta', 'settings', v), next);
  await idsAre(next.ages.map(g => g.id));
  await other.close();
}

test('a new sambo tournament starts with one group; adding brings the next older presets, youngest first', async () => {
  const y = await year();
  assert.deepEqual(await yearsOfRows(), [[y - 8, y - 7]]);
  assert.equal(await card().getByRole('button', { name: 'Удалить', exact: true }).count(), 0, 'no per-row delete with one group');
  assert.equal(await card().locator('th', { hasText: 'Golden score' }).count(), 0, 'no golden score outside judo');
  await card().getByRole('button', { name: '+ Добавить возраст' }).click();
  await toast(`Добавлен возраст ${y - 10}–${y - 9} г.р. — проверьте веса и нажмите «Сохранить группы».`);
  await card().getByRole('button', { name: '+ Добавить возраст' }).click();
  await toast(`Добавлен возраст ${y - 11} г.р.`);
  await rows().nth(2).waitFor();
  assert.deepEqual(await yearsOfRows(), [[y - 8, y - 7], [y - 10, y - 9], [y - 11, y - 11]]);
  await idsAre(['u9', 'u11', 's11']);
});

test('saving reads every row and re-assigns the athletes, with the count in the message', async () => {
  const y = await year();
  // three athletes entered before the groups fit them
  await page.evaluate(y0 => {
    const put = (id, by, g, kg, extra = {}) => window.__judo.store.set('athletes', id, {
      id, name: 'Спортсмен ' + id, dob: by + '-05-01', by, g, club: '', region: '', coach: '', rank: '', ias: '',
      level: '', decl: '', age: null, ageManual: false, kg, cat: null, status: 'reg', ...extra });
    put('a1', y0 - 12, 'm', 41);          // no group yet: 12 years old
    put('a2', y0 - 12, 'f', null);        // not weighed
    put('a3', y0 - 8, 'm', 30, { age: 'u9', cat: '30', status: 'ok' });   // already right: left alone
  }, y);
  await page.locator('#ages tr[data-age="u9"]').getByText('заявлено: 1').waitFor();
  // the u11 row: years typed the wrong way round, a longer bout, own weights; the s11 row takes 12-year-olds
  const r1 = rows().nth(1), r2 = rows().nth(2);
  await r1.locator('[name=y1_1]').fill(String(y - 9));
  await r1.locator('[name=y2_1]').fill(String(y - 10));
  await r1.locator('[name=time_1]').fill('2.5');
  await r1.locator('[name=start_1]').fill('11:30');
  await r1.locator('[name=m_1]').fill(' 28, 32 ,, 36+ ');
  await r2.locator('[name=y1_2]').fill(String(y - 12));
  await r2.locator('[name=time_2]').fill('');
  await card().locator('h2').click();
  // the weigh-in tablet writes meanwhile: the tab redraws, the typing stays
  const tablet = await browser.newPage();
  await tablet.goto(srv.url);
  await tablet.locator('#ages').waitFor();
  await tablet.evaluate(y0 => window.__judo.store.set('athletes', 'a9', {
    id: 'a9', name: 'Спортсмен a9', dob: (y0 - 8) + '-01-01', by: y0 - 8, g: 'm', club: '', region: '', coach: '', rank: '',
    ias: '', level: '', decl: '', age: 'u9', ageManual: false, kg: 30, cat: '30', status: 'ok' }), y);
  await tablet.close();
  await page.locator('#ages tr[data-age="u9"]').getByText('заявлено: 2').waitFor();
  assert.equal(await r1.locator('[name=time_1]').inputValue(), '2.5');
  assert.equal(await r1.locator('[name=m_1]').inputValue(), ' 28, 32 ,, 36+ ');
  assert.equal(await r2.locator('[name=y1_2]').inputValue(), String(y - 12));
  await card().getByText('Есть несохранённые изменения').waitFor();
  await card().getByRole('button', { name: 'Сохранить группы' }).click();
  await toast('Группы сохранены. Спортсменов перенесено: 2');
  const s = await settings();
  const u11 = s.ages.find(g => g.id === 'u11'), s11 = s.ages.find(g => g.id === 's11');
  assert.deepEqual([u11.y1, u11.y2, u11.time, u11.start, u11.m, u11.x], [y - 10, y - 9, 150, '11:30', ['28', '32', '36+'], []]);
  assert.equal(u11.name, `${y - 10}–${y - 9} г.р.`);
  assert.deepEqual([s11.y1, s11.y2, s11.time], [y - 12, y - 11, 240]);
  const pick = a => [a.age, a.cat, a.status];
  assert.deepEqual(pick(await athlete('a1')), ['s11', '45', 'ok']);
  assert.deepEqual(pick(await athlete('a2')), ['s11', null, 'reg']);
  assert.deepEqual(pick(await athlete('a3')), ['u9', '30', 'ok']);
  // on the hall server, not only in this window: another device opens the tournament
  const other = await browser.newPage();
  await other.goto(srv.url);
  await other.locator('#ages tr[data-age="u11"] [name=time_1][value="2.5"]').waitFor();
  assert.equal(await card().getByText('Есть несохранённые изменения').isVisible(), false, 'saved: nothing pending');
  assert.equal((await other.evaluate(() => window.__judo.state.athletes.a1)).cat, '45');
  await other.close();
  // saving again rewrites nobody
  await card().getByRole('button', { name: 'Сохранить группы' }).click();
  await page.locator('#toast', { hasText: /^Группы сохранены$/ }).waitFor();
});

test('deleting one group asks first and names the athletes left without a group', async () => {
  const label = (await settings()).ages.find(g => g.id === 's11').name;
  const row = page.locator('#ages tr[data-age="s11"]');
  await row.getByRole('button', { name: 'Удалить' }).click();
  const dlg = page.locator('#modal .dlg');
  await dlg.getByText(`Удалить возраст ${label}? В нём заявлено спортсменов: 2 — они останутся без группы.`).waitFor();
  await dlg.getByRole('button', { name: 'Отмена' }).click();
  assert.equal((await settings()).ages.length, 3, 'cancel keeps the group');
  await row.getByRole('button', { name: 'Удалить' }).click();
  await dlg.getByRole('button', { name: 'Удалить' }).click();
  await toast(`Возраст ${label} удалён`);
  await idsAre(['u9', 'u11']);
  assert.equal((await athlete('a1')).age, 's11', 'athletes keep the removed id until the next save');
});

test('deleting the ticked groups: button state, confirmation, and one group always stays', async () => {
  const del = card().locator('#ageDelSel');
  assert.equal(await del.isDisabled(), true);
  assert.equal(await del.getAttribute('title'), 'Отметьте галочкой возраст в таблице');
  await card().getByRole('button', { name: '+ Добавить возраст' }).click();
  await idsAre(['u9', 'u11', 's11']);
  await rows().nth(2).waitFor();
  const labels = (await settings()).ages.map(g => g.name);
  const tick = i => rows().nth(i).locator('input[type=checkbox]').check();
  await tick(0); await tick(1); await tick(2);
  assert.equal(await del.isDisabled(), true);
  assert.equal(await del.getAttribute('title'), 'Должен остаться хотя бы один возраст');
  await rows().nth(0).locator('input[type=checkbox]').uncheck();
  assert.equal(await del.textContent(), '− Удалить возрасты (2)');
  assert.equal(await del.getAttribute('title'), 'Удалить отмеченные');
  await del.click();
  const dlg = page.locator('#modal .dlg');
  await dlg.getByText(`Удалить возрасты ${labels[1]}, ${labels[2]}?`).waitFor();
  await dlg.getByRole('button', { name: 'Удалить' }).click();
  await toast(`Удалены возрасты ${labels[1]}, ${labels[2]}`);
  await idsAre(['u9']);
  assert.equal(await del.textContent(), '− Удалить возраст');
  assert.equal(await card().getByRole('button', { name: 'Удалить', exact: true }).count(), 0);
});

test('the games stop at three groups', async () => {
  const y = await year();
  await remoteAges('games', [{ id: 'u7', name: '', min: 6, max: 7, y1: y - 7, y2: y - 6, time: 120, gs: 0, m: ['18', '18+'], f: ['18', '18+'], x: ['18', '18+'] }]);
  await card().getByText('В «Играх в борьбу» — до 3 возрастных групп.').waitFor();
  for (let i = 0; i < 2; i++) {
    await card().getByRole('button', { name: '+ Добавить возраст' }).click();
    await rows().nth(i + 1).waitFor();
  }
  await idsAre(['u7', 'u9', 'u11']);
  assert.equal(await card().getByRole('button', { name: '+ Добавить возраст' }).count(), 0);
  await page.evaluate(() => window.__judo.A.ageAdd());
  await toast('В «Играх в борьбу» не больше 3 возрастных групп.');
  assert.equal((await settings()).ages.length, 3);
});

test('adding with no older preset left takes the last one first in the list, then copies the oldest group', async () => {
  const y = await year();
  await remoteAges('zeved', [{ id: 'u9', name: '', min: 7, max: 8, y1: 1920, y2: 1925, time: 90, gs: 0, m: ['30', '30+'], f: ['30', '30+'] }]);
  await rows().nth(0).locator('[name=y1_0]').and(page.locator('[value="1920"]')).waitFor();
  await card().getByRole('button', { name: '+ Добавить возраст' }).click();
  await toast(`Добавлен возраст ${y - 18} г.р. и старше`);
  await idsAre(['sen', 'u9']);
  await remoteAges('zeved');
  await rows().nth(9).waitFor();
  await card().getByRole('button', { name: '+ Добавить возраст' }).click();
  await toast(`Добавлен возраст ${y - 101}–${y - 100} г.р.`);
  const last = (await settings()).ages.at(-1);
  assert.match(last.id, /^g[0-9a-z]+$/);
  assert.deepEqual([last.y1, last.y2, last.start, last.time, last.m], [y - 101, y - 100, '', 300, ['53', '58', '64', '71', '79', '88', '98', '98+']]);
  assert.equal((await settings()).ages.length, 11);
});

test('judo shows the golden-score column and saves it in seconds', async () => {
  const y = await year();
  await remoteAges('judo', [{ id: 'u9', name: '', min: 7, max: 8, y1: y - 8, y2: y - 7, time: 90, gs: 0, m: ['30', '30+'], f: ['30', '30+'] }]);
  await card().locator('th', { hasText: 'Golden score, мин' }).waitFor();
  await card().getByText('Лимит golden score: 0 означает без ограничения.').waitFor();
  await rows().nth(0).locator('[name=gs_0]').fill('1.5');
  await card().getByRole('button', { name: 'Сохранить группы' }).click();
  await toast('Группы сохранены');
  assert.equal((await settings()).ages[0].gs, 90);
  assert.deepEqual(errors, []);
});
