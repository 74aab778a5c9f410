// The hall's displays in Chromium against the real hall server:
//   - one pass of the 150 ms clock loop on a scoreboard with a running hold,
//   - one render pass of the info board with 8 mats and 150 categories (after
//     a board change, and after a category change that rebuilds the list),
//   - a key press on a mat remote until the changed figure shows on the
//     scoreboard in another browser context, through the server,
//   - the participants' board opening a 64-athlete bracket on a phone-sized
//     window with the CPU slowed down four times (a mid-range phone).
// Prints medians and 90th percentiles; asserts nothing.
import { mkdtempSync, cpSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, launchBrowser, APP } from '../e2e/lib/harness.mjs';
import { JE } from '../page/engine/index.js';
import { stats } from './lib/stats.mjs';

const MATS = 8, CATS = 150, BIG = 64;

// 150 categories of 6 athletes over 8 mats, a third of them fought part-way.
function hallData() {
  const s = JE.DEFAULT_SETTINGS(2026, 'zeved');
  Object.assign(s, { name: 'Бенч', date: '2026-12-16', tatami: MATS, tatamiSet: true, adminId: 'main-dev' });
  const ws = Array.from({ length: CATS }, (_, i) => String(20 + i));
  s.ages = [{ id: 'sen', name: '', y1: 1990, y2: 2012, time: 240, gs: 0, m: ws, f: [], x: [], start: '10:00' }];
  const athletes = {}, cats = {};
  let k = 0;
  const now = Date.now();
  ws.forEach((w, ci) => {
    const roster = [];
    for (let j = 0; j < 6; j++) {
      const id = 'a' + (++k);
      athletes[id] = { id, name: 'Спортсмен' + k + ' Имя Отчество', g: 'm', club: 'Клуб ' + (k % 40), region: '', rank: 'КМС', age: 'sen', kg: +w - 1, cat: w, status: 'ok' };
      roster.push(id);
    }
    const id = JE.catId('sen', 'm', w);
    let c = JE.drawCategory({ id, age: 'sen', g: 'm', w, tatami: (ci % MATS) + 1, order: ci + 1, sysChoice: 'auto', roster }, athletes, s, now, () => 0.5);
    delete c.roster;
    for (let n = 0; n < (ci % 3 === 0 ? 4 : 0); n++) {
      const rv = JE.resolver(c, s);
      const m = c.matches.find(x => rv.st(x.id).status === 'ready');
      if (!m) break;
      const st = rv.st(m.id);
      c = { ...c, matches: c.matches.map(x => (x.id === m.id ? { ...x, res: { aId: st.a, bId: st.b, win: 'a', type: 'points', a: {}, b: {}, sec: 100, at: now - 100000 + n, tatami: c.tatami } } : x)) };
    }
    cats[id] = c;
  });
  // and one weight of 64 athletes for the participants' board
  const roster = [];
  for (let j = 0; j < BIG; j++) {
    const id = 'b' + j;
    athletes[id] = { id, name: 'Участник' + j + ' Имя', g: 'f', club: 'Клуб ' + (j % 30), region: '', rank: '', age: 'sen', kg: 50, cat: '52', status: 'ok' };
    roster.push(id);
  }
  const big = JE.drawCategory({ id: JE.catId('sen', 'f', '52'), age: 'sen', g: 'f', w: '52', tatami: MATS, order: 999, sysChoice: 'repf', roster }, athletes, s, now, () => 0.5);
  delete big.roster;
  cats[big.id] = big;
  s.ages[0].f = ['52'];
  const grants = { 'rem-1': { role: 'tatami-1', at: 1 }, 'tab-1': { role: 'tablo-1', at: 1 }, 'inf-1': { role: 'info', at: 1 } };
  return { meta: { settings: s }, athletes, cats, tatami: {}, devices: {}, grants, archive: {} };
}


const dir = mkdtempSync(join(tmpdir(), 'hall-bench-'));
cpSync(APP, dir, { recursive: true });
writeFileSync(join(dir, 'turnir-data.json'), JSON.stringify(hallData()));
const srv = await startServer({ dir, remoteOnly: true });
const browser = await launchBrowser();

async function open(device, fragment, viewport) {
  const ctx = await browser.newContext({ viewport });
  await ctx.addInitScript(dev => {
    localStorage.setItem('dm-device', dev);
    // keep hold of the page's 150 ms loop
    const si = window.setInterval;
    window.setInterval = function (fn, ms, ...rest) { if (ms === 150) window.__loop = fn; return si.call(this, fn, ms, ...rest); };
  }, device);
  const page = await ctx.newPage();
  await page.goto(srv.url + '/#' + fragment);
  return { ctx, page };
}

