// Advertising against the real hall server: two pictures and a video uploaded
// on the tab «Реклама», the layer on two mat scoreboards (#tablo-N) and the
// info board (#info) in contexts of their own, a mat remote running the bout.
// The boards' clocks are Playwright's page clocks, standing still: the boards'
// time moves only when a test runs it on (the remote keeps the real time).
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

// Two pictures (a 16:9 test chart and a plain blue one) and a video of
// `videoSec` seconds, made by ffmpeg.
function mediaFiles(videoSec = 2) {
  const dir = mkdtempSync(join(tmpdir(), 'ad-media-'));
  const out = [join(dir, 'Спонсор красный.png'), join(dir, 'Спонсор синий.png'), join(dir, 'ролик.webm')];
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=s=1920x1080', '-frames:v', '1', out[0]]);
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=0x1d4ed8:s=640x360', '-frames:v', '1', out[1]]);
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `testsrc=s=320x180:r=10:d=${videoSec}`, '-c:v', 'libvpx', '-b:v', '100k', out[2]]);
  return out;
}

// A window of the hall. `clock`: {root, ahead}: a board whose page clock stands
// still from the moment its view (`root`) is drawn, `ahead` ms after the real time.
async function open(url, frag, viewport = { width: 1280, height: 720 }, clock = null) {
  const ctx = await browser.newContext({ viewport });
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  if (clock) await page.clock.install({ time: Date.now() + (clock.ahead || 0) });
  await page.goto(url + '/#' + frag);
  await page.waitForFunction(() => window.__judo && window.__judo.shell.renders() > 0 && window.__judo.state.settings);
  if (clock) {
    await page.locator(clock.root).waitFor();
    await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 500);
  }
  return { ctx, page, errors };
}

// Runs a standing page clock on in small steps until `fn(arg)` holds in the
// page (the data arrive over the network; what follows runs on its timers).
async function until(page, fn, arg, step = 20) {
  for (let i = 0; i < 500; i++) {
    if (await page.evaluate(fn, arg)) return;
    await page.clock.runFor(step);
    await new Promise(r => setTimeout(r, 10));
  }
  throw new Error('the page never got there: ' + fn);
}

// What the layer of a board shows: the id of the item on screen, null while it is off.
function layerNow() {
  const l = document.querySelector('#view .ad-layer');
  const m = l && l.classList.contains('on') && l.querySelector('.ad-media > *');
  return m ? (m.dataset.id || '?') : null;
}
const shown = page => page.evaluate(layerNow);
const shownWhen = (page, want) => until(page, ([w, f]) => {
  const id = new Function('return (' + f + ')()')();
  return w === '*' ? !!id : id === w;
}, [want, layerNow.toString()]);
const adsOf = page => page.evaluate(() => window.__judo.state.settings.ads);

// The layer covers the whole window, nothing of the board over it but the
// corner buttons (for whoever runs the screen: they show under the pointer
// only); a picture fills the area above the bar, the bar's text fits.
const coverage = page => page.evaluate(() => {
  const l = document.querySelector('#view .ad-layer.on');
  const r = l.getBoundingClientRect(), W = innerWidth, H = innerHeight;
  const top = (x, y) => { const e = document.elementFromPoint(x, y); return e.closest('.ad-layer') ? 'ad' : e.closest('.corner') ? 'corner' : e.className; };
  const bar = l.querySelector('.ad-bar'), media = l.querySelector('.ad-media').getBoundingClientRect();
  const fs = document.querySelector('#view .corner [data-act=fs]').getBoundingClientRect();
  return {
    rect: [r.x, r.y, r.width, r.height], size: [W, H],
    points: [[W / 2, H / 2], [4, 4], [W - 4, H - 4], [4, H - 4], [W / 2, H - 6]].map(([x, y]) => top(x, y)),
    corner: top(fs.x + fs.width / 2, fs.y + fs.height / 2),
    media: [media.x, media.y, media.width, Math.round(media.height + (bar.hidden ? 0 : bar.getBoundingClientRect().height))],
    barFits: bar.hidden || bar.scrollWidth <= bar.clientWidth,
  };
});
async function assertCovers(page) {
  const c = await coverage(page);
  assert.deepEqual(c.rect, [0, 0, ...c.size]);
  assert.deepEqual(c.points, ['ad', 'ad', 'ad', 'ad', 'ad']);
  assert.equal(c.corner, 'corner', 'the corner buttons stay within reach');
  assert.deepEqual(c.media, [0, 0, ...c.size]);
  assert.ok(c.barFits, 'the bar\'s text fits');
}

