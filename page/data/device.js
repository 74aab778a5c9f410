// This browser's lasting identity: the device id every request names, and a
// secret key beside it, so that copying the (public) id is not enough to act
// as this device against the hall server.

// A window the main computer opened to rehearse a screen («Проверить на этом
// компьютере») carries this in its address. It plays a device of its own: its
// identity lives in this window's session storage (the main computer's stays
// untouched), and every request asks the hall server to treat it as another
// computer's. A page can only give up the trust of the server's own computer
// this way, never gain it.
export const AS_DEVICE = 'kak-ustroystvo';
export const AS_DEVICE_HEADER = 'X-As-Device';

// The name the main computer gave a device («ТВ у ковра 1»). It lives in the
// grant document, which only the main computer writes and every device reads,
// so it survives reloads of both sides and travels through every change.
export const NAME_MAX = 40;
export const deviceName = g => (g && typeof g.name === 'string' ? g.name.trim().slice(0, NAME_MAX) : '');

export function actsAsDevice(win = globalThis) {
  try { return new URLSearchParams(win.location.search).has(AS_DEVICE); } catch { return false; }
}

// The headers that name this browser's device in a request to the hall server.
export function deviceHeaders(id, key, asDevice = actsAsDevice()) {
  const h = { 'X-Device': id || '', 'X-Device-Key': key || '' };
  if (asDevice) h[AS_DEVICE_HEADER] = '1';
  return h;
}

function storage() {
  try {
    const s = actsAsDevice() ? globalThis.sessionStorage : globalThis.localStorage;
    s.getItem('dm-device');
    return s;
  } catch { return null; }
}

function randomHex(bytes) {
  const c = globalThis.crypto;
  const buf = new Uint8Array(bytes);
  if (c && c.getRandomValues) c.getRandomValues(buf);
  else for (let i = 0; i < bytes; i++) buf[i] = Math.floor(Math.random() * 256);
  return Array.from(buf, b => b.toString(16).padStart(2, '0')).join('');
}

export function makeDeviceId(now = Date.now()) {
  return 'd' + now.toString(36) + Math.random().toString(36).slice(2, 8);
}

function lasting(key, make) {
  const st = storage();
  if (!st) return make();
  let v = null;
  try { v = st.getItem(key); } catch { /* unavailable */ }
  if (!v) {
    v = make();
    try { st.setItem(key, v); } catch { /* lives for this page load */ }
  }
  return v;
}

let ident = null;

// { id, key }: made once per page load, kept in browser storage when it works.
export function deviceIdentity() {
  if (!ident) ident = { id: lasting('dm-device', () => makeDeviceId()), key: lasting('dm-device-key', () => randomHex(16)) };
  return ident;
}
