// Match video on the mat remote: the camera of this window, the canvas that
// burns the mini scoreboard and the record sheet into every frame, one file
// per bout from its first start to 3 s after its end, and where each file
// goes (the hall server's archive, a chosen folder, or the downloads). The
// rules live in video-rules.js; this file holds the media and the DOM work:
// the video bar and camera box of the remote, the replay and the list.
import { html, raw } from '../secretary/html.js';
import { ui, render, toast, saveFile } from '../secretary/shell.js';
import { state, catList, words, sportOf } from '../data/state.js';
import { store } from '../data/store.js';
import { hasClock, mainLabel } from './bout.js';
import * as V from './video-rules.js';
import { drawOverlay } from './video-overlay.js';
import fixWebmDuration from 'fix-webm-duration';

// The engine's own script, the second of the page's own scripts (the order
// pageHtml writes them in): the recorder's thread runs it in front of its
// code. Read from the document when a recording starts, so it also works on a
// page from the hall server, which keeps no copy of its parts.
const engineScript = () => { const s = globalThis.document && document.querySelectorAll('script[data-own]')[0]; return s ? s.textContent : null; };

const LS = (() => { try { return globalThis.localStorage || null; } catch { return null; } })();

// The camera state of this window; never stored (options aside).
export const cam = {
  on: false, mat: 0, stream: null, source: null, canvas: null, g: null, output: null, frameTimer: 0,
  worker: null, codec: '', sent: '', recId: 0, stopped: null,
  recorder: null, current: null, list: [], endSeen: 0,
  auto: V.readOpt(LS, 'auto'), autoCam: V.readOpt(LS, 'autoCam'), dev: V.readOpt(LS, 'dev'),
  manualOff: false, busy: false, lastCheck: 0, lastFail: 0, nextWatch: 0,
  dir: null, dirName: '', cams: [], box: null, layer: null,
};

function setOpt(name, v) {
  cam[name] = v;
  try { LS.setItem(V.OPTS[name][0], typeof v === 'boolean' ? (v ? '1' : '0') : v); } catch { /* private mode: this tab only */ }
}

const boardOf = mat => state.tatami['t' + mat] || null;
const curMat = () => Math.max(1, +ui.tat || 1);
const hallInfo = () => { const s = store(); return s && s.mode === 'hall' ? s.info : null; };
const storeMode = () => (store() ? store().mode : '');
const onServerPc = () => V.saveRoute(storeMode(), hallInfo(), false) === 'server';
const secureAddr = mat => V.secureAddress(storeMode(), hallInfo(), typeof location !== 'undefined' ? location : null, mat);
const hasPicker = () => typeof window !== 'undefined' && window.isSecureContext && typeof window.showDirectoryPicker === 'function';

// The camera is possible here: a secure page that may capture and record.
export function possible() {
  return typeof window !== 'undefined' && !!window.isSecureContext && !!(navigator.mediaDevices && navigator.mediaDevices.getUserMedia) &&
    typeof MediaRecorder !== 'undefined';
}

// ---- camera on and off --------------------------------------------------------

