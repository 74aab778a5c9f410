// Local mode (the page from a file, two windows of one browser): what a save
// in one window costs the other with 2000 athletes on the Tournament tab —
// from the broadcast message to the end of its redraw check (and the redraw,
// when one runs). Prints medians; asserts nothing.
import { join } from 'node:path';
import { launchBrowser, APP } from '../e2e/lib/harness.mjs';
import { median } from './lib/stats.mjs';

const URL = 'file://' + join(APP, 'index.html');

// Times the store's message handler and the redraw check it schedules (that
// timer runs before ours: same delay, set first).
function timeMessages() {
  const Orig = window.BroadcastChannel;
  window.__costs = [];
  window.BroadcastChannel = class extends Orig {
    set onmessage(fn) {
      super.onmessage = e => {
        const t = performance.now(), r = window.__judo.shell.renders();
        fn(e);
        setTimeout(() => window.__costs.push({ ms: performance.now() - t, redrawn: window.__judo.shell.renders() !== r }), 0);
      };
    }
  };
}

const browser = await launchBrowser();
const rows = [];
try {
  const ctx = await browser.newContext({ viewport: { width: 1366, height: 768 } });
  await ctx.addInitScript(timeMessages);
  const a = await ctx.newPage();
  await a.goto(URL);
  await a.click('[data-act=startNew]');
  await a.waitForSelector('form[data-submit=saveTurnir]');
  await a.evaluate(() => {
    const { state } = window.__judo;
    const JE = window.JE;
    const year = new Date().getFullYear();
    const s = { ...state.settings, ages: JE.DEFAULT_SETTINGS(year, 'zeved').ages };
    let seed = 7;
    const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const items = [{ col: 'meta', id: 'settings', val: s }];
    for (let i = 0; i < 2000; i++) {
      const by = year - 7 - Math.floor(rnd() * 20), g = rnd() < 0.65 ? 'm' : 'f', kg = Math.round((22 + rnd() * 70) * 10) / 10;
      const age = JE.ageGroupFor(s, by, year), cat = age ? JE.weightFor(s, age, g, kg) : null;
      items.push({ col: 'athletes', id: 'b' + i, val: { id: 'b' + i, name: 'Спортсмен ' + i, by, dob: by + '-05-01', g, club: 'Клуб ' + (i % 40), kg, age, cat, status: cat ? 'ok' : 'reg' } });
    }
    return window.__judo.shell.runBatch(items);
  });
  const b = await ctx.newPage();
  await b.goto(URL);
  await b.waitForSelector('.tiles');

  const run = async (label, write) => {
    const costs = [];
    for (let i = 0; i < 25; i++) {
      const n = await b.evaluate(() => window.__costs.length);
      await a.evaluate(write, i);
      await b.waitForFunction(k => window.__costs.length > k, n);
      costs.push(await b.evaluate(() => window.__costs.at(-1)));
    }
    const redrawn = costs.filter(c => c.redrawn).length;
    rows.push([label, median(costs.map(c => c.ms)).toFixed(1) + ' ms', redrawn + ' of 25 redrawn']);
  };
  // a mat remote in the other window: the score changes, nothing the tab shows
  await run('save of a board (nothing shown changed)', i => {
    const { store } = window.__judo;
    store.set('tatami', 't1', { matchId: 'm1', catId: 'c', seq: i + 1, phase: 'live' });
  });
  // one weight typed in the other window: the tiles change
  await run('save of one athlete (the tab redraws)', i => {
    const { state, store } = window.__judo;
    store.set('athletes', 'b1', { ...state.athletes.b1, kg: 40 + i / 10 });
  });
  await ctx.close();
} finally {
  await browser.close();
}
const w = Math.max(...rows.map(r => r[0].length));
console.log('local mode, 2000 athletes, Tournament tab: a save in another window (median of 25)');
for (const [k, v, n] of rows) console.log('  ' + k.padEnd(w) + '  ' + v.padStart(9) + '   ' + n + (k.includes('nothing') ? '   goal ≤ 10 ms' : ''));
