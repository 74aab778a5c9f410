// The recorder's own thread. The remote redraws its desk on every key press,
// and a frame drawn between two redraws of the main thread came late or not
// at all (the picture stuttered around key presses). Here the camera frames
// arrive by themselves, the scoreboard is drawn over them on a 40 ms clock of
// this thread, and each recording is encoded and packed into a WebM that
// carries its length and a seek index from the start. The main thread only
// sends the board when it changes and says when a recording starts and ends.
//
// The build bundles this file apart from the application (the engine comes
// from the page's own engine script) and the page starts it from a Blob URL,
// so it also runs from a page opened as a file.
//
// Messages in:  {t:'start', frames: ReadableStream<VideoFrame>, codec}
//               {t:'board', board, mat, matWord}   {t:'rec', id}   {t:'stop', id}   {t:'close'}
// Messages out: {t:'began', id, ago}  {t:'bytes', id, bytes}  {t:'done', id, buffer, frames, skipped, drawMs, gaps}  {t:'failed', id, msg}
import { Muxer, ArrayBufferTarget } from 'webm-muxer';
import { drawOverlay, overlayZones } from './video-overlay.js';
import { hasClock, clockText } from './mat.js';
import { FRAME_MS, FPS, BITRATE, keepFrame, nextSlot, keyDue } from './video-rules.js';
import { overlayPlanes, blendPlanes, YUV_FORMATS } from './video-yuv.js';

const w = { canvas: null, g: null, ov: null, og: null, planes: null, buf: null, shown: '', boardSeq: 0, frame: null, camSeq: 0, reader: null, board: null, mat: 0, matWord: '', codec: 'vp8', rec: null, due: 0, timer: 0, busy: false };
// Messages that change a recording run one after another: a stop waits for
// the encoder's last frames, and a close waits for that stop.
let chain = Promise.resolve();

async function readFrames(readable) {
  w.reader = readable.getReader();
  for (;;) {
    let r;
    try { r = await w.reader.read(); } catch { break; }
    if (r.done) break;
    if (w.frame) w.frame.close();     // only the newest camera picture is kept
    w.frame = r.value;
    w.camSeq++;
  }
}

const overlayOpts = () => { const now = Date.now(); return { mat: w.mat, matWord: w.matWord, now, wall: now }; };

// The camera's YUV picture with the overlay blended into the pixels it
// covers. The overlay is drawn again only when what it shows changes (the
// board, the clock's text, the second of the wall clock and the ruler): a
// second of the bout redraws it about twice, every other frame reuses it.
// It is drawn and read only inside its two zones (the scoreboard and the
// record sheet): looking for what was drawn on the whole frame after every
// key press held a frame up by 60–170 ms on a busy machine.
async function composed(f, r, ts) {
  const W = r.W, H = r.H, size = f.allocationSize();
  const t0 = performance.now();
  // one buffer for every frame (a new VideoFrame copies what it is given):
  // 1.4 MB of garbage 25 times a second brings the collector's pauses into the picture
  if (!w.buf || w.buf.length !== size) w.buf = new Uint8Array(size);
  const buf = w.buf;
  const layout = await f.copyTo(buf);
  const t1 = performance.now();
  let t2 = t1;
  if (hasClock(w.board)) {
    const o = overlayOpts();
    const shown = w.boardSeq + '|' + clockText(w.board, o.now) + '|' + Math.floor(o.now / 1000);
    if (!w.ov || w.ov.width !== W || w.ov.height !== H) { w.ov = new OffscreenCanvas(W, H); w.og = w.ov.getContext('2d', { willReadFrequently: true }); w.shown = ''; }
    if (shown !== w.shown) {
      const g = w.og, zones = overlayZones(W, H);
      for (const z of zones) g.clearRect(...z);
      drawOverlay(g, W, H, w.board, o);
      w.planes = zones.map(z => overlayPlanes(g.getImageData(...z).data, z));
      w.shown = shown;
    }
    t2 = performance.now();
    for (const p of w.planes) blendPlanes(buf, f.format, layout, p);
  }
  w.ph = [t1 - t0, t2 - t1, performance.now() - t2];
  return new VideoFrame(buf, { format: f.format, codedWidth: W, codedHeight: H, layout, timestamp: ts, duration: FRAME_MS * 1000, colorSpace: f.colorSpace });
}

// Any other picture (an RGB camera, a change of size, no picture yet): drawn
// whole on a canvas, scaled to the recording's size.
function drawn(f, r, ts) {
  if (!w.canvas || w.canvas.width !== r.W || w.canvas.height !== r.H) { w.canvas = new OffscreenCanvas(r.W, r.H); w.g = w.canvas.getContext('2d'); }
  const g = w.g, W = r.W, H = r.H;
  let ok = false;
  try { if (f) { g.drawImage(f, 0, 0, W, H); ok = true; } } catch { ok = false; }
  if (!ok) { g.fillStyle = '#000'; g.fillRect(0, 0, W, H); }
  if (hasClock(w.board)) drawOverlay(g, W, H, w.board, overlayOpts());
  return new VideoFrame(w.canvas, { timestamp: ts, duration: FRAME_MS * 1000 });
}

