// Advertising against the real hall server: pictures and a short video
// uploaded on the tab «Реклама», the layer on two mat scoreboards and the info
// board in contexts of their own, a mat remote running the bout. The boards'
// windows stand in for the scoreboard views with the container those views
// render (`.ad-layer[data-ad]` as the last child of the view), kept there
// across redraws. Board clocks are Playwright's page clocks.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, cpSync, writeFileSync, mkdirSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { startServer, launchBrowser, watchErrors, APP, ROOT } from './lib/harness.mjs';
import { installHost } from './lib/host.mjs';
import { JE } from '../page/engine/index.js';

const SHOTS = join(ROOT, 'e2e', 'shots');
let browser;
before(async () => { browser = await launchBrowser(); mkdirSync(SHOTS, { recursive: true }); });
after(async () => { await browser?.close(); });

function hallData() {
  const s = JE.DEFAULT_SETTINGS(2026, 'zeved');
  Object.assign(s, { name: '', date: '2026-12-16', place: 'Спорткомплекс «Олимп»', orgName: 'Спорткомитет города', tatami: 2, tatamiSet: true });
  s.ages = [{ id: 'sen', name: '', y1: 1990, y2: 2012, time: 240, gs: 0, m: ['60'], f: [], x: [], start: '' }];
  const athletes = {};
  ['Соколов Артём', 'Кузнецов Даниил', 'Волков Максим', 'Морозов Егор'].forEach((name, i) => {
    const id = 'a' + (i + 1);
    athletes[id] = { id, name, g: 'm', by: 2000, club: 'Динамо', region: '', rank: 'КМС', age: 'sen', kg: 59, cat: '60', status: 'ok' };
  });
  const id = JE.catId('sen', 'm', '60');
  const cat = JE.drawCategory({ id, age: 'sen', g: 'm', w: '60', tatami: 1, order: 1, sysChoice: 'ko', roster: Object.keys(athletes) }, athletes, s, Date.now(), () => 0.3);
  delete cat.roster;
  return { meta: { settings: s }, athletes, cats: { [id]: cat }, tatami: {}, devices: {}, grants: {}, archive: {} };
}

// Two pictures and a video of 2 s, made by ffmpeg.
function mediaFiles() {
  const dir = mkdtempSync(join(tmpdir(), 'ad-media-'));
  const out = [join(dir, 'Спонсор красный.png'), join(dir, 'Спонсор синий.png'), join(dir, 'ролик.webm')];
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=0xc81e2b:s=640x360', '-frames:v', '1', out[0]]);
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=0x1d4ed8:s=640x360', '-frames:v', '1', out[1]]);
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=s=320x180:r=10:d=2', '-c:v', 'libvpx', '-b:v', '200k', out[2]]);
  return out;
}

async function open(url, frag, host, clock) {
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  if (host) {
    // the board view's container, back after every redraw, decided at once as the view's own render pass would be
    await ctx.addInitScript(tag => {
      new MutationObserver(() => {
        const v = document.getElementById('view');
        if (!v || v.querySelector(':scope > .ad-layer')) return;
        v.insertAdjacentHTML('beforeend', `<div class="ad-layer" data-ad="${tag}"></div>`);
        if (window.__ads) window.__ads.evaluate(Date.now());
      }).observe(document, { childList: true, subtree: true });
    }, host);
  }
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  if (clock) await page.clock.install();
  await page.goto(url + '/#' + frag);
  await page.waitForFunction(() => window.__judo && window.__judo.shell.renders() > 0 && window.__judo.state.settings);
  return { ctx, page, errors };
}

const shown = page => page.evaluate(() => {
  const l = document.querySelector('.ad-layer');
  const m = l && l.classList.contains('on') && l.querySelector('.ad-media > *');
  return m ? (m.dataset.id || '?') : null;
});
const shownWhen = (page, want) => page.waitForFunction(w => {
  const l = document.querySelector('.ad-layer');
  const m = l && l.classList.contains('on') && l.querySelector('.ad-media > *');
  return w === null ? !(l && l.classList.contains('on')) : w === '*' ? !!m : !!m && m.dataset.id === w;
}, want);
const boardWhen = (page, expr) => page.waitForFunction(e => { const b = window.__judo.state.tatami.t1; return !!b && new Function('b', 'return ' + e)(b); }, expr);
const adsOf = page => page.evaluate(() => window.__judo.state.settings.ads);

