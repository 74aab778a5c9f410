// Match video and advertising costs in Chromium against the real hall server:
//   - the overlay (mini scoreboard and record sheet) of one frame on the
//     1280 × 720 canvas, and a whole frame with the test camera's picture
//     (on the recorder's own thread where the browser has one: the frame
//     times of a recording, from the camera picture to the encoder),
//   - a key press until the desk is redrawn while the camera records,
//   - one pass of the advertising layer's decision on a scoreboard (hidden
//     during a bout, shown on a free mat).
// Prints medians and 90th percentiles; asserts nothing.
import { mkdtempSync, cpSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, launchBrowser, APP, FAKE_CAMERA_ARGS } from '../e2e/lib/harness.mjs';
import { JE } from '../page/engine/index.js';
import { stats } from './lib/stats.mjs';

function hallData() {
  const s = JE.DEFAULT_SETTINGS(2026, 'zeved');
  Object.assign(s, { name: 'Бенч', date: '2026-12-16', tatami: 2, tatamiSet: true });
  s.ages = [{ id: 'sen', name: '', y1: 1990, y2: 2012, time: 240, gs: 0, m: ['60'], f: [], x: [], start: '' }];
  const athletes = {};
  for (const [i, name] of ['Соколов Артём Игоревич', 'Кузнецов Даниил Сергеевич', 'Волков Максим', 'Морозов Егор'].entries()) {
    const id = 'a' + (i + 1);
    athletes[id] = { id, name, g: 'm', club: 'Динамо', region: '', rank: 'КМС', age: 'sen', kg: 59, cat: '60', status: 'ok' };
  }
  const id = JE.catId('sen', 'm', '60');
  const cat = JE.drawCategory({ id, age: 'sen', g: 'm', w: '60', tatami: 1, order: 1, sysChoice: 'ko', roster: Object.keys(athletes) }, athletes, s, Date.now(), () => 0.5);
  delete cat.roster;
  s.ads = { items: [{ id: 'mbench1', name: 'a.png', type: 'image', ext: '.png', size: 1000, on: true }], when: {} };
  return { meta: { settings: s }, athletes, cats: { [id]: cat }, tatami: {}, devices: {}, grants: {}, archive: {} };
}


const dir = mkdtempSync(join(tmpdir(), 'hall-bench-'));
cpSync(APP, dir, { recursive: true });
writeFileSync(join(dir, 'turnir-data.json'), JSON.stringify(hallData()));
const srv = await startServer({ dir });
const browser = await launchBrowser({ moreArgs: FAKE_CAMERA_ARGS });
try {
  const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
  await page.goto(srv.url + '/#tatami-1');
  await page.waitForFunction(() => window.__video && window.__video.cam.on && !!window.__video.cam.box);
  // the recorder thread tells what its frames cost when a recording ends
  await page.evaluate(() => {
    window.__done = null;
    const wk = window.__video.cam.worker;
    if (wk) wk.addEventListener('message', e => { if (e.data.t === 'done') window.__done = e.data.drawMs; });
  });
  await page.locator('.rq-list [data-act=load]').first().click();
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.__video.cam.current);
  // a busy record sheet: scores, warnings and holds through the bout
  for (const k of '3939324048399393') await page.keyboard.press(k);

  const frames = await page.evaluate(() => {
    const cv = document.createElement('canvas');
    cv.width = 1280; cv.height = 720;
    const g = cv.getContext('2d');
    const b = window.__judo.state.tatami.t1;
    const overlay = [], whole = [];
    for (let i = 0; i < 60; i++) {
      const t = performance.now();
      for (let k = 0; k < 10; k++) window.__video.drawOverlay(g, 1280, 720, b, { mat: 1, matWord: 'Ковёр', now: Date.now(), wall: Date.now() });
      g.getImageData(0, 0, 1, 1);                 // the drawing is done, not only queued
      overlay.push((performance.now() - t) / 10);
    }
    // the page thread draws whole frames only without the recorder thread
    for (let i = 0; i < 60 && window.__video.cam.g; i++) {
      const t = performance.now();
      window.__video.drawFrame();
      window.__video.cam.g.getImageData(0, 0, 1, 1);
      whole.push(performance.now() - t);
    }
    return { overlay, whole, marks: b.log.length, thread: !!window.__video.cam.worker };
  });

  const keys = await page.evaluate(async () => {
    const out = [];
    for (let i = 0; i < 30; i++) {
      const key = i % 2 ? '9' : '3';
      const t0 = performance.now();
      document.dispatchEvent(new KeyboardEvent('keydown', { key, code: 'Digit' + key, bubbles: true }));
      out.push(performance.now() - t0);
      await new Promise(r => setTimeout(r, 120));
    }
    return out;
  });
  const recording = await page.evaluate(() => !!window.__video.cam.current);
  if (frames.thread) {
    await page.evaluate(() => window.__judo.A.vidRecToggle());
    await page.waitForFunction(() => window.__done, null, { timeout: 120000 });
    frames.whole = await page.evaluate(() => window.__done);
  }

  // The advertising decision on the scoreboard of the live bout, then on the
  // free mat's scoreboard of the same window.
  const board = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  await board.goto(srv.url + '/#tablo-1');
  await board.waitForFunction(() => window.__ads && (window.__judo.state.tatami.t1 || {}).phase === 'live' && document.querySelector('.tablo .ad-layer[data-ad="tablo-1"]'));
  const ads = await board.evaluate(() => {
    const run = mat => {
      window.__judo.shell.nav('tablo', mat);
      if (!document.querySelector(`.tablo .ad-layer[data-ad="tablo-${mat}"]`)) throw new Error('no layer on the scoreboard of mat ' + mat);
      const out = [];
      for (let i = 0; i < 40; i++) {
        const t = performance.now();
        for (let k = 0; k < 100; k++) window.__ads.evaluate(Date.now());
        out.push((performance.now() - t) / 100);
      }
      return out;
    };
    return { bout: run(1), free: run(2), shownFree: window.__ads.lay.visible };
  });

  const rows = [
    [`overlay of one frame, 1280 × 720, ${frames.marks}-entry log`, stats(frames.overlay), '≤ 8 ms'],
    [frames.thread ? 'whole frame, recorder thread: camera YUV + overlay blended' : 'whole frame, page thread: camera picture and overlay', stats(frames.whole), '≤ 40 ms'],
    [`key press → desk redrawn, ${recording ? 'recording' : 'NOT recording'}`, stats(keys), '≤ 16 ms'],
    ['advertising decision, scoreboard of a live bout', stats(ads.bout), '≤ 0.2 ms'],
    [`advertising decision, free mat (${ads.shownFree ? 'shown' : 'hidden'})`, stats(ads.free), '≤ 0.2 ms'],
  ];
  const fmt = x => x.toFixed(3).padStart(8);
  console.log('video and advertising (Chromium, ms)'.padEnd(56) + '  median       p90    n   goal');
  for (const [name, s, goal] of rows) console.log(name.padEnd(56) + fmt(s.median) + '  ' + fmt(s.p90) + String(s.n).padStart(5) + '   ' + goal);
} finally {
  await browser.close();
  await srv.stop();
  srv.cleanup();
}
