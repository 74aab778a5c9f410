// Printing and judges figures:
//   - the brackets document of 150 drawn categories, built in Chromium (goal ≤ 500 ms)
//   - categories by mat for 8 mats, built in Chromium (goal ≤ 50 ms)
//   - the crew draw for 60 judges and 8 mats (goal ≤ 20 ms)
//   - the full official report of 400 athletes in 40 categories, in Chromium (goal ≤ 300 ms)
//   - one pointer move of a drag in the diploma designer, redraw included (goal ≤ 8 ms)
// The documents are timed inside the page from the print action to the hidden
// print frame holding the finished text (the frame's own loading and layout
// come later and are not part of it; each run's frame is removed before the
// next). Medians of several runs; figures only, never asserted.
import { mkdtempSync, cpSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, launchBrowser, APP } from '../e2e/lib/harness.mjs';
import { JE } from '../page/engine/index.js';
import { crewDraw, crewOf, readPanel, POSITIONS } from '../page/common/judges.js';
import { median } from './lib/stats.mjs';

const ms = v => v.toFixed(1);
const seeded = seed => () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };

// `count` drawn categories over 8 mats of the given sizes, every system.
function hallData(count = 150, sizes = [2, 3, 5, 7, 8, 12, 16, 20, 33, 40]) {
  const s = JE.DEFAULT_SETTINGS(2026, 'zeved');
  Object.assign(s, { name: 'Большой турнир', date: '2026-03-05', place: 'Зал', tatami: 8, tatamiSet: true });
  const athletes = {}, cats = {};
  const SYS = ['auto', 'ko', 'repf', 'repfin', 'groups', 'fours', 'rr'];
  let k = 0, n = 0;
  const rnd = seeded(11);
  for (const age of s.ages) {
    for (const g of ['m', 'f']) {
      for (const w of age[g] || age.m || []) {
        if (n >= count) break;
        const size = sizes[n % sizes.length];
        const ids = [];
        for (let i = 0; i < size; i++, k++) {
          const id = 'a' + k;
          athletes[id] = { id, name: 'Спортсмен' + k + ' Имя Отчество', dob: '2010-01-01', by: 2010, g, club: 'Клуб ' + (k % 23), age: age.id, cat: w, kg: 1, status: 'ok', decl: w, rank: '' };
          ids.push(id);
        }
        const id = JE.catId(age.id, g, w);
        const cat = JE.drawCategory({ id, age: age.id, g, w, tatami: 1 + (n % 8), order: n, sysChoice: SYS[n % SYS.length], roster: ids }, athletes, s, 1000, rnd);
        delete cat.roster;
        cats[id] = cat;
        n++;
      }
    }
  }
  return { meta: { settings: s }, athletes, cats, tatami: {}, devices: {}, grants: {}, archive: {} };
}

const rows = [];
async function hallPage(browser, data, route) {
  const dir = mkdtempSync(join(tmpdir(), 'bench-papers-'));
  cpSync(APP, dir, { recursive: true });
  writeFileSync(join(dir, 'turnir-data.json'), JSON.stringify(data));
  const srv = await startServer({ dir });
  const page = await (await browser.newContext({ viewport: { width: 1366, height: 900 } })).newPage();
  await page.goto(srv.url + '/#' + route);
  await page.waitForSelector('.' + route);
  return { srv, page };
}
const browser = await launchBrowser();
const servers = [];
try {
  const { srv, page } = await hallPage(browser, hallData(), 'pechat');
  servers.push(srv);
  const timeAction = (page, act, runs) => page.evaluate(async ([a, n]) => {
    const J = window.__judo;
    const out = [];
    let doc = '';
    for (let i = 0; i < n; i++) {
      const t0 = performance.now();
      J.A[a]({});
      out.push(performance.now() - t0);
      const f = document.querySelector('iframe[data-file]');
      if (!f) throw new Error('no document');
      doc = f.srcdoc;
      f.remove();
      await new Promise(r => setTimeout(r, 100));
    }
    return { times: out, kb: doc.length / 1024, cats: (doc.match(/class="sheet"/g) || []).length };
  }, [act, runs]);
  const chess = await timeAction(page, 'printChessSel', 7);
  rows.push(['brackets document, 150 categories (' + chess.cats + ' sheets, ' + Math.round(chess.kb) + ' KB)', ms(chess.times[0]), ms(median(chess.times)), '500']);
  const mats = await timeAction(page, 'printMats', 7);
  rows.push(['categories by mat, 8 mats, 150 categories', ms(mats.times[0]), ms(median(mats.times)), '50']);

  // the full report: 400 athletes in 40 categories of 10
  const rep = await hallPage(browser, hallData(40, [10]), 'otchet');
  servers.push(rep.srv);
  const full = await timeAction(rep.page, 'docPrintAll', 7);
  rows.push(['full report, 400 athletes, 40 categories (' + Math.round(full.kb) + ' KB)', ms(full.times[0]), ms(median(full.times)), '300']);

  // a drag in the diploma designer: one pointer move, the field redrawn and laid out
  const moves = await rep.page.evaluate(() => {
    document.querySelector('#view').innerHTML = window.__judo.shell.card('diplomas');
    const el = document.querySelector('#dipEd .dipf[data-k="name"]');
    const r = el.getBoundingClientRect();
    const at = (type, dx) => el.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerId: 7, isPrimary: true, clientX: r.x + 5 + dx, clientY: r.y + 5 }));
    at('pointerdown', 0);
    const out = [];
    for (let i = 1; i <= 60; i++) {
      const t0 = performance.now();
      at('pointermove', i * 3);
      el.getBoundingClientRect();
      out.push(performance.now() - t0);
    }
    at('pointerup', 180);
    return out;
  });
  rows.push(['diploma designer, one pointer move of a drag', ms(moves[0]), ms(median(moves)), '8']);
} finally {
  await browser.close();
  for (const srv of servers) { await srv.stop(); srv.cleanup(); }
}

// the crew draw, a pure function
const panel = readPanel({ judges: Array.from({ length: 60 }, (_, i) => ({
  name: 'Судья ' + i, role: POSITIONS[[5, 6, 6, 7, 8, 4, 0, 2][i % 8]] || '', org: 'Организация ' + (i % 9), city: '', cat: ['ВК', '1К', '2К', ''][i % 4],
})) });
const empty = crewOf({ tatami: 8, matCrew: {} }, 8);
const draws = [];
for (let i = 0; i < 60; i++) {
  const t0 = performance.now();
  crewDraw(panel, empty, 8, seeded(i + 1));
  draws.push(performance.now() - t0);
}
rows.push(['crew draw, 60 judges, 8 mats', ms(draws[0]), ms(median(draws)), '20']);

console.log('| figure | first, ms | median, ms | goal, ms |');
console.log('|---|---:|---:|---:|');
for (const r of rows) console.log('| ' + r.join(' | ') + ' |');
