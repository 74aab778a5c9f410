// The tab «Реклама»: the sponsors' pictures and videos in showing order, the
// six ready-made slides, the showing rules, the preview and the break for the
// whole hall. Everything is the field `ads` of the settings; the files live
// in the media store of this window's store kind.
import { html, raw } from './html.js';
import { toast, ask } from './shell.js';
import { state, eff, clone, sportOf, SPORT_DATIVE } from '../data/state.js';
import { store } from '../data/store.js';
import { adsOf, whenOf, itemSec, whenValue, secValue, mediaId, extOfName, kindOf, sizeText, moveItem } from '../data/ad-rules.js';
import { saveMedia, dropMedia, mediaUrl } from '../data/ad-media.js';
import { SLIDES, slideLines, drawSlide } from '../data/ad-slides.js';

const NOTES = {
  hall: 'Файлы хранятся на компьютере-сервере в папке «reklama» и показываются на всех табло зала.',
  db: 'Программа открыта по ссылке: можно загружать картинки (они уменьшаются до 1920 px). Для видео установите сеть зала.',
  local: 'Программа открыта из файла: реклама хранится в этом браузере и показывается на табло, открытых на этом компьютере (в соседних окнах). Для табло на других устройствах установите сеть зала.',
};
const ALWAYS = ' Во время схватки реклама не показывается никогда. Видео идёт без звука, чтобы не мешать сигналам табло.';

const storeKind = () => { const m = store() ? store().mode : 'local'; return m === 'hall' || m === 'db' ? m : 'local'; };
const items = () => (Array.isArray(adsOf(state.settings).items) ? adsOf(state.settings).items : []);
const dis = on => raw(on ? ' disabled' : '');
const chk = on => raw(on ? ' checked' : '');

// Writes the settings once with the advertising changed by `fn(ads)`.
function writeAds(fn) {
  const s = clone(state.settings || eff());
  const ads = Object.assign({ items: [], when: {}, breakOn: false }, clone(adsOf(s)));
  ads.items = Array.isArray(ads.items) ? ads.items : [];
  fn(ads);
  s.ads = ads;
  return store().set('meta', 'settings', s);
}

// ---- view -------------------------------------------------------------------------

function itemRow(it, i, n, w) {
  const video = it.type === 'video';
  return html`<li class="ad-item${it.on === false ? ' off' : ''}">
    <div class="ad-thumb" data-thumb="${it.id}" data-type="${it.type}"></div>
    <div class="ad-about"><b>${it.name}</b><small>${video ? 'Видео — показывается до конца, без звука' : 'Картинка'} · ${sizeText(it.size)}</small>
      ${video ? '' : html`<label class="ad-sec"><input type="number" min="2" max="120" step="1" value="${itemSec(it, w)}" data-chg="adSec" data-id="${it.id}"> с</label>`}</div>
    <label class="ad-on"><input type="checkbox" data-chg="adOn" data-id="${it.id}"${chk(it.on !== false)}> показывать</label>
    <div class="ad-acts"><button type="button" class="btn xs" data-act="adMove" data-id="${it.id}" data-d="-1" title="Выше"${dis(i === 0)}>↑</button><button type="button" class="btn xs" data-act="adMove" data-id="${it.id}" data-d="1" title="Ниже"${dis(i === n - 1)}>↓</button><button type="button" class="btn xs" data-act="adDel" data-id="${it.id}">Удалить</button></div>
  </li>`;
}

const num = (k, v, min, max) => html`<input type="number" class="ad-num" min="${min}" max="${max}" step="1" value="${v}" data-chg="adWhen" data-k="${k}">`;
const sw = (k, on) => html`<input type="checkbox" data-chg="adWhen" data-k="${k}"${chk(on !== false)}>`;

