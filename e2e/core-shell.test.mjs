// The shell's rules in a real browser: redraws wait for typing and dialogs,
// confirmation dialogs, the search field, weight inputs, form checks,
// navigation and fragments, file save.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchBrowser, APP, watchErrors } from './lib/harness.mjs';

let browser, ctx, a, b, errors;
const URL = 'file://' + APP + '/index.html';
const J = (p, fn, arg) => p.evaluate(fn, arg);
const turn = p => p.evaluate(() => new Promise(r => setTimeout(r, 0)));
const renders = p => p.evaluate(() => window.__judo.shell.renders());

before(async () => {
  browser = await launchBrowser();
  ctx = await browser.newContext({ viewport: { width: 1366, height: 768 }, acceptDownloads: true });
  a = await ctx.newPage();
  b = await ctx.newPage();
  errors = [...watchErrors(a), ...watchErrors(b)];
  await a.goto(URL);
  await a.click('[data-act=startNew]');
  await b.goto(URL);
  await b.waitForSelector('form[data-submit=saveTurnir]');
});
after(async () => { assert.deepEqual(errors, []); await browser.close(); });

async function setName(p, name) {
  await p.fill('input[name=name]', name);
  await p.click('form[data-submit=saveTurnir] button.pri');
}

test('a change from another window waits while a field is being typed in, then redraws once', async () => {
  await a.waitForSelector('form[data-submit=saveTurnir]');
  await a.click('input[name=place]');
  await a.keyboard.type('Дворец спорта');
  const before = await renders(a);
  await setName(b, 'Весенний турнир');
  await a.waitForFunction(() => window.__judo.state.settings.name === 'Весенний турнир');
  await turn(a);
  assert.equal(await renders(a), before, 'no redraw while typing');
  assert.equal(await a.inputValue('input[name=place]'), 'Дворец спорта');
  await a.click('.tile');               // the focus leaves the field
  await a.waitForFunction(n => window.__judo.shell.renders() === n + 1, before);
  await turn(a);
  assert.equal(await renders(a), before + 1);
  assert.equal(await a.textContent('.brand .tname'), 'Весенний турнир');
});

// A person's click is a press and, a moment later, a release. The press moves
// the focus out of the field, and the redraw that waited for the typing must
// not replace the button before the release. Everything the press set off has
// run before the release comes (two turns of the page's event loop).
async function press(p, sel, releaseAt = sel) {
  const mid = async s => { const l = p.locator(s).first(); await l.scrollIntoViewIfNeeded(); const b = await l.boundingBox(); return [b.x + b.width / 2, b.y + b.height / 2]; };
  await p.bringToFront();      // a page in the background answers the mouse slowly
  await p.mouse.move(...await mid(sel));
  await p.mouse.down();
  await turn(p); await turn(p);
  if (releaseAt !== sel) await p.mouse.move(...await mid(releaseAt));
  await p.mouse.up();
}

async function typeWhileOtherWrites(text, name) {
  await a.click('input[name=place]');
  await a.fill('input[name=place]', text);
  const before = await renders(a);
  await setName(b, name);
  await a.waitForFunction(n => window.__judo.state.settings.name === n, name);
  await turn(a);
  assert.equal(await renders(a), before, 'the redraw waits for the typing');
  return before;
}

