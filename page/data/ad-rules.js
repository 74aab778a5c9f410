// Advertising on the boards: the pure rules. Whether the layer shows on a
// scoreboard or the info board at a moment, the info board's advertising
// breaks, picture times, and the small value rules of the tab. Functions of
// (settings, board, now): no DOM, no storage, no clock reads.
import { hasClock } from './state.js';

export const WHEN_DEFAULTS = Object.freeze({ idle: true, after: true, afterSec: 6, showSec: 12, info: true, infoEvery: 3, imgSec: 8 });
export const MIN_SEC = 2;
export const CHECK_MS = 500;          // the layer's decision
export const SKIP_MS = 1500;          // an item without an address
export const VIDEO_ERR_MS = 1000;     // a video that fails to play
export const VIDEO_MAX_MS = 600000;   // a video that never ends

export const adsOf = settings => (settings && settings.ads && typeof settings.ads === 'object' ? settings.ads : {});
export const whenOf = ads => Object.assign({}, WHEN_DEFAULTS, (ads && ads.when) || {});
export const shownItems = ads => (Array.isArray(ads && ads.items) ? ads.items : []).filter(it => it && it.on !== false);

// Seconds a picture stays on screen.
export function itemSec(item, when) {
  const own = Number(item && item.sec);
  const def = Number(when && when.imgSec) || WHEN_DEFAULTS.imgSec;
  return Math.max(MIN_SEC, own > 0 ? own : def);
}

// The route of a layer host: "tablo-3" → {kind: 'tablo', mat: 3}, "info".
export function hostOf(tag) {
  const m = /^tablo-(\d+)$/.exec(String(tag || ''));
  if (m) return { kind: 'tablo', mat: +m[1] };
  return { kind: tag === 'info' ? 'info' : '' };
}

// Whether the layer shows. o = {kind, ads, board, now, until, preview}.
// Never over a bout under way (live, paused, decision), whatever the settings.
export function layerShows(o) {
  if (o.preview) return true;
  const ads = o.ads || {};
  if (!shownItems(ads).length) return false;
  const brk = ads.breakOn === true;
  if (o.kind === 'info') return brk || o.now < (o.until || 0);
  if (o.kind !== 'tablo') return false;
  const b = o.board;
  const w = whenOf(ads);
  if (!hasClock(b)) return brk || w.idle !== false;
  if (b.phase === 'ready') return brk;
  if (b.phase === 'end') {
    if (brk) return true;
    if (w.after === false || !b.endAt) return false;
    const s = (o.now - b.endAt) / 1000;
    const from = Number(w.afterSec) || 0;
    return s >= from && s < from + (Number(w.showSec) || 0);
  }
  return false;
}

// One intended page turn of the info board. Returns {pause, pages, until}:
// `pause` true holds the page (a break or an advertising turn is on). Turns
// are counted, and every `infoEvery`-th one opens a break of `showSec`
// seconds instead of turning: a page turned under the advertising would be
// covered for its whole time and never read (with as many result pages as
// `infoEvery`, the same page every round). The turn that ends a break brings
// the pages back and is not counted, so every break follows `infoEvery`
// pages read for their whole time.
export function infoTurn(st, ads, now) {
  const pages = st.pages || 0, until = st.until || 0;
  if (!shownItems(ads).length) return { pause: false, pages, until };
  if ((ads && ads.breakOn === true) || now < until) return { pause: true, pages, until };
  const w = whenOf(ads);
  if (w.info === false) return { pause: false, pages, until };
  if (until) return { pause: false, pages: 0, until: 0 };
  const n = pages + 1;
  if (n < Math.max(1, Number(w.infoEvery) || 1)) return { pause: false, pages: n, until };
  const show = (Number(w.showSec) || 0) * 1000;
  return { pause: show > 0, pages: 0, until: show > 0 ? now + show : until };
}

// Values typed on the tab.
export function whenValue(text) {
  const n = Number(String(text == null ? '' : text).replace(',', '.'));
  return Number.isFinite(n) && n > 0 ? n : 0;
}
export function secValue(text) {
  const n = whenValue(text);
  return n === 0 ? WHEN_DEFAULTS.imgSec : Math.max(MIN_SEC, n);
}

const B36 = '0123456789abcdefghijklmnopqrstuvwxyz';
export function mediaId(now, rnd = Math.random) {
  let s = 'm' + now.toString(36);
  for (let i = 0; i < 4; i++) s += B36[Math.floor(rnd() * 36) % 36];
  return s;
}

export function extOfName(name) {
  const s = String(name || '');
  const i = s.lastIndexOf('.');
  return i >= 0 ? s.slice(i).toLowerCase() : '';
}

export function kindOf(type) {
  const t = String(type || '');
  return t.startsWith('video/') ? 'video' : t.startsWith('image/') ? 'image' : '';
}

// "1,4 МБ" from 1 MiB up, else whole kilobytes (at least 1).
export function sizeText(bytes) {
  const n = Number(bytes) || 0;
  if (n >= 1048576) return (n / 1048576).toFixed(1).replace('.', ',') + ' МБ';
  return Math.max(1, Math.round(n / 1024)) + ' КБ';
}

// The item list with one item moved up (-1) or down (+1); the same list at the ends.
export function moveItem(items, id, dir) {
  const i = items.findIndex(it => it.id === id), j = i + dir;
  if (i < 0 || j < 0 || j >= items.length) return items;
  const out = items.slice();
  [out[i], out[j]] = [out[j], out[i]];
  return out;
}
