// «Подключение устройств»: the main computer grants screens to the devices
// that reported themselves, sets its PIN, and hands out the link and QR code
// of every screen (on screen, as a PNG per screen, and as a printable sheet).
import { html, raw } from './html.js';
import { ui, render, toast, ask, saveFile, card } from './shell.js';
import { state, eff, words, appTitle } from '../data/state.js';
import { store } from '../data/store.js';
import { actsAsDevice } from '../data/device.js';
import { access, controlInForce, isMain, screenLabels, screenLabel, accessCode, grantRoles } from '../data/access.js';
import { docFrame, finishDoc } from '../common/docs.js';
import {
  chosenAddr, baseAddress, screenLink, rehearsalLink, screenCards, opensBoard, fileSafe, qrSvg, qrMatrix, QUIET,
  noteBeats, lineState, deviceRows, roleGrant, allowGrant, extraDelGrant, offGrant, nameGrant, NAME_MAX,
} from './links.js';

// ---------------------------------------------------------------- addresses

function storedAddr() {
  if (ui.addr) return ui.addr;
  try { return globalThis.localStorage.getItem('dm-addr') || ''; } catch { return ''; }
}

// The published address of the application in a shared-database host: a
// deployment setting the host page provides.
const published = () => (typeof globalThis.__PUBLISHED_URL === 'string' ? globalThis.__PUBLISHED_URL : '');

export function linkCtx() {
  const st = store();
  return { mode: st ? st.mode : 'local', info: st && st.info, addr: storedAddr(), published: published() };
}

const tournamentTitle = () => eff().name || appTitle();

// ---------------------------------------------------------------- device table

const LINE_WORD = { on: 'на связи', check: 'проверяем…', off: 'не на связи' };
let shown = null;     // id → 'on', 'check' or 'off', as the table last showed it

function devicesCard() {
  const now = Date.now();
  noteBeats(state.devices, access.seen, now);
  const labels = screenLabels();
  const rows = deviceRows(state.devices, state.grants, access.id, access.seen, now, labels);
  shown = Object.fromEntries(rows.map(r => [r.id, r.line]));
  const w = words();
  if (!rows.length) {
    return html`<section class="card devs"><h2>Устройства</h2><p class="muted">Пока ни одно устройство не подключилось. Откройте на нём ссылку или QR-код ниже.</p></section>`;
  }
  const chip = { wait: html`<span class="chip live">ждёт доступа</span>`, off: html`<span class="chip bad">отключено</span>`, on: html`<span class="chip ok">доступ выдан</span>` };
  const select = r => {
    const has = !r.role || labels.some(([k]) => k === r.role);
    return html`<select data-chg="devRole" data-id="${r.id}" aria-label="Экран устройства ${r.code}">
<option value=""${raw(r.role ? '' : ' selected')}>Без доступа</option>
${has ? '' : html`<option value="${r.role}" selected>${r.role}</option>`}
${labels.map(([k, l]) => html`<option value="${k}"${raw(k === r.role ? ' selected' : '')}>${l}</option>`)}</select>`;
  };
  return html`<section class="card devs"><h2>Устройства</h2>
<p>Этот компьютер главный. Устройство открывает ссылку или QR-код и ждёт: на его экране код из четырёх цифр. Найдите этот код в таблице и выберите экран. Пульт может менять только свой ${w.matAcc}, табло и инфотабло только показывают, секретарь работает во всех разделах.</p>
<div class="tscroll"><table class="tbl devtbl"><thead><tr><th>Код</th><th>Устройство</th><th>Состояние</th><th>Экран</th><th></th></tr></thead>
<tbody>${rows.map(r => html`<tr data-dev="${r.id}" class="${r.online ? 'on' : r.line === 'check' ? 'check' : 'gone'}">
<td class="dcode"><b>${r.code}</b></td>
<td><input class="dname" data-chg="devName" data-id="${r.id}" value="${r.name}" maxlength="${NAME_MAX}" placeholder="Имя, например «ТВ у ковра 1»" aria-label="Имя устройства ${r.code}">
<div class="small muted">${r.label}</div><div class="small line ${r.online ? 'online' : 'muted'}">${LINE_WORD[r.line]}</div></td>
<td>${chip[r.state]}${r.ask ? html`<div class="small ask">${r.name ? html`«${r.name}» ` : ''}${r.ask.more ? 'ещё окно просит: ' : 'просит: '}<b>${r.ask.label}</b></div>` : ''}</td>
<td>${select(r)}</td>
<td><div class="dacts">${r.extra.length ? html`<div class="extras">Ещё окна: ${r.extra.map(x => html`<span class="chip">${screenLabel(x) || x}<button type="button" class="x" data-act="devExtraDel" data-id="${r.id}" data-r="${x}" title="Убрать этот экран" aria-label="Убрать этот экран">×</button></span>`)}</div>` : ''}
${r.ask ? html`<button type="button" class="btn sm pri" data-act="devAllow" data-id="${r.id}" data-r="${r.ask.role}">${r.ask.more ? 'Разрешить и это окно' : 'Разрешить'}</button>` : ''}
${r.valid ? html`<button type="button" class="btn sm" data-act="devOff" data-id="${r.id}">Отключить</button>` : ''}
${!r.valid && r.line === 'off' ? html`<button type="button" class="btn sm" data-act="devForget" data-id="${r.id}">Убрать из списка</button>` : ''}</div></td>
</tr>`)}</tbody></table></div></section>`;
}

