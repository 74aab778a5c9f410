// Figures of the draw engine and the draw tab: medians on this machine.
//   node bench/engine_draw.mjs          (the Chromium figures need make build)
import { performance } from 'node:perf_hooks';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { buildDraw } from '../page/engine/draw.js';
import { resolver } from '../page/engine/resolver.js';
import { computePlaces } from '../page/engine/places.js';
import { spread } from '../page/engine/schedule.js';
import { lcg, withRes, res } from '../page/engine/test/fixtures.mjs';
import { median } from './lib/stats.mjs';

function measure(fn, runs) {
  for (let i = 0; i < Math.min(5, runs); i++) fn(); // warm-up
  const t = [];
  for (let i = 0; i < runs; i++) { const a = performance.now(); fn(); t.push(performance.now() - a); }
  return median(t);
}

const rows = [];
const s = { sport: 'zeved', tatami: 4, gap: 0.5, ages: [{ id: 'u9', time: 90 }] };

// A finished 64-athlete repf category.
const list = Array.from({ length: 64 }, (_, i) => ({ id: 'x' + i, club: 'club' + (i % 9), seed: i < 8 ? i + 1 : 0 }));
let cat = { id: 'c', drawnAt: 1, ...buildDraw(list, 'repf', s, lcg(3)) };
const rnd = lcg(9);
for (;;) {
  const rv = resolver(cat, s);
  const m = cat.matches.find(x => rv.st(x.id).status === 'ready');
  if (!m) break;
  cat = withRes(cat, m.id, res(rv.st(m.id), rnd() < 0.5 ? 'a' : 'b', 'chist'));
}
const check = computePlaces(cat, s);
if (!check.finished || check.rows.length !== 64) throw new Error('the 64-athlete category did not finish');
rows.push(['resolver + computePlaces, finished repf of 64 (' + cat.matches.length + ' bouts)',
  measure(() => { const rv = resolver(cat, s); computePlaces(cat, s, rv); }, 200), 5]);

// spread over 4 mats for 150 undrawn categories of 2–20 athletes.
const systems = ['auto', 'repf', 'ko', 'repfin', 'groups', 'fours'];
const cats = Array.from({ length: 150 }, (_, i) => {
  const n = 2 + (i * 7) % 19;
  return { id: 'c' + i, age: 'u9', roster: Array.from({ length: n }, (_, k) => `a${i}_${k}`), sysChoice: systems[i % systems.length], system: 'auto', tatami: 0, order: 999, matches: [], slots: [] };
});
rows.push(['spread, 150 categories on 4 mats', measure(() => spread(cats, s), 15), 200]);

// Chromium: "Провести жеребьёвку всех" with the distribution for 180 athletes,
// and a redraw of the draw tab showing the 64-athlete bracket.
const APP = process.env.APP_DIR || 'build/app';
if (existsSync(join(APP, 'index.html'))) rows.push(...await browserFigures());
else rows.push(['(Chromium figures: run make build first)', NaN, NaN]);

