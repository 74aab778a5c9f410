// Match video against the real hall server, with Chromium's own test camera:
// a bout filmed on the server's computer lands as one file in arhiv/video that
// ffprobe and ffmpeg read back (length, seek index, no sound, the burned-in
// scoreboard); a browser without the recorder thread's pieces films the page's canvas;
// the watch loop's edge cases driven by the page clock; a remote device saves
// through the downloads and offers its secure address.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, cpSync, writeFileSync, mkdirSync, readdirSync, existsSync, readFileSync } from 'node:fs';
import { tmpdir, hostname } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { startServer, launchBrowser, watchErrors, APP, ROOT, FAKE_CAMERA_ARGS } from './lib/harness.mjs';
import { JE } from '../page/engine/index.js';

const SHOTS = join(ROOT, 'e2e', 'shots');
let browser;

before(async () => { browser = await launchBrowser({ moreArgs: FAKE_CAMERA_ARGS }); mkdirSync(SHOTS, { recursive: true }); });
after(async () => { await browser?.close(); });

// Four heavyweights in one drawn category on mat 1; bouts of `time` seconds.
function hallData(time, admin) {
  const s = JE.DEFAULT_SETTINGS(2026, 'zeved');
  Object.assign(s, { name: 'Кубок города', date: '2026-12-16', tatami: 2, tatamiSet: true });
  s.ages = [{ id: 'sen', name: '', y1: 1990, y2: 2012, time, gs: 0, m: ['100+'], f: [], x: [], start: '' }];
  const athletes = {};
  ['Соколов Артём', 'Кузнецов Даниил', 'Волков Максим', 'Морозов Егор'].forEach((name, i) => {
    const id = 'a' + (i + 1);
    athletes[id] = { id, name, g: 'm', by: 2000, club: ['СШОР №3', 'Динамо', 'Самбо-70', 'Юность'][i], region: '', rank: 'КМС', age: 'sen', kg: 105, cat: '100+', status: 'ok' };
  });
  const id = JE.catId('sen', 'm', '100+');
  const cat = JE.drawCategory({ id, age: 'sen', g: 'm', w: '100+', tatami: 1, order: 1, sysChoice: 'ko', roster: Object.keys(athletes) }, athletes, s, Date.now(), () => 0.3);
  delete cat.roster;
  const grants = { 'rem-1': { role: 'tatami-1', at: 1 } };
  // a main computer elsewhere: the chief judge's tablet watches by its grant, a scoreboard may not
  if (admin) Object.assign(s, { adminId: 'boss' }) && Object.assign(grants, { jury: { role: 'glavsud', at: 1 }, tab: { role: 'tablo-1', at: 1 } });
  return { meta: { settings: s }, athletes, cats: { [id]: cat }, tatami: {}, devices: {}, grants, archive: {} };
}

async function hall(time, remoteOnly = false, admin = false) {
  const dir = mkdtempSync(join(tmpdir(), 'hall-video-'));
  cpSync(APP, dir, { recursive: true });
  writeFileSync(join(dir, 'turnir-data.json'), JSON.stringify(hallData(time, admin)));
  return startServer({ dir, remoteOnly });
}

async function openRemote(url, opts = {}) {
  const ctx = await browser.newContext({ viewport: { width: 1366, height: 768 }, acceptDownloads: true });
  await ctx.addInitScript(() => localStorage.setItem('dm-device', 'rem-1'));
  if (opts.init) await ctx.addInitScript(opts.init);          // a browser that lacks or limits something
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  if (opts.clock) await page.clock.install({ time: opts.clock });
  await page.goto(url + '/#tatami-1');
  await page.locator('.remote').waitFor();
  return { ctx, page, errors };
}

const cam = (page, expr) => page.evaluate(e => new Function('c', 'return ' + e)(window.__video.cam), expr);
// A camera and a recorder start at the machine's pace: a loaded machine may take many seconds.
const camWhen = (page, expr) => page.waitForFunction(e => new Function('c', 'return ' + e)(window.__video.cam), expr, { timeout: 120000 });
const board = page => page.evaluate(() => window.__judo.state.tatami.t1 || null);
const boardWhen = (page, expr) => page.waitForFunction(e => { const b = window.__judo.state.tatami.t1; return !!b && new Function('b', 'return ' + e)(b); }, expr);
const videoFiles = dir => {
  const root = join(dir, 'arhiv', 'video');
  if (!existsSync(root)) return [];
  return readdirSync(root).flatMap(day => readdirSync(join(root, day)).filter(f => !f.startsWith('.')).map(f => day + '/' + f));   // not the day's index
};
const pause = ms => new Promise(r => setTimeout(r, ms));

