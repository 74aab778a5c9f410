// The recorder's rules: when the watch loop starts and stops a recording, file
// names, the list of 40, where a file goes and the secure address.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JE } from '../../engine/index.js';
import {
  watchStep, fileName, cleanPart, pushRec, saveRoute, secureAddress, autoStartGate, boutFields, manualFields,
  pickMime, readOpt, dayFolder, recKey, nextSlot, keyDue, keepFrame, BEHIND, MAX_QUEUE, takesFrame, fillsGap, MIN_STEP, stillDue, mimeOf, CODECS, STILL_BACK,
} from '../video-rules.js';

const T = 1_700_000_000_000;
const board = (phase, matchId = 'm1') => Object.assign(
  JE.newBoard({ id: 'c1', title: 'Кат' }, { id: matchId }, { name: 'Иванов Иван' }, { name: 'Петров Пётр' }, { time: 240 }, 1, 'zeved'),
  { phase });
const cur = (extra = {}) => Object.assign({ key: 'c1/m1', start: T }, extra);

test('watch loop: start, the end seen, stop after more than 3 s, no restart within 4 s', () => {
  const cases = [
    // [name, current, list, endSeen, board, now, expected act, expected endSeen]
    ['a called pair does not start it', null, [], 0, board('ready'), T, null, 0],
    ['the first start does', null, [], 0, board('live'), T, 'start', 0],
    ['no board, nothing', null, [], 0, null, T, null, 0],
    ['paused: recording goes on', cur(), [], 0, board('paused'), T, null, 0],
    ['decision: goes on', cur(), [], 0, board('decision'), T, null, 0],
    ['end first seen', cur(), [], 0, board('end'), T, null, T],
    ['3 s after: still on', cur(), [], T, board('end'), T + 3000, null, T],
    ['more than 3 s: stop', cur(), [], T, board('end'), T + 3001, 'stop', 0],
    ['undo back into the bout clears the end moment', cur(), [], T, board('paused'), T + 2000, null, 0],
    ['next pair on the board: stop at once', cur(), [], T, board('ready', 'm2'), T + 500, 'stop', 0],
    ['pair removed: stop', cur(), [], 0, null, T, 'stop', 0],
    ['a manual recording is never stopped by the loop', cur({ key: 'manual-1', manual: true }), [], 0, null, T, null, 0],
    ['a stopping recorder is left alone', cur({ stopping: true }), [], 0, null, T, null, 0],
    ['same bout again within 4 s: no new file', null, [{ key: 'c1/m1', end: T }], 0, board('live'), T + 3999, null, 0],
    ['after 4 s: a second file', null, [{ key: 'c1/m1', end: T }], 0, board('live'), T + 4000, 'start', 0],
    ['another bout right away', null, [{ key: 'c1/m1', end: T }], 0, board('live', 'm2'), T + 10, 'start', 0],
  ];
  for (const [name, c, list, seen, b, now, act, endSeen] of cases) {
    assert.deepEqual(watchStep(c, list, seen, b, now), { act, endSeen }, name);
  }
});

test('file names: cleaned parts of at most 40 characters, hour-minute of the start, the extension of the format', () => {
  const start = new Date(2026, 4, 17, 14, 5, 30).getTime();
  const b = board('live');
  const f = boutFields(b, { w: '100+', title: 'Мужчины, св. 100 кг' });
  assert.deepEqual([f.key, f.title, f.weight], ['c1/m1', 'Иванов И. — Петров П.', 'св. 100 кг']);
  assert.equal(fileName(Object.assign({ mat: 1, start, mime: 'video/webm;codecs=vp9' }, f), 'Ковёр'), 'Ковёр1_14-05_св._100_кг_Иванов_И.-Петров_П..webm');
  assert.equal(fileName(Object.assign({ mat: 1, start, mime: 'video/webm' }, manualFields(start, 'Ковёр', 1)), 'Ковёр'), 'Ковёр1_14-05__ruchnaya-zapis.webm');
  assert.equal(fileName({ mat: 12, start, mime: 'video/mp4', weight: '', a: 'a', b: 'b' }, 'Татами'), 'Татами12_14-05__a-b.mp4');
  assert.equal(cleanPart(' a\\b/c:d*e?f"g<h>i|j \t k '), '_abcdefghij_k_');
  assert.equal(cleanPart('Я'.repeat(45)), 'Я'.repeat(40));
  assert.equal(cleanPart(null), '');
  assert.equal(boutFields(b, null).weight, '');
  assert.equal(dayFolder(start), '2026-05-17');
  assert.equal(recKey({ catId: 'c', matchId: 'm' }), null, 'no clock, no key');
});

