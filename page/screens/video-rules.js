// Match video: the pure rules of the recorder — when a recording starts and
// stops, what it is called, where it goes and the list a window keeps. No DOM,
// no media, no clock reads: time comes in as `now`, so the watch loop's
// decisions are tested as tables and the browser part stays thin.
import { JE } from '../engine/index.js';
import { hasClock } from './mat.js';

export const FRAME_MS = 40;            // canvas redraw
export const FPS = 25;                 // captured from the canvas
export const WATCH_MS = 700;           // the recorder check
export const STOP_AFTER = 3000;        // a recording ends this long after the bout did
export const NO_RESTART = 4000;        // the same bout is not recorded again within this
export const AUTO_EVERY = 4000;        // automatic start: at most one look per this
export const FAIL_WAIT = 30000;        // … and none this long after a failed start
export const KEEP = 40;                // recordings kept per window
export const UPLOAD_TRIES = 3;
export const UPLOAD_GAP = 3000;
export const PART_MAX = 40;            // characters of each file name part
export const JUMP_S = 5;               // replay jump
export const BITRATE = 2500000;
export const SLICE_MS = 1000;          // the recorder hands over its data every second
export const MIMES = ['video/webm;codecs=vp9', 'video/webm;codecs=vp8', 'video/webm', 'video/mp4'];
// The recorder thread's encoder: the browser's VP9 encodes a 720p frame in a
// third to a quarter of the time its VP8 takes (measured on a 2-core laptop),
// so VP9 first.
// H.264 last, packed as MP4: Safari's encoder may offer nothing else.
export const CODECS = ['vp09.00.10.08', 'vp8', 'avc1.42001f'];
// The file format a codec of CODECS is packed in.
export const mimeOf = codec => (/^avc1/.test(codec || '') ? 'video/mp4' : 'video/webm');

// The encoder's settings for `codec` at width × height: asked of the browser
// before choosing a codec and given to the encoder, so both mean the same.
export function encoderConfig(codec, width, height) {
  const cfg = { codec, width, height, bitrate: BITRATE, framerate: FPS, latencyMode: 'realtime' };
  if (mimeOf(codec) === 'video/mp4') cfg.avc = { format: 'avc' };
  return cfg;
}
export const KEY_EVERY_MS = 1000;      // a key frame (and a seek point) every second
export const CAM_BUFFER = 12;          // camera frames that may wait for the recorder thread (the browser may allow fewer): a thread held up catches up from them
export const CAM_STILL = 3 * FRAME_MS; // no camera frame for this long: the last picture is filmed again, so the burned-in clock goes on
export const STILL_BACK = 2 * FRAME_MS; // … dated this far back, so a slow camera's next frame, on its way, still finds its slot
export const BEHIND = 8;               // frames waiting for the encoder (a third of a second) before single frames are left out
export const MAX_QUEUE = 25;           // … and before every frame is (a second of them, 35 MB at 720p)

// Stored per device (not shared): key → default when the key is absent.
export const OPTS = { auto: ['judo-vid-auto', true], autoCam: ['judo-vid-autocam', true], dev: ['judo-vid-dev', ''] };

// The first format the browser can record, or '' (then its default is used).
export function pickMime(isSupported) {
  for (const m of MIMES) { try { if (isSupported(m)) return m; } catch { /* ask the next */ } }
  return '';
}
export const extOf = mime => (/mp4/i.test(mime || '') ? 'mp4' : 'webm');

// A bout's recording key: category and match of a board with a clock.
export const recKey = b => (hasClock(b) ? b.catId + '/' + b.matchId : null);