function view() {
  const ads = adsOf(state.settings);
  const list = items();
  const w = whenOf(ads);
  return html`<div class="reklama">
  <section class="card"><h2>Реклама</h2>
    ${list.length ? html`<div class="ad-top"><button type="button" class="btn" data-act="adPreview">Посмотреть, как будет на табло</button>
      <button type="button" class="btn${ads.breakOn ? ' pri' : ''}" data-act="adBreak">${ads.breakOn ? '■ Остановить рекламу на всех табло' : '▶ Перерыв: реклама на всех табло сейчас'}</button></div>` : ''}
    <p class="muted">${NOTES[storeKind()] + ALWAYS}</p>
    <label class="ad-drop"><input type="file" multiple accept="image/*,video/*" data-chg="adFiles"><b>+ Загрузить картинки или видео</b>
      <span>JPG, PNG, GIF, WEBP, MP4, WEBM. Можно выбрать несколько файлов сразу. Лучше горизонтальные, 1920×1080.</span></label>
    ${list.length ? html`<ul class="ad-items">${list.map((it, i) => itemRow(it, i, list.length, w))}</ul>`
    : html`<p class="muted">Файлов пока нет. Загрузите свои или добавьте стандартные элементы ниже.</p>`}
  </section>
  <section class="card"><h3>Стандартные элементы</h3>
    <p class="muted">Готовые заставки для табло: текст берётся из данных турнира. Нажмите «Добавить» — заставка появится в списке рекламы, её можно включать, выключать и менять порядок. Набор будет дополнен элементами от организаторов.</p>
    <div class="ad-std">${SLIDES.map(sl => html`<figure><canvas width="384" height="216" data-slide="${sl.key}"></canvas>
      <figcaption><span>${sl.name}</span><button type="button" class="btn xs" data-act="adStdAdd" data-k="${sl.key}">Добавить</button></figcaption></figure>`)}</div>
  </section>
  <section class="card ad-when"><h3>Когда показывать</h3>
    <p class="muted">Предлагаемые моменты — включите нужные. Показ идёт по кругу в порядке списка.</p>
    <div class="ad-rule"><label>${sw('idle', w.idle)} <b>Табло ковра между схватками</b></label>
      <p>Когда на ковре нет схватки: до начала, между вызовами пар, после окончания всех схваток. Внизу остаётся строка «Ковёр N — приготовиться: …».</p></div>
    <div class="ad-rule"><label>${sw('after', w.after)} <b>После окончания схватки</b></label>
      <p>Через ${num('afterSec', w.afterSec, 0, 120)} с после объявления победителя, на ${num('showSec', w.showSec, 3, 300)} с — пока секретарь не вызвал следующую пару.</p></div>
    <div class="ad-rule"><label>${sw('info', w.info)} <b>Инфотабло</b></label>
      <p>Рекламная заставка после каждых ${num('infoEvery', w.infoEvery, 1, 20)} страниц инфотабло, на время из пункта выше.</p></div>
    <div class="ad-rule"><b>Перерыв, церемония награждения</b>
      <p>Кнопка «Перерыв: реклама на всех табло сейчас» вверху включает рекламу на всех табло и инфотабло, пока на ковре нет схватки, — до повторного нажатия.</p></div>
    <div class="ad-rule"><b>Картинка по умолчанию показывается</b>
      <p>${num('imgSec', w.imgSec, 2, 120)} с (у каждой картинки можно задать своё время в списке).</p></div>
  </section></div>`;
}

export const routes = { reklama: view };

// ---- slides -------------------------------------------------------------------------

const slideOf = key => SLIDES.find(s => s.key === key);
const linesOf = key => slideLines(key, eff(), SPORT_DATIVE[sportOf()] || SPORT_DATIVE.zeved);

export function slideCanvas(key, W, H) {
  const cv = document.createElement('canvas');
  cv.width = W; cv.height = H;
  drawSlide(cv.getContext('2d'), W, H, slideOf(key), linesOf(key));
  return cv;
}

// The embedded faces load when first used: draw once they are there.
const fontsReady = () => (document.fonts && document.fonts.load
  ? Promise.all([document.fonts.load('bold 120px "Golos Text"'), document.fonts.load('64px "Golos Text"')]).catch(() => {})
  : Promise.resolve());

function drawPreviews() {
  const canvases = document.querySelectorAll('#view canvas[data-slide]');
  if (!canvases.length) return;
  const paint = () => { for (const cv of canvases) if (cv.isConnected) drawSlide(cv.getContext('2d'), cv.width, cv.height, slideOf(cv.dataset.slide), linesOf(cv.dataset.slide)); };
  paint();
  fontsReady().then(paint);
}