function pinCard() {
  const set = !!(state.settings && state.settings.adminPin);
  return html`<details class="card pin"><summary>PIN главного компьютера${set ? ' (задан)' : ''}</summary>
<p>PIN нужен, чтобы сделать главным другой компьютер, например если этот сломается. На другом устройстве нажмите «Это главный компьютер» и введите PIN.</p>
<form data-submit="setPin" class="row" autocomplete="off"><input type="password" name="pin" placeholder="Новый PIN" inputmode="numeric" autocomplete="new-password" aria-label="Новый PIN">
<button class="btn pri">Сохранить PIN</button></form></details>`;
}

// ---------------------------------------------------------------- links and QR codes

const SECURE_NOTE = 'Защищённый адрес: на нём работает камера и видео пишется на это устройство. При первом открытии браузер предупредит о сертификате — нажмите «Дополнительно» → «Перейти на сайт».';

function openHere(key) {
  const m = /^(tatami|tablo)-(\d+)$/.exec(key);
  if (m) return html`<button type="button" class="btn sm" data-act="${m[1] === 'tatami' ? 'openT' : 'openB'}" data-t="${m[2]}">Открыть здесь</button>`;
  return html`<button type="button" class="btn sm" data-act="nav" data-r="${key}">Открыть здесь</button>`;
}

// A link that may break before its screen name rather than inside a word.
const urlText = link => { const i = link.indexOf('#'); return i < 0 ? link : html`${link.slice(0, i)}<wbr>${link.slice(i)}`; };

// A main computer in the hall plays any screen as another device would, in a
// window of its own (see the README, «how to rehearse»).
const rehearseBtn = (key, ctx) => (ctx.mode === 'hall' && !actsAsDevice()
  ? html`<button type="button" class="btn sm" data-act="rehearse" data-k="${key}" title="Откроет экран в новом окне, которое подключается как отдельное устройство: с кодом и ожиданием доступа">Проверить на этом компьютере</button>` : '');

function screenCard(sc, ctx) {
  const link = screenLink(sc.key, ctx);
  return html`<div class="scard" data-key="${sc.key}"><h3>${sc.title}</h3><p class="small muted">${sc.desc}</p>
${link.startsWith('https:') ? html`<p class="small secnote">${SECURE_NOTE}</p>` : ''}
${link ? html`<div class="qrbox">${qrSvg(link, 168)}</div><div class="url">${urlText(link)}</div>
<div class="sbtns"><button type="button" class="btn sm" data-act="copyUrl" data-k="${sc.key}">Скопировать ссылку</button>
<button type="button" class="btn sm" data-act="qrDownload" data-k="${sc.key}">Скачать QR-код</button>${sc.key === 'uchtablo' ? openHere(sc.key) : ''}${rehearseBtn(sc.key, ctx)}</div>`
    : html`<div class="sbtns">${openHere(sc.key)}<button type="button" class="btn sm" data-act="qrDownload" data-k="${sc.key}">Скачать QR-код</button>${rehearseBtn(sc.key, ctx)}</div>`}
</div>`;
}

const HELP = [
  'Телефон должен быть подключён к той же сети Wi-Fi, что и этот компьютер, а не к мобильному интернету. Мобильный интернет лучше выключить.',
  'На этом компьютере в папке сервера дважды нажмите «razreshit-v-brandmauere.bat» и согласитесь на запрос Windows: брандмауэр начнёт пропускать телефоны.',
  'Если адресов несколько, выберите другой в списке выше и снова отсканируйте код.',
  'Гостевая сеть Wi-Fi часто запрещает устройствам видеть друг друга. Подключите всё к основной сети роутера.',
];