test('the list keeps the newest 40; the 41st recording drops the oldest', () => {
  let list = [];
  const gone = [];
  for (let i = 1; i <= 41; i++) { const r = pushRec(list, { n: i }); list = r.list; gone.push(...r.dropped); }
  assert.equal(list.length, 40);
  assert.deepEqual([list[0].n, list[39].n], [41, 2]);
  assert.deepEqual(gone.map(r => r.n), [1]);
  // A recording the recorder delivered no bytes for is dropped at once, the list unchanged.
  const empty = { n: 0, blob: new Blob([]) };
  assert.deepEqual(pushRec(list, empty), { list, dropped: [empty] });
  assert.equal(pushRec(list, { n: 42, blob: new Blob(['x']) }).list[0].n, 42);
});

test('where a file goes, the secure address, the recorder format and the stored options', () => {
  assert.equal(saveRoute('hall', { local: true }, false), 'server', 'the server computer uploads, auto or not');
  assert.equal(saveRoute('hall', { local: false }, true), 'device');
  assert.equal(saveRoute('hall', { local: false }, false), null, 'auto off: kept in the list until «Сохранить»');
  assert.equal(saveRoute('local', null, true), 'device');
  const http = { protocol: 'http:', hostname: '192.168.1.5' };
  assert.equal(secureAddress('hall', { sport: 8444 }, http, 2), 'https://192.168.1.5:8444/#tatami-2');
  assert.equal(secureAddress('hall', { sport: null }, http, 2), '', 'no TLS port');
  assert.equal(secureAddress('hall', { sport: 8444 }, { protocol: 'https:', hostname: 'x' }, 2), '');
  assert.equal(secureAddress('db', { sport: 8444 }, http, 2), '');
  assert.equal(pickMime(m => m === 'video/webm;codecs=vp8' || m === 'video/mp4'), 'video/webm;codecs=vp8');
  assert.equal(pickMime(() => false), '');
  const st = { getItem: k => ({ 'judo-vid-auto': '0', 'judo-vid-dev': 'cam2' })[k] ?? null };
  assert.deepEqual(['auto', 'autoCam', 'dev'].map(k => readOpt(st, k)), [false, true, 'cam2']);
  assert.deepEqual(['auto', 'autoCam', 'dev'].map(k => readOpt(null, k)), [true, true, '']);
});

test('automatic start: every 4 s at most, 30 s after a failure unless forced, never after a manual off', () => {
  const c = { on: false, busy: false, autoCam: true, manualOff: false, lastCheck: T, lastFail: 0 };
  const gate = (over, forced, now, routeOk = true, possible = true) => autoStartGate(Object.assign({}, c, over), routeOk, possible, forced, now);
  assert.deepEqual(gate({}, false, T + 3999), { go: false, check: false });
  assert.deepEqual(gate({}, false, T + 4000), { go: true, check: true });
  assert.deepEqual(gate({ lastFail: T - 10000 }, false, T + 4000), { go: false, check: true });
  assert.deepEqual(gate({ lastFail: T - 10000 }, true, T + 1), { go: true, check: true }, 'a new device tries at once');
  assert.deepEqual(gate({ lastFail: T - 26001 }, false, T + 4000), { go: true, check: true });
  for (const over of [{ on: true }, { busy: true }, { autoCam: false }, { manualOff: true }]) assert.equal(gate(over, true, T + 9000).go, false, JSON.stringify(over));
  assert.equal(gate({}, true, T, false).go, false, 'not on the remote');
  assert.equal(gate({}, true, T, true, false).go, false, 'no camera possible');
});

test('frame clock: steps of 40 ms, late frames taken at once, a stall starts again from now without a burst', () => {
  // [due, now, next due]
  for (const [due, now, want] of [[1000, 1000, 1040], [1000, 1035, 1040], [1000, 1070, 1040], [1000, 1080, 1040], [1000, 1081, 1121], [1000, 3000, 3040]]) {
    assert.equal(nextSlot(due, now, 40), want, `due ${due}, now ${now}`);
  }
  // a thread that wakes 30 ms late every time still averages 25 frames a second
  let due = 0, frames = 0;
  for (let now = 0; now < 10000; frames++) { due = nextSlot(due, now, 40); now = Math.max(now, due) + 30 * (frames % 2); }
  assert.ok(frames >= 240 && frames <= 251, `${frames} frames in 10 s`);
});

test('camera frames: every one a browser brings down to 25 a second, a faster camera halved, single empty frames of a slow one filled', () => {
  // the frames taken (and repeated) in a second from a camera sending at these steps (µs)
  const run = steps => {
    let last = -1, t = 0, kept = 0, filled = 0, maxGap = 0;
    for (let k = 0; t < 990_000; t += steps[k++ % steps.length]) {
      if (!takesFrame(last, t)) continue;
      if (fillsGap(last, t)) filled++;
      if (last >= 0) maxGap = Math.max(maxGap, t - last);
      kept++; last = t;
    }
    return [kept, filled, Math.round(maxGap / 1000)];
  };
  const S = 33_333, L = 66_667;
  // [camera steps, [kept, filled, largest step ms]]
  for (const [steps, want] of [
    [[40_000], [25, 0, 40]],
    [[S, S, S, S, L], [25, 0, 67]],               // a 30 fps webcam brought to 25 by the browser: every frame
    [[S], [30, 0, 33]],                           // not brought down: all of them
    [[16_667], [30, 0, 33]],                      // 60 fps: every other
    [[50_000], [20, 0, 50]],
    [[80_000], [13, 12, 80]],                     // 12.5 fps: each step gets a repeat in its middle
    [[150_000], [7, 0, 150]],                     // the thread's clock fills these
  ]) assert.deepEqual(run(steps), want, JSON.stringify(steps));
  assert.equal(takesFrame(100_000, 100_000 + MIN_STEP * 1000 - 1), false);
  assert.equal(takesFrame(-1, -5), false, 'a frame from before the recording');
  assert.equal(fillsGap(-1, 80_000), false, 'nothing before the first frame');
});