test('layers on the boards: free mat, after the match, the next call, break mode, the info board\'s turns, all items off', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'hall-ads-'));
  cpSync(APP, dir, { recursive: true });
  writeFileSync(join(dir, 'turnir-data.json'), JSON.stringify(hallData()));
  const srv = await startServer({ dir });
  const files = mediaFiles();
  const sec = await open(srv.url, 'reklama');
  const t1 = await open(srv.url, 'tablo-1', 'tablo-1', true);
  const t2 = await open(srv.url, 'tablo-2', 'tablo-2', true);
  const info = await open(srv.url, 'info', 'info', true);
  const rem = await open(srv.url, 'tatami-1');
  const s = sec.page;
  try {
    // nothing to show yet: no layer anywhere
    assert.equal(await shown(t1.page), null);
    await s.locator('input[data-chg=adFiles]').setInputFiles(files);
    await s.locator('#toast').filter({ hasText: 'Загружено файлов: 3' }).waitFor();
    const items = (await adsOf(s)).items;
    assert.deepEqual(items.map(i => [i.name, i.type, i.ext, i.on]), [
      ['Спонсор красный.png', 'image', '.png', true], ['Спонсор синий.png', 'image', '.png', true], ['ролик.webm', 'video', '.webm', true]]);
    assert.deepEqual(readdirSync(join(dir, 'reklama')).sort(), items.map(i => i.id + i.ext).sort());
    await s.locator(`input[data-chg=adSec][data-id=${items[0].id}]`).fill('1');
    await s.locator(`input[data-chg=adSec][data-id=${items[0].id}]`).press('Tab');
    await s.waitForFunction(id => window.__judo.state.settings.ads.items.find(i => i.id === id).sec === 2, items[0].id);
    await s.locator(`input[data-chg=adSec][data-id=${items[0].id}]`).fill('5');
    await s.locator(`input[data-chg=adSec][data-id=${items[0].id}]`).press('Tab');
    await s.waitForFunction(id => window.__judo.state.settings.ads.items.find(i => i.id === id).sec === 5, items[0].id);

    // free mats show the rotation: 5 s, the default 8 s, the video to its end (muted), then the first again
    await shownWhen(t2.page, items[0].id);
    assert.match(await t2.page.locator('.ad-bar').innerText(), /КОВЁР 2/i);
    await t2.page.clock.fastForward(5000);
    await shownWhen(t2.page, items[1].id);
    await t2.page.clock.fastForward(8000);
    await shownWhen(t2.page, items[2].id);
    assert.deepEqual(await t2.page.evaluate(() => { const v = document.querySelector('.ad-media video'); return [v.muted, v.defaultMuted, v.volume > 0 ? 'vol' : '']; }), [true, true, 'vol']);
    await shownWhen(t2.page, items[0].id);                           // the video played to its end
    await t2.page.screenshot({ path: join(SHOTS, 'ads-tablo-free.png') });
    await shownWhen(t1.page, '*');
    assert.match(await t1.page.locator('.ad-bar').innerText(), /Приготовиться вес до 60 кг: [А-Я][а-я]+ [А-Я]\. — [А-Я][а-я]+ [А-Я]\./);
    assert.equal(await shown(info.page), null, 'the info board waits for its turn');

    // a called pair hides the layer at once; the bout never shows it
    const r = rem.page;
    await r.locator('.rq-list [data-act=load]').first().click();
    await shownWhen(t1.page, null);
    await r.keyboard.press('Space');
    await r.keyboard.press('1');
    await r.keyboard.press('1');                                     // 8 points ahead: the end
    await boardWhen(r, 'b.phase === "end"');
    await t1.page.waitForFunction(() => (window.__judo.state.tatami.t1 || {}).phase === 'end');
    await t1.page.clock.fastForward(4000);
    assert.equal(await shown(t1.page), null, 'before afterSec (6 s) the result stays');
    await t1.page.clock.fastForward(2500);
    await shownWhen(t1.page, '*');
    await r.locator('[data-act=commit]').click();                    // the next pair: hidden at once
    await shownWhen(t1.page, null);

    // break mode: a running bout keeps its scoreboard, the free mat and the info board show
    await r.keyboard.press('Space');
    await boardWhen(r, 'b.phase === "live"');
    await s.locator('[data-act=adBreak]').click();
    await s.locator('#toast').filter({ hasText: 'Реклама идёт на всех табло, где нет схватки' }).waitFor();
    await shownWhen(info.page, '*');
    await shownWhen(t2.page, '*');
    await t1.page.clock.fastForward(1000);
    assert.equal(await shown(t1.page), null, 'not over the running bout');
    await r.keyboard.press('Space');                                 // paused: still a bout under way
    await boardWhen(r, 'b.phase === "paused"');
    await t1.page.clock.fastForward(1000);
    assert.equal(await shown(t1.page), null);
    const pause = () => info.page.evaluate(() => window.__judo.shell.card('adPause'));
    assert.equal(await pause(), true, 'the info board holds its page during the break');
    await s.locator('[data-act=adBreak]').click();
    await shownWhen(info.page, null);

    // the info board: every third turn opens 12 s of advertising; turns asked meanwhile are held
    assert.deepEqual([await pause(), await pause()], [false, false]);
    assert.equal(await shown(info.page), null);
    assert.equal(await pause(), false);
    await shownWhen(info.page, '*');
    await info.page.clock.fastForward(6000);
    assert.equal(await pause(), true);
    await info.page.clock.fastForward(6500);
    await shownWhen(info.page, null);
    assert.equal(await pause(), false);

    // every item off: nothing anywhere, even in break mode
    for (const it of items) await s.locator(`input[data-chg=adOn][data-id=${it.id}]`).uncheck();
    await s.waitForFunction(() => window.__judo.state.settings.ads.items.every(i => i.on === false));
    await s.locator('[data-act=adBreak]').click();
    await s.waitForFunction(() => window.__judo.state.settings.ads.breakOn === true);
    await t2.page.waitForFunction(() => window.__judo.state.settings.ads.breakOn === true);
    await info.page.waitForFunction(() => window.__judo.state.settings.ads.breakOn === true);
    for (const p of [t1.page, t2.page, info.page]) {
      await p.clock.fastForward(600);
      assert.equal(await shown(p), null);
    }
    assert.equal(await pause(), false);
    for (const x of [sec, t1, t2, info, rem]) assert.deepEqual(x.errors, []);
  } finally {
    for (const x of [sec, t1, t2, info, rem]) await x.ctx.close();
    await srv.stop();
  }
});

