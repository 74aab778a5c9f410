// The page in parts, from the hall server: a phone on the participants' board
// gets the page without the parts only the secretary, the remote and the
// documents use, and never asks for them; the secretary's tabs fetch them once
// and work; a fetch that fails says so on the screen and is tried again when
// the user asks.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startServer, launchBrowser, watchErrors, APP } from './lib/harness.mjs';

let srv, browser;
before(async () => { srv = await startServer(); browser = await launchBrowser(); });
after(async () => { await browser.close(); await srv.stop(); });

// a page in a fresh window of its own, counting its fetches of the kept-back parts
async function open(hash, device) {
  const ctx = await browser.newContext({ viewport: { width: 1366, height: 768 } });
  if (device) await ctx.addInitScript(d => { localStorage.setItem('dm-device', d.id); localStorage.setItem('dm-device-key', d.key); }, device);
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  const fetched = [];
  page.on('request', r => { if (r.url().endsWith('/pageparts.json')) fetched.push(r.url()); });
  await page.goto(srv.url + '/' + hash);
  return { ctx, page, errors, fetched };
}

test('the phone gets no secretary code; the secretary tabs load their part once; a failed load says so and is retried', { timeout: 120000 }, async () => {
  const built = readFileSync(join(APP, 'index.html'), 'utf8');
  const sent = await (await fetch(srv.url + '/')).text();
  const later = /<script type="text\/x-part" data-name="later"[^>]*>([^<]*)<\/script>/;
  assert.ok(later.exec(built)[1].length > 100000, 'the built page carries the part, packed');
  assert.match(sent, /<script type="text\/x-part" data-name="later" data-deps="[^"]+" data-lazy data-src="\/pageparts.json"><\/script>/);
  assert.ok(sent.length < built.length - 200000, `sent ${sent.length} of ${built.length}`);

  // the secretary: the welcome screen, the sample, then tabs of the later part
  const sec = await open('');
  await sec.page.click('text=Пробное соревнование (180)');
  await sec.page.waitForSelector('nav.tabs button[data-r="uchastniki"]');
  // the roster's rows; the device tab's QR codes (the QR encoder came with the part)
  for (const [tab, drawn] of [['uchastniki', '.roster-list .r'], ['svyaz', '#view svg[aria-label="QR-код"]']]) {
    await sec.page.click(`nav.tabs button[data-r="${tab}"]`);
    await sec.page.waitForSelector(drawn);
  }
  assert.equal(sec.fetched.length, 1);
  const device = await sec.page.evaluate(() => ({ id: localStorage.getItem('dm-device'), key: localStorage.getItem('dm-device-key') }));

  // a phone on the participants' board: drawn from the start part alone
  const phone = await open('#uchtablo');
  await phone.page.waitForSelector('.uch-w');
  assert.ok((await phone.page.evaluate(() => window.__judo.shell.waitingRoutes())).includes('uchastniki'));
  assert.deepEqual(phone.fetched, []);

  // the secretary's window again, the server not answering for the part
  const again = await open('#uchtablo', device);
  await again.page.route('**/pageparts.json', r => r.abort());
  await again.page.waitForSelector('.uch-w');
  await again.page.evaluate(() => window.__judo.shell.nav('uchastniki'));
  await again.page.waitForSelector('.partfail');
  assert.match(await again.page.textContent('.partfail'), /Не удалось загрузить этот экран.*сервер зала не ответил/s);
  // redraws do not hammer a server that is gone: asked once until the user asks again
  await again.page.evaluate(() => { window.__judo.shell.render(); window.__judo.shell.render(); });
  assert.equal(again.fetched.length, 1);
  await again.page.unroute('**/pageparts.json');
  await again.page.click('.partfail [data-act="partRetry"]');
  await again.page.waitForSelector('.roster-list');
  assert.equal(again.fetched.length, 2);

  for (const w of [sec, phone, again]) { assert.deepEqual(w.errors, []); await w.ctx.close(); }
});
