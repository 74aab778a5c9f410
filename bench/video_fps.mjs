// The pace of the burned-in picture while the referee keys a bout, in
// Chromium with its test camera against the real hall server. Two remotes run
// at the same time on one machine: mat 1 records with the recorder's own
// thread, mat 2 with the browser's recorder filming a canvas drawn on the
// page's thread (the path of browsers without the thread's pieces). Each
// referee presses a scoring key every 300 ms and stops the clock now and
// then for KEY_SECONDS (env, default 20); the two files are then read by
// ffprobe: frames, median frame rate, largest gap between frames, gaps over
// 200 ms; and what a viewer sees: how long the camera's picture stays the same
// (a repeated frame freezes it as a hole does). The load average is printed with the figures: the machine is shared;
// so is the CPU the browser's processes used, which that load does not
// inflate (per frame kept when the thread runs alone). For the thread, where
// its holes came from: frames left out for a full encoder, a hole in the
// camera's own frames, the frame made long after its capture (GAPS=1 prints every hole).
// ONLY=thread or ONLY=old runs one of the two alone; NOKEYS=1 records without key presses.
// Asserts nothing.
import { mkdtempSync, cpSync, writeFileSync, readdirSync, readFileSync } from 'node:fs';
import { tmpdir, loadavg } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { startServer, launchBrowser, APP, FAKE_CAMERA_ARGS } from '../e2e/lib/harness.mjs';
import { JE } from '../page/engine/index.js';
import { median } from './lib/stats.mjs';

// CPU seconds the browser's processes (children of this script) have used:
// a figure the machine's other load does not inflate as it does the wall clock.
function browserCpu() {
  const kids = new Map(), cpu = new Map(), name = new Map();
  for (const p of readdirSync('/proc')) {
    if (!/^\d+$/.test(p)) continue;
    let t;
    try { t = readFileSync(`/proc/${p}/stat`, 'utf8'); } catch { continue; }
    const f = t.slice(t.lastIndexOf(')') + 2).split(' ');
    name.set(p, t.slice(t.indexOf('(') + 1, t.lastIndexOf(')')));
    cpu.set(p, (+f[11] + +f[12]) / 100);
    if (!kids.has(f[1])) kids.set(f[1], []);
    kids.get(f[1]).push(p);
  }
  let sum = 0;
  const todo = [String(process.pid)];
  while (todo.length) {
    const p = todo.pop();
    if (/chrom/i.test(name.get(p) || '')) sum += cpu.get(p);
    todo.push(...(kids.get(p) || []));
  }
  return sum;
}

const SECONDS = +(process.env.KEY_SECONDS || 20);

function hallData() {
  const s = JE.DEFAULT_SETTINGS(2026, 'zeved');
  Object.assign(s, { name: 'Бенч', date: '2026-12-16', tatami: 2, tatamiSet: true });
  s.ages = [{ id: 'sen', name: '', y1: 1990, y2: 2012, time: 300, gs: 0, m: ['60', '70'], f: [], x: [], start: '' }];
  const athletes = {}, cats = {};
  for (const [mat, w] of [[1, '60'], [2, '70']]) {
    const roster = [];
    for (const [i, name] of ['Соколов Артём', 'Кузнецов Даниил', 'Волков Максим', 'Морозов Егор'].entries()) {
      const id = 'a' + mat + i;
      athletes[id] = { id, name, g: 'm', club: 'Динамо', region: '', rank: 'КМС', age: 'sen', kg: +w - 1, cat: w, status: 'ok' };
      roster.push(id);
    }
    const id = JE.catId('sen', 'm', w);
    const cat = JE.drawCategory({ id, age: 'sen', g: 'm', w, tatami: mat, order: 1, sysChoice: 'ko', roster }, athletes, s, Date.now(), () => 0.5);
    delete cat.roster;
    cats[id] = cat;
  }
  return { meta: { settings: s }, athletes, cats, tatami: {}, devices: {}, grants: {}, archive: {} };
}