function linksIntro(ctx) {
  const base = baseAddress(ctx);
  if (!base) {
    return ctx.mode === 'hall'
      ? html`<p class="note">Компьютер с сервером не подключён к сети. Подключите его к Wi-Fi зала и перезапустите сервер.</p>`
      : html`<p class="note">Программа открыта из файла и работает только в этом браузере, поэтому другие устройства подключить нельзя. Чтобы подключить пульты, табло и телевизоры, установите сеть зала — кнопка «Скачать сеть зала» выше.</p>`;
  }
  if (ctx.mode === 'db') return html`<p>Откройте ссылку на каждом устройстве: наведите камеру на QR-код или наберите адрес. На всех устройствах нужен интернет и вход в аккаунт Claude владельца программы.</p>`;
  const addrs = ctx.info.addrs;
  const cur = chosenAddr(ctx.info, ctx.addr);
  return html`<p>Подключите каждое устройство к Wi-Fi зала и наведите камеру телефона или планшета на QR-код. На компьютере или телевизоре наберите адрес в браузере.</p>
${addrs.length > 1 ? html`<label class="addrpick">У этого компьютера несколько сетевых адресов. Если ссылка не открывается на телефоне, выберите другой адрес:
<select data-chg="pickAddr">${addrs.map(a => html`<option value="${a}"${raw(a === cur ? ' selected' : '')}>${a}</option>`)}</select></label>` : ''}
<details class="help"><summary>Ссылка не открывается на телефоне</summary><ol>${HELP.map(t => html`<li>${t}</li>`)}
<li>Набирайте адрес с <b>http://</b>, без «s». Если браузер сам меняет его на https, наберите адрес вручную.</li></ol></details>`;
}

function linksCard(ctx) {
  const cards = screenCards(eff().tatami, words());
  const mats = cards.filter(c => c.mat);
  const pairs = [];
  for (let i = 0; i < mats.length; i += 2) pairs.push(mats.slice(i, i + 2));
  return html`<section class="card links"><div class="lhead"><h2>Ссылки и QR-коды</h2>
<button type="button" class="btn" data-act="qrSheet">Скачать лист с QR-кодами для печати</button></div>
${linksIntro(ctx)}
<div class="sgrid">${cards.filter(c => !c.mat).map(c => screenCard(c, ctx))}</div>
${pairs.length ? html`<div class="mgrid">${pairs.map(p => html`<div class="mpair">${p.map(c => screenCard(c, ctx))}</div>`)}</div>` : ''}
</section>`;
}

function svyazView() {
  const st = store();
  const ctx = linkCtx();
  const table = controlInForce() && isMain();
  return html`<div class="svyaz">
${st && st.mode !== 'hall' ? card('hallkit') : ''}
${table ? devicesCard() : ''}
${table ? pinCard() : ''}
${linksCard(ctx)}
</div>`;
}

// The table shows the devices' documents but not their heartbeats: a beat
// alone must not redraw the tab (thirty devices beating every 20 s would close
// a role list the secretary has open). A beat counts through `seen` instead.
let sigFor = null, sigVal = '';
function sig() {
  if (ui.route !== 'svyaz') return '';
  if (sigFor !== state.devices) {
    sigFor = state.devices;
    sigVal = JSON.stringify(Object.entries(state.devices || {}).map(([id, d]) => [id, { ...d, beat: null }]));
  }
  return sigVal;
}

// The on-line column changes with time and heartbeats: redraw when a device's state would flip.
function tick(now) {
  if (ui.route !== 'svyaz' || !shown) return;
  noteBeats(state.devices, access.seen, now);
  for (const id of Object.keys(shown)) {
    if (lineState(access.seen, id, now) !== shown[id]) { render(); return; }
  }
}

// ---------------------------------------------------------------- QR picture

// Words of a text in lines no wider than `max` in the context's font.
function wrap(g, text, max) {
  const lines = [];
  let line = '';
  for (const word of String(text).split(/\s+/).filter(Boolean)) {
    const t = line ? line + ' ' + word : word;
    if (line && g.measureText(t).width > max) { lines.push(line); line = word; } else line = t;
  }
  if (line) lines.push(line);
  return lines;
}

const W = 1240, H = 1754;