async function browserFigures() {
  const { startServer, launchBrowser } = await import('../e2e/lib/harness.mjs');
  const srv = await startServer();
  const browser = await launchBrowser();
  try {
    const page = await (await browser.newContext({ viewport: { width: 1366, height: 900 } })).newPage();
    await page.goto(srv.url + '/#turnir');
    await page.click('[data-act="startNew"]');
    await page.waitForFunction(() => window.__judo.state.settings && window.__judo.state.settings.adminId);
    const sizes = [40, 30, 25, 25, 20, 16, 14, 10];
    await page.evaluate(async sizes => {
      const J = window.__judo;
      const W = ['22', '24', '26', '28', '30', '33', '36', '40'];
      const items = [];
      let k = 0;
      sizes.forEach((n, c) => { for (let i = 0; i < n; i++, k++) {
        items.push({ col: 'athletes', id: 'b' + k, val: { id: 'b' + k, name: 'Спортсмен Номер ' + k, dob: '2018-03-03', by: 2018, g: 'm',
          club: 'Клуб ' + (k % 11), age: 'u9', kg: Number(W[c]) - 0.5, cat: W[c], status: 'ok' } });
      } });
      J.store.set('meta', 'settings', { ...J.state.settings, tatami: 3, tatamiSet: true });
      await J.store.setMany(items);
      location.hash = '#setki';
    }, sizes);
    await page.waitForSelector('.catlist .crow');
    const drawAll = [];
    for (let run = 0; run < 7; run++) {
      drawAll.push(await page.evaluate(async () => {
        const J = window.__judo;
        await J.store.setMany(Object.keys(J.state.cats).map(id => ({ col: 'cats', id, val: null })));
        const t = performance.now();
        await J.A.drawAll({});
        const ms = performance.now() - t;
        if (Object.values(J.state.cats).filter(c => c.drawnAt).length !== 8) throw new Error('drawAll drew ' + Object.keys(J.state.cats).length);
        return ms;
      }));
    }
    // one 64-athlete repf category, half played, shown on the tab
    await page.evaluate(async () => {
      const J = window.__judo, JE = window.JE;
      const items = [];
      for (let k = 0; k < 64; k++) items.push({ col: 'athletes', id: 'r' + k, val: { id: 'r' + k, name: 'Участник Сетки ' + k, dob: '2018-03-03', by: 2018, g: 'f', club: 'Клуб ' + (k % 9), age: 'u9', kg: 29, cat: '30', status: 'ok' } });
      await J.store.setMany(items);
      const cat = JE.drawCategory({ id: 'u9_f_30', age: 'u9', g: 'f', w: '30', roster: items.map(x => x.id), sysChoice: 'repf', tatami: 1, order: 1 }, J.state.athletes, J.state.settings, Date.now());
      let c = cat;
      for (let i = 0; i < 50; i++) {
        const rv = JE.resolver(c, J.state.settings);
        const m = c.matches.find(x => rv.st(x.id).status === 'ready');
        const st = rv.st(m.id);
        c = { ...c, matches: c.matches.map(x => (x.id === m.id ? { ...x, res: { aId: st.a, bId: st.b, win: i % 3 ? 'a' : 'b', type: 'chist', a: {}, b: {}, sec: 90, at: 1 } } : x)) };
      }
      delete c.roster;
      J.store.set('cats', c.id, c);
      J.A.catSel({ c: c.id });
    });
    await page.waitForSelector('.crow.on [data-c="u9_f_30"]');
    const renders = [];
    for (let run = 0; run < 15; run++) {
      renders.push(await page.evaluate(run => {
        const J = window.__judo;
        const c = J.state.cats.u9_f_30;
        const t = performance.now();
        // a result arrives (a new document) and the tab redraws with it
        J.store.set('cats', c.id, { ...c, matches: c.matches.map(m => (m.res ? { ...m, res: { ...m.res, at: run + 2 } } : m)) });
        J.A.catSel({ c: c.id });
        return performance.now() - t;
      }, run));
      await page.waitForTimeout(30);
    }
    const boxes = await page.locator('.catview .bout').count();
    return [
      ['drawAll + distribution, 180 athletes in 8 categories (Chromium)', median(drawAll), 300],
      ['draw tab redraw with a 64-athlete repf bracket, ' + boxes + ' bouts (Chromium)', median(renders), 60],
    ];
  } finally {
    await browser.close();
    await srv.stop();
    srv.cleanup();
  }
}

const w = Math.max(...rows.map(r => r[0].length));
console.log('measure'.padEnd(w) + '  median ms   goal ms');
for (const [name, ms, goal] of rows) {
  console.log(name.padEnd(w) + '  ' + (Number.isFinite(ms) ? ms.toFixed(2) : '—').padStart(9) + '  ' + (Number.isFinite(goal) ? String(goal) : '').padStart(8));
}
