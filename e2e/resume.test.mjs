// Thirty devices lose the hall's Wi-Fi for 5 s (their requests to the server
// fail, the server runs on): each resumes from its own revision with only the
// changes it missed. After a real restart of the server each takes the full
// state once. Every page ends with the server's documents.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { isDeepStrictEqual } from 'node:util';
import { launchBrowser, startServer, watchErrors, steadyPort } from './lib/harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const DEVICES = 30;
const long = { timeout: 120000 };     // a loaded machine is slow, never wrong: wait for the condition

const canon = v => (v && typeof v === 'object' && !Array.isArray(v)
  ? Object.fromEntries(Object.keys(v).sort().map(k => [k, canon(v[k])])) : Array.isArray(v) ? v.map(canon) : v);

async function write(url, items) {
  const r = await fetch(url + '/api/setm', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ items }) });
  assert.deepEqual((await r.json()).denied, []);
}
const athletes = (from, n, tag) => Array.from({ length: n }, (_, i) => ({
  col: 'athletes', id: 'a' + (from + i), val: { id: 'a' + (from + i), name: tag + ' ' + (from + i), g: 'm', status: 'reg', kg: 50 + i % 30 },
}));

// One device: its page, every request for the full state it made, and a
// switch that cuts its network: requests to the server fail, and so do the
// ones on the wire (a parked long poll included), as when the Wi-Fi drops.
async function device(url) {
  const ctx = await browser.newContext({ viewport: { width: 360, height: 640 } });
  const d = { ctx, fulls: 0, cut: false, onWire: new Set() };
  await ctx.route('**/api/**', async route => {
    if (d.cut) return route.abort('internetdisconnected');
    d.onWire.add(route);
    let answer = null;
    try {
      const r = await route.fetch({ timeout: 0 });
      const headers = { ...r.headers() };
      delete headers['content-encoding'];         // the body arrives here decoded
      delete headers['content-length'];
      answer = { status: r.status(), headers, body: await r.body() };
    } catch { /* the server went away, or the page was closed */ }
    if (!d.onWire.delete(route)) return;          // cut meanwhile: already failed
    if (!answer) return route.abort('connectionreset').catch(() => {});
    await route.fulfill(answer).catch(() => {});
  });
  d.page = await ctx.newPage();
  d.errors = watchErrors(d.page);
  d.page.on('request', r => { if (r.url().includes('/api/changes?since=-1')) d.fulls++; });
  d.setCut = v => {
    d.cut = v;
    if (v) { for (const r of d.onWire) r.abort('internetdisconnected').catch(() => {}); d.onWire.clear(); }
  };
  await d.page.goto(url + '/');
  await d.page.waitForFunction(() => window.__judo && window.__judo.store, null, long);
  return d;
}

const docs = () => ({ s: window.__judo.state.settings, a: window.__judo.state.athletes, c: window.__judo.state.cats });

async function serverDocs(url) {
  const full = (await (await fetch(url + '/api/changes?since=-1')).json()).full;
  return canon({ s: full.meta.settings, a: full.athletes, c: full.cats });
}

async function allCurrent(devs, url, rev) {
  await Promise.all(devs.map(d => d.page.waitForFunction(at => !window.__judo.store.fail && window.__judo.store.rev >= at, rev, long)));
  const want = await serverDocs(url);
  // a page may hold a revision number as high before it has applied the
  // answer that brings it (a restarted server counts from 0 again): the
  // documents must come to equal the server's
  for (const d of devs) {
    let got;
    for (let i = 0; i < 300; i++) {
      got = canon(await d.page.evaluate(docs));
      if (isDeepStrictEqual(got, want)) break;
      await new Promise(r => setTimeout(r, 100));
    }
    assert.deepEqual(got, want);
  }
}

test('thirty devices after a 5 s break resume with the changes they missed; after a restart each takes the full state once', { timeout: 600000 }, async () => {
  let srv = await startServer({ port: await steadyPort() });
  const { dir, port } = srv;
  try {
    // a tournament with a main computer elsewhere: these pages are screens that read
    await write(srv.url, [{ col: 'meta', id: 'settings', val: { name: 'Первенство', sport: 'zeved', adminId: 'boss' } }, ...athletes(0, 60, 'Спортсмен')]);
    const devs = [];
    // one after another: a page that chooses its store on a busy machine could miss its 3 s ping
    for (let i = 0; i < DEVICES; i++) devs.push(await device(srv.url));
    assert.deepEqual(await Promise.all(devs.map(d => d.page.evaluate(() => window.__judo.store.mode))), devs.map(() => 'hall'));
    let rev = (await (await fetch(srv.url + '/api/changes?since=-1')).json()).rev;
    await allCurrent(devs, srv.url, rev);
    assert.ok(devs.every(d => d.fulls === 1), 'each page took the full state once, at its start');
    // the page carries its icon inline: no request for /favicon.ico, and the icon draws
    const icon = await devs[0].page.evaluate(async () => {
      const href = document.querySelector('link[rel=icon]').href;
      const img = new Image();
      img.src = href;
      await img.decode();
      return [href.slice(0, 19), img.naturalWidth];
    });
    assert.deepEqual(icon, ['data:image/svg+xml,', 32]);

    // the Wi-Fi drops for 5 s; the hall goes on writing
    const cutAt = Date.now();
    devs.forEach(d => d.setCut(true));
    await Promise.all(devs.map(d => d.page.waitForFunction(() => window.__judo.store.fail, null, long)));
    await write(srv.url, athletes(60, 20, 'Новый'));
    await write(srv.url, [{ col: 'cats', id: 'm-60', val: { id: 'm-60', drawn: true } }, { col: 'athletes', id: 'a3', val: null }]);
    await new Promise(r => setTimeout(r, Math.max(0, 5000 - (Date.now() - cutAt))));
    devs.forEach(d => d.setCut(false));
    rev = (await (await fetch(srv.url + '/api/changes?since=-1')).json()).rev;
    await allCurrent(devs, srv.url, rev);
    assert.deepEqual(devs.map(d => d.fulls), devs.map(() => 1), 'no page fetched the full state after the break');

    // a real restart: the server names a new run and counts from 0 again
    await srv.stop();
    await Promise.all(devs.map(d => d.page.waitForFunction(() => window.__judo.store.fail, null, long)));
    srv = await startServer({ dir, port });
    await write(srv.url, athletes(100, 5, 'После'));
    rev = (await (await fetch(srv.url + '/api/changes?since=-1')).json()).rev;
    // the new run counts from 0: an old revision is no sign of being current
    // until the page has taken the new run's full state
    for (let i = 0; i < 1200 && !devs.every(d => d.fulls >= 2); i++) await new Promise(r => setTimeout(r, 100));
    await allCurrent(devs, srv.url, rev);
    assert.deepEqual(devs.map(d => d.fulls), devs.map(() => 2), 'each page took the full state once more');
    assert.deepEqual(devs.flatMap(d => d.errors), []);
    for (const d of devs) await d.ctx.close();
  } finally {
    await srv.stop();
    srv.cleanup();
  }
});