// The sheet for one screen: tournament, screen title, the code at 900 px, a hint and the link.
export function drawQrSheet(canvas, head, title, link) {
  canvas.width = W; canvas.height = H;
  const g = canvas.getContext('2d');
  g.fillStyle = '#fff';
  g.fillRect(0, 0, W, H);
  g.textAlign = 'center';
  g.textBaseline = 'top';
  g.fillStyle = '#111';
  let y = 150;
  const block = (text, px, weight, max, colour) => {
    g.font = weight + ' ' + px + 'px "Golos Text", "Segoe UI", Arial, sans-serif';
    g.fillStyle = colour;
    for (const l of wrap(g, text, max)) { g.fillText(l, W / 2, y); y += px * 1.25; }
  };
  block(head, 52, 600, 1080, '#111');
  y += 30;
  block(title, 84, 700, 1080, '#111');
  y += 30;
  const { n, dark } = qrMatrix(link);
  const size = n + 2 * QUIET, x0 = (W - 900) / 2, y0 = Math.round(y), k = 900 / size;
  g.fillStyle = '#000';
  for (let r = 0; r < n; r++) {
    for (let c = 0; c < n; c++) {
      if (!dark(r, c)) continue;
      // whole pixels, so that neighbouring modules meet without seams
      const left = Math.round(x0 + (c + QUIET) * k), top = Math.round(y0 + (r + QUIET) * k);
      g.fillRect(left, top, Math.round(x0 + (c + QUIET + 1) * k) - left, Math.round(y0 + (r + QUIET + 1) * k) - top);
    }
  }
  y = y0 + 900 + 80;
  block('Наведите камеру телефона на код', 40, 400, 1080, '#111');
  y += 70 - 40 * 1.25;
  block(link, 34, 400, 1120, '#334155');
}

async function qrPng(title, link) {
  // the embedded faces load on first use; a canvas does not wait for them
  try { await Promise.all(['600 52px', '700 84px', '400 40px'].map(f => document.fonts.load(f + ' "Golos Text"'))); } catch { /* system font then */ }
  return new Promise((resolve, reject) => {
    const canvas = document.createElement('canvas');
    drawQrSheet(canvas, tournamentTitle(), title, link);
    canvas.toBlob(b => (b ? resolve(b) : reject(new Error('png'))), 'image/png');
  });
}

// ---------------------------------------------------------------- printable sheet

const SHEET_CSS = `@page{size:A4 portrait;margin:8mm}body{margin:0;padding:8px}
.qs h1{font-size:22px;margin:0 0 6px}.qs h2{font-size:17px;margin:14px 0 6px}
.qs .g3{display:grid;grid-template-columns:repeat(3,minmax(0,1fr));gap:8px}
.qs .g2{display:grid;grid-template-columns:repeat(2,minmax(0,1fr));gap:8px;margin-bottom:8px}
.qs .cell{border:1px solid #000;border-radius:6px;padding:8px;text-align:center;break-inside:avoid;page-break-inside:avoid}
.qs .cell b{display:block;font-size:15px}.qs .cell p{font-size:11.5px;margin:2px 0 6px}
.qs .cell .u{font-size:11px;word-break:break-all;margin:4px 0}
.qs .open{display:inline-block;padding:5px 12px;border:1px solid #1d4ed8;border-radius:6px;color:#1d4ed8;text-decoration:none;font-size:13px}
@media (max-width:700px){.qs .g3,.qs .g2{grid-template-columns:minmax(0,1fr)}}
@media print{.qs .open{display:none}.qs .cell{border-color:#000}}`;

export function qrSheetDoc(ctx, cards, w) {
  const head = tournamentTitle();
  const cell = c => {
    const link = screenLink(c.key, ctx);
    return html`<div class="cell"><b>${c.title}</b><p>${c.desc}</p>${link ? html`${qrSvg(link, 170)}<div class="u">${link}</div>
<a class="open" href="${link}" target="_blank" rel="noopener">${opensBoard(c.key) ? 'Открыть табло' : 'Открыть пульт'} ▸</a>` : ''}</div>`;
  };
  const mats = [];
  for (const c of cards) if (c.mat) (mats[c.mat] = mats[c.mat] || []).push(c);
  const body = html`<div class="qs"><h1>${head}: подключение устройств</h1>
<p>Подключите устройство к Wi-Fi зала и наведите камеру на QR-код, или нажмите «Открыть» на этом листе. Кнопки при печати не видны.</p>
${ctx.mode === 'hall' && ctx.info && ctx.info.sport ? html`<p>Пульты ковров открываются по защищённому адресу (https): так работает камера и видео схваток пишется на само устройство пульта. При первом открытии браузер предупредит о сертификате — нажмите «Дополнительно» → «Перейти на сайт».</p>` : ''}
<h2>Пульты и экраны</h2><div class="g3">${cards.filter(c => !c.mat).map(cell)}</div>
${mats.length ? html`<h2>${w.mats[0].toUpperCase() + w.mats.slice(1)}</h2>${mats.filter(Boolean).map(p => html`<div class="g2">${p.map(cell)}</div>`)}` : ''}
</div>`;
  return docFrame(head + ': подключение устройств', body, [], { plain: true, css: SHEET_CSS });
}