test('the six slides: added from the tab, stored as 1920 × 1080 pictures, deleted with their file', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'hall-ads-'));
  cpSync(APP, dir, { recursive: true });
  writeFileSync(join(dir, 'turnir-data.json'), JSON.stringify(hallData()));
  const srv = await startServer({ dir });
  const sec = await open(srv.url, 'reklama');
  const s = sec.page;
  try {
    await s.setViewportSize({ width: 1366, height: 900 });
    const keys = ['welcome', 'rules', 'thanks', 'pause', 'awards', 'partner'];
    for (const [n, k] of keys.entries()) {
      await s.locator(`[data-act=adStdAdd][data-k=${k}]`).click();
      await s.waitForFunction(n => (window.__judo.state.settings.ads?.items || []).length === n, n + 1);
    }
    await s.screenshot({ path: join(SHOTS, 'ads-tab.png'), fullPage: true });
    const items = (await adsOf(s)).items;
    assert.deepEqual(items.map(i => [i.std, i.type, i.ext]), keys.map(k => [k, 'image', '.jpg']));
    const view = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
    for (const it of items) {
      const res = await view.goto(srv.url + '/media/' + it.id);
      assert.equal(res.headers()['content-type'], 'image/jpeg');
      const size = await view.evaluate(() => { const i = document.querySelector('img'); return [i.naturalWidth, i.naturalHeight]; });
      assert.deepEqual(size, [1920, 1080]);
      await view.screenshot({ path: join(SHOTS, `slide-${it.std}.png`) });
    }
    await view.close();
    await s.locator(`[data-act=adDel][data-id=${items[0].id}]`).click();
    await s.locator('[data-act=askYes]').click();
    await s.waitForFunction(() => window.__judo.state.settings.ads.items.length === 5);
    for (let i = 0; i < 100 && readdirSync(join(dir, 'reklama')).length !== 5; i++) await new Promise(r => setTimeout(r, 50));
    assert.equal(readdirSync(join(dir, 'reklama')).length, 5, 'its file is gone from «reklama»');
    assert.deepEqual(sec.errors, []);
  } finally {
    await sec.ctx.close();
    await srv.stop();
  }
});

