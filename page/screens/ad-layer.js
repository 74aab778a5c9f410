// The advertising layer of this window. The scoreboard and the info board
// render an empty `.ad-layer[data-ad]` as the last child of their view; this
// module decides every 500 ms (and after every redraw) whether it shows, and
// fills it: the items of the list in turn, pictures for their seconds, videos
// to their end and always muted, with the mat's bar under them. The content
// element is kept across redraws (data-persist), so a video is not restarted.
import { html } from '../secretary/html.js';
import { toast } from '../secretary/shell.js';
import { state, catList, eff, words, resolverOf } from '../data/state.js';
import { JE } from '../engine/index.js';
import {
  adsOf, whenOf, shownItems, itemSec, hostOf, layerShows, infoTurn,
  CHECK_MS, SKIP_MS, VIDEO_ERR_MS, VIDEO_MAX_MS,
} from '../data/ad-rules.js';
import { mediaUrl } from '../data/ad-media.js';
import { matNow } from './boards.js';

// Per-window state: the item on screen, its timer, the info board's break.
export const lay = { idx: -1, curId: null, timer: 0, token: 0, visible: false, until: 0, pages: 0, preview: false, el: null, pv: null, nextCheck: 0, barKey: null, bar: '' };

function content() {
  if (!lay.el) {
    const el = document.createElement('div');
    el.className = 'ad-in';
    el.setAttribute('data-persist', '');
    el.innerHTML = '<div class="ad-media"></div><div class="ad-bar" hidden></div>';
    lay.el = el;
  }
  return lay.el;
}

function hostEl() {
  if (lay.preview) return lay.pv;
  return document.querySelector('#view .ad-layer[data-ad]');
}

// "Ковёр 2 · Приготовиться вес до 60 кг: Иванов И. — Петров П.", cached while
// the data it reads stay the same objects.
function barHtml(mat) {
  const b = state.tatami['t' + mat] || null;
  const cats = catList(), s = eff();
  const key = [cats, state.athletes, s, b, mat];
  if (lay.barKey && lay.barKey.every((x, i) => x === key[i])) return lay.bar;
  const first = JE.matQueue(cats, s, mat, b, resolverOf)[0];
  const nm = id => JE.shortName((state.athletes[id] || {}).name);
  // the call and the pair in pieces of their own: a pair too long for the
  // rest of the line goes whole to a second line
  const next = first ? html`<span class="ad-next"><span>Приготовиться вес ${JE.weightLabel(first.cat.w)}:</span> <span>${nm(first.st.a)} — ${nm(first.st.b)}</span></span>` : '';
  lay.barKey = key;
  lay.bar = String(html`<span class="ad-mat">${words().mat} <b>${mat}</b></span>${next}`);
  return lay.bar;
}

function setBar(markup) {
  const bar = content().querySelector('.ad-bar');
  if (bar.innerHTML !== markup) bar.innerHTML = markup;
  bar.hidden = !markup;
}

// The show-or-hide decision of this moment, applied.
export function evaluate(now) {
  const host = hostEl();
  const h = host ? hostOf(host.dataset.ad) : null;
  // a scoreboard times the after-match window on the mat's clock as it reads
  // it (the remote's `endAt`, aligned like the bout clock); this window's own
  // clock may be seconds or minutes apart from the remote's
  const tablo = h && h.kind === 'tablo';
  const show = !!host && layerShows({
    kind: h.kind, ads: adsOf(state.settings), board: tablo ? state.tatami['t' + h.mat] || null : null,
    now: tablo ? matNow(h.mat, now) : now, until: lay.until, preview: lay.preview,
  });
  if (!show) { hide(host); return; }
  const el = content();
  if (el.parentNode !== host) host.appendChild(el);
  el.hidden = false;
  host.classList.add('on');
  setBar(!lay.preview && h.kind === 'tablo' ? barHtml(h.mat) : '');
  if (!lay.visible) { lay.visible = true; lay.idx = -1; step(); }
}

function hide(host) {
  if (host) host.classList.remove('on');
  if (lay.el && (!host || lay.el.parentNode !== host)) lay.el.hidden = true;
  if (!lay.visible) return;
  lay.visible = false;
  lay.token++;
  clearTimeout(lay.timer);
  lay.curId = null;
  if (lay.el) lay.el.querySelector('.ad-media').replaceChildren();
}

// One step of the rotation: the next shown item, in list order.
async function step() {
  clearTimeout(lay.timer);
  const tok = ++lay.token;
  const media = content().querySelector('.ad-media');
  const ads = adsOf(state.settings);
  const items = shownItems(ads);
  if (!items.length) { media.replaceChildren(); return; }
  lay.idx = (lay.idx + 1) % items.length;
  const it = items[lay.idx];
  const url = await mediaUrl(it);
  if (tok !== lay.token || !lay.visible) return;
  if (!url) { lay.timer = setTimeout(step, SKIP_MS); return; }
  lay.curId = it.id;
  if (it.type === 'video') {
    const v = document.createElement('video');
    v.muted = true;
    v.defaultMuted = true;
    v.setAttribute('muted', '');
    v.autoplay = true;
    v.playsInline = true;
    v.dataset.id = it.id;
    v.onended = () => { if (tok === lay.token) step(); };
    v.onerror = () => { if (tok === lay.token) { clearTimeout(lay.timer); lay.timer = setTimeout(step, VIDEO_ERR_MS); } };
    v.src = url;
    media.replaceChildren(v);
    v.play().catch(() => {});
    lay.timer = setTimeout(step, VIDEO_MAX_MS);
  } else {
    const img = document.createElement('img');
    img.alt = '';
    img.dataset.id = it.id;
    img.src = url;
    media.replaceChildren(img);
    lay.timer = setTimeout(step, itemSec(it, whenOf(ads)) * 1000);
  }
}

// ---- preview from the tab ---------------------------------------------------------

// The tab's «preview» button (its action lives here, with the layer it shows).
function startPreview() {
  if (!lay.pv) {
    const pv = document.createElement('div');
    pv.className = 'ad-layer ad-preview';
    pv.dataset.ad = 'preview';
    pv.dataset.act = 'adPreviewOff';
    document.body.appendChild(pv);
    lay.pv = pv;
  }
  lay.preview = true;
  hide(null);
  evaluate(Date.now());
  toast('Нажмите на экран, чтобы закрыть', 3000);
}

function stopPreview() {
  lay.preview = false;
  hide(lay.pv);
  if (lay.pv) { lay.pv.remove(); lay.pv = null; }
  evaluate(Date.now());
}

export const click = { adPreview: startPreview, adPreviewOff: stopPreview };

// The info board asks once before each page turn: true holds the page (a
// break for the whole hall, or its advertising turn after every `infoEvery`
// pages, shown at once).
export const cards = {
  adPause(now = Date.now()) {
    const opens = lay.until <= now;
    const r = infoTurn(lay, adsOf(state.settings), now);
    lay.pages = r.pages;
    lay.until = r.until;
    if (opens && r.until > now) evaluate(now);
    return r.pause;
  },
};

export const hooks = {
  tick(now) {
    if (now < lay.nextCheck) return;
    lay.nextCheck = now - lay.nextCheck > CHECK_MS ? now + CHECK_MS : lay.nextCheck + CHECK_MS;
    evaluate(now);
  },
  afterRender() { evaluate(Date.now()); },
};

if (typeof window !== 'undefined') window.__ads = { lay, evaluate };
