// How fast the hall's screens open on a cheap phone, in Chromium against the
// real hall server holding the 180-athlete sample, every category drawn:
//   - a fresh 390 × 844 phone window opening the participants' board
//     (#uchtablo) until its category buttons are drawn, with the CPU slowed
//     ×1 and ×4 (DevTools protocol, about a cheap Android phone), on loopback
//     and over a 20 Mbit/s, 20 ms link;
//   - the secretary's «Участники» tab at 1366 × 768 until its rows are drawn;
//   - the mat remote of mat 1 until its bout is drawn;
//   - the page's size and its size on the wire (gzip).
// Medians and spread (min–max) of several fresh loads; figures only, never asserted.
//   PROFILE=1 node bench/phone_start.mjs   also prints where the time of one
//   slowed participants' board load goes (a DevTools protocol trace); PROFILE=only prints that alone.
//   ONLY=uchastniki,remote   times those screens alone.
import { mkdtempSync, cpSync, writeFileSync, readFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { get } from 'node:http';
import { startServer, launchBrowser, APP } from '../e2e/lib/harness.mjs';
import { JE } from '../page/engine/index.js';
import { state, catList, eff, catDoc } from '../page/data/state.js';
import { sampleTournament } from '../page/data/samples.js';
import { median } from './lib/stats.mjs';

const LOADS = Number(process.env.LOADS) || 5;
const LINK = { offline: false, latency: 20, downloadThroughput: 20e6 / 8, uploadThroughput: 20e6 / 8 };
const MAIN = 'main-dev';

// The big sample with every category drawn, as the hall server stores it.
function hallData() {
  const now = Date.parse('2026-12-16T09:00:00Z');
  const t = sampleTournament('zeved', true, MAIN, now, () => 0.37);
  state.settings = t.settings; state.athletes = t.athletes; state.cats = {};
  const plan = JE.drawAllPlan(catList(), t.athletes, eff(), now, () => 0.5);
  const cats = Object.fromEntries(plan.writes.map(c => [c.id, catDoc(c)]));
  const grants = { 'rem-1': { role: 'tatami-1', at: 1 }, 'uch-1': { role: 'uchtablo', at: 1 } };
  return { meta: { settings: t.settings }, athletes: t.athletes, cats, tatami: {}, devices: {}, grants, archive: {} };
}

const SCREENS = {
  // the participants' board: its weight buttons
  uchtablo: { device: 'uch-1', fragment: 'uchtablo', viewport: { width: 390, height: 844 }, mobile: true, ready: '.uch-w' },
  // the secretary's first tab with data: the participants' rows
  uchastniki: { device: MAIN, fragment: 'uchastniki', viewport: { width: 1366, height: 768 }, mobile: false, ready: '.roster-list .r:not(.rl-head)' },
  // the mat remote: its screen with the tournament loaded
  remote: { device: 'rem-1', fragment: 'tatami-1', viewport: { width: 1366, height: 768 }, mobile: false, ready: '.remote' },
};

async function loadTimes(browser, url, screen, cpu, link, loads = LOADS, profile = false) {
  const sc = SCREENS[screen];
  const times = [], dcl = [];
  let prof = null, failed = 0;
  for (let i = 0; i < loads; i++) {
    // a fresh window each time: nothing cached, as a phone that opens the page the first time
    const ctx = await browser.newContext({ viewport: sc.viewport, isMobile: sc.mobile, hasTouch: sc.mobile });
    await ctx.addInitScript(([dev, sel]) => {
      // the same device each time: the server binds a device id to its first key
      localStorage.setItem('dm-device', dev);
      localStorage.setItem('dm-device-key', (dev + '-key-0123456789abcdef0123456789').slice(0, 32));
      new MutationObserver((_, obs) => {
        if (document.querySelector(sel)) { window.__ready = performance.now(); obs.disconnect(); }
      }).observe(document, { childList: true, subtree: true });
    }, [sc.device, sc.ready]);
    const page = await ctx.newPage();
    const cdp = await ctx.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
    if (link) await cdp.send('Network.emulateNetworkConditions', LINK);
    if (cpu > 1) await cdp.send('Emulation.setCPUThrottlingRate', { rate: cpu });
    const events = [];
    if (profile) {
      cdp.on('Tracing.dataCollected', e => events.push(...e.value));
      await cdp.send('Tracing.start', { categories: TRACE, transferMode: 'ReportEvents' });
    }
    await page.goto(url + '/?load=' + i + '#' + sc.fragment, { waitUntil: 'commit' });
    try {
      await page.waitForFunction(() => window.__ready !== undefined, null, { timeout: 60000, polling: 50 });
    } catch {
      // on a starved machine the page may give up on the hall server and
      // open this browser's own empty store: a load that never drew is counted, not timed
      failed++;
      await ctx.close();
      continue;
    }
    times.push(await page.evaluate(() => window.__ready));
    dcl.push(await page.evaluate(() => performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd));
    if (profile) {
      const done = new Promise(r => cdp.once('Tracing.tracingComplete', r));
      await cdp.send('Tracing.end');
      await done;
      prof = { events, ready: times[times.length - 1] };
    }
    await ctx.close();
  }
  return { times, dcl, prof, failed };
}

const TRACE = 'devtools.timeline,v8,v8.execute,disabled-by-default-devtools.timeline,blink,loading';

// Main-thread time of one load's trace up to the screen drawn, by kind of
// work: self time of the timeline's events (an event's children subtracted).
function summarise({ events, ready }) {
  const nav = events.find(e => e.name === 'navigationStart' || e.name === 'NavigationStart');
  const main = events.find(e => e.name === 'thread_name' && e.args && e.args.name === 'CrRendererMain');
  const t0 = nav ? nav.ts : Math.min(...events.filter(e => e.ts).map(e => e.ts));
  const end = t0 + ready * 1000;
  const mine = events.filter(e => e.ph === 'X' && (!main || (e.pid === main.pid && e.tid === main.tid)) && e.ts >= t0 && e.ts < end && e.dur)
    .sort((x, y) => x.ts - y.ts || y.dur - x.dur);
  const self = new Map();
  const stack = [];
  for (const e of mine) {
    while (stack.length && stack[stack.length - 1].ts + stack[stack.length - 1].dur <= e.ts) stack.pop();
    const parent = stack[stack.length - 1];
    if (parent) self.set(parent.name, (self.get(parent.name) || 0) - e.dur);
    self.set(e.name, (self.get(e.name) || 0) + e.dur);
    stack.push(e);
  }
  console.log('\nOne slowed (×4) load of the participants\' board, main thread until the buttons are drawn (%s ms), self time by event (ms):', ready.toFixed(0));
  for (const [k, us] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 18)) console.log('  %s  %s', (us / 1000).toFixed(0).padStart(6), k);
}