// One part of a file name: no characters Windows forbids, blanks as "_", 40 at most.
export function cleanPart(s) {
  return Array.from(String(s == null ? '' : s).replace(/[\\/:*?"<>|]/g, '').replace(/\s+/g, '_')).slice(0, PART_MAX).join('');
}

const pad2 = n => (n < 10 ? '0' : '') + n;
export const hhmm = (ms, sep = ':') => { const d = new Date(ms); return pad2(d.getHours()) + sep + pad2(d.getMinutes()); };
// The day folder of a recording: its local start date.
export function dayFolder(ms) {
  const d = new Date(ms);
  return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate());
}

// Ковёр1_14-05_св._100_кг_Иванов_И.-Петров_П.webm
export function fileName(rec, matWord) {
  return cleanPart(matWord + rec.mat) + '_' + hhmm(rec.start, '-') + '_' + cleanPart(rec.weight) + '_' +
    cleanPart(rec.a) + '-' + cleanPart(rec.b) + '.' + extOf(rec.mime);
}

// What a new bout recording carries, from the board and its category.
export function boutFields(b, cat) {
  const a = JE.shortName(b.a && b.a.name), bb = JE.shortName(b.b && b.b.name);
  return {
    key: recKey(b), title: a + ' — ' + bb, a, b: bb,
    weight: cat && cat.w != null && cat.w !== '' ? JE.weightLabel(cat.w) : '',
    cat: (cat && cat.title) || '',
  };
}

export function manualFields(now, matWord, mat) {
  return { key: 'manual-' + now, title: 'Ручная запись', a: 'ruchnaya', b: 'zapis', weight: '', cat: matWord + ' ' + mat, manual: true };
}

// One pass of the watch loop. `cur` is the recording under way (null when
// none; `stopping` once its recorder was told to stop), `list` the finished
// ones newest first, `endSeen` when the filmed bout was first seen ended.
// Returns {act: 'start' | 'stop' | null, endSeen}.
export function watchStep(cur, list, endSeen, board, now) {
  const key = recKey(board);
  if (cur && cur.stopping) return { act: null, endSeen: 0 };
  if (cur && !cur.manual && cur.key !== key) return { act: 'stop', endSeen: 0 };   // pair removed or replaced
  if (!cur) {
    const last = list && list[0];
    const recent = last && last.key === key && now - last.end < NO_RESTART;
    return { act: key && board.phase === 'live' && !recent ? 'start' : null, endSeen: 0 };
  }
  if (!cur.manual && board && board.phase === 'end') {
    if (!endSeen) return { act: null, endSeen: now };
    if (now - endSeen > STOP_AFTER) return { act: 'stop', endSeen: 0 };
    return { act: null, endSeen };
  }
  return { act: null, endSeen: 0 };
}

// The list after a recording finished: it goes first; beyond 40 the oldest
// go (their addresses are released by the caller, saved files stay). A
// recording of no bytes is not listed: «Смотреть» would show nothing.
export function pushRec(list, rec, max = KEEP) {
  if (rec.blob && !rec.blob.size) return { list: list || [], dropped: [rec] };
  const all = [rec].concat(list || []);
  return { list: all.slice(0, max), dropped: all.slice(max) };
}

// Where a finished recording goes at once: the hall server's archive when the
// remote runs on the server's computer, else this device when `auto` is on.
export function saveRoute(storeMode, info, auto) {
  if (storeMode === 'hall' && info && info.local === true) return 'server';
  return auto ? 'device' : null;
}

// The TLS address of this remote, offered to a remote opened over plain HTTP.
export function secureAddress(storeMode, info, loc, mat) {
  if (storeMode !== 'hall' || !info || !info.sport || !loc || loc.protocol !== 'http:') return '';
  return 'https://' + loc.hostname + ':' + info.sport + '/#tatami-' + mat;
}

// Whether the automatic start may look for a camera now: {go, check} where
// `check` says the look counts (the check time is recorded).
export function autoStartGate(c, routeOk, possible, forced, now) {
  if (c.on || c.busy || !c.autoCam || c.manualOff || !routeOk || !possible) return { go: false, check: false };
  if (!forced && now - c.lastCheck < AUTO_EVERY) return { go: false, check: false };
  if (!forced && c.lastFail && now - c.lastFail < FAIL_WAIT) return { go: false, check: true };
  return { go: true, check: true };
}

export function readOpt(storage, name) {
  const [key, def] = OPTS[name];
  let v = null;
  try { v = storage ? storage.getItem(key) : null; } catch { v = null; }
  if (v == null) return def;
  return typeof def === 'boolean' ? v === '1' : v;
}

// A recording's length in whole seconds, as the list shows it.
export const lengthSec = rec => Math.max(0, Math.round(((rec.end || rec.start) - rec.start) / 1000));

// The upload's address: the file name, and what the server keeps beside the
// file for watching it from other devices (the bout's key finds its video).
export function uploadQuery(rec) {
  const q = { name: rec.file, key: rec.key, cat: rec.cat, title: rec.title, mat: rec.mat, start: rec.start, dur: Math.max(0, (rec.end || rec.start) - (rec.began && rec.began < rec.end ? rec.began : rec.start)) };
  return Object.entries(q).filter(([, v]) => v != null && v !== '').map(([k, v]) => k + '=' + encodeURIComponent(v)).join('&');
}

// The recorder thread's frame clock: the next frame is due one step after
// the last one was due; a thread that fell more than a step behind (a busy
// machine) starts again from now instead of drawing the missed frames in a burst.
export function nextSlot(due, now, step) {
  const next = due + step;
  return now - next > step ? now + step : next;
}

// A key frame starts a recording and then follows every KEY_EVERY_MS of its
// time (µs): each one is a place a player can jump to.
export const keyDue = (lastKeyUs, tsUs) => tsUs - lastKeyUs >= KEY_EVERY_MS * 1000;

// Whether the recorder thread hands this frame to the encoder, given the
// frames still waiting for it and how many were left out just before. An
// encoder that falls behind (a busy machine) loses single frames spread out —
// each a gap of 80 ms, the frames between them kept — and catches up
// meanwhile, instead of a burst of lost frames (a hole of a second) once its
// queue is full; only a full second waiting stops every frame.
export const keepFrame = (waiting, leftOut) => waiting < BEHIND || (leftOut > 0 && waiting < MAX_QUEUE);

// Which camera frames the recording takes: each at least MIN_STEP after the
// one before (µs of the recording's time; lastTs < 0: none yet). A browser
// brings a 30 fps webcam down to the asked 25 by leaving out every sixth
// frame (steps of 33 and 67 ms): thinning that again to a grid of 40 ms lost
// a further frame at times (holes of 100 ms). A faster camera is halved.
export const MIN_STEP = 30;
export const takesFrame = (lastTs, relUs) => relUs >= 0 && (lastTs < 0 || relUs - lastTs >= MIN_STEP * 1000);

// A camera slower than 25 a second (15 or 20, or one dimmed by poor light)
// leaves a single frame's time empty now and then: the frame before is
// filmed again in the middle, so the file keeps about 25 a second and the
// scoreboard its pace. A longer silence is the thread's clock's (CAM_STILL).
export const fillsGap = (lastTs, relUs) => lastTs >= 0 && relUs - lastTs >= 2 * FRAME_MS * 1000 && relUs - lastTs < CAM_STILL * 1000;

// Whether the thread's own 40 ms clock films the last picture again: the
// camera has sent nothing for CAM_STILL (a frozen or slow camera), and the
// clock itself came on time — a clock that came late means the thread was
// held up, and the camera's frames waiting for it come next.
export const stillDue = (now, lastCap, late, taking) => !taking && late < FRAME_MS / 2 && now - lastCap > CAM_STILL;
