// The recorder's own thread. The remote redraws its desk on every key press,
// and a frame drawn between two redraws of the main thread came late or not
// at all (the picture stuttered around key presses). Here the camera's frames
// arrive by themselves, each with the moment it was taken; the scoreboard is
// blended over them and each recording is encoded and packed into a file that
// carries its length and a seek index from the start (WebM, or MP4 for H.264).
// The main thread only sends the board when it changes and says when a
// recording starts and ends.
//
// The recording follows the camera's clock, not this thread's: a thread held
// up on a busy machine finds the frames taken meanwhile waiting in the
// camera's queue and films each at its own time, so the file has no hole.
//
// The build bundles this file apart from the application (the engine comes
// from the page's own engine script) and the page starts it from a Blob URL,
// so it also runs from a page opened as a file.
//
// Messages in:  {t:'start', frames: ReadableStream<VideoFrame> | track: MediaStreamTrack | neither, codec}
//               {t:'frame', frame} (with neither)   {t:'board', board, mat, matWord}   {t:'rec', id}   {t:'stop', id}   {t:'close'}
// Messages out: {t:'ready'}  {t:'nostart', msg}  {t:'began', id, ago}  {t:'bytes', id, bytes}
//               {t:'done', id, buffer, frames, filled, skipped, drawMs, gaps}  {t:'failed', id, msg}
import { Muxer as WebmMuxer, ArrayBufferTarget as WebmTarget } from 'webm-muxer';
import { Muxer as Mp4Muxer, ArrayBufferTarget as Mp4Target } from 'mp4-muxer';
import { drawOverlay, overlayZones } from './video-overlay.js';
import { hasClock, clockText } from './mat.js';
import { FRAME_MS, FPS, CAM_BUFFER, STILL_BACK, keepFrame, nextSlot, keyDue, takesFrame, fillsGap, stillDue, mimeOf, encoderConfig } from './video-rules.js';
import { overlayPlanes, blendPlanes, YUV_FORMATS } from './video-yuv.js';

const w = {
  canvas: null, g: null, ov: null, og: null, ready: new Map(), buf: null, boardSeq: 0,
  frame: null, raw: null, size: null, off: Infinity, lastCap: -Infinity, lastCam: -Infinity, reader: null, track: null,
  board: null, mat: 0, matWord: '', codec: 'vp8', rec: null, due: 0, timer: 0, taking: false, prep: 0, ph: null, drawnByPage: false,
};
// Messages that change a recording run one after another: a stop waits for
// the encoder's last frames, and a close waits for that stop.
let chain = Promise.resolve();
// Frames are made one at a time, from the camera or from the thread's clock.
let making = Promise.resolve();
const make = job => (making = making.then(async () => {
  w.taking = true;
  try { await job(); } finally { w.taking = false; }
}).catch(() => { /* a frame lost; the next one comes */ }));

// When a camera frame was taken, on this thread's clock (ms): its timestamp
// plus the shortest delay seen between taking and arriving.
const capOf = f => f.timestamp / 1000 + w.off;

// One picture arrived: the camera's, or one the page drew. The browser lets
// a page hold only a few of the camera's frames open (three on a usual
// webcam) and drops new ones while they are: a YUV frame is copied into this
// thread's own memory and closed at once; any other is kept until the next.
function arrived(f) {
  const now = performance.now();
  w.off = Math.min(w.off, now - f.timestamp / 1000);
  w.size = { W: f.visibleRect.width & ~1, H: f.visibleRect.height & ~1 };
  const cap = capOf(f);
  // the camera's own hole before this frame (its queue overflowed, or it sent nothing), for the benchmark
  const camGap = cap - w.lastCam;
  w.lastCam = w.lastCap = cap;
  const yuv = YUV_FORMATS.includes(f.format), before = w.frame;
  w.frame = yuv ? null : f;
  // closed only by the jobs, which run one at a time: none is using it then
  return make(async () => {
    if (before) before.close();
    try { await take(f, cap, camGap); } finally { if (yuv) f.close(); }
  });
}

async function readFrames(readable) {
  w.reader = readable.getReader();
  for (;;) {
    let r;
    try { r = await w.reader.read(); } catch { break; }
    if (r.done) break;
    await arrived(r.value);
  }
}