// The seek index of a WebM: the times of the cue points of its Cues element,
// read from the Segment's top-level elements (a tiny EBML reader, for this
// test only). A file written in pieces with unknown sizes has none: [].
function cueTimes(buf) {
  const vint = (at, keepMarker) => {
    const first = buf[at];
    let len = 1;
    while (len <= 8 && !(first & (0x80 >> (len - 1)))) len++;
    let v = keepMarker ? first : first & (0xff >> len);
    for (let k = 1; k < len; k++) v = v * 256 + buf[at + k];
    const unknown = !keepMarker && v === 2 ** (7 * len) - 1;
    return { v: unknown ? -1 : v, len };
  };
  const element = at => { const id = vint(at, true), size = vint(at + id.len, false); return { id: id.v, data: at + id.len + size.len, size: size.v }; };
  const children = (from, to) => {
    const out = [];
    for (let at = from; at < to;) {
      const e = element(at);
      out.push(e);
      if (e.size < 0) break;                     // unknown size: nothing after it can be found without reading it all
      at = e.data + e.size;
    }
    return out;
  };
  const ebml = element(0);
  const segment = element(ebml.data + ebml.size);
  assert.equal(segment.id, 0x18538067, 'a Segment after the EBML header');
  const end = segment.size < 0 ? buf.length : segment.data + segment.size;
  const cues = children(segment.data, end).find(e => e.id === 0x1C53BB6B);
  if (!cues) return [];
  return children(cues.data, cues.data + cues.size).filter(e => e.id === 0xBB).map(point => {
    const time = children(point.data, point.data + point.size).find(e => e.id === 0xB3);
    let v = 0;
    for (let k = 0; k < time.size; k++) v = v * 256 + buf[time.data + k];
    return v;
  });
}

// Mean colour of a rectangle of one decoded frame.
function meanRgb(file, at, [x, y, w, h]) {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-ss', String(at), '-i', file, '-frames:v', '1', '-vf', `crop=${w}:${h}:${x}:${y}`, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']);
  const sum = [0, 0, 0];
  for (let i = 0; i < raw.length; i += 3) for (let k = 0; k < 3; k++) sum[k] += raw[i + k];
  return sum.map(v => v / (raw.length / 3));
}

// A jump to the middle shows the frame of that moment: its burned-in clock
// panel is the one a player that decodes every frame from the start reaches.
function seeksToMiddle(file, length, W, H) {
  const i = H / 720 / 2 * 0.85, R = Math.round;
  const row = R(64 * i), l = R(12 * H / 720), top = R(l + 30 * i), m = R(0.24 * W), h = R(170 * i), x0 = W - l - (m + h);
  const mid = +(length / 2).toFixed(2);
  const crop = `crop=${h}:${2 * row}:${x0 + m}:${top}`, gray = ['-f', 'rawvideo', '-pix_fmt', 'gray', '-'];
  const jumped = at => execFileSync('ffmpeg', ['-v', 'error', '-ss', String(at), '-i', file, '-frames:v', '1', '-vf', crop, ...gray]);
  const decoded = at => execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-vf', `select='gte(t,${at})',${crop}`, '-frames:v', '1', ...gray]);
  const differ = (x, y) => x.reduce((n, v, k) => n + Math.abs(v - y[k]), 0) / x.length;
  const seeked = jumped(mid);
  assert.ok(differ(seeked, decoded(mid)) < 3, 'the frame at the middle, reached by a jump');
  assert.ok(differ(seeked, decoded(mid - 2.5)) > 3, 'the clock panel 2.5 s earlier shows another time');
}