async function camOn(mat, automatic) {
  const w = words();
  if (!possible()) {
    if (automatic) return false;
    const addr = secureAddr(mat);
    if (addr) {
      toast('Камера работает только на защищённом адресе пульта — открываю его. Браузер предупредит о сертификате: нажмите «Дополнительно» → «Перейти на сайт».', 8000);
      setTimeout(() => { location.href = addr; }, 1500);
    } else {
      toast('Браузер даёт камеру только на защищённом адресе. Откройте пульт ковра по QR-коду из раздела «Подключение устройств» (адрес начинается с https) или на компьютере с сервером зала.', 10000);
    }
    return false;
  }
  // the recording's own pace: frames the recorder would not take cost the camera, the
  // browser and the preview CPU the encoder needs on a busy machine
  const video = { width: { ideal: 1280 }, height: { ideal: 720 }, frameRate: { ideal: V.FPS } };
  if (cam.dev) video.deviceId = { exact: cam.dev };
  let stream;
  try {
    stream = await navigator.mediaDevices.getUserMedia({ video, audio: false });
  } catch (e) {
    cam.lastFail = Date.now();
    if (!automatic) {
      const refused = e && (e.name === 'NotAllowedError' || e.name === 'SecurityError');
      toast('Камера не включилась: ' + (refused ? 'браузер не дал разрешения. Разрешите доступ к камере в адресной строке.' : 'камера не найдена или занята другой программой.'), 8000);
    }
    return false;
  }
  if (cam.on) { for (const t of stream.getTracks()) t.stop(); return false; }   // another start won the race
  Object.assign(cam, { on: true, mat, stream, manualOff: false });
  for (const t of stream.getVideoTracks()) {
    t.addEventListener('ended', () => {
      if (!cam.on || cam.stream !== stream) return;
      camOff();
      // no automatic look at once (the camera may still be listed while it goes);
      // a camera plugged in again comes back by the device change
      cam.lastCheck = Date.now();
      toast('Камера отключена от компьютера. Видеозапись остановлена.', 6000);
    });
  }
  const codec = await workerCodec();
  if (!cam.on || cam.stream !== stream) return false;          // switched off meanwhile
  // the thread takes the camera's frames itself; where it cannot, the canvas drawn here
  let threaded = codec ? await startWorker(stream, codec) : null, drawn = !threaded;
  if (drawn && codec && cam.on && cam.stream === stream) threaded = await startWorker(null, codec);
  if (!cam.on || cam.stream !== stream) { if (threaded) threaded.postMessage({ t: 'close' }); return false; }
  if (threaded) {
    threaded.onmessage = ({ data: m }) => onWorker(m);
    Object.assign(cam, { worker: threaded, codec, output: stream, sent: '' });
    sendBoard();
  }
  if (drawn) {
    // The canvas is drawn here, the scoreboard with it; the thread packs its
    // frames (a file with its length and index), or without one the browser's recorder films it.
    const src = document.createElement('video');
    src.muted = true; src.playsInline = true; src.srcObject = stream;
    src.play().catch(() => {});
    const cv = document.createElement('canvas');
    cv.width = 1280; cv.height = 720;
    Object.assign(cam, { source: src, canvas: cv, g: cv.getContext('2d') });
    cam.frameTimer = setInterval(drawFrame, V.FRAME_MS);
    cam.output = typeof cv.captureStream === 'function' ? cv.captureStream(V.FPS) : stream;
  }
  makeBox();
  status();
  render();
  toast((automatic ? 'Камера подключена — видеозапись включилась автоматически: ' : 'Видеозапись включена: ') +
    'каждая схватка ' + w.matGen + ' ' + mat + ' запишется отдельно.', 5000);
  return true;
}

// A running recording is still finished and saved; the streams go.
function camOff() {
  stopRec();
  clearInterval(cam.frameTimer);
  // the thread finishes the recording it holds first, then ends itself
  if (cam.worker) cam.worker.postMessage({ t: 'close' });
  if (cam.stream) for (const t of cam.stream.getTracks()) t.stop();
  if (cam.source) cam.source.srcObject = null;
  Object.assign(cam, { on: false, frameTimer: 0, stream: null, source: null, canvas: null, g: null, output: null, worker: null, codec: '', sent: '' });
  if (cam.box) { cam.box.remove(); cam.box = null; }
  render();
}

// Automatic start: on watch passes while the camera is off, and forced on a
// change of the connected devices or when the switch is turned on.
async function autoStart(forced, now = Date.now()) {
  const gate = V.autoStartGate(cam, ui.route === 'tatami' && +ui.tat > 0, possible(), forced, now);
  if (gate.check) cam.lastCheck = now;
  if (!gate.go) return;
  cam.busy = true;
  try {
    const devs = (await navigator.mediaDevices.enumerateDevices()).filter(d => d.kind === 'videoinput');
    cam.cams = devs;
    if (!devs.length) return;
    if (cam.dev && devs.some(d => d.deviceId) && !devs.some(d => d.deviceId === cam.dev)) setOpt('dev', '');
    await camOn(curMat(), true);
  } catch { /* the next look tries again */ } finally { cam.busy = false; }
}

if (typeof navigator !== 'undefined' && navigator.mediaDevices && navigator.mediaDevices.addEventListener) {
  navigator.mediaDevices.addEventListener('devicechange', () => { cam.lastFail = 0; autoStart(true); });
}

// ---- the recorder thread -----------------------------------------------------------