// What the overlay shows at the epoch moment `at`: it is drawn again only
// when this changes (the board, the clock's text, the second of the wall
// clock): a second of the bout redraws it about twice.
const shownAt = at => w.boardSeq + '|' + clockText(w.board, at) + '|' + Math.floor(at / 1000);
const overlayOpts = at => ({ mat: w.mat, matWord: w.matWord, now: at, wall: at });

// The overlay of the moment `at` at W × H, ready to blend: drawn on a
// transparent canvas and read only inside its two zones (the scoreboard and
// the record sheet). Two are kept: the one frames use now and the next.
function overlayAt(W, H, at) {
  const shown = W + 'x' + H + '|' + shownAt(at);
  let planes = w.ready.get(shown);
  if (planes) return planes;
  if (!w.ov || w.ov.width !== W || w.ov.height !== H) { w.ov = new OffscreenCanvas(W, H); w.og = w.ov.getContext('2d', { willReadFrequently: true }); }
  const g = w.og, zones = overlayZones(W, H);
  for (const z of zones) g.clearRect(...z);
  drawOverlay(g, W, H, w.board, overlayOpts(at));
  planes = zones.map(z => overlayPlanes(g.getImageData(...z).data, z));
  if (w.ready.size >= 2) w.ready.delete(w.ready.keys().next().value);
  w.ready.set(shown, planes);
  return planes;
}

// Between frames: the overlay the next frame will need, drawn before it
// comes, so a frame only blends a ready one (a key press or the clock's next
// second would otherwise draw it on the frame's own time).
function prepare() {
  w.prep = 0;
  const r = w.rec;
  if (!r || r.closing || !r.yuv || !hasClock(w.board)) return;
  try { overlayAt(r.W, r.H, Date.now() + FRAME_MS); } catch { /* drawn with the frame instead */ }
}
const prepareSoon = () => { if (!w.prep) w.prep = setTimeout(prepare, 0); };

// The camera's YUV picture with the overlay blended into the pixels it
// covers. `f` null: the last picture again (a camera that sends nothing).
async function composed(f, r, ts, at) {
  const W = r.W, H = r.H;
  const t0 = performance.now();
  // own buffers, one for the camera's picture and one for the frame made of it
  // (a new VideoFrame copies what it is given): 1.4 MB of garbage 25 times a
  // second brings the collector's pauses into the picture
  if (f) {
    const size = f.allocationSize();
    if (!w.raw || w.raw.data.length !== size) w.raw = { data: new Uint8Array(size) };
    w.raw.layout = await f.copyTo(w.raw.data);
    Object.assign(w.raw, { format: f.format, colorSpace: f.colorSpace, W: f.visibleRect.width, H: f.visibleRect.height });
  }
  const raw = w.raw;
  if (!w.buf || w.buf.length !== raw.data.length) w.buf = new Uint8Array(raw.data.length);
  const buf = w.buf;
  buf.set(raw.data);
  const t1 = performance.now();
  let t2 = t1;
  if (hasClock(w.board)) {
    const planes = overlayAt(W, H, at);
    t2 = performance.now();
    for (const p of planes) blendPlanes(buf, raw.format, raw.layout, p);
  }
  w.ph = [t1 - t0, t2 - t1, performance.now() - t2];
  return new VideoFrame(buf, { format: raw.format, codedWidth: W, codedHeight: H, layout: raw.layout, timestamp: ts, duration: FRAME_MS * 1000, colorSpace: raw.colorSpace });
}

// Any other picture (an RGB camera, a change of size, no picture yet): drawn
// whole on a canvas, scaled to the recording's size.
function drawn(f, r, ts, at) {
  if (!w.canvas || w.canvas.width !== r.W || w.canvas.height !== r.H) { w.canvas = new OffscreenCanvas(r.W, r.H); w.g = w.canvas.getContext('2d'); }
  const g = w.g, W = r.W, H = r.H;
  let ok = false;
  try { if (f) { g.drawImage(f, 0, 0, W, H); ok = true; } } catch { ok = false; }
  if (!ok) { g.fillStyle = '#000'; g.fillRect(0, 0, W, H); }
  if (hasClock(w.board) && !w.drawnByPage) drawOverlay(g, W, H, w.board, overlayOpts(at));
  return new VideoFrame(w.canvas, { timestamp: ts, duration: FRAME_MS * 1000 });
}

