// A phone (390 × 844) opens the page from the hall server: bytes on the wire
// and the time from navigation to the page's first render (the status line
// drawn) and to its first render with the tournament loaded, compressed and
// not, on loopback and over an emulated hall Wi-Fi (20 Mbit/s, 10 ms).
// Medians of 9 loads; figures only, never asserted.
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, startServer, APP } from '../e2e/lib/harness.mjs';
import { median } from './lib/stats.mjs';

const LOADS = 9;
const WIFI = { offline: false, latency: 10, downloadThroughput: 20e6 / 8, uploadThroughput: 20e6 / 8 };

const srv = await startServer();
const browser = await launchBrowser();
const rows = [];
try {
  await fetch(srv.url + '/api/setm', {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ items: [{ col: 'meta', id: 'settings', val: { name: 'Первенство', sport: 'zeved' } }] }),
  });
  for (const net of ['loopback', 'Wi-Fi 20 Mbit/s']) {
    for (const gzip of [true, false]) {
      const ctx = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
      await ctx.addInitScript(() => {
        new MutationObserver((_, obs) => {
          if (document.getElementById('net')) { window.__firstRender = performance.now(); obs.disconnect(); }
        }).observe(document, { childList: true, subtree: true });
        const shown = () => {
          if (window.__judo && window.__judo.state.settings) window.__shown = performance.now();
          else requestAnimationFrame(shown);
        };
        requestAnimationFrame(shown);
      });
      const page = await ctx.newPage();
      const cdp = await ctx.newCDPSession(page);
      await cdp.send('Network.enable');
      await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
      // a browser always offers gzip; "identity" plays the server that did not compress
      if (!gzip) await cdp.send('Network.setExtraHTTPHeaders', { headers: { 'Accept-Encoding': 'identity' } });
      if (net !== 'loopback') await cdp.send('Network.emulateNetworkConditions', WIFI);
      const sizes = new Map();
      cdp.on('Network.responseReceived', e => { if (e.type === 'Document') sizes.set(e.requestId, null); });
      cdp.on('Network.loadingFinished', e => { if (sizes.has(e.requestId)) sizes.set(e.requestId, e.encodedDataLength); });
      const first = [], loaded = [];
      for (let i = 0; i < LOADS; i++) {
        await page.goto(srv.url + '/?load=' + i);
        await page.waitForFunction(() => window.__firstRender !== undefined && window.__shown !== undefined, null, { timeout: 60000 });
        first.push(await page.evaluate(() => window.__firstRender));
        loaded.push(await page.evaluate(() => window.__shown));
      }
      const wire = median([...sizes.values()].filter(n => n != null));
      rows.push([net, gzip ? 'gzip' : 'plain', (wire / 1024).toFixed(1) + ' KB', median(first).toFixed(0) + ' ms', median(loaded).toFixed(0) + ' ms']);
      await ctx.close();
    }
  }
} finally {
  await browser.close();
  await srv.stop();
  srv.cleanup();
}
const file = statSync(join(APP, 'index.html')).size;
console.log('Page file: %s KB. A phone window of 390 × 844 loading it from the hall server (median of %d):', (file / 1024).toFixed(1), LOADS);
const head = ['network', 'answer', 'on the wire', 'first render', 'tournament shown'];
const w = head.map((h, i) => Math.max(h.length, ...rows.map(r => String(r[i]).length)));
const line = r => r.map((c, i) => String(c).padEnd(w[i])).join('  ');
console.log(line(head));
for (const r of rows) console.log(line(r));