test('server computer: a bout with two stops and the judges\' decision is one file in arhiv/video, from the first start to 3 s after the end, without sound, that the chief judge\'s tablet plays', async () => {
  const srv = await hall(8, false, true);
  const { ctx, page, errors } = await openRemote(srv.url);
  try {
    // the camera starts by itself on the remote: automatic start is on by default
    await camWhen(page, 'c.on && !!c.box && c.mat === 1');
    await page.locator('.vidbox .vid-st').filter({ hasText: 'Камера ковра 1: ждёт «Борьба» · записей: 0' }).waitFor();
    assert.match(await page.locator('#vidbar').innerText(), /Видеозапись ковра 1 включена/);
    // on a phone the camera box stands under the mat tabs, not over them, and nothing runs off
    await page.setViewportSize({ width: 390, height: 844 });
    const [tabs, box] = [await page.locator('.mtabs').boundingBox(), await page.locator('.vidbox').boundingBox()];
    assert.ok(box.y >= tabs.y + tabs.height, 'the camera box is below the mat tabs');
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= 390);
    await page.setViewportSize({ width: 1366, height: 768 });
    await page.locator('.rq-list [data-act=load]').first().click();
    await boardWhen(page, 'b.phase === "ready"');
    await pause(1000);
    assert.equal(await cam(page, 'c.current'), null, 'a called pair is not filmed yet');

    const t0 = await page.evaluate(() => Date.now());
    await page.keyboard.press('Space');                       // Борьба
    await camWhen(page, 'c.current && !c.current.stopping');
    await pause(1500);
    await page.keyboard.press('Space');                       // stop 1
    await pause(1000);
    await page.keyboard.press('Space');
    await pause(1500);
    await page.keyboard.press('Space');                       // stop 2
    await pause(1000);
    await page.keyboard.press('Space');                       // the rest of the 8 s runs out: a tie
    await boardWhen(page, 'b.phase === "decision"');
    await pause(800);
    assert.ok(await cam(page, 'c.current && !c.current.stopping'), 'the judges\' decision is still filmed');
    await page.locator('[data-act=decide][data-s=a]').click();
    await boardWhen(page, 'b.phase === "end"');
    const endAt = (await board(page)).endAt;
    await camWhen(page, 'c.list.length === 1 && !!c.list[0].arch');
    const rec = await cam(page, '({key: c.list[0].key, start: c.list[0].start, began: c.list[0].began, end: c.list[0].end, file: c.list[0].file, arch: c.list[0].arch, size: c.list[0].blob.size})');
    assert.equal(await cam(page, 'c.current'), null);
    const b = await board(page);
    assert.equal(rec.key, b.catId + '/' + b.matchId);
    assert.ok(rec.start - t0 >= 0 && rec.start - t0 <= 2000, `starts with the first «Борьба» (${rec.start - t0} ms)`);
    assert.ok(rec.end - endAt > 3000 && rec.end - endAt <= 5500, `ends 3 s after the end (a watch pass later at most) (${rec.end - endAt} ms)`);
    assert.match(rec.file, /^Ковёр1_\d\d-\d\d_св\._100_кг_[А-Яа-яЁё]+_[А-Я]\.-[А-Яа-яЁё]+_[А-Я]\.\.webm$/);

    const files = videoFiles(srv.dir);
    assert.equal(files.length, 1, 'exactly one file: ' + files.join(', '));
    assert.equal(files[0], rec.arch.replace(/^arhiv[\\/]video[\\/]/, '').replace(/\\/g, '/'));
    // the server drops the dot that ends the name's base, as it does for every stored name
    assert.equal(files[0].split('/')[1], rec.file.replace(/\.+(\.webm)$/, '$1'));
    const file = join(srv.dir, 'arhiv', 'video', files[0]);

    const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type,width,height', '-of', 'json', file]));
    assert.deepEqual(probe.streams.map(s => s.codec_type), ['video'], 'one video stream, no audio');
    const [W, H] = [probe.streams[0].width, probe.streams[0].height];
    // the file carries its length: a player shows it without reading every frame
    const length = +JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'json', file])).format.duration;
    const want = (rec.end - rec.start) / 1000;
    const filmed = (rec.end - rec.began) / 1000;        // from the moment the recorder really started
    assert.ok(Math.abs(length - filmed) <= 1, `video of ${length} s for ${filmed} s recorded`);
    assert.ok(want > 11 && want < 20, `first start to 3 s after the end: ${want} s`);

    const times = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'frame=pts_time', '-of', 'csv=p=0', file]).toString().trim().split('\n').map(Number);
    const gaps = times.slice(1).map((t, k) => t - times[k]).sort((x, y) => x - y);
    console.log(`# frames: ${times.length}, median ${(1 / gaps[gaps.length >> 1]).toFixed(1)} fps, largest gap ${Math.round(gaps[gaps.length - 1] * 1000)} ms`);
    // the seek index: a player jumps anywhere without reading the file up to there. A key frame
    // (and a cue point) follows a second after the last, at the next frame the recorder made.
    const cues = cueTimes(readFileSync(file)), step = 1000 + Math.ceil(gaps[gaps.length - 1] * 1000);
    assert.equal(cues[0], 0, 'cue points ' + cues.join(', '));
    for (let k = 1; k < cues.length; k++) assert.ok(cues[k] > cues[k - 1] && cues[k] - cues[k - 1] <= step, `cue points ${cues.join(', ')}, step ${step} ms`);
    assert.ok(cues[cues.length - 1] >= length * 1000 - step, `the index reaches the end of ${length} s: ${cues.join(', ')}`);

    // the burned-in scoreboard: red and blue rows in the top right corner, dark clock panel
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-ss', '3', '-i', file, '-frames:v', '1', join(SHOTS, 'video-frame.png')]);
    const i = H / 720 / 2 * 0.85, R = Math.round;
    const row = R(64 * i), l = R(12 * H / 720), top = R(l + 30 * i), m = R(0.24 * W), h = R(170 * i), x0 = W - l - (m + h);
    const red = meanRgb(file, 3, [x0 + R(m * 0.6), top + 1, R(m * 0.15), R(row * 0.15)]);
    const blue = meanRgb(file, 3, [x0 + R(m * 0.6), top + row + 1, R(m * 0.15), R(row * 0.15)]);
    const panel = meanRgb(file, 3, [x0 + m + 2, top + 2, 6, 4]);
    assert.ok(red[0] > 140 && red[1] < 90 && red[2] < 90, 'red row: ' + red.map(R));
    assert.ok(blue[2] > 150 && blue[0] < 90, 'blue row: ' + blue.map(R));
    assert.ok(Math.max(...panel) < 60, 'clock panel: ' + panel.map(R));
    seeksToMiddle(file, length, W, H);
    // replay at once, slowed down, with 5 s jumps
    await page.locator('#vidbar [data-act=vidReplay]').click();
    const player = page.locator('.vidlayer video');
    await page.waitForFunction(() => { const v = document.querySelector('.vidlayer video'); return v && Number.isFinite(v.duration) && !v.paused; });
    await page.locator('.vidlayer [data-act=vidSpeed][data-r="0.25"]').click();
    assert.equal(await player.evaluate(v => v.playbackRate), 0.25);
    assert.equal(await page.locator('.vid-ctl .btn.on').innerText(), '×0,25');
    await page.screenshot({ path: join(SHOTS, 'video-replay.png') });
    const at = await player.evaluate(v => v.currentTime);
    await page.locator('.vidlayer [data-act=vidJump][data-s="5"]').click();
    assert.ok(await player.evaluate((v, a) => v.currentTime >= a + 5, at), 'forward 5 s');
    await page.locator('.vidlayer [data-act=vidJump][data-s="-5"]').click();
    await page.locator('.vidlayer [data-act=vidJump][data-s="-5"]').click();
    assert.ok(await player.evaluate((v, a) => v.currentTime < Math.max(0, a - 5) + 1, at), 'back, never before 0');
    await page.keyboard.press('Space');
    assert.equal((await board(page)).phase, 'end', 'keys belong to the player while it is open');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.vidlayer').count(), 0);
    await page.locator('[data-act=commit]').click();             // the result is written
    await page.waitForFunction(() => Object.values(window.__judo.state.cats).some(c => c.matches.some(m => m.res)));
    // the server writes its data file about once a second: the result must be in it before the server stops
    // (a category's result, not the ended board, which carries one too)
    const saved = () => Object.values(JSON.parse(readFileSync(join(srv.dir, 'turnir-data.json'), 'utf8')).cats || {})
      .some(c => (c.matches || []).some(m => m.res));
    for (let n = 0; n < 600 && !saved(); n++) await pause(100);
    assert.ok(saved(), 'the result reached the data file');
    assert.deepEqual(errors, []);
    await ctx.close();
    await srv.stop();

    // the same hall where no browser counts as the server's computer: the
    // chief judge's tablet watches the bout; a scoreboard and a stranger may not
    const far = await startServer({ dir: srv.dir, remoteOnly: true });
    const jury = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    try {
      await jury.addInitScript(() => localStorage.setItem('dm-device', 'jury'));
      const jp = await jury.newPage();
      const jErrors = watchErrors(jp);
      await jp.goto(far.url + '/#glavsud');
      const link = jp.locator('.glatest [data-act=vidArchPlay]');
      await link.filter({ hasText: 'Смотреть видео' }).waitFor({ timeout: 60000 });
      await link.click();
      const v = jp.locator('.vidlayer video');
      await jp.waitForFunction(() => { const el = document.querySelector('.vidlayer video'); return el && Number.isFinite(el.duration) && el.duration > 0; });
      const dur = await v.evaluate(el => el.duration);
      assert.ok(Math.abs(dur - length) < 0.5, `the player knows the length at once: ${dur} s`);
      // where the jump landed, read when it lands: the player plays on meanwhile
      const landed = await v.evaluate(el => new Promise(r => { el.onseeked = () => r(el.currentTime); el.currentTime = el.duration / 2; }));
      assert.ok(Math.abs(landed - dur / 2) < 0.5, `seeks to the middle: ${landed} of ${dur} s`);
      await jp.locator('.vidlayer [data-act=vidSpeed][data-r="0.5"]').click();
      assert.equal(await v.evaluate(el => el.playbackRate), 0.5);
      await v.evaluate(el => { el.playbackRate = 4; el.currentTime = el.duration - 2; return el.play(); });
      await jp.waitForFunction(() => document.querySelector('.vidlayer video').ended, null, { timeout: 120000 });
      await jp.screenshot({ path: join(SHOTS, 'video-glavsud-player.png') });
      // the list: this mat's recording with its category and length
      await jp.locator('.vidlayer [data-act=vidArch]').click();
      const row = jp.locator('.vid-arch li');
      await row.first().waitFor();
      assert.equal(await row.count(), 1);
      assert.match(await row.innerText(), /Кузнецов Д\. — Волков М\.\nКовёр 1, [^\n]*св\. 100 кг, 0:1\d, [\d,]+ МБ/);
      assert.match(await jp.locator('.vidlayer').innerText(), /Свободно на диске сервера: [\d,]+ ГБ/);
      await jp.screenshot({ path: join(SHOTS, 'video-glavsud-list.png') });
      assert.deepEqual(jErrors, []);
      // a scoreboard's grant and no grant: refused, the list and the file alike
      const path = '/video/' + files[0].split('/').map(encodeURIComponent).join('/');
      for (const [id, key] of [['tab', 'k-tab-0123456789abcdef'], ['nobody', 'k-nobody-0123456789abcdef']]) {
        const headers = { 'X-Device': id, 'X-Device-Key': key, 'Content-Type': 'application/json' };
        await fetch(far.url + '/api/set', { method: 'POST', headers, body: JSON.stringify({ col: 'devices', id, val: { beat: 1 } }) });
        assert.equal((await fetch(far.url + '/api/videos', { headers })).status, 403, id + ': the list');
        assert.equal((await fetch(far.url + path, { headers })).status, 403, id + ': the file');
      }
    } finally {
      await jury.close();
      await far.stop();
    }
  } finally {
    await ctx.close().catch(() => {});
    await srv.stop();
  }
});