// The thread needs the browser's video encoder, offscreen canvases and the
// page's own engine script; where one is missing, the canvas is drawn on this
// thread and the browser's recorder films it. Its pictures are the camera's
// frames as a stream (MediaStreamTrackProcessor, made here or, where only a
// worker may make one, by the thread from the camera's track), else the
// canvas drawn here, sent frame by frame.
async function workerCodec() {
  const g = globalThis;
  if (typeof __VIDEO_WORKER__ === 'undefined' || !engineScript() || typeof g.Worker !== 'function' ||
      typeof g.VideoEncoder !== 'function' || typeof g.VideoFrame !== 'function' || typeof g.OffscreenCanvas !== 'function') return '';
  for (const codec of V.CODECS) {
    try {
      const r = await g.VideoEncoder.isConfigSupported(V.encoderConfig(codec, 1280, 720));
      if (r && r.supported) return codec;
    } catch { /* ask the next */ }
  }
  return '';
}

// The started thread, or null when it cannot have the camera's frames.
// Without a stream the thread packs the frames this thread draws.
async function startWorker(stream, codec) {
  let url = '', wk = null;
  try {
    url = URL.createObjectURL(new Blob(['self.window = self;\n', engineScript(), '\n', __VIDEO_WORKER__], { type: 'text/javascript' }));
    wk = new Worker(url);
    const answer = new Promise(resolve => {
      wk.onmessage = ({ data: m }) => { if (m.t === 'ready' || m.t === 'nostart') resolve(m.t === 'ready'); };
      wk.onerror = () => resolve(false);
    });
    const track = stream && stream.getVideoTracks()[0];
    if (!track) wk.postMessage({ t: 'start', codec });
    else if (typeof MediaStreamTrackProcessor === 'function') {
      const frames = new MediaStreamTrackProcessor({ track, maxBufferSize: V.CAM_BUFFER }).readable;
      wk.postMessage({ t: 'start', frames, codec }, [frames]);
    } else {
      // Safari makes the frame stream only in a worker: the thread gets its own copy of the track
      // (a browser that cannot hand a camera track to a worker refuses here)
      const own = track.clone();
      try { wk.postMessage({ t: 'start', track: own, codec }, [own]); } catch (e) { own.stop(); throw e; }
    }
    if (await answer) return wk;
  } catch { /* the page's own canvas below */ } finally {
    // the thread has read its code by the time its first message is handled
    if (url) setTimeout(() => URL.revokeObjectURL(url), 60000);
  }
  if (wk) wk.terminate();
  return null;
}

// The board goes to the thread when it changed: a few hundred bytes per key press.
function sendBoard() {
  if (!cam.worker) return;
  const b = boardOf(cam.mat);
  const msg = { t: 'board', board: b, mat: cam.mat, matWord: words().mat };
  const text = JSON.stringify(msg);
  if (text === cam.sent) return;
  cam.sent = text;
  cam.worker.postMessage(msg);
}

function onWorker(m) {
  const cur = cam.current && cam.current.id === m.id ? cam.current : (cam.stopped && cam.stopped.id === m.id ? cam.stopped : null);
  if (!cur) return;
  if (m.t === 'began') cur.began = Date.now() - Math.max(0, Math.round(m.ago || 0));   // whole ms, as every time the server keeps
  else if (m.t === 'bytes') cur.bytes = m.bytes;
  else if (m.t === 'done') { cur.sealed = true; finish(cur, m.buffer.byteLength ? [m.buffer] : []); } else if (m.t === 'failed') {
    finish(cur, []);
    toast('Видео схватки не записалось: браузер не смог сжать видео. Следующая схватка запишется заново.', 7000);
  }
}

// ---- the frame ----------------------------------------------------------------

