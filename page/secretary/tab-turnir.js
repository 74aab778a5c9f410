// The Tournament tab: the welcome screen before there is a tournament, then the
// tiles, the tournament form, the hall screens and the cards other modules add.
import { html } from './html.js';
import { JE } from '../engine/index.js';
import {
  state, eff, clone, catList, appTitle, buildSport, sportOf, isZeved, isGames, words,
  newSettings, SPORT_NAMES, resolverOf,
} from '../data/state.js';
import { store } from '../data/store.js';
import { hallOrigin } from './links.js';
import { access } from '../data/access.js';
import { toast, formValues, renderNow, card, hasAction, nav } from './shell.js';

// ---------------------------------------------------------------- welcome

function welcome() {
  const fixed = buildSport();
  const sports = fixed ? [fixed] : ['judo', 'zeved', 'games'];
  const demo = hasAction('demo');
  const restore = card('restoreButton');
  return html`<section class="welcome">
<h1>${appTitle()}</h1>
<p class="lead">От заявок до протокола: взвешивание, жеребьёвка, пульты судей, табло для зала и итоги в одной программе.${fixed ? '' : ' Правила, табло и оформление подстраиваются под вид спорта.'}</p>
<div class="sports">${sports.map(sp => html`<div class="card sport-pick">
<h2>${SPORT_NAMES[sp]}</h2>
<div class="btns">
<button type="button" class="btn pri big" data-act="startNew" data-sport="${sp}">Создать турнир</button>
${demo ? html`<button type="button" class="btn" data-act="demo" data-sport="${sp}">Открыть пример</button>
<button type="button" class="btn" data-act="demo" data-sport="${sp}" data-big="1" title="180 вымышленных участников (120 мужчин и 60 женщин) — для тренировки секретарей">Пробное соревнование (180)</button>` : ''}
</div></div>`)}</div>
${restore ? html`<p class="welcome-copy">Есть файл копии турнира? ${restore}</p>` : ''}
</section>`;
}

// ---------------------------------------------------------------- tiles

let tileFor = null, tileVal = null;
// Bouts fought and bouts that will be fought (byes and void bouts are neither).
export function matchCounts(list, s) {
  let done = 0, countable = 0;
  for (const c of list) {
    if (!c.drawnAt || !Array.isArray(c.matches)) continue;
    const rv = resolverOf(c, s);
    for (const m of c.matches) {
      const k = rv.st(m.id).status;
      if (k === 'ready' || k === 'pending' || k === 'done') countable++;
      if (k === 'done') done++;
    }
  }
  return [done, countable];
}

function tiles() {
  const s = eff();
  if (tileVal && tileFor[0] === state.athletes && tileFor[1] === state.cats && tileFor[2] === s) return tileVal;
  const aths = Object.values(state.athletes);
  const list = catList();
  const drawn = list.filter(c => c.drawnAt).length;
  const [done, countable] = matchCounts(list, s);
  tileFor = [state.athletes, state.cats, s];
  tileVal = html`<div class="tiles">
<div class="tile"><b>${aths.length}</b><span>заявлено</span></div>
<div class="tile"><b>${aths.filter(a => a && a.status === 'ok').length}</b><span>прошли взвешивание</span></div>
<div class="tile"><b>${drawn} из ${list.length}</b><span>категорий разыграно</span></div>
<div class="tile"><b>${done} из ${countable}</b><span>схваток проведено</span></div>
</div>`;
  return tileVal;
}

// ---------------------------------------------------------------- tournament form

const comma = v => (v == null || v === '' ? '' : String(v).replace('.', ','));
const num = v => { const n = parseFloat(String(v == null ? '' : v).replace(',', '.')); return Number.isFinite(n) ? n : null; };
const clampInt = (v, lo, hi, dflt) => { const n = parseInt(v, 10); return Number.isFinite(n) ? Math.min(hi, Math.max(lo, n)) : dflt; };

const CIRCLE_ROWS = [
  ['clean', 'Чистая победа', 'бросок, болевой приём, преимущество 8+, дисквалификация, неявка или отказ соперника'],
  ['pts', 'Победа по баллам', 'преимущество 4–7 баллов'],
  ['small', 'Небольшое преимущество', 'преимущество 1–3 балла'],
  ['min', 'Минимальное преимущество', 'равный счёт: по качеству баллов, последнему действию или предупреждениям'],
];

function circleOf(s) {
  const base = JE.ZEVED_CIRCLE || {};
  const c = s.circle || {};
  const out = {};
  for (const [k] of CIRCLE_ROWS) out[k] = Array.isArray(c[k]) ? c[k] : (Array.isArray(base[k]) ? base[k] : ['', '']);
  return out;
}