// One frame of the recording: the picture `f` (or none) taken at `cap`
// (this thread's clock, ms). `camGap`: how long the camera sent nothing before it.
async function take(f, cap, camGap) {
  const r = w.rec;
  if (!r || r.closing || r.enc.state !== 'configured') return;
  const start = performance.now();
  if (r.t0 < 0) r.t0 = cap;
  const rel = Math.round((cap - r.t0) * 1000);
  if (!takesFrame(r.lastTs, rel)) return;
  // an encoder that cannot keep up loses single frames rather than falling ever further behind
  if (!keepFrame(r.enc.encodeQueueSize, r.dropRun)) { r.skipped++; r.dropRun++; return; }
  // Why the file has a hole here, for the benchmark: frames left out just
  // before (`left`), the camera's own hole before this frame (`cam` ms), how
  // long after it was taken this frame was made (`delay` ms), what the last
  // frame took (`prev` ms; `ph` its copy, overlay and blend).
  if (r.lastTs >= 0 && rel - r.lastTs > 2 * FRAME_MS * 1000 && r.gaps.length < 500) {
    r.gaps.push({ ms: (rel - r.lastTs) / 1000, left: r.dropRun, cam: Math.round(Math.min(camGap, 1e6)), delay: Math.round(start - cap), prev: r.prevMs, ph: w.ph && w.ph.map(Math.round) });
  }
  r.dropRun = 0;
  if (fillsGap(r.lastTs, rel) && r.last && keepFrame(r.enc.encodeQueueSize, 0)) encode(r, new VideoFrame(r.last, { timestamp: Math.round((r.lastTs + rel) / 2), duration: FRAME_MS * 1000 }), true);
  // the board's clock and the wall clock of the moment the picture was taken
  const at = Date.now() - (start - cap);
  // with no picture, the camera's last one again when it was YUV of this size
  const yuv = f ? YUV_FORMATS.includes(f.format) && f.visibleRect.width === r.W && f.visibleRect.height === r.H
    : !!w.raw && w.raw.W === r.W && w.raw.H === r.H;
  r.yuv = !!yuv;
  // a picture the page drew carries the scoreboard already
  const vf = w.drawnByPage && f && f.displayWidth === r.W && f.displayHeight === r.H
    ? new VideoFrame(f, { timestamp: rel, duration: FRAME_MS * 1000 })
    : yuv ? await composed(f, r, rel, at) : drawn(f, r, rel, at);
  // what one whole frame costs this thread, for the benchmark (the first 2000 frames)
  r.prevMs = Math.round(performance.now() - start);
  if (r.drawMs.length < 2000) r.drawMs.push(performance.now() - start);
  encode(r, vf, false);
  prepareSoon();
}

// Hands a frame to the encoder (and closes it); the last real one is kept for filling a slot.
function encode(r, vf, filled) {
  if (r.closing || r.enc.state !== 'configured') { vf.close(); return; }
  const ts = vf.timestamp, key = keyDue(r.lastKey, ts);
  if (key) r.lastKey = ts;
  r.lastTs = ts;
  try {
    r.enc.encode(vf, { keyFrame: key });
    r.frames++;
    if (filled) r.filled++;
    else { if (r.last) r.last.close(); r.last = vf.clone(); }
  } finally { vf.close(); }
}

// The thread's own 40 ms clock: a camera that sends nothing (frozen, or not
// yet started) still gets frames, its last picture or black, with the
// scoreboard of the moment.
function loop() {
  const now = performance.now(), late = now - w.due;
  // (pictures the page draws come at the page's pace: nothing to add to them)
  if (w.rec && !w.drawnByPage && stillDue(now, w.lastCap, late, w.taking)) {
    const cap = now - STILL_BACK;
    w.lastCap = cap;
    // the camera's last picture: its own copy (YUV), or the frame kept open (any other)
    make(async () => {
      const f = w.frame ? w.frame.clone() : null;
      try { await take(f, cap, Infinity); } finally { if (f) f.close(); }
    });
  }
  w.due = nextSlot(w.due, now, FRAME_MS);
  w.timer = setTimeout(loop, Math.max(0, w.due - performance.now()));
}