function drawFrame() {
  const cv = cam.canvas, g = cam.g, src = cam.source;
  if (!cv || !g) return;
  const W = (src && src.videoWidth) || 1280, H = (src && src.videoHeight) || 720;
  if (cv.width !== W) cv.width = W;
  if (cv.height !== H) cv.height = H;
  let drawn = false;
  try { if (src && src.readyState >= 2) { g.drawImage(src, 0, 0, W, H); drawn = true; } } catch { drawn = false; }
  if (!drawn) { g.fillStyle = '#000'; g.fillRect(0, 0, W, H); }
  const b = boardOf(cam.mat);
  const now = Date.now();
  if (hasClock(b)) drawOverlay(g, W, H, b, { mat: cam.mat, matWord: words().mat, now, wall: now });
  // the recorder thread packs what is drawn, while a recording runs
  if (cam.worker && cam.current && !cam.current.stopping) {
    try {
      const f = new VideoFrame(cv, { timestamp: Math.round(performance.now() * 1000) });
      cam.worker.postMessage({ t: 'frame', frame: f }, [f]);
    } catch { /* a frame lost; the next one comes */ }
  }
}

// ---- recordings ---------------------------------------------------------------

function startRec(fields) {
  if (!cam.output || cam.current) return false;
  if (cam.worker) {
    const id = ++cam.recId;
    cam.current = Object.assign({ id, start: Date.now(), mime: V.mimeOf(cam.codec), mat: cam.mat }, fields);
    cam.recorder = null;
    cam.endSeen = 0;
    sendBoard();
    cam.worker.postMessage({ t: 'rec', id });
    status();
    return true;
  }
  const mime = V.pickMime(m => MediaRecorder.isTypeSupported(m));
  let rec;
  try {
    rec = mime ? new MediaRecorder(cam.output, { mimeType: mime, videoBitsPerSecond: V.BITRATE }) : new MediaRecorder(cam.output);
  } catch {
    toast('Запись не поддерживается этим браузером. Используйте Chrome или Edge.', 6000);
    return false;
  }
  const chunks = [];
  const cur = Object.assign({ start: Date.now(), mime: mime || 'video/webm', mat: cam.mat }, fields);
  rec.ondataavailable = e => { if (e.data && e.data.size) { chunks.push(e.data); cur.bytes = (cur.bytes || 0) + e.data.size; } };
  // The recorder's clock starts when it really began (later than asked on a
  // busy machine): the length written into the file is counted from there.
  rec.onstart = () => { cur.began = Date.now(); };
  rec.onstop = () => finish(cur, chunks);
  cam.recorder = rec;
  cam.current = cur;
  cam.endSeen = 0;
  rec.start(V.SLICE_MS);
  status();
  return true;
}

function stopRec() {
  const r = cam.recorder, cur = cam.current;
  if (!cur || cur.stopping) return;
  if (cur.id) {
    cur.stopping = true;
    cur.end = Date.now();
    cam.stopped = cur;
    cam.worker.postMessage({ t: 'stop', id: cur.id });
    status();
    return;
  }
  if (!r) return;
  cur.stopping = true;
  cur.end = Date.now();
  try { r.stop(); } catch { finish(cur, []); }
  status();
}

// The recorder writes its WebM in pieces without a length: players then show
// no duration and cannot jump. The length is written into the file before
// it is kept, uploaded or saved.
async function seekable(chunks, cur, end) {
  const blob = new Blob(chunks, { type: cur.mime });
  // the recorder thread's files carry their length and seek index already
  if (cur.sealed || V.extOf(cur.mime) !== 'webm' || !blob.size) return blob;
  // a start event that came after the stop (a loaded machine) tells nothing: the asked start then
  const from = cur.began && cur.began < end ? cur.began : cur.start;
  try { return await fixWebmDuration(blob, Math.max(1, end - from), { logger: false }); } catch { return blob; }
}

async function finish(cur, chunks) {
  const end = cur.end || Date.now();
  const blob = await seekable(chunks, cur, end);
  const rec = Object.assign({}, cur, { blob, end, url: URL.createObjectURL(blob) });
  delete rec.stopping;
  delete rec.sealed;
  if (cam.stopped === cur) cam.stopped = null;
  rec.file = V.fileName(rec, words().mat);
  const { list, dropped } = V.pushRec(cam.list, rec);
  cam.list = list;
  for (const d of dropped) URL.revokeObjectURL(d.url);
  if (cam.current === cur) { cam.current = null; cam.recorder = null; }
  status();
  refreshList();
  if (!blob.size) return;                 // the recorder delivered nothing: no file to keep
  const where = V.saveRoute(storeMode(), hallInfo(), cam.auto);
  if (where === 'server') upload(rec, 1);
  else if (where === 'device') saveHere(rec);
}

