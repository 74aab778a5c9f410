// The mat remote's costs in Chromium against the real hall server:
//   - one pass of the 150 ms clock loop with a running bout and a hold,
//   - a key press until the desk is redrawn and the board is on its way,
//   - one render pass of the remote with a 40-entry log.
// Prints medians and 90th percentiles; asserts nothing.
import { mkdtempSync, cpSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, launchBrowser, APP } from '../e2e/lib/harness.mjs';
import { JE } from '../page/engine/index.js';
import { stats } from './lib/stats.mjs';

function hallData() {
  const s = JE.DEFAULT_SETTINGS(2026, 'zeved');
  Object.assign(s, { name: 'Бенч', date: '2026-12-16', tatami: 2, tatamiSet: true });
  s.ages = [{ id: 'sen', name: '', y1: 1990, y2: 2012, time: 240, gs: 0, m: ['60'], f: [], x: [], start: '' }];
  const athletes = {};
  for (const [i, name] of ['Соколов Артём Игоревич', 'Кузнецов Даниил Сергеевич'].entries()) {
    const id = 'a' + (i + 1);
    athletes[id] = { id, name, g: 'm', club: 'Динамо', region: '', rank: 'КМС', age: 'sen', kg: 59, cat: '60', status: 'ok' };
  }
  const id = JE.catId('sen', 'm', '60');
  const cat = JE.drawCategory({ id, age: 'sen', g: 'm', w: '60', tatami: 1, order: 1, sysChoice: 'auto', roster: Object.keys(athletes) }, athletes, s, Date.now(), () => 0.5);
  delete cat.roster;
  return { meta: { settings: s }, athletes, cats: { [id]: cat }, tatami: {}, devices: {}, grants: {}, archive: {} };
}


const dir = mkdtempSync(join(tmpdir(), 'hall-bench-'));
cpSync(APP, dir, { recursive: true });
writeFileSync(join(dir, 'turnir-data.json'), JSON.stringify(hallData()));
const srv = await startServer({ dir });
const browser = await launchBrowser();
try {
  const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
  // Keep hold of the page's 150 ms loop and note when each write leaves for the server.
  await page.addInitScript(() => {
    const si = window.setInterval;
    window.setInterval = function (fn, ms, ...rest) { if (ms === 150) window.__loop = fn; return si.call(this, fn, ms, ...rest); };
    const f = window.fetch;
    window.__sent = [];
    window.fetch = function (url, ...rest) { if (String(url).includes('/api/set')) window.__sent.push(performance.now()); return f.call(this, url, ...rest); };
  });
  await page.goto(srv.url + '/#tatami-1');
  await page.locator('.rq-list [data-act=load]').first().click();
  await page.locator('.desk').waitFor();
  await page.keyboard.press('Space');
  await page.locator('.sp.side-a [data-act=osae]').click();
  await page.locator('#rhold').filter({ hasText: 'Удержание' }).waitFor();

  const loop = await page.evaluate(() => {
    const out = [];
    // batches of 50 passes: one pass is below the timer's resolution
    for (let i = 0; i < 40; i++) {
      const t = performance.now();
      for (let k = 0; k < 50; k++) window.__loop();
      out.push((performance.now() - t) / 50);
    }
    return out;
  });

  await page.locator('[data-act=toketa]').click();
  // One key press at a time, as a referee types: the previous board has
  // reached the server before the next key.
  const keys = await page.evaluate(async () => {
    const desk = [], sent = [];
    for (let i = 0; i < 38; i++) {
      const key = i % 2 ? '9' : '3';
      const before = window.__sent.length;
      const t0 = performance.now();
      document.dispatchEvent(new KeyboardEvent('keydown', { key, code: 'Digit' + key, bubbles: true }));
      desk.push(performance.now() - t0);                 // the desk is redrawn in the same turn
      while (window.__sent.length === before) await new Promise(r => setTimeout(r, 0));
      sent.push(window.__sent[before] - t0);
      await new Promise(r => setTimeout(r, 200));
    }
    return { desk, sent };
  });

  const logLen = await page.evaluate(() => window.__judo.state.tatami.t1.log.length);
  const renders = await page.evaluate(() => {
    const out = [];
    for (let i = 0; i < 60; i++) { const t = performance.now(); window.__judo.A.openT({ t: '1' }); out.push(performance.now() - t); }
    return out;
  });

  const rows = [
    ['clock-loop pass, running bout with a hold', stats(loop), '≤ 1 ms', 'per pass, 40 batches of 50'],
    ['key press → desk redrawn', stats(keys.desk), ''],
    ['key press → desk redrawn and board sent', stats(keys.sent), '≤ 16 ms'],
    [`render pass of the remote, ${logLen}-entry log`, stats(renders), '≤ 10 ms'],
  ];
  const fmt = x => x.toFixed(3).padStart(8);
  console.log('remote (Chromium, ms)'.padEnd(46) + '  median       p90    n   goal');
  for (const [name, s, goal] of rows) console.log(name.padEnd(46) + fmt(s.median) + '  ' + fmt(s.p90) + String(s.n).padStart(5) + '   ' + goal);
} finally {
  await browser.close();
  await srv.stop();
  srv.cleanup();
}