function begin(id) {
  // the recording takes the camera's size when it starts (720p when there is no picture yet)
  const { W, H } = w.size || { W: 1280, H: 720 };
  const mp4 = mimeOf(w.codec) === 'video/mp4';
  // MP4 with its index in front (kept in memory until the end, as the WebM is): a player jumps at once
  const muxer = mp4
    ? new Mp4Muxer({ target: new Mp4Target(), video: { codec: 'avc', width: W, height: H, frameRate: FPS }, fastStart: 'in-memory' })
    : new WebmMuxer({ target: new WebmTarget(), video: { codec: w.codec === 'vp09.00.10.08' ? 'V_VP9' : 'V_VP8', width: W, height: H, frameRate: FPS } });
  const r = { id, W, H, muxer, enc: null, t0: -1, lastTs: -1, lastKey: -Infinity, last: null, frames: 0, filled: 0, skipped: 0, drawMs: [], gaps: [], dropRun: 0, prevMs: 0, yuv: false, bytes: 0, told: 0, began: false, closing: false, error: '' };
  r.enc = new VideoEncoder({
    output(chunk, meta) {
      muxer.addVideoChunk(chunk, meta);
      r.bytes += chunk.byteLength;
      // the file's time starts at its first frame, which a busy encoder may deliver seconds later
      if (!r.began) { r.began = true; postMessage({ t: 'began', id, ago: performance.now() - r.t0 }); }
      // the main thread shows progress and waits for the first data: twice a second is enough
      const now = performance.now();
      if (now - r.told >= 500) { r.told = now; postMessage({ t: 'bytes', id, bytes: r.bytes }); }
    },
    error(e) { r.error = String((e && e.message) || e); },
  });
  r.enc.configure(encoderConfig(w.codec, W, H));
  w.rec = r;
}

async function end(id) {
  const r = w.rec;
  if (!r || r.id !== id) return;
  // the frames already taken by the camera up to now still go in
  await making;
  r.closing = true;
  w.rec = null;
  if (r.last) { r.last.close(); r.last = null; }
  let buffer = null;
  try {
    await r.enc.flush();
    r.enc.close();
    r.muxer.finalize();
    buffer = r.muxer.target.buffer;
  } catch (e) {
    postMessage({ t: 'failed', id, msg: r.error || String((e && e.message) || e) });
    return;
  }
  // a recording that got no frame at all is an empty file: nothing to keep
  if (!r.frames) buffer = new ArrayBuffer(0);
  postMessage({ t: 'done', id, buffer, frames: r.frames, filled: r.filled, skipped: r.skipped, drawMs: r.drawMs, gaps: r.gaps }, [buffer]);
}

function close() {
  clearTimeout(w.timer);
  try { if (w.reader) w.reader.cancel(); } catch { /* already ended */ }
  if (w.track) w.track.stop();
  if (w.frame) { w.frame.close(); w.frame = null; }
  self.close();
}

// The camera's frames: a stream the page made, or (where only this thread can
// make one, as in Safari) the camera's track itself; with neither, the page
// sends the pictures it draws one by one.
function frames(m) {
  if (m.frames) return m.frames;
  if (!m.track) { w.drawnByPage = true; return null; }
  w.track = m.track;
  return new MediaStreamTrackProcessor({ track: m.track, maxBufferSize: CAM_BUFFER }).readable;
}

self.onmessage = ({ data: m }) => {
  if (m.t === 'frame') { if (w.rec) arrived(m.frame); else m.frame.close(); return; }
  if (m.t === 'board') { w.board = m.board; w.mat = m.mat; w.matWord = m.matWord; w.boardSeq++; prepareSoon(); return; }
  if (m.t === 'start') {
    let readable;
    try { readable = frames(m); } catch (e) { postMessage({ t: 'nostart', msg: String((e && e.message) || e) }); return; }
    w.codec = m.codec || 'vp8';
    postMessage({ t: 'ready' });
    if (readable) readFrames(readable);
    w.due = performance.now();
    loop();
    return;
  }
  const id = m.id;
  chain = chain.then(() => {
    if (m.t === 'rec') { if (!w.rec) begin(id); } else if (m.t === 'stop') return end(id);
    else if (m.t === 'close') close();
  }).catch(e => postMessage({ t: 'failed', id, msg: String((e && e.message) || e) }));
};