const rows = [];
try {
  const rem = await open('rem-1', 'tatami-1', { width: 1366, height: 768 });
  const tab = await open('tab-1', 'tablo-1', { width: 1920, height: 1080 });
  const inf = await open('inf-1', 'info', { width: 1920, height: 1080 });
  await rem.page.locator('.rq-list [data-act=load]').first().click();
  await rem.page.keyboard.press('Space');
  await rem.page.locator('.sp.side-a [data-act=osae]').click();
  await tab.page.locator('#tb-hold-s').waitFor();

  const loop = await tab.page.evaluate(() => {
    const out = [];
    // Batches of 50 passes (one pass is below the timer's resolution), each
    // pass 300 ms later than the one before, so that the clock, the hold's
    // bar and its figure really change as they do in the hall.
    const realNow = Date.now;
    let t0 = realNow();
    Date.now = () => (t0 += 300);
    try {
      for (let i = 0; i < 40; i++) {
        const t = performance.now();
        for (let k = 0; k < 50; k++) window.__loop();
        out.push((performance.now() - t) / 50);
        t0 -= 50 * 300 - 1;          // the hold stays below its 20 s
      }
    } finally { Date.now = realNow; }
    return out;
  });
  // the same passes one at a time, each with the style and layout it causes
  const loopLayout = await tab.page.evaluate(() => {
    const out = [];
    const realNow = Date.now;
    let t0 = realNow();
    Date.now = () => (t0 += 300);
    try {
      for (let i = 0; i < 200; i++) {
        const t = performance.now();
        window.__loop();
        void document.body.offsetHeight;
        out.push(performance.now() - t);
        if (i % 50 === 49) t0 -= 50 * 300 - 1;
      }
    } finally { Date.now = realNow; }
    return out;
  });

  await inf.page.locator('.imat').first().waitFor();
  const infoWarm = await inf.page.evaluate(() => {
    const out = [];
    for (let i = 0; i < 30; i++) { const t = performance.now(); window.__judo.shell.render(); out.push(performance.now() - t); }
    return out;
  });
  // a category document changes: the list, its resolvers and places are made afresh
  const infoCold = await inf.page.evaluate(() => {
    const out = [];
    const st = window.__judo.state;
    for (let i = 0; i < 10; i++) {
      st.cats = Object.fromEntries(Object.entries(st.cats).map(([k, v]) => [k, { ...v }]));
      const t = performance.now(); window.__judo.shell.render(); out.push(performance.now() - t);
    }
    return out;
  });

  await rem.page.locator('[data-act=toketa]').click();
  // The scoreboard notes when each shown figure of the points changes.
  await tab.page.evaluate(() => {
    window.__seen = [];
    const look = () => {
      const a = document.querySelector('.tb-row.side-a .tb-pts'), b = document.querySelector('.tb-row.side-b .tb-pts');
      const v = (a ? a.textContent : '') + '|' + (b ? b.textContent : '');
      if (v !== window.__last) { window.__last = v; window.__seen.push({ v, at: Date.now() }); }
    };
    look();
    new MutationObserver(look).observe(document.getElementById('view'), { childList: true, subtree: true, characterData: true });
  });
  const keys = [];
  for (let i = 0; i < 30; i++) {
    const key = i % 2 ? '9' : '3';
    const before = await tab.page.evaluate(() => window.__seen.length);
    const t0 = await rem.page.evaluate(k => {
      const t = Date.now();
      document.dispatchEvent(new KeyboardEvent('keydown', { key: k, code: 'Digit' + k, bubbles: true }));
      return t;
    }, key);
    await tab.page.waitForFunction(n => window.__seen.length > n, before);
    const at = await tab.page.evaluate(n => window.__seen[n].at, before);
    keys.push(at - t0);
    await new Promise(r => setTimeout(r, 150));
  }

  rows.push(
    ['scoreboard clock-loop pass, running hold', stats(loop), '≤ 0.5 ms'],
    ['  … with the style and layout it causes', stats(loopLayout), ''],
    [`info board render, ${MATS} mats, ${CATS} categories`, stats(infoWarm), '≤ 30 ms'],
    ['  … after a category change', stats(infoCold), ''],
    ['key on remote → figure on scoreboard', stats(keys), '≤ 100 ms'],
  );
  // The participants' board on a phone, CPU ×4: open the 64-athlete weight
  // (the render pass and the layout that follows it).
  const uch = await open('phone-1', 'uchtablo', { width: 390, height: 844 });
  await uch.page.locator('.uch-w').first().waitFor();
  const cdp = await uch.ctx.newCDPSession(uch.page);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
  const bigId = JE.catId('sen', 'f', '52');
  const uchOpen = await uch.page.evaluate(id => {
    const out = [];
    for (let i = 0; i < 12; i++) {
      window.__judo.A.uchCat({ c: '' });
      const t = performance.now();
      window.__judo.A.uchCat({ c: id });
      void document.body.offsetHeight;
      out.push(performance.now() - t);
    }
    return out;
  }, bigId);
  const bouts = await uch.page.locator('.uchcat .bout').count();
  rows.push([`participants' board, ${BIG}-athlete bracket, CPU ×4`, stats(uchOpen), '≤ 50 ms']);
  console.log(`(${bouts} bout boxes drawn)`);
  await rem.ctx.close(); await tab.ctx.close(); await inf.ctx.close(); await uch.ctx.close();
  const fmt = x => x.toFixed(3).padStart(8);
  console.log('displays (Chromium, ms)'.padEnd(50) + '  median       p90    n   goal');
  for (const [name, st, goal] of rows) console.log(name.padEnd(50) + fmt(st.median) + '  ' + fmt(st.p90) + String(st.n).padStart(5) + '   ' + goal);
} finally {
  await browser.close();
  await srv.stop();
  srv.cleanup();
}
