// The hall server whose disk is full, on a real small file system (a 4 MB
// tmpfs in a private mount namespace, so root only): every screen shows the
// strip with the reason, the main computer also what to do and a copy to
// download; once there is room the strip goes from every screen.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, cpSync, writeFileSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, launchBrowser, watchErrors, APP, ROOT } from './lib/harness.mjs';
import { JE } from '../page/engine/index.js';

const SHOTS = join(ROOT, 'e2e', 'shots');
const T0 = Date.UTC(2026, 11, 16, 9, 0, 0);
let browser;
before(async () => { browser = await launchBrowser(); mkdirSync(SHOTS, { recursive: true }); });
after(async () => { await browser?.close(); });

// Mounting needs root and a kernel that lets it make a mount namespace.
function canMount() {
  if (typeof process.getuid !== 'function' || process.getuid() !== 0) return false;
  try { execFileSync('unshare', ['-m', '--propagation', 'private', 'true'], { stdio: 'ignore' }); return true; } catch { return false; }
}

// One category of four on mat 1, its first bout on the scoreboard with red ahead.
function hallData() {
  const s = JE.DEFAULT_SETTINGS(2026, 'zeved');
  Object.assign(s, { name: 'Кубок города', date: '2026-12-16', tatami: 1, tatamiSet: true, adminId: 'main-dev' });
  s.ages = [{ id: 'sen', name: '', y1: 1990, y2: 2012, time: 240, gs: 0, m: ['60'], f: [], x: [], start: '' }];
  const athletes = {};
  ['Соколов Артём', 'Кузнецов Даниил', 'Волков Максим', 'Морозов Егор'].forEach((name, i) => {
    const id = 'a' + (i + 1);
    athletes[id] = { id, name, dob: '2005-03-01', by: 2005, g: 'm', club: 'Динамо', region: 'Москва', rank: 'КМС', level: '', decl: '60', age: 'sen', ageManual: false, kg: 59, cat: '60', status: 'ok' };
  });
  const id = JE.catId('sen', 'm', '60');
  const cat = JE.drawCategory({ id, age: 'sen', g: 'm', w: '60', tatami: 1, order: 1, sysChoice: 'ko', roster: Object.keys(athletes) }, athletes, s, T0 - 7200000, () => 0.3);
  delete cat.roster;
  const rv = JE.resolver(cat, s);
  const m = cat.matches.find(x => rv.st(x.id).status === 'ready');
  const st = rv.st(m.id);
  let b = JE.newBoard({ ...cat, title: 'Мужчины, до 60 кг' }, m, athletes[st.a], athletes[st.b], s.ages[0], 1, 'zeved');
  b = JE.Board.hajime(b, T0 - 60000);
  b = JE.Board.add(b, 'a', 'p2', 1, T0 - 50000);
  const grants = { 'tablo-dev': { role: 'tablo-1', extra: [], revoked: false, at: 1 } };
  return { meta: { settings: s }, athletes, cats: { [id]: cat }, tatami: { t1: b }, devices: {}, grants, archive: {} };
}

async function open(srv, device, frag, viewport) {
  const ctx = await browser.newContext({ viewport, timezoneId: 'UTC', acceptDownloads: true });
  if (device) await ctx.addInitScript(dev => localStorage.setItem('dm-device', dev), device);
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  await page.clock.setFixedTime(T0);
  await page.goto(srv.url + '/' + frag);
  await page.waitForFunction(() => window.__judo && window.__judo.store && window.__judo.store.loaded);
  return { ctx, page, errors };
}

const strip = page => page.locator('#savewarn');
const box = (page, sel) => page.locator(sel).first().boundingBox();