test('the first click after typing runs its action; the waiting redraw follows it', async () => {
  await a.waitForSelector('form[data-submit=saveTurnir]');
  // the form's own button: the typed text is saved
  await typeWhileOtherWrites('Манеж', 'Осенний турнир');
  await press(a, 'form[data-submit=saveTurnir] button.pri');
  await a.waitForFunction(() => window.__judo.state.settings.place === 'Манеж');
  assert.equal(await a.textContent('#toast'), 'Положение сохранено');
  // a tab of the header: it opens
  await typeWhileOtherWrites('Манеж 2', 'Зимний турнир');
  await press(a, '#top .tabs [data-r]:not(.on)');
  await a.waitForFunction(() => window.__judo.ui.route !== 'turnir');
  assert.equal(await a.textContent('.brand .tname'), 'Зимний турнир');
  await a.click('#top [data-r=turnir]');
  await a.waitForSelector('form[data-submit=saveTurnir]');
  // pressed, then released elsewhere: no action, and the redraw comes at the release
  const before = await typeWhileOtherWrites('Манеж 3', 'Весенний кубок');
  await press(a, 'form[data-submit=saveTurnir] button.pri', '.tile');
  await a.waitForFunction(n => window.__judo.shell.renders() > n, before);
  assert.equal(await a.textContent('.brand .tname'), 'Весенний кубок');
  assert.equal(await J(a, () => window.__judo.state.settings.place), 'Манеж', 'nothing was saved');
  // by keyboard: the focus goes from the field to the button, Enter presses it
  await typeWhileOtherWrites('Манеж 4', 'Кубок города');
  await a.focus('form[data-submit=saveTurnir] button.pri');
  await turn(a); await turn(a);
  await a.keyboard.press('Enter');
  await a.waitForFunction(() => window.__judo.state.settings.place === 'Манеж 4');
});

test('an open dialog holds redraws back; the confirmation answers and closing redraws once', async () => {
  const answer = J(a, () => window.__judo.shell.ask('Удалить всё?', 'Удалить'));
  await a.waitForSelector('#modal:not([hidden]) .dlg-t');
  assert.equal(await a.evaluate(() => document.activeElement.dataset.act), 'askNo', 'the first button has the focus');
  assert.equal(await a.textContent('[data-act=askYes]'), 'Удалить');
  const before = await renders(a);
  await setName(b, 'Летний турнир');
  await a.waitForFunction(() => window.__judo.state.settings.name === 'Летний турнир');
  await turn(a);
  assert.equal(await renders(a), before);
  await a.click('[data-act=askYes]');
  assert.equal(await answer, true);
  assert.equal(await a.isHidden('#modal'), true);
  assert.equal(await renders(a), before + 1);
  assert.equal(await a.textContent('.brand .tname'), 'Летний турнир');
  const no = J(a, () => window.__judo.shell.ask('Точно?'));
  await a.waitForSelector('#modal:not([hidden])');
  assert.equal(await a.textContent('[data-act=askYes]'), 'Подтвердить');
  await a.keyboard.press('Escape');
  assert.equal(await no, false);
});

test('a change that comes after a redraw is drawn, though an earlier one already waits for its check', async () => {
  await J(a, () => document.activeElement && document.activeElement.blur());
  // the first change schedules the check; the redraw between shows it; the
  // second, in the same turn, must not be taken as shown by that redraw
  await J(a, () => {
    const j = window.__judo, s = j.state.settings;
    j.store.set('meta', 'settings', { ...s, name: 'Первый турнир' });
    j.shell.render();
    j.store.set('meta', 'settings', { ...s, name: 'Второй турнир' });
  });
  await turn(a);
  await turn(a);
  assert.equal(await a.textContent('#top .tname'), 'Второй турнир');
});

test('search field: the text at once, a redraw 200 ms after the last key, focus and caret back', async () => {
  await J(a, () => document.body.insertAdjacentHTML('beforeend', '<input id="q" data-inp="q">'));
  const before = await renders(a);
  await a.click('#q');
  await a.keyboard.type('Иван', { delay: 20 });
  assert.equal(await J(a, () => window.__judo.ui.q), 'Иван');
  await a.waitForFunction(n => window.__judo.shell.renders() > n, before);
  await turn(a);
  assert.equal(await renders(a), before + 1, 'one redraw for the whole word');
  assert.deepEqual(await J(a, () => [document.activeElement.id, document.activeElement.selectionStart]), ['q', 4]);
  await J(a, () => document.getElementById('q').remove());
});