// The hall server keeps it for 7 days; it takes videos only from its own computer.
async function upload(rec, attempt) {
  try {
    const r = await fetch('/api/video?' + V.uploadQuery(rec), { method: 'POST', body: rec.blob, headers: { 'Content-Type': rec.mime } });
    const j = await r.json().catch(() => null);
    if (r.ok && j && j.ok) { rec.arch = j.file; refreshList(); return; }
  } catch { /* try again below */ }
  if (attempt < V.UPLOAD_TRIES) { setTimeout(() => upload(rec, attempt + 1), V.UPLOAD_GAP); return; }
  toast('Видео схватки не сохранилось в архив программы. Сохраните его вручную в «Записи».', 7000);
  if (cam.auto) saveHere(rec);
}

// On this device: into the chosen folder (a sub-folder per day), else a download.
async function saveHere(rec) {
  if (cam.dir) {
    try {
      let perm = await cam.dir.queryPermission({ mode: 'readwrite' });
      if (perm !== 'granted') perm = await cam.dir.requestPermission({ mode: 'readwrite' });
      if (perm === 'granted') {
        const day = V.dayFolder(rec.start);
        const sub = await cam.dir.getDirectoryHandle(day, { create: true });
        const fh = await sub.getFileHandle(rec.file, { create: true });
        const wr = await fh.createWritable();
        await wr.write(rec.blob);
        await wr.close();
        rec.saved = true;
        rec.where = cam.dirName + '/' + day;
        refreshList();
        return;
      }
    } catch { /* no access: the download below */ }
  }
  if (await saveFile(rec.file, rec.blob)) { rec.saved = true; refreshList(); }
}

// ---- the folder handle (browser database "dm-viddir") ---------------------------

function dirDb(fn) {
  return new Promise((resolve, reject) => {
    const rq = indexedDB.open('dm-viddir', 1);
    rq.onupgradeneeded = () => rq.result.createObjectStore('h');
    rq.onerror = () => reject(rq.error);
    rq.onsuccess = () => {
      const db = rq.result;
      const tx = db.transaction('h', fn ? 'readwrite' : 'readonly');
      const os = tx.objectStore('h');
      const op = fn ? fn(os) : os.get('dir');
      tx.oncomplete = () => { db.close(); resolve(op && op.result); };
      tx.onerror = () => { db.close(); reject(tx.error); };
    };
  });
}

if (typeof indexedDB !== 'undefined' && typeof window !== 'undefined' && window.isSecureContext) {
  dirDb().then(h => { if (h && h.kind === 'directory') { cam.dir = h; cam.dirName = h.name; } }, () => {});
}

async function pickDir() {
  let h;
  try { h = await window.showDirectoryPicker({ id: 'dm-video', mode: 'readwrite' }); } catch { return; }   // cancelled
  cam.dir = h;
  cam.dirName = h.name;
  try { await dirDb(os => os.put(h, 'dir')); } catch { /* kept for this tab */ }
  toast('Видео схваток будет сохраняться в папку «' + h.name + '» на этом устройстве', 5000);
  listView();
}

// ---- the watch loop -----------------------------------------------------------

export function watch(now) {
  if (!cam.on) { autoStart(false, now); return; }
  sendBoard();
  const b = boardOf(cam.mat);
  const step = V.watchStep(cam.current, cam.list, cam.endSeen, b, now);
  cam.endSeen = step.endSeen;
  if (step.act === 'stop') stopRec();
  else if (step.act === 'start') startRec(V.boutFields(b, catList().find(c => c.id === b.catId)));
  status();
}

// Every 700 ms on average from the shell's 150 ms loop.
function tick(now) {
  if (now < cam.nextWatch) return;
  cam.nextWatch = now - cam.nextWatch > V.WATCH_MS ? now + V.WATCH_MS : cam.nextWatch + V.WATCH_MS;
  watch(now);
}

// A redraw follows every board write of the remote: a called or removed pair
// ends the recording of the one before at once, not at the next pass.
function keyCheck() {
  const cur = cam.current;
  if (cam.on && cur && !cur.manual && !cur.stopping && V.recKey(boardOf(cam.mat)) !== cur.key) stopRec();
}

// ---- the remote's video bar and camera box ---------------------------------------