const dir = mkdtempSync(join(tmpdir(), 'hall-bench-'));
cpSync(APP, dir, { recursive: true });
writeFileSync(join(dir, 'turnir-data.json'), JSON.stringify(hallData()));
const srv = await startServer({ dir });
const browser = await launchBrowser({ moreArgs: FAKE_CAMERA_ARGS });
const load = () => loadavg().map(x => x.toFixed(1)).join(' ');
try {
  const remote = async (mat, oldPath) => {
    const ctx = await browser.newContext({ viewport: { width: 1366, height: 768 } });
    // without the camera's frame stream and a video encoder the page falls back to the browser's recorder
    if (oldPath) await ctx.addInitScript(() => { delete window.MediaStreamTrackProcessor; delete window.VideoEncoder; });
    const page = await ctx.newPage();
    await page.goto(srv.url + '/#tatami-' + mat);
    await page.waitForFunction(() => window.__video && window.__video.cam.on && !!window.__video.cam.box, null, { timeout: 120000 });
    const worker = await page.evaluate(() => !!window.__video.cam.worker);
    if (worker === oldPath) throw new Error(`mat ${mat}: expected the ${oldPath ? 'old' : 'thread'} path`);
    await page.evaluate(() => {
      window.__done = null;
      if (window.__video.cam.worker) window.__video.cam.worker.addEventListener('message', e => { if (e.data.t === 'done') window.__done = e.data; });
    });
    await page.locator('.rq-list [data-act=load]').first().click();
    return { mat, page, name: oldPath ? 'browser recorder, canvas drawn on the page thread' : 'recorder thread (worker, VP9)' };
  };
  const only = process.env.ONLY || '';
  const runs = [];
  let cpuSpent = 0;
  if (only !== 'old') runs.push(await remote(1, false));
  if (only !== 'thread') runs.push(await remote(2, true));
  const before = load();
  await Promise.all(runs.map(async ({ page }) => {
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.__video.cam.current && window.__video.cam.current.bytes > 0, null, { timeout: 120000 });
  }));
  const during = load();
  const cpu0 = browserCpu(), wall0 = Date.now();
  await Promise.all(runs.map(async ({ page }) => {
    const t0 = Date.now();
    // NOKEYS=1: the same time without a key press, to tell the keys' share of the holes from the machine's
    if (process.env.NOKEYS) await page.waitForTimeout(SECONDS * 1000);
    for (let i = 0; !process.env.NOKEYS && Date.now() - t0 < SECONDS * 1000; i++) {
      const t = Date.now();
      await page.keyboard.press(i % 20 === 19 ? 'Space' : i % 2 ? '9' : '3');   // a stop every 6 s, started again 300 ms later
      if (i % 20 === 19) { await page.waitForTimeout(300); await page.keyboard.press('Space'); }
      await page.waitForTimeout(Math.max(0, 300 - (Date.now() - t)));
    }
    if (!cpuSpent) cpuSpent = (browserCpu() - cpu0) / ((Date.now() - wall0) / 1000);
    await page.evaluate(() => window.__judo.A.vidRecToggle());
    await page.waitForFunction(() => window.__video.cam.list.length && window.__video.cam.list[0].arch, null, { timeout: 120000 });
  }));
  const after = load();
  console.log(`picture pace while keying a bout for ${SECONDS} s (load average before ${before}; recording ${during}; after ${after})`);
  console.log(`browser CPU while keying and recording: ${cpuSpent.toFixed(2)} s per second (all its processes, both remotes)`);
  console.log('path'.padEnd(52) + ' frames  median fps  largest gap  gaps > 200 ms  worker frame ms (median)');
  for (const { page, name } of runs) {
    const arch = await page.evaluate(() => window.__video.cam.list[0].arch);
    const file = join(srv.dir, arch);
    const times = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'frame=pts_time', '-of', 'csv=p=0', file])
      .toString().trim().split('\n').map(Number);
    if (process.env.KEEP) cpSync(file, process.env.KEEP);
    const gaps = times.slice(1).map((t, k) => t - times[k]);
    const done = await page.evaluate(() => window.__done && { drawMs: window.__done.drawMs, skipped: window.__done.skipped, gaps: window.__done.gaps });
    const frameMs = done ? median(done.drawMs).toFixed(1) + ` (${done.skipped} left out)` : '—';
    console.log(name.padEnd(52) + String(times.length).padStart(7) + (1 / median(gaps)).toFixed(1).padStart(11) +
      (Math.round(Math.max(...gaps) * 1000) + ' ms').padStart(13) + String(gaps.filter(g => g > 0.2).length).padStart(15) + '  ' + frameMs);
    // What a viewer sees freeze: a frame repeated shows the same camera
    // picture as a hole does. The test camera writes its frame number at the
    // top left (no overlay there): that strip, shrunk to 128 × 24 grey, is a new
    // picture when it differs from the one before (a repeat differs by < 0.1
    // on average after encoding, a new number by 2 or more).
    const W = 128, H = 24, raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-fps_mode', 'passthrough', '-enc_time_base', '-1', '-vf', `crop=iw*0.33:ih*0.1:iw*0.06:ih*0.03,scale=${W}:${H}`, '-f', 'rawvideo', '-pix_fmt', 'gray', '-'], { maxBuffer: 1 << 28 });
    const n = Math.min(times.length, raw.length / (W * H));
    let seen = times[0], still = 0;
    const freezes = [];
    for (let k = 1; k < n; k++) {
      let diff = 0;
      for (let i = 0; i < W * H; i++) diff += Math.abs(raw[k * W * H + i] - raw[(k - 1) * W * H + i]);
      if (diff / (W * H) < 1) { still++; continue; }
      freezes.push(times[k] - seen);
      seen = times[k];
    }
    console.log(`  picture: ${freezes.length + 1} different camera pictures (${still} frames repeat the one before), ` +
      `longest without a new picture ${Math.round(Math.max(...freezes) * 1000)} ms, over 200 ms ${freezes.filter(g => g > 0.2).length}`);
    if (only === 'thread') console.log(`  browser CPU per frame kept: ${(cpuSpent * 1000 / (times.length / (times[times.length - 1] - times[0]))).toFixed(1)} ms`);
    if (done && done.gaps) {
      // where the thread's holes came from: frames it left out for a full
      // encoder, a hole already in the camera's frames (the camera or the
      // whole browser held up, or the camera's queue overflowed while the
      // thread was), and how long after its capture the frame after the hole was made
      const big = done.gaps.filter(g => g.ms > 200);
      const sum = (a, f) => a.reduce((n, g) => n + f(g), 0);
      const ds = done.drawMs.slice().sort((a, b) => a - b);
      console.log(`  gaps over 80 ms: ${done.gaps.length}; over 200 ms: ${big.length} — frames left out in them ${sum(big, g => g.left)}, ` +
        `with a camera hole over 200 ms ${big.filter(g => g.cam > 200).length}, largest frame delay after one ${Math.max(0, ...big.map(g => g.delay))} ms; ` +
        `thread frame ms p90 ${ds[Math.floor(ds.length * 0.9)].toFixed(1)}, max ${ds[ds.length - 1].toFixed(1)}`);
      if (process.env.GAPS) console.log(JSON.stringify(done.gaps));
    }
  }
} finally {
  await browser.close();
  await srv.stop();
  srv.cleanup();
}
