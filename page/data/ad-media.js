// Where advertising files live, by the store this window uses: the hall
// server's folder «reklama», the shared database (pictures only, as a JPEG
// data address in a document of `archive` flagged `media`), or this browser's
// database "dm-media". One address per item and window, fetched once.
import { state } from './state.js';
import { store } from './store.js';
import { access } from './access.js';
import { deviceHeaders } from './device.js';

export const DB_MAX_SIDE = 1920;
export const DB_QUALITY = 0.82;
export const DB_MAX_CHARS = 900000;

const mode = () => (store() ? store().mode : 'local');
const headers = () => deviceHeaders(access.id, access.key);

function mediaDb(write, fn) {
  return new Promise((resolve, reject) => {
    const rq = indexedDB.open('dm-media', 1);
    rq.onupgradeneeded = () => rq.result.createObjectStore('m');
    rq.onerror = () => reject(rq.error);
    rq.onsuccess = () => {
      const db = rq.result;
      const tx = db.transaction('m', write ? 'readwrite' : 'readonly');
      const op = fn(tx.objectStore('m'));
      tx.oncomplete = () => { db.close(); resolve(op && op.result); };
      tx.onerror = () => { db.close(); reject(tx.error); };
    };
  });
}

// A picture scaled so that its longer side is at most 1920 px, as JPEG.
async function jpegUrl(file) {
  const url = URL.createObjectURL(file);
  try {
    const img = await new Promise((resolve, reject) => { const i = new Image(); i.onload = () => resolve(i); i.onerror = reject; i.src = url; });
    const k = Math.min(1, DB_MAX_SIDE / Math.max(img.naturalWidth, img.naturalHeight, 1));
    const cv = document.createElement('canvas');
    cv.width = Math.max(1, Math.round(img.naturalWidth * k));
    cv.height = Math.max(1, Math.round(img.naturalHeight * k));
    cv.getContext('2d').drawImage(img, 0, 0, cv.width, cv.height);
    return cv.toDataURL('image/jpeg', DB_QUALITY);
  } finally { URL.revokeObjectURL(url); }
}

// Saves one file. Resolves {ok: true} or {error: 'video' | 'large' | 'fail'}.
export async function saveMedia(id, ext, kind, file) {
  try {
    const m = mode();
    if (m === 'hall') {
      const r = await fetch('/api/media?id=' + encodeURIComponent(id) + '&ext=' + encodeURIComponent(ext), { method: 'POST', body: file, headers: headers() });
      return r.status === 200 ? { ok: true } : { error: 'fail' };
    }
    if (m === 'db') {
      if (kind === 'video') return { error: 'video' };
      const url = await jpegUrl(file);
      if (url.length > DB_MAX_CHARS) return { error: 'large' };
      await store().set('archive', 'media-' + id, { media: 1, url });
      return { ok: true };
    }
    await mediaDb(true, os => os.put(file, id));
    return { ok: true };
  } catch { return { error: 'fail' }; }
}

export async function dropMedia(id) {
  try {
    const m = mode();
    if (m === 'hall') await fetch('/api/media?id=' + encodeURIComponent(id) + '&delete=1', { method: 'POST', headers: headers() });
    else if (m === 'db') await store().del('archive', 'media-' + id);
    else await mediaDb(true, os => os.delete(id));
  } catch { /* the item is gone from the list in any case */ }
  forget(id);
}

const cache = new Map();     // id → address (or a promise of it)

function forget(id) {
  const u = cache.get(id);
  if (typeof u === 'string' && u.startsWith('blob:')) URL.revokeObjectURL(u);
  cache.delete(id);
}

// The address to show an item, or null when its file is missing.
export async function mediaUrl(item) {
  const id = item && item.id;
  if (!id) return null;
  if (cache.has(id)) return cache.get(id);
  const m = mode();
  let u = null;
  if (m === 'hall') u = '/media/' + encodeURIComponent(id);
  else if (m === 'db') { const d = state.archive['media-' + id]; u = (d && d.url) || null; }
  else {
    try { const f = await mediaDb(false, os => os.get(id)); u = f ? URL.createObjectURL(f) : null; } catch { u = null; }
  }
  if (u) cache.set(id, u);
  return u;
}
