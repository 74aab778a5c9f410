// Keeping and moving tournaments, in Chromium:
//   - the hall kit: standalone page + zip of ~0.8 MB, the whole action (goal ≤ 300 ms)
//   - the large sample tournament, generated and written (goal ≤ 500 ms)
//   - a 2000-athlete drawn tournament saved to the history through the hall
//     server, from the click until its file is in arhiv/sorevnovaniya (goal ≤ 1 s)
// Medians of several runs. Figures only, never asserted.
import { readdirSync, readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { startServer, launchBrowser, APP } from '../e2e/lib/harness.mjs';
import { median } from './lib/stats.mjs';

const ms = v => v.toFixed(1);
const rows = [];
const browser = await launchBrowser();
const srv = await startServer();
try {
  // 1. the hall kit, built from a page with the small sample
  const ctx = await browser.newContext({ viewport: { width: 1366, height: 900 }, acceptDownloads: false });
  const page = await ctx.newPage();
  await page.goto('file://' + APP + '/index.html');
  await page.click('[data-act=demo]:not([data-big])');
  await page.waitForSelector('.tiles');
  await page.evaluate(() => {
    document.querySelector('#view').insertAdjacentHTML('beforeend', String(window.__judo.shell.card('hallkit')));
    // the archive is built; the browser's own download is not what is measured
    window.__blobs = [];
    const make = URL.createObjectURL;
    URL.createObjectURL = b => { window.__blobs.push(b.size); return make(b); };
  });
  const kit = [];
  for (let i = 0; i < 11; i++) {
    kit.push(await page.evaluate(async () => { const t = performance.now(); await window.__judo.A.hallDownload(); return performance.now() - t; }));
  }
  const size = await page.evaluate(() => window.__blobs[0]);
  rows.push([`hall kit: standalone page + zip (${(size / 1048576).toFixed(2)} MB)`, kit.slice(1), 300]);

  // 2. the large sample, from the click until its toast
  const big = [];
  for (let i = 0; i < 5; i++) {
    const c = await browser.newContext({ viewport: { width: 1366, height: 900 } });
    const p = await c.newPage();
    await p.goto('file://' + APP + '/index.html');
    await p.waitForSelector('.welcome');
    big.push(await p.evaluate(async () => {
      const t = performance.now();
      await window.__judo.A.demo({ sport: 'zeved', big: '1' });
      return performance.now() - t;
    }));
    const n = await p.evaluate(() => Object.keys(window.__judo.state.athletes).length);
    if (n !== 180) throw new Error('large sample: ' + n);
    await c.close();
  }
  rows.push(['large sample tournament (180), generated and written', big, 500]);
  await ctx.close();

  // 3. 2000 athletes, drawn, saved to the history through the hall server
  const hctx = await browser.newContext({ viewport: { width: 1366, height: 900 } });
  const hp = await hctx.newPage();
  await hp.goto(srv.url + '/#turnir');
  await hp.click('[data-act=startNew]');
  await hp.waitForFunction(() => window.__judo.state.settings && window.__judo.state.settings.adminId);
  await hp.evaluate(async () => {
    const J = window.__judo, JE = window.JE;
    const s = { ...J.state.settings, date: '2026-12-19', name: 'Большой турнир', ages: JE.DEFAULT_SETTINGS(2026, 'zeved').ages };
    J.store.set('meta', 'settings', s);
    const writes = [];
    for (let i = 0; i < 2000; i++) {
      const by = 2008 + (i % 12), g = i % 3 ? 'm' : 'f', kg = 25 + (i % 45);
      const age = JE.ageGroupFor(s, by, 2026), cat = JE.weightFor(s, age, g, kg);
      const id = 'b' + String(i).padStart(5, '0');
      writes.push({ col: 'athletes', id, val: { id, name: 'Фамилия' + i + ' Имя' + (i % 50), by, dob: by + '-03-0' + (1 + i % 9), g, club: 'Клуб ' + (i % 40), coach: 'Тренер ' + (i % 30), rank: 'б/р', kg, age, cat, decl: cat, status: cat ? 'ok' : 'reg' } });
    }
    await J.shell.runBatch(writes, 'bench');
    J.shell.nav('setki');
  });
  await hp.click('[data-act=drawAll]');
  await hp.waitForFunction(() => Object.keys(window.__judo.state.cats).length > 50);
  await hp.evaluate(() => window.__judo.shell.nav('istoriya'));
  const folder = join(srv.dir, 'arhiv', 'sorevnovaniya');
  const onDisk = savedAt => {
    if (!existsSync(folder)) return false;
    const f = readdirSync(folder).find(x => x.endsWith('.json'));
    if (!f) return false;
    try { return JSON.parse(readFileSync(join(folder, f), 'utf8'))._archive.savedAt === savedAt; } catch { return false; }
  };
  const hist = [], answered = [];
  let mb = 0;
  for (let i = 0; i < 6; i++) {
    const t0 = performance.now();
    // in the page: from the click until the server has answered the write
    answered.push(await hp.evaluate(async () => {
      const t = performance.now(), st = window.__judo.store;
      document.querySelector('[data-act=histSave]').click();
      await new Promise(r => setTimeout(r, 0));
      while (st.queued || st.flying) await new Promise(r => setTimeout(r, 1));
      return performance.now() - t;
    }));
    const savedAt = await hp.evaluate(() => window.__judo.state.archive[window.__judo.state.settings.archId].savedAt);
    while (!onDisk(savedAt)) await new Promise(r => setTimeout(r, 2));
    hist.push(performance.now() - t0);
    mb = readdirSync(folder).map(f => readFileSync(join(folder, f)).length)[0] / 1048576;
    await new Promise(r => setTimeout(r, 50));
  }
  rows.push(['history, 2000 athletes: click until the hall server answered', answered.slice(1), 1000]);
  rows.push([`history, 2000 athletes: click until the file is in arhiv/sorevnovaniya (${mb.toFixed(2)} MB)`, hist.slice(1), 1000]);
  await hctx.close();
} finally {
  await browser.close();
  await srv.stop();
  srv.cleanup();
}

console.log('History, samples and the hall kit in Chromium (ms, median of the runs; goals are for this 2-core machine)');
console.log('| what | runs | median | min | max | goal |');
console.log('|---|---|---|---|---|---|');
for (const [what, xs, goal] of rows) {
  console.log(`| ${what} | ${xs.length} | ${ms(median(xs))} | ${ms(Math.min(...xs))} | ${ms(Math.max(...xs))} | ≤ ${goal} |`);
}
