// Local mode (the page from a file, two windows of one browser): what a save
// in one window costs the other with 2000 athletes on the Tournament tab —
// from the broadcast message to the end of its redraw check (and the redraw,
// when one runs). Prints medians; asserts nothing.
import { join } from 'node:path';
import { launchBrowser, APP } from '../e2e/lib/harness.mjs';
import { median } from './lib/stats.mjs';
import { fill2000 } from './lib/athletes.mjs';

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
  await a.evaluate(fill2000);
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