test('Enter in a weight input moves to the next one', async () => {
  await J(a, () => document.body.insertAdjacentHTML('beforeend', '<div id="kgs"><input data-kg="x1" id="k1"><input data-kg="x2" id="k2"><input data-kg="x3" id="k3"></div>'));
  await a.click('#k1');
  await a.keyboard.press('Enter');
  assert.equal(await J(a, () => document.activeElement.id), 'k2');
  await a.click('#k3');
  await a.keyboard.press('Enter');
  assert.equal(await J(a, () => document.activeElement.id), 'k3', 'none after the last');
  await J(a, () => document.getElementById('kgs').remove());
});

test('forms: the winner picker and the browser check come before the handler', async () => {
  await J(a, () => document.body.insertAdjacentHTML('beforeend', `<form data-submit="setPin" id="wf">
    <div class="winpick"><input type="radio" name="w" value="a"><input type="radio" name="w" value="b"></div>
    <input name="pin" value="1"><button id="wfb">OK</button></form>`));
  await a.click('#wfb');
  await a.waitForFunction(() => document.querySelector('#toast').textContent === 'Выберите победителя: нажмите на спортсмена');
  await J(a, () => { document.querySelector('#wf .winpick').remove(); const i = document.querySelector('#wf input[name=pin]'); i.value = ''; i.required = true; window.__judo.shell.toast('-'); });
  await a.click('#wfb');
  await turn(a);
  assert.equal(await a.textContent('#toast'), '-', 'an invalid form never reaches its handler');
  await a.fill('#wf input[name=pin]', '12');
  await a.press('#wf input[name=pin]', 'Enter');
  await a.waitForFunction(() => document.querySelector('#toast').textContent === 'PIN должен быть не короче 4 цифр');
  await J(a, () => document.getElementById('wf').remove());
});

test('navigation replaces the fragment; fragments choose the route', async () => {
  const len = await J(a, () => history.length);
  await J(a, () => window.__judo.shell.nav('tablo', 2));
  assert.equal(await J(a, () => location.hash), '#tablo-2');
  assert.equal(await J(a, () => document.body.classList.contains('full')), true);
  assert.equal(await a.isHidden('#top'), true);
  await J(a, () => window.__judo.shell.nav('turnir'));
  assert.equal(await J(a, () => history.length), len, 'no history entries');
  await J(a, () => { location.hash = '#tatami-3'; });
  await a.waitForFunction(() => window.__judo.ui.route === 'tatami' && window.__judo.ui.tat === 3);
  assert.equal(await J(a, () => window.__judo.access.want), 'tatami-3');
  await J(a, () => { location.hash = '#nothing-here'; });
  await a.waitForFunction(() => location.hash === '#nothing-here');
  await turn(a);
  assert.deepEqual(await J(a, () => [window.__judo.ui.route, window.__judo.access.want]), ['tatami', 'tatami-3']);
  await a.click('#top [data-r=turnir]');
  assert.equal(await J(a, () => location.hash), '#turnir');
});

test('a screen whose module is not there yet: a plain notice and the way back, not the Tournament tab', async t => {
  const waiting = (await J(a, () => window.__judo.shell.waitingRoutes())).filter(r => r !== 'tablo' && r !== 'info' && r !== 'uchtablo');
  if (!waiting.length) { t.skip('every screen is there'); return; }
  await J(a, r => { location.hash = '#' + r; }, waiting[0]);
  await a.waitForSelector('.notready');
  assert.equal(await a.textContent('.notready h2'), 'Этот экран ещё не готов');
  assert.equal(await a.locator('form[data-submit=saveTurnir]').count(), 0);
  await a.click('.notready [data-act=nav]');
  await a.waitForSelector('form[data-submit=saveTurnir]');
  assert.equal(await J(a, () => location.hash), '#turnir');
});

test('file save offers a download and says so', async () => {
  const [dl] = await Promise.all([
    a.waitForEvent('download'),
    J(a, () => window.__judo.shell.saveFile('проба.json', '{"ok":1}')),
  ]);
  assert.equal(dl.suggestedFilename(), 'проба.json');
  assert.equal(readFileSync(await dl.path(), 'utf8'), '{"ok":1}');
  assert.equal(await a.textContent('#toast'), 'Файл проба.json сохранён');
});
