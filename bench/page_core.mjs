// Figures of the page's core in headless Chromium: page size, time to the first
// render from a file, a render pass of the Tournament tab with 2000 athletes,
// and how fast a change in one browser reaches another through the hall server.
// Prints medians; asserts nothing.
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, startServer, APP } from '../e2e/lib/harness.mjs';
import { PAGE_BUDGET } from '../page/build.mjs';
import { median } from './lib/stats.mjs';
import { fill2000 } from './lib/athletes.mjs';

const fmt = n => n.toFixed(1);
const rows = [];
const URL = 'file://' + join(APP, 'index.html');

const bytes = statSync(join(APP, 'index.html')).size;
rows.push(['page size (fonts, QR encoder, engine, hall kit)', (bytes / 1024).toFixed(1) + ' KB', 'budget ' + PAGE_BUDGET / 1024 + ' KB (the build fails above it)']);

const browser = await launchBrowser();
try {
  // ------------------------------------------------------------ first render from a file
  {
    const ctx = await browser.newContext({ viewport: { width: 1366, height: 768 } });
    await ctx.addInitScript(() => {
      new MutationObserver((_, obs) => {
        if (document.getElementById('net')) { window.__firstRender = performance.now(); obs.disconnect(); }
      }).observe(document, { childList: true, subtree: true });
    });
    const times = [];
    const page = await ctx.newPage();
    for (let i = 0; i < 16; i++) {
      await page.goto(URL);
      await page.waitForFunction(() => window.__firstRender !== undefined);
      if (i) times.push(await page.evaluate(() => window.__firstRender));   // the first load warms the disk cache
    }
    rows.push(['navigation → first render, file:', fmt(median(times)) + ' ms', 'goal ≤ 300 ms']);
    await ctx.close();
  }

  // ------------------------------------------------------------ render pass with 2000 athletes
  {
    const ctx = await browser.newContext({ viewport: { width: 1366, height: 768 } });
    const page = await ctx.newPage();
    await page.goto(URL);
    await page.click('[data-act=startNew]');
    await page.waitForSelector('form[data-submit=saveTurnir]');
    await page.evaluate(fill2000);
    await page.reload();
    await page.waitForSelector('.tiles');
    const res = await page.evaluate(() => {
      const { state, shell } = window.__judo;
      const cold = [], warm = [], cards = {};
      const names = ['ages', 'estimate', 'sound', 'backup'];
      for (const n of names) cards[n] = [];
      for (let i = 0; i < 25; i++) {
        state.athletes = { ...state.athletes };          // a changed roster: categories derived anew
        let t = performance.now(); shell.render(); cold.push(performance.now() - t);
        t = performance.now(); shell.render(); warm.push(performance.now() - t);
        // each card of another area on its own, after the same kind of change
        for (const n of names) { state.athletes = { ...state.athletes }; t = performance.now(); shell.card(n); cards[n].push(performance.now() - t); }
      }
      const med = xs => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
      const own = cold.map((c, i) => c - names.reduce((s, n) => s + cards[n][i], 0));
      return { cold: med(cold), warm: med(warm), own: med(own), cards: Object.fromEntries(names.map(n => [n, med(cards[n])])), cats: document.querySelector('.tile:nth-child(3) b').textContent };
    });
    rows.push([`render pass, Tournament tab, 2000 athletes (${res.cats} categories), roster changed`, fmt(res.cold) + ' ms', 'goal ≤ 30 ms']);
    rows.push(['  of which the shell, tiles, form and hall screens', fmt(res.own) + ' ms', '']);
    for (const [n, v] of Object.entries(res.cards)) rows.push([`  of which the card "${n}"`, fmt(v) + ' ms', '']);
    rows.push(['render pass, same data (caches warm)', fmt(res.warm) + ' ms', '']);
    await ctx.close();
  }

  // ------------------------------------------------------------ one browser to another through the hall server
  {
    const srv = await startServer();
    try {
      const open = async () => { const c = await browser.newContext(); const p = await c.newPage(); await p.goto(srv.url + '/'); await p.waitForSelector('#net'); return [c, p]; };
      const [ca, a] = await open();
      const [cb, b] = await open();
      await a.click('[data-act=startNew]');
      await b.waitForSelector('form[data-submit=saveTurnir]');
      const lat = [];
      for (let i = 0; i < 25; i++) {
        const name = 'Проба ' + i;
        const seen = b.evaluate(n => new Promise(r => {
          const done = () => { const t = document.querySelector('.brand .tname'); if (t && t.textContent === n) { r(Date.now()); return true; } return false; };
          if (done()) return;
          const obs = new MutationObserver(() => { if (done()) obs.disconnect(); });
          obs.observe(document.getElementById('top'), { childList: true, subtree: true, characterData: true });
        }), name);
        const t0 = await a.evaluate(n => { const t = Date.now(); const { state, store } = window.__judo; store.set('meta', 'settings', { ...state.settings, name: n }); return t; }, name);
        lat.push((await seen) - t0);
      }
      rows.push(['change in one browser → shown in another, hall server', fmt(median(lat)) + ' ms', 'goal ≤ 100 ms']);
      await ca.close(); await cb.close();
    } finally { await srv.stop(); srv.cleanup(); }
  }
} finally {
  await browser.close();
}

const w = [Math.max(...rows.map(r => r[0].length)), Math.max(...rows.map(r => r[1].length))];
console.log('page core (medians, headless Chromium)');
for (const [k, v, g] of rows) console.log('  ' + k.padEnd(w[0]) + '  ' + v.padStart(w[1]) + (g ? '   ' + g : ''));