const field = (label, input, cls = '') => html`<label class="fld ${cls}"><span>${label}</span>${input}</label>`;

function sportField() {
  const fixed = buildSport();
  if (fixed) return html`<p class="sport-fixed">Вид спорта: <b>${SPORT_NAMES[fixed]}</b></p>`;
  const sp = sportOf();
  return field('Вид спорта', html`<select data-chg="setSport">${['judo', 'zeved', 'games'].map(k => html`<option value="${k}" ${k === sp ? 'selected' : ''}>${SPORT_NAMES[k]}</option>`)}</select>`, 'wide');
}

function ptsFields(s) {
  const p = s.pts || {};
  const inp = (k) => html`<input name="pts_${k}" type="number" min="0" step="0.5" value="${p[k] ?? ''}">`;
  if (isGames()) {
    return [field('Баллы в круге: неявка, отказ, дисквалификация', inp('ippon')), field('Баллы в круге: по баллам, решение судей', inp('yuko'))];
  }
  if (sportOf() === 'judo') {
    return [field('Баллы в круге: иппон', inp('ippon')), field('Баллы в круге: вадза-ари', inp('waza')), field('Баллы в круге: юко', inp('yuko'))];
  }
  return [];
}

function circleCard(s) {
  const c = circleOf(s);
  const inp = (name, v) => html`<input name="${name}" inputmode="decimal" pattern="\\s*\\d+([.,]\\d+)?\\s*" value="${comma(v)}" required>`;
  return html`<fieldset class="circle"><legend>Баллы в круге (меньше — лучше)</legend>
<table class="tbl"><thead><tr><th>Результат схватки</th><th>Победителю</th><th>Проигравшему</th></tr></thead><tbody>
${CIRCLE_ROWS.map(([k, label, hint]) => html`<tr><td><b>${label}</b><div class="muted small">${hint}</div></td><td>${inp('c_' + k + '_w', c[k][0])}</td><td>${inp('c_' + k + '_l', c[k][1])}</td></tr>`)}
</tbody></table></fieldset>`;
}

function turnirForm() {
  const s = eff();
  const w = words();
  const v = k => (s[k] == null ? '' : s[k]);
  return html`<section class="card"><h2>Положение о турнире</h2>
<form data-submit="saveTurnir" class="grid-form" autocomplete="off">
${sportField()}
${field('Название соревнования', html`<input name="name" value="${v('name')}" maxlength="300">`, 'wide')}
${field('Дата начала', html`<input name="date" type="date" value="${v('date')}">`)}
${field('Дней', html`<input name="days" type="number" min="1" max="30" step="1" value="${v('days') || 1}">`)}
${field('Место проведения', html`<input name="place" value="${v('place')}">`, 'wide')}
${field('Адрес места проведения', html`<input name="address" value="${v('address')}">`, 'wide')}
${field('Главный судья', html`<input name="judge" value="${v('judge')}">`)}
${field('Главный секретарь', html`<input name="secretary" value="${v('secretary')}">`)}
${field('Организатор', html`<input name="orgName" value="${v('orgName')}">`)}
${field('Представитель организатора', html`<input name="orgRep" value="${v('orgRep')}">`)}
${field('Представитель места проведения', html`<input name="venueRep" value="${v('venueRep')}">`, 'wide')}
${field('Количество ' + w.matsGen, html`<input name="tatami" type="number" min="1" max="8" step="1" required value="${v('tatami')}">`)}
${field('Круговая система, если участников не больше', html`<input name="rrMax" type="number" min="2" max="5" step="1" value="${v('rrMax')}">`)}
${field('Отдых между схватками, мин', html`<input name="minRest" type="number" min="0" step="1" value="${v('minRest')}">`)}
${field('Запас на схватку, мин', html`<input name="gap" type="number" min="0" step="0.5" value="${v('gap')}" placeholder="0,5" title="Вызов, остановки и смена пар: прибавляется к каждой схватке в расчёте времени">`)}
${ptsFields(s)}
${field('Очки команде за места (место:очки)', html`<input name="teamPts" value="${v('teamPts')}" placeholder="1:7, 2:5, 3:3, 5:1">`, 'wide')}
${isZeved() ? circleCard(s) : ''}
<div class="actions wide"><button class="btn pri">Сохранить положение</button></div>
</form></section>`;
}