test('from a file: a picture kept in this browser\'s database, shown in the preview until a click', async () => {
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  try {
    await page.goto('file://' + APP + '/index.html');
    await page.locator('[data-act=startNew]').click();
    await page.evaluate(() => window.__judo.shell.nav('reklama'));
    await page.locator('.reklama').waitFor();
    assert.match(await page.locator('.reklama .muted').first().innerText(), /^Программа открыта из файла: реклама хранится в этом браузере/);
    await page.locator('input[data-chg=adFiles]').setInputFiles([mediaFiles()[1], join(ROOT, 'package.json')]);
    await page.locator('#toast').filter({ hasText: 'Загружено файлов: 1' }).waitFor();
    const [it] = (await adsOf(page)).items;
    assert.deepEqual([it.name, it.type, it.ext], ['Спонсор синий.png', 'image', '.png'], 'the file that is no picture was skipped');
    await page.locator('[data-act=adPreview]').click();
    await page.waitForFunction(() => { const i = document.querySelector('.ad-preview.on .ad-media img'); return i && i.src.startsWith('blob:') && i.naturalWidth === 640; });
    assert.equal(await page.locator('.ad-preview .ad-bar').isVisible(), false, 'the preview has no bar');
    await page.locator('.ad-preview').click();
    assert.equal(await page.locator('.ad-preview').count(), 0);
    assert.deepEqual(errors, []);
  } finally { await ctx.close(); }
});

test('shared database: pictures as scaled JPEG documents flagged `media`; a video and an over-large picture refused', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'ad-db-'));
  const wide = join(dir, 'широкая.png'), noise = join(dir, 'шум.png'), clip = mediaFiles()[2];
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=0x0b3d91:s=2400x1200', '-frames:v', '1', wide]);
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'nullsrc=s=1920x1080,geq=random(1)*255:random(2)*255:random(3)*255', '-frames:v', '1', noise]);
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  await page.addInitScript(installHost, {});
  await page.addInitScript(() => {
    window.__toasts = [];
    new MutationObserver(ms => { for (const m of ms) if (m.target.id === 'toast') for (const n of m.addedNodes) window.__toasts.push(n.textContent); })
      .observe(document, { childList: true, subtree: true });
  });
  try {
    await page.goto('file://' + APP + '/index.html');
    await page.waitForFunction(() => document.querySelector('#net')?.textContent === 'Общая база подключена');
    await page.locator('[data-act=startNew]').click();
    await page.evaluate(() => window.__judo.shell.nav('reklama'));
    assert.match(await page.locator('.reklama .muted').first().innerText(), /^Программа открыта по ссылке: можно загружать картинки/);
    await page.locator('input[data-chg=adFiles]').setInputFiles([wide, clip, noise]);
    await page.waitForFunction(() => window.__toasts.includes('Загружено файлов: 1'));
    const toasts = await page.evaluate(() => window.__toasts);
    assert.ok(toasts.includes('Видео в программе по ссылке не загрузить — установите сеть зала.'), toasts.join(' | '));
    assert.ok(toasts.includes('«шум.png» слишком большая картинка.'), toasts.join(' | '));
    const [it] = await page.evaluate(() => window.__judo.state.settings.ads.items);
    assert.deepEqual([it.name, it.type, it.ext], ['широкая.png', 'image', '.png']);
    const doc = await page.evaluate(id => window.__host.data.archive['media-' + id], it.id);
    assert.equal(doc.media, 1);
    assert.match(doc.url, /^data:image\/jpeg;base64,/);
    const size = await page.evaluate(u => new Promise(r => { const i = new Image(); i.onload = () => r([i.naturalWidth, i.naturalHeight]); i.src = u; }), doc.url);
    assert.deepEqual(size, [1920, 960], 'the longer side at most 1920 px');
    await page.locator(`[data-act=adDel][data-id=${it.id}]`).click();
    await page.locator('[data-act=askYes]').click();
    await page.waitForFunction(id => !window.__host.data.archive['media-' + id], it.id);
    assert.deepEqual(errors, []);
  } finally { await ctx.close(); }
});