function fillThumbs() {
  for (const el of document.querySelectorAll('#view [data-thumb]')) {
    const it = items().find(x => x.id === el.dataset.thumb);
    if (!it) continue;
    mediaUrl(it).then(url => {
      if (!url || !el.isConnected || el.firstChild) return;
      if (it.type === 'video') {
        const v = document.createElement('video');
        v.muted = true; v.preload = 'metadata'; v.src = url + '#t=1';
        el.appendChild(v);
      } else {
        const img = document.createElement('img');
        img.alt = ''; img.src = url;
        el.appendChild(img);
      }
    });
  }
}

export const hooks = {
  afterRender() {
    if (document.querySelector('#view .reklama')) { drawPreviews(); fillThumbs(); }
  },
};

// ---- actions ---------------------------------------------------------------------------

const FAIL_TEXT = {
  video: () => 'Видео в программе по ссылке не загрузить — установите сеть зала.',
  large: name => '«' + name + '» слишком большая картинка.',
  fail: name => 'Не удалось загрузить «' + name + '»',
};

async function addFiles(el) {
  const files = Array.from(el.files || []);
  el.value = '';
  const added = [];
  for (const f of files) {
    const kind = kindOf(f.type);
    if (!kind) { toast('«' + f.name + '» — не картинка и не видео'); continue; }
    const id = mediaId(Date.now());
    toast('Загружаем «' + f.name + '»…', 60000);
    const r = await saveMedia(id, extOfName(f.name), kind, f);
    if (r.ok) added.push({ id, name: f.name, type: kind, ext: extOfName(f.name), size: f.size, on: true });
    else toast(FAIL_TEXT[r.error](f.name), 6000);
  }
  if (!added.length) return;
  await writeAds(a => { a.items = a.items.concat(added); });
  toast('Загружено файлов: ' + added.length);
}

async function addSlide(key) {
  const sl = slideOf(key);
  if (!sl) return;
  try {
    await fontsReady();
    const blob = await new Promise(resolve => slideCanvas(key, 1920, 1080).toBlob(resolve, 'image/jpeg', 0.9));
    if (!blob) throw new Error('no picture');
    const id = mediaId(Date.now());
    const file = new File([blob], sl.name + '.jpg', { type: 'image/jpeg' });
    const r = await saveMedia(id, '.jpg', 'image', file);
    if (!r.ok) throw new Error(r.error);
    await writeAds(a => { a.items = a.items.concat([{ id, name: sl.name, type: 'image', ext: '.jpg', size: blob.size, on: true, std: key }]); });
    toast('Добавлено: ' + sl.name);
  } catch {
    toast('Не удалось добавить заставку');
  }
}

const editItem = (id, fn) => writeAds(a => { a.items = a.items.map(it => (it.id === id ? fn(Object.assign({}, it)) : it)); });

export const click = {
  adBreak() {
    const on = adsOf(state.settings).breakOn !== true;
    writeAds(a => { a.breakOn = on; });
    toast(on ? 'Реклама идёт на всех табло, где нет схватки' : 'Реклама на табло остановлена');
  },
  adMove(d) { writeAds(a => { a.items = moveItem(a.items, d.id, +d.d); }); },
  async adDel(d) {
    if (!(await ask('Удалить файл рекламы?', 'Удалить'))) return;
    await writeAds(a => { a.items = a.items.filter(it => it.id !== d.id); });
    dropMedia(d.id);
  },
  adStdAdd(d) { addSlide(d.k); },
};

export const change = {
  adFiles: addFiles,
  adWhen(el) {
    const k = el.dataset.k;
    const v = el.type === 'checkbox' ? el.checked : whenValue(el.value);
    writeAds(a => { a.when = Object.assign({}, a.when, { [k]: v }); });
  },
  adSec(el) { const v = secValue(el.value); el.value = v; editItem(el.dataset.id, it => Object.assign(it, { sec: v })); },
  adOn(el) { const on = el.checked; editItem(el.dataset.id, it => Object.assign(it, { on })); },
};