const chk = on => raw(on ? ' checked' : '');

function barView(mat) {
  const w = words();
  let main;
  if (cam.on && cam.mat === mat) {
    main = html`<span class="chip vid-on">● Видеозапись ${w.matGen} ${mat} включена</span>
      <button type="button" class="lnk" data-act="vidReplay">Повтор последней</button>
      <button type="button" class="lnk" data-act="vidList">Все записи</button>`;
  } else if (cam.on) {
    main = html`<span>Камера пишет ${w.matAcc.toLowerCase()} ${cam.mat}</span>
      <button type="button" class="btn sm" data-act="vidMove">Перевести камеру на ${w.matAcc} ${mat}</button>`;
  } else if (!possible() && secureAddr(mat)) {
    main = html`<a class="btn sm" href="${secureAddr(mat)}">🎥 Видеозапись: открыть защищённый адрес пульта</a>
      <span class="muted">камера и запись на этом устройстве работают только на нём</span>`;
  } else {
    main = html`<button type="button" class="btn sm" data-act="vidOn" data-t="${mat}">🎥 Включить видеозапись схваток</button>`;
  }
  return html`${main}<label class="vid-auto"><input type="checkbox" data-act="vidAutoToggle"${chk(cam.autoCam)}> включать автоматически, когда подключена камера</label>`;
}

// The preview: the captured canvas, or with the recorder thread the camera
// itself (the board is on the remote's own screen).
function makeBox() {
  const box = document.createElement('div');
  box.className = 'vidbox';
  box.setAttribute('data-persist', '');
  box.innerHTML = String(html`<video class="vid-prev" muted autoplay playsinline></video>
    <div class="vid-st"></div>
    <div class="vid-btns"><button type="button" class="btn xs" data-act="vidReplay">Повтор</button><button type="button" class="btn xs" data-act="vidList">Записи</button><button type="button" class="btn xs vid-rt" data-act="vidRecToggle">● Запись</button><button type="button" class="btn xs" data-act="vidOff" title="Выключить камеру">✕</button></div>`);
  const v = box.querySelector('video');
  v.muted = true;
  v.srcObject = cam.output;
  v.play().catch(() => {});
  cam.box = box;
}

function placeBox() {
  const box = cam.box;
  if (!box) return;
  const slot = ui.route === 'tatami' ? document.getElementById('vidslot') : null;
  if (slot) { if (box.parentNode !== slot) slot.appendChild(box); box.hidden = false; } else {
    box.hidden = true;
    if (!box.isConnected) document.body.appendChild(box);
  }
}

function status() {
  if (!cam.box) return;
  const cur = cam.current && !cam.current.stopping ? cam.current : null;
  const n = ' · записей: ' + cam.list.length;
  const st = String(cur ? html`<b class="vid-rec">● ЗАПИСЬ</b> ${cur.title}${n}` : html`Камера ${words().matGen} ${cam.mat}: ждёт «${mainLabel(sportOf())[0]}»${n}`);
  const el = cam.box.querySelector('.vid-st');
  if (el.innerHTML !== st) el.innerHTML = st;
  const btn = cam.box.querySelector('.vid-rt');
  const label = cur ? '■ Стоп' : '● Запись';
  if (btn.textContent !== label) btn.textContent = label;
}

// ---- replay and the list (a layer of their own: the remote keeps redrawing) -----

export function openLayer(kind, inner) {
  closeLayer();
  const el = document.createElement('div');
  el.className = 'vidlayer';
  el.dataset.act = 'vidClose';
  el.dataset.kind = kind;
  el.innerHTML = String(html`<div class="vidlayer-box">${inner}</div>`);
  document.body.appendChild(el);
  cam.layer = el;
  return el;
}

function closeLayer() {
  if (!cam.layer) return;
  const v = cam.layer.querySelector('video');
  if (v) { v.pause(); v.removeAttribute('src'); }
  cam.layer.remove();
  cam.layer = null;
}

const SPEEDS = [['0.25', '×0,25'], ['0.5', '×0,5'], ['1', '×1']];