test('the thread\'s clock films the last picture again only for a camera that sends nothing, not after the thread was held up', () => {
  // [now, last camera frame, clock late by, a frame being made, due]
  for (const [now, cap, late, taking, want] of [
    [1000, 900, 0, false, false], [1000, 879, 0, false, true], [1000, 879, 25, false, false], [1000, 879, 0, true, false], [1000, -Infinity, 5, false, true],
  ]) assert.equal(stillDue(now, cap, late, taking), want, `${now}, ${cap}, ${late}, ${taking}`);
});

test('a camera of 8 frames a second: the clock\'s frames keep the scoreboard going and never take the place of a camera frame on its way', () => {
  // camera frames taken every 125 ms, arriving 30 ms later; the thread's clock every 40 ms
  const events = [];
  for (let t = 0; t < 3000; t += 125) events.push([t + 30, 'cam', t]);
  for (let t = 0; t < 3000; t += 40) events.push([t, 'tick']);
  events.sort((x, y) => x[0] - y[0]);
  let lastTs = -1, lastCap = -Infinity, camKept = 0, camSent = 0, filled = 0;
  const take = cap => { if (!takesFrame(lastTs, cap * 1000)) return false; lastTs = cap * 1000; return true; };
  for (const [at, kind, cap] of events) {
    if (kind === 'cam') { camSent++; lastCap = cap; camKept += take(cap); } else if (stillDue(at, lastCap, 0, false)) { lastCap = at - STILL_BACK; filled += take(lastCap); }
  }
  assert.equal(camKept, camSent, 'every camera frame is filmed');
  assert.ok(filled > 0, 'frames of the clock between them');
});

test('codecs: VP9 and VP8 are packed as WebM, H.264 (last) as MP4', () => {
  assert.deepEqual(CODECS.map(mimeOf), ['video/webm', 'video/webm', 'video/mp4']);
});

test('key frames: the first frame and then one a second of the recording\'s time', () => {
  let last = -Infinity;
  const keys = [];
  for (let ts = 0; ts <= 3_000_000; ts += 40_000) if (keyDue(last, ts)) { keys.push(ts); last = ts; }
  assert.deepEqual(keys, [0, 1_000_000, 2_000_000, 3_000_000]);
});

test('an encoder that falls behind loses single frames spread out, never a burst until a second waits', () => {
  // [frames waiting, left out just before, kept]
  for (const [waiting, leftOut, want] of [
    [0, 0, true], [BEHIND - 1, 0, true], [BEHIND, 0, false], [BEHIND, 1, true], [MAX_QUEUE - 1, 3, true], [MAX_QUEUE, 1, false], [MAX_QUEUE + 5, 0, false],
  ]) assert.equal(keepFrame(waiting, leftOut), want, `${waiting} waiting, ${leftOut} left out`);
  // An encoder that takes 55 ms a frame (18 a second) and stops for 600 ms
  // twice: the file keeps 25 frames' pace where it can, its holes are single
  // frames, and the queue never reaches the hard limit.
  const run = keep => {
    let queue = 0, work = 0, leftOut = 0, last = 0, maxGap = 0, maxQueue = 0, kept = 0;
    for (let t = 0; t < 20000; t += 40) {
      const stalled = (t >= 5000 && t < 5600) || (t >= 12000 && t < 12600);
      if (!stalled) work += 40;                   // ms of encoding done since the last slot
      while (queue && work >= 55) { queue--; work -= 55; }
      if (!queue) work = 0;
      if (!keep(queue, leftOut)) { leftOut++; continue; }
      leftOut = 0; kept++; queue++;
      maxQueue = Math.max(maxQueue, queue);
      maxGap = Math.max(maxGap, t - last);
      last = t;
    }
    return { maxGap, maxQueue, kept };
  };
  const spread = run(keepFrame);
  assert.ok(spread.maxGap <= 80 && spread.maxQueue < MAX_QUEUE, JSON.stringify(spread));
  assert.ok(spread.kept >= 18800 / 55 * 0.95, `about as many frames as the encoder manages: ${spread.kept}`);
  // the same encoder behind a plain limit of the queue loses frames in bursts
  const burst = run((waiting) => waiting < 12);
  assert.ok(burst.maxGap > 80, JSON.stringify(burst));
});