async function frame(at, late) {
  const r = w.rec;
  if (!r || r.closing || r.enc.state !== 'configured') return;
  // an encoder that cannot keep up loses single frames rather than falling ever further behind
  if (!keepFrame(r.enc.encodeQueueSize, r.dropRun)) { r.skipped++; r.dropRun++; return; }
  if (r.t0 < 0) r.t0 = at;
  const ts = Math.round((at - r.t0) * 1000);
  if (ts <= r.lastTs) return;
  // Why the file has a hole here, for the benchmark: frames left out just
  // before (`left`), this slot's clock late by `late` ms, the frames before it
  // with the camera's picture unchanged (`still`), what the last frame took
  // (`prev` ms; `ph` its copy, overlay and blend).
  if (r.lastTs >= 0 && ts - r.lastTs > 2 * FRAME_MS * 1000 && r.gaps.length < 500) r.gaps.push({ ms: (ts - r.lastTs) / 1000, left: r.dropRun, late: Math.round(late), still: r.still, prev: r.prevMs, ph: w.ph && w.ph.map(Math.round) });
  if (w.camSeq === r.cam) r.still++; else { r.still = 0; r.cam = w.camSeq; }
  r.dropRun = 0;
  // its own handle on the picture: the camera's next frame closes the kept one meanwhile
  const f = w.frame ? w.frame.clone() : null;
  let vf;
  try {
    const yuv = f && YUV_FORMATS.includes(f.format) && f.visibleRect.width === r.W && f.visibleRect.height === r.H;
    vf = yuv ? await composed(f, r, ts) : drawn(f, r, ts);
  } finally { if (f) f.close(); }
  // what one whole frame costs this thread, for the benchmark (the last 2000 frames)
  r.prevMs = Math.round(performance.now() - at);
  if (r.drawMs.length < 2000) r.drawMs.push(performance.now() - at);
  if (r.closing || r.enc.state !== 'configured') { vf.close(); return; }
  const key = keyDue(r.lastKey, ts);
  if (key) r.lastKey = ts;
  r.lastTs = ts;
  try { r.enc.encode(vf, { keyFrame: key }); r.frames++; } finally { vf.close(); }
}

async function loop() {
  const at = performance.now();
  try { await frame(at, at - w.due); } catch { /* a frame lost; the next one comes */ }
  w.due = nextSlot(w.due, performance.now(), FRAME_MS);
  w.timer = setTimeout(loop, Math.max(0, w.due - performance.now()));
}

function begin(id) {
  // the recording takes the camera's size when it starts (720p when there is no picture yet)
  const f = w.frame;
  const W = f ? f.visibleRect.width & ~1 : 1280, H = f ? f.visibleRect.height & ~1 : 720;
  const muxer = new Muxer({
    target: new ArrayBufferTarget(),
    video: { codec: w.codec === 'vp09.00.10.08' ? 'V_VP9' : 'V_VP8', width: W, height: H, frameRate: FPS },
  });
  const r = { id, W, H, muxer, enc: null, t0: -1, lastTs: -1, lastKey: -Infinity, frames: 0, skipped: 0, drawMs: [], gaps: [], dropRun: 0, cam: -1, still: 0, bytes: 0, told: 0, began: false, closing: false, error: '' };
  r.enc = new VideoEncoder({
    output(chunk, meta) {
      muxer.addVideoChunk(chunk, meta);
      r.bytes += chunk.byteLength;
      // the file's time starts at the first frame taken, which a busy encoder may deliver seconds later
      if (!r.began) { r.began = true; postMessage({ t: 'began', id, ago: performance.now() - r.t0 }); }
      // the main thread shows progress and waits for the first data: twice a second is enough
      const now = performance.now();
      if (now - r.told >= 500) { r.told = now; postMessage({ t: 'bytes', id, bytes: r.bytes }); }
    },
    error(e) { r.error = String((e && e.message) || e); },
  });
  r.enc.configure({ codec: w.codec, width: W, height: H, bitrate: BITRATE, framerate: FPS, latencyMode: 'realtime' });
  w.rec = r;
}

async function end(id) {
  const r = w.rec;
  if (!r || r.id !== id) return;
  r.closing = true;
  w.rec = null;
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
  postMessage({ t: 'done', id, buffer, frames: r.frames, skipped: r.skipped, drawMs: r.drawMs, gaps: r.gaps }, [buffer]);
}

function close() {
  clearTimeout(w.timer);
  try { if (w.reader) w.reader.cancel(); } catch { /* already ended */ }
  if (w.frame) { w.frame.close(); w.frame = null; }
  self.close();
}

self.onmessage = ({ data: m }) => {
  if (m.t === 'board') { w.board = m.board; w.mat = m.mat; w.matWord = m.matWord; w.boardSeq++; return; }
  if (m.t === 'start') {
    w.codec = m.codec || 'vp8';
    readFrames(m.frames);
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