// The player of a replay, here and at the chief judge's table: the title, the
// video and the jury's controls (5 s jumps, slowed down); `save` ends the row.
export function playerView(title, cat, save) {
  return html`<div class="vid-h"><div><b>${title}</b><small>${cat}</small></div>
      <button type="button" class="btn xs" data-act="vidClose" data-x="1">✕</button></div>
    <video class="vid-play" controls autoplay playsinline muted></video>
    <div class="vid-ctl"><button type="button" class="btn" data-act="vidJump" data-s="-${V.JUMP_S}">⟲ ${V.JUMP_S} с</button>
      ${SPEEDS.map(([r, l]) => html`<button type="button" class="btn${r === '1' ? ' on' : ''}" data-act="vidSpeed" data-r="${r}">${l}</button>`)}
      <button type="button" class="btn" data-act="vidJump" data-s="${V.JUMP_S}">${V.JUMP_S} с ⟳</button>
      ${save}</div>`;
}

export function playSrc(v, src) {
  // Pieced recordings often carry no duration: seek far once, then back to 0.
  v.onloadedmetadata = () => {
    if (v.duration === Infinity) {
      v.ontimeupdate = () => { v.ontimeupdate = null; v.currentTime = 0; v.play().catch(() => {}); };
      v.currentTime = 1e101;
    } else v.play().catch(() => {});
  };
  v.src = src;
}

function replay(rec) {
  rec = rec || cam.list[0];
  if (!rec) { toast('Записей пока нет', 3000); return; }
  const el = openLayer('replay', playerView(rec.title, rec.cat, html`<button type="button" class="btn" data-act="vidSaveFile">Сохранить файл</button>`));
  el.rec = rec;
  playSrc(el.querySelector('video'), rec.url);
}

function savedNote(rec) {
  if (rec.arch) return ', в архиве';
  if (rec.where) return ', в папке ' + rec.where;
  return rec.saved ? ', сохранено' : '';
}

function listView() {
  const w = words();
  const server = onServerPc();
  const note = server
    ? 'Каждая запись сохраняется в папку программы «arhiv/video» и хранится там 7 дней. Здесь — последние 40 для быстрого пересмотра.'
    : cam.auto
      ? 'Каждая схватка сохраняется на этом устройстве' + (cam.dir ? ' в папку «' + cam.dirName + '» (по дням)' : ' в папку «Загрузки»') + '. Здесь — последние 40 для быстрого пересмотра.'
      : 'Хранятся, пока открыта эта вкладка (последние 40). Сохраните нужные файлом.';
  const rows = cam.list.map((r, i) => html`<li><span class="vid-t">${V.hhmm(r.start)}</span>
    <span class="vid-n"><b>${r.title}</b><small>${r.cat}, ${V.lengthSec(r)} с${savedNote(r)}</small></span>
    <button type="button" class="btn xs" data-act="vidPlay" data-i="${i}">Смотреть</button>
    <button type="button" class="btn xs" data-act="vidSave" data-i="${i}"${raw(r.saved || r.where ? ' disabled' : '')}>${r.saved || r.where ? 'Сохранено' : 'Сохранить'}</button></li>`);
  const camSel = cam.cams.length > 1 ? html`<label class="vid-opt">Камера: <select data-chg="vidCam">${cam.cams.map((d, i) => html`<option value="${d.deviceId}"${raw(d.deviceId === cam.dev ? ' selected' : '')}>${d.label || 'Камера ' + (i + 1)}</option>`)}</select></label>` : '';
  const el = openLayer('list', html`<div class="vid-h"><h3>Записи схваток — ${w.mat} ${cam.mat || curMat()}</h3>
      <button type="button" class="btn xs" data-act="vidClose" data-x="1">✕</button></div>
    <p class="muted small">${note}</p>
    ${rows.length ? html`<ol class="vid-list">${rows}</ol>` : html`<p>Записей пока нет. Запись начнётся сама по «${mainLabel(sportOf())[0]}».</p>`}
    <div class="vid-opts">
      ${server ? '' : html`<label class="vid-opt"><input type="checkbox" data-act="vidAutoSave"${chk(cam.auto)}> Сохранять каждую схватку сразу на этом устройстве</label>
      ${hasPicker() ? html`<div class="vid-opt">Папка: <b>${cam.dir ? cam.dirName : '«Загрузки»'}</b> <button type="button" class="btn xs" data-act="vidDir">${cam.dir ? 'Сменить папку' : 'Выбрать папку'}</button></div>` : ''}`}
      <label class="vid-opt"><input type="checkbox" data-act="vidAutoToggle"${chk(cam.autoCam)}> Включать запись автоматически, когда к компьютеру подключена камера</label>
      ${camSel}
    </div>`);
  el.classList.add('vid-listl');
}