const fmt = xs => !xs.length ? '—' : `${median(xs).toFixed(0)} ms (${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)})`;

const dir = mkdtempSync(join(tmpdir(), 'phone-bench-'));
cpSync(APP, dir, { recursive: true });
writeFileSync(join(dir, 'turnir-data.json'), JSON.stringify(hallData()));
const srv = await startServer({ dir, remoteOnly: true });
const browser = await launchBrowser();
const rows = [];
// the page as the hall server sends it to a browser (gzip; the kit's files stay on the server)
const sent = await new Promise((resolve, reject) => get(srv.url + '/', { headers: { 'Accept-Encoding': 'gzip' } }, res => {
  let n = 0;
  res.on('data', b => { n += b.length; }).on('end', () => resolve(n)).on('error', reject);
}).on('error', reject));
try {
  for (const [screen, cpu, link] of process.env.PROFILE === 'only' ? [] : [
    ['uchtablo', 1, false], ['uchtablo', 4, false], ['uchtablo', 1, true], ['uchtablo', 4, true],
    ['uchastniki', 1, false], ['uchastniki', 4, false], ['remote', 1, false], ['remote', 4, false],
  ].filter(([screen]) => !process.env.ONLY || process.env.ONLY.split(',').includes(screen))) {
    const r = await loadTimes(browser, srv.url, screen, cpu, link);
    rows.push([screen, '×' + cpu, link ? '20 Mbit/s, 20 ms' : 'loopback', fmt(r.dcl), fmt(r.times), r.failed ? r.failed + ' of ' + LOADS : '']);
  }
  if (process.env.PROFILE) {
    const r = await loadTimes(browser, srv.url, 'uchtablo', 4, false, 1, true);
    if (r.prof) summarise(r.prof); else console.log('\nThe profiled load never drew the participants\' board.');
  }
} finally {
  await browser.close();
  await srv.stop();
  srv.cleanup();
}
const file = join(APP, 'index.html');
const kb = n => (n / 1024).toFixed(1) + ' KB';
console.log('\nPage file %s (%s gzip); the hall server sends %s on the wire. Fresh loads from the hall server, 180 athletes drawn (median and range of %d):',
  kb(statSync(file).size), kb(gzipSync(readFileSync(file)).length), kb(sent), LOADS);
const head = ['screen', 'CPU', 'network', 'DOMContentLoaded', 'drawn', 'never drawn'];
const w = head.map((h, i) => Math.max(h.length, ...rows.map(r => String(r[i]).length)));
const line = r => r.map((c, i) => String(c).padEnd(w[i])).join('  ');
console.log(line(head));
for (const r of rows) console.log(line(r));
