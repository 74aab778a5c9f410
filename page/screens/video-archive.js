// The hall's match videos watched away from the mat: the chief judge or the
// jury open any bout's recording from the hall server's archive on their own
// tablet, and the secretary from the main computer. The server decides who
// may (this computer, the main computer, `full` and `glavsud` devices); a
// <video> element sends no device headers, so the list hands out a ticket that
// the file addresses carry.
import { html, raw } from '../secretary/html.js';
import { ui, render } from '../secretary/shell.js';
import { store } from '../data/store.js';
import { words } from '../data/state.js';
import { JE } from '../engine/index.js';
import { cam, openLayer, playerView, playSrc } from './video.js';

const REFRESH_MS = 20000;                  // the chief judge's links follow new recordings this often

export const arch = { items: null, free: null, low: false, ticket: '', mat: 0, at: 0, err: '', loading: null };

const hall = () => { const s = store(); return s && s.mode === 'hall' && s.request ? s : null; };

export function load() {
  const s = hall();
  if (!s) { arch.err = 'Видео схваток хранятся на сервере зала: откройте программу по адресу сервера.'; return Promise.resolve(); }
  if (arch.loading) return arch.loading;
  arch.loading = s.request('GET', '/api/videos', null, 15000).then(j => {
    Object.assign(arch, { items: Array.isArray(j.items) ? j.items : [], free: j.free, low: !!j.low, ticket: j.ticket || '', err: '' });
  }, e => {
    arch.err = /403/.test(e && e.message) ? 'Нет доступа к видео схваток: его дают права «Главный судья» или «Полный доступ».' : 'Сервер зала не ответил. Попробуйте ещё раз.';
  }).finally(() => { arch.at = Date.now(); arch.loading = null; });
  return arch.loading;
}

// Asked on each redraw of the chief judge's view and from its clock loop; the
// server is asked at most every 20 s (3 s after a failure).
export function fresh(now = Date.now()) {
  // a refusal right at start may come before this device's key is known to the server: ask again soon
  if (hall() && !arch.loading && now - arch.at > (arch.err ? 3000 : REFRESH_MS)) {
    const keys = () => (arch.items || []).map(i => i.key).join('\n');
    const before = keys();
    load().then(() => { if (keys() !== before) render(); });     // a redraw only when a link comes or goes
  }
  return arch.items || [];
}

export const videoOf = (items, key) => items.find(i => i.key === key) || null;

export function fileUrl(item, ticket) {
  const [day, name] = item.path.split('/');
  return '/video/' + day + '/' + encodeURIComponent(name) + (ticket ? '?t=' + encodeURIComponent(ticket) : '');
}

const mb = n => (n / 1048576).toLocaleString('ru-RU', { maximumFractionDigits: 1 }) + ' МБ';
const gb = n => (n / 1073741824).toLocaleString('ru-RU', { maximumFractionDigits: 1 }) + ' ГБ';
const dayText = d => d.split('-').reverse().join('.');
const timeOf = i => (i.start ? JE.fmtHM(i.start) : i.time || '');

// The list, newest first (as the server sends it), one mat or all.
export function shown(items, mat) {
  return mat ? items.filter(i => i.mat === mat) : items;
}

function listView() {
  const w = words();
  const items = arch.items || [];
  const mats = [...new Set(items.map(i => i.mat).filter(Boolean))].sort((a, b) => a - b);
  const rows = shown(items, arch.mat);
  const space = arch.free == null ? ''
    : html`<p class="${arch.low ? 'vid-low' : 'muted small'}">Свободно на диске сервера: ${gb(arch.free)}${arch.low ? ' — меньше 2 ГБ: новые записи могут не сохраниться. Освободите место на компьютере с сервером зала.' : ''}</p>`;
  const body = arch.err ? html`<p class="vid-low">${arch.err}</p>`
    : arch.items == null ? html`<p class="muted">Загрузка…</p>`
      : rows.length ? html`<ol class="vid-list vid-arch">${rows.map(i => html`<li><span class="vid-t">${timeOf(i)}<small>${dayText(i.day)}</small></span>
    <span class="vid-n"><b>${i.title && i.title !== 'Ручная запись' ? i.title : i.pair || i.path.split('/')[1]}</b><small>${[i.mat ? w.mat + ' ' + i.mat : '', i.cat, i.dur ? JE.fmtClock(i.dur) : '', mb(i.size)].filter(Boolean).join(', ')}</small></span>
    <button type="button" class="btn xs" data-act="vidArchPlay" data-p="${i.path}">Смотреть</button></li>`)}</ol>`
        : html`<p class="muted">Записей ${arch.mat ? w.matGen + ' ' + arch.mat + ' ' : ''}пока нет.</p>`;
  openLayer('arch', html`<div class="vid-h"><h3>Видео схваток</h3>
      <button type="button" class="btn xs" data-act="vidClose" data-x="1">✕</button></div>
    <div class="vid-opt"><label>${w.mat}: <select data-chg="vidArchMat"><option value="0">все</option>${mats.map(m => html`<option value="${m}"${raw(m === arch.mat ? ' selected' : '')}>${m}</option>`)}</select></label>
      <button type="button" class="btn xs" data-act="vidArch">Обновить</button></div>
    ${space}${body}`);
}

function play(path) {
  const item = (arch.items || []).find(i => i.path === path);
  if (!item) return;
  const url = fileUrl(item, arch.ticket);
  const title = item.title && item.title !== 'Ручная запись' ? item.title : item.pair || path.split('/')[1];
  const el = openLayer('archplay', playerView(title, [dayText(item.day) + ' ' + timeOf(item), item.cat].filter(Boolean).join(' · '),
    html`<a class="btn" href="${url}" download="${path.split('/')[1]}">Сохранить файл</a>
      <button type="button" class="btn" data-act="vidArch">Все видео</button>`));
  playSrc(el.querySelector('video'), url);
}

export const click = {
  vidArch() { listView(); load().then(() => { if (cam.layer && cam.layer.dataset.kind === 'arch') listView(); }); },
  async vidArchPlay(d) {
    if (!arch.items) await load();
    play(d.p);
  },
};

export const change = {
  vidArchMat(el) { arch.mat = +el.value || 0; listView(); },
};

// The chief judge's view redraws only on data changes: the list is kept
// fresh from the clock loop, so a refusal at start (this device's key not
// yet known to the server) or a new recording is caught up without one.
export const hooks = {
  tick(now) { if (ui.route === 'glavsud') fresh(now); },
};

if (typeof window !== 'undefined') window.__videoArch = arch;