test('page clock: next pair within 3 s, pair removed, undo from the end, the same name twice in a day, the 41st recording', async () => {
  const srv = await hall(240);
  const { ctx, page, errors } = await openRemote(srv.url, { clock: new Date('2026-12-16T10:00:05') });
  const ff = ms => page.clock.fastForward(ms);
  const A = (name, d = {}) => page.evaluate(([n, x]) => window.__judo.A[n](x), [name, d]);
  try {
    await camWhen(page, 'c.on && !!c.box');
    // 1. the bout ends and the next pair is called at once: its recording stops at once
    await page.locator('.rq-list [data-act=load]').first().click();
    const k1 = await page.evaluate(() => { const b = window.__judo.state.tatami.t1; return b.catId + '/' + b.matchId; });
    await page.keyboard.press('Space');
    await ff(800);
    await camWhen(page, `c.current && c.current.key === ${JSON.stringify(k1)}`);
    await camWhen(page, 'c.current.bytes > 0');                        // so that its file has data to keep
    await page.keyboard.press('1');
    await page.keyboard.press('1');                                    // 8 points ahead: the bout ends
    await boardWhen(page, 'b.phase === "end"');
    await page.locator('[data-act=commit]').click();
    await boardWhen(page, `b.catId + "/" + b.matchId !== ${JSON.stringify(k1)}`);
    assert.ok(await cam(page, 'c.current === null || c.current.stopping'), 'stopped in the same turn as the call');
    await camWhen(page, `c.list.length === 1 && c.list[0].key === ${JSON.stringify(k1)}`);

    // 2. the pair taken off the mat during the bout: stopped and kept
    const k2 = await page.evaluate(() => { const b = window.__judo.state.tatami.t1; return b.catId + '/' + b.matchId; });
    await page.keyboard.press('Space');
    await ff(800);
    // a recording that delivered nothing is not kept: wait for the recorder's first data
    await camWhen(page, `c.current && c.current.key === ${JSON.stringify(k2)} && c.current.bytes > 0`);
    await page.locator('[data-act=unload]').click();
    await page.locator('[data-act=askYes]').click();
    await ff(700);
    await camWhen(page, `c.list.length === 2 && c.list[0].key === ${JSON.stringify(k2)} && !c.current`);

    // 3. undo from the end within 3 s: the recording goes on; a new start of the
    // same bout more than 4 s after its stop is a second file
    await ff(5000);
    await page.locator('.rq-list [data-act=load]').first().click();
    await page.keyboard.press('Space');
    await ff(800);
    await camWhen(page, `c.current && c.current.key === ${JSON.stringify(k2)} && c.current.bytes > 0`);
    await page.keyboard.press('1');
    await page.keyboard.press('1');
    await boardWhen(page, 'b.phase === "end"');
    await ff(1500);
    await page.locator('[data-act=undo]').click();
    await boardWhen(page, 'b.phase === "live"');
    await ff(5000);
    assert.ok(await cam(page, `c.current && !c.current.stopping && c.endSeen === 0`), 'undo back into the bout: still recording');
    await page.keyboard.press('1');
    await boardWhen(page, 'b.phase === "end"');
    await ff(800);
    await ff(3500);
    await camWhen(page, `c.list.length === 3 && c.list[0].key === ${JSON.stringify(k2)} && !c.current`);
    await page.locator('[data-act=undo]').click();                     // back into the bout once more
    await boardWhen(page, 'b.phase === "live"');
    await ff(700);
    assert.equal(await cam(page, 'c.current'), null, 'within 4 s of the stop: no new file');
    await ff(4200);
    await camWhen(page, `c.current && c.current.key === ${JSON.stringify(k2)} && c.current.bytes > 0`);
    await page.keyboard.press('1');
    await boardWhen(page, 'b.phase === "end"');
    await ff(800);
    await ff(3500);
    await camWhen(page, 'c.list.length === 4 && !c.current');
    assert.deepEqual(await cam(page, 'c.list.map(r => r.key)'), [k2, k2, k2, k1]);

    // 4. two manual recordings in the same minute: the second file is _2
    for (let n = 5; n <= 6; n++) {
      await A('vidRecToggle');
      await camWhen(page, 'c.current && c.current.bytes > 0');     // the recorder's first second of data
      await A('vidRecToggle');
      await camWhen(page, `c.list.length === ${n} && !c.current`);
    }
    const manual = await cam(page, 'c.list.slice(0, 2).map(r => r.file)');
    // the page clock runs on while a loaded machine works: the minute may have turned
    assert.match(manual[0], /^Ковёр1_10-0\d__ruchnaya-zapis\.webm$/);
    assert.equal(manual[1], manual[0]);
    await camWhen(page, 'c.list[0].arch && c.list[1].arch');
    const names = videoFiles(srv.dir).map(f => f.split('/')[1]);
    assert.ok(names.includes(manual[0]) && names.includes(manual[0].replace('.webm', '_2.webm')), names.join(', '));

    // 5. the 41st recording drops the oldest from the list; its file stays
    for (let n = 7; n <= 41; n++) {
      await A('vidRecToggle');
      await camWhen(page, 'c.current && c.current.bytes > 0');     // an empty recording is not kept
      await A('vidRecToggle');
      await camWhen(page, `c.list.length === ${Math.min(n, 40)} && !c.current && c.list[0].start > 0` + (n > 40 ? ' && c.list.every(r => r.key !== ' + JSON.stringify(k1) + ')' : ''));
    }
    assert.equal(await cam(page, 'c.list.length'), 40);
    assert.ok(await cam(page, `c.list.every(r => r.key !== ${JSON.stringify(k1)})`), 'the first recording left the list');
    assert.ok(videoFiles(srv.dir).some(f => f.endsWith('Кузнецов_Д.-Волков_М.webm')), 'its file stays in the archive');
    await page.locator('.vidbox [data-act=vidList]').click();
    await page.locator('.vid-list li').first().waitFor();
    assert.equal(await page.locator('.vid-list li').count(), 40);
    await page.screenshot({ path: join(SHOTS, 'video-list.png') });
    await page.locator('.vidlayer [data-act=vidClose][data-x]').click();

    // the camera moves to the mat this remote shows
    await page.locator('.mtab[data-t="2"]').click();
    assert.match(await page.locator('#vidbar').innerText(), /Камера пишет ковёр 1/);
    await page.locator('#vidbar [data-act=vidMove]').click();
    await page.locator('#toast').filter({ hasText: 'Камера теперь пишет ковёр 2' }).waitFor();
    assert.equal(await cam(page, 'c.mat'), 2);
    assert.match(await page.locator('#vidbar').innerText(), /Видеозапись ковра 2 включена/);
    assert.deepEqual(errors, []);
  } finally {
    await ctx.close();
    await srv.stop();
  }
});