// ---------------------------------------------------------------- actions

const grantOf = id => state.grants[id] || null;
const writeGrant = (id, g) => store().set('grants', id, g);
const labelOrNull = role => screenLabel(role) || null;

function linkOf(key) { return screenLink(key, linkCtx()); }
const titleOf = key => (screenCards(eff().tatami, words()).find(c => c.key === key) || {}).title || key;

export const change = {
  devRole(el) {
    const id = el.dataset.id, role = el.value;
    if (role && !labelOrNull(role)) return;
    writeGrant(id, roleGrant(grantOf(id), role, Date.now()));
    toast(role ? 'Назначено: ' + screenLabel(role) : 'Доступ отключён');
    render();
  },
  devName(el) {
    const id = el.dataset.id;
    if (!id) return;
    writeGrant(id, nameGrant(grantOf(id), el.value, Date.now()));
    // the table redraws only once no field has the focus
    el.blur();
    render();
  },
  pickAddr(el) {
    ui.addr = el.value;
    try { globalThis.localStorage.setItem('dm-addr', el.value); } catch { /* kept in the UI state */ }
    render();
  },
};

export const click = {
  devAllow(d) {
    // the requested screen comes from the device: only a screen of this tournament is granted
    const label = labelOrNull(d.r);
    if (!d.id || !label) return;
    writeGrant(d.id, allowGrant(grantOf(d.id), d.r, Date.now()));
    toast('Доступ выдан: ' + label);
    render();
  },
  devExtraDel(d) {
    if (!d.id) return;
    writeGrant(d.id, extraDelGrant(grantOf(d.id), d.r, Date.now()));
    render();
  },
  async devOff(d) {
    if (!d.id) return;
    if (!(await ask('Отключить устройство ' + accessCode(d.id) + '? Оно перестанет показывать экран и не сможет ничего менять.', 'Отключить'))) return;
    writeGrant(d.id, offGrant(grantOf(d.id), Date.now()));
    render();
  },
  // A device long gone and without access leaves the table; should it come
  // back, its next heartbeat lists it again (and a name it had comes back).
  devForget(d) {
    if (!d.id || (state.grants[d.id] && grantRoles(state.grants[d.id]).length)) return;
    store().del('devices', d.id);
    render();
  },
  rehearse(d) {
    if (!d.k) return;
    window.open(rehearsalLink(d.k, location), '_blank', 'noopener');
  },
  async copyUrl(d) {
    const link = linkOf(d.k);
    if (!link) return;
    try {
      await navigator.clipboard.writeText(link);
      toast('Ссылка скопирована');
    } catch {
      toast('Скопируйте ссылку вручную: ' + link, 8000);
    }
  },
  async qrDownload(d) {
    const link = linkOf(d.k);
    if (!link) { toast('QR-код появится, когда работает сеть зала или программа открыта по ссылке. Установите сеть зала (кнопка выше).', 6000); return; }
    const title = titleOf(d.k);
    let png;
    try { png = await qrPng(title, link); } catch { toast('Не удалось нарисовать QR-код'); return; }
    saveFile('qr-' + fileSafe(title) + '.png', png);
  },
  qrSheet() {
    const ctx = linkCtx();
    if (!baseAddress(ctx)) { toast('Лист с QR-кодами появится, когда работает сеть зала или программа открыта по ссылке. Установите сеть зала (кнопка выше).', 6000); return; }
    saveFile('qr-kody-ustroystv.html', finishDoc(qrSheetDoc(ctx, screenCards(eff().tatami, words()), words())));
  },
};

export const routes = { svyaz: svyazView };
export const hooks = { tick, sig };
