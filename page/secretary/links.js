// What the main computer hands out: the address every screen is opened at,
// the QR code of that address, the screens in the order they are offered, and
// the rules of the device table (who is on line, in which order, what a device
// asks for) with the grant document each choice writes. Pure functions of the
// data handed in, so they are tested without a browser.
import { html, raw } from './html.js';
import { grantRoles, isDisplay, accessCode } from '../data/access.js';
import { AS_DEVICE, NAME_MAX, deviceName } from '../data/device.js';

// ---------------------------------------------------------------- addresses

// The address of the hall server used for links: the stored choice when the
// server still reports it, else its first address, else none.
export function chosenAddr(info, stored) {
  const addrs = info && Array.isArray(info.addrs) ? info.addrs.filter(a => typeof a === 'string' && a) : [];
  if (stored && addrs.includes(stored)) return stored;
  return addrs[0] || '';
}

export const hallOrigin = (addr, port) => 'http://' + addr + ':' + port;
export const hallBase = (addr, port) => hallOrigin(addr, port) + '/';

// Base address of every link: the hall server's chosen address, the published
// address of the application with the shared database, nothing with the local store.
// ctx: {mode, info, addr (stored choice), published}
export function baseAddress(ctx) {
  if (ctx.mode === 'hall') {
    const a = chosenAddr(ctx.info, ctx.addr);
    return a && ctx.info && ctx.info.port ? hallBase(a, ctx.info.port) : '';
  }
  if (ctx.mode === 'db') return ctx.published ? String(ctx.published).replace(/#.*$/, '') : '';
  return '';
}

// Mat remotes open on the secure port when the server has one: the camera
// works only on a secure address.
export function secureLink(key, ctx) {
  if (ctx.mode !== 'hall' || !/^tatami-\d+$/.test(key) || !ctx.info || !ctx.info.sport) return '';
  const a = chosenAddr(ctx.info, ctx.addr);
  return a ? 'https://' + a + ':' + ctx.info.sport + '/#' + key : '';
}

export function screenLink(key, ctx) {
  const sec = secureLink(key, ctx);
  if (sec) return sec;
  const base = baseAddress(ctx);
  return base ? base + '#' + key : '';
}

// The address of a rehearsal window of this computer for one screen: the
// page this window came from, marked to play a device of its own.
export const rehearsalLink = (key, loc) => loc.pathname + '?' + AS_DEVICE + '#' + key;

// ---------------------------------------------------------------- screens

const DISPLAY_KEYS = /^(tablo-\d+|info|uchtablo)$/;
export const opensBoard = key => DISPLAY_KEYS.test(key);

// The screen cards in the order they are offered. w: words() of the sport.
export function screenCards(mats, w) {
  const n = Math.max(0, Math.min(8, parseInt(mats, 10) || 0));
  const out = [
    { key: 'turnir', title: 'Секретарь — пульт', desc: 'Компьютер секретаря: участники, жеребьёвка, итоги' },
    { key: 'nagrada', title: 'Наградная группа — пульт', desc: 'Призёры завершённых категорий: кого вызывать на награждение' },
    { key: 'glavsud', title: 'Главный судья — пульт', desc: 'Все ' + w.mats + ' сразу: текущие схватки, судьи, записки, протоколы и итоги' },
    { key: 'vesy', title: 'Взвешивание — пульт', desc: 'Планшет или ноутбук у весов: только взвешивание' },
  ];
  for (let i = 1; i <= n; i++) {
    out.push({ key: 'tatami-' + i, mat: i, title: w.remote + ' ' + i, desc: 'Судья-секретарь ' + w.matGen + ' ' + i });
    out.push({ key: 'tablo-' + i, mat: i, title: 'Табло ' + w.matGen + ' ' + i, desc: 'Экран или телевизор у ' + w.matGen + ' ' + i });
  }
  out.push({ key: 'uchtablo', title: 'Табло для участников', desc: 'Экран, планшет или телефон спортсмена и тренера: кнопки весовых категорий, по нажатию — шахматка веса. Открывается без разрешения — QR-код можно повесить в зале' });
  out.push({ key: 'info', title: 'Инфотабло', desc: 'Общий экран зала: схватки на всех ' + w.matsLoc + ' и результаты' });
  return out;
}

// A title made safe as a file name: no characters Windows forbids, blanks as
// "_", at most 40 characters.
export function fileSafe(title) {
  return Array.from(String(title || '').replace(/[\\/:*?"<>|]/g, '').trim().replace(/\s+/g, '_')).slice(0, 40).join('');
}

// ---------------------------------------------------------------- QR codes

// The text as the encoder's byte string: one character per UTF-8 byte (the
// encoder takes the low byte of every character).
export function utf8Bytes(text) {
  const b = new TextEncoder().encode(String(text));
  let s = '';
  for (const x of b) s += String.fromCharCode(x);
  return s;
}

// Dark modules of the smallest code at level M in byte mode: {n, dark(r, c)}.
export function qrMatrix(text, qrcode = globalThis.qrcode) {
  const qr = qrcode(0, 'M');
  qr.addData(utf8Bytes(text), 'Byte');
  qr.make();
  const n = qr.getModuleCount();
  return { n, dark: (r, c) => qr.isDark(r, c) };
}

export const QUIET = 4;

// Square SVG with a white background and a quiet zone of four modules.
export function qrSvg(text, px, qrcode = globalThis.qrcode) {
  const { n, dark } = qrMatrix(text, qrcode);
  const size = n + 2 * QUIET;
  let d = '';
  for (let r = 0; r < n; r++) {
    for (let c = 0; c < n; c++) if (dark(r, c)) d += 'M' + (c + QUIET) + ' ' + (r + QUIET) + 'h1v1h-1z';
  }
  return html`<svg class="qr" xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${size} ${size}" width="${px}" height="${px}" role="img" aria-label="QR-код" shape-rendering="crispEdges"><rect width="${size}" height="${size}" fill="#fff"/><path d="${raw(d)}" fill="#000"/></svg>`;
}

// ---------------------------------------------------------------- device table

export const ONLINE_MS = 50000;

// A device's beat counts from the moment this window sees it change. The
// beats a window finds when it starts (or first draws the table) prove
// nothing: a device switched off an hour ago still has its last beat in its
// document. Those are only `checking` until their next change, or until
// ONLINE_MS without one shows them off line. A device whose document first
// arrives after that has just spoken, and is on line.
const PRIMED = Symbol('primed');

// Records a new heartbeat value with the time this window first saw it.
export function noteBeats(devices, seen, now) {
  const primed = !!seen[PRIMED];
  for (const [id, d] of Object.entries(devices || {})) {
    const beat = d && d.beat;
    const had = seen[id];
    if (!had) seen[id] = { beat, at: now, sure: primed };
    else if (had.beat !== beat) seen[id] = { beat, at: now, sure: true };
  }
  seen[PRIMED] = true;
  return seen;
}

// 'on', 'check' (a beat found at start, not yet seen to change) or 'off'.
export function lineState(seen, id, now) {
  const s = seen[id];
  if (!s || now - s.at >= ONLINE_MS) return 'off';
  return s.sure === false ? 'check' : 'on';
}
export const isOnline = (seen, id, now) => lineState(seen, id, now) === 'on';

const validGrant = g => !!(g && !g.revoked && typeof g.role === 'string' && g.role);

// Rows of the device table, sorted: on line first, then those with a grant
// document, then by access code. labels: [[role, label]] of this tournament.
export function deviceRows(devices, grants, selfId, seen, now, labels) {
  const label = new Map(labels);
  const rows = [];
  for (const [id, d] of Object.entries(devices || {})) {
    if (id === selfId || !d) continue;
    const g = grants[id] || null;
    const valid = validGrant(g);
    const roles = grantRoles(g);
    const want = typeof d.want === 'string' ? d.want : '';
    let ask = null;
    if (want && !roles.includes(want) && !(isDisplay(want) && valid) && label.has(want)) {
      ask = { role: want, label: label.get(want), more: valid };
    }
    rows.push({
      id, code: accessCode(id), label: (typeof d.label === 'string' && d.label) || 'Устройство', name: deviceName(g),
      online: isOnline(seen, id, now), line: lineState(seen, id, now), grant: g, valid,
      state: valid ? 'on' : g && g.revoked ? 'off' : 'wait',
      role: valid ? g.role : '', extra: roles.slice(1), ask,
    });
  }
  rows.sort((x, y) => (y.online - x.online) || ((y.grant ? 1 : 0) - (x.grant ? 1 : 0)) ||
    (x.code < y.code ? -1 : x.code > y.code ? 1 : 0));
  return rows;
}

// ---------------------------------------------------------------- grant documents

const extraOf = g => (g && Array.isArray(g.extra) ? g.extra.filter(r => typeof r === 'string' && r) : []);

export { NAME_MAX, deviceName };
const keepName = (old, g) => (deviceName(old) ? { ...g, name: deviceName(old) } : g);

// A screen chosen in the selector; '' takes access away.
export function roleGrant(old, role, now) {
  if (!role) return keepName(old, { role: '', revoked: true, at: now });
  return keepName(old, { role, extra: extraOf(old).filter(r => r !== role), revoked: false, at: now });
}

// A requested screen allowed: another window of a granted device, or the first screen.
export function allowGrant(old, role, now) {
  if (!validGrant(old)) return keepName(old, { role, revoked: false, at: now });
  const extra = [];
  for (const r of [...extraOf(old), role]) if (r !== old.role && !extra.includes(r)) extra.push(r);
  return { ...old, extra, at: now };
}

export function extraDelGrant(old, role, now) {
  return { ...(old || {}), extra: extraOf(old).filter(r => r !== role), at: now };
}

export const offGrant = (old, now) => keepName(old, { role: '', revoked: true, at: now });

// A name given (or, empty, taken away). A device without a grant gets one
// that grants nothing: no role, not revoked.
export function nameGrant(old, name, now) {
  const g = { ...(old || { role: '', revoked: false }), at: now };
  const n = String(name || '').trim().slice(0, NAME_MAX);
  if (n) g.name = n; else delete g.name;
  return g;
}