test('remote device: files go to the downloads (with «auto» off only by «Сохранить»), unplug and replug; over plain HTTP by name the secure address', async () => {
  const srv = await hall(240, true);
  const ping = await (await fetch(srv.url + '/api/ping')).json();
  assert.ok(ping.sport && ping.local === false);
  const { ctx, page, errors } = await openRemote(srv.url);
  try {
    await camWhen(page, 'c.on && !!c.box');
    await page.locator('.vidbox [data-act=vidRecToggle]').click();
    await page.locator('.vidbox .vid-st').filter({ hasText: '● ЗАПИСЬ Ручная запись' }).waitFor();
    await camWhen(page, 'c.current.bytes > 0 && c.current.began && Date.now() - c.current.began > 1000');   // a second of the recording's own time
    const dl = page.waitForEvent('download', { timeout: 120000 });     // the recorder's last data and the length first
    await page.locator('.vidbox [data-act=vidRecToggle]').click();
    const file = await dl;
    const got = +execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', await file.path()]).toString();
    assert.ok(got > 0.3 && got < 10, `the downloaded file carries its length: ${got} s`);
    const rec = await cam(page, '({file: c.list[0].file, saved: c.list[0].saved, arch: c.list[0].arch || null})');
    assert.equal(file.suggestedFilename(), rec.file);
    assert.match(rec.file, /^Ковёр1_\d\d-\d\d__ruchnaya-zapis\.webm$/);
    await camWhen(page, 'c.list[0].saved === true');
    assert.deepEqual(videoFiles(srv.dir), [], 'nothing in the server\'s archive');
    await page.locator('.vidbox [data-act=vidList]').click();
    await page.locator('.vid-list li').first().waitFor();
    assert.match(await page.locator('.vidlayer').innerText(), /Каждая схватка сохраняется на этом устройстве в папку «Загрузки»/);
    assert.match(await page.locator('.vid-list li').first().innerText(), /Ручная запись[\s\S]*сохранено/);
    // «Сохранять каждую схватку сразу» off: listed, kept until «Сохранить»
    await page.locator('.vidlayer [data-act=vidAutoSave]').click();
    assert.equal(await page.evaluate(() => localStorage.getItem('judo-vid-auto')), '0');
    assert.match(await page.locator('.vidlayer').innerText(), /Хранятся, пока открыта эта вкладка \(последние 40\)\. Сохраните нужные файлом\./);
    await page.locator('.vidlayer').click({ position: { x: 5, y: 5 } });
    assert.equal(await page.locator('.vidlayer').count(), 0, 'a click outside the box closes the list');
    let downloads = 0;
    page.on('download', () => { downloads++; });
    await page.locator('.vidbox [data-act=vidRecToggle]').click();
    await camWhen(page, 'c.current && c.current.bytes > 0');
    await page.locator('.vidbox [data-act=vidRecToggle]').click();
    await camWhen(page, 'c.list.length === 2 && !c.current');
    await page.locator('.vidbox [data-act=vidList]').click();
    const row = page.locator('.vid-list li').first();
    await row.waitFor();
    assert.equal(await row.locator('[data-act=vidSave]').innerText(), 'Сохранить');
    assert.equal(downloads, 0, 'nothing saved by itself');
    const saved = page.waitForEvent('download', { timeout: 120000 });
    await row.locator('[data-act=vidSave]').click();
    assert.match((await saved).suggestedFilename(), /__ruchnaya-zapis\.webm$/);
    await page.locator('.vid-list li').first().locator('[data-act=vidSave]').filter({ hasText: 'Сохранено' }).waitFor();
    await page.keyboard.press('Escape');

    // unplugged: off with a message; plugged in again: back by itself
    await page.evaluate(() => window.__video.cam.stream.getVideoTracks()[0].dispatchEvent(new Event('ended')));
    await page.locator('#toast').filter({ hasText: 'Камера отключена от компьютера. Видеозапись остановлена.' }).waitFor();
    assert.equal(await cam(page, 'c.on'), false);
    assert.equal(await page.locator('.vidbox').count(), 0);
    await page.evaluate(() => navigator.mediaDevices.dispatchEvent(new Event('devicechange')));
    await camWhen(page, 'c.on && !!c.box');
    await page.locator('.vidbox').waitFor();
    // switched off by hand: no automatic start until it is switched on again
    await page.locator('.vidbox [data-act=vidOff]').click();
    await page.evaluate(() => navigator.mediaDevices.dispatchEvent(new Event('devicechange')));
    await pause(1500);
    assert.equal(await cam(page, 'c.on'), false, 'manualOff holds');
    // choosing another camera then stores the choice and leaves the camera off
    await page.evaluate(() => {
      const md = navigator.mediaDevices, real = md.enumerateDevices.bind(md);
      md.enumerateDevices = async () => [...await real(), { deviceId: 'second-cam', label: 'Вторая камера', kind: 'videoinput' }];
      window.__judo.A.vidList();
    });
    const pick = page.locator('.vidlayer select[data-chg=vidCam]');
    const real = await pick.locator('option').first().getAttribute('value');
    await pick.selectOption('second-cam');
    await pick.selectOption(real);                                    // the camera that works
    assert.equal(await page.evaluate(() => localStorage.getItem('judo-vid-dev')), real);
    await pause(1500);
    assert.equal(await cam(page, 'c.on'), false, 'still off after choosing a camera');
    await page.keyboard.press('Escape');
    assert.deepEqual(errors, []);

    // the same remote by the computer's name over http: no camera there, the TLS address instead
    const name = hostname();
    const other = await openRemote(`http://${name}:${srv.port}`);
    try {
      const link = other.page.locator('#vidbar a.btn');
      await link.waitFor();
      assert.equal(await link.innerText(), '🎥 Видеозапись: открыть защищённый адрес пульта');
      assert.equal(await link.getAttribute('href'), `https://${name}:${ping.sport}/#tatami-1`);
      assert.match(await other.page.locator('#vidbar').innerText(), /камера и запись на этом устройстве работают только на нём/);
      assert.equal(await other.page.evaluate(() => window.__video.cam.on), false);
      assert.deepEqual(other.errors, []);
    } finally { await other.ctx.close(); }
  } finally {
    await ctx.close();
    await srv.stop();
  }
});