test('disk full on the hall server: the strip on the main computer, a scoreboard and a phone; gone once there is room', { timeout: 180000 }, async t => {
  if (!canMount()) { t.skip('mounting a small file system needs root'); return; }
  const stage = mkdtempSync(join(tmpdir(), 'hall-full-stage-'));
  const dir = mkdtempSync(join(tmpdir(), 'hall-full-'));
  cpSync(APP, stage, { recursive: true });
  writeFileSync(join(stage, 'turnir-data.json'), JSON.stringify(hallData()));
  // the server's folder is a 4 MB tmpfs seen by the server alone; the test reaches it through the server's namespace
  const mount = 'mount -t tmpfs -o size=4m tmpfs "$1" && cp -r "$2"/. "$1" && cd "$1" && shift 2 && exec "$@"';
  const srv = await startServer({ dir, remoteOnly: true, wrap: ['unshare', '-m', '--propagation', 'private', 'sh', '-c', mount, 'sh', dir, stage] });
  const inside = (...cmd) => execFileSync('nsenter', ['-t', String(srv.proc.pid), '-m', '--', ...cmd], { encoding: 'utf8' });
  const pages = [];
  try {
    const main = await open(srv, 'main-dev', '#turnir', { width: 1366, height: 768 });
    const board = await open(srv, 'tablo-dev', '#tablo-1', { width: 1920, height: 1080 });
    const phone = await open(srv, null, '#uchtablo', { width: 390, height: 844 });
    pages.push(main, board, phone);
    await board.page.locator('.tb-board').waitFor({ timeout: 90000 });
    assert.equal(await strip(main.page).count(), 0);

    // the disk fills up; the next write is answered and shown, but cannot be saved
    // only into the tmpfs, and never more than twice its size
    inside('sh', '-c', 'test "$(stat -f -c %T "$1")" = tmpfs && { dd if=/dev/zero of="$1/zapolnitel" bs=16k count=512 2>/dev/null; true; }', 'sh', dir);
    assert.match(inside('df', '-k', dir), / 100% /);
    await main.page.evaluate(() => { const S = window.__judo; S.store.set('meta', 'settings', { ...S.state.settings, name: 'Кубок города — финал' }); });
    const said = 'Сервер зала не может сохранить данные: на диске компьютера-сервера нет места.';
    for (const { page } of pages) await page.waitForFunction(t => (document.querySelector('#savewarn b') || {}).textContent === t, said);
    assert.equal(await strip(main.page).textContent(), said + ' Освободите место на диске компьютера-сервера: данные запишутся сами, как только оно появится. ' +
      'Пока этого не сделали, скачайте копию турнира. Скачать копию');
    for (const { page } of [board, phone]) {
      assert.equal(await strip(page).textContent(), said);
      assert.equal(await page.locator('#savewarn button').count(), 0);
    }
    await main.page.screenshot({ path: join(SHOTS, 'savewarn-main.png') });
    await board.page.screenshot({ path: join(SHOTS, 'savewarn-tablo.png') });
    await phone.page.screenshot({ path: join(SHOTS, 'savewarn-phone.png') });

    // the strip sits above the header and the scoreboard, covering neither; the phone scrolls no sideways
    const s1 = await box(main.page, '#savewarn'), top = await box(main.page, '#top');
    assert.ok(s1.y === 0 && s1.y + s1.height <= top.y + 0.5, JSON.stringify([s1, top]));
    const s2 = await box(board.page, '#savewarn'), tb = await box(board.page, '.tablo');
    assert.ok(s2.y + s2.height <= tb.y + 0.5 && tb.y + tb.height <= 1080.5, JSON.stringify([s2, tb]));
    assert.ok(await phone.page.evaluate(() => document.documentElement.scrollWidth <= 390));

    // the main computer takes a copy of what the server holds in memory
    const [dl] = await Promise.all([main.page.waitForEvent('download'), main.page.click('#savewarn [data-act=backup]')]);
    assert.equal(dl.suggestedFilename(), 'turnir-kopiya.json');
    assert.equal(JSON.parse(readFileSync(await dl.path(), 'utf8')).settings.name, 'Кубок города — финал');

    // room again: the server's next save works, the strip goes everywhere, the file holds the write
    inside('rm', join(dir, 'zapolnitel'));
    for (const { page } of pages) await strip(page).waitFor({ state: 'detached' });
    assert.equal(JSON.parse(inside('cat', join(dir, 'turnir-data.json'))).meta.settings.name, 'Кубок города — финал');
    assert.equal(await board.page.evaluate(() => document.body.classList.contains('savewarn')), false);
    for (const { errors } of pages) assert.deepEqual(errors, []);
  } finally {
    for (const { ctx } of pages) await ctx.close();
    await srv.kill();
    rmSync(stage, { recursive: true, force: true });
    rmSync(dir, { recursive: true, force: true });
  }
});