// The open list follows the recordings as they finish and get saved.
function refreshList() {
  if (cam.layer && cam.layer.dataset.kind === 'list') listView();
}

async function listOpen() {
  try { if (navigator.mediaDevices) cam.cams = (await navigator.mediaDevices.enumerateDevices()).filter(d => d.kind === 'videoinput'); } catch { /* keep the last list */ }
  listView();
}

// ---- actions ----------------------------------------------------------------------

export const click = {
  vidOn(d) { camOn(+d.t || curMat(), false); },
  vidOff() { cam.manualOff = true; camOff(); },
  vidReplay() { replay(); },
  vidList() { listOpen(); },
  vidPlay(d) { replay(cam.list[+d.i]); },
  vidSave(d) { const r = cam.list[+d.i]; if (r) saveHere(r); },
  vidSaveFile() { const r = cam.layer && cam.layer.rec; if (r) saveFile(r.file, r.blob).then(ok => { if (ok) r.saved = true; }); },
  vidRecToggle() {
    if (cam.current) { stopRec(); return; }
    startRec(V.manualFields(Date.now(), words().mat, cam.mat));
  },
  vidMove() {
    const w = words();
    const mat = curMat();
    if (cam.current) { toast('Идёт запись схватки ' + w.matGen + ' ' + cam.mat + '. Перевести камеру можно после её окончания.'); return; }
    cam.mat = mat;
    cam.current = null;
    cam.endSeen = 0;
    status();
    render();
    toast('Камера теперь пишет ' + w.matAcc + ' ' + mat);
  },
  vidAutoToggle() {
    setOpt('autoCam', !cam.autoCam);
    cam.manualOff = false;
    cam.lastFail = 0;
    render();
    if (cam.layer && cam.layer.dataset.kind === 'list') listView();
    if (cam.autoCam) autoStart(true);
  },
  vidAutoSave() { setOpt('auto', !cam.auto); listView(); },
  vidDir() { pickDir(); },
  vidClose(d, el, ev) { if (d.x || (ev && ev.target === el)) closeLayer(); },
  vidSpeed(d, el) {
    const v = cam.layer && cam.layer.querySelector('video');
    if (!v) return;
    v.playbackRate = +d.r || 1;
    for (const b of cam.layer.querySelectorAll('[data-act=vidSpeed]')) b.classList.toggle('on', b === el);
  },
  vidJump(d) {
    const v = cam.layer && cam.layer.querySelector('video');
    if (!v) return;
    const end = Number.isFinite(v.duration) ? v.duration : Infinity;
    v.currentTime = Math.max(0, Math.min(end, v.currentTime + (+d.s || 0)));
  },
};

export const change = {
  vidCam(el) {
    setOpt('dev', el.value);
    if (cam.manualOff) return;              // switched off by hand: the new camera waits for «Включить»
    const mat = cam.mat || curMat();
    if (cam.on) camOff();
    camOn(mat, false);
  },
};

// While the replay or the list is open the referee's keys belong to it: Space
// plays and pauses, Escape closes, nothing reaches the bout.
function onKey(ev) {
  if (!cam.layer) return false;
  const t = ev.target;
  if (t && t.closest && t.closest('select, input')) return false;
  if (ev.key === 'Escape') { closeLayer(); return true; }
  const v = cam.layer.querySelector('video');
  if (ev.code === 'Space' && v) { ev.preventDefault(); if (v.paused) v.play().catch(() => {}); else v.pause(); }
  return true;
}

export const hooks = {
  tick,
  key: onKey,
  afterRender() {
    const bar = ui.route === 'tatami' ? document.getElementById('vidbar') : null;
    if (bar) bar.innerHTML = String(barView(curMat()));
    placeBox();
    sendBoard();
    keyCheck();
  },
};

// For the browser tests and the benchmark: the camera state and the drawing.
if (typeof window !== 'undefined') window.__video = { cam, watch, drawFrame, drawOverlay };