test('a browser without the camera\'s frame stream: the page draws the frame, and the recorder thread packs it — or without a video encoder the browser\'s recorder films it —, and the file carries its length', async () => {
  const srv = await hall(240);
  try {
    for (const [what, strip, thread] of [
      ['no frame stream', () => { delete window.MediaStreamTrackProcessor; }, true],
      ['no frame stream, no video encoder', () => { delete window.MediaStreamTrackProcessor; delete window.VideoEncoder; }, false],
    ]) {
      const { ctx, page, errors } = await openRemote(srv.url, { init: strip });
      try {
        await camWhen(page, 'c.on && !!c.box');
        assert.equal(await cam(page, '!!c.g'), true, what + ': the canvas is drawn here');
        assert.equal(await cam(page, '!!c.worker'), thread, what + ': the recorder thread');
        const before = await cam(page, 'c.list.length');
        await page.evaluate(() => window.__judo.A.vidRecToggle());
        await camWhen(page, 'c.current && c.current.bytes > 0');
        await page.evaluate(() => window.__judo.A.vidRecToggle());
        await camWhen(page, `c.list.length === ${before + 1} && !!c.list[0].arch`);
        const file = join(srv.dir, await cam(page, 'c.list[0].arch'));
        const rec = await cam(page, '({ began: c.list[0].began, end: c.list[0].end })');
        const length = +execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', file]).toString();
        assert.ok(Math.abs(length - (rec.end - rec.began) / 1000) <= 1, `${what}: video of ${length} s for ${(rec.end - rec.began) / 1000} s recorded`);
        // the thread's file has its seek index; the recorder's, mended, only its length
        if (thread) assert.equal(cueTimes(readFileSync(file))[0], 0, what + ': a seek index');
        assert.deepEqual(errors, []);
      } finally {
        await ctx.close();
      }
    }
  } finally {
    await srv.stop();
  }
});