test('layers on the real boards: free mat, a video kept across redraws, after the match, the next call, break mode, the info board\'s turns, all items off', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'hall-ads-'));
  cpSync(APP, dir, { recursive: true });
  writeFileSync(join(dir, 'turnir-data.json'), JSON.stringify(hallData()));
  const srv = await startServer({ dir });
  const files = mediaFiles(30);
  const sec = await open(srv.url, 'reklama');
  // the first scoreboard's clock runs 30 s ahead of the remote's
  const t1 = await open(srv.url, 'tablo-1', { width: 1920, height: 1080 }, { root: '.tablo', ahead: 30000 });
  const t2 = await open(srv.url, 'tablo-2', { width: 1280, height: 720 }, { root: '.tablo' });
  const info = await open(srv.url, 'info', { width: 1920, height: 1080 }, { root: '.info' });
  const rem = await open(srv.url, 'tatami-1');
  const s = sec.page, r = rem.page;
  const all = [sec, t1, t2, info, rem];
  try {
    // nothing to show yet: the boards' layers stay off
    await t2.page.clock.runFor(1000);
    assert.equal(await shown(t2.page), null);
    await s.locator('input[data-chg=adFiles]').setInputFiles(files);
    await s.locator('#toast').filter({ hasText: 'Загружено файлов: 3' }).waitFor();
    const items = (await adsOf(s)).items;
    const [pic1, pic2, clip] = items.map(i => i.id);
    assert.deepEqual(items.map(i => [i.name, i.type, i.ext, i.on]), [
      ['Спонсор красный.png', 'image', '.png', true], ['Спонсор синий.png', 'image', '.png', true], ['ролик.webm', 'video', '.webm', true]]);
    assert.deepEqual(readdirSync(join(dir, 'reklama')).sort(), items.map(i => i.id + i.ext).sort());
    const secField = s.locator(`input[data-chg=adSec][data-id=${pic1}]`);
    await secField.fill('1');
    await secField.press('Tab');
    await s.waitForFunction(id => window.__judo.state.settings.ads.items.find(i => i.id === id).sec === 2, pic1);
    await secField.fill('5');
    await secField.press('Tab');
    await s.waitForFunction(id => window.__judo.state.settings.ads.items.find(i => i.id === id).sec === 5, pic1);

    // free mats show the rotation: 5 s, the default 8 s, then the video, muted
    const t2p = t2.page;
    await until(t2p, id => window.__judo.state.settings.ads.items.find(i => i.id === id).sec === 5, pic1);
    await shownWhen(t2p, pic1);
    assert.match(await t2p.locator('.ad-bar').innerText(), /^КОВЁР 2$/i, 'a mat without bouts: its name alone');
    await assertCovers(t2p);
    await t2p.clock.runFor(5000);
    await shownWhen(t2p, pic2);
    await t2p.clock.runFor(8000);
    await shownWhen(t2p, clip);
    await t2p.waitForFunction(() => document.querySelector('.ad-media video').currentTime > 0);
    assert.deepEqual(await t2p.evaluate(() => { const v = document.querySelector('.ad-media video'); return [v.muted, v.defaultMuted, v.paused]; }), [true, true, false]);
    await t2p.screenshot({ path: join(SHOTS, 'ads-tablo-video-1280.png') });
    await shownWhen(t1.page, '*');
    assert.match(await t1.page.locator('.ad-bar').innerText(), /^КОВЁР 1\s+Приготовиться вес до 60 кг: [А-Я][а-я]+ [А-Я]\. — [А-Я][а-я]+ [А-Я]\.$/);
    await assertCovers(t1.page);
    assert.equal(await shown(info.page), null, 'the info board waits for its turn');

    // the video plays on through the clock loop and another mat's new pair,
    // which does not redraw this scoreboard; a redraw of its own keeps the video
    const mark = () => t2p.evaluate(() => { const l = document.querySelector('#view .ad-layer'); window.__was = { l, v: l.querySelector('video'), t: l.querySelector('video').currentTime, n: window.__judo.shell.renders() }; });
    const kept = () => t2p.evaluate(() => {
      const l = document.querySelector('#view .ad-layer'), v = l.querySelector('video'), w = window.__was;
      return { layer: l === w.l, video: v === w.v, on: l.classList.contains('on'), playing: !v.paused && v.currentTime >= w.t, muted: v.muted, renders: window.__judo.shell.renders() - w.n };
    });
    await mark();
    await t2p.clock.runFor(3000);
    assert.deepEqual(await kept(), { layer: true, video: true, on: true, playing: true, muted: true, renders: 0 });
    await r.locator('.rq-list [data-act=load]').first().click();
    // scoreboard 1: the called pair hides its layer in the very pass that draws the pair
    await until(t1.page, () => { const b = window.__judo.state.tatami.t1; return !!b && document.querySelector(`.tablo[data-seq="${b.seq}"] .tb-head`); });
    assert.equal(await shown(t1.page), null, 'hidden at once');
    await until(t2p, () => (window.__judo.state.tatami.t1 || {}).phase === 'ready');
    await t2p.clock.runFor(1000);
    assert.deepEqual(await kept(), { layer: true, video: true, on: true, playing: true, muted: true, renders: 0 });
    await s.locator('input[data-chg=adWhen][data-k=imgSec]').fill('9');
    await s.locator('input[data-chg=adWhen][data-k=imgSec]').press('Tab');
    await until(t2p, () => window.__judo.state.settings.ads.when.imgSec === 9);
    await t2p.clock.runFor(600);
    const redrawn = await kept();
    assert.ok(redrawn.renders > 0 && !redrawn.layer, 'the settings redraw the scoreboard');
    assert.deepEqual([redrawn.video, redrawn.on, redrawn.playing, redrawn.muted], [true, true, true, true], 'the same video plays on');
    // to its end: then the first picture again
    await t2p.evaluate(() => { const v = document.querySelector('.ad-media video'); v.currentTime = v.duration - 0.3; });
    await shownWhen(t2p, pic1);

    // after the match: from `afterSec` (6 s) on the mat's clock as this
    // scoreboard aligned it, not on its own clock 30 s ahead
    const t1p = t1.page;
    await r.keyboard.press('Space');
    await until(t1p, () => (window.__judo.state.tatami.t1 || {}).phase === 'live');
    await r.keyboard.press('1');
    await r.keyboard.press('1');                                     // 8 points ahead: the end
    await until(t1p, () => { const b = window.__judo.state.tatami.t1; return b.phase === 'end' && !!document.querySelector(`.tablo[data-seq="${b.seq}"] .tb-win`); });
    const due = await t1p.evaluate(() => window.__judo.state.tatami.t1.endAt + 6000 - (Date.now() - Number(document.querySelector('.tablo').dataset.off)));
    assert.ok(due > 1000 && due < 12000, 'afterSec counts on the mat\'s clock: ' + due);
    await t1p.clock.runFor(due - 700);
    assert.equal(await shown(t1p), null, 'before afterSec the result stays');
    await t1p.clock.runFor(1300);
    assert.equal(await shown(t1p), pic1);
    await assertCovers(t1p);
    assert.match(await t1p.locator('.ad-bar').innerText(), /Приготовиться вес до 60 кг/);
    await t1p.screenshot({ path: join(SHOTS, 'ads-tablo-after-1920.png') });
    await r.locator('[data-act=commit]').click();                    // the next pair: hidden at once
    // the next pair of the queue may hold the winner, still on his rest: the
    // remote asks, and the referee calls it all the same
    await r.waitForFunction(() => document.querySelector('#modal [data-act=askNo]') || (window.__judo.state.tatami.t1 || {}).phase === 'ready');
    const rest = r.getByRole('button', { name: 'Всё равно эту' });
    if (await rest.isVisible()) await rest.click();
    await until(t1p, () => { const b = window.__judo.state.tatami.t1; return !!b && b.phase === 'ready' && !!document.querySelector(`.tablo[data-seq="${b.seq}"] .tb-head`); });
    assert.equal(await shown(t1p), null, 'hidden at once');

    // break mode, with free mats otherwise dark: a running bout keeps its
    // scoreboard; the free mat and the info board show, the info board's pages stand
    await s.locator('input[data-chg=adWhen][data-k=idle]').uncheck();
    await until(t2p, () => window.__judo.state.settings.ads.when.idle === false);
    await t2p.clock.runFor(600);
    assert.equal(await shown(t2p), null, 'idle off: the free mat is dark');
    await r.keyboard.press('Space');
    await until(t1p, () => (window.__judo.state.tatami.t1 || {}).phase === 'live');
    const ip = info.page;
    const turns = () => ip.evaluate(() => [window.__judo.ui.infoPage || 0, window.__ads.lay.pages]);
    const turns0 = await turns();
    await s.locator('[data-act=adBreak]').click();
    await s.locator('#toast').filter({ hasText: 'Реклама идёт на всех табло, где нет схватки' }).waitFor();
    await shownWhen(ip, '*');
    await shownWhen(t2p, '*');
    await until(t1p, () => window.__judo.state.settings.ads.breakOn === true);
    await t1p.clock.runFor(1000);
    assert.equal(await shown(t1p), null, 'not over the running bout');
    await r.keyboard.press('Space');                                 // paused: still a bout under way
    await until(t1p, () => window.__judo.state.tatami.t1.phase === 'paused');
    await t1p.clock.runFor(1000);
    assert.equal(await shown(t1p), null);
    await assertCovers(ip);
    await ip.screenshot({ path: join(SHOTS, 'ads-info-break-1920.png') });
    await ip.clock.runFor(40000);                                    // three turns due, none made
    assert.deepEqual(await turns(), turns0, 'the info board holds its page and its count during the break');
    assert.notEqual(await shown(ip), null);
    await s.locator('[data-act=adBreak]').click();
    await s.locator('#toast').filter({ hasText: 'Реклама на табло остановлена' }).waitFor();
    await shownWhen(ip, null);
    await shownWhen(t2p, null);

    // the info board: the third turn opens 12 s of advertising instead of
    // turning (the page under it has had its time); then the page turns
    assert.equal(turns0[1], 0);
    const page0 = (await turns())[0];
    const pageWhen = n => until(ip, n => (window.__judo.ui.infoPage || 0) === n, n, 200);
    await pageWhen(page0 + 1);
    assert.deepEqual([await turns(), await shown(ip)], [[page0 + 1, 1], null]);
    await ip.clock.runFor(12000);
    assert.deepEqual([await turns(), await shown(ip)], [[page0 + 2, 2], null]);
    await ip.clock.runFor(12000);
    assert.deepEqual(await turns(), [page0 + 2, 0]);
    assert.equal(await shown(ip), pic1, 'the third turn opens the advertising');
    await ip.clock.runFor(11000);
    assert.deepEqual([await turns(), await shown(ip)], [[page0 + 2, 0], pic2]);
    await ip.clock.runFor(1500);
    assert.deepEqual([await turns(), await shown(ip)], [[page0 + 3, 0], null]);

    // every item off: nothing anywhere, even in break mode
    for (const id of [pic1, pic2, clip]) await s.locator(`input[data-chg=adOn][data-id=${id}]`).uncheck();
    await s.waitForFunction(() => window.__judo.state.settings.ads.items.every(i => i.on === false));
    await s.locator('[data-act=adBreak]').click();
    await s.waitForFunction(() => window.__judo.state.settings.ads.breakOn === true);
    for (const p of [t1p, t2p, ip]) {
      await until(p, () => { const a = window.__judo.state.settings.ads; return a.breakOn === true && a.items.every(i => i.on === false); });
      await p.clock.runFor(600);
      assert.equal(await shown(p), null);
    }
    await ip.clock.runFor(12000);
    assert.equal((await turns())[0], page0 + 4, 'the pages turn on');
    for (const x of all) assert.deepEqual(x.errors, []);
  } finally {
    for (const x of all) await x.ctx.close();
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