function saveTurnir(form) {
  const v = formValues(form);
  const s = clone(eff());
  for (const k of ['name', 'place', 'judge', 'secretary', 'address', 'orgName', 'orgRep', 'venueRep', 'teamPts']) {
    if (typeof v[k] === 'string') { if (v[k] || s[k] != null) s[k] = v[k]; }
  }
  if (typeof v.date === 'string') s.date = /^\d{4}-\d{2}-\d{2}$/.test(v.date) ? v.date : s.date || '';
  s.tatami = clampInt(v.tatami, 1, 8, s.tatami);
  s.tatamiSet = true;
  s.rrMax = clampInt(v.rrMax, 2, 5, s.rrMax);
  if (v.days === '' || v.days == null) delete s.days; else s.days = clampInt(v.days, 1, 30, 1);
  const rest = num(v.minRest);
  if (rest != null) s.minRest = Math.max(0, rest);
  const gap = num(v.gap);
  s.gap = v.gap === '' || gap == null ? 0.5 : Math.max(0, Math.round(gap * 2) / 2);
  const pts = { ...(s.pts || {}) };
  for (const k of ['ippon', 'waza', 'yuko']) { const n = num(v['pts_' + k]); if (n != null) pts[k] = Math.max(0, n); }
  s.pts = pts;
  if (isZeved()) {
    const c = circleOf(s), out = {};
    for (const [k] of CIRCLE_ROWS) {
      const w = num(v['c_' + k + '_w']), l = num(v['c_' + k + '_l']);
      out[k] = [w != null ? w : num(c[k][0]) ?? 0, l != null ? l : num(c[k][1]) ?? 0];
    }
    s.circle = out;
  }
  store().set('meta', 'settings', s);
  toast('Положение сохранено');
  renderNow();
}

// ---------------------------------------------------------------- hall screens

function screensCard() {
  const s = eff();
  const st = store();
  const w = words();
  const info = st && st.mode === 'hall' ? st.info || {} : null;
  const addrs = info && Array.isArray(info.addrs) ? info.addrs : [];
  const base = info && addrs.length ? hallOrigin(addrs[0], info.port) : '';
  let intro;
  if (info && base) {
    intro = html`<p>На каждом устройстве в сети Wi-Fi зала откройте в браузере адрес <b>${base}</b> и выберите экран. Прямые адреса экранов — в таблице.</p>
${addrs.length > 1 ? html`<p class="muted">Если адрес не открывается, попробуйте: ${addrs.slice(1).map(a => hallOrigin(a, info.port)).join(', ')}</p>` : ''}`;
  } else if (info) {
    intro = html`<p class="note">Компьютер с сервером не подключён к сети. Подключите его к Wi-Fi или роутеру зала и перезапустите сервер.</p>`;
  } else {
    intro = html`<p>Откройте эту же ссылку на каждом устройстве и выберите экран.</p>`;
  }
  const direct = key => (base ? html`<div class="addr">${base}/#${key}</div>` : '');
  const mats = [];
  for (let i = 1; i <= (s.tatami | 0); i++) mats.push(i);
  return html`<section class="card"><h2>Экраны для зала</h2>
${intro}
<table class="tbl screens"><tbody>
${mats.map(i => html`<tr><th>${w.mat} ${i}</th>
<td><button type="button" class="lnk" data-act="openT" data-t="${i}">Открыть пульт</button>${direct('tatami-' + i)}</td>
<td><button type="button" class="lnk" data-act="openB" data-t="${i}">Открыть табло</button>${direct('tablo-' + i)}</td></tr>`)}
<tr><th>Весь зал</th><td colspan="2"><button type="button" class="lnk" data-act="nav" data-r="info">Открыть инфотабло</button>${direct('info')}</td></tr>
</tbody></table>
${card('sound')}
</section>`;
}

// ---------------------------------------------------------------- the tab

function turnirView() {
  if (!state.settings && !Object.keys(state.athletes).length) return welcome();
  const s = eff();
  return html`<div class="turnir">
${s.demo ? html`<div class="note">Это пример с вымышленными спортсменами. <button type="button" class="lnk" data-act="clearAll">Очистить и начать свой турнир</button></div>` : ''}
${tiles()}
<div class="cols">
<div class="col">${turnirForm()}</div>
<div class="col">${screensCard()}${card('backup')}</div>
</div>
${card('estimate')}
${card('ages')}
</div>`;
}

export const routes = { turnir: turnirView };

export const click = {
  startNew(d) {
    // a tournament that arrived after the welcome screen was drawn is never replaced by a new one
    if (state.settings) { nav('turnir'); return; }
    const sport = buildSport() || (['judo', 'zeved', 'games'].includes(d.sport) ? d.sport : 'judo');
    store().set('meta', 'settings', newSettings(sport, access.id));
    nav('turnir');
  },
};

export const submit = { saveTurnir };