test('a browser whose encoder makes only H.264 (as Safari\'s may): the recorder thread writes an MP4 with its index in front, its length, and a middle a jump reaches', async () => {
  const srv = await hall(240);
  const { ctx, page, errors } = await openRemote(srv.url, { init: () => {
    const ask = VideoEncoder.isConfigSupported.bind(VideoEncoder);
    VideoEncoder.isConfigSupported = cfg => (/^avc1/.test(cfg.codec) ? ask(cfg) : Promise.resolve({ supported: false, config: cfg }));
  } });
  try {
    await camWhen(page, 'c.on && !!c.box');
    assert.equal(await cam(page, 'c.codec'), 'avc1.42001f');
    await page.locator('.rq-list [data-act=load]').first().click();
    await boardWhen(page, 'b.phase === "ready"');
    await page.keyboard.press('Space');
    await camWhen(page, 'c.current && c.current.bytes > 0');
    // six seconds of the bout's clock, on the recording's own pace
    await page.waitForFunction(() => { const c = window.__video.cam.current; return c && c.began && Date.now() - c.began > 6000; }, null, { timeout: 120000 });
    await page.evaluate(() => window.__judo.A.vidRecToggle());
    await camWhen(page, 'c.list.length === 1 && !!c.list[0].arch');
    const rec = await cam(page, '({ began: c.list[0].began, end: c.list[0].end, file: c.list[0].file, mime: c.list[0].mime })');
    assert.equal(rec.mime, 'video/mp4');
    assert.match(rec.file, /\.mp4$/);
    const file = join(srv.dir, await cam(page, 'c.list[0].arch'));
    // the index (moov) stands before the pictures (mdat): a player reads the length and jumps at once
    const buf = readFileSync(file), boxes = [];
    for (let at = 0; at + 8 <= buf.length;) { const size = buf.readUInt32BE(at); boxes.push(buf.toString('latin1', at + 4, at + 8)); if (size < 8) break; at += size; }
    assert.ok(boxes.indexOf('moov') >= 0 && boxes.indexOf('moov') < boxes.indexOf('mdat'), 'boxes ' + boxes.join(' '));
    assert.ok(!boxes.includes('moof'), 'not fragmented');
    const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_name,width,height:format=duration', '-of', 'json', file]));
    assert.equal(probe.streams[0].codec_name, 'h264');
    const length = +probe.format.duration;
    assert.ok(Math.abs(length - (rec.end - rec.began) / 1000) <= 1, `video of ${length} s for ${(rec.end - rec.began) / 1000} s recorded`);
    seeksToMiddle(file, length, probe.streams[0].width, probe.streams[0].height);
    assert.deepEqual(errors, []);
  } finally {
    await ctx.close();
    await srv.stop();
  }
});
